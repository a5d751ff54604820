#pragma once

#include <QString>
#include <QtGlobal>

// Room for new files: free space of the volume that holds a path, and whether its folder takes
// them. Cheap enough to ask once per megabyte written (one statvfs call, no walk over the mount
// table as QStorageInfo does).
namespace DiskSpace {

// Bytes the current user may still write on the volume holding `path`; -1 when unknown.
qint64 availableBytes(const QString &path);

// The system's reason why the folder holding `path` takes no new file of this user (it may not be
// written or searched); empty when it takes them. What a save names when it could not make its
// file beside the one it replaces.
QString folderRefusal(const QString &path);

} // namespace DiskSpace
