// The GPS track beside a radargram: reading ".gps" fixes, whole-hour clock shift, per-trace
// interpolation, and the conversion of the older UTF-16 ".log" track.
#include "companionnames.h"
#include "filetime.h"
#include "gpstrack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "testhelpers.h"

namespace {

// All test times lie on one day and are local, as the fixes' texts carry no time zone.
QDateTime at(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2024, 5, 17), QTime(h, m, s, ms), Qt::LocalTime);
}

quint64 fileTime(const QDateTime &t)
{
    return FileTime::fromDateTime(t);
}

// Reads the ticks as UTC fields and labels the same date and clock time as local, so no zone
// offset moves the hour. The conversion tests hand this to GpsTrack::convert as its clock.
QDateTime toDateTime(quint64 ticks)
{
    const QDateTime fields = FileTime::toDateTime(ticks, Qt::UTC);
    return QDateTime(fields.date(), fields.time(), Qt::LocalTime);
}

// A short write counts as failure. The file is closed on return, so the code under test can read
// it at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Each test writes a track beside a radargram name in a fresh folder, calls GpsTrack::load or
// GpsTrack::convert, and checks the points or files that result together with the lines logged
// through LogRecorder.
class TestGpsTrack : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row. Replacing the pointer deletes
    // the folder used before, so a survey.gps left by one row cannot be read by the next.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void interpolation_data();
    void interpolation();
    void timesPastTheSignedRangeHaveNoPosition();
    void badLinesAreSkipped();
    void missingTrackGivesNothing();
    void loaderAndSaverShareTheName();
    void conversionNeverWritesThroughALink_data();
    void conversionNeverWritesThroughALink();
    void convertsTheOldTrack();
    void conversionKeepsAnExistingTrack();

private:
    // Only the name matters: no test writes this file, and the track names are derived from it.
    QString radargram() const { return dir->filePath(QStringLiteral("survey.gpr2")); }
    QString path(const char *name) const { return dir->filePath(QLatin1String(name)); }
    std::unique_ptr<QTemporaryDir> dir;
};

void TestGpsTrack::interpolation_data()
{
    QTest::addColumn<QByteArray>("track");
    QTest::addColumn<QList<QDateTime>>("traces");
    QTest::addColumn<QList<QPointF>>("expected"); // (latitude, longitude)

    const QByteArray two = "2024:05:17\t10:00:00.000\t50.0\tN\t30.0\tE\r\n"
                           "M\t1\t2\t3\r\n"
                           "2024:05:17\t10:00:10.000\t51.0\tN\t32.0\tE\r\n";
    // The trace at 10:00:05 is halfway, giving 50 + 0.5 * 1 = 50.5 and 30 + 0.5 * 2 = 31. The
    // first trace is one second early, which is no whole hour, so nothing is shifted and it gets
    // no position. The "M" line is passed over without an error.
    QTest::newRow("between, at and around the fixes")
        << two << QList<QDateTime>{at(9, 59, 59), at(10, 0, 0), at(10, 0, 5), at(10, 0, 10), at(10, 0, 11)}
        << QList<QPointF>{{0, 0}, {50.0, 30.0}, {50.5, 31.0}, {51.0, 32.0}, {0, 0}};
    // The radar clock runs three hours and twenty minutes behind: three whole hours are added.
    QTest::newRow("whole-hour shift")
        << two << QList<QDateTime>{at(6, 40, 0), at(6, 40, 5)} << QList<QPointF>{{0, 0}, {0, 0}};
    // Here the clocks differ by exactly three hours, so 07:00:05 becomes 10:00:05 and falls
    // halfway between the fixes. In the row before, 06:40 becomes 09:40, still ahead of the first
    // fix.
    QTest::newRow("three hours behind")
        << two << QList<QDateTime>{at(7, 0, 0), at(7, 0, 5)} << QList<QPointF>{{50.0, 30.0}, {50.5, 31.0}};
    // ".5" must be read as 500 ms, not 5: then 10:00:01.500 is the middle of 00.500 and 02.500,
    // and 10 and 12 give 11. Z and W make the values negative, and the field after the W is
    // ignored.
    QTest::newRow("south and west, tabs repeated, short milliseconds")
        << QByteArray("2024:05:17\t\t10:00:00.5\t10.0\tZ\t20.0\tW\r\n2024:05:17\t10:00:02.500\t12.0\tZ\t22.0\tW\textra\r\n")
        << QList<QDateTime>{at(10, 0, 1, 500)} << QList<QPointF>{{-11.0, -21.0}};
    // No time passes between these fixes, so there is no span to interpolate over.
    QTest::newRow("two fixes at one time take the first")
        << QByteArray("2024:05:17\t10:00:00.000\t1.0\tN\t2.0\tE\n2024:05:17\t10:00:00.000\t3.0\tN\t4.0\tE\n")
        << QList<QDateTime>{at(10, 0, 0)} << QList<QPointF>{{1.0, 2.0}};
    // The list is empty, which differs from a list holding one point without a position.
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
    const std::vector<GpsPoint> points = GpsTrack::load(radargram(), times, lines.sink());
    // The sizes are compared first because the loop indexes points by the length of expected.
    QCOMPARE(points.size(), size_t(expected.size()));
    for (qsizetype k = 0; k < expected.size(); ++k) {
        QVERIFY2(qAbs(points[size_t(k)].latitude - expected[k].x()) < 1e-9, qPrintable(QString::number(k)));
        QVERIFY2(qAbs(points[size_t(k)].longitude - expected[k].y()) < 1e-9, qPrintable(QString::number(k)));
    }
    QVERIFY(lines.error.isEmpty());
}

// Both large values have the top bit set and would turn negative as signed 64-bit numbers. They
// get no position, yet the valid trace behind them still gets its own, unlike the traces that
// follow one lying after the track.
void TestGpsTrack::timesPastTheSignedRangeHaveNoPosition()
{
    QVERIFY(writeFile(path("survey.gps"), "2024:05:17\t10:00:00.000\t50.0\tN\t30.0\tE\r\n"
                                          "2024:05:17\t10:00:10.000\t51.0\tN\t32.0\tE\r\n"));
    const quint64 inside = fileTime(at(10, 0, 5));
    LogRecorder lines;
    const std::vector<GpsPoint> points = GpsTrack::load(
        radargram(), {inside, quint64(1) << 63, ~quint64(0), inside}, lines.sink());
    const std::vector<GpsPoint> expected{{50.5, 31.0}, {}, {}, {50.5, 31.0}};
    QCOMPARE(points, expected);
}

void TestGpsTrack::badLinesAreSkipped()
{
    // Only the line with an impossible date is reported. The short line and the garbage are
    // dropped silently, and the last line still counts as a fix with latitude 0, hence two points.
    QVERIFY(writeFile(path("survey.gps"),
                      "2024:05:17\t10:00:00.000\t50.0\tN\t30.0\tE\n"
                      "2024:13:45\t99:00:00.000\t1\tN\t1\tE\n"
                      "short\tline\n"
                      "\xff\xfe\x01garbage\n"
                      "2024:05:17\t10:00:10.000\tx\tN\t32.0\tE\n"));
    LogRecorder lines;
    const std::vector<GpsPoint> points
        = GpsTrack::load(radargram(), {fileTime(at(10, 0, 5))}, lines.sink());
    QCOMPARE(lines.error, QStringList{QStringLiteral("Incorrect date and time in GPS file: 2024:13:45 99:00:00.000")});
    QVERIFY2(lines.debug.contains(QStringLiteral("GPS file has been loadad, 2 points")), qPrintable(lines.debug.join(QLatin1Char('\n'))));
    // An unreadable number counts as 0.
    QCOMPARE(points.size(), size_t(1));
    // Halfway between latitude 50 and the unreadable one taken as 0.
    QCOMPARE(points[0].latitude, 25.0);
}

void TestGpsTrack::missingTrackGivesNothing()
{
    LogRecorder lines;
    QVERIFY(GpsTrack::load(radargram(), {fileTime(at(10, 0, 0))}, lines.sink()).empty());
    // A radargram without a track is a normal case, so not even the attempt is logged.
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
    // A decoy: replacing the suffix text throughout the path would lead here and give latitude 7
    // instead of 1.
    QVERIFY(writeFile(path("a.gps/b.gps"), "2024:05:17\t10:00:00.000\t7\tN\t7\tE\n2024:05:17\t10:00:10.000\t8\tN\t8\tE\n"));
    LogRecorder lines;
    const auto points = GpsTrack::load(radargram, {fileTime(at(10, 0, 0))}, lines.sink());
    QCOMPARE(points.size(), size_t(1));
    QCOMPARE(points[0].latitude, 1.0);
    QVERIFY(lines.debug.contains(QStringLiteral("Try to load GPS file: %1").arg(track)));

    // The older track is converted to that same name, and read from beside the radargram.
    QVERIFY(QFile::remove(track));
    // Nothing but a byte order mark: an old track without lines still yields a track file. The
    // earlier track had to be removed first, as conversion keeps an existing one.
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
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("aliases"));
    if (!dangling)
        QVERIFY(writeFile(victim, "alias ls='ls'\n"));
    // With a dangling link an existence check that follows links finds nothing, though the name is
    // taken, and opening it for writing would create the target.
    QVERIFY(QFile::link(victim, path("survey.gps")));
    QByteArray utf16("\xFF\xFE");
    // The old track is UTF-16 with the low byte first, matching the FF FE mark.
    for (const QChar c : QStringLiteral("%1 x 50 30.0 N 30 15.0 E\r\n").arg(fileTime(at(10, 0, 0))))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    QVERIFY(writeFile(path("survey.log"), utf16));
    LogRecorder lines;
    GpsTrack::convert(radargram(), toDateTime, lines.sink());
    QCOMPARE(QFileInfo::exists(victim), !dangling);
    if (!dangling)
        QCOMPARE(readTestFile(victim), QByteArray("alias ls='ls'\n"));
    QVERIFY(QFileInfo(path("survey.gps")).isSymLink());
    // Counts hidden entries too, so a file of another name left beside the target would also show.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), dangling ? 0 : 1);
}

void TestGpsTrack::convertsTheOldTrack()
{
    // FILETIME, unused, degrees, minutes, hemisphere, degrees, minutes, hemisphere, extras.
    const quint64 t = fileTime(at(10, 0, 0, 250));
    // arg(t) fills in all three %1. The third line lacks its last hemisphere and must leave no
    // line in the output.
    const QString text = QStringLiteral("%1 x 50 30.0 N 30 15.0 E 7 ok\r\n"
                                        "%1 x 50 30.0 N 30 15.0 E\n"
                                        "%1 x 50 30.0 N 30 15.0\n")
                             .arg(t);
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    QVERIFY(writeFile(path("survey.gpr2.log"), utf16));
    LogRecorder lines;
    GpsTrack::convert(radargram(), toDateTime, lines.sink());
    QFile out(path("survey.gps"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // Degrees and minutes become decimal degrees: 50 + 30 / 60 = 50.5 and 30 + 15 / 60 = 30.25.
    // The extra fields follow, separated by tabs, and both lines end in CRLF whatever the source
    // had.
    const QByteArray expectedLine = "2024:05:17\t10:00:00.250 \t50.50000000\tN\t30.25000000\tE";
    QCOMPARE(out.readAll(), expectedLine + "\t7\tok\r\n" + expectedLine + "\r\n");
    QVERIFY(lines.debug.last().startsWith(QStringLiteral("GPS file convertation has been done")));

    // The converted track reads back.
    const auto points = GpsTrack::load(radargram(), {t}, lines.sink());
    // Both converted lines carry the same time, so this point is the first fix; a single line
    // would have given no points at all.
    QCOMPARE(points.size(), size_t(1));
    QCOMPARE(points[0].latitude, 50.5);
}

void TestGpsTrack::conversionKeepsAnExistingTrack()
{
    // Not a valid track, which shows that the file's presence alone is enough to keep it.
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
