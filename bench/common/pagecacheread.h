#pragma once

#include "hugepagememory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

// Reads `size` bytes of an open file into `buffer` in 8 MB reads; the bytes read.
inline off_t readInBlocks(int fd, char *buffer, off_t size)
{
    off_t done = 0;
    while (buffer && done < size) {
        const ssize_t n = ::read(fd, buffer + done, size_t(std::min<off_t>(8 << 20, size - done)));
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// The anchor of the loading benchmarks: the whole file, from the page cache, into a fresh
// huge-page buffer in 8 MB reads; the floor for a loader that has to put every byte somewhere
// new. Seconds, or -1 when the file cannot be read.
// With `touched` (at least the file's size, written before), the file goes there instead: the
// cost of the bytes alone.
inline double readIntoHugePages(const QString &path, char *touched = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    char *buffer = touched ? touched : static_cast<char *>(HugePageMemory::allocate(size_t(size)));
    const off_t done = readInBlocks(fd, buffer, size);
    ::close(fd);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!touched)
        HugePageMemory::release(buffer, size_t(size));
    return done == size ? seconds : -1;
}
