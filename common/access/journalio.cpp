/*
 * Gives journal code its file primitives: error text, checksums, locking, renaming, opening and
 * positioned reads. The functions keep no state between calls; they report failure through a
 * return value plus an errno-style code or message. In the reads, a code of zero beside a failure
 * means the file ended too soon, which readFailure and readFileAt turn into a separate outcome.
 */
#include "journalio.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace JournalIo {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString readFailure(const QString &path, int err)
{
    return QStringLiteral("%1: %2").arg(path, err ? systemError(err) : QStringLiteral("ends early"));
}

quint32 crcUpdate(quint32 crc, const char *data, qint64 size)
{
    while (size > 0) {
        // zlib takes a 32-bit length, so larger buffers go in steps of at most 1 GiB, each
        // continuing the previous sum.
        const uInt n = uInt(qMin<qint64>(size, 1 << 30));
        crc = quint32(::crc32(crc, reinterpret_cast<const Bytef *>(data), n));
        data += n;
        size -= n;
    }
    return crc;
}

bool wholeSums(int fd, qint64 size, std::vector<quint32> &sums, int *err, const std::atomic<bool> *stop)
{
    return wholeSumsEach(fd, size, sums, err, [](qint64, const char *, qint64) {}, stop);
}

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
            // Spreads the pieces evenly, the last ending at the file's end: with 33 pieces of 4096
            // bytes and 1000000 bytes, they start at 0, 31122 and so on up to 995904.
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
    // The zeroed l_len extends the lock to the end of the file however it grows, and open file
    // description locks need l_pid zero.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse to replace: a look first, for want of better.
    struct stat st = {};
    // lstat also counts a dangling symbolic link as an occupied name.
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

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

int openRegular(const QByteArray &path, struct stat *st)
{
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open; the type is then checked on
    // the descriptor itself, which the caller must close.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readFileAt(int fd, char *data, qint64 size, qint64 offset, bool *shortFile, QString *error)
{
    int err = 0;
    if (WholeIo::readAt(fd, data, size, offset, &err))
        return true;
    // Neither output is cleared on success, so the caller initialises both.
    if (err == 0)
        *shortFile = true;
    else
        *error = systemError(err);
    return false;
}

} // namespace JournalIo
