#include "diskspace.h"

#include <QFile>

#include <sys/statvfs.h>

namespace DiskSpace {

qint64 availableBytes(const QString &path)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

} // namespace DiskSpace
