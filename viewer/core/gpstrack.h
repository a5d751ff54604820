#pragma once

#include "logsink.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

// Latitude and longitude of one trace in degrees (negative south and west); (0, 0) when the
// trace has no position.
struct GpsPoint
{
    double latitude = 0.0;
    double longitude = 0.0;

    bool operator==(const GpsPoint &) const = default;
};

// The GPS track beside a radargram (".gps", tab-separated: date "yyyy:MM:dd", time
// "hh:mm:ss.zzz", latitude, its hemisphere, longitude, its hemisphere; marker lines start with
// "M") and the older UTF-16 ".log" track it is converted from. Texts are 8-bit Windows-1251.
class GpsTrack
{
public:
    // FILETIME to the clock fields it names, as the application object converts it.
    using TimeConverter = std::function<QDateTime(quint64 fileTime)>;

    // Writes the radargram's ".gps" track (CompanionNames) from the older ".log" track
    // ("<path>.log" or the radargram's name with ".log" for its suffix) when nothing is at the
    // track's name yet. Neither file is taken through a link; the track appears whole or not at all.
    static void convert(const QString &radargramPath, const TimeConverter &toDateTime, const LogSink &log);

    // One point per trace time, interpolated in time between the fixes of the radargram's
    // ".gps" track (CompanionNames); empty when the track is missing, unreadable, not a regular
    // file (a link is not followed) or holds fewer than two fixes.
    // The trace times are moved by whole hours to the track's clock (a time-zone difference).
    static std::vector<GpsPoint> load(const QString &radargramPath, const std::vector<quint64> &traceTimes,
                                      const LogSink &log);
};
