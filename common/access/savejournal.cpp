#include "savejournal.h"

#include "companionnames.h"
#include "journalform.h"
#include "journalio.h"
#include "journalset.h"
#include "journalverdict.h"
#include "namelessfile.h"
#include "saveset.h"
#include "wholeio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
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

// The form of the journal and how it is read: journalform.h; how it is judged: journalverdict.h.
namespace {

// Journals set aside beside one file: "<journal>.set-aside", then ".set-aside.2" and on.
constexpr int kSetAsideNames = 1000;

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
    const QByteArray name = JournalIo::encoded(path);
    for (int tries = 0; tries < JournalIo::kLockTries; ++tries) {
        const int f = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (f < 0) {
            const int e = errno;
            if (e == ENOENT)
                return Lock::Missing;
            *error = QStringLiteral("%1: %2").arg(path, JournalIo::systemError(e));
            // A link, a folder or a file this user may not open: in the way, no journal of ours.
            if (e == ELOOP || e == EISDIR || e == EACCES || e == EPERM || e == ENXIO || e == EWOULDBLOCK)
                return Lock::NotFile;
            return Lock::Failed;
        }
        if (!JournalIo::lockDescriptor(f)) {
            const int e = errno;
            ::close(f);
            if (e == EAGAIN || e == EACCES)
                return Lock::Held;
            *error = QStringLiteral("%1: %2").arg(path, JournalIo::systemError(e));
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

// "<journal>.set-aside", and ".set-aside.N" from the second on.
QString asideName(const QString &journalPath, int n)
{
    return journalPath + QStringLiteral(".set-aside") + (n > 1 ? QLatin1Char('.') + QString::number(n) : QString());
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

    qint64 foundLength() const { return foundAt < 0 ? 0 : JournalForm::kRecordHead + 4 * JournalIo::pieceCount(0, foundSize, JournalIo::kWholePiece); }
};

SaveJournal::SaveJournal(const QString &radargramPath)
    : m_radargram(JournalIo::realPath(radargramPath))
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
    const int fd = ::open(JournalIo::encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(folder, JournalIo::systemError(errno));
        return false;
    }
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    if (!ok)
        *error = QStringLiteral("%1: %2").arg(folder, JournalIo::systemError(errno));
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

bool SaveJournal::isFor(const QString &radargramPath) const
{
    return QDir::cleanPath(QFileInfo(JournalIo::realPath(radargramPath)).absoluteFilePath())
           == QDir::cleanPath(QFileInfo(m_radargram).absoluteFilePath());
}

bool SaveJournal::present(const QString &radargramPath)
{
    const QString path = CompanionNames::saveJournalFileName(JournalIo::realPath(radargramPath));
    struct stat st = {};
    return !path.isEmpty() && ::lstat(JournalIo::encoded(path).constData(), &st) == 0;
}

bool SaveJournal::held(const QString &radargramPath)
{
    const QString path = CompanionNames::saveJournalFileName(JournalIo::realPath(radargramPath));
    if (path.isEmpty())
        return false;
    const int fd = ::open(JournalIo::encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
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
    m_unfinishedSet = false;
    // A lock this object holds already becomes the journal: the lock is never let go between.
    const bool holding = m_fd >= 0 && m_kind == Kind::Lock && !m_building;
    if (m_fd >= 0 && !holding) {
        fail(QStringLiteral("a journal is being kept already"));
        return false;
    }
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
        if (tries == JournalIo::kLockTries) {
            m_busy = true;
            m_error = QStringLiteral("%1 is being written or moved by another program").arg(m_radargram);
            return false;
        }
        QString error;
        SetReport settled;
        const Recovery found = recover(m_radargram, &error, nullptr, nullptr, &settled);
        if (settled.journalStays()) {
            m_unfinishedSet = true;
            // The last save's set is not whole yet, and its journal must stay until it is: no
            // save of the radargram begins over it.
            m_error = QStringLiteral("the last save of %1 is not finished, and its journal stays until it is: %2")
                          .arg(m_radargram, settled.notWhole());
            return false;
        }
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
            fail(JournalIo::systemError(err));
            return false;
        }
    }
    // A replace's journal describes the file it replaces, whatever the size of the new one.
    m_originalSize = kind == Kind::Replace && !protectedFile.isNull() ? protectedFile.size() : originalSize;
    m_protected = protectedFile;
    m_regions.clear();
    m_foundSums.clear();
    m_newSize = m_originalSize;
    m_sealed = false;
    if (kind != Kind::Lock && !startJournal()) {
        m_building.reset();
        if (holding) {
            // The caller's lock stays held, as it was.
            m_kind = Kind::Lock;
            return false;
        }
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
    char head[JournalForm::kHeadSize];
    JournalForm::lockForm(head);
    if (err == 0 && !WholeIo::writeAt(lock.fd(), head, JournalForm::kHeadSize, 0, &err))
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
        fail(JournalIo::systemError(err));
        return false;
    }
    char head[JournalForm::kHeadSize] = {};
    std::memcpy(head, JournalForm::kHeadMagic, 8);
    qToLittleEndian<quint32>(quint32(m_kind), head + 8);
    qToLittleEndian<quint32>(m_protected.isNull() ? 0 : JournalForm::kNamesFile, head + 12);
    qToLittleEndian<qint64>(m_originalSize, head + 16);
    qToLittleEndian<quint64>(m_protected.device(), head + 24);
    qToLittleEndian<quint64>(m_protected.inode(), head + 32);
    qToLittleEndian<qint64>(m_protected.modifiedNs(), head + 40);
    qToLittleEndian<qint64>(m_protected.changedNs(), head + 48);
    if (!append(head, JournalForm::kHeadSize))
        return false;
    b.headCrc = b.crc;
    b.crc = 0;
    // What the save found, by its whole content: the next open shows a copy of the folder as
    // the save found it, or not. Its place is kept now, right after the head, and its sums are
    // written at the seal: a patch reads the whole file then anyway, and a replace reads it
    // beside the writing of its new file.
    struct stat st = {};
    const int fd = m_protected.isNull() ? -1 : JournalIo::openRegular(JournalIo::encoded(m_radargram), &st);
    if (fd < 0)
        return true;
    if (!JournalIo::sameIdentity(st, m_protected.device(), m_protected.inode()) || qint64(st.st_size) != m_originalSize
        || JournalIo::timeNs(st.st_mtim) != m_protected.modifiedNs()) {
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
        fail(JournalIo::systemError(e));
        return false;
    }
    b.written += room.size();
    if (m_kind == Kind::Patch) {
        ::close(fd);
        return true;
    }
    b.foundFd = fd;
    b.reading = std::thread(
        [&b] { b.foundRead = JournalIo::wholeSums(b.foundFd, b.foundSize, b.foundSums, &b.foundErr, &b.stopReading); });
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
    const QByteArray name = JournalIo::encoded(m_path);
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
        fail(JournalIo::systemError(err));
        return false;
    }
    b.crc = JournalIo::crcUpdate(b.crc, data, size);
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
    char head[JournalForm::kRecordHead] = {};
    qToLittleEndian<quint32>(JournalForm::kRegion, head);
    qToLittleEndian<qint64>(offset, head + 8);
    qToLittleEndian<qint64>(oldSize, head + 16);
    qToLittleEndian<qint64>(newSize, head + 24);
    const qint64 written = qMin(oldSize, newSize);
    const qint64 pieces = JournalIo::pieceCount(offset, written);
    QByteArray sums(4 * pieces, '\0');
    for (qint64 i = 0; i < pieces; ++i) {
        const qint64 start = qMax(offset, (JournalIo::firstPiece(offset) + i) * kPiece);
        const qint64 stop = qMin(offset + written, (JournalIo::firstPiece(offset) + i + 1) * kPiece);
        qToLittleEndian<quint32>(pieceSum(now + (start - offset), stop - start), sums.data() + 4 * i);
    }
    if (!append(head, JournalForm::kRecordHead) || !append(old, oldSize) || !append(sums.constData(), sums.size()))
        return false;
    m_regions.push_back({offset, oldSize, newSize});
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
    b.newReading = std::thread([&b] { b.newRead = JournalIo::wholeSums(b.newFd, b.newSize, b.newSums, &b.newErr, &b.stopReading); });
}

bool SaveJournal::name(const QString &replacement, const FileStamp &identity)
{
    // The content is told by the sums of every piece of the file as it lies beside the protected
    // one now: the very file read beside its flush, or read now.
    const QString path = QFileInfo(m_radargram).absolutePath() + QLatin1Char('/') + replacement;
    struct stat st = {};
    const int fd = JournalIo::openRegular(JournalIo::encoded(path), &st);
    std::vector<quint32> sums;
    int err = 0;
    const bool same = fd >= 0 && JournalIo::sameIdentity(st, identity.device(), identity.inode());
    bool summed = false;
    if (m_building && m_building->newReading.joinable()) {
        Building &b = *m_building;
        b.waitForNew();
        if (same && b.newRead && b.newSize == identity.size() && JournalIo::sameIdentity(b.newFile, identity.device(), identity.inode())) {
            sums.swap(b.newSums);
            summed = true;
        }
    }
    if (!summed)
        summed = same && JournalIo::wholeSums(fd, identity.size(), sums, &err);
    if (fd >= 0)
        ::close(fd);
    if (!summed) {
        fail(QStringLiteral("%1: %2").arg(path, err ? JournalIo::systemError(err) : QStringLiteral("not the file written")));
        return false;
    }
    const QByteArray bytes = replacement.toUtf8();
    char head[JournalForm::kRecordHead] = {};
    qToLittleEndian<quint32>(JournalForm::kReplacement, head);
    qToLittleEndian<qint64>(bytes.size(), head + 8);
    qToLittleEndian<quint64>(identity.device(), head + 16);
    qToLittleEndian<quint64>(identity.inode(), head + 24);
    char stamp[24] = {};
    qToLittleEndian<qint64>(identity.size(), stamp);
    qToLittleEndian<qint64>(identity.modifiedNs(), stamp + 8);
    qToLittleEndian<qint64>(JournalIo::kWholePiece, stamp + 16);
    QByteArray encodedSums(4 * qint64(sums.size()), '\0');
    for (size_t i = 0; i < sums.size(); ++i)
        qToLittleEndian<quint32>(sums[i], encodedSums.data() + 4 * i);
    return append(head, JournalForm::kRecordHead) && append(stamp, 24) && append(encodedSums.constData(), encodedSums.size())
        && append(bytes.constData(), bytes.size());
}

bool SaveJournal::keepUntouched()
{
    // The parts no region covers, read from the file the save protects: the next open knows from
    // them that a file is this one, untouched there, wherever it lies. The same read gives the
    // sums of the whole file as the save found it.
    struct stat st = {};
    const int fd = JournalIo::openRegular(JournalIo::encoded(m_radargram), &st);
    if (fd < 0 || m_protected.isNull() || !JournalIo::sameIdentity(st, m_protected.device(), m_protected.inode())) {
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
            parts.push_back({at, end - at, std::vector<quint32>(size_t(JournalIo::pieceCount(at, end - at, JournalIo::kWholePiece)))});
        at = i < m_regions.size() ? m_regions[i].offset + m_regions[i].size : m_originalSize;
    }
    // Each piece of the file gives the sums of the untouched parts within it.
    const auto untouchedIn = [&parts](qint64 index, const char *data, qint64 length) {
        const qint64 start = index * JournalIo::kWholePiece;
        const qint64 stop = start + length;
        auto p = std::upper_bound(parts.begin(), parts.end(), start,
                                  [](qint64 offset, const Part &part) { return offset < part.offset + part.size; });
        for (; p != parts.end() && p->offset < stop; ++p) {
            const qint64 from = qMax(start, p->offset);
            const qint64 to = qMin(stop, p->offset + p->size);
            p->sums[size_t(from / JournalIo::kWholePiece - p->offset / JournalIo::kWholePiece)] = wideSum(data + (from - start), to - from);
        }
    };
    Building &b = *m_building;
    int err = 0;
    const bool read = JournalIo::wholeSumsEach(fd, m_originalSize, b.foundSums, &err, untouchedIn);
    ::close(fd);
    if (!read) {
        fail(QStringLiteral("%1: %2").arg(m_radargram, err ? JournalIo::systemError(err) : QStringLiteral("ends early")));
        return false;
    }
    b.foundRead = true;
    QByteArray sums;
    for (const Part &part : parts) {
        char head[JournalForm::kRecordHead] = {};
        qToLittleEndian<quint32>(JournalForm::kUntouched, head);
        qToLittleEndian<qint64>(part.offset, head + 8);
        qToLittleEndian<qint64>(part.size, head + 16);
        qToLittleEndian<qint64>(JournalIo::kWholePiece, head + 24);
        sums.resize(4 * qint64(part.sums.size()));
        for (size_t i = 0; i < part.sums.size(); ++i)
            qToLittleEndian<quint32>(part.sums[i], sums.data() + 4 * i);
        if (!append(head, JournalForm::kRecordHead) || !append(sums.constData(), sums.size()))
            return false;
    }
    char head[JournalForm::kRecordHead] = {};
    qToLittleEndian<quint32>(JournalForm::kNewSize, head);
    qToLittleEndian<qint64>(m_newSize, head + 8);
    return append(head, JournalForm::kRecordHead);
}

bool SaveJournal::writeFound(quint32 *crc)
{
    Building &b = *m_building;
    *crc = 0;
    if (b.foundAt < 0)
        return true;
    b.waitForFound();
    if (!b.foundRead) {
        fail(QStringLiteral("%1: %2").arg(m_radargram, b.foundErr ? JournalIo::systemError(b.foundErr) : QStringLiteral("ends early")));
        return false;
    }
    QByteArray record(b.foundLength(), '\0');
    qToLittleEndian<quint32>(JournalForm::kFound, record.data());
    qToLittleEndian<qint64>(b.foundSize, record.data() + 8);
    qToLittleEndian<qint64>(b.foundModified, record.data() + 16);
    qToLittleEndian<qint64>(JournalIo::kWholePiece, record.data() + 24);
    for (size_t i = 0; i < b.foundSums.size(); ++i)
        qToLittleEndian<quint32>(b.foundSums[i], record.data() + JournalForm::kRecordHead + 4 * i);
    int err = 0;
    if (!WholeIo::writeAt(b.file.fd(), record.constData(), record.size(), b.foundAt, &err)) {
        fail(JournalIo::systemError(err));
        return false;
    }
    *crc = JournalIo::crcUpdate(0, record.constData(), record.size());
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
    const qint64 afterFound = b.written - JournalForm::kHeadSize - b.foundLength();
    const uLong crc = ::crc32_combine(::crc32_combine(b.headCrc, foundCrc, z_off_t(b.foundLength())), b.crc, z_off_t(afterFound));
    char tail[JournalForm::kTailSize] = {};
    std::memcpy(tail, JournalForm::kTailMagic, 8);
    qToLittleEndian<qint64>(b.written, tail + 8);
    qToLittleEndian<quint32>(quint32(crc), tail + 16);
    int err = 0;
    if (!WholeIo::writeAt(b.file.fd(), tail, JournalForm::kTailSize, b.written, &err)) {
        fail(JournalIo::systemError(err));
        return false;
    }
    // On the disk, then over the lock in one step, still locked: from the rename on, the name
    // leads to the complete journal, and once the folder is on the disk too, the file may change.
    if (::fsync(b.file.fd()) != 0) {
        fail(JournalIo::systemError(errno));
        return false;
    }
    err = b.file.putOver(m_path);
    if (err != 0) {
        fail(JournalIo::systemError(err));
        return false;
    }
    ::close(m_fd);
    m_fd = b.file.take();
    if (m_kind == Kind::Patch && b.foundRead)
        m_foundSums.swap(b.foundSums);
    m_building.reset();
    QString error;
    if (!syncFolder(QFileInfo(m_path).absolutePath(), &error)) {
        fail(error);
        return false;
    }
    m_sealed = true;
    return true;
}

namespace {

// The records (8) that name the files of a set, as the journal holds them.
QByteArray setRecords(const SaveSet &set)
{
    QByteArray records;
    for (const SaveSet::Entry &e : set.entries()) {
        const QByteArray name = QFileInfo(e.finalPath).fileName().toUtf8();
        const QByteArray temporary = e.removal ? QByteArray() : QFileInfo(e.temporaryPath).fileName().toUtf8();
        QByteArray record(JournalForm::kRecordHead + 4 * qint64(e.sums.size()) + 16, '\0');
        qToLittleEndian<quint32>(JournalForm::kCompanion, record.data());
        qToLittleEndian<qint64>(e.removal ? JournalForm::kCompanionRemoval : JournalForm::kCompanionWrite, record.data() + 8);
        qToLittleEndian<qint64>(e.size, record.data() + 16);
        qToLittleEndian<qint64>(JournalIo::kWholePiece, record.data() + 24);
        char *at = record.data() + JournalForm::kRecordHead;
        for (quint32 sum : e.sums) {
            qToLittleEndian<quint32>(sum, at);
            at += 4;
        }
        qToLittleEndian<qint64>(name.size(), at);
        qToLittleEndian<qint64>(temporary.size(), at + 8);
        records += record + name + temporary;
        if (e.removal)
            continue;
        // What the write replaces: the next reader that finishes the set keeps any other file.
        const bool file = e.found == SaveSet::Entry::Found::File;
        QByteArray replaced(JournalForm::kRecordHead + (file ? 4 * qint64(e.foundSums.size()) : 0), '\0');
        qToLittleEndian<quint32>(JournalForm::kReplaced, replaced.data());
        qToLittleEndian<qint64>(file                                            ? JournalForm::kReplacedFile
                                : e.found == SaveSet::Entry::Found::Nothing ? JournalForm::kReplacedNothing
                                                                              : JournalForm::kReplacedOther,
                                replaced.data() + 8);
        qToLittleEndian<qint64>(file ? e.foundSize : 0, replaced.data() + 16);
        qToLittleEndian<qint64>(JournalIo::kWholePiece, replaced.data() + 24);
        for (size_t i = 0; file && i < e.foundSums.size(); ++i)
            qToLittleEndian<quint32>(e.foundSums[i], replaced.data() + JournalForm::kRecordHead + 4 * i);
        records += replaced;
    }
    return records;
}

} // namespace

bool SaveJournal::nameSet(const SaveSet &set)
{
    if (!m_building || m_kind == Kind::Lock) {
        fail(QStringLiteral("no journal is being written"));
        return false;
    }
    const QByteArray records = setRecords(set);
    return append(records.constData(), records.size());
}

bool SaveJournal::patchedSums(int fd, qint64 size, std::vector<quint32> *sums)
{
    // Only the pieces a region wrote, and those from where the size changed on, differ from what
    // the save found: a few labels cost a few reads.
    const qint64 pieces = JournalIo::pieceCount(0, size, JournalIo::kWholePiece);
    std::vector<bool> changed(size_t(pieces), false);
    const auto mark = [&](qint64 from, qint64 to) {
        for (qint64 p = from / JournalIo::kWholePiece; p < pieces && p * JournalIo::kWholePiece < to; ++p)
            changed[size_t(p)] = true;
    };
    for (const Kept &r : m_regions)
        mark(r.offset, r.offset + qMax(r.size, r.newSize));
    mark((qMin(m_originalSize, size) / JournalIo::kWholePiece) * JournalIo::kWholePiece, size);
    sums->assign(size_t(pieces), 0);
    std::vector<char> piece(static_cast<size_t>(JournalIo::kWholePiece));
    for (qint64 p = 0; p < pieces; ++p) {
        if (!changed[size_t(p)] && size_t(p) < m_foundSums.size()) {
            (*sums)[size_t(p)] = m_foundSums[size_t(p)];
            continue;
        }
        const qint64 start = p * JournalIo::kWholePiece;
        const qint64 n = qMin(JournalIo::kWholePiece, size - start);
        int err = 0;
        if (!WholeIo::readAt(fd, piece.data(), n, start, &err)) {
            fail(QStringLiteral("%1: %2").arg(m_radargram, err ? JournalIo::systemError(err) : QStringLiteral("ends early")));
            return false;
        }
        (*sums)[size_t(p)] = wideSum(piece.data(), n);
    }
    return true;
}

bool SaveJournal::holdSet(const SaveSet &set)
{
    if (m_fd < 0) {
        fail(QStringLiteral("the radargram's lock is not held"));
        return false;
    }
    m_building.reset();
    // The radargram as the set's save leaves it: where it lies, and by its whole content.
    struct stat st = {};
    const int fd = JournalIo::openRegular(JournalIo::encoded(m_radargram), &st);
    if (fd < 0) {
        fail(QStringLiteral("%1: %2").arg(m_radargram, JournalIo::systemError(errno ? errno : ENOENT)));
        return false;
    }
    std::vector<quint32> sums;
    int err = 0;
    const bool patched = m_sealed && m_kind == Kind::Patch && !m_foundSums.empty();
    const bool summed = patched ? patchedSums(fd, st.st_size, &sums) : JournalIo::wholeSums(fd, st.st_size, sums, &err);
    const FileStamp stamp = FileStamp::ofDescriptor(fd);
    ::close(fd);
    if (!summed) {
        if (!patched)
            fail(QStringLiteral("%1: %2").arg(m_radargram, err ? JournalIo::systemError(err) : QStringLiteral("ends early")));
        return false;
    }
    QByteArray journal(JournalForm::kHeadSize + JournalForm::kRecordHead + 4 * qint64(sums.size()), '\0');
    char *head = journal.data();
    std::memcpy(head, JournalForm::kHeadMagic, 8);
    qToLittleEndian<quint32>(quint32(Kind::Companions), head + 8);
    qToLittleEndian<quint32>(JournalForm::kNamesFile, head + 12);
    qToLittleEndian<qint64>(stamp.size(), head + 16);
    qToLittleEndian<quint64>(stamp.device(), head + 24);
    qToLittleEndian<quint64>(stamp.inode(), head + 32);
    qToLittleEndian<qint64>(stamp.modifiedNs(), head + 40);
    qToLittleEndian<qint64>(stamp.changedNs(), head + 48);
    char *found = head + JournalForm::kHeadSize;
    qToLittleEndian<quint32>(JournalForm::kFound, found);
    qToLittleEndian<qint64>(stamp.size(), found + 8);
    qToLittleEndian<qint64>(stamp.modifiedNs(), found + 16);
    qToLittleEndian<qint64>(JournalIo::kWholePiece, found + 24);
    for (size_t i = 0; i < sums.size(); ++i)
        qToLittleEndian<quint32>(sums[i], found + JournalForm::kRecordHead + 4 * i);
    journal += setRecords(set);
    char tail[JournalForm::kTailSize] = {};
    std::memcpy(tail, JournalForm::kTailMagic, 8);
    qToLittleEndian<qint64>(journal.size(), tail + 8);
    qToLittleEndian<quint32>(JournalIo::crcUpdate(0, journal.constData(), journal.size()), tail + 16);
    journal.append(tail, JournalForm::kTailSize);
    // Whole and on the disk before it takes the name, in place of the lock or the patch journal
    // by one rename: a crash leaves the one or the other, whole.
    NamelessFile file;
    err = file.make(m_path);
    if (err == 0)
        WholeIo::writeAt(file.fd(), journal.constData(), journal.size(), 0, &err);
    if (err == 0 && ::fsync(file.fd()) != 0)
        err = errno;
    if (err == 0)
        err = file.putOver(m_path);
    if (err != 0) {
        fail(JournalIo::systemError(err));
        return false;
    }
    ::close(m_fd);
    m_fd = file.take();
    m_kind = Kind::Companions;
    m_sealed = true;
    m_regions.clear();
    m_foundSums.clear();
    QString error;
    if (!syncFolder(QFileInfo(m_path).absolutePath(), &error)) {
        fail(error);
        return false;
    }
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
    // crash leaves is the journal or the lock, whole. The lock's bytes are on the disk before its
    // name, or a power cut could leave the name over nothing, which reads as a journal cut short
    // and a save that may not have finished. The folder too after a patch, so that its journal
    // cannot come back after a power cut and take back a save that finished.
    const bool durably = m_kind == Kind::Patch;
    NamelessFile lock;
    int err = lock.make(m_path);
    char head[JournalForm::kHeadSize];
    JournalForm::lockForm(head);
    if (err == 0)
        WholeIo::writeAt(lock.fd(), head, JournalForm::kHeadSize, 0, &err);
    if (err == 0 && ::fdatasync(lock.fd()) != 0 && errno != EINVAL && errno != EROFS)
        err = errno;
    if (err == 0)
        err = lock.putOver(m_path);
    if (err != 0) {
        m_error = QStringLiteral("%1: %2").arg(m_path, JournalIo::systemError(err));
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
    const QByteArray name = JournalIo::encoded(m_path);
    bool removed = true;
    // Only the file this process holds: the name must still lead to it.
    if (::fstat(m_fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino && ::unlink(name.constData()) != 0 && errno != ENOENT) {
        error = QStringLiteral("%1: %2").arg(m_path, JournalIo::systemError(errno));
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
    JournalForm::Contents c;
    QString error;
    bool ok = JournalForm::readJournal(m_fd, m_path, &c, &error) && c.form == JournalForm::Contents::Form::Complete;
    if (ok) {
        const int fd = ::open(JournalIo::encoded(m_radargram).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            error = QStringLiteral("%1: %2").arg(m_radargram, JournalIo::systemError(errno));
            ok = false;
        } else {
            ok = JournalVerdict::rollBack(m_fd, m_path, c, fd, m_radargram, &error, writtenEnd);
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
    if (::unlink(JournalIo::encoded(journalPath).constData()) != 0 && errno != ENOENT) {
        *error = QStringLiteral("%1: %2").arg(journalPath, JournalIo::systemError(errno));
        return false;
    }
    return !durably || SaveJournal::syncFolder(QFileInfo(journalPath).absolutePath(), error);
}

// The first number N for which neither "<journal>.set-aside[.N]" nor, where a save's content is to
// be kept, "<radargram>.set-aside[.N].<suffix>" is taken; 0 when none is free.
int freeAsideNumber(const QString &journalPath, const QString &radargramPath, bool withContent)
{
    for (int n = 1; n <= kSetAsideNames; ++n) {
        if (QFileInfo::exists(asideName(journalPath, n)) || (withContent && QFileInfo::exists(keptContentName(radargramPath, n))))
            continue;
        return n;
    }
    return 0;
}

// Sets the journal at `path` aside, applied to nothing, where the user can see it (an earlier one
// set aside under that name stays: the next free number is taken). What may be that save's only
// copy of its content goes first, under names the user can open, while the journal still holds
// the lock: the replacing save's finished radargram (`replacement`), temporary files of the
// radargram that the journal cannot name (`unnamed`), and the files of its set. False with the
// reason when the journal cannot be moved.
bool setJournalAside(const QString &path, const QString &radargramPath, const JournalForm::Contents &c,
                     const JournalVerdict::Verdict &v, QString *aside, QString *content, SaveJournal::SetReport *set,
                     QString *reason)
{
    const bool anyContent = !v.replacement.isEmpty() || !v.unnamed.isEmpty();
    int number = freeAsideNumber(path, radargramPath, anyContent);
    if (number == 0) {
        *reason = QStringLiteral("%1: %2").arg(path, JournalIo::systemError(EEXIST));
        return false;
    }
    SaveJournal::SetReport ignored;
    SaveJournal::SetReport &report = set ? *set : ignored;
    // Each under the next free name: the file the journal names as its save's new radargram is
    // told as that; those it cannot tell apart (it lost that name) are told as what they are.
    int n = number;
    const auto keep = [&](const QString &file) {
        for (; n <= kSetAsideNames; ++n) {
            const QString kept = keptContentName(radargramPath, n);
            const int e = JournalIo::renameNoReplace(JournalIo::encoded(file), JournalIo::encoded(kept));
            if (e == EEXIST)
                continue;
            ++n;
            return e == 0 ? kept : QString();
        }
        return QString();
    };
    if (!v.replacement.isEmpty()) {
        const QString kept = keep(v.replacement);
        if (content && !kept.isEmpty())
            *content = kept;
    }
    for (const QString &file : v.unnamed)
        if (const QString kept = keep(file); !kept.isEmpty())
            report.unsure << QFileInfo(kept).fileName();
    JournalSet::keepAside(c, radargramPath, number, &report);
    // Last, so that nothing of that save lies unheld under a temporary name once the journal is
    // gone from its place.
    int err = EEXIST;
    QString setAsideAs;
    for (int n = number; n <= kSetAsideNames && err == EEXIST; ++n) {
        setAsideAs = asideName(path, n);
        err = JournalIo::renameNoReplace(JournalIo::encoded(path), JournalIo::encoded(setAsideAs));
    }
    if (err != 0) {
        *reason = QStringLiteral("%1: %2").arg(path, JournalIo::systemError(err));
        return false;
    }
    if (aside)
        *aside = setAsideAs;
    return SaveJournal::syncFolder(QFileInfo(path).absolutePath(), reason);
}

} // namespace

QString SaveJournal::SetReport::notWhole() const
{
    QStringList items;
    for (qsizetype i = 0; i < unplaced.size(); ++i) {
        const QString &name = unplaced.at(i);
        const QString &keptAs = unplacedKeptAs.value(i);
        items << (keptAs == name ? QStringLiteral("%1 (to be removed: %2)").arg(name, unplacedWhy.value(i))
                                 : QStringLiteral("%1 (kept as %2: %3)").arg(name, keptAs, unplacedWhy.value(i)));
    }
    if (!unflushed.isEmpty())
        items << QStringLiteral("the folder could not be flushed (%1)").arg(unflushed);
    return items.join(QStringLiteral(", "));
}

SaveJournal::Recovery SaveJournal::recover(const QString &radargramName, QString *error, QString *aside, QString *content,
                                           SetReport *set)
{
    const QString radargramPath = JournalIo::realPath(radargramName);
    const QString path = CompanionNames::saveJournalFileName(radargramPath);
    if (path.isEmpty())
        return Recovery::None;
    int fd = -1;
    QString reason;
    JournalForm::Contents c;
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
        c.form = JournalForm::Contents::Form::NotOurs;
        break;
    case Lock::Taken:
        if (!JournalForm::readJournal(fd, path, &c, &reason)) {
            ::close(fd);
            *error = reason;
            return Recovery::Failed;
        }
        JournalForm::inferKind(&c);
        break;
    }
    // A record naming a file that is not of the radargram's set refuses the whole journal: none
    // of its records is acted on.
    const QString refused = JournalSet::refuseOutsiders(&c, radargramPath);
    if (set)
        set->refused = refused;
    const JournalVerdict::Verdict v = JournalVerdict::judge(fd, path, c, radargramPath);
    const Recovery found = v.recovery;
    if (set)
        set->kindUnknown = c.headRead && !c.kindRead && !c.kindInferred && !c.third;
    bool ok = v.ok;
    if (!ok)
        reason = v.reason;
    SaveJournal::SetReport ignored;
    SaveJournal::SetReport &report = set ? *set : ignored;
    const bool toSetAside = found == Recovery::SetAside || found == Recovery::Doubtful || found == Recovery::NotReplaced
                            || found == Recovery::SetNotFinished || found == Recovery::NotAJournal;
    if (ok && toSetAside) {
        ok = setJournalAside(path, radargramPath, c, v, aside, content, set, &reason);
    } else if (ok) {
        // The set goes with the radargram: finished beside its new content, undone beside its old.
        if (found == Recovery::KeptNew) {
            // What the finishing keeps beside a file changed since the save, and what of the set
            // nobody holds where records were lost with the rest of the journal (that save's only
            // copy of a file), stays where the user sees it, named after a free kept name.
            const int n = freeAsideNumber(path, radargramPath, true);
            JournalSet::finish(fd, c, radargramPath, qMax(1, n), &report);
            if (c.form != JournalForm::Contents::Form::Complete && n > 0)
                JournalSet::keepAside(c, radargramPath, n, &report);
        } else if (found == Recovery::KeptOld || found == Recovery::RolledBack || found == Recovery::NeverMade)
            JournalSet::undo(c, radargramPath, &report);
        // Settled: the replacing save's temporary file is its own to remove, then the journal.
        if (!v.replacement.isEmpty() && ::unlink(JournalIo::encoded(v.replacement).constData()) != 0 && errno != ENOENT) {
            reason = QStringLiteral("%1: %2").arg(v.replacement, JournalIo::systemError(errno));
            ok = false;
        }
        // A set not whole on the disk yet keeps its journal: the next reader finishes it, and
        // names what is not in place until it is.
        if (ok && !report.journalStays())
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
