#pragma once

#include <QtGlobal>

// Reads and writes of a whole block through a file descriptor, as often as the system takes part
// of it and through interruptions by signals: the one loop every writer of radargrams, journals
// and archives goes through.
class WholeIo
{
public:
    // All `size` bytes at `offset` (pread/pwrite). False with the system's error in `*err`; a read
    // that meets the file's end gives 0 there, a write the system takes nothing of gives ENOSPC.
    static bool readAt(int fd, char *data, qint64 size, qint64 offset, int *err);
    // `moved`, when given, receives how much of `data` reached the file, also on failure.
    static bool writeAt(int fd, const char *data, qint64 size, qint64 offset, int *err, qint64 *moved = nullptr);
    // All `size` bytes at the descriptor's position (read/write), the same way.
    static bool read(int fd, char *data, qint64 size, int *err);
    static bool write(int fd, const char *data, qint64 size, int *err);
};
