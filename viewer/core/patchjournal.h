#pragma once

#include <QString>
#include <QtGlobal>

#include <limits>

class QFile;

// The journal of a save that changes a radargram file where it lies, kept beside the file
// (CompanionNames::saveJournalFileName) until the save is on the disk, so that a crash or a
// power loss at any point leaves the old content or the new one whole.
//
// Two kinds of save keep one:
// - Patch: the old bytes of every region the save will overwrite, and the file's old size, are
//   written into the journal and flushed to the disk (file and folder) with a trailer that marks
//   it complete (length and CRC-32) before the first byte of the radargram changes. Once the new
//   bytes and size are on the disk, the journal is removed.
// - Replace: the whole file is written into a temporary file beside it that is renamed over it.
//   The journal names that temporary file: while the temporary file exists, the rename has not
//   happened and the old file is whole; once it is gone, the new one is.
//
// recover(), called before a radargram is opened (and before a save begins), puts things right:
// a complete patch journal is rolled back (old bytes and size, flushed), an incomplete one means
// the radargram was never touched, and a replace journal tells which file is whole. The saver
// holds an open-file-description lock on its journal for as long as it saves; the kernel drops
// it when the process dies. A journal whose lock is held belongs to a save still running in
// another program and is left alone.
class PatchJournal
{
public:
    enum class Kind : quint32 { Patch = 1, Replace = 2 };

    // What recover() found.
    enum class Recovery {
        None,        // no journal
        KeptOld,     // a save had not changed the file yet: the old content, as it was
        RolledBack,  // a save had changed part of the file: the old content, put back
        KeptNew,     // a replacing save had put its file in place: the new content, whole
        Busy,        // another program is saving the file now
        Failed       // a journal that could not be applied or removed (errorString-like text given)
    };

    explicit PatchJournal(const QString &radargramPath);
    // Releases the lock; a journal not finished stays on the disk for the next open.
    ~PatchJournal();

    PatchJournal(const PatchJournal &) = delete;
    PatchJournal &operator=(const PatchJournal &) = delete;

    // Creates the journal, locked by this process, for a file of `originalSize` bytes. A journal
    // left by a save that died is recovered first; one held by another program refuses.
    // `replacement`: the temporary file's name (without folder) of a Replace save.
    bool begin(Kind kind, qint64 originalSize, const QString &replacement = QString());
    // Appends `size` old bytes that the file holds at `offset` now; bytes past the original
    // end need no keeping (the file gets its old size back).
    bool keep(qint64 offset, const char *old, qint64 size);
    qint64 keptBytes() const { return m_kept; }
    // Writes the trailer and flushes the journal and its folder to the disk: from here on the
    // radargram may be changed.
    bool seal();
    // The save is on the disk (or changed nothing): the journal goes; the folder is flushed
    // after a patch journal that was sealed.
    bool finish();
    // The save failed after seal(): the kept bytes go back into the file, the file gets its old
    // size and is flushed, and the journal goes. Regions are kept and written in the order of
    // their offsets: bytes from `writtenEnd` on, where the save's last write stopped, were never
    // touched and are not written again (a write there is what failed). A journal that could
    // not be applied stays for the next open to try again.
    bool restore(qint64 writtenEnd = std::numeric_limits<qint64>::max());

    const QString &path() const { return m_path; }
    const QString &errorString() const { return m_error; }

    static Recovery recover(const QString &radargramPath, QString *error);

    // Flushes a folder's entries (a file created, renamed or removed in it) to the disk.
    static bool syncFolder(const QString &folder, QString *error);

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
    QString m_error;
};
