/*
 * Keeps the means to undo or settle an interrupted save in a file beside the radargram. A save
 * calls begin, keep for what it is about to overwrite, and seal; after that it may change the
 * radargram, and it ends with finish, or with restore when it failed. What goes in before the
 * trailer passes through append, which moves the write position and the checksum together, so seal
 * can describe exactly what precedes it. The open descriptor carries the lock and also tells
 * whether a journal is in progress. For a journal left behind, recover reads it back and decides
 * from its kind and completeness what to do.
 */
#include "patchjournal.h"

#include "companionnames.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// The journal file, little-endian:
//   head    "VXJRNL01", kind (u32), name length (u32), original size (i64), 0 (i64), name (UTF-8)
//   regions offset (i64), size (i64), the old bytes
//   trailer "VXJEND01", length of all before the trailer (i64), CRC-32 of it (u32), 0 (u32)
// Only a trailer that matches what precedes it makes the journal complete.
namespace {

constexpr char kHeadMagic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '1'};
constexpr char kTailMagic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '1'};
// 8 magic + 4 kind + 4 name length + 8 original size + 8 zero bytes; the name starts right after,
// at offset 32.
constexpr qint64 kHeadSize = 32;
constexpr qint64 kRegionHead = 16;
constexpr qint64 kTailSize = 24;
// Bounds the buffer readJournal allocates for a length it has just read from the disk.
constexpr qint64 kMaxName = 4096;
// Journals are checked and rolled back in pieces of 8 MiB, so the memory needed does not grow with
// the size of the save.
constexpr qint64 kBlock = 8 << 20;
constexpr int kLockTries = 50;

QString journalSystemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// All of `size` bytes at `offset` through pread or pwrite; false with the system's error in
// `err` (0: a read met the file's end).
template <typename Io, typename Data>
bool wholeIo(Io io, int fd, Data *data, qint64 size, qint64 offset, int *err, int errAtZero)
{
    // pread and pwrite may transfer less than asked, so the rest is requested again from where the
    // last call stopped. A size of 0 succeeds without a call.
    for (qint64 done = 0; done < size;) {
        const ssize_t n = io(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 would repeat forever if it were not taken as a failure; `errAtZero` gives
        // it a reason, ENOSPC for a write and 0 for a read.
        if (n <= 0) {
            *err = n < 0 ? errno : errAtZero;
            return false;
        }
        done += n;
    }
    return true;
}

bool writeAll(int fd, const char *data, qint64 size, qint64 offset, int *err)
{
    return wholeIo(::pwrite, fd, data, size, offset, err, ENOSPC);
}

bool readAll(int fd, char *data, qint64 size, qint64 offset, int *err)
{
    return wholeIo(::pread, fd, data, size, offset, err, 0);
}

QString readFailure(const QString &path, int err)
{
    return QStringLiteral("%1: %2").arg(path, err ? journalSystemError(err) : QStringLiteral("ends early"));
}

quint32 crcUpdate(quint32 crc, const char *data, qint64 size)
{
    while (size > 0) {
        // zlib takes the length as a 32-bit uInt, so longer data goes in pieces of 1 GiB: 2.5 GiB
        // takes three calls. Starting from the previous value chains the pieces into one checksum.
        const uInt n = uInt(qMin<qint64>(size, 1 << 30));
        crc = quint32(::crc32(crc, reinterpret_cast<const Bytef *>(data), n));
        data += n;
        size -= n;
    }
    return crc;
}

// Outcome of openLocked. `fd` is set with Taken alone and the error text with Failed alone;
// Missing comes up just when opening without `create`.
enum class Lock { Taken, Held, Missing, Failed };

// Opens `path` (creating it when `create`: it must not exist then) and takes this process's
// write lock on it. Once locked, the descriptor must still be the file `path` names: one removed
// or replaced meanwhile by another program is let go and the name tried again.
Lock openLocked(const QString &path, bool create, int *fd, QString *error)
{
    const QByteArray name = encoded(path);
    for (int tries = 0; tries < kLockTries; ++tries) {
        // O_EXCL keeps a journal that is already there from being overwritten, and O_NOFOLLOW
        // refuses a symbolic link in its place.
        const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0);
        const int f = ::open(name.constData(), flags, 0644);
        if (f < 0) {
            if (!create && errno == ENOENT)
                return Lock::Missing;
            // The name is taken, whether or not anyone holds its lock. begin answers Held by
            // running recover again, which finds out which of the two it is.
            if (create && errno == EEXIST)
                return Lock::Held;
            *error = QStringLiteral("%1: %2").arg(path, journalSystemError(errno));
            return Lock::Failed;
        }
        // Zeroed start and length cover the whole file however far it grows, and l_pid has to be 0
        // for an open-file-description lock.
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // The lock belongs to this open description: two journals opened separately within one
        // process exclude each other too, and closing some other descriptor of the file does not
        // release it.
        if (::fcntl(f, F_OFD_SETLK, &lock) != 0) {
            // Saved first, because close may overwrite errno.
            const int e = errno;
            ::close(f);
            if (e == EAGAIN || e == EACCES)
                return Lock::Held;
            *error = QStringLiteral("%1: %2").arg(path, journalSystemError(e));
            return Lock::Failed;
        }
        // Between open and lock the previous holder may have unlinked the file, which leaves a
        // lock on a file without a name. A new journal is visible before it is locked as well, so
        // a recover elsewhere can remove it in that gap. Equal device and inode numbers prove that
        // the name still leads to the locked file.
        struct stat held = {};
        struct stat named = {};
        const bool fstatOk = ::fstat(f, &held) == 0;
        const int lstatRc = ::lstat(name.constData(), &named);
        const int lstatErr = errno;
        if (fstatOk && lstatRc == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            if (!S_ISREG(held.st_mode)) {
                ::close(f);
                *error = QStringLiteral("%1 is not a regular file").arg(path);
                return Lock::Failed;
            }
            *fd = f;
            return Lock::Taken;
        }
        ::close(f);
        // When opening, a name that has vanished means there is no journal any more. When
        // creating, the loop goes round and creates it anew.
        if (!create && lstatRc != 0 && lstatErr == ENOENT)
            return Lock::Missing;
    }
    *error = QStringLiteral("%1 keeps being replaced by another program").arg(path);
    return Lock::Failed;
}

// One stretch of old bytes; `offset` and `size` refer to the radargram and were checked against
// its original size.
struct Region {
    qint64 offset = 0;
    qint64 size = 0;
    qint64 at = 0; // where the old bytes lie in the journal
};

// What readJournal found. With `headRead` the kind and the replacement name can be used even if
// the journal is incomplete; `regions` may be relied on only with `complete`.
struct Contents {
    bool headRead = false;
    bool complete = false;
    PatchJournal::Kind kind = PatchJournal::Kind::Patch;
    qint64 originalSize = 0;
    QString replacement;
    std::vector<Region> regions;
};

// Reads the journal's head, and when its trailer marks it complete, its regions. False only for
// a journal that reads complete but does not make sense, or that cannot be read.
bool readJournal(int fd, const QString &path, Contents *c, QString *error)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, journalSystemError(errno));
        return false;
    }
    const qint64 size = st.st_size;
    int err = 0;
    char head[kHeadSize];
    qint64 nameLength = 0;
    if (size >= kHeadSize && readAll(fd, head, kHeadSize, 0, &err) && std::memcmp(head, kHeadMagic, 8) == 0) {
        const quint32 kind = qFromLittleEndian<quint32>(head + 8);
        nameLength = qFromLittleEndian<quint32>(head + 12);
        c->originalSize = qFromLittleEndian<qint64>(head + 16);
        // The length is clipped before the allocation and tested against the limit below, as a
        // torn head can hold any 32-bit number.
        QByteArray name(qMin(nameLength, kMaxName), '\0');
        if ((kind == quint32(PatchJournal::Kind::Patch) || kind == quint32(PatchJournal::Kind::Replace))
            && nameLength <= kMaxName && kHeadSize + nameLength <= size
            && readAll(fd, name.data(), name.size(), kHeadSize, &err)) {
            c->kind = PatchJournal::Kind(kind);
            c->replacement = QString::fromUtf8(name);
            c->headRead = true;
        }
    }
    // The smallest complete journal without a name has 32 + 0 + 24 = 56 bytes. Anything shorter is
    // an interrupted one, which is a normal result and no error.
    if (!c->headRead || size < kHeadSize + nameLength + kTailSize)
        return true;
    char tail[kTailSize];
    // A read error from here on is a failure and not an incomplete journal: recover would remove
    // an incomplete one, and the old bytes with it.
    if (!readAll(fd, tail, kTailSize, size - kTailSize, &err)) {
        *error = readFailure(path, err);
        return false;
    }
    // The stored length must equal what the file's size leaves before the trailer, so a trailer
    // with bytes missing before it or added after it does not count.
    const qint64 length = qFromLittleEndian<qint64>(tail + 8);
    if (std::memcmp(tail, kTailMagic, 8) != 0 || length != size - kTailSize)
        return true;
    QByteArray block;
    quint32 crc = 0;
    for (qint64 at = 0; at < length; at += kBlock) {
        block.resize(qMin(kBlock, length - at));
        if (!readAll(fd, block.data(), block.size(), at, &err)) {
            *error = readFailure(path, err);
            return false;
        }
        crc = crcUpdate(crc, block.constData(), block.size());
    }
    // A mismatch means that part of the journal did not reach the disk, so seal had not succeeded
    // and the radargram was not changed yet.
    if (crc != qFromLittleEndian<quint32>(tail + 16))
        return true;

    // The checksum has matched by now, so contents that make no sense are reported as an error and
    // not taken for an interrupted write.
    const auto damaged = [&] {
        *error = QStringLiteral("%1 is damaged").arg(path);
        return false;
    };
    // A slash would lead out of the radargram's folder, where recover deletes the replacement by
    // this name.
    if (c->originalSize < 0 || c->replacement.contains(QLatin1Char('/'))
        || (c->kind == PatchJournal::Kind::Replace && c->replacement.isEmpty()))
        return damaged();
    for (qint64 at = kHeadSize + nameLength; at < length;) {
        char regionHead[kRegionHead];
        if (at + kRegionHead > length || !readAll(fd, regionHead, kRegionHead, at, &err))
            return damaged();
        Region r;
        r.offset = qFromLittleEndian<qint64>(regionHead);
        r.size = qFromLittleEndian<qint64>(regionHead + 8);
        r.at = at + kRegionHead;
        // The order of the tests keeps the subtractions from overflowing: once size <= original
        // size holds, original size - size is not negative. With 1000 original bytes and a region
        // of 200, the offset may be 800 at most.
        if (r.offset < 0 || r.size < 0 || r.size > c->originalSize || r.offset > c->originalSize - r.size
            || r.size > length - r.at)
            return damaged();
        c->regions.push_back(r);
        at = r.at + r.size;
    }
    c->complete = true;
    return true;
}

// Puts the journal's regions back into the radargram (last first), gives it its old size and
// flushes it to the disk.
// Only bytes before `writtenEnd` were ever overwritten: those after it are left alone.
bool rollBack(int journal, const QString &journalPath, const Contents &c, const QString &radargram, QString *error,
              qint64 writtenEnd = std::numeric_limits<qint64>::max())
{
    // Writes the same bytes however often it runs, so a roll-back cut short can be repeated as
    // long as the journal exists. The callers remove the journal after success only.
    const int fd = ::open(encoded(radargram).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(radargram, journalSystemError(errno));
        return false;
    }
    QByteArray block;
    int err = 0;
    bool ok = true;
    for (auto r = c.regions.rbegin(); ok && r != c.regions.rend(); ++r) {
        // A region at 100 with 50 bytes and a `writtenEnd` of 120 gets 20 bytes back; with a
        // `writtenEnd` of 80 the size is -20 and the loop below does not run.
        const qint64 size = qMin(r->size, writtenEnd - r->offset);
        for (qint64 done = 0; ok && done < size; done += kBlock) {
            block.resize(qMin(kBlock, size - done));
            if (!readAll(journal, block.data(), block.size(), r->at + done, &err)) {
                *error = readFailure(journalPath, err);
                ok = false;
            } else if (!writeAll(fd, block.constData(), block.size(), r->offset + done, &err)) {
                *error = QStringLiteral("%1: %2").arg(radargram, journalSystemError(err));
                ok = false;
            }
        }
    }
    // Cuts off what the save appended, or lengthens a file it had shortened. It comes before the
    // flush, so that the size reaches the disk together with the bytes.
    if (ok && ::ftruncate(fd, off_t(c.originalSize)) != 0) {
        *error = QStringLiteral("%1: %2").arg(radargram, journalSystemError(errno));
        ok = false;
    }
    // EINVAL and EROFS mean that this file cannot be flushed at all, which is not held against the
    // roll-back.
    if (ok && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        *error = QStringLiteral("%1: %2").arg(radargram, journalSystemError(errno));
        ok = false;
    }
    ::close(fd);
    return ok;
}

// Removes the journal this process holds locked, and, when `durably`, flushes its folder.
bool removeJournal(const QString &journalPath, QString *error, bool durably = true)
{
    // A journal that is already gone counts as removed.
    if (::unlink(encoded(journalPath).constData()) != 0 && errno != ENOENT) {
        *error = QStringLiteral("%1: %2").arg(journalPath, journalSystemError(errno));
        return false;
    }
    // Until the folder is flushed, a power loss can bring the unlinked name back.
    return !durably || PatchJournal::syncFolder(QFileInfo(journalPath).absolutePath(), error);
}

} // namespace

// The journal lies beside the file itself, not beside a link to it: every name of the file
// finds it.
static QString realPath(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist; the name is then used as given.
    return canonical.isEmpty() ? path : canonical;
}

// The second initializer reads m_radargram, so that member has to stay declared before m_path.
// Nothing is created here; that is left to begin.
PatchJournal::PatchJournal(const QString &radargramPath)
    : m_radargram(realPath(radargramPath))
    , m_path(CompanionNames::saveJournalFileName(m_radargram))
{
}

PatchJournal::~PatchJournal()
{
    // Closing drops the lock but leaves the file for recover.
    if (m_fd >= 0)
        ::close(m_fd);
}

void PatchJournal::fail(const QString &reason)
{
    m_error = QStringLiteral("the old content could not be kept in %1 (%2)").arg(m_path, reason);
}

bool PatchJournal::syncFolder(const QString &folder, QString *error)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(folder, journalSystemError(errno));
        return false;
    }
    // Some file systems cannot flush a folder and answer EINVAL or EROFS; this passes as success,
    // since otherwise no save could be sealed there.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    if (!ok)
        *error = QStringLiteral("%1: %2").arg(folder, journalSystemError(errno));
    ::close(fd);
    return ok;
}

bool PatchJournal::begin(Kind kind, qint64 originalSize, const QString &replacement)
{
    m_error.clear();
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("%1 names no file").arg(m_radargram);
        return false;
    }
    // Another program can create its journal between recover and openLocked. Each round therefore
    // settles what is there and then tries to create; Held leaves m_fd at -1 and leads to the next
    // round.
    for (int tries = 0; tries < kLockTries && m_fd < 0; ++tries) {
        QString error;
        const Recovery found = recover(m_radargram, &error);
        if (found == Recovery::Busy) {
            m_error = QStringLiteral("%1 is being saved by another program").arg(m_radargram);
            return false;
        }
        if (found == Recovery::Failed) {
            m_error = error;
            return false;
        }
        const Lock lock = openLocked(m_path, true, &m_fd, &error);
        if (lock == Lock::Failed) {
            fail(error);
            return false;
        }
    }
    if (m_fd < 0) {
        m_error = QStringLiteral("%1 is being saved by another program").arg(m_radargram);
        return false;
    }
    // Everything is reset, so one object can serve several saves in turn.
    m_kind = kind;
    m_originalSize = originalSize;
    m_written = 0;
    m_kept = 0;
    m_crc = 0;
    m_sealed = false;
    // The length in the head counts UTF-8 bytes, not characters.
    const QByteArray name = replacement.toUtf8();
    char head[kHeadSize] = {};
    std::memcpy(head, kHeadMagic, 8);
    qToLittleEndian<quint32>(quint32(kind), head + 8);
    qToLittleEndian<quint32>(quint32(name.size()), head + 12);
    qToLittleEndian<qint64>(originalSize, head + 16);
    // The head goes through append so that the checksum covers it. If this fails, the descriptor
    // stays open, and finish or restore removes the partial journal.
    return append(head, kHeadSize) && append(name.constData(), name.size());
}

bool PatchJournal::append(const char *data, qint64 size)
{
    int err = 0;
    // The position moves on only after a whole write, so a failed piece is not counted in the
    // length or the checksum.
    if (!writeAll(m_fd, data, size, m_written, &err)) {
        fail(journalSystemError(err));
        return false;
    }
    m_crc = crcUpdate(m_crc, data, size);
    m_written += size;
    return true;
}

bool PatchJournal::keep(qint64 offset, const char *old, qint64 size)
{
    // With an original size of 1000, 200 bytes at 900 are cut to 100, and a region starting at
    // 1000 needs nothing and succeeds. `offset` must not be negative.
    size = qMin(size, m_originalSize - offset);
    if (size <= 0)
        return true;
    char head[kRegionHead];
    qToLittleEndian<qint64>(offset, head);
    qToLittleEndian<qint64>(size, head + 8);
    if (!append(head, kRegionHead) || !append(old, size))
        return false;
    m_kept += size;
    return true;
}

bool PatchJournal::seal()
{
    // Written directly and not through append, because the length and the checksum describe what
    // lies before the trailer.
    char tail[kTailSize] = {};
    std::memcpy(tail, kTailMagic, 8);
    qToLittleEndian<qint64>(m_written, tail + 8);
    qToLittleEndian<quint32>(m_crc, tail + 16);
    int err = 0;
    if (!writeAll(m_fd, tail, kTailSize, m_written, &err)) {
        fail(journalSystemError(err));
        return false;
    }
    // The contents are flushed first and then the folder: without its entry on the disk, the
    // journal could not be found after a power loss.
    if (::fsync(m_fd) != 0) {
        fail(journalSystemError(errno));
        return false;
    }
    QString error;
    if (!syncFolder(QFileInfo(m_path).absolutePath(), &error)) {
        fail(error);
        return false;
    }
    // Set after both flushes; if either fails, restore treats the radargram as untouched and just
    // drops the journal.
    m_sealed = true;
    return true;
}

bool PatchJournal::finish()
{
    // With no journal open there is nothing to do, so a second call does no harm.
    if (m_fd < 0)
        return true;
    // Only a complete patch journal that came back after a power loss would do harm: it would
    // take back a save that finished. One never sealed means the file was not touched, and a
    // replacing save's journal names a temporary file that no longer exists (new file whole).
    QString error;
    // Unlinked while the lock is still held, so no other program can take up the journal in
    // between. After a false result the file may still exist, no longer locked.
    const bool removed = removeJournal(m_path, &error, m_sealed && m_kind == Kind::Patch);
    if (!removed)
        m_error = error;
    ::close(m_fd);
    m_fd = -1;
    return removed;
}

bool PatchJournal::restore(qint64 writtenEnd)
{
    if (m_fd < 0)
        return true;
    if (!m_sealed)
        return finish();
    // The regions are not kept in memory, so they are read back from the journal, with the same
    // checks as in recover.
    Contents c;
    QString error;
    // A Replace journal has nothing to put back, as such a save does not write into the radargram
    // itself.
    if (!readJournal(m_fd, m_path, &c, &error) || !c.complete
        || (c.kind == Kind::Patch && !rollBack(m_fd, m_path, c, m_radargram, &error, writtenEnd))) {
        // An incomplete journal comes without an error text, hence the fallback. The descriptor
        // stays open, and with it the lock, until finish or the destructor.
        m_error = error.isEmpty() ? QStringLiteral("%1 is damaged").arg(m_path) : error;
        return false;
    }
    return finish();
}

PatchJournal::Recovery PatchJournal::recover(const QString &radargramName, QString *error)
{
    const QString radargramPath = realPath(radargramName);
    const QString path = CompanionNames::saveJournalFileName(radargramPath);
    if (path.isEmpty())
        return Recovery::None;
    int fd = -1;
    QString reason;
    switch (openLocked(path, false, &fd, &reason)) {
    case Lock::Missing:
        return Recovery::None;
    case Lock::Held:
        return Recovery::Busy;
    case Lock::Failed:
        *error = reason;
        return Recovery::Failed;
    case Lock::Taken:
        break;
    }
    Contents c;
    Recovery found = Recovery::KeptOld;
    bool ok = readJournal(fd, path, &c, &reason);
    const QString folder = QFileInfo(radargramPath).absolutePath();
    // Stays empty unless the head gives a plain file name, so the unlink calls below act inside
    // the radargram's folder.
    const QString replacement = c.headRead && c.kind == Kind::Replace && !c.replacement.isEmpty()
            && !c.replacement.contains(QLatin1Char('/'))
        ? folder + QLatin1Char('/') + c.replacement
        : QString();
    if (ok && !c.complete) {
        // The save stopped before its journal was on the disk, so before it changed the file. A
        // replacement it began is no one's.
        if (!replacement.isEmpty())
            ::unlink(encoded(replacement).constData());
    } else if (ok && c.kind == Kind::Patch) {
        // How far the dead save came is unknown, so the default `writtenEnd` puts back every
        // region, changed or not.
        ok = rollBack(fd, path, c, radargramPath, &reason);
        found = Recovery::RolledBack;
    } else if (ok) {
        struct stat st = {};
        // The temporary file still being there means the rename did not happen: it is deleted, and
        // the result remains KeptOld.
        if (::lstat(encoded(replacement).constData(), &st) == 0) {
            if (::unlink(encoded(replacement).constData()) != 0) {
                reason = QStringLiteral("%1: %2").arg(replacement, journalSystemError(errno));
                ok = false;
            }
        } else {
            found = Recovery::KeptNew;
        }
    }
    // Removed as the last step and under the lock: after a failure the journal remains, and the
    // next call starts over.
    ok = ok && removeJournal(path, &reason);
    ::close(fd);
    if (!ok) {
        *error = reason;
        return Recovery::Failed;
    }
    return found;
}
