// The GPS track beside a radargram: the ".gps" reader with trace times around the track and at
// the ends of the 64-bit range, and the conversion of the older ".log" track (the same input).
#include "filetime.h"
#include "fuzzsupport.h"
#include "gpstrack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const LogSink quiet{[](const QString &) {}, [](const QString &) {}};
    Fuzz::writeFile(QStringLiteral("track/survey.gps"), data, size);
    const quint64 noon = FileTime::fromDateTime(QDateTime(QDate(2024, 5, 17), QTime(12, 0), Qt::UTC));
    std::vector<quint64> times{0, noon - 36000000000ull, noon, noon + 10000000, quint64(1) << 63, ~quint64(0)};
    GpsTrack::load(Fuzz::path(QStringLiteral("track/survey.gpr2")), times, quiet);

    Fuzz::clearFolder(QStringLiteral("old"));
    Fuzz::writeFile(QStringLiteral("old/survey.log"), data, size);
    GpsTrack::convert(Fuzz::path(QStringLiteral("old/survey.gpr2")),
                      [](quint64 ticks) { return FileTime::toDateTime(ticks, Qt::UTC); }, quiet);
    return 0;
}
