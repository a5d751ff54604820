#include "filemover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes out of scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Copies the rest of `in` to `out`: in the kernel where the file systems allow it, else through a
// buffer. False with errno set.
bool copyContent(int in, int out)
{
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            // A pair of file systems (or a kernel) that cannot copy this way: the same bytes
            // through a buffer, from where the kernel stopped.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return false;
            kernelCopy = false;
        }
        char buffer[1 << 16];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

// Gives `from` the name `to` unless something already has that name.
bool renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that kind of rename: a second name refuses an existing one as well.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Nor links (FAT): checked first, then renamed.
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

FileMover::FileMover(const QString &folder, QTextStream &out)
    : m_folder(QDir(folder).absolutePath())
    , m_out(out)
{
}

void FileMover::run()
{
    // The radargrams are listed once, before anything moves.
    const QStringList radargrams = QDir(m_folder).entryList({QStringLiteral("*.gpr2")}, QDir::Files, QDir::Name);
    for (const QString &name : radargrams)
        moveSet(name);
}

QStringList FileMover::filesOfSet(const QStringList &names, const QString &base)
{
    const QString prefix = base + QLatin1Char('.');
    QStringList set;
    for (const QString &name : names)
        if (name.startsWith(prefix, Qt::CaseSensitive) && name.size() > prefix.size())
            set << name;
    return set;
}

void FileMover::moveSet(const QString &radargram)
{
    QString base = radargram;
    base.remove(QStringLiteral(".gpr2"), Qt::CaseSensitive);
    const QString target = QFileInfo(m_folder + QLatin1Char('/') + base).absoluteFilePath();
    // Why the set stays where it is; empty while it can move.
    QString failure;

    bool madeFolder = false;
    if (QFileInfo::exists(target)) {
        print(QStringLiteral("Directory %1 already exist").arg(target));
    } else if (::mkdir(QFile::encodeName(target).constData(), 0777) == 0) {
        print(QStringLiteral("Directory %1 has been created").arg(target));
        madeFolder = true;
    } else {
        failure = QStringLiteral("cannot create directory %1: %2").arg(target, qt_error_string(errno));
        print(QStringLiteral("ERROR! Cannot create directory %1").arg(target));
    }

    // Listed again for every set: what an earlier set took along is no longer here. The
    // radargram goes first: it is the largest, and the one a failure most likely stops at.
    QStringList files = filesOfSet(QDir(m_folder).entryList(QDir::Files, QDir::Name), base);
    if (files.removeAll(radargram) > 0)
        files.prepend(radargram);

    QStringList copies;
    for (const QString &name : std::as_const(files)) {
        if (!failure.isEmpty())
            break;
        const QString source = m_folder + QLatin1Char('/') + name;
        const QString destination = target + QLatin1Char('/') + name;
        QString reason;
        if (!copyFile(source, destination, &reason)) {
            print(QStringLiteral("ERROR! Cannot copy file %1 to %2").arg(source, destination));
            failure = QStringLiteral("cannot copy file %1 to %2: %3").arg(source, destination, reason);
            break;
        }
        print(QStringLiteral("File %1 has been copied to %2").arg(source, destination));
        copies << destination;
    }

    if (!failure.isEmpty()) {
        // The set stays together where it was: the copies made so far go again.
        for (const QString &copy : std::as_const(copies)) {
            if (QFile::remove(copy))
                print(QStringLiteral("Copy %1 has been removed").arg(copy));
            else
                print(QStringLiteral("ERROR! Cannot remove copy %1").arg(copy));
        }
        if (madeFolder && QDir(m_folder).rmdir(base))
            print(QStringLiteral("Directory %1 has been removed").arg(target));
        if (!files.isEmpty())
            print(QStringLiteral("ERROR! File set %1 stays in %2, nothing moved: %3").arg(base, m_folder, failure));
        return;
    }

    // Every copy is whole on the disk and named in its folder before any source goes.
    if (!copies.isEmpty()) {
        Descriptor folder{::open(QFile::encodeName(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (folder.fd >= 0)
            ::fsync(folder.fd);
    }
    for (const QString &name : std::as_const(files)) {
        const QString source = m_folder + QLatin1Char('/') + name;
        if (QFile::remove(source))
            print(QStringLiteral("File %1 has been removed").arg(source));
        else
            print(QStringLiteral("ERROR! Cannot remove file %1").arg(source));
    }
}

bool FileMover::copyFile(const QString &source, const QString &destination, QString *reason)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    auto fail = [reason](int code) {
        *reason = qt_error_string(code);
        return false;
    };

    Descriptor in{::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (in.fd < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode)) {
        *reason = QStringLiteral("not a regular file");
        return false;
    }

    // Written under a name of its own beside the destination, so that a copy cut short (a full
    // disk, a killed run) never carries the file's name.
    const qsizetype slash = to.lastIndexOf('/');
    QByteArray temporary = to.left(slash + 1) + '.' + to.mid(slash + 1) + ".XXXXXX";
    Descriptor out{::mkostemp(temporary.data(), O_CLOEXEC)};
    if (out.fd < 0)
        return fail(errno);
    const auto discard = [&](int code) {
        ::close(out.fd);
        out.fd = -1;
        ::unlink(temporary.constData());
        return fail(code);
    };
    if (!copyContent(in.fd, out.fd))
        return discard(errno);
    // The file as it was: its permissions and times go with it.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out.fd, st.st_mode & 07777) != 0 || ::futimens(out.fd, times) != 0 || ::fsync(out.fd) != 0)
        return discard(errno);
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0 || !renameWithoutReplacing(temporary, to)) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(code);
    }
    return true;
}

void FileMover::print(const QString &line)
{
    m_out << line << Qt::endl;
}
