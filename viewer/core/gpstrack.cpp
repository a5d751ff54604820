/*
 * Turns an older space-separated track into a tab-separated one, and places radargram traces on
 * that track by time. The convert step writes the new file only where none exists, and load reads
 * it back line by line through GpsTrackLine::parse. The file is all the two share, so a conversion
 * has to come before the load that is to see its result. Files that cannot be opened are reported
 * to the log sink and end the call early.
 */
#include "gpstrack.h"

#include "companionnames.h"
#include "cp1251.h"
#include "filetime.h"
#include "plainfile.h"
#include "replacingfile.h"

#include <QFile>
#include <QStringDecoder>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Fields separated by tabs, several tabs counting as one, each trimmed.
QStringList trackFields(const QString &line)
{
    QStringList fields = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    for (QString &f : fields)
        f = f.trimmed();
    return fields;
}

struct Fix
{
    GpsPoint position;
    qint64 ms = 0; // clock fields as milliseconds
};

} // namespace

// Marker lines carry their "M" field first, which moves the date and time one place to the right
// and lowers the number of fields required from six to four. A line with too few fields returns
// the untouched result, with no date or time text to report. The numeric fields are not checked:
// text that is no number becomes 0.
GpsTrackLine GpsTrackLine::parse(const QString &line)
{
    GpsTrackLine result;
    const QStringList f = trackFields(line);
    const bool marker = line.startsWith(QLatin1Char('M'));
    if (f.size() < (marker ? 4 : 6))
        return result;
    const int dateAt = marker ? 1 : 0;
    result.time = QDateTime::fromString(f.at(dateAt) + QLatin1Char(' ') + f.at(dateAt + 1),
                                        QStringLiteral("yyyy:MM:dd hh:mm:ss.z"));
    // The raw texts are kept so that the caller can quote what it could not read.
    if (!result.time.isValid()) {
        result.kind = BadTime;
        result.dateField = f.at(dateAt);
        result.timeField = f.at(dateAt + 1);
        return result;
    }
    if (marker) {
        result.kind = Marker;
        result.colour = f.at(3).toInt();
        // The text is taken only when it is the single field after the colour; a marker without
        // one is still valid.
        if (f.size() == 5)
            result.text = f.at(4);
        return result;
    }
    result.kind = Position;
    result.latitude = f.at(2).toDouble();
    if (f.at(3) == QLatin1String("Z"))
        result.latitude = -result.latitude;
    result.longitude = f.at(4).toDouble();
    if (f.at(5) == QLatin1String("W"))
        result.longitude = -result.longitude;
    return result;
}

void GpsTrack::convert(const QString &radargramPath, const TimeConverter &toDateTime, const LogSink &log)
{
    const QString target = CompanionNames::gpsFileName(radargramPath);
    // Whatever is at the track's name (a link included) is left alone.
    if (target.isEmpty() || PlainFile::exists(target))
        return;
    // For "line.dat" this tries "line.dat.log" first and "line.log" only when that is absent.
    QString source = radargramPath + QStringLiteral(".log");
    if (!PlainFile::exists(source))
        source = CompanionNames::replaceSuffix(radargramPath, QStringLiteral(".log"));
    if (!PlainFile::exists(source))
        return;

    QFile in;
    QString reason;
    if (!PlainFile::openForReading(in, source, &reason)) {
        log.writeError(QStringLiteral("Cannot open file for convertation:") + source);
        log.writeError(reason);
        return;
    }
    // The new track is opened before the source is decoded, so an unwritable folder is reported
    // before any conversion work. Nothing is at the target name until commit().
    ReplacingFile out(target, ReplacingFile::Links::Refuse);
    if (!out.open()) {
        log.writeError(QStringLiteral("Cannot open file for convertation:") + target);
        log.writeError(out.errorString());
        return;
    }

    // UTF-16; a byte-order mark, when present, decides the byte order (little-endian without).
    const QByteArray raw = in.readAll();
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    if (raw.startsWith("\xFE\xFF"))
        decoder = QStringDecoder(QStringDecoder::Utf16BE);
    const QString text = decoder(raw);

    QByteArray converted;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Fields 0 and 2 to 7 are needed below: the time, then degrees, minutes and hemisphere for
        // latitude and for longitude. Blank lines and shorter ones are dropped here without a
        // message. Field 1 is not carried over.
        if (f.size() < 8)
            continue;
        const QDateTime time = toDateTime(f.at(0).toULongLong());
        // The space after the milliseconds ends up before a tab, where trackFields() trims it away
        // on reading.
        QString row = time.toString(QStringLiteral("yyyy:MM:dd\thh:mm:ss.zzz "));
        // Degrees and decimal minutes become decimal degrees: 52 and 30.0 give 52 + 30.0 / 60 =
        // 52.5, written as "52.50000000". The hemisphere stays a letter of its own, so the sign is
        // applied only when the line is parsed.
        const double latitude = f.at(2).toInt() + f.at(3).toDouble() / 60.0;
        const double longitude = f.at(5).toInt() + f.at(6).toDouble() / 60.0;
        row += QStringLiteral("\t%1\t%2").arg(latitude, 0, 'f', 8).arg(f.at(4));
        row += QStringLiteral("\t%1\t%2").arg(longitude, 0, 'f', 8).arg(f.at(7));
        for (qsizetype k = 8; k < f.size(); ++k)
            row += QLatin1Char('\t') + f.at(k);
        row += QStringLiteral("\r\n");
        converted += Cp1251::encode(row);
    }
    // The order matters: after a short write commit() is not reached, so a partial track does not
    // take the target name.
    if (out.file().write(converted) != converted.size() || !out.commit()) {
        log.writeError(QStringLiteral("Cannot write file for convertation:") + target);
        // A failed write may be known only to the underlying file, hence the second place to look.
        log.writeError(out.errorString().isEmpty() ? out.file().errorString() : out.errorString());
        return;
    }
    log.writeDebug(QStringLiteral("GPS file convertation has been done %1 -> %2:").arg(source, target));
}

std::vector<GpsPoint> GpsTrack::load(const QString &radargramPath, const std::vector<quint64> &traceTimes,
                                     const LogSink &log)
{
    std::vector<GpsPoint> points;
    const QString name = CompanionNames::gpsFileName(radargramPath);
    if (name.isEmpty() || !PlainFile::exists(name))
        return points;
    log.writeDebug(QStringLiteral("Try to load GPS file: %1").arg(name));

    QFile file;
    QString reason;
    if (!PlainFile::openForReading(file, name, &reason)) {
        log.writeError(QStringLiteral("Cannot open GPS file: %1").arg(name));
        log.writeError(reason);
        return points;
    }
    // Times are compared as clock fields (milliseconds of the fields read as UTC): the track and
    // the radargram both hold the fields of their clocks, and this keeps the per-trace work to
    // integer arithmetic.
    std::vector<Fix> fixes;
    while (!file.atEnd()) {
        const QString line = Cp1251::decode(file.readLine());
        const GpsTrackLine read = GpsTrackLine::parse(line);
        // An unreadable time in a marker line is passed over silently, because markers give no
        // position and are skipped below anyway.
        if (read.kind == GpsTrackLine::BadTime && !line.startsWith(QLatin1Char('M')))
            log.writeError(QStringLiteral("Incorrect date and time in GPS file: %1 %2").arg(read.dateField, read.timeField));
        if (read.kind != GpsTrackLine::Position)
            continue;
        const QDateTime &time = read.time;
        Fix fix;
        fix.position.latitude = read.latitude;
        fix.position.longitude = read.longitude;
        // The fields are relabelled as UTC, not converted: 10:00 stays 10:00. Differences between
        // fixes are then free of daylight-saving jumps.
        fix.ms = QDateTime(time.date(), time.time(), Qt::UTC).toMSecsSinceEpoch();
        fixes.push_back(fix);
    }
    file.close();
    log.writeDebug(QStringLiteral("GPS file has been loadad, %1 points").arg(fixes.size()));
    // Interpolation needs a pair of fixes, and the index of the last pair below, size() - 2, would
    // wrap around with fewer than two.
    if (fixes.size() < 2 || traceTimes.empty())
        return points;

    // FILETIME ticks to field milliseconds; beyond 2^63 ticks there is no date.
    constexpr quint64 kNoDate = quint64(1) << 63;
    auto traceMs = [](quint64 ticks) {
        return (qint64(ticks) - FileTime::kUnixEpochTicks) / FileTime::kTicksPerMs;
    };
    // Whole hours only: the receiver's clock may run in another time zone than the radar's.
    const qint64 shiftMs = traceTimes.front() < kNoDate
        ? (fixes.front().ms - traceMs(traceTimes.front())) / 1000 / 3600 * 3600 * 1000
        : 0;

    points.reserve(traceTimes.size());
    const size_t last = fixes.size() - 2;
    // The position in the fixes is kept from one trace to the next, so both lists are walked once.
    // This relies on fixes and trace times being in ascending order.
    size_t i = 0;
    bool ended = false;
    for (const quint64 ticks : traceTimes) {
        GpsPoint point;
        // Checked before it is converted: a time past 2^63 ticks has no signed value.
        const qint64 t = ticks < kNoDate ? traceMs(ticks) + shiftMs : 0;
        // The ticks are tested again because the 0 standing in for a missing date is itself a
        // valid time. A trace before the first fix keeps (0, 0) and leaves the search position
        // alone.
        if (ticks < kNoDate && t >= fixes.front().ms) {
            for (;;) {
                // Both ends count as inside, so a time equal to a shared fix matches the earlier
                // pair and gets that fix's position with f = 1.
                if (fixes[i].ms <= t && t <= fixes[i + 1].ms) {
                    if (!ended) {
                        const qint64 span = fixes[i + 1].ms - fixes[i].ms;
                        // Two fixes with the same time would divide by zero; the first one is
                        // used.
                        if (span == 0) {
                            point = fixes[i].position;
                        } else {
                            // With fixes at 1000 and 2000 ms and t = 1250, f is 0.25; latitudes
                            // 50.0 and 50.4 then give 50.1.
                            const double f = double(t - fixes[i].ms) / double(span);
                            point.latitude = fixes[i].position.latitude
                                + f * (fixes[i + 1].position.latitude - fixes[i].position.latitude);
                            point.longitude = fixes[i].position.longitude
                                + f * (fixes[i + 1].position.longitude - fixes[i].position.longitude);
                        }
                    }
                    break;
                }
                if (i >= last) {
                    // The trace lies past the last fix. From here on the remaining traces get (0,
                    // 0), without extrapolation.
                    ended = true;
                    break;
                }
                ++i;
            }
        }
        // Added for traces without a position too, so that point n belongs to trace n.
        points.push_back(point);
    }
    return points;
}
