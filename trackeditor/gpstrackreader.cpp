/*
 * Turns the tab-separated lines of a GPS track into positions and labels keyed by their time. Each
 * line is tried as a marker first and as a position second, judged by its first letter and its
 * number of fields. Both kinds get their key from timeOf, and a line of either kind whose time is
 * not valid is logged and left out.
 */
#include "gpstrackreader.h"

#include "gpstrack.h"

#include <QFile>
#include <QTextStream>


namespace gpstrackreader {

namespace {

// Text that does not fit the pattern gives an invalid QDateTime, so callers test it before using
// it as a key.
QDateTime timeOf(const QString &date, const QString &time)
{
    return QDateTime::fromString(date + QLatin1Char(' ') + time, QStringLiteral("yyyy:MM:dd hh:mm:ss.z"));
}

} // namespace

MapTrack read(const QString &path, const LogSink &log)
{
    MapTrack track;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log.writeError(QStringLiteral("Cannot open file: %1").arg(path));
        return track;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        QStringList fields = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        for (QString &field : fields)
            field = field.trimmed();
        // The split drops empty parts, so a marker without text has four fields and gets an empty
        // label text; with five fields the last one is the text.
        if (line.startsWith(QLatin1Char('M')) && fields.size() >= 4) {
            const QDateTime time = timeOf(fields.at(1), fields.at(2));
            if (!time.isValid()) {
                log.writeError(QStringLiteral("Incorrect date and time (GPS file): %1 %2").arg(fields.at(1), fields.at(2)));
                continue;
            }
            MapTracePoint label;
            label.isLabel = true;
            label.text = fields.size() == 5 ? fields.at(4) : QString();
            label.colour = fields.at(3).toInt();
            track.insert(time, label);
        } else if (fields.size() == 6) {
            const QDateTime time = timeOf(fields.at(0), fields.at(1));
            if (!time.isValid()) {
                log.writeError(QStringLiteral("Incorrect date and time (GPS file): %1 %2").arg(fields.at(0), fields.at(1)));
                continue;
            }
            MapTracePoint point;
            point.latitude = fields.at(2).toDouble();
            // The file holds unsigned degrees: 33.5 with "Z" becomes -33.5.
            if (fields.at(3) == QLatin1String("Z"))
                point.latitude = -point.latitude;
            point.longitude = fields.at(4).toDouble();
            if (fields.at(5) == QLatin1String("W"))
                point.longitude = -point.longitude;
            if (!GpsPoint::isOnGlobe(point.latitude, point.longitude)) {
                log.writeError(GpsPoint::skippedText(time, point.latitude, point.longitude));
                continue;
            }
            track.insert(time, point);
        }
    }
    // Also true when the file had lines but none of them gave an entry.
    if (track.isEmpty())
        log.writeDebug(QStringLiteral("GPS file is empty"));
    return track;
}

} // namespace gpstrackreader
