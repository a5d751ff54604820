#pragma once

#include "logsink.h"
#include "replacingfile.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

class QFile;
class ZipDirectory;

// `.gprx` radargram archives: a ZIP file holding one `.gpr2` radargram and its companion files
// (GPS track, layers, areas, gain profiles, panorama, voice notes, the track editor's files) at its
// top level, and whatever else other tools put into it (notes, folders, names in a DOS code
// page). We write the entries we write stored; archives packed by other tools (which deflate)
// are read as well. Archives are never read in place: each is unpacked into a work folder of its
// own inside the user's private work root (PrivateWorkRoot), the radargram is opened and saved
// there, and the folder's changes are packed back into the archive. Packing and unpacking run
// the Info-ZIP programs `zip` and `unzip` as child processes with argument lists (no shell),
// with a bounded wait.
//
// What a program unpacks and uses is its own radargram and that radargram's companions: the
// entries at the archive's top level whose names are the radargram's (the first `.gpr2` there)
// or the suite's companion names of it. Every other entry (in a folder, under another name, a
// name that is not UTF-8) stays packed and is never read as one of them: a folder's
// "old/a_1.ldt" is not the radargram's layer file "a_1.ldt". Of several entries under one name,
// the last is the one used, as unzip leaves it when it unpacks them all. A save packs only
// what it changed: the archive is written anew from the one in place, every entry the save did
// not write or remove copied byte for byte (ZipComposer), the files the save wrote packed by
// `zip` and put in place of their entries.
//
// A work folder belongs to this object and to the archive it was made for: "gprx-XXXXXX" in the
// work root, a new name for every unpacking, held by a lock this process keeps (see
// vxworkroot::HeldFolder), never found by the archive's name. Two programs that open archives of
// one name, or one program that opens two, never share one. A folder goes when its caller
// releases it, when this object is destroyed, and, for a program that ended without either
// (killed, crashed), at the next makeTempDir() of any program of the user.
//
// Folder listings take the entries that are not hidden, unsorted; plain files are the regular
// files (never links, folders, pipes or devices). Every step logs through the two sinks: debug lines (written only when
// the program's debug log is on) and error lines. Entry names are logged and listed as the
// archive holds them, folders included; a byte of a name that is not UTF-8 shows as "\xE9".
class GprxArchive
{
public:
    explicit GprxArchive(LogSink log);
    // Removes every work folder this object made.
    ~GprxArchive();
    GprxArchive(const GprxArchive &) = delete;
    GprxArchive &operator=(const GprxArchive &) = delete;

    // The programs started for packing and unpacking; by default `zip` and `unzip` found on
    // the search path.
    void setTools(const QString &zipProgram, const QString &unzipProgram);
    // The name of every work folder begins so.
    static constexpr const char *kFolderPrefix = "gprx-";
    // Other folders of the work root that nobody holds (imports, folders of older versions) are
    // removed at start-up once last modified this many calendar days ago or more.
    static constexpr int kStaleDays = 2;
    // The most entries an archive may hold. A radargram's file set is a handful of files (the
    // radargram, its GPS track, layers, areas, gain profile, panorama, spreadsheet) and one voice
    // note or photo per label: a thousand leaves room for hundreds of labels, while every entry
    // costs a file on the disk (a block and an inode however small it is), and the temporary
    // folder may be memory.
    static constexpr quint64 kMaxEntries = 1000;
    // What a file costs the disk beyond its blocks (inode, folder entry), counted against the
    // free space together with each entry's size rounded up to whole blocks, at least one.
    static constexpr quint64 kFileOverhead = 1024;
    // The shortest wait for a zip program; larger archives get proportionally longer.
    static constexpr int kMinimumWaitMs = 60000;
    // The most an archive may unpack to, against its own size: deflate rarely gains more than
    // ten times on radargrams and their companion files, and a bomb gains a thousand. Small
    // archives may always unpack to kSmallEnough bytes.
    static constexpr quint64 kMaxRatio = 100;
    static constexpr quint64 kSmallEnough = quint64(16) << 20;

    // The archive's base name: its file name with every occurrence of "." followed by the
    // suffix removed. Empty when the result cannot name a file of its own (empty, ".", ".."
    // or holding a separator).
    static QString baseName(const QString &archivePath);
    // The work folder of the archive last unpacked or prepared here under that path (by
    // extract() or clearTempDir()), else a new empty one kept for it; empty when the root is
    // unusable or the base name is refused.
    QString workFolder(const QString &archivePath);
    // Removes a work folder this object made, with everything in it; other folders are left alone.
    void release(const QString &folder);
    // Removes every work folder this object made but those named in `keep`.
    void releaseAllBut(const QStringList &keep);
    // The work folders this object holds.
    QStringList heldFolders() const;

    // Makes the work root when missing; removes the work folders no running program holds (left by
    // a program that was killed or crashed) and other unheld folders that have gone stale.
    void makeTempDir();
    // The archive's work folder (as workFolder()), emptied of everything it held or newly made;
    // empty when it cannot be made or emptied.
    QString clearTempDir(const QString &archivePath);
    // Unpacks the archive's radargram and its companions into a new work folder and returns the
    // absolute path of the radargram there, empty on any failure, with the reason in
    // errorString(). The radargram is the first `.gpr2` entry at the archive's top level whose
    // name is UTF-8; its companions are the top-level entries under its companion names (the
    // last of several under one name); every other entry stays packed (logged). The archive is
    // the user's choice: a symbolic link at its name is followed (to a regular file). The
    // folder becomes the archive's work folder; one unpacked before stays until released. The
    // archive's directory is judged first, as unzip reads it, and nothing is written unless it
    // passes: no more than kMaxEntries entries, every entry stored or compressed by a method
    // unzip unpacks, none encrypted, none sharing its bytes with another, all together
    // announcing no more than kMaxRatio times the archive's size (or kSmallEnough bytes), and
    // those unpacked costing no more than the temporary folder has free (whole blocks per file
    // and kFileOverhead). unzip then only streams the entries to us (`unzip -p`), never writes a
    // file itself: we cut its output at the sizes approved, write regular files only, under the
    // entry's own name, for the radargram and its companions when they are regular files (one
    // that is not is skipped, logged as an error line), and check every entry's checksum.
    // Output beyond what the directory announces ends unzip at once. A failure leaves no work
    // folder behind.
    QString extract(const QString &archivePath);
    // Why the last extract() or create() failed, for the user; empty after a success.
    const QString &errorString() const { return m_error; }
    // Packs the work folder into the archive at `archivePath`; the old archive is replaced only
    // once the new one is complete. For the archive the folder was unpacked from or last packed
    // into, the new one is the archive in place with this save's changes: each plain file (regular
    // file, never a link) of the folder that is new or changed since it was unpacked, taken from
    // the archive or packed (judged by its stamp) is packed by `zip` in place of the entry of its
    // name (the last of several), or after the others when there is none; an entry whose file the
    // folder held and no longer holds goes; every other entry is copied as the archive holds it,
    // in its place (a file the save did not change stays as another program may have saved it
    // since, or out when it removed it). An archive that is gone or cannot be read as one keeps
    // nothing (logged). Any other archive at the path is replaced by the folder's plain files. The
    // new archive is read back before it is put in place. True when the archive now holds them;
    // else the reason, naming the file and the system's word, is in errorString(). `beforeRename`
    // is asked right before the new archive is renamed over the old one (see
    // ReplacingFile::commit), once the archive that kept entries were taken from is checked to be
    // the one in place; `committed` receives the new archive's stamp.
    bool create(const QString &workFolder, const QString &archivePath, const ReplacingFile::Check &beforeRename = {},
                FileStamp *committed = nullptr);
    // Whether the last create() failed for want of space in the work folder (the temporary
    // folder), not at the archive's own place.
    bool workFolderFull() const { return m_workFolderFull; }

    // What another program saved into the archive since this object unpacked it into
    // `workFolder` or last packed it from there, brought into the folder, so that a save packs it
    // with what it writes itself: each of the radargram's and its companions' entries that
    // differs from what this object unpacked or packed is unpacked over the folder's copy (judged
    // and written as extract() does), and the copy of one the archive no longer holds is removed.
    // Entries that are not the radargram's stay packed (a save keeps them as the archive then
    // holds them). The files named in `own` stay as they are (the radargram the caller holds
    // open, which it writes itself). The archive is read through one descriptor, which must be
    // the file `expected` describes (what the user last saw or chose to overwrite); otherwise
    // nothing is touched and `changedMeanwhile` is set. An archive that is gone, or that cannot
    // be read as one, holds nothing to take. False, with the reason in errorString(), when an
    // entry could not be brought.
    struct Update
    {
        QStringList taken;      // unpacked anew from the archive
        QStringList removed;    // no longer in the archive, removed from the work folder
        QStringList ownChanged; // of `own`, changed in the archive
        bool changedMeanwhile = false;
    };
    bool update(const QString &archivePath, const QString &workFolder, const QStringList &own, const FileStamp &expected,
                Update *update);
    // What the last create() that succeeded did with the entries, each named as the archive
    // holds it (sorted): those this save wrote (packed from the work folder), those it copied
    // as the archive held them (whatever they are: companions it did not change, folders and
    // their files, names that are not UTF-8, each of several under one name), and those it left
    // out (a companion the save removed).
    struct Packing
    {
        QStringList written;
        QStringList kept;
        QStringList left;
        // For the log: "written by this save: ...; kept as the archive held them: ...", then
        // "; left out: ..." when the save left any out.
        QString summary() const;
    };
    const Packing &lastPacking() const { return m_packing; }

private:
    // Runs a program to its end; false (logged) when it cannot start, does not end in time, or
    // ends with an exit code other than 0 or 1 (warnings).
    bool run(const QString &program, const QStringList &arguments, const QString &folder, qint64 sizeHint,
             const QString &name);
    // Which entries of a directory are the program's: the radargram (`radargram`, or when empty
    // the first that qualifies) and its companions, each under the name it is written to in the
    // work folder; empty for every other entry.
    struct Selection
    {
        QString radargram;
        std::vector<QByteArray> targets;
        QStringList skipped;     // the radargram's own names that are no regular files
        QStringList notUtf8;     // radargrams at the top level whose names are not UTF-8
        int radargrams = 0;      // radargrams at the top level with a usable name
        bool inFolder = false;   // a radargram lies in a folder
    };
    static Selection select(const ZipDirectory &directory, const QString &radargram);
    // Logs the entries a selection skips and leaves packed.
    void logSelection(const ZipDirectory &directory, const Selection &selection) const;
    // Judges the entries of the archive's directory, of which those with a target are to be
    // written to the disk; false (logged, reason in m_error) when the archive is refused.
    bool checkEntries(const ZipDirectory &directory, const std::vector<QByteArray> &targets, const QString &archivePath);
    // Streams the entries of the open archive out of unzip into the work folder, each under its
    // target name, cut at its size and checked against its checksum; false (logged, reason in
    // m_error) on any difference.
    bool unpack(QFile &archive, const QString &archivePath, const ZipDirectory &directory,
                const std::vector<QByteArray> &targets, const QString &folder);
    void removeFolder(const QString &folder);
    // Removes one entry of a folder without following it (a folder with its content).
    static bool removeEntry(const QString &folder, const QString &name);
    // Removes the plain files of a folder (sub-folders stay), logging each with the texts given.
    void removePlainFiles(const QString &folder, const QString &removed, const QString &failed, bool failureIsError);
    static QStringList plainFiles(const QString &folder);

    // What tells an entry changed: its size and checksum.
    struct EntryState
    {
        quint64 size = 0;
        quint32 crc = 0;
        bool operator==(const EntryState &) const = default;
    };
    using Entries = QMap<QString, EntryState>;
    // The entries of the directory under the names they are written to the work folder.
    static Entries entriesOf(const ZipDirectory &directory, const std::vector<QByteArray> &targets);
    // Packs the plain files `files` (sorted) of the work folder with zip into `packedName` there,
    // opened as `packed` and read as `directory`; false (logged, reason in m_error) when it is
    // not made or holds other entries.
    bool packFiles(const QString &workFolder, const QString &packedName, const QStringList &files,
                   const QMap<QString, FileStamp> &stamps, QFile &packed, ZipDirectory &directory);
    // The stamps of files of a folder.
    static QMap<QString, FileStamp> stampsOf(const QString &folder, const QStringList &files);
    // Opens the archive at `path` and reads its directory for the entries a packing keeps;
    // false (logged) when there is none to keep them from.
    bool readForKeeping(const QString &path, QFile &archive, ZipDirectory &directory);

    struct Folder
    {
        QString archive; // the archive it serves, as its absolute path; empty once superseded
        QString path;
        int lockFd = -1; // keeps the folder held (vxworkroot::HeldFolder)
        // The archive as the folder's files were last unpacked from it or packed into it (when
        // they were): its stamp, the radargram's name, the radargram's and its companions'
        // entries, and the stamps of the files they were unpacked to or packed from.
        bool fromArchive = false;
        FileStamp seen;
        QString radargram;
        Entries entries;
        QMap<QString, FileStamp> files;
        // Holds nothing of any archive.
        void forget()
        {
            fromArchive = false;
            seen = FileStamp();
            radargram.clear();
            entries.clear();
            files.clear();
        }
    };
    Folder *folderAt(const QString &path);
    // A new held work folder, logged; empty when none can be made.
    QString makeWorkFolder();
    static QString archiveKey(const QString &archivePath);

    LogSink m_log;
    std::vector<Folder> m_folders;
    QString m_zip;
    QString m_unzip;
    QString m_error;
    bool m_workFolderFull = false;
    Packing m_packing;
};
