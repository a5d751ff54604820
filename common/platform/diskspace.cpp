/*
 * Asks the kernel afresh on each call through statvfs and access, keeping no state.
 */
#include "diskspace.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/statvfs.h>
#include <unistd.h>

namespace DiskSpace {

qint64 availableBytes(const QString &path)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // f_bavail leaves out the blocks reserved for root; it counts in f_frsize units, not f_bsize.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

QString folderRefusal(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return QString();
    return qt_error_string(errno);
}

} // namespace DiskSpace
