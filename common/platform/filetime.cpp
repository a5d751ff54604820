/*
 * Converts through whole milliseconds since 1601, so ticks below a millisecond are dropped on the
 * way back.
 */
#include "filetime.h"

namespace FileTime {

namespace {
const QDate kEpoch(1601, 1, 1);
}

quint64 fromDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return 0;
    const qint64 days = kEpoch.daysTo(dt.date());
    const qint64 ms = days * 86400000LL + dt.time().msecsSinceStartOfDay();
    // Dates before 1601 give 0, as an invalid one does; 1601-01-02 00:00 gives 86400000 ms, or
    // 864000000000 ticks.
    return ms < 0 ? 0 : quint64(ms) * kTicksPerMs;
}

QDateTime toDateTime(quint64 ticks, Qt::TimeSpec spec)
{
    const qint64 ms = qint64(ticks / kTicksPerMs);
    const QDate date = kEpoch.addDays(ms / 86400000LL);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms % 86400000LL));
    return QDateTime(date, time, spec);
}

} // namespace FileTime
