/*
 * Loops over preadv until the pieces are full, moving the offset itself; the plain-buffer overload
 * goes to WholeIo.
 */
#include "scatteredread.h"

#include "wholeio.h"

#include <cerrno>

#include <sys/uio.h>
#include <unistd.h>

bool ScatteredRead::fill(int fd, iovec *pieces, int count, qint64 offset)
{
    while (count > 0) {
        const ssize_t n = ::preadv(fd, pieces, qMin(count, kMaxPieces), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += n;
        size_t left = size_t(n);
        // Skips the filled pieces and trims the next: with pieces of 100 and 50 bytes, a read of
        // 120 leaves 30 bytes to fill from byte 20.
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char *>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return true;
}

bool ScatteredRead::fill(int fd, char *data, qint64 size, qint64 offset)
{
    int err = 0;
    return WholeIo::readAt(fd, data, size, offset, &err);
}
