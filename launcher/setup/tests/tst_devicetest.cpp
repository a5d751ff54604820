#include "privatenetwork.h"
#include "devicetestfixture.h"
#include "simulatorprocess.h"

#include "abchannel.h"
#include "comport.h"
#include "logfile.h"

#include <QSignalSpy>
#include <QtTest>

// The device test against the simulated radar unit on 127.0.0.1, in simulation mode ("-s"), so
// that every datagram, the change-IP requests included, goes to the simulator. The device test's
// own port 28442 is fixed: CTest runs such tests each in a network namespace of its own (see
// cmake/VxSuite.cmake).
class TestDeviceTest : public QObject
{
    Q_OBJECT

private slots:
    void pollingOrder_data();
    void pollingOrder();
    void scenarios_data();
    void scenarios();
    void batteriesOnlyWhenChanged();
    void silence();
    void controlUnitLost();
    void controlUnitError();
    void repeatedErrorFoldedInTheLog_data();
    void repeatedErrorFoldedInTheLog();
    void rejectedAnswersKeepState_data();
    void rejectedAnswersKeepState();
    void secondStartKeepsState();
    void localAddress_data();
    void localAddress();
    void flagsAndSensors();

private:
    // The requests the unit received after the change-IP requests, as "27/3" (command 27 to
    // unit 3) or "11/1" (command 11 for channel 1).
    static QStringList polled(const Simulator &sim)
    {
        QStringList out;
        for (const QByteArray &r : sim.requests()) {
            const int command = quint8(r.at(19));
            out << QStringLiteral("%1/%2").arg(command).arg(command == 11 ? quint8(r.at(22)) : quint8(r.at(16)));
        }
        return out;
    }
    static qsizetype changeIpCount(const Simulator &sim)
    {
        return sim.log().filter(QRegularExpression(QStringLiteral("^CHANGEIP "))).size();
    }
    // Runs the test until the unit has received `requests` requests.
    static bool runUntil(CDeviceTest &test, const Simulator &sim, int requests)
    {
        QElapsedTimer t;
        t.start();
        while (sim.requests().size() < requests && t.elapsed() < 30000)
            QTest::qWait(20);
        test.stopTesting();
        return sim.requests().size() >= requests;
    }
};

void TestDeviceTest::pollingOrder_data()
{
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("two channels") << "2" << QStringList{"27/3", "11/1", "27/1", "11/2", "27/1", "27/3", "11/1"};
    QTest::newRow("one channel") << "1" << QStringList{"27/3", "27/1", "27/3", "27/1"};
}

void TestDeviceTest::pollingOrder()
{
    QFETCH(QString, channels);
    QFETCH(QStringList, order);
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), channels}));
    FixtureHost host(true);
    CDeviceTest test(host, host.options());
    test.radarPort = sim.port;
    test.startTesting();
    QVERIFY(runUntil(test, sim, int(order.size())));
    QCOMPARE(polled(sim).mid(0, order.size()), order);

    // "-s" holds: the three change-IP requests went to the simulator and nowhere else, for the
    // address of the settings, and the unit's address was never replaced by it.
    const QStringList log = sim.log();
    QCOMPARE(log.filter(QStringLiteral("CHANGEIP")).mid(0, 3), QStringList(3, QStringLiteral("CHANGEIP 10.0.0.200")));
    QCOMPARE(test.radarIp, QStringLiteral("127.0.0.1"));
    QVERIFY(!host.logged(QStringLiteral("Radar IP has been changed")));
    QCOMPARE(host.count(QStringLiteral("UDP data sent: 12, 127.0.0.1:%1 [DeviceTest]").arg(sim.port)), 3);
    QVERIFY(host.log.filter(QStringLiteral("255.255.255.255")).isEmpty());
    QVERIFY(host.logged(QStringLiteral("UDP socket has been created (127.0.0.1:28442) [DeviceTest]")));
    QVERIFY(host.logged(QStringLiteral("Testing stopped [DeviceTest]")));
    QVERIFY(!test.udpSocket);
}

void TestDeviceTest::scenarios_data()
{
    QTest::addColumn<QStringList>("unit");
    QTest::addColumn<QString>("flagsBefore");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("allZur3");     // status id 27
    QTest::addColumn<QString>("samples");     // status id 28
    QTest::addColumn<QString>("ti");          // status id 26
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("type");            // antenna type of channel 1

    const QString none = QStringLiteral("0000000000");
    QTest::newRow("one channel") << QStringList{"--channels", "1"} << none << "0001000000" << "0" << "511" << "0" << 1 << 5;
    QTest::newRow("two channels") << QStringList{"--channels", "2"} << none << "0100000000" << "0" << "511" << "0" << 2 << 5;
    QTest::newRow("type 24, no channels") << QStringList{"--channels", "0", "--type1", "24"} << none << "1000000000" << "0" << "511" << "0" << 0 << 24;
    // Only the radar link's flags change.
    QTest::newRow("type 14, no channels") << QStringList{"--channels", "0", "--type1", "14"} << "1101111111" << "0000111111" << "0" << "511" << "0" << 0 << 14;
    QTest::newRow("type 2, device type 55") << QStringList{"--channels", "0", "--type1", "2", "--device-type", "55"} << none << "0100000000" << "0" << "511" << "0" << 0 << 2;
    QTest::newRow("type 26, device type 54") << QStringList{"--channels", "0", "--type1", "26", "--device-type", "54"} << none << "0001000000" << "0" << "511" << "0" << 0 << 26;
    QTest::newRow("type 9, no channels") << QStringList{"--channels", "0", "--type1", "9"} << "1100000000" << "0001000000" << "0" << "511" << "0" << 0 << 9;
    QTest::newRow("all ZUR-3") << QStringList{"--channels", "2", "--bu-state", "4", "--ab-state", "4", "--max-samples", "1024", "--max-samples2", "768"}
                               << none << "0100000000" << "1" << "768" << "0" << 2 << 5;
    QTest::newRow("ZUR-3, one limit 0") << QStringList{"--channels", "2", "--bu-state", "4", "--ab-state", "4", "--max-samples", "1024", "--max-samples2", "0"}
                                        << none << "0100000000" << "1" << "1024" << "0" << 2 << 5;
    QTest::newRow("antenna unit not ZUR-3") << QStringList{"--channels", "1", "--bu-state", "4", "--ab-state", "0", "--max-samples", "1024"}
                                            << none << "0001000000" << "0" << "511" << "0" << 1 << 5;
    QTest::newRow("control unit not ZUR-3") << QStringList{"--channels", "1", "--bu-state", "0", "--ab-state", "4", "--max-samples", "1024"}
                                            << none << "0001000000" << "0" << "511" << "0" << 1 << 5;
    QTest::newRow("TI input") << QStringList{"--channels", "1", "--ab-state", "16"} << none << "0001000000" << "0" << "511" << "1" << 1 << 5;
}

void TestDeviceTest::scenarios()
{
    QFETCH(QStringList, unit);
    QFETCH(QString, flagsBefore);
    QFETCH(QString, flags);
    QFETCH(QString, allZur3);
    QFETCH(QString, samples);
    QFETCH(QString, ti);
    QFETCH(int, channels);
    QFETCH(int, type);

    Simulator sim;
    QVERIFY(sim.start(unit));
    FixtureHost host(true);
    host.table.setValue(CDeviceTest::kDeviceFlagsId, flagsBefore);
    CDeviceTest test(host, host.options());
    test.radarPort = sim.port;
    QSignalSpy changes(&test, &CDeviceTest::antStateChanged);
    test.startTesting();
    // Two full cycles of the largest unit.
    QVERIFY(runUntil(test, sim, 12));

    QCOMPARE(host.table.value(CDeviceTest::kDeviceFlagsId), flags);
    QCOMPARE(host.table.value(27), allZur3);
    QCOMPARE(host.table.value(28), samples);
    QCOMPARE(host.table.value(26), ti);
    QCOMPARE(test.channelsCount, channels);
    QCOMPARE(host.logged(QStringLiteral("All parts are ZUR-3")), allZur3 == QLatin1String("1"));
    QVERIFY(test.buPresent);
    QVERIFY(!changes.isEmpty());
    // The unit's basic fields reach the channel state of channel 1.
    QCOMPARE(test.tall[0], 100);
    QCOMPARE(test.antennaType[0], type);
    QCOMPARE(test.maxRange[0], 2000);
    QCOMPARE(test.rangesMult[0], 1);
    // Nothing was lost: every request had its answer.
    QVERIFY(!host.logged(QStringLiteral("ERROR: UDP timeout error [DeviceTest]")));
    // The test sends no filter and computes none: no error for the control unit's block.
    for (const QString &line : std::as_const(host.log))
        QVERIFY2(!line.contains(QStringLiteral("Cannot compute filter coefficients")), qPrintable(line));
}

void TestDeviceTest::batteriesOnlyWhenChanged()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--acc"), QStringLiteral("120,80,90"),
                       QStringLiteral("--bu-acc"), QStringLiteral("120,80,90"), QStringLiteral("--max-range"), QStringLiteral("1500"),
                       QStringLiteral("--ranges-mult"), QStringLiteral("3")}));
    FixtureHost host(true);
    CDeviceTest test(host, host.options());
    test.radarPort = sim.port;
    test.startTesting();
    QVERIFY(runUntil(test, sim, 8));
    // The control unit's values differ from the 0, 0, 0 before; the antenna unit's voltage
    // equals the control unit's but its states are compared with its own.
    QCOMPARE(host.batteries, (QList<std::array<int, 3>>{{120, 80, 90}, {120, 80, 90}}));
    QCOMPARE(host.count(QStringLiteral("Process acc levels from BU: 120-80-90")), 1);
    QCOMPARE(host.count(QStringLiteral("Process acc levels from AB: 120-80-90")), 1);
    QCOMPARE(test.maxRange[0], 1500);
    QCOMPARE(test.rangesMult[0], 3);
}

void TestDeviceTest::silence()
{
    // No unit answers: every request times out, and every timeout with nothing known is
    // followed by one more change-IP request before the next request.
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--silence"), QStringLiteral("600")}));
    FixtureHost host(true);
    CDeviceTest test(host, host.options(20, 200));
    test.radarPort = sim.port;
    test.startTesting();
    QVERIFY(runUntil(test, sim, 4));

    QStringList kinds;
    for (const QString &line : sim.log()) {
        if (line.startsWith(QLatin1String("CHANGEIP")))
            kinds << QStringLiteral("C");
        else if (line.startsWith(QLatin1String("REQ")))
            kinds << QStringLiteral("R");
    }
    const QString pattern = kinds.join(QString());
    QVERIFY2(pattern.startsWith(QLatin1String("CCCRCRCRCR")), qPrintable(pattern));
    QVERIFY2(!pattern.contains(QLatin1String("RR")) && !pattern.mid(3).contains(QLatin1String("CC")), qPrintable(pattern));
    // One timeout per request (the last one's may not have come yet).
    const qsizetype timeouts = host.count(QStringLiteral("ERROR: UDP timeout error [DeviceTest]"));
    QVERIFY(timeouts >= pattern.count(QLatin1String("RC")) && timeouts <= pattern.count(QLatin1String("R")));
    QVERIFY(host.logged(QStringLiteral("No answer from BU")));
    QVERIFY(host.logged(QStringLiteral("No answer from AB 0")) || host.logged(QStringLiteral("No answer from AB 1")));
    QVERIFY(!host.logged(QStringLiteral("BU disconnected")));
    QCOMPARE(polled(sim).mid(0, 4), (QStringList{"27/3", "11/1", "27/3", "11/1"}));
}

void TestDeviceTest::controlUnitLost()
{
    // One channel answers two cycles, then the unit falls silent.
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--silence"), QStringLiteral("600"),
                       QStringLiteral("--silence-at"), QStringLiteral("5")}));
    FixtureHost host(true);
    CDeviceTest test(host, host.options(20, 1000));
    test.radarPort = sim.port;
    QSignalSpy changes(&test, &CDeviceTest::antStateChanged);
    test.startTesting();
    QVERIFY(runUntil(test, sim, 9));

    QCOMPARE(polled(sim).mid(0, 8), (QStringList{"27/3", "27/1", "27/3", "27/1", "27/3", "27/3", "11/1", "27/3"}));
    QCOMPARE(host.count(QStringLiteral("BU disconnected")), 1);
    QVERIFY(host.count(QStringLiteral("No answer from BU")) >= 2);
    QCOMPARE(host.table.value(CDeviceTest::kDeviceFlagsId), QStringLiteral("0000000000"));
    QVERIFY(!test.buPresent);
    QCOMPARE(test.channelsCount, 0);
    QCOMPARE(test.tall[0], 0);
    QVERIFY(changes.size() >= 3);
    // While the antenna unit's channel is still known, timeouts send no change-IP request; the
    // first timeout that leaves nothing known does.
    const QStringList lines = sim.log().filter(QRegularExpression(QStringLiteral("^(REQ|CHANGEIP)")));
    const qsizetype fifth = [&] {
        int n = 0;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).startsWith(QLatin1String("REQ")) && ++n == 5)
                return i;
        return qsizetype(-1);
    }();
    QVERIFY(fifth > 0);
    QVERIFY(lines.at(fifth + 1).startsWith(QLatin1String("REQ")));
    QVERIFY(lines.at(fifth + 2).startsWith(QLatin1String("REQ")));
    QVERIFY(lines.at(fifth + 3).startsWith(QLatin1String("CHANGEIP")));
}

void TestDeviceTest::controlUnitError()
{
    // Error code 15 from the control unit counts as its absence: the antenna units are asked
    // without it, and the channel count comes from them.
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--bu-error")}));
    FixtureHost host(true);
    CDeviceTest test(host, host.options(20, 5000));
    test.radarPort = sim.port;
    test.startTesting();
    QVERIFY(runUntil(test, sim, 6));

    QCOMPARE(polled(sim).mid(0, 6), (QStringList{"27/3", "11/1", "27/1", "27/3", "27/1", "27/3"}));
    QVERIFY(host.logged(QStringLiteral("Error at BU polling - set BU ia absent")));
    QVERIFY(host.logged(QStringLiteral("Set channels count from AB: 1")));
    QVERIFY(!test.buPresent);
    QCOMPARE(test.channelsCount, 1);
    QCOMPARE(host.table.value(CDeviceTest::kDeviceFlagsId), QStringLiteral("0001000000"));
    // Handled at once, not after the answer timeout.
    QCOMPARE(host.count(QStringLiteral("ERROR: UDP timeout error [DeviceTest]")),
             host.count(QStringLiteral("Error at BU polling - set BU ia absent")));
    // One change-IP request after the first error, while nothing was known.
    QCOMPARE(changeIpCount(sim), 4);
}

namespace {

// The launcher's log as the device test reaches it: one log file, debug lines only with the
// debug log on.
class LogFileHost : public FixtureHost
{
public:
    LogFileHost(const QString &path, bool debugLog) : FixtureHost(true), file(path), debugLog(debugLog)
    {
        settingsFile->setValue(QStringLiteral("DebugLog"), debugLog ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
    void writeInfoLog(const QString &text) override { file.write(text); }
    void writeDebugLog(const QString &text, int) override
    {
        if (debugLog)
            file.write(text);
    }
    void writeErrorLog(const QString &text) override { file.write(QStringLiteral("ERROR: ") + text); }
    void writeRepeatableErrorLog(const QString &text, const QString &detail) override
    {
        file.writeRepeatable(QStringLiteral("ERROR: ") + text, detail);
    }

    LogFile file;
    bool debugLog;
};

} // namespace

void TestDeviceTest::repeatedErrorFoldedInTheLog_data()
{
    QTest::addColumn<bool>("debugLog");
    QTest::newRow("debug log off: the error with its dump") << false;
    QTest::newRow("debug log on") << true;
}

void TestDeviceTest::repeatedErrorFoldedInTheLog()
{
    // The control unit answers every poll with its error code; each answer is followed by its
    // dump, a timeout error and the antenna unit's lines. Each error is written once, with a
    // count, however the lines between them differ.
    QFETCH(bool, debugLog);
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--bu-error")}));
    QTemporaryDir logDir;
    const QString path = logDir.filePath(QStringLiteral("VX_Main.log"));
    {
        LogFileHost host(path, debugLog);
        CDeviceTest test(host, host.options(20, 5000));
        test.radarPort = sim.port;
        test.startTesting();
        QVERIFY(runUntil(test, sim, 30));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList lines;
    // Log lines without their time stamps; a long dump goes on on lines that start blank.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.startsWith(' '))
            lines << QString::fromLatin1(line.mid(22).trimmed());
    const int errors = int(sim.log().filter(QStringLiteral("answered with the device error")).size());
    QVERIFY2(errors >= 5, qPrintable(QString::number(errors)));
    QCOMPARE(lines.count(QStringLiteral("ERROR: Device reports error")), 1);
    QCOMPARE(lines.count(QStringLiteral("ERROR: UDP timeout error [DeviceTest]")), 1);
    // Every error answer counted; the last may have come after the test stopped reading.
    static const QRegularExpression counted(QStringLiteral("^The line \"ERROR: Device reports error\" was repeated (\\d+) more times$"));
    const QStringList counts = lines.filter(counted);
    QCOMPARE(counts.size(), 1);
    const int repeats = counted.match(counts[0]).captured(1).toInt();
    QVERIFY2(repeats + 1 <= errors && repeats + 1 >= errors - 1, qPrintable(QStringLiteral("%1 of %2").arg(repeats + 1).arg(errors)));
    if (!debugLog) {
        // The answer's dump once, right after its error.
        static const QRegularExpression dump(QStringLiteral("^[0-9A-F]{2}( [0-9A-F]{2})+$"));
        const qsizetype at = lines.indexOf(QStringLiteral("ERROR: Device reports error"));
        QVERIFY(dump.match(lines.value(at + 1)).hasMatch());
        QCOMPARE(lines.filter(dump).size(), 1);
    }
}

void TestDeviceTest::rejectedAnswersKeepState_data()
{
    QTest::addColumn<QStringList>("unit");
    QTest::addColumn<QString>("logLine");
    // The antenna unit reports its channel as not connected.
    QTest::newRow("type 255") << QStringList{"--channels", "1", "--not-connected", "1"} << "ERROR: Channel is not connected [1]";
    // The first answer of the antenna unit is two bytes short; the unit stays silent later.
    QTest::newRow("wrong size") << QStringList{"--channels", "1", "--undersize-at", "2", "--silence", "600", "--silence-at", "3"}
                                << "ERROR: Datagramm size error";
}

void TestDeviceTest::rejectedAnswersKeepState()
{
    QFETCH(QStringList, unit);
    QFETCH(QString, logLine);
    Simulator sim;
    QVERIFY(sim.start(unit));
    FixtureHost host(true);
    host.table.setValue(CDeviceTest::kDeviceFlagsId, QStringLiteral("0100000000"));
    // A timeout would reset the channel: it must not come within the test.
    CDeviceTest test(host, host.options(20, 60000));
    test.radarPort = sim.port;
    test.startTesting();
    QVERIFY(runUntil(test, sim, 3));

    // The rejected answer was followed by the next request at once, asking the antenna unit again.
    QCOMPARE(polled(sim).mid(0, 3), (QStringList{"27/3", "27/1", "27/1"}));
    QVERIFY(host.logged(logLine));
    QCOMPARE(host.table.value(CDeviceTest::kDeviceFlagsId), QStringLiteral("0100000000"));
    QCOMPARE(test.tall[0], 0);
    QCOMPARE(test.antennaType[0], 0);
    QVERIFY(test.pollingAb);
    QCOMPARE(test.channelsCount, 1);
    QVERIFY(test.buPresent);
}

void TestDeviceTest::secondStartKeepsState()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("2")}));
    FixtureHost host(true);
    CDeviceTest test(host, host.options());
    test.radarPort = sim.port;
    test.startTesting();
    QVERIFY(runUntil(test, sim, 6));
    QCOMPARE(test.channelsCount, 2);
    const QString flags = host.table.value(CDeviceTest::kDeviceFlagsId);
    QCOMPARE(flags, QStringLiteral("0100000000"));

    // A start after a scan keeps what was known until the units answer again.
    host.log.clear();
    test.startTesting();
    QCOMPARE(test.channelsCount, 2);
    QVERIFY(test.buPresent);
    QCOMPARE(host.table.value(CDeviceTest::kDeviceFlagsId), flags);
    QVERIFY(!host.log.join(QLatin1Char('\n')).contains(QLatin1String("Reset state")));
    test.stopTesting();
}

void TestDeviceTest::localAddress_data()
{
    QTest::addColumn<QString>("radarIp");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("subnet of the unit") << "10.0.0.200" << QStringList{"127.0.0.1", "192.168.1.2", "10.0.0.5", "::1"} << "10.0.0.5";
    QTest::newRow("more equal parts win") << "10.0.0.200" << QStringList{"10.1.0.7", "10.0.3.1", "10.0.0.5"} << "10.0.0.5";
    QTest::newRow("a tie keeps the first") << "10.0.0.200" << QStringList{"10.0.1.1", "10.0.2.2"} << "10.0.1.1";
    QTest::newRow("no match") << "10.0.0.200" << QStringList{"127.0.0.1", "192.168.1.2"} << "0.0.0.0";
    QTest::newRow("no address at all") << "10.0.0.200" << QStringList{} << "0.0.0.0";
}

void TestDeviceTest::localAddress()
{
    QFETCH(QString, radarIp);
    QFETCH(QStringList, addresses);
    QFETCH(QString, chosen);
    FixtureHost host(false, radarIp);
    CDeviceTest::Options options = host.options();
    options.localAddresses = [addresses] {
        QList<QHostAddress> list;
        for (const QString &a : addresses)
            list << QHostAddress(a);
        return list;
    };
    CDeviceTest test(host, options);
    QCOMPARE(test.radarIp, radarIp);
    QCOMPARE(test.localAddress, chosen == QLatin1String("0.0.0.0") ? QHostAddress(QHostAddress::Any) : QHostAddress(chosen));
    QCOMPARE(host.log.filter(QStringLiteral("Test address: ")).size(), addresses.size());
    QVERIFY(host.logged(QStringLiteral("Local address: %1").arg(test.localAddress.toString())));
}

void TestDeviceTest::flagsAndSensors()
{
    FixtureHost host(true);
    CDeviceTest test(host, host.options());
    QVERIFY(test.portList.isEmpty());
    QCOMPARE(test.port485->portName(), QStringLiteral("COM0"));

    // Devices 1, 2 and 4 exclusively, one log line per change.
    host.table.setValue(13, QStringLiteral("1001000001"));
    host.log.clear();
    test.setEthDevice(2);
    QCOMPARE(host.table.value(13), QStringLiteral("0100000001"));
    QCOMPARE(host.log, QStringList{QStringLiteral("New device flags value (Eth): 0100000001 [DeviceTest]")});
    test.setEthDevice(2);
    test.setEthDevice(0);
    test.setEthDevice(0);
    QCOMPARE(host.table.value(13), QStringLiteral("0000000001"));
    QCOMPARE(host.log.size(), 2);

    host.log.clear();
    test.setDeviceFlag(10, false);
    test.setDeviceFlag(3, true);
    test.setDeviceFlag(3, true);
    QCOMPARE(host.table.value(13), QStringLiteral("0010000000"));
    const QStringList flagLines{QStringLiteral("New device flags value: 0000000000 [DeviceTest]"),
                                QStringLiteral("New device flags value: 0010000000 [DeviceTest]")};
    QCOMPARE(host.log, flagLines);
    host.table.setValue(13, QStringLiteral("000"));
    test.setDeviceFlag(10, true);
    test.setEthDevice(4);
    QCOMPARE(host.table.value(13), QStringLiteral("000"));

    // ZUR-3 only counts with a channel known.
    test.buPresent = true;
    test.buZur3 = true;
    QVERIFY(!test.isAllZur3());
    test.channelsCount = 2;
    test.abZur3[0] = true;
    QVERIFY(!test.isAllZur3());
    test.abZur3[1] = true;
    QVERIFY(test.isAllZur3());
    test.buZur3 = false;
    QVERIFY(!test.isAllZur3());
    test.buPresent = false;
    QVERIFY(test.isAllZur3());

    test.buDevicesMask = 6;
    test.abDevicesMask[1] = 2 | 1;
    QCOMPARE(test.sensorNames(), (QStringList{QStringLiteral("DPI external on BU"), QStringLiteral("DPI internal on BU"), QStringLiteral("DPI external on AB2")}));
    const QList<int> masks{2, 4, 2 * 65536 + 2};
    QCOMPARE(test.sensorMasks(), masks);

    QCOMPARE(test.channelTypeName(0), QString());
    test.antennaType[1] = 3;
    QCOMPARE(test.channelTypeName(1), test.channel->antennaName(3));
    QVERIFY(!test.channelTypeName(1).isEmpty());
}

VX_TEST_MAIN_APART(TestDeviceTest, QCoreApplication)
#include "tst_devicetest.moc"
