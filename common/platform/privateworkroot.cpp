#include "privateworkroot.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(const char *what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString PrivateWorkRoot::location()
{
    return QDir(QDir::tempPath()).absoluteFilePath(QStringLiteral("Trakmore-%1").arg(uint(::getuid())));
}

QString PrivateWorkRoot::path(QString *error)
{
    const QString root = location();
    const QByteArray native = QFile::encodeName(root);
    auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return QString();
    };

    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(systemError("cannot make", root));

    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return fail(systemError("cannot inspect", root));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return fail(QStringLiteral("%1 is not a folder of its own").arg(root));
    if (st.st_uid != ::getuid())
        return fail(QStringLiteral("%1 belongs to another user").arg(root));
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return fail(systemError("cannot make private", root));
    return root;
}
