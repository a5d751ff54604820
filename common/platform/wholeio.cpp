#include "wholeio.h"

#include <cerrno>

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

bool WholeIo::readAt(int fd, char *data, qint64 size, qint64 offset, int *err)
{
    return whole(size, err, 0, [&](qint64 done, size_t n) { return ::pread(fd, data + done, n, off_t(offset + done)); });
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
