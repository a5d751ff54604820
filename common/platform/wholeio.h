#pragma once

#include <QtGlobal>

// Reads, writes and copies of a whole block through file descriptors, as often as the system
// takes part of it and through interruptions by signals: the one loop every reader and writer of
// radargrams, journals, archives and their copies goes through.
class WholeIo
{
public:
    // All `size` bytes at `offset` (pread/pwrite). False with the system's error in `*err`; a read
    // that meets the file's end gives 0 there, a write the system takes nothing of gives ENOSPC.
    // `moved`, when given, receives how much of `data` was read, or reached the file, also on
    // failure.
    static bool readAt(int fd, char *data, qint64 size, qint64 offset, int *err, qint64 *moved = nullptr);
    static bool writeAt(int fd, const char *data, qint64 size, qint64 offset, int *err, qint64 *moved = nullptr);
    // All `size` bytes at the descriptor's position (read/write), the same way.
    static bool read(int fd, char *data, qint64 size, int *err);
    static bool write(int fd, const char *data, qint64 size, int *err);

    // The first `size` bytes of `from` into `to` at the same offsets, or, with a negative
    // `size`, everything `from` holds; the descriptors' positions are left as they are. In the
    // kernel where it can (on one file system it may share the blocks instead of writing them),
    // else through a buffer. False with the system's error in `*err`; a `from` that ends before
    // `size` bytes gives 0 there.
    static bool copy(int from, int to, qint64 size, int *err);
};
