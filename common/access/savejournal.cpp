#include "savejournal.h"

#include "companionnames.h"
#include "replacingfile.h"
#include "wholeio.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// The journal file, little-endian:
//   head     "VXJRNL03", kind (u32), flags (u32: 1 = a protected file is named), original size
//            (i64), the protected file's device (u64), inode (u64), modification and change
//            times (i64, ns)
//   records  type (u32), 0 (u32), three numbers (i64 a, b, c), then
//            1 region:      a offset, b old size, c new size; the old bytes; the sum (u32,
//                           SaveJournal::pieceSum) of each 512-byte piece (at file offsets that
//                           are multiples of 512) of the part the new bytes cover,
//                           [offset, offset + min(old, new size))
//            2 replacement: a name length, b device, c inode; its size (i64), modification
//                           time (i64, ns), the sum of its sampled pieces (u32, sampledSum), 0
//                           (u32); the name (UTF-8)
//            3 new size:    a the size the save leaves the file at
//            4 untouched:   a offset, b size, c piece size; the sum of each piece (at file offsets
//                           that are multiples of the piece size) of [offset, offset + size)
//            5 found:       a the protected file's size, b its modification time (ns), c the sum
//                           of its sampled pieces (sampledSum), as the save found it; right after
//                           the head
// A patch journal's regions and untouched parts cover the original file exactly, once.
// An inode number is given again to the next file made once its file is gone, and a copy has
// another: a file is told by its content, size and times, its inode only speeding the answer.
//   trailer  "VXJEND03", length of all before the trailer (i64), CRC-32 of it (u32), 0 (u32)
// Only a trailer that matches what precedes it makes the journal complete. A lock journal has one
// exact form: a head of kind 3 whose other fields are all zero, and nothing after it; a head of
// kind 3 in any other form is a damaged journal. Journals of earlier forms ("VXJRNL01", "VXJRNL02") cannot show the parts of the
// file their save did not touch: a complete one is set aside, the head of one cut short is read
// as this form's.
namespace {

constexpr char kHeadMagic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '3'};
constexpr char kTailMagic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '3'};
constexpr char kHead2Magic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '2'};
constexpr char kTail2Magic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '2'};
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
constexpr quint32 kNewSize = 3;
constexpr quint32 kUntouched = 4;
constexpr quint32 kFound = 5;
// The pieces of the parts a patch does not touch: a sum per 64 KB keeps the journal of a 200 MB
// file some 13 KB longer.
constexpr qint64 kUntouchedPiece = 64 * 1024;
// A replacement's content is told by pieces spread over it: reading it whole at the commit would
// cost as much as a good part of the save.
constexpr qint64 kSamplePiece = 4096;
constexpr qint64 kSamples = 33;

QString journalSystemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool writeAll(int fd, const char *data, qint64 size, qint64 offset, int *err)
{
    return WholeIo::writeAt(fd, data, size, offset, err);
}

bool readAll(int fd, char *data, qint64 size, qint64 offset, int *err)
{
    return WholeIo::readAt(fd, data, size, offset, err);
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

// A sum of pieces spread evenly over the `size` bytes of the file open on `fd` (all of a small
// one). False with the system's error in `err` (0: the file is shorter).
bool sampledSum(int fd, qint64 size, quint32 *sum, int *err)
{
    std::vector<char> bytes;
    if (size <= kSamplePiece * kSamples) {
        bytes.resize(size_t(size));
        if (!readAll(fd, bytes.data(), size, 0, err))
            return false;
    } else {
        bytes.resize(size_t(kSamplePiece * kSamples));
        for (qint64 i = 0; i < kSamples; ++i) {
            const qint64 at = i * (size - kSamplePiece) / (kSamples - 1);
            if (!readAll(fd, bytes.data() + i * kSamplePiece, kSamplePiece, at, err))
                return false;
        }
    }
    *sum = SaveJournal::pieceSum(bytes.data(), qint64(bytes.size()));
    return true;
}

// What opening a journal found.
enum class Lock {
    Taken,   // the journal is open and locked by this process
    Exists,  // (creating) a file is already under the journal's name
    Held,    // another process holds the journal's lock: it is writing
    Missing, // (opening) no file under the journal's name
    NotFile, // something under the journal's name that is no regular file, or cannot be opened
    Failed   // a system error (error given)
};

// Opens `path` (creating it when `create`: it must not exist then) and takes this process's
// write lock on it. Once locked, the descriptor must still be the file `path` names: one removed
// or replaced meanwhile by another program is let go and the name tried again.
Lock openLocked(const QString &path, bool create, int *fd, QString *error)
{
    const QByteArray name = encoded(path);
    for (int tries = 0; tries < kLockTries; ++tries) {
        const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT | O_EXCL : 0);
        const int f = ::open(name.constData(), flags, 0644);
        if (f < 0) {
            const int e = errno;
            if (!create && e == ENOENT)
                return Lock::Missing;
            if (create && e == EEXIST)
                return Lock::Exists;
            *error = QStringLiteral("%1: %2").arg(path, journalSystemError(e));
            // A link, a folder or a file this user may not open: in the way, no journal of ours.
            if (!create && (e == ELOOP || e == EISDIR || e == EACCES || e == EPERM || e == ENXIO || e == EWOULDBLOCK))
                return Lock::NotFile;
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
                return create ? Lock::Failed : Lock::NotFile;
            }
            // Reads and writes of a journal wait for the disk like any file's.
            ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) & ~O_NONBLOCK);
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

struct Contents {
    enum class Form {
        NotOurs,     // no journal of the suite: another file under its name
        Lock,        // a lock's exact form: it protects nothing
        Incomplete,  // a journal without a trailer that matches (being written, cut short, damaged)
        EarlierForm, // complete, of a form that cannot show what its save did not touch
        Complete,
        Damaged,     // complete, but its records do not make sense
        DamagedHead  // a journal of the suite whose head is damaged: nothing tells what its save did
    };
    Form form = Form::NotOurs;
    bool headRead = false; // a head of a known form was read whole (told even when not complete)
    SaveJournal::Kind kind = SaveJournal::Kind::Patch;
    bool namesFile = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    qint64 originalSize = 0;
    qint64 newSize = -1;
    // The protected file as the save found it (kFound): size, modification time, sampled sum.
    bool hasFound = false;
    qint64 foundSize = 0;
    qint64 foundModified = 0;
    quint32 foundSum = 0;
    std::vector<Region> regions;
    std::vector<Untouched> untouched;
    bool hasReplacement = false;
    bool replacementSummed = false;
    QString replacement;
    quint64 replacementDevice = 0;
    quint64 replacementInode = 0;
    qint64 replacementSize = 0;
    qint64 replacementModified = 0;
    quint32 replacementSum = 0;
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

// Whether `head` (the first kHeadSize bytes of a journal of `size` bytes) is a lock's exact form.
bool isLockForm(const char *head, qint64 size)
{
    if (size != kHeadSize || std::memcmp(head, kHeadMagic, 8) != 0
        || qFromLittleEndian<quint32>(head + 8) != quint32(SaveJournal::Kind::Lock))
        return false;
    return std::all_of(head + 12, head + kHeadSize, [](char b) { return b == 0; });
}

// Whether a file whose first bytes are no head of ours is still a journal of the suite: its first
// 8 bytes one of our heads' but for a byte or two, or its end one of our trailers that fits its
// length. False with `ok` false when it cannot be read.
bool damagedJournal(int fd, qint64 size, const char *head, const QString &path, bool *ok, QString *error)
{
    *ok = true;
    for (const char *magic : {kHeadMagic, kHead2Magic, kOldHeadMagic}) {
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
    if (!readAll(fd, tail, kTailSize, size - kTailSize, &err)) {
        *error = readFailure(path, err);
        *ok = false;
        return false;
    }
    const bool ourTail = std::memcmp(tail, kTailMagic, 8) == 0 || std::memcmp(tail, kTail2Magic, 8) == 0
        || std::memcmp(tail, kOldTailMagic, 8) == 0;
    return ourTail && qFromLittleEndian<qint64>(tail + 8) == size - kTailSize;
}

// The fields of a head of the current form (or the second, whose head is laid out the same).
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
    if (kind >= quint32(SaveJournal::Kind::Patch) && kind <= quint32(SaveJournal::Kind::Lock))
        c->kind = SaveJournal::Kind(kind);
    else
        c->headRead = false;
}

// Reads the records from the head to `length`, in order, into `c`; true when every one of them
// is whole and makes sense. A journal that is not complete is read as far as its records are
// whole: what they hold may then only deny that the file is untouched, never apply anything.
bool readRecords(int fd, qint64 length, Contents *c)
{
    int err = 0;
    for (qint64 at = kHeadSize; at < length;) {
        char record[kRecordHead];
        if (at + kRecordHead > length || !readAll(fd, record, kRecordHead, at, &err))
            return false;
        const quint32 type = qFromLittleEndian<quint32>(record);
        const qint64 a = qFromLittleEndian<qint64>(record + 8);
        const qint64 b = qFromLittleEndian<qint64>(record + 16);
        const qint64 cc = qFromLittleEndian<qint64>(record + 24);
        const qint64 body = at + kRecordHead;
        const bool patch = c->kind == SaveJournal::Kind::Patch;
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
        } else if (type == kFound && at == kHeadSize && c->kind != SaveJournal::Kind::Lock) {
            c->hasFound = true;
            c->foundSize = a;
            c->foundModified = b;
            c->foundSum = quint32(cc);
            at = body;
        } else if (type == kReplacement && c->kind == SaveJournal::Kind::Replace && !c->hasReplacement) {
            if (a <= 0 || a > kMaxName || a > length - body - 24)
                return false;
            QByteArray name(a + 24, '\0');
            if (!readAll(fd, name.data(), name.size(), body, &err))
                return false;
            c->replacementSize = qFromLittleEndian<qint64>(name.constData());
            c->replacementModified = qFromLittleEndian<qint64>(name.constData() + 8);
            c->replacementSum = qFromLittleEndian<quint32>(name.constData() + 16);
            c->replacementSummed = true;
            c->replacement = QString::fromUtf8(name.mid(24));
            c->replacementDevice = quint64(b);
            c->replacementInode = quint64(cc);
            c->hasReplacement = true;
            at = body + 24 + a;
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
    // A saver killed between making the journal and writing its head leaves it empty; a copy or
    // a disk may cut one short to nothing too.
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
    if (!second && std::memcmp(head, kHeadMagic, 8) != 0) {
        c->form = damagedJournal(fd, size, head, path, &ok, error) ? Contents::Form::DamagedHead : Contents::Form::NotOurs;
        return ok;
    }
    readHead(head, size, c);
    // A lock holds nothing but its head, all zero but its kind: a head that reads as a lock in
    // any other form is a journal whose kind was damaged, and may be a save's.
    if (c->headRead && c->kind == SaveJournal::Kind::Lock) {
        c->form = Contents::Form::DamagedHead;
        return true;
    }
    c->form = Contents::Form::Incomplete;
    if (!trailerMatches(fd, size, second ? kTail2Magic : kTailMagic, kHeadSize, path, &ok, error)) {
        if (ok && c->headRead && !second)
            readRecords(fd, size, c);
        return ok;
    }
    if (second) {
        c->form = Contents::Form::EarlierForm;
        return true;
    }
    c->form = Contents::Form::Damaged;
    if (!c->headRead || c->originalSize < 0 || !readRecords(fd, size - kTailSize, c))
        return true;
    if (c->kind == SaveJournal::Kind::Replace && !c->hasReplacement)
        return true;
    if (c->kind == SaveJournal::Kind::Patch && (c->newSize < 0 || !coversTheFile(*c)))
        return true;
    c->form = Contents::Form::Complete;
    return true;
}

// Reads `size` bytes of the radargram at `offset`: false with `*shortFile` when the file ends
// first, false with the reason in `error` when it cannot be read.
bool readFileAt(int fd, char *data, qint64 size, qint64 offset, bool *shortFile, QString *error)
{
    int err = 0;
    if (readAll(fd, data, size, offset, &err))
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
        if (!readAll(journal, sums.data(), sums.size(), u.sumsAt, &err)) {
            *error = readFailure(journalPath, err);
            return false;
        }
        for (qint64 i = 0; i < pieces; ++i) {
            const qint64 start = qMax(u.offset, (u.offset / u.piece + i) * u.piece);
            const qint64 stop = qMin(u.offset + u.size, (u.offset / u.piece + i + 1) * u.piece);
            now.resize(stop - start);
            if (!readFileAt(fd, now.data(), now.size(), start, &shortFile, error))
                return shortFile;
            if (SaveJournal::pieceSum(now.constData(), now.size()) != qFromLittleEndian<quint32>(sums.constData() + 4 * i))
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
        if (!readAll(journal, sums.data(), sums.size(), r.sumsAt, &err)) {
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
    return !durably || SaveJournal::syncFolder(QFileInfo(journalPath).absolutePath(), error);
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

// The file a save found under the name, untouched since: the same file, size and times (a
// write moves the change time, which no tool can set back).
bool isProtectedFile(const struct stat &st, const Contents &c)
{
    return c.namesFile && sameIdentity(st, c.device, c.inode) && qint64(st.st_size) == c.originalSize
        && timeNs(st.st_mtim) == c.modified && timeNs(st.st_ctim) == c.changed;
}

// A copy of the file a save found under the name (its folder copied with the times kept), shown
// by what it holds: the size and modification time it had, the same sampled pieces, and the old
// bytes of every region its journal kept so far. The file itself changed since (its change time
// moved) is no copy: a tool may have written it and set its modification time back.
bool isCopyOfProtectedFile(int journal, int fd, const struct stat &st, const Contents &c)
{
    if (!c.namesFile || !c.hasFound || sameIdentity(st, c.device, c.inode) || qint64(st.st_size) != c.originalSize
        || c.foundSize != c.originalSize || timeNs(st.st_mtim) != c.modified || c.foundModified != c.modified)
        return false;
    quint32 sum = 0;
    int err = 0;
    if (!sampledSum(fd, c.originalSize, &sum, &err) || sum != c.foundSum)
        return false;
    QByteArray old;
    QByteArray now;
    for (const Region &r : c.regions) {
        for (qint64 done = 0; done < r.oldSize; done += kBlock) {
            const qint64 part = qMin(kBlock, r.oldSize - done);
            old.resize(part);
            now.resize(part);
            if (!readAll(journal, old.data(), part, r.at + done, &err) || !readAll(fd, now.data(), part, r.offset + done, &err)
                || old != now)
                return false;
        }
    }
    return true;
}

// The replacement as the save wrote it, here or copied (a rename moves its change time, not its
// modification time; a copy keeps neither its device nor its inode): its size, time and content.
bool isReplacement(int fd, const struct stat &st, const Contents &c)
{
    if (qint64(st.st_size) != c.replacementSize || timeNs(st.st_mtim) != c.replacementModified)
        return false;
    if (!c.replacementSummed)
        return sameIdentity(st, c.replacementDevice, c.replacementInode);
    quint32 sum = 0;
    int err = 0;
    return sampledSum(fd, c.replacementSize, &sum, &err) && sum == c.replacementSum;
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

// Whether the name holds the file the save found: that file untouched since, or a copy of it
// shown by what it holds. With no file under the name: whether the save found none either.
bool nameHoldsFoundFile(int journal, const QByteArray &radargram, const Contents &c)
{
    struct stat named = {};
    const int fd = openRegular(radargram, &named);
    if (fd < 0) {
        struct stat any = {};
        return ::lstat(radargram.constData(), &any) != 0 && errno == ENOENT && !c.namesFile;
    }
    const bool found = isProtectedFile(named, c) || isCopyOfProtectedFile(journal, fd, named, c);
    ::close(fd);
    return found;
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

SaveJournal::SaveJournal(const QString &radargramPath)
    : m_radargram(realPath(radargramPath))
    , m_path(CompanionNames::saveJournalFileName(m_radargram))
{
}

SaveJournal::~SaveJournal()
{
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

quint32 SaveJournal::pieceSum(const char *data, qint64 size)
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
    // A journal a dead save left is settled first, then the name is taken. Another program may
    // make its own journal between the two: creating ours then finds a file there, and the loop
    // settles again. That is safe because recovery never touches a journal whose lock is held,
    // and one it finds unheld was left by a save that is over.
    for (int tries = 0; tries < kLockTries && m_fd < 0; ++tries) {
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
        switch (openLocked(m_path, true, &m_fd, &error)) {
        case Lock::Taken:
            break;
        case Lock::Exists:
        case Lock::Held:
            continue;
        case Lock::Missing:
        case Lock::NotFile:
        case Lock::Failed:
            fail(error);
            return false;
        }
    }
    if (m_fd < 0) {
        m_busy = true;
        m_error = QStringLiteral("%1 is being written or moved by another program").arg(m_radargram);
        return false;
    }
    m_kind = kind;
    m_originalSize = originalSize;
    m_protected = protectedFile;
    m_regions.clear();
    m_newSize = originalSize;
    m_written = 0;
    m_crc = 0;
    m_sealed = false;
    if (!writeHead()) {
        // Nothing was protected nor changed yet: a journal left here would only raise a false
        // alarm at the next open (a full or read-only folder).
        abandon();
        return false;
    }
    return true;
}

bool SaveJournal::writeHead()
{
    char head[kHeadSize] = {};
    std::memcpy(head, kHeadMagic, 8);
    qToLittleEndian<quint32>(quint32(m_kind), head + 8);
    // A lock names nothing: its one form is its kind alone, so that a damaged journal of a save
    // is never taken for one.
    if (m_kind == Kind::Lock) {
        if (!append(head, kHeadSize))
            return false;
        // A lock may be held for long (a recording): the head is put on the disk, so that what a
        // power cut leaves reads as a lock, not as a journal cut short.
        if (::fdatasync(m_fd) != 0) {
            fail(journalSystemError(errno));
            return false;
        }
        return true;
    }
    qToLittleEndian<quint32>(m_protected.isNull() ? 0 : kNamesFile, head + 12);
    qToLittleEndian<qint64>(m_originalSize, head + 16);
    qToLittleEndian<quint64>(m_protected.device(), head + 24);
    qToLittleEndian<quint64>(m_protected.inode(), head + 32);
    qToLittleEndian<qint64>(m_protected.modifiedNs(), head + 40);
    qToLittleEndian<qint64>(m_protected.changedNs(), head + 48);
    if (!append(head, kHeadSize))
        return false;
    // What the save found, by content: the next open shows a copy of the folder untouched by it
    // even when the save died before its journal was complete.
    struct stat st = {};
    const int fd = m_protected.isNull() ? -1 : openRegular(encoded(m_radargram), &st);
    quint32 sum = 0;
    int err = 0;
    const bool summed = fd >= 0 && sameIdentity(st, m_protected.device(), m_protected.inode())
        && qint64(st.st_size) == m_originalSize && timeNs(st.st_mtim) == m_protected.modifiedNs()
        && sampledSum(fd, m_originalSize, &sum, &err);
    if (fd >= 0)
        ::close(fd);
    if (!summed)
        return true;
    char record[kRecordHead] = {};
    qToLittleEndian<quint32>(kFound, record);
    qToLittleEndian<qint64>(m_originalSize, record + 8);
    qToLittleEndian<qint64>(m_protected.modifiedNs(), record + 16);
    qToLittleEndian<qint64>(qint64(sum), record + 24);
    return append(record, kRecordHead);
}

void SaveJournal::abandon()
{
    if (m_fd < 0)
        return;
    // Only the journal this process made and holds: the name must still lead to it.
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
    int err = 0;
    if (!writeAll(m_fd, data, size, m_written, &err)) {
        fail(journalSystemError(err));
        return false;
    }
    m_crc = crcUpdate(m_crc, data, size);
    m_written += size;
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

bool SaveJournal::name(const QString &replacement, const FileStamp &identity)
{
    // The content is told by pieces of the file as it lies beside the protected one now.
    const QString path = QFileInfo(m_radargram).absolutePath() + QLatin1Char('/') + replacement;
    struct stat st = {};
    const int fd = openRegular(encoded(path), &st);
    quint32 sum = 0;
    int err = 0;
    const bool same = fd >= 0 && sameIdentity(st, identity.device(), identity.inode());
    const bool summed = same && sampledSum(fd, identity.size(), &sum, &err);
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
    qToLittleEndian<quint32>(sum, stamp + 16);
    return append(head, kRecordHead) && append(stamp, 24) && append(bytes.constData(), bytes.size());
}

bool SaveJournal::keepUntouched()
{
    // The parts no region covers, read from the file the save protects: the next open knows from
    // them that a file is this one, untouched there, wherever it lies.
    struct stat st = {};
    const int fd = openRegular(encoded(m_radargram), &st);
    if (fd < 0 || m_protected.isNull() || !sameIdentity(st, m_protected.device(), m_protected.inode())) {
        if (fd >= 0)
            ::close(fd);
        fail(QStringLiteral("%1 is not the file being saved").arg(m_radargram));
        return false;
    }
    std::vector<char> block;
    QByteArray sums;
    int err = 0;
    bool ok = true;
    qint64 at = 0;
    for (size_t i = 0; ok && at < m_originalSize; ++i) {
        const qint64 end = i < m_regions.size() ? m_regions[i].offset : m_originalSize;
        if (end > at) {
            const qint64 size = end - at;
            const qint64 pieces = pieceCount(at, size, kUntouchedPiece);
            sums.resize(4 * pieces);
            for (qint64 p = 0; ok && p < pieces; ++p) {
                const qint64 start = qMax(at, (at / kUntouchedPiece + p) * kUntouchedPiece);
                const qint64 stop = qMin(end, (at / kUntouchedPiece + p + 1) * kUntouchedPiece);
                block.resize(size_t(stop - start));
                ok = readAll(fd, block.data(), stop - start, start, &err);
                if (ok)
                    qToLittleEndian<quint32>(pieceSum(block.data(), stop - start), sums.data() + 4 * p);
            }
            if (!ok) {
                fail(QStringLiteral("%1: %2").arg(m_radargram, err ? journalSystemError(err) : QStringLiteral("ends early")));
                break;
            }
            char head[kRecordHead] = {};
            qToLittleEndian<quint32>(kUntouched, head);
            qToLittleEndian<qint64>(at, head + 8);
            qToLittleEndian<qint64>(size, head + 16);
            qToLittleEndian<qint64>(kUntouchedPiece, head + 24);
            ok = append(head, kRecordHead) && append(sums.constData(), sums.size());
        }
        if (i < m_regions.size())
            at = m_regions[i].offset + m_regions[i].size;
        else
            at = m_originalSize;
    }
    ::close(fd);
    if (!ok)
        return false;
    char head[kRecordHead] = {};
    qToLittleEndian<quint32>(kNewSize, head);
    qToLittleEndian<qint64>(m_newSize, head + 8);
    return append(head, kRecordHead);
}

bool SaveJournal::seal()
{
    if (m_kind == Kind::Lock) {
        fail(QStringLiteral("a lock protects nothing"));
        return false;
    }
    if (m_kind == Kind::Patch && !keepUntouched())
        return false;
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

bool SaveJournal::holdOnly()
{
    if (m_fd < 0)
        return false;
    // A lock's head first, over the old one (a piece the disk writes whole), then the rest goes:
    // whatever a crash leaves is no longer a journal to apply. Flushed, so that a patch journal
    // cannot come back after a power cut and take back a save that finished.
    char head[kHeadSize] = {};
    std::memcpy(head, kHeadMagic, 8);
    qToLittleEndian<quint32>(quint32(Kind::Lock), head + 8);
    int err = 0;
    if (!writeAll(m_fd, head, kHeadSize, 0, &err) || ::ftruncate(m_fd, kHeadSize) != 0
        || (m_sealed && m_kind == Kind::Patch && ::fdatasync(m_fd) != 0)) {
        m_error = QStringLiteral("%1: %2").arg(m_path, journalSystemError(err ? err : errno));
        return false;
    }
    m_kind = Kind::Lock;
    m_sealed = false;
    m_written = kHeadSize;
    m_regions.clear();
    return true;
}

bool SaveJournal::finish()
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

// What a complete replace journal finds. `replacementPath` receives the path of its temporary
// file when that is there as the save wrote it (removed unless the journal is set aside).
SaveJournal::Recovery settleReplace(int journal, const Contents &c, const QString &radargram, QString *replacementPath)
{
    const QString folder = QFileInfo(radargram).absolutePath();
    const QString fileName = QFileInfo(radargram).fileName();
    // Only a name of the suite's own form for this file is ever taken as the save's: a journal
    // naming anything else is no journal of a save of ours.
    if (!ReplacingFile::isTemporaryOf(c.replacement, fileName))
        return SaveJournal::Recovery::SetAside;
    bool replacementThere = false;
    {
        const QString path = folder + QLatin1Char('/') + c.replacement;
        struct stat rep = {};
        const int fd = openRegular(encoded(path), &rep);
        if (fd >= 0) {
            replacementThere = rep.st_nlink == 1 && isReplacement(fd, rep, c);
            ::close(fd);
        }
        if (replacementThere)
            *replacementPath = path;
    }
    struct stat named = {};
    const int fd = openRegular(encoded(radargram), &named);
    const bool nameThere = fd >= 0;
    const bool nameIsReplacement = nameThere && !replacementThere && isReplacement(fd, named, c);
    if (fd >= 0)
        ::close(fd);
    // The rename happened: the new content is whole under the name.
    if (nameIsReplacement)
        return SaveJournal::Recovery::KeptNew;
    // The rename had not happened (or its file was removed before it): the old file, or its copy,
    // is whole under the name, or there was none.
    if (nameHoldsFoundFile(journal, encoded(radargram), c))
        return SaveJournal::Recovery::KeptOld;
    // Neither file where the save left it (the replacement gone, the name leading to a third
    // file), or the old file changed since: kept for the user to judge.
    return SaveJournal::Recovery::SetAside;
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

} // namespace

namespace {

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
        // Ours, but nothing in it can be trusted, not even what its save did: set aside, and the
        // file may hold part of that save.
        return Recovery::Doubtful;
    case Contents::Form::Incomplete:
        // A journal is complete before its save changes a byte of the file, and a replacing save
        // renames nothing before that: one that is not complete was never acted upon, unless a
        // damaged disk or a copy cut a complete one short. The file counts as untouched only
        // when it is shown to be the file the save found: that file unchanged since, or a copy of
        // it that holds what the save found (its folder carried away after the crash).
        if (c.headRead && nameHoldsFoundFile(fd, encoded(radargramPath), c))
            return Recovery::KeptOld;
        // A replacing save puts nothing under the name before its journal is complete.
        return c.headRead && c.kind == SaveJournal::Kind::Replace ? Recovery::NotReplaced : Recovery::Doubtful;
    case Contents::Form::EarlierForm:
    case Contents::Form::Damaged:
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
    switch (openLocked(path, false, &fd, &reason)) {
    case Lock::Missing:
        return Recovery::None;
    case Lock::Held:
        return Recovery::Busy;
    case Lock::Failed:
    case Lock::Exists: // not told when opening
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
