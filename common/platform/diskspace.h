#pragma once

#include <QString>
#include <QtGlobal>

// Free space of the volume that holds a path. Cheap enough to ask once per megabyte written
// (one statvfs call, no walk over the mount table as QStorageInfo does).
namespace DiskSpace {

// Bytes the current user may still write on the volume holding `path`; -1 when unknown.
qint64 availableBytes(const QString &path);

} // namespace DiskSpace
