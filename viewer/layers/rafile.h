#pragma once

#include "companionfiles.h"
#include "filestamp.h"
#include "raarea.h"

#include <QList>
#include <QString>
#include <QStringList>

// The area file of one radargram channel (".ard"), in the byte layout of a little-endian
// QDataStream: int8 version 1, int32 area count, then per area the outline (uint32 vertex count,
// int32 x/y pairs), border and fill colours, three flag bytes and the description as UTF-16 with
// its uint32 byte length (0xFFFFFFFF for a null text).
class RaFile
{
public:
    static constexpr quint8 kVersion = 1;

    using WriteResult = CompanionFiles::WriteResult;
    // Replaces the file whole (the old one stays on any failure); a link or other non-regular
    // file at the name is refused (CannotOpen). `written`, when given, receives the stamp of the
    // file put in place.
    static WriteResult write(const QString &path, const QList<RaArea> &areas, QString *error,
                             FileStamp *written = nullptr);

    enum class ReadResult { Ok, CannotOpen };
    // A link or non-regular file is not opened (CannotOpen). Any version byte is taken. Counts that run past the end of the file are bounded by what it
    // holds and reported in `damage`; a record cut short reads its missing values as zero.
    // `stamp`, when given, receives the stamp of the file opened, taken before a byte is read.
    static ReadResult read(const QString &path, QList<RaArea> *areas, QStringList *damage,
                           FileStamp *stamp = nullptr);
};
