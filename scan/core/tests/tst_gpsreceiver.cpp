// The external NMEA receiver through the device poller: a socat pseudo-terminal pair with the
// NMEA replayer, a separate process, on the far end. The radar unit's address is a loopback
// port nobody answers; only the receiver's side of the poller is looked at.

#include "abchannel.h"
#include "devpoller.h"
#include "gpsreceiver.h"
#include "pollerhost.h"
#include "ptypair.h"
#include "statustable.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class ReceiverHost : public PollerHost
{
public:
    // Real channels: the poller asks the radar address (where nobody answers) all the time.
    CABChannel *channel(int number) override { return number == 2 ? &m_two : &m_one; }
    int channelsCount() const override { return 1; }
    CStatusTable &statusTable() override { return status; }
    bool isZur3() const override { return false; }
    bool debugLog() const override { return false; }
    bool gpsOnControlUnit() const override { return false; }
    quint32 odometerMask() const override { return 0; }
    int gpsType() const override { return 2; }
    int dispSensorType() const override { return sensorType; }
    QString extGpsPortName() const override { return port; }
    int extGpsSpeed() const override { return 9600; }
    bool testGpsMoving() const override { return testMoving; }
    bool mapByWheel() const override { return byWheel; }
    bool quitStarted() const override { return false; }
    void setPollingStarted(bool) override {}
    void setRadarInitialised(bool) override {}
    void setTiPresent(bool) override {}
    quint32 reRequestCount() const override { return 0; }
    void setReRequestCount(quint32) override {}
    quint32 fixedLossCount() const override { return 0; }
    void setFixedLossCount(quint32) override {}
    void writeDebugLog(const QString &, int) override {}
    void publishGpsPosition(CDevPoller &, double latitude, double longitude, int satellites) override
    {
        positions.append({latitude, longitude, double(satellites)});
    }
    void setStartPosition(double latitude, double longitude) override
    {
        ++startPositions;
        startLatitude = latitude;
        startLongitude = longitude;
    }

    CStatusTable status;
    QString port;
    int sensorType = 0;
    bool byWheel = false;
    bool testMoving = false;
    QList<QList<double>> positions;
    int startPositions = 0;
    double startLatitude = 0.0;
    double startLongitude = 0.0;

private:
    CABChannel m_one{64, true, 15};
    CABChannel m_two{64, true, 15};
};

struct Rig
{
    QTemporaryDir dir;
    PtyPair pair{dir.path() + QStringLiteral("/gps"), dir.path() + QStringLiteral("/receiver")};
    QProcess replayer;
    ReceiverHost host;

    bool startReplayer(const QStringList &arguments)
    {
        replayer.setStandardErrorFile(QProcess::nullDevice());
        replayer.start(QStringLiteral(VX_NMEAREPLAY), QStringList{pair.deviceEnd()} + arguments);
        return replayer.waitForStarted(5000);
    }
    ~Rig()
    {
        if (replayer.state() != QProcess::NotRunning) {
            replayer.kill();
            replayer.waitForFinished(5000);
        }
    }
};

} // namespace

class TestGpsReceiver : public QObject
{
    Q_OBJECT

private slots:
    void fixesAndMapPoints_data();
    void fixesAndMapPoints();
    void faultyEpochsGiveNoPosition_data();
    void faultyEpochsGiveNoPosition();
    void silenceReopensThePort();
    void missingPortIsTriedUntilItComes();
    void positionStep_data();
    void positionStep();
};

void TestGpsReceiver::fixesAndMapPoints_data()
{
    QTest::addColumn<int>("satellites");
    QTest::addColumn<bool>("mapPoints");
    QTest::newRow("8 satellites") << 8 << true;
    QTest::newRow("3 satellites") << 3 << false;
}

void TestGpsReceiver::fixesAndMapPoints()
{
    QFETCH(int, satellites);
    QFETCH(bool, mapPoints);
    Rig rig;
    QVERIFY(rig.pair.start());
    rig.host.port = rig.pair.programEnd();
    CDevPoller poller(QStringLiteral("127.0.0.1"), 9, QString(), rig.host, 0);
    QVERIFY(poller.gpsReceiver());
    QTRY_VERIFY(poller.gpsReceiver()->isOpen());
    QSignalSpy mapSpy(&poller, &CDevPoller::setNewMapPoint);
    QList<qint64> mapTimes;
    QElapsedTimer clock;
    clock.start();
    connect(&poller, &CDevPoller::setNewMapPoint, this, [&] { mapTimes << clock.elapsed(); });

    // Five fixes a second for three seconds, the first one at 55.75 N 37.62 E.
    QVERIFY(rig.startReplayer({QStringLiteral("--rate"), QStringLiteral("5"), QStringLiteral("--satellites"),
                               QString::number(satellites), QStringLiteral("--count"), QStringLiteral("15")}));
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.positions.size() >= 13, 10000);
    QCOMPARE(rig.host.status.value(0), QString::number(satellites));
    // 12 to 14 m north-east of the start: 55.75 + 12 / 111318 and 37.62 + 12 / (111318 cos 55.75).
    QCOMPARE(rig.host.status.value(2), QStringLiteral("55.7501"));
    QCOMPARE(rig.host.status.value(3), QStringLiteral("37.6202"));
    QCOMPARE(rig.host.startPositions, 1);
    QVERIFY(qAbs(rig.host.startLatitude - 55.75) < 1e-6);
    QVERIFY(qAbs(rig.host.startLongitude - 37.62) < 1e-6);
    QCOMPARE(rig.host.positions.constFirst().at(2), double(satellites));
    if (!mapPoints) {
        QCOMPARE(mapSpy.count(), 0);
        return;
    }
    // At most one a second: three seconds of fixes give two or three points, never closer
    // than a second apart.
    QVERIFY2(mapTimes.size() >= 2 && mapTimes.size() <= 3, qPrintable(QString::number(mapTimes.size())));
    for (qsizetype i = 1; i < mapTimes.size(); ++i)
        QVERIFY(mapTimes.at(i) - mapTimes.at(i - 1) > 1000);
}

void TestGpsReceiver::faultyEpochsGiveNoPosition_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("quality 0") << QStringLiteral("nofix");
    QTest::newRow("short sentence") << QStringLiteral("short");
    QTest::newRow("split sentence") << QStringLiteral("split");
    QTest::newRow("bad checksum") << QStringLiteral("badsum");
    QTest::newRow("GNGGA") << QStringLiteral("gngga");
}

void TestGpsReceiver::faultyEpochsGiveNoPosition()
{
    QFETCH(QString, fault);
    Rig rig;
    QVERIFY(rig.pair.start());
    rig.host.port = rig.pair.programEnd();
    CDevPoller poller(QStringLiteral("127.0.0.1"), 9, QString(), rig.host, 0);
    // What the replayer writes before the port is open never reaches the program.
    QVERIFY(poller.gpsReceiver());
    QTRY_VERIFY(poller.gpsReceiver()->isOpen());
    // Epochs 0 to 5, the third and fourth faulty.
    QVERIFY(rig.startReplayer({QStringLiteral("--rate"), QStringLiteral("4"), QStringLiteral("--count"), QStringLiteral("6"),
                               QStringLiteral("--fault"), fault, QStringLiteral("--fault-from"), QStringLiteral("2"),
                               QStringLiteral("--fault-count"), QStringLiteral("2")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.replayer.state(), QProcess::NotRunning, 10000);
    // The generated track moves 1 m north-east each epoch: latitude 55.75 + k / 111318.
    const auto epochs = [&rig] {
        QList<int> seen;
        for (const QList<double> &p : std::as_const(rig.host.positions))
            seen << (p.at(0) != 0.0 && p.at(1) != 0.0 ? int(qRound((p.at(0) - 55.75) * 111318.0)) : -1);
        return seen;
    };
    // A sentence in two writes is read whole.
    const QList<int> expected = fault == QLatin1String("split") ? QList<int>{0, 1, 2, 3, 4, 5} : QList<int>{0, 1, 4, 5};
    // The last epoch may still be on its way through the pseudo-terminal when the replayer ends.
    const auto shown = [&epochs] {
        QStringList texts;
        for (int e : epochs())
            texts << QString::number(e);
        return texts.join(QLatin1Char(' ')).toLatin1();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(epochs().value(epochs().size() - 1, -1) == 5, shown().constData(), 10000);
    QCOMPARE(epochs(), expected);
    QCOMPARE(rig.host.startPositions, 1);
}

void TestGpsReceiver::silenceReopensThePort()
{
    Rig rig;
    QVERIFY(rig.pair.start());
    rig.host.port = rig.pair.programEnd();
    CDevPoller poller(QStringLiteral("127.0.0.1"), 9, QString(), rig.host, 0);
    QSignalSpy errors(&poller, &CDevPoller::setErrorLogMessage);
    QVERIFY(rig.startReplayer({QStringLiteral("--rate"), QStringLiteral("2"), QStringLiteral("--fault"), QStringLiteral("silence"),
                               QStringLiteral("--fault-from"), QStringLiteral("2"), QStringLiteral("--silence-ms"),
                               QStringLiteral("3000"), QStringLiteral("--count"), QStringLiteral("6")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.status.value(0), QStringLiteral("8"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.status.value(0), QStringLiteral("??"), 4000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.status.value(0), QStringLiteral("8"), 4000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.positions.size() >= 5, 4000);
    QVERIFY(poller.gpsReceiver()->isOpen());
    QCOMPARE(errors.count(), 0);
}

void TestGpsReceiver::missingPortIsTriedUntilItComes()
{
    Rig rig;
    rig.host.port = rig.pair.programEnd();
    CDevPoller poller(QStringLiteral("127.0.0.1"), 9, QString(), rig.host, 0);
    QSignalSpy errors(&poller, &CDevPoller::setErrorLogMessage);
    QVERIFY(!poller.gpsReceiver()->isOpen());
    // Three tries while it is missing: the failure is logged once.
    QTest::qWait(5000);
    QVERIFY(!poller.gpsReceiver()->isOpen());

    QVERIFY(rig.pair.start());
    QVERIFY(rig.startReplayer({QStringLiteral("--rate"), QStringLiteral("5")}));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.host.positions.isEmpty(), 5000);
    // The failure, logged once for all its tries, and the recovery.
    QCOMPARE(errors.count(), 2);

    // The pty goes away under the open port and comes back: read error, retries, reopened.
    rig.replayer.kill();
    rig.replayer.waitForFinished(5000);
    rig.pair.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!poller.gpsReceiver()->isOpen(), 5000);
    QTest::qWait(4500);
    const qsizetype before = rig.host.positions.size();
    QVERIFY(rig.pair.start());
    QVERIFY(rig.startReplayer({QStringLiteral("--rate"), QStringLiteral("5"), QStringLiteral("--start"),
                               QStringLiteral("10.5,20.5")}));
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.positions.size() > before, 6000);
    QVERIFY(qAbs(rig.host.positions.constLast().at(0) - 10.5) < 0.01);
    // Then one line when it went (the read error), one for the failed reopening, one when it was
    // back.
    QVERIFY2(errors.count() <= 5, qPrintable(QString::number(errors.count())));
}

void TestGpsReceiver::positionStep_data()
{
    QTest::addColumn<int>("sensorType");
    QTest::addColumn<bool>("byWheel");
    QTest::addColumn<bool>("testMoving");
    QTest::addColumn<int>("mapPoints");
    QTest::addColumn<QList<double>>("published");  // latitudes the host saw
    // Positions (0, 5), (10, 20), (30, 40), 9 satellites, at once.
    QTest::newRow("plain") << 0 << false << false << 1 << QList<double>{0.0, 10.0, 30.0};
    QTest::newRow("map by wheel, odometer") << 0 << true << false << 1 << QList<double>{0.0, 10.0, 30.0};
    QTest::newRow("map by wheel, navigation unit") << 1 << true << false << 0 << QList<double>{0.0, 10.0, 30.0};
    QTest::newRow("test movement") << 0 << false << true << 1 << QList<double>{0.0, 0.0001, 0.0002};
}

void TestGpsReceiver::positionStep()
{
    QFETCH(int, sensorType);
    QFETCH(bool, byWheel);
    QFETCH(bool, testMoving);
    ReceiverHost host;
    host.sensorType = sensorType;
    host.byWheel = byWheel;
    host.testMoving = testMoving;
    host.port = QStringLiteral("/nonexistent/gps");
    CDevPoller poller(QStringLiteral("127.0.0.1"), 9, QStringLiteral("/nonexistent/btp"), host, 0);
    QSignalSpy map(&poller, &CDevPoller::setNewMapPoint);
    poller.publishGpsPosition(0.0, 5.0, 9);
    poller.publishGpsPosition(10.0, 20.0, 9);
    poller.publishGpsPosition(30.0, 40.0, 9);
    QTEST(int(map.count()), "mapPoints");
    QList<double> latitudes;
    for (const QList<double> &p : std::as_const(host.positions)) {
        latitudes << p.at(0);
        QCOMPARE(int(p.at(2)), testMoving ? 5 : 9);
    }
    QFETCH(QList<double>, published);
    QCOMPARE(latitudes.size(), published.size());
    for (qsizetype i = 0; i < published.size(); ++i)
        QVERIFY(qAbs(latitudes.at(i) - published.at(i)) < 1e-12);
    // The first position with both coordinates not 0 starts the recording, once.
    QCOMPARE(host.startPositions, 1);
    QCOMPARE(host.startLatitude, 10.0);
    QCOMPARE(host.startLongitude, 20.0);
    // The status shows the position received, not the test one.
    QCOMPARE(host.status.value(0), QStringLiteral("9"));
    QCOMPARE(host.status.value(2), QStringLiteral("30"));
}

QTEST_GUILESS_MAIN(TestGpsReceiver)
#include "tst_gpsreceiver.moc"
