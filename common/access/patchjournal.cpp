#include "patchjournal.h"

#include "companionnames.h"
#include "replacingfile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// The journal file, little-endian:
//   head     "VXJRNL02", kind (u32), flags (u32: 1 = a protected file is named), original size
//            (i64), the protected file's device (u64), inode (u64), modification and change
//            times (i64, ns)
//   records  type (u32), 0 (u32), three numbers (i64 a, b, c), then
//            1 region:      a offset, b old size, c new size; the old bytes; the sum (u32,
//                           PatchJournal::pieceSum) of each 512-byte piece (at file offsets that
//                           are multiples of 512) of the part the new bytes cover,
//                           [offset, offset + min(old, new size))
//            2 replacement: a name length, b device, c inode; its size (i64) and modification
//                           time (i64, ns); the name (UTF-8)
// An inode number is given again to the next file made once its file is gone: a replaced file
// is told by its times and size as well, not by its inode alone.
//   trailer  "VXJEND02", length of all before the trailer (i64), CRC-32 of it (u32), 0 (u32)
// Only a trailer that matches what precedes it makes the journal complete. Journals of the
// first form ("VXJRNL01"/"VXJEND01") named no file: a complete one cannot be checked and is
// set aside.
namespace {

constexpr char kHeadMagic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '2'};
constexpr char kTailMagic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '2'};
constexpr char kOldHeadMagic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '1'};
constexpr char kOldTailMagic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '1'};
constexpr qint64 kHeadSize = 56;
constexpr qint64 kRecordHead = 32;
constexpr qint64 kTailSize = 24;
constexpr qint64 kMaxName = 4096;
constexpr qint64 kBlock = 8 << 20;
constexpr int kLockTries = 50;
// Journals set aside beside one file: "<journal>.set-aside", then ".set-aside.2" and on.
constexpr int kSetAsideNames = 1000;
constexpr quint32 kNamesFile = 1;
constexpr quint32 kRegion = 1;
constexpr quint32 kReplacement = 2;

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
    for (qint64 done = 0; done < size;) {
        const ssize_t n = io(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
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
        const uInt n = uInt(qMin<qint64>(size, 1 << 30));
        crc = quint32(::crc32(crc, reinterpret_cast<const Bytef *>(data), n));
        data += n;
        size -= n;
    }
    return crc;
}

// The pieces of [offset, offset + size): the first's index and their count.
qint64 firstPiece(qint64 offset)
{
    return offset / PatchJournal::kPiece;
}

qint64 pieceCount(qint64 offset, qint64 size)
{
    return size <= 0 ? 0 : (offset + size - 1) / PatchJournal::kPiece - offset / PatchJournal::kPiece + 1;
}

enum class Lock { Taken, Held, Missing, Failed };

// Opens `path` (creating it when `create`: it must not exist then) and takes this process's
// write lock on it. Once locked, the descriptor must still be the file `path` names: one removed
// or replaced meanwhile by another program is let go and the name tried again.
Lock openLocked(const QString &path, bool create, int *fd, QString *error)
{
    const QByteArray name = encoded(path);
    for (int tries = 0; tries < kLockTries; ++tries) {
        const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0);
        const int f = ::open(name.constData(), flags, 0644);
        if (f < 0) {
            if (!create && errno == ENOENT)
                return Lock::Missing;
            if (create && errno == EEXIST)
                return Lock::Held;
            *error = QStringLiteral("%1: %2").arg(path, journalSystemError(errno));
            return Lock::Failed;
        }
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(f, F_OFD_SETLK, &lock) != 0) {
            const int e = errno;
            ::close(f);
            if (e == EAGAIN || e == EACCES)
                return Lock::Held;
            *error = QStringLiteral("%1: %2").arg(path, journalSystemError(e));
            return Lock::Failed;
        }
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
        if (!create && lstatRc != 0 && lstatErr == ENOENT)
            return Lock::Missing;
    }
    *error = QStringLiteral("%1 keeps being replaced by another program").arg(path);
    return Lock::Failed;
}

struct Region {
    qint64 offset = 0;
    qint64 oldSize = 0;
    qint64 newSize = 0;
    qint64 at = 0;     // where the old bytes lie in the journal
    qint64 crcsAt = 0; // where the checksums of the new pieces lie

    qint64 written() const { return qMin(oldSize, newSize); }
};

struct Contents {
    enum class Form { NotOurs, Incomplete, OldComplete, Complete, Damaged };
    Form form = Form::NotOurs;
    bool headRead = false; // a head of this form was read whole (told even when not complete)
    PatchJournal::Kind kind = PatchJournal::Kind::Patch;
    bool namesFile = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    qint64 originalSize = 0;
    std::vector<Region> regions;
    bool hasReplacement = false;
    QString replacement;
    quint64 replacementDevice = 0;
    quint64 replacementInode = 0;
    qint64 replacementSize = 0;
    qint64 replacementModified = 0;
};

// Whether the trailer at the end of a journal of `size` bytes matches all before it.
bool trailerMatches(int fd, qint64 size, const char *magic, qint64 minimum, const QString &path, bool *ok, QString *error)
{
    *ok = true;
    if (size < minimum + kTailSize)
        return false;
    int err = 0;
    char tail[kTailSize];
    if (!readAll(fd, tail, kTailSize, size - kTailSize, &err)) {
        *error = readFailure(path, err);
        *ok = false;
        return false;
    }
    const qint64 length = qFromLittleEndian<qint64>(tail + 8);
    if (std::memcmp(tail, magic, 8) != 0 || length != size - kTailSize)
        return false;
    QByteArray block;
    quint32 crc = 0;
    for (qint64 at = 0; at < length; at += kBlock) {
        block.resize(qMin(kBlock, length - at));
        if (!readAll(fd, block.data(), block.size(), at, &err)) {
            *error = readFailure(path, err);
            *ok = false;
            return false;
        }
        crc = crcUpdate(crc, block.constData(), block.size());
    }
    return crc == qFromLittleEndian<quint32>(tail + 16);
}

// Reads what the journal holds. Nothing of a journal that is not complete is trusted: only its
// form is told. False only when the journal cannot be read.
bool readJournal(int fd, const QString &path, Contents *c, QString *error)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, journalSystemError(errno));
        return false;
    }
    const qint64 size = st.st_size;
    // A saver killed between making the journal and writing its head leaves it empty.
    if (size == 0) {
        c->form = Contents::Form::Incomplete;
        return true;
    }
    int err = 0;
    char head[kHeadSize] = {};
    if (size < 8 || !readAll(fd, head, qMin(size, kHeadSize), 0, &err)) {
        if (err) {
            *error = readFailure(path, err);
            return false;
        }
        return true;
    }
    bool ok = true;
    if (std::memcmp(head, kOldHeadMagic, 8) == 0) {
        c->form = trailerMatches(fd, size, kOldTailMagic, 32, path, &ok, error) ? Contents::Form::OldComplete
                                                                                 : Contents::Form::Incomplete;
        return ok;
    }
    if (std::memcmp(head, kHeadMagic, 8) != 0)
        return true;
    c->form = Contents::Form::Incomplete;
    const quint32 kind = qFromLittleEndian<quint32>(head + 8);
    const quint32 flags = qFromLittleEndian<quint32>(head + 12);
    c->originalSize = qFromLittleEndian<qint64>(head + 16);
    c->device = qFromLittleEndian<quint64>(head + 24);
    c->inode = qFromLittleEndian<quint64>(head + 32);
    c->modified = qFromLittleEndian<qint64>(head + 40);
    c->changed = qFromLittleEndian<qint64>(head + 48);
    c->namesFile = (flags & kNamesFile) != 0;
    c->headRead = size >= kHeadSize;
    if (!trailerMatches(fd, size, kTailMagic, kHeadSize, path, &ok, error))
        return ok;

    const qint64 length = size - kTailSize;
    c->form = Contents::Form::Damaged;
    if ((kind != quint32(PatchJournal::Kind::Patch) && kind != quint32(PatchJournal::Kind::Replace))
        || c->originalSize < 0)
        return true;
    c->kind = PatchJournal::Kind(kind);
    for (qint64 at = kHeadSize; at < length;) {
        char record[kRecordHead];
        if (at + kRecordHead > length || !readAll(fd, record, kRecordHead, at, &err))
            return true;
        const quint32 type = qFromLittleEndian<quint32>(record);
        const qint64 a = qFromLittleEndian<qint64>(record + 8);
        const qint64 b = qFromLittleEndian<qint64>(record + 16);
        const qint64 cc = qFromLittleEndian<qint64>(record + 24);
        const qint64 body = at + kRecordHead;
        if (type == kRegion && c->kind == PatchJournal::Kind::Patch) {
            Region r;
            r.offset = a;
            r.oldSize = b;
            r.newSize = cc;
            if (r.offset < 0 || r.oldSize < 0 || r.newSize < 0 || r.oldSize > c->originalSize
                || r.offset > c->originalSize - r.oldSize || r.oldSize > length - body)
                return true;
            r.at = body;
            r.crcsAt = body + r.oldSize;
            const qint64 crcBytes = 4 * pieceCount(r.offset, r.written());
            if (crcBytes > length - r.crcsAt)
                return true;
            c->regions.push_back(r);
            at = r.crcsAt + crcBytes;
        } else if (type == kReplacement && c->kind == PatchJournal::Kind::Replace && !c->hasReplacement) {
            if (a <= 0 || a > kMaxName || a > length - body - 16)
                return true;
            QByteArray name(a + 16, '\0');
            if (!readAll(fd, name.data(), name.size(), body, &err))
                return true;
            c->replacementSize = qFromLittleEndian<qint64>(name.constData());
            c->replacementModified = qFromLittleEndian<qint64>(name.constData() + 8);
            c->replacement = QString::fromUtf8(name.mid(16));
            c->replacementDevice = quint64(b);
            c->replacementInode = quint64(cc);
            c->hasReplacement = true;
            at = body + 16 + a;
        } else {
            return true;
        }
    }
    if (c->kind == PatchJournal::Kind::Replace && !c->hasReplacement)
        return true;
    c->form = Contents::Form::Complete;
    return true;
}

// Whether the radargram open on `fd` is the file a complete patch journal was written for, in a
// state its save could have left: the same inode, and in every region each piece the save
// writes holding its old bytes or its new ones, the rest its old bytes or cut off. A size the
// journal would restore must be made of bytes it holds (a journal cannot grow a file by more
// than it keeps).
bool patchFitsFile(int journal, const QString &journalPath, const Contents &c, int fd, bool *fits, QString *error)
{
    *fits = false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        *error = journalSystemError(errno);
        return false;
    }
    if (!c.namesFile || quint64(st.st_dev) != c.device || quint64(st.st_ino) != c.inode)
        return true;
    const qint64 size = st.st_size;
    qint64 kept = 0;
    for (const Region &r : c.regions)
        kept += r.oldSize;
    if (c.originalSize > size && c.originalSize - size > kept)
        return true;
    QByteArray old;
    QByteArray now;
    QByteArray crcs;
    int err = 0;
    for (const Region &r : c.regions) {
        const qint64 written = r.written();
        // The part the new bytes cover was written whole or in pieces: it must be there.
        if (r.offset + written > size)
            return true;
        const qint64 pieces = pieceCount(r.offset, written);
        crcs.resize(4 * pieces);
        if (!readAll(journal, crcs.data(), crcs.size(), r.crcsAt, &err)) {
            *error = readFailure(journalPath, err);
            return false;
        }
        const qint64 present = qMin(r.oldSize, size - r.offset);
        for (qint64 done = 0; done < present;) {
            const qint64 part = qMin(kBlock, present - done);
            old.resize(part);
            now.resize(part);
            if (!readAll(journal, old.data(), part, r.at + done, &err)) {
                *error = readFailure(journalPath, err);
                return false;
            }
            if (!readAll(fd, now.data(), part, r.offset + done, &err)) {
                *error = err ? journalSystemError(err) : QStringLiteral("ends early");
                return false;
            }
            // Piece by piece: old bytes, or (where the save writes) the new ones.
            for (qint64 at = 0; at < part;) {
                const qint64 fileAt = r.offset + done + at;
                const qint64 pieceEnd = qMin((fileAt / PatchJournal::kPiece + 1) * PatchJournal::kPiece,
                                             r.offset + done + part);
                const qint64 n = pieceEnd - fileAt;
                const bool same = std::memcmp(old.constData() + at, now.constData() + at, size_t(n)) == 0;
                if (!same) {
                    if (fileAt >= r.offset + written)
                        return true;
                    // A piece checked against its new bytes is checked whole.
                    const qint64 pieceStart = qMax(r.offset, (fileAt / PatchJournal::kPiece) * PatchJournal::kPiece);
                    const qint64 pieceStop = qMin(r.offset + written, (fileAt / PatchJournal::kPiece + 1) * PatchJournal::kPiece);
                    QByteArray piece(pieceStop - pieceStart, '\0');
                    if (!readAll(fd, piece.data(), piece.size(), pieceStart, &err)) {
                        *error = err ? journalSystemError(err) : QStringLiteral("ends early");
                        return false;
                    }
                    const qint64 index = fileAt / PatchJournal::kPiece - firstPiece(r.offset);
                    // Neither old nor new: another file's bytes (a disk writes a sector whole).
                    if (PatchJournal::pieceSum(piece.constData(), piece.size()) != qFromLittleEndian<quint32>(crcs.constData() + 4 * index))
                        return true;
                }
                at += n;
            }
            done += part;
        }
    }
    *fits = true;
    return true;
}

// Puts the journal's regions back into the radargram open on `fd` (last first), gives it its
// old size and flushes it to the disk. Only bytes before `writtenEnd` were ever overwritten:
// those after it are left alone.
bool rollBack(int journal, const QString &journalPath, const Contents &c, int fd, const QString &radargram, QString *error,
              qint64 writtenEnd = std::numeric_limits<qint64>::max())
{
    QByteArray block;
    int err = 0;
    for (auto r = c.regions.rbegin(); r != c.regions.rend(); ++r) {
        const qint64 size = qMin(r->oldSize, writtenEnd - r->offset);
        for (qint64 done = 0; done < size; done += kBlock) {
            block.resize(qMin(kBlock, size - done));
            if (!readAll(journal, block.data(), block.size(), r->at + done, &err)) {
                *error = readFailure(journalPath, err);
                return false;
            }
            if (!writeAll(fd, block.constData(), block.size(), r->offset + done, &err)) {
                *error = QStringLiteral("%1: %2").arg(radargram, journalSystemError(err));
                return false;
            }
        }
    }
    if (::ftruncate(fd, off_t(c.originalSize)) != 0
        || (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)) {
        *error = QStringLiteral("%1: %2").arg(radargram, journalSystemError(errno));
        return false;
    }
    return true;
}

// Removes the journal this process holds locked, and, when `durably`, flushes its folder.
bool removeJournal(const QString &journalPath, QString *error, bool durably = true)
{
    if (::unlink(encoded(journalPath).constData()) != 0 && errno != ENOENT) {
        *error = QStringLiteral("%1: %2").arg(journalPath, journalSystemError(errno));
        return false;
    }
    return !durably || PatchJournal::syncFolder(QFileInfo(journalPath).absolutePath(), error);
}

// Renames `from` to `to` unless `to` exists: 0, or the system's error (EEXIST when it exists).
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse to replace: a look first, for want of better.
    struct stat st = {};
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// The journal beside the file itself, not beside a link to it: every name of the file finds it.
QString realPath(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

bool sameIdentity(const struct stat &st, quint64 device, quint64 inode)
{
    return quint64(st.st_dev) == device && quint64(st.st_ino) == inode;
}

qint64 timeNs(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The file a replacing save found under the name, untouched since.
bool isProtectedFile(const struct stat &st, const Contents &c)
{
    return c.namesFile && sameIdentity(st, c.device, c.inode) && qint64(st.st_size) == c.originalSize
        && timeNs(st.st_mtim) == c.modified && timeNs(st.st_ctim) == c.changed;
}

// The replacement as the save wrote it (a rename moves its change time, not its modification time).
bool isReplacement(const struct stat &st, const Contents &c)
{
    return sameIdentity(st, c.replacementDevice, c.replacementInode) && qint64(st.st_size) == c.replacementSize
        && timeNs(st.st_mtim) == c.replacementModified;
}

} // namespace

PatchJournal::PatchJournal(const QString &radargramPath)
    : m_radargram(realPath(radargramPath))
    , m_path(CompanionNames::saveJournalFileName(m_radargram))
{
}

PatchJournal::~PatchJournal()
{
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
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    if (!ok)
        *error = QStringLiteral("%1: %2").arg(folder, journalSystemError(errno));
    ::close(fd);
    return ok;
}

quint32 PatchJournal::pieceSum(const char *data, qint64 size)
{
    // A multiply-xorshift over 64-bit words: several times faster than a CRC-32, which the keep
    // pass of a large save would otherwise spend a good part of its time on. It tells the save's
    // bytes from others', not an attacker's: the journal's own trailer guards its bytes.
    quint64 h = 0x9E3779B97F4A7C15ULL ^ quint64(size);
    qint64 i = 0;
    for (; i + 8 <= size; i += 8) {
        h = (h ^ qFromLittleEndian<quint64>(data + i)) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    for (; i < size; ++i)
        h = (h ^ quint8(data[i])) * 0x100000001B3ULL;
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 32;
    return quint32(h);
}

bool PatchJournal::present(const QString &radargramPath)
{
    const QString path = CompanionNames::saveJournalFileName(realPath(radargramPath));
    struct stat st = {};
    return !path.isEmpty() && ::lstat(encoded(path).constData(), &st) == 0;
}

bool PatchJournal::begin(Kind kind, qint64 originalSize, const FileStamp &protectedFile)
{
    m_error.clear();
    m_busy = false;
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("%1 names no file").arg(m_radargram);
        return false;
    }
    Recovery found = Recovery::None;
    for (int tries = 0; tries < kLockTries && m_fd < 0; ++tries) {
        QString error;
        found = recover(m_radargram, &error);
        if (found == Recovery::Busy) {
            m_busy = true;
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
        // A file under the journal's name that is no journal of ours stays, and so does the save.
        if (lock == Lock::Held && found == Recovery::None && !present(m_radargram))
            continue;
        if (lock == Lock::Held && found == Recovery::None) {
            const int probe = ::open(encoded(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            struct flock lk = {};
            lk.l_type = F_WRLCK;
            lk.l_whence = SEEK_SET;
            const bool unheld = probe >= 0 && ::fcntl(probe, F_OFD_GETLK, &lk) == 0 && lk.l_type == F_UNLCK;
            if (probe >= 0)
                ::close(probe);
            if (unheld) {
                m_error = QStringLiteral("%1 is in the way of the save's journal: it is no journal of ours").arg(m_path);
                return false;
            }
        }
    }
    if (m_fd < 0) {
        m_busy = true;
        m_error = QStringLiteral("%1 is being saved by another program").arg(m_radargram);
        return false;
    }
    m_kind = kind;
    m_originalSize = originalSize;
    m_written = 0;
    m_kept = 0;
    m_crc = 0;
    m_sealed = false;
    char head[kHeadSize] = {};
    std::memcpy(head, kHeadMagic, 8);
    qToLittleEndian<quint32>(quint32(kind), head + 8);
    qToLittleEndian<quint32>(protectedFile.isNull() ? 0 : kNamesFile, head + 12);
    qToLittleEndian<qint64>(originalSize, head + 16);
    qToLittleEndian<quint64>(protectedFile.device(), head + 24);
    qToLittleEndian<quint64>(protectedFile.inode(), head + 32);
    qToLittleEndian<qint64>(protectedFile.modifiedNs(), head + 40);
    qToLittleEndian<qint64>(protectedFile.changedNs(), head + 48);
    return append(head, kHeadSize);
}

bool PatchJournal::append(const char *data, qint64 size)
{
    int err = 0;
    if (!writeAll(m_fd, data, size, m_written, &err)) {
        fail(journalSystemError(err));
        return false;
    }
    m_crc = crcUpdate(m_crc, data, size);
    m_written += size;
    return true;
}

bool PatchJournal::keep(qint64 offset, const char *old, qint64 oldSize, const char *now, qint64 newSize)
{
    oldSize = qMin(oldSize, m_originalSize - offset);
    if (oldSize <= 0)
        return true;
    char head[kRecordHead] = {};
    qToLittleEndian<quint32>(kRegion, head);
    qToLittleEndian<qint64>(offset, head + 8);
    qToLittleEndian<qint64>(oldSize, head + 16);
    qToLittleEndian<qint64>(newSize, head + 24);
    const qint64 written = qMin(oldSize, newSize);
    const qint64 pieces = pieceCount(offset, written);
    QByteArray crcs(4 * pieces, '\0');
    for (qint64 i = 0; i < pieces; ++i) {
        const qint64 start = qMax(offset, (firstPiece(offset) + i) * kPiece);
        const qint64 stop = qMin(offset + written, (firstPiece(offset) + i + 1) * kPiece);
        qToLittleEndian<quint32>(pieceSum(now + (start - offset), stop - start), crcs.data() + 4 * i);
    }
    if (!append(head, kRecordHead) || !append(old, oldSize) || !append(crcs.constData(), crcs.size()))
        return false;
    m_kept += oldSize;
    return true;
}

bool PatchJournal::name(const QString &replacement, const FileStamp &identity)
{
    const QByteArray bytes = replacement.toUtf8();
    char head[kRecordHead] = {};
    qToLittleEndian<quint32>(kReplacement, head);
    qToLittleEndian<qint64>(bytes.size(), head + 8);
    qToLittleEndian<quint64>(identity.device(), head + 16);
    qToLittleEndian<quint64>(identity.inode(), head + 24);
    char stamp[16];
    qToLittleEndian<qint64>(identity.size(), stamp);
    qToLittleEndian<qint64>(identity.modifiedNs(), stamp + 8);
    return append(head, kRecordHead) && append(stamp, 16) && append(bytes.constData(), bytes.size());
}

bool PatchJournal::seal()
{
    char tail[kTailSize] = {};
    std::memcpy(tail, kTailMagic, 8);
    qToLittleEndian<qint64>(m_written, tail + 8);
    qToLittleEndian<quint32>(m_crc, tail + 16);
    int err = 0;
    if (!writeAll(m_fd, tail, kTailSize, m_written, &err)) {
        fail(journalSystemError(err));
        return false;
    }
    if (::fsync(m_fd) != 0) {
        fail(journalSystemError(errno));
        return false;
    }
    QString error;
    if (!syncFolder(QFileInfo(m_path).absolutePath(), &error)) {
        fail(error);
        return false;
    }
    m_sealed = true;
    return true;
}

bool PatchJournal::finish()
{
    if (m_fd < 0)
        return true;
    // Only a complete patch journal that came back after a power loss would do harm: it would
    // take back a save that finished. One never sealed means the file was not touched, and a
    // replacing save's journal names a temporary file that no longer exists (new file whole).
    QString error;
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
    if (!m_sealed || m_kind != Kind::Patch)
        return finish();
    Contents c;
    QString error;
    bool ok = readJournal(m_fd, m_path, &c, &error) && c.form == Contents::Form::Complete;
    if (ok) {
        const int fd = ::open(encoded(m_radargram).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            error = QStringLiteral("%1: %2").arg(m_radargram, journalSystemError(errno));
            ok = false;
        } else {
            ok = rollBack(m_fd, m_path, c, fd, m_radargram, &error, writtenEnd);
            ::close(fd);
        }
    }
    if (!ok) {
        m_error = error.isEmpty() ? QStringLiteral("%1 is damaged").arg(m_path) : error;
        return false;
    }
    return finish();
}

PatchJournal::Recovery PatchJournal::recover(const QString &radargramName, QString *error, QString *aside)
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
    if (!readJournal(fd, path, &c, &reason)) {
        ::close(fd);
        *error = reason;
        return Recovery::Failed;
    }
    const QByteArray radargram = encoded(radargramPath);
    Recovery found = Recovery::SetAside;
    bool ok = true;
    switch (c.form) {
    case Contents::Form::NotOurs:
        // Not a journal: nothing of ours to settle, and nothing of someone else's to remove.
        ::close(fd);
        return Recovery::None;
    case Contents::Form::Incomplete: {
        // The save stopped before its journal was on the disk, so before it changed the file.
        // Nothing the head names is removed (a temporary file it began is the sweep's); the
        // head only tells whether the file under the name is still the one the save found.
        struct stat named = {};
        const bool nameThere = ::stat(radargram.constData(), &named) == 0;
        if (!c.headRead || (nameThere ? isProtectedFile(named, c) : !c.namesFile))
            found = Recovery::KeptOld;
        break;
    }
    case Contents::Form::OldComplete:
    case Contents::Form::Damaged:
        break;
    case Contents::Form::Complete:
        if (c.kind == Kind::Patch) {
            const int file = ::open(radargram.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (file < 0) {
                if (errno != ENOENT) {
                    reason = QStringLiteral("%1: %2").arg(radargramPath, journalSystemError(errno));
                    ok = false;
                }
                break;
            }
            bool fits = false;
            ok = patchFitsFile(fd, path, c, file, &fits, &reason);
            if (ok && fits) {
                ok = rollBack(fd, path, c, file, radargramPath, &reason);
                found = Recovery::RolledBack;
            }
            ::close(file);
        } else {
            const QString folder = QFileInfo(radargramPath).absolutePath();
            const QString fileName = QFileInfo(radargramPath).fileName();
            // Only a name of the suite's own form for this file is ever removed.
            if (!ReplacingFile::isTemporaryOf(c.replacement, fileName))
                break;
            const QByteArray replacement = encoded(folder + QLatin1Char('/') + c.replacement);
            struct stat rep = {};
            bool replacementThere = false;
            if (::lstat(replacement.constData(), &rep) == 0 && S_ISREG(rep.st_mode) && isReplacement(rep, c)) {
                replacementThere = true;
                if (::unlink(replacement.constData()) != 0) {
                    reason = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(replacement), journalSystemError(errno));
                    ok = false;
                    break;
                }
            }
            struct stat named = {};
            const bool nameThere = ::stat(radargram.constData(), &named) == 0;
            if (!replacementThere && nameThere && isReplacement(named, c))
                found = Recovery::KeptNew;
            else if (nameThere ? isProtectedFile(named, c) : !c.namesFile)
                found = Recovery::KeptOld;
        }
        break;
    }
    if (ok && found == Recovery::SetAside) {
        // Not this file's, or not to be trusted: kept where the user can see it, applied to nothing.
        // An earlier one set aside under that name stays: the next free number is taken.
        QString setAside;
        int err = EEXIST;
        for (int n = 1; n <= kSetAsideNames && err == EEXIST; ++n) {
            setAside = path + QStringLiteral(".set-aside") + (n > 1 ? QLatin1Char('.') + QString::number(n) : QString());
            err = renameNoReplace(encoded(path), encoded(setAside));
        }
        if (err != 0) {
            reason = QStringLiteral("%1: %2").arg(path, journalSystemError(err));
            ok = false;
        } else {
            if (aside)
                *aside = setAside;
            ok = syncFolder(QFileInfo(path).absolutePath(), &reason);
        }
    } else if (ok) {
        ok = removeJournal(path, &reason);
    }
    ::close(fd);
    if (!ok) {
        *error = reason;
        return Recovery::Failed;
    }
    return found;
}
