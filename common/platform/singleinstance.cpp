/*
 * Maps a name to a lock file path, then either takes a write lock on that file or asks whether one
 * exists. The constructor and isHeld() both go through lockPath(), so the same name and folder
 * lead to the same file. m_fd carries the state of the object: it is set only once the lock is
 * held, and the destructor closes it.
 */
#include "singleinstance.h"

#include "privateworkroot.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct flock wholeFile(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Length 0 covers the file to its end, so even an empty one can be locked.
    lock.l_len = 0;
    lock.l_pid = 0;  // must be 0 for open-file-description locks
    return lock;
}

} // namespace

SingleInstance::SingleInstance(const QString &name, const QString &folder)
    : m_path(lockPath(name, folder))
{
}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SingleInstance::runtimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st {};
        if (::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            return QFile::decodeName(runtime);
    }
    return PrivateWorkRoot::path();
}

QString SingleInstance::lockPath(const QString &name, const QString &folder)
{
    const QString dir = folder.isEmpty() ? runtimeFolder() : folder;
    if (dir.isEmpty())
        return QString();
    return QDir(dir).absoluteFilePath(name + QLatin1String(".lock"));
}

SingleInstance::Result SingleInstance::acquire()
{
    if (m_fd >= 0)
        return Result::Acquired;
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("no private runtime folder");
        return Result::AccessDenied;
    }
    const QByteArray native = QFile::encodeName(m_path);
    // Close-on-exec keeps a started program from inheriting the descriptor, which would hold the
    // lock after this process ends; a symbolic link at the path fails to open.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Result::AccessDenied;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // Saved first, since later calls may change errno.
        const int err = errno;
        m_error = QString::fromLocal8Bit(std::strerror(err));
        ::close(fd);
        return (err == EAGAIN || err == EACCES) ? Result::HeldElsewhere : Result::AccessDenied;
    }
    m_fd = fd;
    m_error.clear();
    return Result::Acquired;
}

bool SingleInstance::isHeld(const QString &name, const QString &folder)
{
    const QString path = lockPath(name, folder);
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // F_GETLK-style queries only report; they never take or release anything.
    struct flock lock = wholeFile(F_WRLCK);
    // The kernel overwrites lock with the conflicting one, or sets its type to F_UNLCK when a
    // write lock could be had.
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}
