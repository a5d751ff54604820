#pragma once

#include "defaultinitallocator.h"
#include "logsink.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <cmath>
#include <functional>
#include <span>
#include <vector>

// Latitude and longitude of one trace in degrees (negative south and west); (0, 0) when the
// trace has no position.
struct GpsPoint
{
    double latitude = 0.0;
    double longitude = 0.0;

    bool operator==(const GpsPoint &) const = default;

    // Whether a latitude and longitude name a place: both finite, within +-90 and +-180 degrees.
    // Every reader of positions skips the others: one of them stops a map page from drawing its
    // track, or stretches the map's bounds beyond the globe.
    static bool isOnGlobe(double latitude, double longitude)
    {
        return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0
               && std::fabs(longitude) <= 180.0;
    }
    // The log line of a point skipped for that reason, at the clock fields of its time.
    static QString skippedText(const QDateTime &time, double latitude, double longitude);
};

// One line of a ".gps" track as it reads: a position (at least 6 fields), a marker ("M" first, at
// least 4 fields: tag, date, time, colour 0x00BBGGRR and, on a line of exactly 5 fields, a text),
// a position line whose coordinates name no place (GpsPoint::isOnGlobe), a line whose date and
// time do not parse, or a line passed over (too few fields, empty).
struct GpsTrackLine
{
    enum Kind { Skipped, Position, Marker, BadTime, BadPosition };
    Kind kind = Skipped;
    // Local clock fields.
    QDateTime time;
    // Position and BadPosition: "Z" (not "S") makes the latitude south, "W" the longitude west;
    // a number that does not convert is 0.
    double latitude = 0.0;
    double longitude = 0.0;
    // Marker: a colour that is not a number is 0.
    qint32 colour = 0;
    QString text;
    // BadTime: the date and time fields as they stand.
    QString dateField;
    QString timeField;

    static GpsTrackLine parse(const QString &line);
};

// A position of a ".gps" track and the clock fields of its line, as milliseconds of the fields
// read as UTC.
struct GpsFix
{
    GpsPoint position;
    qint64 ms = 0;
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

    // The position lines of a ".gps" track's bytes, in file order, read as GpsTrackLine::parse
    // reads them; a line whose date and time do not parse, or whose coordinates name no place,
    // is logged and skipped.
    static std::vector<GpsFix> readFixes(const QByteArray &track, const LogSink &log);

    // One point per trace time, interpolated in time between the fixes of the radargram's
    // ".gps" track (CompanionNames); empty when the track is missing, unreadable, not a regular
    // file (a link is not followed) or holds fewer than two fixes.
    // The trace times are moved by whole hours to the track's clock (a time-zone difference).
    // The points are in huge pages: there is one per trace.
    static UnwrittenVector<GpsPoint> load(const QString &radargramPath, std::span<const quint64> traceTimes,
                                          const LogSink &log);
    static UnwrittenVector<GpsPoint> load(const QString &radargramPath, const std::vector<quint64> &traceTimes,
                                          const LogSink &log)
    {
        return load(radargramPath, std::span<const quint64>(traceTimes), log);
    }
};
