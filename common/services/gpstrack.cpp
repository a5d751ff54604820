#include "gpstrack.h"

#include "companionnames.h"
#include "cp1251.h"
#include "filetime.h"
#include "plainfile.h"
#include "replacingfile.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QRegularExpression>
#include <QStringList>

#include <charconv>
#include <cstring>

namespace {

// Fields separated by tabs, several tabs counting as one, each trimmed.
QStringList trackFields(const QString &line)
{
    QStringList fields = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    for (QString &f : fields)
        f = f.trimmed();
    return fields;
}

// The quick reading of position lines below. A track holds one line per fix for hours of
// recording, and reading each through QDateTime::fromString and a local-time conversion (which
// takes the time-zone lock) cost most of a radargram's load; the common spelling is read here by
// hand, and every other line goes through GpsTrackLine::parse, so both give the same fix or the
// same refusal.

struct Field
{
    const char *begin = nullptr;
    const char *end = nullptr;
    qsizetype size() const { return end - begin; }
    bool is(char c) const { return size() == 1 && *begin == c; }
};

bool trimmedByte(char c)
{
    return c == ' ' || c == '\r' || c == '\n';
}

// The value of `count` decimal digits; -1 when one is not a digit.
int digitsAt(const char *p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned digit = unsigned(p[i]) - unsigned('0');
        if (digit > 9)
            return -1;
        value = value * 10 + int(digit);
    }
    return value;
}

bool isLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (QDate's calendar).
qint64 daysFromCivil(int y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool skipDigits(const char *&p, const char *end)
{
    const char *first = p;
    while (p != end && unsigned(*p) - unsigned('0') <= 9)
        ++p;
    return p != first;
}

// An optional minus, digits, an optional fraction of digits and an optional exponent of at most
// three digits below 250 (as the demo generator and 'e' formatting write them): both from_chars
// and QString::toDouble round such a number to the nearest double, far from overflow and from
// the denormals.
bool readDecimal(const Field &f, double &value)
{
    constexpr qsizetype kLongest = 40;
    constexpr int kLargestExponent = 250;
    if (f.size() > kLongest)
        return false;
    const char *p = f.begin;
    if (p != f.end && *p == '-')
        ++p;
    if (!skipDigits(p, f.end))
        return false;
    if (p != f.end && *p == '.' && !skipDigits(++p, f.end))
        return false;
    if (p != f.end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != f.end && (*p == '+' || *p == '-'))
            ++p;
        const char *exponent = p;
        if (!skipDigits(p, f.end) || p - exponent > 3 || digitsAt(exponent, int(p - exponent)) > kLargestExponent)
            return false;
    }
    if (p != f.end)
        return false;
    const auto [end, error] = std::from_chars(f.begin, f.end, value);
    return error == std::errc() && end == f.end;
}

// Whether the local clock runs without a jump through a date and the days either side, so that
// every clock time of the date is a local time. A date with a daylight-saving or zone change
// is left to QDateTime. Asked once per distinct date.
class LocalDates
{
public:
    bool steady(qint64 day, int y, int m, int d)
    {
        const auto known = m_steady.constFind(day);
        if (known != m_steady.cend())
            return *known;
        const QDateTime from(QDate(y, m, d).addDays(-1), QTime(0, 0), Qt::UTC);
        const int offset = from.toLocalTime().offsetFromUtc();
        bool steady = true;
        for (int hour = 1; steady && hour <= 72; ++hour)
            steady = from.addSecs(qint64(hour) * 3600).toLocalTime().offsetFromUtc() == offset;
        m_steady.insert(day, steady);
        return steady;
    }

private:
    QHash<qint64, bool> m_steady;
};

// A position line of the common spelling: six or more tab-separated fields of printable ASCII,
// date "yyyy:MM:dd" of a year from 1980 to 2100, time "hh:mm:ss.zzz", plain decimal numbers.
// False for every other line, which GpsTrackLine::parse reads.
bool readCommonFix(const char *begin, const char *end, LocalDates &dates, GpsFix &fix)
{
    if (begin == end || *begin == 'M')
        return false;
    Field f[6];
    int count = 0;
    const char *p = begin;
    while (count < 6) {
        while (p != end && *p == '\t')
            ++p;
        if (p == end)
            break;
        const char *start = p;
        for (; p != end && *p != '\t'; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c > 0x7e || (c < 0x20 && c != '\r' && c != '\n'))
                return false;
        }
        const char *stop = p;
        while (start != stop && trimmedByte(*start))
            ++start;
        while (stop != start && trimmedByte(stop[-1]))
            --stop;
        f[count++] = {start, stop};
    }
    if (count < 6 || f[0].size() != 10 || f[1].size() != 12)
        return false;
    const char *date = f[0].begin;
    const char *time = f[1].begin;
    if (date[4] != ':' || date[7] != ':' || time[2] != ':' || time[5] != ':' || time[8] != '.')
        return false;
    const int year = digitsAt(date, 4);
    const int month = digitsAt(date + 5, 2);
    const int day = digitsAt(date + 8, 2);
    const int hour = digitsAt(time, 2);
    const int minute = digitsAt(time + 3, 2);
    const int second = digitsAt(time + 6, 2);
    const int ms = digitsAt(time + 9, 3);
    if (year < 1980 || year > 2100 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)
        || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0)
        return false;
    const qint64 days = daysFromCivil(year, month, day);
    if (!readDecimal(f[2], fix.position.latitude) || !readDecimal(f[4], fix.position.longitude)
        || !dates.steady(days, year, month, day))
        return false;
    if (f[3].is('Z'))
        fix.position.latitude = -fix.position.latitude;
    if (f[5].is('W'))
        fix.position.longitude = -fix.position.longitude;
    if (!GpsPoint::isOnGlobe(fix.position.latitude, fix.position.longitude))
        return false;
    fix.ms = ((days * 24 + hour) * 60 + minute) * qint64(60000) + second * 1000 + ms;
    return true;
}

} // namespace

QString GpsPoint::skippedText(const QDateTime &time, double latitude, double longitude)
{
    return QStringLiteral("Track point skipped, its coordinates are no latitude and longitude: %1 %2 %3")
        .arg(time.toString(QStringLiteral("yyyy:MM:dd hh:mm:ss.zzz")), QString::number(latitude, 'g', 10),
             QString::number(longitude, 'g', 10));
}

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
    if (!result.time.isValid()) {
        result.kind = BadTime;
        result.dateField = f.at(dateAt);
        result.timeField = f.at(dateAt + 1);
        return result;
    }
    if (marker) {
        result.kind = Marker;
        result.colour = f.at(3).toInt();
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
    if (!GpsPoint::isOnGlobe(result.latitude, result.longitude))
        result.kind = BadPosition;
    return result;
}

void GpsTrack::convert(const QString &radargramPath, const TimeConverter &toDateTime, const LogSink &log)
{
    const QString target = CompanionNames::gpsFileName(radargramPath);
    // Whatever is at the track's name (a link included) is left alone.
    if (target.isEmpty() || PlainFile::exists(target))
        return;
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
        if (f.size() < 8)
            continue;
        const QDateTime time = toDateTime(f.at(0).toULongLong());
        QString row = time.toString(QStringLiteral("yyyy:MM:dd\thh:mm:ss.zzz "));
        const double latitude = f.at(2).toInt() + f.at(3).toDouble() / 60.0;
        const double longitude = f.at(5).toInt() + f.at(6).toDouble() / 60.0;
        row += QStringLiteral("\t%1\t%2").arg(latitude, 0, 'f', 8).arg(f.at(4));
        row += QStringLiteral("\t%1\t%2").arg(longitude, 0, 'f', 8).arg(f.at(7));
        for (qsizetype k = 8; k < f.size(); ++k)
            row += QLatin1Char('\t') + f.at(k);
        row += QStringLiteral("\r\n");
        converted += Cp1251::encode(row);
    }
    if (out.file().write(converted) != converted.size() || !out.commit()) {
        log.writeError(QStringLiteral("Cannot write file for convertation:") + target);
        log.writeError(out.errorString().isEmpty() ? out.file().errorString() : out.errorString());
        return;
    }
    log.writeDebug(QStringLiteral("GPS file convertation has been done %1 -> %2:").arg(source, target));
}

std::vector<GpsFix> GpsTrack::readFixes(const QByteArray &track, const LogSink &log)
{
    std::vector<GpsFix> fixes;
    // About 50 bytes a line.
    fixes.reserve(size_t(track.size() / 48));
    LocalDates dates;
    const char *p = track.constData();
    const char *const end = p + track.size();
    while (p != end) {
        const char *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *lineEnd = newline ? newline + 1 : end;
        GpsFix fix;
        const char *lineBegin = p;
        p = lineEnd;
        if (readCommonFix(lineBegin, lineEnd, dates, fix)) {
            fixes.push_back(fix);
            continue;
        }
        const QString line = Cp1251::decode(QByteArray(lineBegin, lineEnd - lineBegin));
        const GpsTrackLine read = GpsTrackLine::parse(line);
        if (read.kind == GpsTrackLine::BadTime && !line.startsWith(QLatin1Char('M')))
            log.writeError(QStringLiteral("Incorrect date and time in GPS file: %1 %2").arg(read.dateField, read.timeField));
        if (read.kind == GpsTrackLine::BadPosition)
            log.writeError(GpsPoint::skippedText(read.time, read.latitude, read.longitude));
        if (read.kind != GpsTrackLine::Position)
            continue;
        fix.position.latitude = read.latitude;
        fix.position.longitude = read.longitude;
        fix.ms = QDateTime(read.time.date(), read.time.time(), Qt::UTC).toMSecsSinceEpoch();
        fixes.push_back(fix);
    }
    return fixes;
}

UnwrittenVector<GpsPoint> GpsTrack::load(const QString &radargramPath, std::span<const quint64> traceTimes,
                                         const LogSink &log)
{
    UnwrittenVector<GpsPoint> points;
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
    // Read into huge pages: a fresh buffer of a megabyte or two, faulted in 4 KB at a time, cost
    // more than parsing what it holds.
    UnwrittenVector<char> bytes(size_t(qMax<qint64>(0, file.size())));
    qint64 got = 0;
    while (got < qint64(bytes.size())) {
        const qint64 n = file.read(bytes.data() + got, qint64(bytes.size()) - got);
        if (n <= 0)
            break;
        got += n;
    }
    // Whatever the file grew by since its size was taken is read too, as a read to its end would.
    const QByteArray more = file.readAll();
    const QByteArray track = more.isEmpty() ? QByteArray::fromRawData(bytes.data(), got)
                                            : QByteArray(bytes.data(), got) + more;
    // Times are compared as clock fields (milliseconds of the fields read as UTC): the track and
    // the radargram both hold the fields of their clocks, and this keeps the per-trace work to
    // integer arithmetic.
    const std::vector<GpsFix> fixes = readFixes(track, log);
    file.close();
    log.writeDebug(QStringLiteral("GPS file has been loadad, %1 points").arg(fixes.size()));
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
    size_t i = 0;
    bool ended = false;
    for (const quint64 ticks : traceTimes) {
        GpsPoint point;
        // Checked before it is converted: a time past 2^63 ticks has no signed value.
        const qint64 t = ticks < kNoDate ? traceMs(ticks) + shiftMs : 0;
        if (ticks < kNoDate && t >= fixes.front().ms) {
            for (;;) {
                if (fixes[i].ms <= t && t <= fixes[i + 1].ms) {
                    if (!ended) {
                        const qint64 span = fixes[i + 1].ms - fixes[i].ms;
                        if (span == 0) {
                            point = fixes[i].position;
                        } else {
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
                    ended = true;
                    break;
                }
                ++i;
            }
        }
        points.push_back(point);
    }
    return points;
}
