#pragma once

#include "filestamp.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <limits>
#include <memory>
#include <vector>

class QFile;
class SaveSet;

// The journal of a save that changes a radargram (or replaces an archive), kept beside the file
// (CompanionNames::saveJournalFileName) from the save's check of the file to its commit. It is
// the lock every program of the suite respects: a writer holds an open-file-description lock on
// it for as long as it writes; the kernel drops it when the process dies. A journal whose lock is
// held belongs to a writer still running in another program and is left alone (held()).
//
// Under the journal's name there is, at every instant, nothing, a lock, or a complete journal on
// the disk: begin() puts the lock there (made whole and flushed in a file without a name, locked,
// then linked in); a patch or replace journal is written in a file of its own without a name and
// put over the lock by one rename once it is complete and on the disk (seal()); holdOnly() puts a
// fresh lock over it the same way; finish() removes it. A journal that is not complete comes only
// from a damaged disk or a copy cut short.
//
// Three kinds:
// - Patch: the old bytes of every region the save will overwrite, the file's old size and the
//   size the save leaves it at, a sum of each 512-byte piece that the save's new bytes will hold,
//   a sum of each 64 KB piece of every part the save does not touch, and a sum of each 64 KB
//   piece of the whole file as the save found it, are written into the journal, which is put in
//   place and flushed to the disk (file and folder) before the first byte of the radargram
//   changes. Once the new bytes and size are on the disk, the journal is removed (or only holds
//   the lock, holdOnly()).
// - Replace: the whole file is written into a temporary file beside it (ReplacingFile) that is
//   renamed over it. The journal keeps the sums of every 64 KB piece of the file found under the
//   name (read beside the writing of the new one), and, right before the rename, the temporary
//   file's name, identity, size, modification time and the sums of every 64 KB piece of it: while
//   that file exists under its name, the rename has not happened and the old file is whole; once
//   the name leads to it, the new one is.
// - Companions: the radargram is as its save leaves it (its sums are kept); the files of its set
//   that the save writes or removes beside it (SaveSet) are still to be put in place. It follows
//   a patch once the new bytes are on the disk (holdSet()), and stands alone for a save of
//   companion files only. Patch and replace journals name the set's files too (nameSet()).
// - Lock: nothing is protected; a writer holds the radargram's lock while it writes only the
//   files that travel with it (layers, areas, gain profiles), while it records the radargram, or
//   while it moves it. A lock has one exact form (its head, every field but its kind zero, nothing
//   after it): only that form is removed without a word after a crash; a head that reads as a
//   lock in any other form is a damaged journal.
//
// recover(), called before a radargram is read (and before a save begins), decides from what is
// on the disk. A journal is judged by what the files hold, not by where they lie: a folder copied
// after a crash (another file system, a backup) is repaired as the original would have been.
// - a patch journal that is complete is applied to the file when every piece of every region
//   holds its old bytes or the new ones, every untouched piece its old bytes, and the size is one
//   the save could have left; then the file is rolled back to its old content;
// - a complete replace journal removes only its own temporary file (the suite's own name for this
//   file, holding what the journal's sums show), and tells whether the old content (the file
//   found, untouched where it lies, or the same content) or the new one is under the name;
// - the files of the set a journal names go with the radargram's verdict: where the radargram
//   holds the save's new content (a replacement renamed, a companions journal beside the file it
//   names) the save's temporary files that hold what the journal's sums show are renamed over
//   their names and the files it removes go (the set is finished); where it holds the old content
//   they are removed (the set is undone); where the journal is set aside they are kept beside it
//   under visible names, as the radargram's content is;
// - a journal that is not complete, or whose records make no sense, is set aside and applies
//   nothing; it names the file only as what its sums show: the save's new file, whole (KeptNew,
//   the journal goes), the file as the save found it (NotReplaced), or else a file that may hold
//   part of a save (Doubtful), as is a journal of ours whose head is damaged;
// - a file under the journal's name that is no journal of the suite (a user's note, a file of
//   zeros left by a power cut, a link, a folder) is set aside (NotAJournal): it never counts as a
//   save in progress;
// - anything else (a journal of another file, or claiming more than it holds) is set aside:
//   renamed to "<journal>.set-aside" (".set-aside.2" and on when that name is taken), with the
//   file left as it is. A replacing save's finished temporary file named by a journal set aside
//   is the only copy of that save's content: it is kept beside it as
//   "<radargram>.set-aside[.N].<suffix>", and named to the user.
class SaveJournal
{
public:
    enum class Kind : quint32 { Patch = 1, Replace = 2, Lock = 3, Companions = 4 };

    // What recover() found.
    enum class Recovery {
        None,       // no journal
        KeptOld,    // a save had not changed the file: the old content, as it was
        RolledBack, // a save had changed part of the file: the old content, put back
        KeptNew,    // a replacing save had put its file in place: the new content, whole
        SetAside,   // a journal that is not this file's, or not to be trusted: set aside, the file untouched
        Doubtful,   // a journal cut short or damaged beside a file not shown to be the old or the new one: set aside, the file may hold part of a save
        NotReplaced, // a journal cut short or damaged beside the file shown to be as the save found it: nothing of that save under the name; set aside
        SetNotFinished, // a companions journal cut short or damaged beside the radargram shown to be as its save left it: the radargram holds that save, its set is not finished from it; set aside
        NotAJournal, // a file under the journal's name that is no journal of the suite: set aside, the radargram untouched
        NeverMade,  // a save under a new name cut short before its file was in place: nothing is under the name, nor was
        Busy,       // another program is saving the file now
        Failed      // a journal that could not be read, applied or removed (text given)
    };

    explicit SaveJournal(const QString &radargramPath);
    // Releases the lock; a journal not finished stays on the disk for the next open.
    ~SaveJournal();

    SaveJournal(const SaveJournal &) = delete;
    SaveJournal &operator=(const SaveJournal &) = delete;

    // Creates the journal, locked by this process, for a file of `originalSize` bytes that is
    // `protectedFile` (the file the save patches, or the one it replaces; null when there is
    // none yet). A journal left by a save that died is recovered first; one held by another
    // program refuses (busy() then tells). A journal that could not be written whole (a full or
    // read-only folder) is removed again: a save that could not begin leaves nothing.
    bool begin(Kind kind, qint64 originalSize, const FileStamp &protectedFile);
    // Patch: appends the `oldSize` bytes that the file holds at `offset` now and that the save
    // will overwrite with `newSize` bytes `now`. A region that reaches the file's original end
    // replaces that end: the save leaves the file `offset + newSize` bytes long (a region at the
    // end with no old bytes, which grows the file, is told so too). Bytes past the original end
    // need no keeping (the file gets its old size back).
    bool keep(qint64 offset, const char *old, qint64 oldSize, const char *now, qint64 newSize);
    // Replace: the temporary file (its name, without folder, and identity) that will be renamed
    // over the protected file. Then seal().
    bool name(const QString &replacement, const FileStamp &identity);
    // Patch, replace: names the files of the radargram's set that the save puts in place or
    // removes once the radargram is committed (staged in `set`). Before seal().
    bool nameSet(const SaveSet &set);
    // Replace: begins reading the new file, open on `fd` and written whole (`size` bytes), for
    // name() beside its flush to the disk; nothing may write it any more. The descriptor is not
    // taken.
    void sumReplacement(int fd, qint64 size);
    // Writes the trailer and flushes the journal and its folder to the disk: from here on the
    // file may be changed. A patch journal first keeps the sums of every part of the file no
    // region covers, read from the file its name leads to, which must be the protected file.
    bool seal();
    // The radargram is as the save leaves it (a patch's new bytes on the disk, or nothing of it
    // changed by a save of its companions alone): a companions journal naming `set`, with the
    // sums of the radargram as it is now, is put in place of the lock or the patch journal, and is
    // on the disk before the set is committed. From here on a crash leaves a set that the next
    // reader finishes.
    bool holdSet(const SaveSet &set);
    // The save is on the disk; its files that travel with the radargram are still to be
    // written: the journal protects nothing any more (a crash from here on is not undone), but
    // keeps the lock until finish().
    bool holdOnly();
    // The save is on the disk (or changed nothing): the journal goes; the folder is flushed
    // after a patch journal that was sealed.
    bool finish();
    // The save failed after seal(): the kept bytes go back into the file, the file gets its old
    // size and is flushed, and the journal goes. Bytes from `writtenEnd` on, where the save's
    // last write stopped, were never touched and are not written again (a write there is what
    // failed). A journal that could not be applied stays for the next open to try again.
    bool restore(qint64 writtenEnd = std::numeric_limits<qint64>::max());

    bool busy() const { return m_busy; }
    // After a begin() that failed: whether the last save's set is not whole yet and its journal
    // stays until it is (SetReport::journalStays()); errorString() names what is not in place.
    bool unfinishedSet() const { return m_unfinishedSet; }
    // Whether this is the journal of the radargram at `radargramPath` (however spelt).
    bool isFor(const QString &radargramPath) const;
    const QString &path() const { return m_path; }
    // What the journal under the name is now (after a holdSet() that failed only at the folder's
    // flush: the journal of the set).
    Kind kind() const { return m_kind; }
    const QString &errorString() const { return m_error; }

    // What became of the files of the set a settled journal named (file names, without folder).
    struct SetReport
    {
        QStringList finished; // put in place: the save's new content of each, whole
        QStringList removed;  // removed, as the save removed them
        QStringList left;     // could not be finished: as they were (not whole, or changed since)
        QStringList undone;   // the save's temporary files of these were removed: they are as they were
        QStringList keptAside; // the save's temporary files kept under these visible names
        // Files of the set that held neither what the save found there nor its new content (put
        // there since, by hand or by another tool): each kept as it is, and the save's new content
        // of it kept beside it under the name at the same index of changedSavedAs.
        QStringList changed;
        QStringList changedSavedAs;
        // The same for files a journal of the suite's earlier programs names: it does not show
        // what its save found under the name, so a file there that is not the save's is kept.
        QStringList unshown;
        QStringList unshownSavedAs;
        // Temporary files of the radargram that a journal which lost the name of its new file
        // could not tell apart: one of them may hold what that save wrote; kept under these names.
        QStringList unsure;
        // Files of the set whose new content is whole but could not be put in place (a folder or a
        // pipe at the name, an error of the disk), each kept under the visible name at the same
        // index of unplacedKeptAs (a removal: under its own), with the reason at that index of
        // unplacedWhy: the journal stays until they are in place, and every reader names them.
        QStringList unplaced;
        QStringList unplacedKeptAs;
        QStringList unplacedWhy;
        // The folder could not be flushed once the set was finished (the system's reason): the
        // journal stays, since the names may not be on the disk.
        QString unflushed;
        // The journal's kind could not be read: its record of the radargram is the file as that
        // save found it (a patch, a replace) or as it left it (the journal of its set), and
        // nothing tells which.
        bool kindUnknown = false;
        // A name a record of the journal held that is no file of the radargram's set (shown with
        // its control characters as \xNN): the journal was refused, and nothing it names was
        // removed, replaced or put in place.
        QString refused;

        // Whether the set is not whole on the disk yet, and its journal stays for the next reader.
        bool journalStays() const { return !unplaced.isEmpty() || !unflushed.isEmpty(); }
        // What is not in place, and why, for the log: "t_1.ldt (kept as t.set-aside_1.ldt: a folder
        // is at its name)", "t.gps (to be removed: Input/output error)", and the folder's flush.
        QString notWhole() const;
    };

    // Settles the journal left beside `radargramPath`. `aside`, when given, receives the name a
    // journal (or the file in its place) was set aside under; `content` the name a replacing
    // save's finished temporary file was kept under, when the journal names it; `set` what
    // became of the files of its set.
    static Recovery recover(const QString &radargramPath, QString *error, QString *aside = nullptr,
                            QString *content = nullptr, SetReport *set = nullptr);
    // Whether a save's journal lies beside the file (being written, or left by a crash).
    static bool present(const QString &radargramPath);
    // Whether a running program holds the radargram's lock: it is writing the file or its
    // companions now.
    static bool held(const QString &radargramPath);

    // Flushes a folder's entries (a file created, renamed or removed in it) to the disk.
    static bool syncFolder(const QString &folder, QString *error);

    // The pieces whose new bytes a patch journal checks, and the sum it keeps of each.
    static constexpr qint64 kPiece = 512;
    static quint32 pieceSum(const char *data, qint64 size);
    // The sum a journal keeps of each 64 KB piece of a whole file (the file as the save found it,
    // a replacing save's new file, the parts a patch does not touch).
    static quint32 wideSum(const char *data, qint64 size);

private:
    struct Building;

    // Puts the lock under the journal's name unless a file is there: 0, or the system's error
    // (EEXIST when the name is taken).
    int placeLock();
    // Begins the patch or replace journal, without a name: its head and the place of what the
    // save found.
    bool startJournal();
    bool append(const char *data, qint64 size);
    // Removes the lock this process put under the name and holds, and lets it go.
    void abandon();
    // Patch: the sums of the parts no region covers and of the whole file, and the size the save
    // leaves.
    bool keepUntouched();
    // Writes the sums of the file the save found into their place; `crc` receives their CRC-32.
    bool writeFound(quint32 *crc);
    void fail(const QString &reason);

    struct Kept {
        qint64 offset;
        qint64 size;    // the old bytes kept
        qint64 newSize; // the new bytes written in their place
    };
    // Patch: the sums of the radargram as the save leaves it: those of the file it found, read
    // again where a region changed it.
    bool patchedSums(int fd, qint64 size, std::vector<quint32> *sums);

    QString m_radargram;
    QString m_path;
    FileStamp m_protected;
    std::vector<Kept> m_regions; // the parts of the file whose old bytes are kept, in order
    qint64 m_newSize = -1;
    int m_fd = -1; // the file under the journal's name: the lock, or the sealed journal
    std::unique_ptr<Building> m_building; // the journal being written
    std::vector<quint32> m_foundSums;     // a patch's sums of the file as it found it, once sealed
    Kind m_kind = Kind::Patch;
    qint64 m_originalSize = 0;
    bool m_sealed = false;
    bool m_busy = false;
    bool m_unfinishedSet = false;
    QString m_error;
};
