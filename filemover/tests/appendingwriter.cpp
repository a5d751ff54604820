// A writer of a radargram as the recording is one: it holds the radargram's lock (its save
// journal, taken with nothing to protect) from the file's creation to its close, and appends to
// the file meanwhile, a block at a time with pauses between, as traces come.
//
//   appendingwriter RADARGRAM PAUSE_MS
//
// Prints "WRITING" once the file is locked and open (made when it was not there), appends block
// after block (block k: 4096 bytes of appendedBlock(k)) until its standard input ends, then
// flushes and closes the file, lets the lock go and prints "WROTE <blocks>". Exit code 0, or 2
// with the reason on the standard error (another program holding the lock among them).
#include "appendedblocks.h"
#include "filestamp.h"
#include "savejournal.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 2;
}

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return fail(QStringLiteral("usage: appendingwriter RADARGRAM PAUSE_MS"));
    const QString radargram = QFile::decodeName(argv[1]);
    const int pauseMs = QByteArray(argv[2]).toInt();

    SaveJournal lock(radargram);
    if (!lock.begin(SaveJournal::Kind::Lock, 0, FileStamp::of(radargram)))
        return fail(lock.errorString());
    const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(QStringLiteral("%1: %2").arg(radargram, QString::fromLocal8Bit(std::strerror(errno))));
    say("WRITING");

    qint64 blocks = 0;
    for (;;) {
        const QByteArray block = appendedBlock(blocks);
        if (::write(fd, block.constData(), size_t(block.size())) != block.size())
            return fail(QStringLiteral("%1: a block could not be written").arg(radargram));
        ++blocks;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, pauseMs);
        if (ready > 0) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        return fail(QStringLiteral("%1 could not be closed").arg(radargram));
    if (!lock.finish())
        return fail(lock.errorString());
    say(qPrintable(QStringLiteral("WROTE %1").arg(blocks)));
    return 0;
}
