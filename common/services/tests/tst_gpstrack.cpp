// The GPS track beside a radargram: reading ".gps" fixes, whole-hour clock shift, per-trace
// interpolation, and the conversion of the older UTF-16 ".log" track.
#include "companionnames.h"
#include "cp1251.h"
#include "filetime.h"
#include "gpstrack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <bit>
#include <ctime>

#include "testhelpers.h"

namespace {

// The fixed day is the one used in most track texts below, so a test only has to vary the clock
// time.
QDateTime at(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2024, 5, 17), QTime(h, m, s, ms), Qt::LocalTime);
}

quint64 fileTime(const QDateTime &t)
{
    return FileTime::fromDateTime(t);
}

// The ticks are split into date and clock fields as UTC, and the fields are then relabelled as
// local time without conversion, so no zone offset enters. The conversion tests pass this function
// to GpsTrack::convert() as its clock.
QDateTime toDateTime(quint64 ticks)
{
    const QDateTime fields = FileTime::toDateTime(ticks, Qt::UTC);
    return QDateTime(fields.date(), fields.time(), Qt::LocalTime);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure. The file is closed when `f` goes out of scope, so a caller
    // can read the whole content right after the call.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The fixes as the track was read line by line through QDateTime::fromString, in the local time
// zone of the moment, with the errors that reading logged.
std::vector<GpsFix> fixesThroughQDateTime(const QByteArray &track, QStringList &errors)
{
    std::vector<GpsFix> fixes;
    // Each round takes one line together with its '\n', or the rest of the track when no '\n'
    // follows. The line is therefore at least one byte long and the loop always advances.
    for (qsizetype at = 0; at < track.size();) {
        const qsizetype newline = track.indexOf('\n', at);
        const qsizetype end = newline < 0 ? track.size() : newline + 1;
        const QString line = Cp1251::decode(track.mid(at, end - at));
        at = end;
        const GpsTrackLine read = GpsTrackLine::parse(line);
        // A line that starts with "M" is a marker, not a fix; its fields do not parse as a time,
        // and that is no error.
        if (read.kind == GpsTrackLine::BadTime && !line.startsWith(QLatin1Char('M')))
            errors << QStringLiteral("Incorrect date and time in GPS file: %1 %2").arg(read.dateField, read.timeField);
        if (read.kind == GpsTrackLine::BadPosition)
            errors << GpsPoint::skippedText(read.time, read.latitude, read.longitude);
        // The parsed date and clock fields are relabelled as UTC before they are counted in
        // milliseconds, so the offset of the local zone does not enter the number.
        if (read.kind == GpsTrackLine::Position)
            fixes.push_back({{read.latitude, read.longitude},
                             QDateTime(read.time.date(), read.time.time(), Qt::UTC).toMSecsSinceEpoch()});
    }
    return fixes;
}

// Runs the process in another local time zone until it goes out of scope.
class LocalZone
{
public:
    // Whether TZ was set is kept apart from its value, because qgetenv() returns an empty array
    // both for an unset variable and for an empty one.
    explicit LocalZone(const QByteArray &zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        // Changing the variable alone is not enough: tzset() makes the C library read it again.
        // Both act on the whole process, so two of these objects must end in the reverse order of
        // their creation.
        qputenv("TZ", zone);
        ::tzset();
    }
    ~LocalZone()
    {
        // An unset TZ means the system's own zone and an empty one does not, so the variable is
        // removed again if it was not there before.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Each test writes a track into the temporary folder `dir` and hands the loader or the converter
// the name of a radargram in that folder. The radargram itself is never created, since only its
// name is needed to find the tracks beside it. Log lines are collected through the sink of a
// LogRecorder and compared as text.
class TestGpsTrack : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each data row. Replacing the pointer deletes the former folder with its
        // files, so no row finds a track left by another; the conversion in particular would keep
        // such a track and do nothing.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void interpolation_data();
    void interpolation();
    void timesPastTheSignedRangeHaveNoPosition();
    void badLinesAreSkipped();
    void pointsOffTheGlobeAreSkipped_data();
    void pointsOffTheGlobeAreSkipped();
    void fixesReadAsQDateTimeReadsThem_data();
    void fixesReadAsQDateTimeReadsThem();
    void missingTrackGivesNothing();
    void loaderAndSaverShareTheName();
    void conversionNeverWritesThroughALink_data();
    void conversionNeverWritesThroughALink();
    void convertsTheOldTrack();
    void conversionKeepsAnExistingTrack();

private:
    QString radargram() const { return dir->filePath(QStringLiteral("survey.gpr2")); }
    QString path(const char *name) const { return dir->filePath(QLatin1String(name)); }
    std::unique_ptr<QTemporaryDir> dir;
};

void TestGpsTrack::interpolation_data()
{
    QTest::addColumn<QByteArray>("track");
    QTest::addColumn<QList<QDateTime>>("traces");
    QTest::addColumn<QList<QPointF>>("expected"); // (latitude, longitude)

    // Two fixes ten seconds apart with a marker line between them. Latitude grows by 0.1 and
    // longitude by 0.2 per second, so five seconds after the first fix the position is 50.5, 31.0.
    // One second outside the track it is 0, 0, the value for no position.
    const QByteArray two = "2024:05:17\t10:00:00.000\t50.0\tN\t30.0\tE\r\n"
                           "M\t1\t2\t3\r\n"
                           "2024:05:17\t10:00:10.000\t51.0\tN\t32.0\tE\r\n";
    QTest::newRow("between, at and around the fixes")
        << two << QList<QDateTime>{at(9, 59, 59), at(10, 0, 0), at(10, 0, 5), at(10, 0, 10), at(10, 0, 11)}
        << QList<QPointF>{{0, 0}, {50.0, 30.0}, {50.5, 31.0}, {51.0, 32.0}, {0, 0}};
    // The radar clock runs three hours and twenty minutes behind: three whole hours are added.
    QTest::newRow("whole-hour shift")
        << two << QList<QDateTime>{at(6, 40, 0), at(6, 40, 5)} << QList<QPointF>{{0, 0}, {0, 0}};
    // The distance from 7:00 to 10:00 is exactly three hours, so the shifted traces fall on the
    // first fix and on the middle of the track. In the row above the same three hours move 6:40
    // only to 9:40, still before the first fix.
    QTest::newRow("three hours behind")
        << two << QList<QDateTime>{at(7, 0, 0), at(7, 0, 5)} << QList<QPointF>{{50.0, 30.0}, {50.5, 31.0}};
    // "Z" and "W" make the coordinate negative, and ".5" is read as 500 ms. The trace at
    // 10:00:01.500 then lies halfway between fixes at 0.5 s and 2.5 s: -(10 + 12) / 2 = -11 and
    // -(20 + 22) / 2 = -21. A seventh field is ignored.
    QTest::newRow("south and west, tabs repeated, short milliseconds")
        << QByteArray("2024:05:17\t\t10:00:00.5\t10.0\tZ\t20.0\tW\r\n2024:05:17\t10:00:02.500\t12.0\tZ\t22.0\tW\textra\r\n")
        << QList<QDateTime>{at(10, 0, 1, 500)} << QList<QPointF>{{-11.0, -21.0}};
    // There is no time between these fixes to interpolate over, so the position of the first is
    // used as it is.
    QTest::newRow("two fixes at one time take the first")
        << QByteArray("2024:05:17\t10:00:00.000\t1.0\tN\t2.0\tE\n2024:05:17\t10:00:00.000\t3.0\tN\t4.0\tE\n")
        << QList<QDateTime>{at(10, 0, 0)} << QList<QPointF>{{1.0, 2.0}};
    // With fewer than two fixes the result is an empty list, not a list of one empty position per
    // trace.
    QTest::newRow("one fix gives no points")
        << QByteArray("2024:05:17\t10:00:00.000\t1.0\tN\t2.0\tE\n") << QList<QDateTime>{at(10, 0, 0)}
        << QList<QPointF>{};
    // Once a trace lies after the track, every later trace stays without a position.
    QTest::newRow("after the end, all later traces without position")
        << two << QList<QDateTime>{at(10, 0, 20), at(10, 0, 5)} << QList<QPointF>{{0, 0}, {0, 0}};
}

void TestGpsTrack::interpolation()
{
    QFETCH(QByteArray, track);
    QFETCH(QList<QDateTime>, traces);
    QFETCH(QList<QPointF>, expected);
    QVERIFY(writeFile(path("survey.gps"), track));
    std::vector<quint64> times;
    for (const QDateTime &t : traces)
        times.push_back(fileTime(t));
    LogRecorder lines;
    const auto points = GpsTrack::load(radargram(), times, lines.sink());
    // A failed QCOMPARE leaves the function, so the loop below indexes `points` only when both
    // sizes agree.
    QCOMPARE(points.size(), size_t(expected.size()));
    for (qsizetype k = 0; k < expected.size(); ++k) {
        // The expected QPointF carries latitude in x and longitude in y.
        QVERIFY2(qAbs(points[size_t(k)].latitude - expected[k].x()) < 1e-9, qPrintable(QString::number(k)));
        QVERIFY2(qAbs(points[size_t(k)].longitude - expected[k].y()) < 1e-9, qPrintable(QString::number(k)));
    }
    QVERIFY(lines.error.isEmpty());
}

void TestGpsTrack::timesPastTheSignedRangeHaveNoPosition()
{
    QVERIFY(writeFile(path("survey.gps"), "2024:05:17\t10:00:00.000\t50.0\tN\t30.0\tE\r\n"
                                          "2024:05:17\t10:00:10.000\t51.0\tN\t32.0\tE\r\n"));
    const quint64 inside = fileTime(at(10, 0, 5));
    LogRecorder lines;
    // 2^63 and the largest unsigned value do not fit a signed 64-bit number. They must get no
    // position without being taken for times after the track: in that case the last trace, which
    // lies inside it, would also stay empty. The same valid time stands at both ends of the list
    // to show this.
    const auto loaded = GpsTrack::load(radargram(), {inside, quint64(1) << 63, ~quint64(0), inside}, lines.sink());
    const std::vector<GpsPoint> points(loaded.begin(), loaded.end());
    const std::vector<GpsPoint> expected{{50.5, 31.0}, {}, {}, {50.5, 31.0}};
    QCOMPARE(points, expected);
}

void TestGpsTrack::badLinesAreSkipped()
{
    QVERIFY(writeFile(path("survey.gps"),
                      "2024:05:17\t10:00:00.000\t50.0\tN\t30.0\tE\n"
                      "2024:13:45\t99:00:00.000\t1\tN\t1\tE\n"
                      "short\tline\n"
                      "\xff\xfe\x01garbage\n"
                      "2024:05:17\t10:00:10.000\tx\tN\t32.0\tE\n"));
    LogRecorder lines;
    const auto points = GpsTrack::load(radargram(), {fileTime(at(10, 0, 5))}, lines.sink());
    // Only the line with a full set of fields but an impossible date and hour is reported. The
    // short line and the garbage are dropped without an error.
    QCOMPARE(lines.error, QStringList{QStringLiteral("Incorrect date and time in GPS file: 2024:13:45 99:00:00.000")});
    QVERIFY2(lines.debug.contains(QStringLiteral("GPS file has been loadad, 2 points")), qPrintable(lines.debug.join(QLatin1Char('\n'))));
    // An unreadable number counts as 0.
    QCOMPARE(points.size(), size_t(1));
    // The fixes have latitude 50 at 10:00:00 and, from the unreadable "x", 0 at 10:00:10; halfway
    // between them is 25.
    QCOMPARE(points[0].latitude, 25.0);
}

void TestGpsTrack::pointsOffTheGlobeAreSkipped_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error"); // empty: the point is kept
    // The message ends with latitude and longitude as parsed, after the hemisphere has set the
    // sign: 90.5 with "Z" is reported as -90.5.
    const QString skipped = QStringLiteral("Track point skipped, its coordinates are no latitude and longitude: 2024:05:17 10:00:05.000 ");
    // Exponents past 250 take the slow reading, the others the quick one: both refuse.
    QTest::newRow("longitude 1e300") << QByteArray("50.5\tN\t1e300\tE") << skipped + "50.5 1e+300";
    QTest::newRow("latitude 1e300") << QByteArray("1e300\tN\t31.0\tE") << skipped + "1e+300 31";
    QTest::newRow("latitude 1e200") << QByteArray("1e200\tN\t31.0\tE") << skipped + "1e+200 31";
    QTest::newRow("latitude nan") << QByteArray("nan\tN\t31.0\tE") << skipped + "nan 31";
    QTest::newRow("longitude -inf") << QByteArray("50.5\tN\t-inf\tE") << skipped + "50.5 -inf";
    QTest::newRow("past the south pole") << QByteArray("90.5\tZ\t31.0\tE") << skipped + "-90.5 31";
    QTest::newRow("past the date line") << QByteArray("50.5\tN\t180.001\tW") << skipped + "50.5 -180.001";
    // The limits themselves belong to the globe, so exactly 90 and 180 are kept.
    QTest::newRow("the pole and the date line") << QByteArray("90\tN\t180\tE") << QString();
}

void TestGpsTrack::pointsOffTheGlobeAreSkipped()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    // The line under test stands between two good fixes, so a bad point that slipped through would
    // bend the interpolated positions on both sides of it.
    const QByteArray track = "2024:05:17\t10:00:00.000\t50.0\tN\t30.0\tE\r\n"
                             "2024:05:17\t10:00:05.000\t" + line + "\r\n"
                             "2024:05:17\t10:00:10.000\t51.0\tN\t32.0\tE\r\n";
    LogRecorder lines;
    const std::vector<GpsFix> fixes = GpsTrack::readFixes(track, lines.sink());
    // Checked before load() is called, because load() gets the same sink and reads the same track
    // again.
    QCOMPARE(lines.error, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(fixes.size(), size_t(error.isEmpty() ? 3 : 2));
    for (const GpsFix &fix : fixes)
        QVERIFY(GpsPoint::isOnGlobe(fix.position.latitude, fix.position.longitude));
    // The points between the good fixes are interpolated between them alone.
    QVERIFY(writeFile(path("survey.gps"), track));
    const auto points = GpsTrack::load(radargram(), {fileTime(at(10, 0, 7, 500))}, lines.sink());
    QCOMPARE(points.size(), size_t(1));
    QVERIFY(GpsPoint::isOnGlobe(points[0].latitude, points[0].longitude));
    // 10:00:07.500 is three quarters of the way between the good fixes: 50 + 0.75 = 50.75 and 30 +
    // 0.75 * 2 = 31.5. In the row whose point is kept, the position is only checked to be on the
    // globe.
    if (!error.isEmpty())
        QCOMPARE(points[0], (GpsPoint{50.75, 31.5}));
}

void TestGpsTrack::fixesReadAsQDateTimeReadsThem_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("line");
    // Each entry is a row name and the bytes of a track, often several lines long. No expected
    // result is given: the test computes it with fixesThroughQDateTime(), so a new case needs only
    // its input. The entry with a NUL byte states its length, 33, because the bytes would
    // otherwise end at the NUL.
    const QList<QPair<const char *, QByteArray>> lines{
        {"common", "2024:05:17\t10:00:00.250\t50.50000000\tN\t30.25000000\tE\r\n"},
        {"converted, space after the time", "2024:05:17\t10:00:00.250 \t50.5\tN\t30.25\tE\t7\tok\r\n"},
        {"south and west", "2024:05:17\t10:00:00.000\t50.5\tZ\t30.25\tW\n"},
        {"S is not south", "2024:05:17\t10:00:00.000\t50.5\tS\t30.25\tW\n"},
        {"hemisphere with a no-break space", "2024:05:17\t10:00:00.000\t50.5\t\xA0Z\t30.25\tW\xA0\n"},
        {"last millisecond of a day", "2024:05:17\t23:59:59.999\t1\tN\t2\tE\n"},
        {"midnight", "2024:05:18\t00:00:00.000\t1\tN\t2\tE\n"},
        {"new year", "2024:12:31\t23:59:59.999\t1\tN\t2\tE\n2025:01:01\t00:00:00.000\t1\tN\t2\tE"},
        {"leap day", "2024:02:29\t12:00:00.000\t1\tN\t2\tE\n"},
        {"no leap day", "2023:02:29\t12:00:00.000\t1\tN\t2\tE\n"},
        {"leap day of a century", "2000:02:29\t12:00:00.000\t1\tN\t2\tE\n2100:02:29\t12:00:00.000\t1\tN\t2\tE\n"},
        {"31 April", "2024:04:31\t12:00:00.000\t1\tN\t2\tE\n"},
        {"month 13, day 0", "2024:13:01\t12:00:00.000\t1\tN\t2\tE\n2024:05:00\t12:00:00.000\t1\tN\t2\tE\n"},
        {"hour 24, minute 60, second 60",
         "2024:05:17\t24:00:00.000\t1\tN\t2\tE\n2024:05:17\t10:60:00.000\t1\tN\t2\tE\n"
         "2024:05:17\t10:00:60.000\t1\tN\t2\tE\n"},
        {"short fractions", "2024:05:17\t10:00:00.5\t1\tN\t2\tE\n2024:05:17\t10:00:00.05\t1\tN\t2\tE\n"},
        {"long or no fraction", "2024:05:17\t10:00:00.2500\t1\tN\t2\tE\n2024:05:17\t10:00:00\t1\tN\t2\tE\n"},
        {"single digits", "2024:5:17\t1:2:3.004\t1\tN\t2\tE\n"},
        {"other separators", "2024-05-17\t10:00:00.000\t1\tN\t2\tE\n2024:05:17\t10.00.00,000\t1\tN\t2\tE\n"},
        {"signs and letters in the clock", "2024:05:17\t+1:00:00.000\t1\tN\t2\tE\n2024:05:1x\t10:00:00.000\t1\tN\t2\tE\n"},
        {"far years", "0000:01:01\t00:00:00.000\t1\tN\t2\tE\n1969:12:31\t23:59:59.999\t1\tN\t2\tE\n"
                      "9999:12:31\t23:59:59.999\t1\tN\t2\tE\n1979:12:31\t23:00:00.000\t1\tN\t2\tE\n"},
        {"runs of tabs and spaces", "\t 2024:05:17 \t\t10:00:00.000\t\t\t 1.5 \tN\t2.5\t \tE\n"},
        {"empty sixth field", "2024:05:17\t10:00:00.000\t1\tN\t2\t\n"},
        {"five fields", "2024:05:17\t10:00:00.000\t1\tN\t2\n"},
        {"numbers QString reads otherwise",
         "2024:05:17\t10:00:00.000\t1e1\tN\t+2\tE\n2024:05:17\t10:00:01.000\t.5\tN\t5.\tE\n"
         "2024:05:17\t10:00:02.000\tinf\tN\tnan\tE\n2024:05:17\t10:00:03.000\t1,5\tN\t0x10\tE\n"
         "2024:05:17\t10:00:04.000\t-0\tZ\t-\tE\n2024:05:17\t10:00:05.000\t1e999\tN\t2\tE\n"},
        {"exponents",
         "2024:05:17\t10:00:00.000\t5.05000000e+01\tN\t3.02500000e+01\tE\r\n2024:05:17\t10:00:01.000\t1E5\tN\t-2e-3\tW\n"
         "2024:05:17\t10:00:02.000\t1e\tN\t1e+\tE\n2024:05:17\t10:00:03.000\t1.e5\tN\t1e0250\tE\n"
         "2024:05:17\t10:00:04.000\t1e-400\tN\t4.9e-324\tE\n2024:05:17\t10:00:05.000\t1e308\tN\t2e308\tE\n"
         "2024:05:17\t10:00:06.000\t9.99999999999999999999999999999999e250\tN\t1e251\tE\n"},
        {"many digits",
         "2024:05:17\t10:00:00.000\t50.12345678901234567890123\tN\t0.1000000000000000055511151231257827\tE\n"
         "2024:05:17\t10:00:01.000\t123456789012345678901234567890.5\tN\t9007199254740993\tE\n"},
        {"marker", "M\t2024:05:17\t10:00:00.000\t255\tpipe\n"},
        {"Windows-1251 text after the fields", "2024:05:17\t10:00:00.000\t1\tN\t2\tE\t\xF2\xF0\xF3\xE1\xE0\n"},
        {"NUL and control bytes", QByteArray("2024:05:17\t10:00:00.000\t1\0\tN\t2\tE\n", 33)
                                      + "2024:05:17\t10:00:00.000\t1\x0b\tN\t2\tE\n"},
        {"no line end", "2024:05:17\t10:00:00.000\t1\tN\t2\tE"},
        {"line end alone", "\n\r\n"},
        // Local clocks jump on these dates in some of the zones below.
        {"spring forward in Berlin", "2024:03:31\t01:59:59.999\t1\tN\t2\tE\n2024:03:31\t02:30:00.000\t1\tN\t2\tE\n"
                                     "2024:03:31\t03:00:00.000\t1\tN\t2\tE\n"},
        {"fall back in Berlin", "2024:10:27\t02:30:00.000\t1\tN\t2\tE\n2024:10:27\t03:00:00.000\t1\tN\t2\tE\n"},
        {"spring forward at midnight in Sao Paulo",
         "2018:11:04\t00:30:00.000\t1\tN\t2\tE\n2018:11:03\t23:59:59.999\t1\tN\t2\tE\n"},
        {"half an hour on Lord Howe", "2024:10:06\t02:15:00.000\t1\tN\t2\tE\n"},
        {"the day Samoa skipped", "2011:12:30\t12:00:00.000\t1\tN\t2\tE\n2011:12:29\t23:59:59.000\t1\tN\t2\tE\n"},
    };
    // Every track is read in every zone. The zone is part of the row name, which keeps the names
    // distinct and shows in which zone a failure arose.
    for (const char *zone : {"UTC", "Europe/Berlin", "America/Sao_Paulo", "Australia/Lord_Howe", "Pacific/Apia"}) {
        for (const auto &[name, line] : lines)
            QTest::addRow("%s, %s", name, zone) << QByteArray(zone) << line;
    }
}

void TestGpsTrack::fixesReadAsQDateTimeReadsThem()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, line);
    // A named object, so that the zone holds for both readings below and is restored when the
    // function ends, also after a failed comparison. It has to come before the first reading.
    const LocalZone local(zone);
    QStringList expectedErrors;
    const std::vector<GpsFix> expected = fixesThroughQDateTime(line, expectedErrors);
    LogRecorder log;
    const std::vector<GpsFix> fixes = GpsTrack::readFixes(line, log.sink());
    // Texts and order of the errors must agree, so the quick reading has to refuse the same lines
    // for the same reason, not just return the same fixes.
    QCOMPARE(log.error, expectedErrors);
    QCOMPARE(fixes.size(), expected.size());
    for (size_t i = 0; i < fixes.size(); ++i) {
        QCOMPARE(fixes[i].ms, expected[i].ms);
        // Bit for bit: a number read another way may differ in its last bit.
        QCOMPARE(std::bit_cast<quint64>(fixes[i].position.latitude), std::bit_cast<quint64>(expected[i].position.latitude));
        // The cast to an integer is needed because QCOMPARE compares doubles only approximately;
        // it also tells -0 from 0.
        QCOMPARE(std::bit_cast<quint64>(fixes[i].position.longitude), std::bit_cast<quint64>(expected[i].position.longitude));
    }
}

void TestGpsTrack::missingTrackGivesNothing()
{
    LogRecorder lines;
    QVERIFY(GpsTrack::load(radargram(), {fileTime(at(10, 0, 0))}, lines.sink()).empty());
    // Having no track is an ordinary case: not even the line about trying to load one is logged.
    QVERIFY(lines.debug.isEmpty() && lines.error.isEmpty());
}

void TestGpsTrack::loaderAndSaverShareTheName()
{
    // Only the file name's suffix is replaced: folders that hold the suffix text keep their names,
    // and the track read is the one Save As writes beside the radargram.
    const QString radargram = path("a.gpr2/b.gpr2");
    const QString track = CompanionNames::gpsFileName(radargram);
    QCOMPARE(track, path("a.gpr2/b.gps"));
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("a.gpr2")));
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("a.gps")));
    QVERIFY(writeFile(track, "2024:05:17\t10:00:00.000\t1\tN\t1\tE\n2024:05:17\t10:00:10.000\t2\tN\t2\tE\n"));
    // A decoy: if the suffix were replaced in the folder name as well, the loader would read this
    // track and return latitude 7 instead of 1.
    QVERIFY(writeFile(path("a.gps/b.gps"), "2024:05:17\t10:00:00.000\t7\tN\t7\tE\n2024:05:17\t10:00:10.000\t8\tN\t8\tE\n"));
    LogRecorder lines;
    const auto points = GpsTrack::load(radargram, {fileTime(at(10, 0, 0))}, lines.sink());
    QCOMPARE(points.size(), size_t(1));
    QCOMPARE(points[0].latitude, 1.0);
    QVERIFY(lines.debug.contains(QStringLiteral("Try to load GPS file: %1").arg(track)));

    // The older track is converted to that same name, and read from beside the radargram.
    QVERIFY(QFile::remove(track));
    // The log holds only the UTF-16 byte order mark and no lines; a track file is created from it
    // all the same.
    QVERIFY(writeFile(path("a.gpr2/b.log"), QByteArray("\xFF\xFE", 2)));
    GpsTrack::convert(radargram, toDateTime, lines.sink());
    QVERIFY(QFileInfo(track).isFile());
    QVERIFY(lines.debug.last().contains(path("a.gpr2/b.log") + QStringLiteral(" -> ") + track));
}

void TestGpsTrack::conversionNeverWritesThroughALink_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to nothing") << true;
    QTest::newRow("link to a file") << false;
}

void TestGpsTrack::conversionNeverWritesThroughALink()
{
    // A track name planted as a link (an archive restores links) is neither followed nor replaced.
    QFETCH(bool, dangling);
    // The target of the link lies in a second folder, so that anything written through the link
    // shows up there.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("aliases"));
    if (!dangling)
        QVERIFY(writeFile(victim, "alias ls='ls'\n"));
    QVERIFY(QFile::link(victim, path("survey.gps")));
    // Byte order mark first, then each character with its low byte before its high byte. The log
    // holds one valid line, so the conversion has something to write.
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : QStringLiteral("%1 x 50 30.0 N 30 15.0 E\r\n").arg(fileTime(at(10, 0, 0))))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    QVERIFY(writeFile(path("survey.log"), utf16));
    LogRecorder lines;
    GpsTrack::convert(radargram(), toDateTime, lines.sink());
    // In the dangling row the target must not come into being; in the other row its content must
    // also stay unchanged.
    QCOMPARE(QFileInfo::exists(victim), !dangling);
    if (!dangling)
        QCOMPARE(readTestFile(victim), QByteArray("alias ls='ls'\n"));
    QVERIFY(QFileInfo(path("survey.gps")).isSymLink());
    // The listing includes hidden entries, so a temporary file left beside the target would be
    // noticed too.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), dangling ? 0 : 1);
}

void TestGpsTrack::convertsTheOldTrack()
{
    // FILETIME, unused, degrees, minutes, hemisphere, degrees, minutes, hemisphere, extras.
    const quint64 t = fileTime(at(10, 0, 0, 250));
    // The first line carries extra fields, the second has none and ends in a bare "\n", and the
    // third lacks the last hemisphere and must be dropped. A single arg(t) fills all three places,
    // because it replaces every occurrence of %1.
    const QString text = QStringLiteral("%1 x 50 30.0 N 30 15.0 E 7 ok\r\n"
                                        "%1 x 50 30.0 N 30 15.0 E\n"
                                        "%1 x 50 30.0 N 30 15.0\n")
                             .arg(t);
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    // Here the log's name is the radargram's full name with ".log" added, while the other tests
    // replace the suffix; both forms are found.
    QVERIFY(writeFile(path("survey.gpr2.log"), utf16));
    LogRecorder lines;
    GpsTrack::convert(radargram(), toDateTime, lines.sink());
    QFile out(path("survey.gps"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // Degrees and minutes become decimal degrees with eight places: 50 + 30 / 60 = 50.5 and 30 +
    // 15 / 60 = 30.25. The time is followed by a space before the tab, which the loader accepts.
    const QByteArray expectedLine = "2024:05:17\t10:00:00.250 \t50.50000000\tN\t30.25000000\tE";
    // Each output line ends in "\r\n" whatever the source line ended in, and the extra fields
    // follow separated by tabs.
    QCOMPARE(out.readAll(), expectedLine + "\t7\tok\r\n" + expectedLine + "\r\n");
    QVERIFY(lines.debug.last().startsWith(QStringLiteral("GPS file convertation has been done")));

    // The converted track reads back.
    const auto points = GpsTrack::load(radargram(), {t}, lines.sink());
    // Both converted lines carry the time t. Two fixes are needed to get any points at all, and of
    // two at one time the first is used.
    QCOMPARE(points.size(), size_t(1));
    QCOMPARE(points[0].latitude, 50.5);
}

void TestGpsTrack::conversionKeepsAnExistingTrack()
{
    // The content is no valid track on purpose: the presence of the file alone must stop the
    // conversion. The log written next gives it something to convert, so the test cannot pass
    // merely for want of a source.
    QVERIFY(writeFile(path("survey.gps"), "mine"));
    QVERIFY(writeFile(path("survey.log"), QByteArray("\xFF\xFE", 2)));
    LogRecorder lines;
    GpsTrack::convert(radargram(), toDateTime, lines.sink());
    QFile out(path("survey.gps"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray("mine"));
}

QTEST_GUILESS_MAIN(TestGpsTrack)
#include "tst_gpstrack.moc"
