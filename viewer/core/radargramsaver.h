#pragma once

#include "gprrecords.h"

#include "filestamp.h"
#include "saveplan.h"
#include "savejournal.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CApplication;
class QFile;

// Writes the radargram the application object holds back to a radargram file, with its
// companion files, and reads the images of photo labels out of the file.
//
// A save never builds a radargram file from nothing: the file it was loaded from is the pattern,
// and only what the viewer can change is written — the header, the start course, the gain
// curve, the trace records (time, distance, coordinates, label id and position, samples) and the
// text labels. The channel words, photo ids and locator words of the records, the colour table
// and the photo block keep the file's bytes. They are read through the descriptor the document
// holds (RadargramDocument::m_file), never by name: the edits can be saved, and saved as,
// whatever became of the name since, and no save makes an empty or partial file under it.
//
// - Save in place patches those regions of the loaded file while the name still leads to the
//   file the document holds (blocks whose bytes do not change are not written at all). A first
//   pass finds the regions that change, before anything is kept or locked. Where more than a
//   quarter of the file would change, keeping the old bytes costs more than writing the file
//   anew: the save then replaces the file whole, as Save as does, with a journal that only names
//   the temporary file, so that the next open knows which file is whole. Otherwise a second pass
//   keeps the old bytes of those regions in a journal beside the file (SaveJournal), on the disk
//   before the first byte changes, and the third writes them. A save that fails half-way puts
//   them back and gives the file its old size; a crash leaves the journal for the next open to
//   roll back. So does a save under a name that no longer leads to the
//   document's file (moved, renamed, deleted, or another file put there), once the user chose to
//   overwrite what is there, and a save through one name of a file that has several (hard
//   links), whose other names then keep the old content (the user is told).
// - Save as, and the first save of a recording that was never finished (restored by the loader),
//   write the whole file into a temporary file beside the target, which replaces the target only
//   once everything is on the disk; a failure leaves the old target (or the restored file) as
//   it was. Save as also writes the companion files under the new name: layers, areas, gain
//   profiles, the GPS track, the panorama and the radargram's own voice notes. A target ending
//   in ".gprx" is saved into that archive's work folder and packed.
// After a save that wrote a new file the document holds that file, and lets the old one go
// before an archive is packed.
//
// Every writer holds the target's lock (its journal, SaveJournal) from its check of the file to
// its commit, and on through the companion files (layers, areas, gain profiles); it compares the
// file's stamp again right before it commits: before the first patched byte, before the rename
// of a new file, before the rename of a packed archive. Its new stamp is taken from the file it
// wrote; when the name no longer leads there (another program renamed, removed or replaced it
// meanwhile), the save says where its content went and does not count as saved.
//
// A save writes the companion files it changed and no other: one it did not change stays as
// another program left it, also when the user chose to overwrite that program's radargram. One
// that another program changed since this one read or wrote it, and this one changed too, is
// asked about as the radargram is. A save of layers or areas alone checks the radargram first
// and asks as a save of the radargram does (moved or deleted, replaced, changed): they belong
// to the radargram this program holds, which Yes writes with them. An archive's lock is held from the check of the archive, through the radargram's save and
// the packing, to the archive's rename.
//
// The companion files go with the radargram as one set, which SavePlan decides, stages, commits
// and cancels: a file of the set that cannot be written stops the save before the radargram
// changes (nothing is saved, and the file is named); once the radargram is in place, its set goes
// in place with it, also when a flush of the folder fails (the folder is flushed again, and the
// words say what is on the disk).
//
// Every write is checked. The result says whether everything was saved; on failure the user is
// told, the error is logged, and the change flags that the failed part would have cleared stay
// set, so the radargram still counts as changed.
class RadargramSaver
{
public:
    explicit RadargramSaver(CApplication &app);
    ~RadargramSaver();
    RadargramSaver(const RadargramSaver &) = delete;
    RadargramSaver &operator=(const RadargramSaver &) = delete;

    // Empty target (or one that names the loaded file, however spelt): save in place.
    // dataChanged: samples, trace records or header changed since the last load or save; when
    // it is false and only layers or areas changed, an in-place save writes just their files.
    bool save(const QString &targetName, bool dataChanged);

    // Whether the last save() replaced the file the user knows (the radargram, or for a radargram
    // from an archive the archive), even when a later part of it (a companion file) failed.
    bool committed() const;
    // Whether the save put the radargram in place but left its journal, for a set that is not
    // whole on the disk yet: what it changed counts as not saved.
    bool journalLeft() const { return m_journalLeft; }

    // The JPEG image of a photo label, decoded; null on any failure (logged).
    static QImage photoLabelImage(CApplication &app, int id);

    // Points of a save where a test may stop the process, to show what a crash there leaves.
    enum class Stage {
        SourceOpened,       // the file to be saved is open, this save does not hold it yet
        JournalBegun,       // the journal holds its first region, no trailer yet
        JournalSealed,      // the journal is complete on the disk, the file not yet changed
        BlockPatched,       // one more region of the file was overwritten
        Patched,            // the file's new bytes and size are on the disk, the journal remains
        ReplacementWritten, // the whole new file is written beside the old one, not yet checked nor renamed
        Replaced,           // the new file has replaced the old one, the journal remains
        CompanionsNext      // the radargram is saved (or not to be written) and its journal names its set: the companion files go in place next
    };
    static void setStageHook(void (*hook)(Stage));

    // Takes the radargram's lock with nothing to protect, for writing its companion files alone
    // (the gain profiles at the program's end); false when it cannot be had (the journal's
    // errorString() and busy() tell).
    static bool holdAlone(SaveJournal &journal, const QString &radargram);

private:
    // Where the records and tail of the file being written lie.
    struct Layout {
        qint32 version = 2;
        qint64 dataStart = 0;
        qint64 recordSize = 0;
        qint64 records = 0;        // records in the file
        qint64 patchedRecords = 0; // records that the radargram in memory covers
        qint64 fileSize = 0;
    };

    // What an in-place save writes.
    // How one attempt of an in-place save ended.
    enum class Attempt {
        Declined,         // the user chose to leave the file as another program left it
        NothingToWrite,   // every file the save had to write is another program's to keep (the user said so)
        CompanionsOnly,   // the radargram stays as it is; its lock (or the archive's) is held for its companions
        RadargramWritten, // the radargram is written; its lock (or the archive's) is held on for its companions
        Busy,             // another program is saving the file: nothing was written
        NameLost,         // the file written is no longer under its name (m_error)
        ChangedMeanwhile, // another program changed the file between the check and the commit: to be made again
        Failed            // nothing was written; the user has been told why
    };
    bool saveInPlace(bool dataChanged);
    Attempt attemptInPlace(int attempt, SavePlan::Kinds &kinds);
    // What another program saved into the archive since this one unpacked or packed it, taken
    // into the work folder (GprxArchive::update), so that the save writes the companions it
    // changed and no other; a radargram changed there is written from this program's. False when
    // it cannot be (told to the user), or with m_replacedMeanwhile when the archive is no longer
    // what the user was asked about.
    bool takeArchiveChanges(SavePlan::Kinds &kinds);
    // When the file (or archive) to be overwritten was changed by another program since this one
    // loaded or last saved it, asks the user; false when the answer is to leave it.
    bool confirmOverwrite();
    // Takes the archive's lock for the save and, when `seen` is given, compares the archive with
    // it under the lock: false, with m_error set, when another program is saving the archive or
    // (m_replacedMeanwhile) changed it since `seen`.
    bool holdArchive(const QString &archive, const FileStamp *seen);
    // Lets go of the files a rewrite replaced (their blocks are freed).
    void letGoReplaced();
    // Removes the archive's journal (nothing was changed under it, or the save is complete) and
    // lets its lock go.
    void releaseArchive();
    // Tells the user that the file this save wrote is no longer under its name, and where it
    // went when `written` (a descriptor of that file, or -1) tells.
    void reportLostName(const QString &target, int written);
    // Tells the user that the file this save replaced keeps its other names (hard links).
    void reportPartedNames(const QString &target);
    // The radargram's lock (its journal), from the check of the file through its companion
    // files: begun for a save's journal, kept once that journal is done with (keepHolding()),
    // taken alone by a save of the companion files only (holdRadargram()). False, with m_error
    // and m_busy set, when it cannot be had.
    bool beginJournal(const QString &path, SaveJournal::Kind kind, qint64 size, const FileStamp &protectedFile);
    bool holdRadargram(const QString &path);
    bool keepHolding();
    void releaseRadargram();
    // The document holds `fd`, the file this save wrote, from now on; the file it held goes
    // with the files the save replaced.
    void holdWritten(int fd);
    int heldDescriptor() const;
    // Tells the user that another program is saving the file; the save is not made.
    void reportBusy(const QString &target);
    // Tells the user that the folder of `target` did not let the save make the new file it needs
    // there (its journal, its lock or the file written anew), and the system's reason.
    void reportFolderRefused(const QString &target, const QString &reason);
    // After a journal could not be begun: whether it was the folder that refused it (no journal
    // was left there), rather than a journal another save left that could not be settled.
    bool journalRefusedBy(const QString &path) const;
    // Under the journal's lock: whether `file` is still the file its name leads to, as this
    // program last saw it; else m_replacedMeanwhile is set.
    bool stillTheFileSeen(QFile &file);
    // With `radargram` in place and its set not whole or not surely on the disk: lets the lock go
    // and leaves the journal for the next save or reader (SavePlan::journalStays()).
    void leaveJournal(const QString &radargram);
    // Before a save: finishes the set this program's last save left not whole, and notes the
    // files that then go in place as this program's own.
    void finishLastSet();
    // A lock that could not be taken on `target`: the last save's set not whole yet (its journal
    // stays until it is), or the file not to be opened.
    void cannotHold(const QString &target);
    // After the save's last byte: whether the name still leads to `file`; else m_lostName.
    bool nameStillLeadsTo(QFile &file);
    bool saveAs(const QString &targetName);
    // The radargram file itself: patched in place, or rewritten whole into `target`.
    bool writeRadargram(const QString &target, bool rewrite);
    // Opens `named` (the name being saved) read-write for a patch while it leads to `held`, the
    // file the document holds; sets `*rewrite` when the name is to be written anew instead (it
    // leads elsewhere, or the file has further names). False when the save cannot go on.
    bool openForPatch(QFile &named, const FileStamp &held, bool *rewrite);
    // The user told why the radargram was not written to `target` (m_error).
    void reportNotWritten(const QString &target, const Layout &layout);
    // The document holds what this save wrote to `target`.
    void commitWritten(const QString &target);
    bool cannotOpen(const QString &path, const QString &reason);
    // Count, journal, then patch `file`, the name opened read-write (the file the document
    // holds): false with m_error set, or with `mostChanges` when the file is better replaced
    // whole (nothing was kept nor changed then).
    bool patchInPlace(QFile &file, const Layout &layout, bool *mostChanges);
    // The whole file written beside `target` from `source` (the file the document holds) and the
    // document, and renamed over it; the document then holds the new file. `opened` false when
    // the temporary file could not be made.
    bool replaceWhole(QFile &source, const QString &target, const Layout &layout, bool *opened);
    bool checkLayout(QFile &source, Layout *layout);
    // An in-place save (`in` and `out` the same file) goes through three passes: it counts the
    // old bytes it would keep (up to m_keepLimit) and notes the pieces of records that change,
    // then keeps those bytes in the journal, then writes; the last two visit only the pieces
    // noted. A save into a new file writes in one pass (Write).
    enum class Pass { Count, Keep, Write };
    bool writeRegions(QFile &in, QFile &out, const Layout &layout, Pass pass);
    bool writeRecords(QFile &in, QFile &out, const Layout &layout, Pass pass);
    bool patchRecords(QFile &file, const Layout &layout, Pass pass);
    bool writeRecordsAnew(QFile &in, QFile &out, const Layout &layout);
    // Writes the document's words and samples into the `count` records at `data` (records
    // `first` on, as read from the file), the channels' traces from `nextTrace` on.
    bool fillRecords(char *data, qint64 first, qint64 count, const Layout &layout, int nextTrace[2]);
    void progressAt(qint64 record);
    QByteArray labelRecords(int *count) const;
    // Packs the work folder into the archive held by holdArchive(), and lets the lock go.
    bool packArchive();

    bool readAt(QFile &file, qint64 offset, char *data, qint64 size);
    // `written`, when given, receives how much of `data` reached the file.
    bool writeAt(QFile &file, qint64 offset, const char *data, qint64 size, qint64 *written = nullptr);
    // Writes `bytes` at `offset` of the file being saved; in the first passes of an in-place
    // save the `old` bytes it holds there are only counted, then kept in the journal.
    bool patchAt(QFile &file, qint64 offset, const QByteArray &bytes, const QByteArray &old, Pass pass);
    bool copyRange(QFile &in, QFile &out, qint64 from, qint64 to);
    void fail(const QString &reason);

    CApplication &m_app;
    QString m_error;          // why the radargram file could not be written
    SaveJournal *m_journal = nullptr; // while the loaded file is patched in place
    std::unique_ptr<SaveJournal> m_lock; // the radargram's lock while this save holds it
    // Further names (hard links) of the file a rewrite replaced, which keep its old content.
    int m_otherNames = 0;
    QStringList m_otherNamePaths; // those of them in the radargram's folder
    // Files a rewrite replaced, held until the save is over: freeing their blocks makes the
    // disk's other writes wait (ReplacingFile::letGo).
    std::vector<int> m_replacedFiles;
    // The count of an in-place save (Pass::Count).
    qint64 m_keepLimit = 0;
    qint64 m_counted = 0;
    bool m_mostChanges = false;
    struct ChangedBlock {
        qint64 first;    // its first record
        int nextTrace[2]; // the trace of each channel its records begin with
    };
    // The pieces of records an in-place save changes, noted by its count.
    std::vector<ChangedBlock> m_changedBlocks;
    qint64 m_writtenEnd = 0; // where the last write of an in-place save stopped
    // The user chose to overwrite another program's changes to the radargram: its header and
    // labels are written from this program whether or not they changed here.
    bool m_ownWhole = false;
    // With that, the bytes of a photo block too large to keep, which another program wrote in
    // place and which go into this save as that program left them: logged once they are saved.
    qint64 m_photosAsLeft = 0;
    // The folder refused a new file of the save (reportFolderRefused()), with the system's reason
    // in m_error.
    bool m_folderRefused = false;
    // The head this save writes: the document's loaded head once the save is done.
    QByteArray m_savedHead;
    // The file was replaced or written by another program between its opening and the lock,
    // or between the lock and the commit.
    bool m_replacedMeanwhile = false;
    // Another program holds the file's lock: it is saving it now.
    bool m_busy = false;
    // The save's content went into a file that its name no longer leads to.
    bool m_lostName = false;
    // The radargram file as this save left it (identity, size, times).
    FileStamp m_writtenStamp;
    bool m_radargramCommitted = false;
    bool m_journalLeft = false;
    bool m_unfinishedSet = false; // the lock was refused for a set not whole yet
    bool m_archiveCommitted = false;
    // The companion files of the save (staged, committed with the radargram or cancelled), and
    // whether they went in place with it whole.
    SavePlan m_plan;
    bool m_setSaved = false;
    // The archive's lock and its stamp under the lock, from holdArchive() to packArchive().
    std::unique_ptr<SaveJournal> m_archiveLock;
    FileStamp m_archiveSeen;
};
