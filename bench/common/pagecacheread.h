#pragma once

#include "hugepagememory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

// The anchor of the loading benchmarks: the whole file, from the page cache, into a fresh
// huge-page buffer in 8 MB reads; the floor for a loader that has to put every byte somewhere
// new. Seconds, or -1 when the file cannot be read.
inline double readIntoHugePages(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    char *buffer = static_cast<char *>(HugePageMemory::allocate(size_t(size)));
    off_t done = 0;
    while (buffer && done < size) {
        const ssize_t n = ::read(fd, buffer + done, size_t(std::min<off_t>(8 << 20, size - done)));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    const double seconds = timer.nsecsElapsed() / 1e9;
    HugePageMemory::release(buffer, size_t(size));
    return done == size ? seconds : -1;
}
