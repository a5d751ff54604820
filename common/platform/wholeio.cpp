#include "wholeio.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <unistd.h>

namespace {

// `io(done)` moves up to the given bytes from `done` on; `atZero` is the error of a call that
// moves none.
template <typename Io>
bool whole(qint64 size, int *err, int atZero, Io io, qint64 *moved = nullptr)
{
    if (moved)
        *moved = 0;
    for (qint64 done = 0; done < size;) {
        const ssize_t n = io(done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *err = n < 0 ? errno : atZero;
            return false;
        }
        done += n;
        if (moved)
            *moved = done;
    }
    return true;
}

} // namespace

bool WholeIo::readAt(int fd, char *data, qint64 size, qint64 offset, int *err, qint64 *moved)
{
    return whole(
        size, err, 0, [&](qint64 done, size_t n) { return ::pread(fd, data + done, n, off_t(offset + done)); }, moved);
}

bool WholeIo::writeAt(int fd, const char *data, qint64 size, qint64 offset, int *err, qint64 *moved)
{
    return whole(
        size, err, ENOSPC, [&](qint64 done, size_t n) { return ::pwrite(fd, data + done, n, off_t(offset + done)); }, moved);
}

bool WholeIo::read(int fd, char *data, qint64 size, int *err)
{
    return whole(size, err, 0, [&](qint64 done, size_t n) { return ::read(fd, data + done, n); });
}

bool WholeIo::write(int fd, const char *data, qint64 size, int *err)
{
    return whole(size, err, ENOSPC, [&](qint64 done, size_t n) { return ::write(fd, data + done, n); });
}

bool WholeIo::copy(int from, int to, qint64 size, int *err)
{
    const bool toTheEnd = size < 0;
    // The kernel's copy takes at most this much a call; the buffer holds this much.
    constexpr qint64 kKernelStep = qint64(1) << 30;
    constexpr qint64 kBufferBytes = qint64(8) << 20;
    const auto left = [&](qint64 done, qint64 most) { return toTheEnd ? most : std::min(most, size - done); };
    loff_t in = 0;
    loff_t out = 0;
    while (toTheEnd || in < size) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(left(in, kKernelStep)), 0);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        if (n == 0) {
            if (toTheEnd)
                return true;
            *err = 0;
            return false;
        }
        // Not between these two files (other file systems, a kernel without it): the rest goes
        // through a buffer, from where the kernel stopped.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break;
        *err = errno;
        return false;
    }
    if (!toTheEnd && in >= size)
        return true;
    std::vector<char> buffer(size_t(std::max<qint64>(1, left(in, kBufferBytes))));
    for (;;) {
        const qint64 want = left(in, qint64(buffer.size()));
        if (want <= 0)
            return true;
        // Up to the file's end: what it holds is copied, and then a sized copy fails.
        qint64 got = 0;
        const bool whole = readAt(from, buffer.data(), want, in, err, &got);
        if (!whole && *err != 0)
            return false;
        if (got > 0 && !writeAt(to, buffer.data(), got, out, err))
            return false;
        in += got;
        out += got;
        if (!whole)
            return toTheEnd;
    }
}
