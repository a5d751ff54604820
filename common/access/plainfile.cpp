/*
 * Examines and opens files by what lies under the name itself, so a symbolic link in the last
 * place is not followed; only sameFile() resolves links.
 */
#include "plainfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat() describes a link, not its target, so a dangling link still exists; any failure, even a
// denied folder, reads as absent.
bool linkStatus(const QString &path, struct stat *st)
{
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

} // namespace

bool PlainFile::exists(const QString &path)
{
    struct stat st {};
    return linkStatus(path, &st);
}

bool PlainFile::isRegular(const QString &path)
{
    struct stat st {};
    return linkStatus(path, &st) && S_ISREG(st.st_mode);
}

bool PlainFile::openForReading(QFile &file, const QString &path, QString *error)
{
    auto failed = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (path.isEmpty())
        return failed(QStringLiteral("no file name"));
    // O_NONBLOCK: opening a pipe for reading would wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Saved first, as building the message may change errno.
        const int code = errno;
        return failed(code == ELOOP ? QStringLiteral("%1 is a symbolic link").arg(path)
                                    : QString::fromLocal8Bit(std::strerror(code)));
    }
    // Asks the open descriptor, not the path, so a rename in between cannot change which file is
    // judged.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(QStringLiteral("%1 is not a regular file").arg(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failed(file.errorString());
    }
    return true;
}

bool PlainFile::sameFile(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    // A missing file has an empty canonical path; without the check, two different missing names
    // would compare equal.
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}
