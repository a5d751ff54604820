#pragma once

#include "filestamp.h"

#include <QString>
#include <QtGlobal>

#include <limits>

class QFile;

// The journal of a save that changes a radargram (or replaces an archive), kept beside the file
// (CompanionNames::saveJournalFileName) from the save's check of the file to its commit. It is
// the lock every program of the suite respects: the saver holds an open-file-description lock on
// it for as long as it saves; the kernel drops it when the process dies. A journal whose lock is
// held belongs to a save still running in another program and is left alone.
//
// Two kinds of save keep one:
// - Patch: the old bytes of every region the save will overwrite, the file's old size, and a
//   sum of each 512-byte piece that the save's new bytes will hold, are written into the
//   journal and flushed to the disk (file and folder) with a trailer that marks it complete
//   (length and CRC-32) before the first byte of the radargram changes. Once the new bytes and
//   size are on the disk, the journal is removed.
// - Replace: the whole file is written into a temporary file beside it (ReplacingFile) that is
//   renamed over it. Right before the rename the journal is completed with the temporary file's
//   name and identity: while that file exists under its name, the rename has not happened and
//   the old file is whole; once the name leads to it, the new one is.
//
// Every journal records which file it protects: the device and inode of the radargram (Patch)
// or of the file being replaced (Replace). recover(), called before a radargram is read (and
// before a save begins), decides from what is on the disk and trusts nothing in the journal that
// is not complete and checked:
// - a journal that is not complete means the file was never touched: the journal goes, and
//   nothing it names is removed (a dead saver's temporary file is the sweep's, which judges it by
//   its own name and lock);
// - a complete patch journal is applied only to its own file: the same inode, a size the save
//   could have left, and every piece of every region holding either its old bytes or the new
//   ones the save meant to write; then it is rolled back;
// - a complete replace journal removes only its own temporary file (the suite's own name for
//   this file, the identity recorded), and tells from the identity under the name whether the
//   old content or the new one is there;
// - anything else (another file put under the name, a journal damaged or claiming more than it
//   holds) is set aside: renamed to "<journal>.set-aside", with the file left as it is.
class PatchJournal
{
public:
    enum class Kind : quint32 { Patch = 1, Replace = 2 };

    // What recover() found.
    enum class Recovery {
        None,       // no journal
        KeptOld,    // a save had not changed the file: the old content, as it was
        RolledBack, // a save had changed part of the file: the old content, put back
        KeptNew,    // a replacing save had put its file in place: the new content, whole
        SetAside,   // a journal that is not this file's, or not to be trusted: set aside, the file untouched
        Busy,       // another program is saving the file now
        Failed      // a journal that could not be read, applied or removed (text given)
    };

    explicit PatchJournal(const QString &radargramPath);
    // Releases the lock; a journal not finished stays on the disk for the next open.
    ~PatchJournal();

    PatchJournal(const PatchJournal &) = delete;
    PatchJournal &operator=(const PatchJournal &) = delete;

    // Creates the journal, locked by this process, for a file of `originalSize` bytes that is
    // `protectedFile` (the file the save patches, or the one it replaces; null when there is
    // none yet). A journal left by a save that died is recovered first; one held by another
    // program refuses (busy() then tells).
    bool begin(Kind kind, qint64 originalSize, const FileStamp &protectedFile);
    // Patch: appends the `oldSize` bytes that the file holds at `offset` now and that the save
    // will overwrite with `newSize` bytes `now` (the region's end, when the save makes the file
    // shorter, is cut off). Bytes past the original end need no keeping (the file gets its old
    // size back).
    bool keep(qint64 offset, const char *old, qint64 oldSize, const char *now, qint64 newSize);
    qint64 keptBytes() const { return m_kept; }
    // Replace: the temporary file (its name, without folder, and identity) that will be renamed
    // over the protected file. Then seal().
    bool name(const QString &replacement, const FileStamp &identity);
    // Writes the trailer and flushes the journal and its folder to the disk: from here on the
    // file may be changed.
    bool seal();
    // The save is on the disk (or changed nothing): the journal goes; the folder is flushed
    // after a patch journal that was sealed.
    bool finish();
    // The save failed after seal(): the kept bytes go back into the file, the file gets its old
    // size and is flushed, and the journal goes. Bytes from `writtenEnd` on, where the save's
    // last write stopped, were never touched and are not written again (a write there is what
    // failed). A journal that could not be applied stays for the next open to try again.
    bool restore(qint64 writtenEnd = std::numeric_limits<qint64>::max());

    bool busy() const { return m_busy; }
    const QString &path() const { return m_path; }
    const QString &errorString() const { return m_error; }

    // Settles the journal left beside `radargramPath`. `aside`, when given, receives the name a
    // journal was set aside under.
    static Recovery recover(const QString &radargramPath, QString *error, QString *aside = nullptr);
    // Whether a save's journal lies beside the file (being written, or left by a crash).
    static bool present(const QString &radargramPath);

    // Flushes a folder's entries (a file created, renamed or removed in it) to the disk.
    static bool syncFolder(const QString &folder, QString *error);

    // The pieces whose new bytes a patch journal checks, and the sum it keeps of each.
    static constexpr qint64 kPiece = 512;
    static quint32 pieceSum(const char *data, qint64 size);

private:
    bool append(const char *data, qint64 size);
    void fail(const QString &reason);

    QString m_radargram;
    QString m_path;
    int m_fd = -1;
    Kind m_kind = Kind::Patch;
    qint64 m_originalSize = 0;
    qint64 m_written = 0;
    qint64 m_kept = 0;
    quint32 m_crc = 0;
    bool m_sealed = false;
    bool m_busy = false;
    QString m_error;
};
