// The odometer's impulse counts turned into travelled distance: wraps of both counters, the
// direction flag, the distance per impulse, and the start-time checks of the settings the
// recording reads.
#include "odometercounter.h"
#include "recordingsettings.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QTemporaryDir>
#include <QtTest>

// Feeds rows of counter readings and settings to COdometerCounter and RecordingSettings and
// compares the results with figures worked out by hand. Qt Test calls a _data slot first, then the
// slot of the same name once for each row, which fetches its columns by name. The counter and the
// status table are created anew for a row, so no count carries over into the next one. The start
// checks go another way: they write their keys into a settings file in a temporary folder and read
// them back through RecordingSettings.
class TestOdometerCounter : public QObject
{
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
    void distancePerImpulse_data();
    void distancePerImpulse();
    void odometerChannel_data();
    void odometerChannel();
    void startChecks_data();
    void startChecks();
};

// A wheel of 500 mm and 1000 impulses per turn: 500 x 3.1415 / 1000.
static constexpr double kMm = 1.57075;

void TestOdometerCounter::counts_data()
{
    QTest::addColumn<bool>("zur3");
    QTest::addColumn<bool>("reverseRD");
    QTest::addColumn<int>("writeMode");
    // The lists counts, deltas and direction hold one entry per reading and must be equally long,
    // since counts() indexes the other two by the position in the first.
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<QList<qint64>>("deltas");
    QTest::addColumn<QStringList>("direction"); // status id 24 after each count
    QTest::addColumn<double>("impulses");       // distance travelled, in impulses

    using L = QList<qint64>;
    QTest::newRow("first count only taken") << false << true << 1 << L{40000} << L{0} << QStringList{"0"} << 0.0;
    // The difference 5 - 65530 = -65525 is too large for real movement, so 65535 is added and 10
    // comes out. A wrap of 65536 would give 11.
    QTest::newRow("ODO-1 wraps forward") << false << true << 1 << L{65530, 5} << L{0, 10} << QStringList{"0", "0"} << 10.0;
    // Here 65533 - 3 = 65530 becomes -5 once 65535 is taken off. The negative step sets the
    // direction flag to 1 and lowers the distance.
    QTest::newRow("ODO-1 wraps backwards, ReverseRD Yes")
        << false << true << 1 << L{3, 65533} << L{0, -5} << QStringList{"0", "1"} << -5.0;
    // With ReverseRD off the returned delta is still -5, but the distance grows by its size and
    // the direction flag stays 0.
    QTest::newRow("ODO-1 wraps backwards, ReverseRD No")
        << false << false << 1 << L{3, 65533} << L{0, -5} << QStringList{"0", "0"} << 5.0;
    QTest::newRow("ODO-1 limit is no wrap") << false << true << 1 << L{100, 32100} << L{0, 32000} << QStringList{"0", "0"} << 32000.0;
    // 32101 - 100 = 32001 is one more than the largest step taken as it stands, so it turns into
    // 32001 - 65535 = -33534 and counts as backward travel.
    QTest::newRow("ODO-1 past the limit wraps")
        << false << true << 1 << L{100, 32101} << L{0, 32001 - 65535} << QStringList{"0", "1"} << double(32001 - 65535);
    // 0x10 - 0xFFFFFFF0 is -4294967264; adding 4294967295 gives 31, where a full 2^32 would give
    // 32.
    QTest::newRow("ZUR-3 wraps forward, one off")
        << true << true << 1 << L{0xFFFFFFF0LL, 0x10} << L{0, 31} << QStringList{"0", "0"} << 31.0;
    QTest::newRow("ZUR-3 wraps backwards, one off")
        << true << true << 1 << L{0x10, 0xFFFFFFF0LL} << L{0, -31} << QStringList{"0", "1"} << -31.0;
    QTest::newRow("ZUR-3 counts above 2^31 are unsigned")
        << true << true << 1 << L{0x80000000LL, 0x80000010LL} << L{0, 16} << QStringList{"0", "0"} << 16.0;
    // The steps -10, +5 and 0 add up to -5 impulses. The forward step clears the direction flag
    // again, and standing still leaves it cleared.
    QTest::newRow("back and forward in write mode 1")
        << false << true << 1 << L{100, 90, 95, 95} << L{0, -10, 5, 0} << QStringList{"0", "1", "0", "0"} << -5.0;
    // The distance still runs backwards to -10 in this row and the next; only the status flag
    // depends on the write mode.
    QTest::newRow("write mode 2 leaves the direction flag")
        << false << true << 2 << L{100, 90} << L{0, -10} << QStringList{"0", "0"} << -10.0;
    QTest::newRow("write mode 0 leaves the direction flag")
        << false << true << 0 << L{100, 90} << L{0, -10} << QStringList{"0", "0"} << -10.0;
}

void TestOdometerCounter::counts()
{
    QFETCH(bool, zur3);
    QFETCH(bool, reverseRD);
    QFETCH(int, writeMode);
    QFETCH(QList<qint64>, counts);
    QFETCH(QList<qint64>, deltas);
    QFETCH(QStringList, direction);
    QFETCH(double, impulses);

    COdometerCounter odometer(500, 1000, zur3);
    CStatusTable status;
    double distance = 0.0;
    bool known = false;
    QStringList lines;
    for (int i = 0; i < counts.size(); ++i) {
        // The channel object holds the count as a plain int, as the unit's bytes give it.
        const qint64 delta = odometer.process(qint32(quint32(counts[i])), reverseRD, writeMode, status, distance, known,
                                              [&lines](const QString &t) { lines << t; });
        QCOMPARE(delta, deltas[i]);
        QCOMPARE(status.value(COdometerCounter::kDirectionStatusId), direction[i]);
        // The first count merely sets the reference point, so the distance becomes known with the
        // second one.
        QCOMPARE(known, i > 0);
    }
    // The tolerance allows for rounding in the sum but still tells 3.1415 from a fuller pi, which
    // would move 10 impulses by about 0.0005 mm.
    QVERIFY(qAbs(distance - impulses * kMm) < 1e-9);
    // The ZUR-3 rows expect this text as well: the log line does not change with the unit.
    QVERIFY(lines.contains(QStringLiteral("Process ODO-1 data")));
}

void TestOdometerCounter::distancePerImpulse_data()
{
    QTest::addColumn<int>("diameter");
    QTest::addColumn<int>("impulseCount");
    QTest::addColumn<bool>("gives");
    QTest::addColumn<double>("mm");

    QTest::newRow("500 mm, 1000 impulses") << 500 << 1000 << true << 1.57075;
    // 300 x 3.1415 / 200 = 4.71225. In the two rows below, a count of 0 or less gives 0 mm.
    QTest::newRow("300 mm, 200 impulses") << 300 << 200 << true << 4.71225;
    QTest::newRow("no impulse count") << 500 << 0 << false << 0.0;
    QTest::newRow("negative impulse count") << 500 << -4 << false << 0.0;
}

void TestOdometerCounter::distancePerImpulse()
{
    QFETCH(int, diameter);
    QFETCH(int, impulseCount);
    QFETCH(bool, gives);
    QFETCH(double, mm);

    COdometerCounter odometer(diameter, impulseCount, false);
    QCOMPARE(odometer.givesDistance(), gives);
    QVERIFY(qAbs(odometer.mmPerImpulse() - mm) < 1e-12);
    // The error text is empty exactly when the counter can give a distance, so a caller may test
    // either one.
    QCOMPARE(odometer.settingsError().isEmpty(), gives);

    // Counts go on being followed either way; without an impulse count the distance stays
    // unknown rather than becoming infinite.
    CStatusTable status;
    double distance = 0.0;
    bool known = false;
    odometer.process(100, true, 1, status, distance, known);
    odometer.process(140, true, 1, status, distance, known);
    QVERIFY(qIsFinite(distance));
    QCOMPARE(known, gives);
    // From 100 to 140 are 40 impulses: 62.83 mm in the first row, and 0 in the rows without a
    // usable impulse count.
    QVERIFY(qAbs(distance - 40 * mm) < 1e-9);
    QCOMPARE(odometer.lastCount(), qint64(140));
}

void TestOdometerCounter::odometerChannel_data()
{
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<int>("index");
    QTest::newRow("no channel byte") << 0x00000003u << 0;
    QTest::newRow("channel byte 1") << 0x00010003u << 0;
    QTest::newRow("channel byte 2") << 0x00020003u << 1;
    // The channel stands in bits 16 to 23: 0xFF020000 holds 2 there and gives index 1, whatever
    // lies above.
    QTest::newRow("channel byte 2 with higher bits") << 0xFF020000u << 1;
    // 0x12 has the same bit set as 2 and yet gives index 0, so testing that single bit would not
    // be enough.
    QTest::newRow("channel byte 0x12") << 0x00120000u << 0;
}

void TestOdometerCounter::odometerChannel()
{
    QFETCH(quint32, mask);
    QFETCH(int, index);
    QCOMPARE(COdometerCounter::channelIndex(mask), index);
}

void TestOdometerCounter::startChecks_data()
{
    QTest::addColumn<QStringList>("keys"); // key=value, profile keys
    QTest::addColumn<bool>("zur3");
    QTest::addColumn<int>("saveStep");
    QTest::addColumn<int>("traceCap");
    QTest::addColumn<bool>("artp");
    QTest::addColumn<QStringList>("errors"); // words each error line holds

    QTest::newRow("defaults") << QStringList{} << false << 10 << 500000 << false << QStringList{};
    // A step below 1 is raised to 1 and reported with the value that was read, so the recording
    // still gets a usable step.
    QTest::newRow("SaveStep 0 counts as 1") << QStringList{"SaveStep=0"} << false << 1 << 500000 << false
                                            << QStringList{"SaveStep is 0"};
    QTest::newRow("SaveStep -5 counts as 1") << QStringList{"SaveStep=-5"} << false << 1 << 500000 << false
                                             << QStringList{"SaveStep is -5"};
    QTest::newRow("SaveStep 1 kept") << QStringList{"SaveStep=1"} << false << 1 << 500000 << false << QStringList{};
    QTest::newRow("odometer without impulse count")
        << QStringList{"DispSensorType=2", "ODO0WheelDiameter=500"} << false << 10 << 500000 << false
        << QStringList{"ODO0ImpCount is 0"};
    QTest::newRow("odometer with impulse count")
        << QStringList{"DispSensorType=2", "ODO0WheelDiameter=500", "ODO0ImpCount=1000"} << false << 10 << 500000
        << false << QStringList{};
    QTest::newRow("no odometer, no impulse count needed") << QStringList{"DispSensorType=1"} << false << 10 << 500000
                                                          << false << QStringList{};
    // The error lines are compared by position, so SaveStep has to be reported before the impulse
    // count.
    QTest::newRow("both faults") << QStringList{"SaveStep=0", "DispSensorType=2"} << false << 1 << 500000 << false
                                 << QStringList{"SaveStep is 0", "ODO0ImpCount is 0"};
    QTest::newRow("1022 samples halve the cap") << QStringList{"SamplesNum=1022"} << false << 10 << 250000 << false
                                                << QStringList{};
    QTest::newRow("1000 samples keep the cap") << QStringList{"SamplesNum=1000"} << false << 10 << 500000 << false
                                               << QStringList{};
    // ARTP becomes active only when the key is on, the unit is a ZUR-3 and the write mode is 0.
    // The next two rows each take one of these away.
    QTest::newRow("ARTP on a streaming unit in write mode 0")
        << QStringList{"ARTP=Yes", "WriteMode=0"} << true << 10 << 500000 << true << QStringList{};
    QTest::newRow("ARTP needs the streaming unit") << QStringList{"ARTP=Yes", "WriteMode=0"} << false << 10 << 500000
                                                   << false << QStringList{};
    QTest::newRow("ARTP needs write mode 0") << QStringList{"ARTP=Yes", "WriteMode=1"} << true << 10 << 500000 << false
                                             << QStringList{};
}

void TestOdometerCounter::startChecks()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, zur3);
    QFETCH(int, saveStep);
    QFETCH(int, traceCap);
    QFETCH(bool, artp);
    QFETCH(QStringList, errors);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("VX.cfg"));
    {
        // The inner scope closes the empty file before SettingsFile is given its path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    SettingsFile settings(path);
    for (const QString &kv : keys) {
        const QString key = kv.section(QLatin1Char('='), 0, 0);
        const QString value = kv.section(QLatin1Char('='), 1);
        // ARTP is stored under its bare name, while the other keys go under the prefix that the
        // settings object gives them.
        settings.setValue(key == QLatin1String("ARTP") ? key : settings.keyPrefix(key), value);
    }
    QStringList lines;
    const RecordingSettings s = RecordingSettings::read(settings, zur3, [&lines](const QString &t) { lines << t; });
    QCOMPARE(s.saveStep, saveStep);
    QCOMPARE(s.traceCap, traceCap);
    QCOMPARE(s.artpActive, artp);
    // Comes before the loop because QCOMPARE leaves the slot on a mismatch; with fewer lines than
    // errors, lines[i] would run past the end.
    QCOMPARE(lines.size(), errors.size());
    for (int i = 0; i < errors.size(); ++i)
        QVERIFY2(lines[i].startsWith(errors[i]), qPrintable(lines[i]));
}

QTEST_GUILESS_MAIN(TestOdometerCounter)
#include "tst_odometercounter.moc"
