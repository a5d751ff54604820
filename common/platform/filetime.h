#pragma once

#include <QDateTime>
#include <QtGlobal>

// Windows FILETIME values (100-ns ticks since 1601-01-01 00:00) as the radargram files and the
// map link carry them. The conversions take the clock fields as they stand: no time-zone shift
// happens in either direction, so a time stamp written from local clock fields reads back as
// the same fields.
namespace FileTime {

constexpr qint64 kTicksPerMs = 10000;
// Ticks between 1601-01-01 and 1970-01-01.
constexpr qint64 kUnixEpochTicks = 116444736000000000LL;

quint64 fromDateTime(const QDateTime &dt);
// The fields of `ticks`, with the given time spec attached (the fields are not shifted).
QDateTime toDateTime(quint64 ticks, Qt::TimeSpec spec = Qt::LocalTime);

// The two signed 32-bit halves, low half first, as they travel between programs.
inline qint32 lowHalf(quint64 ticks) { return qint32(quint32(ticks & 0xFFFFFFFFu)); }
inline qint32 highHalf(quint64 ticks) { return qint32(quint32(ticks >> 32)); }
inline quint64 fromHalves(qint32 low, qint32 high)
{
    return (quint64(quint32(high)) << 32) | quint64(quint32(low));
}

} // namespace FileTime
