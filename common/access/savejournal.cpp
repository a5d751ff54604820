#include "savejournal.h"

#include "companionnames.h"
#include "replacingfile.h"
#include "wholeio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// The journal file, little-endian:
//   head     "VXJRNL04", kind (u32), flags (u32: 1 = a protected file is named), original size
//            (i64), the protected file's device (u64), inode (u64), modification and change
//            times (i64, ns)
//   records  type (u32), 0 (u32), three numbers (i64 a, b, c), then
//            1 region:      a offset, b old size, c new size; the old bytes; the sum (u32,
//                           SaveJournal::pieceSum) of each 512-byte piece (at file offsets that
//                           are multiples of 512) of the part the new bytes cover,
//                           [offset, offset + min(old, new size))
//            3 new size:    a the size the save leaves the file at
//            4 untouched:   a offset, b size, c piece size; the sum (SaveJournal::wideSum) of
//                           each piece (at file offsets that are multiples of the piece size) of
//                           [offset, offset + size)
//            6 found:       a the protected file's size, b its modification time (ns), c piece
//                           size; the sum (wideSum) of each piece of [0, size), as the save found
//                           the file; right after the head
//            7 replacement: a name length, b device, c inode; its size (i64), modification time
//                           (i64, ns) and piece size (i64); the sum (wideSum) of each piece of
//                           [0, size); the name (UTF-8)
// A patch journal's regions and untouched parts cover the original file exactly, once.
// An inode number is given again to the next file made once its file is gone, and a copy has
// another: a file is told by its content, size and times, its inode only speeding the answer.
//   trailer  "VXJEND04", length of all before the trailer (i64), CRC-32 of it (u32), 0 (u32)
// Only a trailer that matches what precedes it makes the journal complete. Under the journal's
// name there is, at every instant of a save, nothing, a lock, or a complete journal flushed to the
// disk: each is made whole in a file without a name and then given it (linkat, or rename over
// what was there), so that a journal that is not complete comes only from a damaged disk or a
// copy cut short, and its file is judged by what the journal's sums show of it.
//
// A lock has one exact form, read alike by the earlier form's programs: the head "VXJRNL03" of
// kind 3 whose other fields are all zero, and nothing after it; a head of kind 3 in any other form
// is a damaged journal.
//
// The earlier form ("VXJRNL03", trailer "VXJEND03") had no whole-content sums: its found record
// (5: a size, b modification time, c a sum of 33 pieces of 4 KB spread over the file) and its
// replacement (2: a name length, b device, c inode; size, modification time, that sampled sum
// (u32), 0 (u32), the name) tell a file only where it lies. A save of that form killed before its
// trailer left a journal cut short. Its journals are still settled by what they show: a complete
// patch journal by the whole content, as this form's (its untouched parts summed by pieceSum); a
// replace journal only beside the files it names, in place; one cut short only beside the
// untouched file, in place. The forms before it
// ("VXJRNL01", "VXJRNL02") cannot show the parts of the file their save did not touch: a complete
// one is set aside, the head of one cut short is read as the third form's.
namespace {

constexpr char kHeadMagic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '4'};
constexpr char kTailMagic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '4'};
constexpr char kHead3Magic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '3'};
constexpr char kTail3Magic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '3'};
constexpr char kHead2Magic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '2'};
constexpr char kTail2Magic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '2'};
constexpr char kOldHeadMagic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '1'};
constexpr char kOldTailMagic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '1'};
// The lock keeps the earlier form's head: programs of both forms let it go without a word.
constexpr const char *kLockMagic = kHead3Magic;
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
constexpr quint32 kReplacement3 = 2;
constexpr quint32 kNewSize = 3;
constexpr quint32 kUntouched = 4;
constexpr quint32 kFound3 = 5;
constexpr quint32 kFound = 6;
constexpr quint32 kReplacement = 7;
// The pieces of a whole file's sums (found, replacement, the parts a patch does not touch): a sum
// per 64 KB keeps the journal of a 200 MB file some 13 KB longer.
constexpr qint64 kWholePiece = 64 * 1024;
// The earlier form's sampled sum of a file: 33 pieces of 4 KB spread over it.
constexpr qint64 kSamplePiece = 4096;
constexpr qint64 kSamples = 33;
// A whole file is read for its sums on several threads (from the page cache a read is bound by
// memory, not by one core; past four, the memory is the limit and more threads only crowd a busy
// machine); a small one on the calling thread alone.
constexpr qint64 kThreadShare = 4 << 20;
constexpr unsigned kMaxSumThreads = 4;
constexpr qint64 kSumBlock = 1 << 20;

QString journalSystemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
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
    return offset / SaveJournal::kPiece;
}

qint64 pieceCount(qint64 offset, qint64 size, qint64 piece = SaveJournal::kPiece)
{
    return size <= 0 ? 0 : (offset + size - 1) / piece - offset / piece + 1;
}

// The sums of every kWholePiece piece of the first `size` bytes of the file open on `fd`, into
// `sums`, read on several threads. `alsoEach` is handed each piece as it is read (its index,
// bytes and length; called on any of the threads, each piece once). False with the system's
// error in `err` (0: the file is shorter; ECANCELED: `stop` was set meanwhile).
template <typename Each>
bool wholeSumsEach(int fd, qint64 size, std::vector<quint32> &sums, int *err, const Each &alsoEach,
               const std::atomic<bool> *stop = nullptr)
{
    const qint64 pieces = pieceCount(0, size, kWholePiece);
    sums.assign(size_t(pieces), 0);
    const unsigned threads = unsigned(qBound<qint64>(1, size / kThreadShare, qint64(qMax(1u, qMin(kMaxSumThreads, std::thread::hardware_concurrency())))));
    std::atomic<int> failure{-1};
    const auto run = [&](unsigned t) {
        const qint64 from = pieces * t / threads;
        const qint64 to = pieces * (t + 1) / threads;
        std::vector<char> block(size_t(qMin(kSumBlock, (to - from) * kWholePiece)));
        for (qint64 p = from; p < to && failure.load(std::memory_order_relaxed) < 0;) {
            if (stop && stop->load(std::memory_order_relaxed)) {
                int none = -1;
                failure.compare_exchange_strong(none, ECANCELED);
                return;
            }
            const qint64 start = p * kWholePiece;
            const qint64 n = qMin<qint64>(qint64(block.size()), size - start);
            int e = 0;
            if (!WholeIo::readAt(fd, block.data(), n, start, &e)) {
                int none = -1;
                failure.compare_exchange_strong(none, e);
                return;
            }
            for (qint64 at = 0; at < n; at += kWholePiece, ++p) {
                const qint64 length = qMin(kWholePiece, n - at);
                sums[size_t(p)] = SaveJournal::wideSum(block.data() + at, length);
                alsoEach(p, block.data() + at, length);
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(run, t);
    run(0);
    for (std::thread &h : helpers)
        h.join();
    if (failure.load() >= 0) {
        *err = failure.load();
        return false;
    }
    return true;
}

bool wholeSums(int fd, qint64 size, std::vector<quint32> &sums, int *err, const std::atomic<bool> *stop = nullptr)
{
    return wholeSumsEach(fd, size, sums, err, [](qint64, const char *, qint64) {}, stop);
}

// The earlier form's sum of a file: pieces spread evenly over its `size` bytes (all of a small
// one). False with the system's error in `err` (0: the file is shorter).
bool sampledSum(int fd, qint64 size, quint32 *sum, int *err)
{
    std::vector<char> bytes;
    if (size <= kSamplePiece * kSamples) {
        bytes.resize(size_t(size));
        if (!WholeIo::readAt(fd, bytes.data(), size, 0, err))
            return false;
    } else {
        bytes.resize(size_t(kSamplePiece * kSamples));
        for (qint64 i = 0; i < kSamples; ++i) {
            const qint64 at = i * (size - kSamplePiece) / (kSamples - 1);
            if (!WholeIo::readAt(fd, bytes.data() + i * kSamplePiece, kSamplePiece, at, err))
                return false;
        }
    }
    *sum = SaveJournal::pieceSum(bytes.data(), qint64(bytes.size()));
    return true;
}

bool lockDescriptor(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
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

// A hidden name of ReplacingFile's form for the journal at `journalPath`, one not taken now: the
// sweep removes such a file when no program holds it.
QByteArray hiddenName(const QString &journalPath)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo info(journalPath);
    QString name = ReplacingFile::temporaryTemplate(info.fileName());
    for (qsizetype i = name.size() - 6; i < name.size(); ++i)
        name[i] = QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof(kChars) - 1))]);
    return encoded(info.absolutePath() + QLatin1Char('/') + name);
}

} // namespace

// A file beside the journal that gets its name only once what it holds is whole, locked by this
// process from its creation: one without a name (O_TMPFILE) or, where the file system makes none,
// a hidden file of ReplacingFile's form, which the sweep removes once nobody holds it.
class NamelessFile
{
public:
    NamelessFile() = default;
    NamelessFile(const NamelessFile &) = delete;
    NamelessFile &operator=(const NamelessFile &) = delete;
    ~NamelessFile() { drop(); }

    // 0, or the system's error.
    int make(const QString &journalPath)
    {
        drop();
        const QByteArray folder = encoded(QFileInfo(journalPath).absolutePath());
        m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return errno;
            for (int tries = 0; tries < kLockTries && m_fd < 0; ++tries) {
                m_hidden = hiddenName(journalPath);
                m_fd = ::open(m_hidden.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
                if (m_fd < 0 && errno != EEXIST)
                    return errno;
            }
            if (m_fd < 0)
                return EEXIST;
        }
        if (!lockDescriptor(m_fd)) {
            const int e = errno;
            drop();
            return e;
        }
        return 0;
    }

    int fd() const { return m_fd; }

    // Gives it `path`, unless that is taken: 0, or the system's error (EEXIST when taken).
    int nameIt(const QString &path)
    {
        const QByteArray to = encoded(path);
        const int e = m_hidden.isEmpty() ? link(to) : renameNoReplace(m_hidden, to);
        if (e == 0)
            m_hidden.clear();
        return e;
    }

    // Puts it in place of the file under `path` by one rename: 0, or the system's error.
    int putOver(const QString &path)
    {
        if (m_hidden.isEmpty()) {
            int e = EEXIST;
            for (int tries = 0; tries < kLockTries && e == EEXIST; ++tries) {
                m_hidden = hiddenName(path);
                e = link(m_hidden);
            }
            if (e != 0) {
                m_hidden.clear();
                return e;
            }
        }
        if (::rename(m_hidden.constData(), encoded(path).constData()) != 0)
            return errno;
        m_hidden.clear();
        return 0;
    }

    // The descriptor, for the caller to keep: this object lets go of it.
    int take()
    {
        const int fd = m_fd;
        m_fd = -1;
        m_hidden.clear();
        return fd;
    }

    void drop()
    {
        if (!m_hidden.isEmpty())
            ::unlink(m_hidden.constData());
        m_hidden.clear();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int link(const QByteArray &to)
    {
        // Through the descriptor's name in /proc, which needs no privilege; where /proc is not
        // mounted, the descriptor itself (which needs the right to search any folder).
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != ENOENT)
            return errno;
        return ::linkat(m_fd, "", AT_FDCWD, to.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
    }

    int m_fd = -1;
    QByteArray m_hidden;
};

namespace {

// What opening a journal found.
enum class Lock {
    Taken,   // the journal is open and locked by this process
    Held,    // another process holds the journal's lock: it is writing
    Missing, // no file under the journal's name
    NotFile, // something under the journal's name that is no regular file, or cannot be opened
    Failed   // a system error (error given)
};

// Opens `path` and takes this process's write lock on it. Once locked, the descriptor must still
// be the file `path` names: one removed or replaced meanwhile by another program is let go and
// the name tried again.
Lock openLocked(const QString &path, int *fd, QString *error)
{
    const QByteArray name = encoded(path);
    for (int tries = 0; tries < kLockTries; ++tries) {
        const int f = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (f < 0) {
            const int e = errno;
            if (e == ENOENT)
                return Lock::Missing;
            *error = QStringLiteral("%1: %2").arg(path, journalSystemError(e));
            // A link, a folder or a file this user may not open: in the way, no journal of ours.
            if (e == ELOOP || e == EISDIR || e == EACCES || e == EPERM || e == ENXIO || e == EWOULDBLOCK)
                return Lock::NotFile;
            return Lock::Failed;
        }
        if (!lockDescriptor(f)) {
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
                return Lock::NotFile;
            }
            // Reads and writes of a journal wait for the disk like any file's.
            ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) & ~O_NONBLOCK);
            *fd = f;
            return Lock::Taken;
        }
        ::close(f);
        if (lstatRc != 0 && lstatErr == ENOENT)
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
    qint64 sumsAt = 0; // where the sums of the new pieces lie

    qint64 written() const { return qMin(oldSize, newSize); }
};

// A part of the file the save does not write, and where the sums of its pieces lie.
struct Untouched {
    qint64 offset = 0;
    qint64 size = 0;
    qint64 piece = 0;
    qint64 sumsAt = 0;
};

// Sums of every piece of a whole file, as a journal keeps them.
struct WholeSums {
    bool present = false;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 piece = 0;
    qint64 sumsAt = 0; // where they lie in the journal
};

struct Contents {
    enum class Form {
        NotOurs,     // no journal of the suite: another file under its name
        Lock,        // a lock's exact form: it protects nothing
        Incomplete,  // a journal without a trailer that matches (cut short, damaged)
        EarlierForm, // complete, of a form that cannot show what its save did not touch
        Complete,
        Damaged,     // complete, but its records do not make sense
        DamagedHead  // a journal of the suite whose head is damaged: nothing tells what its save did
    };
    Form form = Form::NotOurs;
    // The third form ("VXJRNL03"; "VXJRNL02" for the head of one cut short): its journals show a
    // file only where it lies.
    bool third = false;
    bool headRead = false; // a head of a known form was read whole (told even when not complete)
    bool kindRead = false; // its kind is a patch's or a replace's
    SaveJournal::Kind kind = SaveJournal::Kind::Patch;
    bool namesFile = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    qint64 originalSize = 0;
    qint64 newSize = -1;
    WholeSums found; // the protected file as the save found it
    std::vector<Region> regions;
    std::vector<Untouched> untouched;
    bool hasReplacement = false;
    QString replacement;
    quint64 replacementDevice = 0;
    quint64 replacementInode = 0;
    WholeSums replacementSums; // size and time always; sums in this form's journals
    quint32 replacementSampled = 0; // the third form's sampled sum
};

// Whether the trailer at the end of a journal of `size` bytes matches all before it.
bool trailerMatches(int fd, qint64 size, const char *magic, qint64 minimum, const QString &path, bool *ok, QString *error)
{
    *ok = true;
    if (size < minimum + kTailSize)
        return false;
    int err = 0;
    char tail[kTailSize];
    if (!WholeIo::readAt(fd, tail, kTailSize, size - kTailSize, &err)) {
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
        if (!WholeIo::readAt(fd, block.data(), block.size(), at, &err)) {
            *error = readFailure(path, err);
            *ok = false;
            return false;
        }
        crc = crcUpdate(crc, block.constData(), block.size());
    }
    return crc == qFromLittleEndian<quint32>(tail + 16);
}

// Whether a patch journal's regions and untouched parts cover [0, original size) exactly once.
bool coversTheFile(const Contents &c)
{
    std::vector<std::pair<qint64, qint64>> parts;
    for (const Region &r : c.regions)
        parts.emplace_back(r.offset, r.oldSize);
    for (const Untouched &u : c.untouched)
        parts.emplace_back(u.offset, u.size);
    std::sort(parts.begin(), parts.end());
    qint64 end = 0;
    for (const auto &[offset, size] : parts) {
        if (offset != end)
            return false;
        end = offset + size;
    }
    return end == c.originalSize;
}

// The head of a lock, in its one exact form.
void lockForm(char *head)
{
    std::memset(head, 0, kHeadSize);
    std::memcpy(head, kLockMagic, 8);
    qToLittleEndian<quint32>(quint32(SaveJournal::Kind::Lock), head + 8);
}

// Whether `head` (the first kHeadSize bytes of a journal of `size` bytes) is a lock's exact form.
bool isLockForm(const char *head, qint64 size)
{
    char lock[kHeadSize];
    lockForm(lock);
    return size == kHeadSize && std::memcmp(head, lock, kHeadSize) == 0;
}

// Whether a file whose first bytes are no head of ours is still a journal of the suite: its first
// 8 bytes one of our heads' but for a byte or two, or its end one of our trailers that fits its
// length. False with `ok` false when it cannot be read.
bool damagedJournal(int fd, qint64 size, const char *head, const QString &path, bool *ok, QString *error)
{
    *ok = true;
    for (const char *magic : {kHeadMagic, kHead3Magic, kHead2Magic, kOldHeadMagic}) {
        int differing = 0;
        for (int i = 0; i < 8; ++i)
            differing += head[i] != magic[i] ? 1 : 0;
        if (differing <= 2)
            return true;
    }
    if (size < kTailSize + 8)
        return false;
    char tail[kTailSize];
    int err = 0;
    if (!WholeIo::readAt(fd, tail, kTailSize, size - kTailSize, &err)) {
        *error = readFailure(path, err);
        *ok = false;
        return false;
    }
    bool ourTail = false;
    for (const char *magic : {kTailMagic, kTail3Magic, kTail2Magic, kOldTailMagic})
        ourTail = ourTail || std::memcmp(tail, magic, 8) == 0;
    return ourTail && qFromLittleEndian<qint64>(tail + 8) == size - kTailSize;
}

// The fields of a head of this form or the two before it, which are laid out the same.
void readHead(const char *head, qint64 size, Contents *c)
{
    const quint32 kind = qFromLittleEndian<quint32>(head + 8);
    const quint32 flags = qFromLittleEndian<quint32>(head + 12);
    c->originalSize = qFromLittleEndian<qint64>(head + 16);
    c->device = qFromLittleEndian<quint64>(head + 24);
    c->inode = qFromLittleEndian<quint64>(head + 32);
    c->modified = qFromLittleEndian<qint64>(head + 40);
    c->changed = qFromLittleEndian<qint64>(head + 48);
    c->namesFile = (flags & kNamesFile) != 0;
    c->headRead = size >= kHeadSize;
    c->kindRead = kind == quint32(SaveJournal::Kind::Patch) || kind == quint32(SaveJournal::Kind::Replace);
    if (c->kindRead)
        c->kind = SaveJournal::Kind(kind);
}

// Reads a record of whole-file sums (`piece` bytes each) whose sums begin at `body`: false when
// they do not fit before `length`.
bool readWholeSums(qint64 size, qint64 modified, qint64 piece, qint64 body, qint64 length, WholeSums *w)
{
    if (size < 0 || piece != kWholePiece || 4 * pieceCount(0, size, piece) > length - body)
        return false;
    w->present = true;
    w->size = size;
    w->modified = modified;
    w->piece = piece;
    w->sumsAt = body;
    return true;
}

// Reads the records from the head to `length`, in order, into `c`; true when every one of them
// is whole and makes sense. A journal that is not complete is read as far as its records are
// whole, whatever its head's kind says: what they hold shows a file only by its whole content,
// and never applies anything.
bool readRecords(int fd, qint64 length, Contents *c)
{
    int err = 0;
    const bool patch = !c->third || c->kind == SaveJournal::Kind::Patch;
    const bool replace = !c->third || c->kind == SaveJournal::Kind::Replace;
    for (qint64 at = kHeadSize; at < length;) {
        char record[kRecordHead];
        if (at + kRecordHead > length || !WholeIo::readAt(fd, record, kRecordHead, at, &err))
            return false;
        const quint32 type = qFromLittleEndian<quint32>(record);
        const qint64 a = qFromLittleEndian<qint64>(record + 8);
        const qint64 b = qFromLittleEndian<qint64>(record + 16);
        const qint64 cc = qFromLittleEndian<qint64>(record + 24);
        const qint64 body = at + kRecordHead;
        if (type == kRegion && patch) {
            Region r;
            r.offset = a;
            r.oldSize = b;
            r.newSize = cc;
            if (r.offset < 0 || r.oldSize <= 0 || r.newSize < 0 || r.oldSize > c->originalSize
                || r.offset > c->originalSize - r.oldSize || r.oldSize > length - body)
                return false;
            r.at = body;
            r.sumsAt = body + r.oldSize;
            const qint64 sumBytes = 4 * pieceCount(r.offset, r.written());
            if (sumBytes > length - r.sumsAt)
                return false;
            c->regions.push_back(r);
            at = r.sumsAt + sumBytes;
        } else if (type == kUntouched && patch) {
            Untouched u;
            u.offset = a;
            u.size = b;
            u.piece = cc;
            if (u.offset < 0 || u.size <= 0 || u.size > c->originalSize || u.offset > c->originalSize - u.size
                || u.piece < SaveJournal::kPiece || u.piece > kBlock)
                return false;
            u.sumsAt = body;
            const qint64 sumBytes = 4 * pieceCount(u.offset, u.size, u.piece);
            if (sumBytes > length - body)
                return false;
            c->untouched.push_back(u);
            at = body + sumBytes;
        } else if (type == kNewSize && patch && c->newSize < 0) {
            if (a < 0)
                return false;
            c->newSize = a;
            at = body;
        } else if (type == kFound && !c->third && at == kHeadSize) {
            if (!readWholeSums(a, b, cc, body, length, &c->found))
                return false;
            at = body + 4 * pieceCount(0, a, cc);
        } else if (type == kFound3 && c->third && at == kHeadSize) {
            // Where the file lies, its head tells more: the sampled sum is not used.
            at = body;
        } else if ((type == kReplacement || type == kReplacement3) && type == (c->third ? kReplacement3 : kReplacement)
                   && replace && !c->hasReplacement) {
            const qint64 fields = 24;
            if (a <= 0 || a > kMaxName || a > length - body - fields)
                return false;
            char stamp[fields];
            if (!WholeIo::readAt(fd, stamp, fields, body, &err))
                return false;
            const qint64 size = qFromLittleEndian<qint64>(stamp);
            const qint64 modified = qFromLittleEndian<qint64>(stamp + 8);
            qint64 sumBytes = 0;
            if (c->third) {
                c->replacementSums.size = size;
                c->replacementSums.modified = modified;
                c->replacementSampled = qFromLittleEndian<quint32>(stamp + 16);
            } else {
                if (!readWholeSums(size, modified, qFromLittleEndian<qint64>(stamp + 16), body + fields, length - a,
                                   &c->replacementSums))
                    return false;
                sumBytes = 4 * pieceCount(0, size, kWholePiece);
            }
            QByteArray name(a, '\0');
            if (!WholeIo::readAt(fd, name.data(), a, body + fields + sumBytes, &err))
                return false;
            c->replacement = QString::fromUtf8(name);
            c->replacementDevice = quint64(b);
            c->replacementInode = quint64(cc);
            c->hasReplacement = true;
            at = body + fields + sumBytes + a;
        } else {
            return false;
        }
    }
    return true;
}

// Reads what the journal holds. Nothing of a journal that is not complete is trusted: only its
// form, its head when whole, and the records before the cut are told. False only when the
// journal cannot be read.
bool readJournal(int fd, const QString &path, Contents *c, QString *error)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, journalSystemError(errno));
        return false;
    }
    const qint64 size = st.st_size;
    // A disk or a copy may cut one short to nothing (and a saver of the earlier form, killed
    // between making the journal and writing its head, left it so).
    if (size == 0) {
        c->form = Contents::Form::Incomplete;
        return true;
    }
    int err = 0;
    char head[kHeadSize] = {};
    if (size < 8 || !WholeIo::readAt(fd, head, qMin(size, kHeadSize), 0, &err)) {
        if (err) {
            *error = readFailure(path, err);
            return false;
        }
        // Fewer than 8 bytes: nothing tells whose it is.
        c->form = size < 8 ? Contents::Form::Incomplete : Contents::Form::NotOurs;
        return true;
    }
    if (isLockForm(head, size)) {
        c->form = Contents::Form::Lock;
        c->kind = SaveJournal::Kind::Lock;
        c->headRead = true;
        return true;
    }
    bool ok = true;
    if (std::memcmp(head, kOldHeadMagic, 8) == 0) {
        c->form = trailerMatches(fd, size, kOldTailMagic, 32, path, &ok, error) ? Contents::Form::EarlierForm
                                                                                 : Contents::Form::Incomplete;
        return ok;
    }
    const bool second = std::memcmp(head, kHead2Magic, 8) == 0;
    c->third = second || std::memcmp(head, kHead3Magic, 8) == 0;
    if (!c->third && std::memcmp(head, kHeadMagic, 8) != 0) {
        if (!damagedJournal(fd, size, head, path, &ok, error)) {
            c->form = Contents::Form::NotOurs;
            return ok;
        }
        // Ours, its first bytes damaged: nothing in it is trusted, but the sums its records keep
        // may still show what the files are.
        c->form = Contents::Form::DamagedHead;
        readHead(head, size, c);
        if (c->headRead)
            readRecords(fd, size, c);
        return ok;
    }
    readHead(head, size, c);
    // A lock holds nothing but its head, all zero but its kind: in an earlier form's journal, a
    // head that reads as a lock in any other form, or as no kind, is a journal whose kind was
    // damaged, and may be a save's. This form's records are read whatever the kind says.
    if (c->third && !c->kindRead) {
        c->form = Contents::Form::DamagedHead;
        return true;
    }
    c->form = Contents::Form::Incomplete;
    const char *tail = second ? kTail2Magic : c->third ? kTail3Magic : kTailMagic;
    if (!trailerMatches(fd, size, tail, kHeadSize, path, &ok, error)) {
        if (ok && c->headRead && !second)
            readRecords(fd, size, c);
        return ok;
    }
    if (second) {
        c->form = Contents::Form::EarlierForm;
        return true;
    }
    c->form = Contents::Form::Damaged;
    if (!c->headRead || !c->kindRead || c->originalSize < 0 || !readRecords(fd, size - kTailSize, c))
        return true;
    const bool patchRecords = !c->regions.empty() || !c->untouched.empty() || c->newSize >= 0;
    if (c->kind == SaveJournal::Kind::Replace && (!c->hasReplacement || patchRecords))
        return true;
    if (c->kind == SaveJournal::Kind::Patch && (c->hasReplacement || c->newSize < 0 || !coversTheFile(*c)))
        return true;
    c->form = Contents::Form::Complete;
    return true;
}

// Reads `size` bytes of the radargram at `offset`: false with `*shortFile` when the file ends
// first, false with the reason in `error` when it cannot be read.
bool readFileAt(int fd, char *data, qint64 size, qint64 offset, bool *shortFile, QString *error)
{
    int err = 0;
    if (WholeIo::readAt(fd, data, size, offset, &err))
        return true;
    if (err == 0)
        *shortFile = true;
    else
        *error = journalSystemError(err);
    return false;
}

// Whether the radargram open on `fd` is, by what it holds, the file a complete patch journal was
// written for, in a state its save could have left: a size the save could have left it at, every
// untouched piece holding its old bytes, and in every region each piece the save writes holding
// its old bytes or its new ones, the rest its old bytes or cut off. Where it lies does not
// matter: a copy of the folder is judged as the original. The bytes a rollback puts back beyond
// the file's end are all the journal's own.
bool patchFitsFile(int journal, const QString &journalPath, const Contents &c, int fd, bool *fits, QString *error)
{
    *fits = false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        *error = journalSystemError(errno);
        return false;
    }
    const qint64 size = st.st_size;
    // The save claims the space its file grows to before it writes, and cuts it last: the
    // file is as long as it was, or as the save makes it.
    const bool sizeFits = size == c.originalSize || size == c.newSize;
    if (!sizeFits)
        return true;
    bool shortFile = false;
    int err = 0;
    QByteArray old;
    QByteArray now;
    QByteArray sums;
    for (const Untouched &u : c.untouched) {
        const qint64 pieces = pieceCount(u.offset, u.size, u.piece);
        sums.resize(4 * pieces);
        if (!WholeIo::readAt(journal, sums.data(), sums.size(), u.sumsAt, &err)) {
            *error = readFailure(journalPath, err);
            return false;
        }
        for (qint64 i = 0; i < pieces; ++i) {
            const qint64 start = qMax(u.offset, (u.offset / u.piece + i) * u.piece);
            const qint64 stop = qMin(u.offset + u.size, (u.offset / u.piece + i + 1) * u.piece);
            now.resize(stop - start);
            if (!readFileAt(fd, now.data(), now.size(), start, &shortFile, error))
                return shortFile;
            // The third form summed them as the new bytes' pieces are.
            const quint32 sum = c.third ? SaveJournal::pieceSum(now.constData(), now.size())
                                        : SaveJournal::wideSum(now.constData(), now.size());
            if (sum != qFromLittleEndian<quint32>(sums.constData() + 4 * i))
                return true;
        }
    }
    for (const Region &r : c.regions) {
        const qint64 written = r.written();
        // The part the new bytes cover was written whole or in pieces: it must be there.
        if (r.offset + written > size)
            return true;
        const qint64 pieces = pieceCount(r.offset, written);
        sums.resize(4 * pieces);
        if (!WholeIo::readAt(journal, sums.data(), sums.size(), r.sumsAt, &err)) {
            *error = readFailure(journalPath, err);
            return false;
        }
        const qint64 present = qMin(r.oldSize, size - r.offset);
        for (qint64 done = 0; done < present;) {
            const qint64 part = qMin(kBlock, present - done);
            old.resize(part);
            now.resize(part);
            if (!WholeIo::readAt(journal, old.data(), part, r.at + done, &err)) {
                *error = readFailure(journalPath, err);
                return false;
            }
            if (!readFileAt(fd, now.data(), part, r.offset + done, &shortFile, error))
                return shortFile;
            // Piece by piece: old bytes, or (where the save writes) the new ones.
            for (qint64 at = 0; at < part;) {
                const qint64 fileAt = r.offset + done + at;
                const qint64 pieceEnd = qMin((fileAt / SaveJournal::kPiece + 1) * SaveJournal::kPiece,
                                             r.offset + done + part);
                const qint64 n = pieceEnd - fileAt;
                const bool same = std::memcmp(old.constData() + at, now.constData() + at, size_t(n)) == 0;
                if (!same) {
                    if (fileAt >= r.offset + written)
                        return true;
                    // A piece checked against its new bytes is checked whole.
                    const qint64 pieceStart = qMax(r.offset, (fileAt / SaveJournal::kPiece) * SaveJournal::kPiece);
                    const qint64 pieceStop = qMin(r.offset + written, (fileAt / SaveJournal::kPiece + 1) * SaveJournal::kPiece);
                    QByteArray piece(pieceStop - pieceStart, '\0');
                    if (!readFileAt(fd, piece.data(), piece.size(), pieceStart, &shortFile, error))
                        return shortFile;
                    const qint64 index = fileAt / SaveJournal::kPiece - firstPiece(r.offset);
                    // Neither old nor new: another file's bytes (a disk writes a sector whole).
                    if (SaveJournal::pieceSum(piece.constData(), piece.size()) != qFromLittleEndian<quint32>(sums.constData() + 4 * index))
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
            if (!WholeIo::readAt(journal, block.data(), block.size(), r->at + done, &err)) {
                *error = readFailure(journalPath, err);
                return false;
            }
            if (!WholeIo::writeAt(fd, block.constData(), block.size(), r->offset + done, &err)) {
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

// The file a save found under the name, untouched since: the same file, size and times (a
// write moves the change time, which no tool can set back).
bool isProtectedFile(const struct stat &st, const Contents &c)
{
    return c.namesFile && sameIdentity(st, c.device, c.inode) && qint64(st.st_size) == c.originalSize
        && timeNs(st.st_mtim) == c.modified && timeNs(st.st_ctim) == c.changed;
}

// Opens `path` for reading without following a link and tells what it is: -1 when it cannot be
// opened or is no regular file.
int openRegular(const QByteArray &path, struct stat *st)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the file open on `fd` (`st`) holds, by its whole content, what `w` (a record of
// `journal`) keeps the sums of.
bool holdsWhole(int journal, const WholeSums &w, int fd, const struct stat &st)
{
    if (!w.present || qint64(st.st_size) != w.size)
        return false;
    const qint64 pieces = pieceCount(0, w.size, w.piece);
    QByteArray kept(4 * pieces, '\0');
    std::vector<quint32> sums;
    int err = 0;
    if (!WholeIo::readAt(journal, kept.data(), kept.size(), w.sumsAt, &err) || !wholeSums(fd, w.size, sums, &err))
        return false;
    for (qint64 i = 0; i < pieces; ++i)
        if (sums[size_t(i)] != qFromLittleEndian<quint32>(kept.constData() + 4 * i))
            return false;
    return true;
}

// Whether the file open on `fd` (`st`) is the replacing save's new file, whole: by its whole
// content in this form; in the third form only where it lies (its identity, size, modification
// time and sampled sum).
bool isReplacement(int journal, const Contents &c, int fd, const struct stat &st)
{
    if (!c.hasReplacement)
        return false;
    if (!c.third)
        return holdsWhole(journal, c.replacementSums, fd, st);
    if (!sameIdentity(st, c.replacementDevice, c.replacementInode) || qint64(st.st_size) != c.replacementSums.size
        || timeNs(st.st_mtim) != c.replacementSums.modified)
        return false;
    quint32 sum = 0;
    int err = 0;
    return sampledSum(fd, c.replacementSums.size, &sum, &err) && sum == c.replacementSampled;
}

// What a file under a name is, as far as the journal can show it.
struct Shown {
    bool absent = false; // no file there
    bool found = false;  // the file the save found: untouched where it lies, or the same content
    bool fresh = false;  // the save's new file, whole
};

// Judges the file at `path` against the journal read as `c` (open on `journal`). The file the
// save found is shown where it lies by its identity, size and both times (a write moves the change
// time, which no tool can set back), anywhere by its whole content; the third form keeps no
// content sums of it.
Shown show(int journal, const Contents &c, const QByteArray &path)
{
    Shown s;
    struct stat st = {};
    const int fd = openRegular(path, &st);
    if (fd < 0) {
        struct stat any = {};
        s.absent = ::lstat(path.constData(), &any) != 0 && errno == ENOENT;
        return s;
    }
    s.found = isProtectedFile(st, c) || holdsWhole(journal, c.found, fd, st);
    s.fresh = !s.found && isReplacement(journal, c, fd, st);
    ::close(fd);
    return s;
}

// The replacing save's temporary file the journal names, when it is one of the suite's own form
// for this radargram, with one name: empty otherwise.
QString replacementPath(const Contents &c, const QString &radargram)
{
    if (!c.hasReplacement || !ReplacingFile::isTemporaryOf(c.replacement, QFileInfo(radargram).fileName()))
        return QString();
    const QString path = QFileInfo(radargram).absolutePath() + QLatin1Char('/') + c.replacement;
    struct stat st = {};
    if (::lstat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return QString();
    return path;
}

// The radargram's name with ".set-aside" (and a number) before its suffix: where a replacing
// save's finished content is kept when its journal is set aside.
QString keptContentName(const QString &radargram, int n)
{
    const QString mark = QStringLiteral(".set-aside") + (n > 1 ? QLatin1Char('.') + QString::number(n) : QString());
    const QFileInfo info(radargram);
    const QString suffix = info.suffix();
    const QString name = info.fileName();
    if (suffix.isEmpty() || !name.contains(QLatin1Char('.')))
        return radargram + mark;
    return info.path() + QLatin1Char('/') + name.left(name.size() - suffix.size() - 1) + mark + QLatin1Char('.') + suffix;
}

} // namespace

// The journal of a patch or a replace while it is written, in a file of its own without a name:
// it gets the journal's name, over the lock, only once it is complete and on the disk (seal()).
struct SaveJournal::Building {
    NamelessFile file;
    qint64 written = 0;
    quint32 headCrc = 0; // of the head
    quint32 crc = 0;     // of all after the found record
    // The found record's place, kept right after the head from the start; -1 when the save
    // found no file it could read.
    qint64 foundAt = -1;
    qint64 foundSize = 0;
    qint64 foundModified = 0;
    std::vector<quint32> foundSums;
    // A replace reads the file it found beside the writing of its new one; a save that ends
    // before its seal stops that read.
    int foundFd = -1;
    int foundErr = 0;
    bool foundRead = false;
    std::atomic<bool> stopReading{false};
    std::thread reading;
    // The new file of a replace, read beside its flush to the disk (sumReplacement()).
    int newFd = -1;
    struct stat newFile = {};
    qint64 newSize = 0;
    std::vector<quint32> newSums;
    int newErr = 0;
    bool newRead = false;
    std::thread newReading;

    ~Building()
    {
        stopReading = true;
        waitForFound();
        waitForNew();
        if (foundFd >= 0)
            ::close(foundFd);
    }

    void waitForNew()
    {
        if (newReading.joinable())
            newReading.join();
        if (newFd >= 0)
            ::close(newFd);
        newFd = -1;
    }

    void waitForFound()
    {
        if (reading.joinable())
            reading.join();
    }

    qint64 foundLength() const { return foundAt < 0 ? 0 : kRecordHead + 4 * pieceCount(0, foundSize, kWholePiece); }
};

SaveJournal::SaveJournal(const QString &radargramPath)
    : m_radargram(realPath(radargramPath))
    , m_path(CompanionNames::saveJournalFileName(m_radargram))
{
}

SaveJournal::~SaveJournal()
{
    m_building.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void SaveJournal::fail(const QString &reason)
{
    if (m_kind == Kind::Lock)
        m_error = QStringLiteral("the lock %1 could not be made (%2)").arg(m_path, reason);
    else
        m_error = QStringLiteral("the old content could not be kept in %1 (%2)").arg(m_path, reason);
}

bool SaveJournal::syncFolder(const QString &folder, QString *error)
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

namespace {

// One step of the sums' multiply-xorshift: a 64-bit word into the running value.
inline quint64 mixWord(quint64 h, quint64 word)
{
    h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 32);
}

// The bytes from `i` on, one by one, then the final mix, to 32 bits.
inline quint32 finishSum(quint64 h, const char *data, qint64 i, qint64 size)
{
    for (; i < size; ++i)
        h = (h ^ quint8(data[i])) * 0x100000001B3ULL;
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 32;
    return quint32(h);
}

} // namespace

quint32 SaveJournal::pieceSum(const char *data, qint64 size)
{
    // A multiply-xorshift over 64-bit words: several times faster than a CRC-32, which the keep
    // pass of a large save would otherwise spend a good part of its time on. It tells the save's
    // bytes from others', not an attacker's: the journal's own trailer guards its bytes.
    quint64 h = 0x9E3779B97F4A7C15ULL ^ quint64(size);
    qint64 i = 0;
    for (; i + 8 <= size; i += 8)
        h = mixWord(h, qFromLittleEndian<quint64>(data + i));
    return finishSum(h, data, i, size);
}

quint32 SaveJournal::wideSum(const char *data, qint64 size)
{
    // Four lanes of pieceSum's steps over interleaved words, folded at the end: the processor
    // works on the four at once where one lane waits for each multiply, so a whole file's sums
    // cost little beside reading it.
    quint64 lanes[4];
    for (int k = 0; k < 4; ++k)
        lanes[k] = (0x9E3779B97F4A7C15ULL + quint64(k)) ^ quint64(size);
    qint64 i = 0;
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; ++k)
            lanes[k] = mixWord(lanes[k], qFromLittleEndian<quint64>(data + i + 8 * k));
    quint64 h = lanes[0];
    for (int k = 1; k < 4; ++k)
        h = mixWord(h, lanes[k]);
    return finishSum(h, data, i, size);
}

bool SaveJournal::present(const QString &radargramPath)
{
    const QString path = CompanionNames::saveJournalFileName(realPath(radargramPath));
    struct stat st = {};
    return !path.isEmpty() && ::lstat(encoded(path).constData(), &st) == 0;
}

bool SaveJournal::held(const QString &radargramPath)
{
    const QString path = CompanionNames::saveJournalFileName(realPath(radargramPath));
    if (path.isEmpty())
        return false;
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    // The holder is seen without taking its lock.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool isHeld = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return isHeld;
}

bool SaveJournal::begin(Kind kind, qint64 originalSize, const FileStamp &protectedFile)
{
    m_error.clear();
    m_busy = false;
    m_kind = kind;
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("%1 names no file").arg(m_radargram);
        return false;
    }
    // A journal a dead save left is settled first, then the lock is put under the name. Another
    // program may put its own there between the two: the name is then taken, and the journal is
    // settled again. That is safe because recovery never touches a journal whose lock is held,
    // and one it finds unheld was left by a save that is over.
    for (int tries = 0; m_fd < 0; ++tries) {
        if (tries == kLockTries) {
            m_busy = true;
            m_error = QStringLiteral("%1 is being written or moved by another program").arg(m_radargram);
            return false;
        }
        QString error;
        const Recovery found = recover(m_radargram, &error);
        if (found == Recovery::Busy) {
            m_busy = true;
            m_error = QStringLiteral("%1 is being written or moved by another program").arg(m_radargram);
            return false;
        }
        if (found == Recovery::Failed) {
            m_error = error;
            return false;
        }
        const int err = placeLock();
        if (err != 0 && err != EEXIST) {
            fail(journalSystemError(err));
            return false;
        }
    }
    m_originalSize = originalSize;
    m_protected = protectedFile;
    m_regions.clear();
    m_newSize = originalSize;
    m_sealed = false;
    if (kind != Kind::Lock && !startJournal()) {
        // Nothing was protected nor changed yet: a lock left here would only hold others off.
        abandon();
        return false;
    }
    return true;
}

int SaveJournal::placeLock()
{
    // Whole and on the disk before it has its name: what a crash or a power cut leaves under the
    // name is the lock's exact form, which goes without a word, never a file cut short.
    NamelessFile lock;
    int err = lock.make(m_path);
    char head[kHeadSize];
    lockForm(head);
    if (err == 0 && !WholeIo::writeAt(lock.fd(), head, kHeadSize, 0, &err))
        return err;
    if (err == 0 && ::fdatasync(lock.fd()) != 0 && errno != EINVAL && errno != EROFS)
        err = errno;
    if (err == 0)
        err = lock.nameIt(m_path);
    if (err == 0)
        m_fd = lock.take();
    return err;
}

bool SaveJournal::startJournal()
{
    m_building = std::make_unique<Building>();
    Building &b = *m_building;
    const int err = b.file.make(m_path);
    if (err != 0) {
        fail(journalSystemError(err));
        return false;
    }
    char head[kHeadSize] = {};
    std::memcpy(head, kHeadMagic, 8);
    qToLittleEndian<quint32>(quint32(m_kind), head + 8);
    qToLittleEndian<quint32>(m_protected.isNull() ? 0 : kNamesFile, head + 12);
    qToLittleEndian<qint64>(m_originalSize, head + 16);
    qToLittleEndian<quint64>(m_protected.device(), head + 24);
    qToLittleEndian<quint64>(m_protected.inode(), head + 32);
    qToLittleEndian<qint64>(m_protected.modifiedNs(), head + 40);
    qToLittleEndian<qint64>(m_protected.changedNs(), head + 48);
    if (!append(head, kHeadSize))
        return false;
    b.headCrc = b.crc;
    b.crc = 0;
    // What the save found, by its whole content: the next open shows a copy of the folder as
    // the save found it, or not. Its place is kept now, right after the head, and its sums are
    // written at the seal: a patch reads the whole file then anyway, and a replace reads it
    // beside the writing of its new file.
    struct stat st = {};
    const int fd = m_protected.isNull() ? -1 : openRegular(encoded(m_radargram), &st);
    if (fd < 0)
        return true;
    if (!sameIdentity(st, m_protected.device(), m_protected.inode()) || qint64(st.st_size) != m_originalSize
        || timeNs(st.st_mtim) != m_protected.modifiedNs()) {
        ::close(fd);
        return true;
    }
    b.foundAt = b.written;
    b.foundSize = m_originalSize;
    b.foundModified = m_protected.modifiedNs();
    const QByteArray room(b.foundLength(), '\0');
    int e = 0;
    if (!WholeIo::writeAt(b.file.fd(), room.constData(), room.size(), b.written, &e)) {
        ::close(fd);
        fail(journalSystemError(e));
        return false;
    }
    b.written += room.size();
    if (m_kind == Kind::Patch) {
        ::close(fd);
        return true;
    }
    b.foundFd = fd;
    b.reading = std::thread(
        [&b] { b.foundRead = wholeSums(b.foundFd, b.foundSize, b.foundSums, &b.foundErr, &b.stopReading); });
    return true;
}

void SaveJournal::abandon()
{
    m_building.reset();
    if (m_fd < 0)
        return;
    // Only the lock this process made and holds: the name must still lead to it.
    struct stat held = {};
    struct stat named = {};
    const QByteArray name = encoded(m_path);
    if (::fstat(m_fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino)
        ::unlink(name.constData());
    ::close(m_fd);
    m_fd = -1;
}

bool SaveJournal::append(const char *data, qint64 size)
{
    if (!m_building) {
        fail(QStringLiteral("no journal is being written"));
        return false;
    }
    Building &b = *m_building;
    int err = 0;
    if (!WholeIo::writeAt(b.file.fd(), data, size, b.written, &err)) {
        fail(journalSystemError(err));
        return false;
    }
    b.crc = crcUpdate(b.crc, data, size);
    b.written += size;
    return true;
}

bool SaveJournal::keep(qint64 offset, const char *old, qint64 oldSize, const char *now, qint64 newSize)
{
    // A region that reaches the old end is the file's new end.
    if (offset >= 0 && offset <= m_originalSize && offset + oldSize >= m_originalSize)
        m_newSize = offset + newSize;
    oldSize = qMin(oldSize, m_originalSize - offset);
    if (oldSize <= 0)
        return true;
    if (!m_regions.empty() && offset < m_regions.back().offset + m_regions.back().size) {
        fail(QStringLiteral("regions out of order"));
        return false;
    }
    char head[kRecordHead] = {};
    qToLittleEndian<quint32>(kRegion, head);
    qToLittleEndian<qint64>(offset, head + 8);
    qToLittleEndian<qint64>(oldSize, head + 16);
    qToLittleEndian<qint64>(newSize, head + 24);
    const qint64 written = qMin(oldSize, newSize);
    const qint64 pieces = pieceCount(offset, written);
    QByteArray sums(4 * pieces, '\0');
    for (qint64 i = 0; i < pieces; ++i) {
        const qint64 start = qMax(offset, (firstPiece(offset) + i) * kPiece);
        const qint64 stop = qMin(offset + written, (firstPiece(offset) + i + 1) * kPiece);
        qToLittleEndian<quint32>(pieceSum(now + (start - offset), stop - start), sums.data() + 4 * i);
    }
    if (!append(head, kRecordHead) || !append(old, oldSize) || !append(sums.constData(), sums.size()))
        return false;
    m_regions.push_back({offset, oldSize});
    return true;
}

void SaveJournal::sumReplacement(int fd, qint64 size)
{
    if (!m_building || m_kind != Kind::Replace || m_building->newReading.joinable())
        return;
    Building &b = *m_building;
    b.newFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (b.newFd < 0 || ::fstat(b.newFd, &b.newFile) != 0 || !S_ISREG(b.newFile.st_mode)) {
        b.waitForNew();
        return;
    }
    b.newSize = size;
    b.newReading = std::thread([&b] { b.newRead = wholeSums(b.newFd, b.newSize, b.newSums, &b.newErr, &b.stopReading); });
}

bool SaveJournal::name(const QString &replacement, const FileStamp &identity)
{
    // The content is told by the sums of every piece of the file as it lies beside the protected
    // one now: the very file read beside its flush, or read now.
    const QString path = QFileInfo(m_radargram).absolutePath() + QLatin1Char('/') + replacement;
    struct stat st = {};
    const int fd = openRegular(encoded(path), &st);
    std::vector<quint32> sums;
    int err = 0;
    const bool same = fd >= 0 && sameIdentity(st, identity.device(), identity.inode());
    bool summed = false;
    if (m_building && m_building->newReading.joinable()) {
        Building &b = *m_building;
        b.waitForNew();
        if (same && b.newRead && b.newSize == identity.size() && sameIdentity(b.newFile, identity.device(), identity.inode())) {
            sums.swap(b.newSums);
            summed = true;
        }
    }
    if (!summed)
        summed = same && wholeSums(fd, identity.size(), sums, &err);
    if (fd >= 0)
        ::close(fd);
    if (!summed) {
        fail(QStringLiteral("%1: %2").arg(path, err ? journalSystemError(err) : QStringLiteral("not the file written")));
        return false;
    }
    const QByteArray bytes = replacement.toUtf8();
    char head[kRecordHead] = {};
    qToLittleEndian<quint32>(kReplacement, head);
    qToLittleEndian<qint64>(bytes.size(), head + 8);
    qToLittleEndian<quint64>(identity.device(), head + 16);
    qToLittleEndian<quint64>(identity.inode(), head + 24);
    char stamp[24] = {};
    qToLittleEndian<qint64>(identity.size(), stamp);
    qToLittleEndian<qint64>(identity.modifiedNs(), stamp + 8);
    qToLittleEndian<qint64>(kWholePiece, stamp + 16);
    QByteArray encodedSums(4 * qint64(sums.size()), '\0');
    for (size_t i = 0; i < sums.size(); ++i)
        qToLittleEndian<quint32>(sums[i], encodedSums.data() + 4 * i);
    return append(head, kRecordHead) && append(stamp, 24) && append(encodedSums.constData(), encodedSums.size())
        && append(bytes.constData(), bytes.size());
}

bool SaveJournal::keepUntouched()
{
    // The parts no region covers, read from the file the save protects: the next open knows from
    // them that a file is this one, untouched there, wherever it lies. The same read gives the
    // sums of the whole file as the save found it.
    struct stat st = {};
    const int fd = openRegular(encoded(m_radargram), &st);
    if (fd < 0 || m_protected.isNull() || !sameIdentity(st, m_protected.device(), m_protected.inode())) {
        if (fd >= 0)
            ::close(fd);
        fail(QStringLiteral("%1 is not the file being saved").arg(m_radargram));
        return false;
    }
    struct Part {
        qint64 offset;
        qint64 size;
        std::vector<quint32> sums;
    };
    std::vector<Part> parts;
    qint64 at = 0;
    for (size_t i = 0; at < m_originalSize; ++i) {
        const qint64 end = i < m_regions.size() ? m_regions[i].offset : m_originalSize;
        if (end > at)
            parts.push_back({at, end - at, std::vector<quint32>(size_t(pieceCount(at, end - at, kWholePiece)))});
        at = i < m_regions.size() ? m_regions[i].offset + m_regions[i].size : m_originalSize;
    }
    // Each piece of the file gives the sums of the untouched parts within it.
    const auto untouchedIn = [&parts](qint64 index, const char *data, qint64 length) {
        const qint64 start = index * kWholePiece;
        const qint64 stop = start + length;
        auto p = std::upper_bound(parts.begin(), parts.end(), start,
                                  [](qint64 offset, const Part &part) { return offset < part.offset + part.size; });
        for (; p != parts.end() && p->offset < stop; ++p) {
            const qint64 from = qMax(start, p->offset);
            const qint64 to = qMin(stop, p->offset + p->size);
            p->sums[size_t(from / kWholePiece - p->offset / kWholePiece)] = wideSum(data + (from - start), to - from);
        }
    };
    Building &b = *m_building;
    int err = 0;
    const bool read = wholeSumsEach(fd, m_originalSize, b.foundSums, &err, untouchedIn);
    ::close(fd);
    if (!read) {
        fail(QStringLiteral("%1: %2").arg(m_radargram, err ? journalSystemError(err) : QStringLiteral("ends early")));
        return false;
    }
    b.foundRead = true;
    QByteArray sums;
    for (const Part &part : parts) {
        char head[kRecordHead] = {};
        qToLittleEndian<quint32>(kUntouched, head);
        qToLittleEndian<qint64>(part.offset, head + 8);
        qToLittleEndian<qint64>(part.size, head + 16);
        qToLittleEndian<qint64>(kWholePiece, head + 24);
        sums.resize(4 * qint64(part.sums.size()));
        for (size_t i = 0; i < part.sums.size(); ++i)
            qToLittleEndian<quint32>(part.sums[i], sums.data() + 4 * i);
        if (!append(head, kRecordHead) || !append(sums.constData(), sums.size()))
            return false;
    }
    char head[kRecordHead] = {};
    qToLittleEndian<quint32>(kNewSize, head);
    qToLittleEndian<qint64>(m_newSize, head + 8);
    return append(head, kRecordHead);
}

bool SaveJournal::writeFound(quint32 *crc)
{
    Building &b = *m_building;
    *crc = 0;
    if (b.foundAt < 0)
        return true;
    b.waitForFound();
    if (!b.foundRead) {
        fail(QStringLiteral("%1: %2").arg(m_radargram, b.foundErr ? journalSystemError(b.foundErr) : QStringLiteral("ends early")));
        return false;
    }
    QByteArray record(b.foundLength(), '\0');
    qToLittleEndian<quint32>(kFound, record.data());
    qToLittleEndian<qint64>(b.foundSize, record.data() + 8);
    qToLittleEndian<qint64>(b.foundModified, record.data() + 16);
    qToLittleEndian<qint64>(kWholePiece, record.data() + 24);
    for (size_t i = 0; i < b.foundSums.size(); ++i)
        qToLittleEndian<quint32>(b.foundSums[i], record.data() + kRecordHead + 4 * i);
    int err = 0;
    if (!WholeIo::writeAt(b.file.fd(), record.constData(), record.size(), b.foundAt, &err)) {
        fail(journalSystemError(err));
        return false;
    }
    *crc = crcUpdate(0, record.constData(), record.size());
    return true;
}

bool SaveJournal::seal()
{
    if (m_kind == Kind::Lock || !m_building) {
        fail(QStringLiteral("a lock protects nothing"));
        return false;
    }
    if (m_kind == Kind::Patch && !keepUntouched())
        return false;
    Building &b = *m_building;
    quint32 foundCrc = 0;
    if (!writeFound(&foundCrc))
        return false;
    const qint64 afterFound = b.written - kHeadSize - b.foundLength();
    const uLong crc = ::crc32_combine(::crc32_combine(b.headCrc, foundCrc, z_off_t(b.foundLength())), b.crc, z_off_t(afterFound));
    char tail[kTailSize] = {};
    std::memcpy(tail, kTailMagic, 8);
    qToLittleEndian<qint64>(b.written, tail + 8);
    qToLittleEndian<quint32>(quint32(crc), tail + 16);
    int err = 0;
    if (!WholeIo::writeAt(b.file.fd(), tail, kTailSize, b.written, &err)) {
        fail(journalSystemError(err));
        return false;
    }
    // On the disk, then over the lock in one step, still locked: from the rename on, the name
    // leads to the complete journal, and once the folder is on the disk too, the file may change.
    if (::fsync(b.file.fd()) != 0) {
        fail(journalSystemError(errno));
        return false;
    }
    err = b.file.putOver(m_path);
    if (err != 0) {
        fail(journalSystemError(err));
        return false;
    }
    ::close(m_fd);
    m_fd = b.file.take();
    m_building.reset();
    QString error;
    if (!syncFolder(QFileInfo(m_path).absolutePath(), &error)) {
        fail(error);
        return false;
    }
    m_sealed = true;
    return true;
}

bool SaveJournal::holdOnly()
{
    if (m_fd < 0)
        return false;
    // A journal not sealed never had the name: the lock is under it already.
    m_building.reset();
    if (!m_sealed) {
        m_kind = Kind::Lock;
        return true;
    }
    // A fresh lock over the journal by one rename, locked before it has its name: whatever a
    // crash leaves is the journal or the lock, whole. Both on the disk after a patch, so that its
    // journal cannot come back after a power cut and take back a save that finished.
    const bool durably = m_kind == Kind::Patch;
    NamelessFile lock;
    int err = lock.make(m_path);
    char head[kHeadSize];
    lockForm(head);
    if (err == 0)
        WholeIo::writeAt(lock.fd(), head, kHeadSize, 0, &err);
    if (err == 0 && durably && ::fdatasync(lock.fd()) != 0 && errno != EINVAL && errno != EROFS)
        err = errno;
    if (err == 0)
        err = lock.putOver(m_path);
    if (err != 0) {
        m_error = QStringLiteral("%1: %2").arg(m_path, journalSystemError(err));
        return false;
    }
    ::close(m_fd);
    m_fd = lock.take();
    m_kind = Kind::Lock;
    m_sealed = false;
    m_regions.clear();
    QString error;
    if (durably && !syncFolder(QFileInfo(m_path).absolutePath(), &error)) {
        m_error = error;
        return false;
    }
    return true;
}

bool SaveJournal::finish()
{
    m_building.reset();
    if (m_fd < 0)
        return true;
    // Only a complete patch journal that came back after a power loss would do harm: it would
    // take back a save that finished. One never sealed means the file was not touched, and a
    // replacing save's journal names a temporary file that no longer exists (new file whole).
    const bool durably = m_sealed && m_kind == Kind::Patch;
    QString error;
    struct stat held = {};
    struct stat named = {};
    const QByteArray name = encoded(m_path);
    bool removed = true;
    // Only the file this process holds: the name must still lead to it.
    if (::fstat(m_fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino && ::unlink(name.constData()) != 0 && errno != ENOENT) {
        error = QStringLiteral("%1: %2").arg(m_path, journalSystemError(errno));
        removed = false;
    }
    if (removed && durably)
        removed = syncFolder(QFileInfo(m_path).absolutePath(), &error);
    if (!removed)
        m_error = error;
    ::close(m_fd);
    m_fd = -1;
    return removed;
}

bool SaveJournal::restore(qint64 writtenEnd)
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

namespace {

// Removes the journal this process holds locked, and, when `durably`, flushes its folder.
bool removeJournal(const QString &journalPath, QString *error, bool durably = true)
{
    if (::unlink(encoded(journalPath).constData()) != 0 && errno != ENOENT) {
        *error = QStringLiteral("%1: %2").arg(journalPath, journalSystemError(errno));
        return false;
    }
    return !durably || SaveJournal::syncFolder(QFileInfo(journalPath).absolutePath(), error);
}


// What a complete patch journal finds: its file rolled back, or set aside.
SaveJournal::Recovery settlePatch(int journal, const QString &journalPath, const Contents &c, const QString &radargram,
                                   QString *reason, bool *ok)
{
    const int file = ::open(encoded(radargram).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) {
        // No file to apply it to: kept for the user, who may know where that file went.
        if (errno != ENOENT) {
            *reason = QStringLiteral("%1: %2").arg(radargram, journalSystemError(errno));
            *ok = false;
        }
        return SaveJournal::Recovery::SetAside;
    }
    bool fits = false;
    *ok = patchFitsFile(journal, journalPath, c, file, &fits, reason);
    SaveJournal::Recovery found = SaveJournal::Recovery::SetAside;
    if (*ok && fits) {
        *ok = rollBack(journal, journalPath, c, file, radargram, reason);
        found = SaveJournal::Recovery::RolledBack;
    }
    ::close(file);
    return found;
}

// Whether the file at `path` is the replacing save's new file, whole, with one name.
bool isWholeReplacement(int journal, const Contents &c, const QString &path)
{
    struct stat st = {};
    const int fd = path.isEmpty() ? -1 : openRegular(encoded(path), &st);
    const bool whole = fd >= 0 && st.st_nlink == 1 && isReplacement(journal, c, fd, st);
    if (fd >= 0)
        ::close(fd);
    return whole;
}

// The replacing save's temporary file the journal names, when it is there as the save wrote it
// (shown as isReplacement() shows); empty otherwise. When `byContent`, a journal whose name may
// be damaged finds it among the suite's temporary files of this radargram by its sums.
QString wholeReplacement(int journal, const Contents &c, const QString &radargram, bool byContent = false)
{
    const QString named = replacementPath(c, radargram);
    if (isWholeReplacement(journal, c, named))
        return named;
    if (!byContent || c.third || !c.replacementSums.present)
        return QString();
    const QFileInfo info(radargram);
    const QStringList names = QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = info.absolutePath() + QLatin1Char('/') + name;
        if (ReplacingFile::isTemporaryOf(name, info.fileName()) && QFileInfo(path).size() == c.replacementSums.size
            && isWholeReplacement(journal, c, path))
            return path;
    }
    return QString();
}

// What a complete replace journal finds. `replacement` receives the path of its temporary file
// when that is there as the save wrote it: removed when the verdict is shown, else kept beside
// the journal set aside.
SaveJournal::Recovery settleReplace(int journal, const Contents &c, const QString &radargram, QString *replacement)
{
    using Recovery = SaveJournal::Recovery;
    // Only a name of the suite's own form for this file is ever taken as the save's: a journal
    // naming anything else is no journal of a save of ours.
    if (!ReplacingFile::isTemporaryOf(c.replacement, QFileInfo(radargram).fileName()))
        return Recovery::SetAside;
    *replacement = wholeReplacement(journal, c, radargram);
    const Shown name = show(journal, c, encoded(radargram));
    // The rename happened: the new content is whole under the name.
    if (replacement->isEmpty() && name.fresh)
        return Recovery::KeptNew;
    // The rename had not happened (or its file was removed before it): the old file is whole
    // under the name, or there was none.
    if (name.found || (name.absent && !c.namesFile))
        return Recovery::KeptOld;
    if (!c.third)
        return Recovery::SetAside;
    // The third form shows files only where they lie: a copy of the folder, or a file put there
    // since, cannot be shown to be either. The temporary file, whatever it holds, is kept.
    *replacement = replacementPath(c, radargram);
    return Recovery::Doubtful;
}

// What a journal that is not complete, or whose records make no sense, finds. Such a journal
// comes only from a damaged disk or a copy cut short (or from a save of the third form killed
// before its trailer): nothing in it is applied, and its file is named only as what the journal
// shows it to be by its content. `replacement` as for settleReplace().
SaveJournal::Recovery judgeUnsure(int journal, const Contents &c, const QString &radargram, QString *replacement)
{
    using Recovery = SaveJournal::Recovery;
    if (!c.headRead)
        return Recovery::Doubtful;
    if (c.third) {
        // A save of the third form was killed so before it changed a byte: where the file it found
        // lies untouched, that is all. A complete one whose records make no sense fits no file.
        if (c.form == Contents::Form::Damaged)
            return Recovery::SetAside;
        const Shown name = show(journal, c, encoded(radargram));
        return name.found || (name.absent && !c.namesFile) ? Recovery::KeptOld : Recovery::Doubtful;
    }
    *replacement = wholeReplacement(journal, c, radargram, true);
    const Shown name = show(journal, c, encoded(radargram));
    // The new file's sums are whole and the file holds them: the save is whole under the name.
    if (name.fresh)
        return Recovery::KeptNew;
    if (name.found || (name.absent && !c.namesFile))
        return Recovery::NotReplaced;
    return Recovery::Doubtful;
}

// The last written of the suite's temporary files of this very radargram that no running program
// holds (a save of the radargram holds its journal, so none runs now); empty when there is none.
QString ownTemporary(const QString &radargram)
{
    const QFileInfo info(radargram);
    const QStringList names = QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time);
    for (const QString &name : names) {
        if (!ReplacingFile::isTemporaryOf(name, info.fileName()))
            continue;
        const QString path = info.absolutePath() + QLatin1Char('/') + name;
        struct stat st = {};
        const int fd = openRegular(encoded(path), &st);
        if (fd < 0)
            continue;
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool unheld = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK && st.st_nlink == 1;
        ::close(fd);
        if (unheld)
            return path;
    }
    return QString();
}

// What a journal that cannot be trusted finds (judgeUnsure). A journal cut short loses the name
// and sums of a rewrite's new file: a temporary file of this radargram's that nobody holds may
// then be that save's only copy of its content, so it is kept beside the journal set aside
// instead of being swept as a leftover, whole or not.
SaveJournal::Recovery settleUnsure(int journal, const Contents &c, const QString &radargram, QString *replacement)
{
    const SaveJournal::Recovery found = judgeUnsure(journal, c, radargram, replacement);
    if (replacement->isEmpty()
        && (found == SaveJournal::Recovery::Doubtful || found == SaveJournal::Recovery::NotReplaced))
        *replacement = ownTemporary(radargram);
    return found;
}

// Renames `path` to the first free "<path>.set-aside[.N]": the name taken in `aside`, the number
// in `number`; 0 or the system's error.
int setAside(const QString &path, QString *aside, int *number)
{
    int err = EEXIST;
    for (int n = 1; n <= kSetAsideNames && err == EEXIST; ++n) {
        *aside = path + QStringLiteral(".set-aside") + (n > 1 ? QLatin1Char('.') + QString::number(n) : QString());
        *number = n;
        err = renameNoReplace(encoded(path), encoded(*aside));
    }
    return err;
}

// What the journal read as `c` (open on `fd`, -1 for no file of ours) says of the radargram, and
// for a replacing save the temporary file it names when that is there as the save wrote it.
SaveJournal::Recovery judge(int fd, const QString &path, const Contents &c, const QString &radargramPath,
                             QString *replacement, QString *reason, bool *ok)
{
    using Recovery = SaveJournal::Recovery;
    switch (c.form) {
    case Contents::Form::NotOurs:
        // Set aside: a file of someone else's is moved out of the journal's way, not removed.
        return Recovery::NotAJournal;
    case Contents::Form::Lock:
        // A lock left by a writer that died protects nothing: it goes without a word.
        return Recovery::None;
    case Contents::Form::DamagedHead:
    case Contents::Form::Incomplete:
    case Contents::Form::Damaged:
        // Nothing in it is applied: set aside, the file named only as what its sums show it to
        // be, else as one that may hold part of that save.
        return settleUnsure(fd, c, radargramPath, replacement);
    case Contents::Form::EarlierForm:
        // Set aside: nothing in it can show which file it belongs to.
        return Recovery::SetAside;
    case Contents::Form::Complete:
        // Applied where the file's content shows it is this save's file; else set aside.
        if (c.kind == SaveJournal::Kind::Patch)
            return settlePatch(fd, path, c, radargramPath, reason, ok);
        return settleReplace(fd, c, radargramPath, replacement);
    }
    return Recovery::SetAside;
}

// Sets the journal at `path` aside, applied to nothing, where the user can see it (an earlier one
// set aside under that name stays: the next free number is taken), with the finished content of
// the replacing save it names, the only copy of that save, beside it under a name the user can
// open. False with the reason when it cannot be moved.
bool setJournalAside(const QString &path, const QString &radargramPath, const QString &replacement, QString *aside,
                     QString *content, QString *reason)
{
    QString setAsideAs;
    int number = 1;
    const int err = setAside(path, &setAsideAs, &number);
    if (err != 0) {
        *reason = QStringLiteral("%1: %2").arg(path, journalSystemError(err));
        return false;
    }
    if (aside)
        *aside = setAsideAs;
    for (int n = number; !replacement.isEmpty() && n <= kSetAsideNames; ++n) {
        const QString kept = keptContentName(radargramPath, n);
        const int e = renameNoReplace(encoded(replacement), encoded(kept));
        if (e == 0 && content)
            *content = kept;
        if (e != EEXIST)
            break;
    }
    return SaveJournal::syncFolder(QFileInfo(path).absolutePath(), reason);
}

} // namespace

SaveJournal::Recovery SaveJournal::recover(const QString &radargramName, QString *error, QString *aside, QString *content)
{
    const QString radargramPath = realPath(radargramName);
    const QString path = CompanionNames::saveJournalFileName(radargramPath);
    if (path.isEmpty())
        return Recovery::None;
    int fd = -1;
    QString reason;
    Contents c;
    switch (openLocked(path, &fd, &reason)) {
    case Lock::Missing:
        return Recovery::None;
    case Lock::Held:
        return Recovery::Busy;
    case Lock::Failed:
        *error = reason;
        return Recovery::Failed;
    case Lock::NotFile:
        // A link, a folder, a pipe, or a file this user may not open: no journal of ours. It is
        // moved out of the way, not opened nor followed.
        c.form = Contents::Form::NotOurs;
        break;
    case Lock::Taken:
        if (!readJournal(fd, path, &c, &reason)) {
            ::close(fd);
            *error = reason;
            return Recovery::Failed;
        }
        break;
    }
    QString replacement;
    bool ok = true;
    const Recovery found = judge(fd, path, c, radargramPath, &replacement, &reason, &ok);
    const bool toSetAside = found == Recovery::SetAside || found == Recovery::Doubtful || found == Recovery::NotReplaced
                            || found == Recovery::NotAJournal;
    if (ok && toSetAside) {
        ok = setJournalAside(path, radargramPath, replacement, aside, content, &reason);
    } else if (ok) {
        // Settled: the replacing save's temporary file is its own to remove, then the journal.
        if (!replacement.isEmpty() && ::unlink(encoded(replacement).constData()) != 0 && errno != ENOENT) {
            reason = QStringLiteral("%1: %2").arg(replacement, journalSystemError(errno));
            ok = false;
        }
        if (ok)
            ok = removeJournal(path, &reason);
    }
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        *error = reason;
        return Recovery::Failed;
    }
    return found;
}
