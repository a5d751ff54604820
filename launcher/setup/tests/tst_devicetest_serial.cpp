// The serial channels of the device test against simulated units on socat pseudo-terminal
// pairs: the odometer and navigation unit behind a fake USB bridge, the RS-485 bus devices and
// an external GPS receiver. The radar link runs beside them towards 127.0.0.1, unanswered.

#include "addsetupform.h"
#include "addsetupformnew.h"
#include "calibrform.h"
#include "comport.h"
#include "devicetestfixture.h"
#include "fakebridges.h"
#include "ptypair.h"
#include "rs485packet.h"
#include "settingsdialoghost.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The Internet checksum the plain way: the 16-bit little-endian words summed in 64 bits, the
// carries folded in at the end, the result inverted.
quint16 referenceChecksum(const QByteArray &bytes)
{
    quint64 sum = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        sum += quint8(bytes.at(i)) + 256u * quint8(bytes.at(i + 1));
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum & 0xFFFF);
}

// An answer frame of `size` bytes from the device at 02 07, with a correct checksum.
QByteArray answerFrame(int size)
{
    QByteArray frame(size, '\0');
    const QByteArray head = fromHex("AA AB 00 01 02 07");
    frame.replace(0, head.size(), head);
    frame[6] = char(size - 10);
    frame[8] = 0x08;
    frame[9] = 0x21;
    frame[10] = char(size / 2 - 7);
    frame[12] = 0x46;
    frame[13] = 0x01;
    frame[14] = 0x5C;
    const quint16 sum = referenceChecksum(frame.mid(2, size - 4));
    frame[size - 2] = char(sum & 0xFF);
    frame[size - 1] = char(sum >> 8);
    return frame;
}

// A device test whose serial ports are the test's: fake bridges with a COM map, one socat pair
// whose device end a simulator serves, short intervals.
struct SerialRig
{
    SerialRig()
    {
        setComPortsFolder(bridges.ports.path());
        host.settingsFile->setValue(QStringLiteral("ExtGPSPortName"), dir.filePath(QStringLiteral("no-receiver")));
    }
    ~SerialRig()
    {
        test.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
        setComPortsFolder(QString());
    }

    // Silence on the GPS port that counts as a lost receiver: short for the tests of that, long
    // where a stream must keep the port open although a loaded machine may stall the reader.
    int gpsTimeoutMs = 1500;

    // The bridge whose first interface is the pair's program end, linked as COM5.
    void bridgeOnCom5()
    {
        bridges.add({QStringLiteral("1-2"), 0x10C4, QStringLiteral("VX DUB"), {QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")}},
                    {{QStringLiteral("ttyUSB0"), pair.programEnd()}});
        bridges.link(QStringLiteral("COM5=ttyUSB0"));
    }

    bool startSimulator(const char *program, const QStringList &arguments)
    {
        sim.setStandardErrorFile(dir.filePath(QStringLiteral("sim.err")));
        sim.start(QString::fromLocal8Bit(program), QStringList{pair.deviceEnd()} + arguments);
        return sim.waitForStarted(5000);
    }

    void create(bool rs485 = false)
    {
        CDeviceTest::Options o = host.options(200, 60000);
        o.ports = bridges.environment();
        // Answers come within milliseconds (tens of them at most on a machine running three
        // jobs a core): the timeouts leave ten times that. A send turn outlasts the timeout, as
        // the real intervals do, so that a command asked for is never dropped by a turn that
        // finds the last one unanswered. Each wizard step and each port tried takes a turn.
        o.com232ReadMs = 10;
        o.com232SendMs = 700;
        o.com232TimeoutMs = 500;
        o.com485ReadMs = 10;
        o.com485SendMs = 700;
        o.com485TimeoutMs = 500;
        o.gpsReadMs = 20;
        o.gpsTimeoutMs = gpsTimeoutMs;
        host.rs485Off = !rs485;
        test = std::make_unique<CDeviceTest>(host, o);
    }

    // The navigation unit simulator on COM5, with these options besides its command log.
    bool startOdometer(const QStringList &options = {})
    {
        if (!pair.start())
            return false;
        bridgeOnCom5();
        create();
        return startSimulator(VX_NAVSIM, logArgument() + options) && simulatorReady();
    }

    // The simulator has its device open (it opens its log after it): the first command's
    // answer then never waits for a slow start.
    bool simulatorReady()
    {
        return QTest::qWaitFor([this] { return QFileInfo::exists(dir.filePath(QStringLiteral("sim.log"))); }, 20000);
    }

    // The bus simulator on the port that "Ports.txt" names; no bridge, so the odometer channel
    // finds no candidate.
    bool startBus(const QString &answer)
    {
        if (!pair.start())
            return false;
        QFile ports(host.dir.filePath(QStringLiteral("Ports.txt")));
        if (!ports.open(QIODevice::WriteOnly))
            return false;
        ports.write("h;RS485 link;a;" + QFile::encodeName(pair.programEnd()));
        ports.close();
        create(true);
        return test->port485->portName() == pair.programEnd()
               && startSimulator(VX_BUSSIM, logArgument() + QStringList{QStringLiteral("--answer"), answer}) && simulatorReady();
    }

    // The external receiver as the GPS source, on `port`.
    void gpsOn(const QString &port)
    {
        SettingsFile *settings = host.settings();
        settings->setValue(SettingsFile::profilePrefix(settings->profile()) + QStringLiteral("GPSType"), QStringLiteral("2"));
        settings->setValue(QStringLiteral("ExtGPSPortName"), port);
    }

    QStringList simLog() const
    {
        QFile file(dir.filePath(QStringLiteral("sim.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList logArgument() const { return {QStringLiteral("--log"), dir.filePath(QStringLiteral("sim.log"))}; }

    QChar flag(int device) { return host.table.value(CDeviceTest::kDeviceFlagsId).at(device - 1); }
    QString id(int id) { return host.table.value(id); }
    // Index of the first log line from `from` on that starts with `start`, or -1.
    qsizetype lineAt(const QString &start, qsizetype from = 0) const
    {
        if (from < 0)
            return -1;
        for (qsizetype i = from; i < host.log.size(); ++i)
            if (host.log.at(i).startsWith(start))
                return i;
        return -1;
    }

    QTemporaryDir dir;
    FakeBridges bridges;
    PtyPair pair{dir.filePath(QStringLiteral("program")), dir.filePath(QStringLiteral("device"))};
    QProcess sim;
    FixtureHost host{true};
    std::unique_ptr<CDeviceTest> test;
};

} // namespace

class TestDeviceTestSerial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rs485Frames();
    void rs485Checks_data();
    void rs485Checks();

    void odometerOnCom5();
    void invalidParametersAreAskedAgain();
    void countersBeyond64BitsAreNotReported();
    void silenceMovesToTheNextCandidate();
    void bytesAfterThePromptWaitForTheTimeout();
    void garbageKeepsTheIds();
    void calibrationRun();
    void calibrationFromAdditionalSettings_data();
    void calibrationFromAdditionalSettings();

    void busDevices_data();
    void busDevices();
    void longAnswerTimesOut();

    void gpsReceiver_data();
    void gpsReceiver();
    void gpsSilenceReopensThePort();
    void missingGpsPortIsRetried();
};

void TestDeviceTestSerial::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        QFAIL("socat is missing: run scripts/install-deps");
}

void TestDeviceTestSerial::rs485Frames()
{
    QByteArray frame(16, '\0');
    frame[12] = char(Rs485DeviceTable[1].command);
    CRs485Packet(Rs485DeviceTable[1]).build(frame, 0);
    QCOMPARE(frame, fromHex("AA AB 02 07 00 01 06 00 08 00 01 00 46 00 A8 F7"));

    // Frames of every row share one sequence counter that wraps after 255; each carries its
    // length fields and a checksum over offsets 2 to size - 3.
    QList<int> sequences;
    for (int i = 0; i < 257; ++i) {
        const Rs485Device &device = Rs485DeviceTable[i % 5];
        QByteArray f(device.requestLength, '\0');
        f[12] = char(device.command);
        CRs485Packet(device).build(f);
        const int size = device.requestLength;
        QCOMPARE(quint8(f.at(6)) + 256 * quint8(f.at(7)), size - 10);
        QCOMPARE(quint8(f.at(10)) + 256 * quint8(f.at(11)), size / 2 - 7);
        QCOMPARE(quint8(f.at(2)), device.address[0]);
        QCOMPARE(quint16(quint8(f.at(size - 2)) + 256 * quint8(f.at(size - 1))), referenceChecksum(f.mid(2, size - 4)));
        sequences << quint8(f.at(9));
    }
    for (int i = 1; i < 256; ++i)
        QCOMPARE(sequences.at(i), (sequences.at(i - 1) + 1) % 256);
    QCOMPARE(sequences.at(256), sequences.at(0));
}

void TestDeviceTestSerial::rs485Checks_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code");
    const QByteArray right = answerFrame(20);
    QTest::newRow("correct") << right << 0;
    QByteArray payload = right;
    payload[15] = 0x33;
    QTest::newRow("payload byte changed") << payload << 1;
    QByteArray sum = right;
    sum[19] = char(sum.at(19) ^ 1);
    QTest::newRow("checksum changed") << sum << 1;
    QByteArray request = right;
    request.replace(2, 4, fromHex("02 07 00 01"));
    QTest::newRow("a request's address") << request << 2;
    QByteArray start = right;
    start[1] = char(0xAC);
    QTest::newRow("bad start") << start << 2;
    QByteArray length = right;
    length[6] = 12;
    QTest::newRow("length field off") << length << 3;
    QTest::newRow("eleven bytes") << right.left(11) << 3;
    QTest::newRow("nothing") << QByteArray() << 3;
    QTest::newRow("correct, 16 bytes") << answerFrame(16) << 0;
}

void TestDeviceTestSerial::rs485Checks()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    CRs485Packet packet(Rs485DeviceTable[1]);
    QCOMPARE(int(packet.check(answer)), code);
    QCOMPARE(packet.lastAnswer(), answer);
}

void TestDeviceTestSerial::odometerOnCom5()
{
    SerialRig rig;
    QVERIFY(rig.startOdometer({QStringLiteral("--gps"), QStringLiteral("55.75,37.62,9"), QStringLiteral("--multipliers"),
                               QStringLiteral("2,3"), QStringLiteral("--counters"), QStringLiteral("100,50")}));
    // The candidates are the bridge's two interfaces; the last one is named at construction.
    QCOMPARE(rig.test->portList, QStringList({QStringLiteral("COM5"), QStringLiteral("COM6")}));
    QCOMPARE(rig.id(25), QStringLiteral("COM6"));
    QSignalSpy answers(rig.test.get(), &CDeviceTest::commandAnswerReceived);
    rig.test->startTesting();

    QTRY_VERIFY_WITH_TIMEOUT(rig.host.count(QStringLiteral("Skip port reopening RS 232")) >= 2, 30000);
    QVERIFY(rig.host.logged(QStringLiteral("Port has been opened RS 232: COM5 [DeviceTest]")));
    QCOMPARE(rig.id(25), QStringLiteral("COM5"));
    // The unit logs each command as it takes it: the second G may still be on its way.
    QTRY_COMPARE_WITH_TIMEOUT(rig.simLog().mid(0, 3), QStringList({QStringLiteral("CMD R"), QStringLiteral("CMD G"), QStringLiteral("CMD G")}),
                              30000);
    QCOMPARE(rig.flag(10), QLatin1Char('1'));
    QCOMPARE(rig.id(0), QStringLiteral("9"));
    const QStringList parameters = {rig.id(4), rig.id(5), rig.id(16), rig.id(17), rig.id(10)};
    QCOMPARE(parameters, QStringList({"494", "600", "450", "0", "200"}));
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.at(0).at(0).value<CDeviceTest::eBTPCommand>(), CDeviceTest::WriteParameters);
    QCOMPARE(rig.test->counterMult1, 2);
    QCOMPARE(rig.test->counterMult2, 3);

    // Counters 100 and 50 times the multipliers 2 and 3.
    rig.test->pendingCommand = CDeviceTest::ReadCounters;
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, 15000);
    QCOMPARE(answers.at(1).at(0).value<CDeviceTest::eBTPCommand>(), CDeviceTest::ReadCounters);
    QCOMPARE(rig.id(23), QStringLiteral("600"));
    QCOMPARE(rig.id(24), QStringLiteral("300"));

    // "E" is answered, "A" follows at once, and its answer gives signal 3.
    rig.test->pendingCommand = CDeviceTest::ResetCounters;
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 3, 15000);
    QCOMPARE(answers.at(2).at(0).value<CDeviceTest::eBTPCommand>(), CDeviceTest::ResetCounters);
    const QStringList commands = rig.simLog();
    const qsizetype e = commands.indexOf(QStringLiteral("CMD E"));
    QVERIFY(e > 0);
    QCOMPARE(commands.value(e + 1), QStringLiteral("CMD A"));

    // The parameter line of the write command carries the ids in their order.
    QCOMPARE(rig.test->buildCalibrationCommand(), QByteArray("P 494 600 450 0 200\r"));

    // With noRs485 (the launcher's preset) the bus is never asked, though its port is the
    // bridge's COM5 too.
    QVERIFY(!rig.test->com485SendTimer->isActive());
    QCOMPARE(rig.lineAt(QStringLiteral("Port has been opened RS 485")), -1);

    rig.test->stopTesting();
    QVERIFY(!rig.test->port232->isOpen());
    QVERIFY(rig.host.logged(QStringLiteral("Port RS 232 has been closed [DeviceTest]")));
}

void TestDeviceTestSerial::countersBeyond64BitsAreNotReported()
{
    SerialRig rig;
    // 100 x (2^31 - 1)^2 does not fit 64 bits.
    QVERIFY(rig.startOdometer({QStringLiteral("--multipliers"), QStringLiteral("2147483647,2147483647"),
                               QStringLiteral("--counters"), QStringLiteral("100,50")}));
    QSignalSpy answers(rig.test.get(), &CDeviceTest::commandAnswerReceived);
    rig.test->startTesting();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 30000);
    QCOMPARE(rig.test->counterMult1, 2147483647);
    QCOMPARE(rig.test->counterMult2, 2147483647);
    const QString left = rig.id(23);
    const QString right = rig.id(24);
    rig.test->pendingCommand = CDeviceTest::ReadCounters;
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.logged(QStringLiteral("Counters beyond 64 bits with multipliers 2147483647 and 2147483647 [DeviceTest]")),
                             15000);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(rig.id(23), left);
    QCOMPARE(rig.id(24), right);
    rig.test->stopTesting();
}

void TestDeviceTestSerial::invalidParametersAreAskedAgain()
{
    SerialRig rig;
    // Field 5 (the wheel's count) is 0: shown, but the answer is not taken as valid.
    QVERIFY(rig.startOdometer({QStringLiteral("--parameters"), QStringLiteral("494 600 0 0 200")}));
    QSignalSpy answers(rig.test.get(), &CDeviceTest::commandAnswerReceived);
    rig.test->startTesting();
    QTRY_VERIFY_WITH_TIMEOUT(rig.simLog().count(QStringLiteral("CMD R")) >= 3, 30000);
    QVERIFY(!rig.simLog().contains(QStringLiteral("CMD G")));
    QVERIFY(rig.host.logged(QStringLiteral("Bad answer, repeat a command")));
    const QStringList parameters = {rig.id(4), rig.id(5), rig.id(16), rig.id(17), rig.id(10)};
    QCOMPARE(parameters, QStringList({"494", "600", "0", "0", "200"}));
    QCOMPARE(answers.count(), 0);
    // The unit answers: it is there, on its port.
    QVERIFY(rig.host.logged(QStringLiteral("Skip port reopening RS 232")));
}

void TestDeviceTestSerial::silenceMovesToTheNextCandidate()
{
    SerialRig rig;
    QVERIFY(rig.pair.start());
    const quint16 cp = 0x10C4;
    rig.bridges.add({QStringLiteral("1-2"), cp, QStringLiteral("DUB A"), {QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")}},
                    {{QStringLiteral("ttyUSB0"), rig.pair.programEnd()}});
    rig.bridges.add({QStringLiteral("1-3"), cp, QStringLiteral("DUB B"), {QStringLiteral("ttyUSB2"), QStringLiteral("ttyUSB3")}});
    rig.bridges.link(QStringLiteral("COM10=ttyUSB2"));
    rig.bridges.link(QStringLiteral("COM3=ttyUSB0"));
    rig.create();
    // The unit answers "R" and one "G", then falls silent.
    QVERIFY(rig.startSimulator(VX_NAVSIM, rig.logArgument() + QStringList{QStringLiteral("--fault"), QStringLiteral("silence"),
                                                                          QStringLiteral("--fault-from"), QStringLiteral("2"),
                                                                          QStringLiteral("--fault-count"), QStringLiteral("100000")}));
    QVERIFY(rig.simulatorReady());
    rig.test->startTesting();

    // Text order: COM10 and COM11 (no device behind them) before COM3.
    QTRY_COMPARE_WITH_TIMEOUT(rig.flag(10), QLatin1Char('1'), 40000);
    const qsizetype com10 = rig.lineAt(QStringLiteral("Get next port: COM10"));
    const qsizetype com11 = rig.lineAt(QStringLiteral("Get next port: COM11"), com10);
    const qsizetype com3 = rig.lineAt(QStringLiteral("Get next port: COM3"), com11);
    const qsizetype opened = rig.lineAt(QStringLiteral("Port has been opened RS 232: COM3 [DeviceTest]"), com3);
    const qsizetype on = rig.lineAt(QStringLiteral("New device flags value: 0000000001"), opened);
    QVERIFY(com10 >= 0 && com11 > com10 && com3 > com11 && opened > com3 && on > opened);
    // Silence: the flag goes, and the next candidate follows.
    QTRY_VERIFY_WITH_TIMEOUT(rig.lineAt(QStringLiteral("Get next port: COM4"), on) > on, 20000);
    const qsizetype timeout = rig.lineAt(QStringLiteral("COM 232 answer timeout [DeviceTest]"), on);
    const qsizetype off = rig.lineAt(QStringLiteral("New device flags value: 0000000000"), timeout);
    const qsizetype com4 = rig.lineAt(QStringLiteral("Get next port: COM4"), off);
    QVERIFY(timeout > on && off > timeout && com4 > off);
    QVERIFY(rig.lineAt(QStringLiteral("ERROR: Cannot open port"), com10) > com10);
    QCOMPARE(rig.flag(10), QLatin1Char('0'));
}

void TestDeviceTestSerial::bytesAfterThePromptWaitForTheTimeout()
{
    SerialRig rig;
    // The first answer ("R") ends with a line end after its ">".
    QVERIFY(rig.startOdometer({QStringLiteral("--fault"), QStringLiteral("trailing"), QStringLiteral("--fault-from"), QStringLiteral("0")}));
    rig.test->startTesting();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.logged(QStringLiteral("Answer to command R [DeviceTest]")), 40000);
    const qsizetype sent = rig.lineAt(QStringLiteral("Command R has been sent"));
    const qsizetype timeout = rig.lineAt(QStringLiteral("COM 232 answer timeout [DeviceTest]"), sent);
    const qsizetype answer = rig.lineAt(QStringLiteral("Answer to command R [DeviceTest]"));
    QVERIFY(sent >= 0 && timeout > sent && answer > timeout);
    // The answer that completed came from the port opened again after the next candidate.
    QVERIFY(rig.lineAt(QStringLiteral("Get next port: COM6"), timeout) > timeout);
    QTRY_COMPARE(rig.id(4), QStringLiteral("494"));
}

void TestDeviceTestSerial::garbageKeepsTheIds()
{
    SerialRig rig;
    // "R" is answered rightly, every later answer is its letter and a line of printable junk.
    QVERIFY(rig.startOdometer({QStringLiteral("--fault"), QStringLiteral("garbage"), QStringLiteral("--fault-from"), QStringLiteral("1"),
                               QStringLiteral("--fault-count"), QStringLiteral("100000"), QStringLiteral("--counters"),
                               QStringLiteral("7,8")}));
    QSignalSpy answers(rig.test.get(), &CDeviceTest::commandAnswerReceived);
    rig.test->startTesting();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.count(QStringLiteral("Answer to command G [DeviceTest]")) >= 1, 30000);
    QCOMPARE(rig.flag(10), QLatin1Char('1'));
    QCOMPARE(rig.id(0), QStringLiteral("??"));

    rig.test->pendingCommand = CDeviceTest::ReadCounters;
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.logged(QStringLiteral("Answer to command C [DeviceTest]")), 15000);
    rig.test->pendingCommand = CDeviceTest::ReadParameters;
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.logged(QStringLiteral("Bad answer, repeat a command")), 15000);

    QCOMPARE(rig.id(23), QStringLiteral("0"));
    QCOMPARE(rig.id(24), QStringLiteral("0"));
    const QStringList parameters = {rig.id(4), rig.id(5), rig.id(16), rig.id(17), rig.id(10)};
    QCOMPARE(parameters, QStringList({"494", "600", "450", "0", "200"}));
    // Only the first, right parameter answer was reported.
    QCOMPARE(answers.count(), 1);
}

void TestDeviceTestSerial::calibrationRun()
{
    SerialRig rig;
    // The counters of a run: the wheel run, zeros after the reset, the clockwise turns, zeros,
    // the counter-clockwise turns.
    QVERIFY(rig.startOdometer({QStringLiteral("--counters"), QStringLiteral("1200,1180;0,0;2700,-2700;0,0;-2701,2701")}));
    rig.host.table.setValue(9, QStringLiteral("25"));
    rig.test->startTesting();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.logged(QStringLiteral("Skip port reopening RS 232")), 30000);

    // Wired as the dialogs that open the wizard wire it.
    CalibrForm form(rig.host);
    connect(&form, &CalibrForm::setBTPCommand, this, [&rig](CDeviceTest::eBTPCommand c) { rig.test->pendingCommand = c; });
    connect(rig.test.get(), &CDeviceTest::commandAnswerReceived, &form, &CalibrForm::commandAnswerReceivedSlot);
    rig.test->pendingCommand = CDeviceTest::ResetCounters;
    QTRY_COMPARE_WITH_TIMEOUT(form.step, 1, 20000);
    form.btReady->click();
    QTRY_COMPARE_WITH_TIMEOUT(form.step, 3, 20000);
    form.btReady->click();
    QTRY_COMPARE_WITH_TIMEOUT(form.step, 4, 20000);
    form.btReady->click();
    QTRY_VERIFY_WITH_TIMEOUT(form.step == 5 && form.btReady->isEnabled(), 20000);
    form.btReady->click();
    QTRY_COMPARE_WITH_TIMEOUT(form.lbText->text(), QStringLiteral("Calibration complete"), 20000);

    QStringList seen;   // what the unit was asked besides its polls
    for (const QString &line : rig.simLog())
        if (line != QLatin1String("CMD G") && line != QLatin1String("CMD R"))
            seen << line.mid(4);
    // 1200/1180 over 25 m, 450 pulses: D = 3009. Base halves 5400 x 3009 / 4500 = 3610 and
    // 5402 x 3009 / 4500 = 3612: 3611.
    QCOMPARE(seen, QStringList({"E", "A", "C", "P 3009 600 450 0 200", "E", "A", "C", "C", "E", "A", "C", "C",
                                "P 3009 3611 450 0 200"}));
    QVERIFY(!rig.host.settings()->lastCalibrationDate().isEmpty());
}

namespace {

// The settings dialogs' services over the rig's launcher host.
class SettingsOverFixture : public SettingsDialogHost
{
public:
    explicit SettingsOverFixture(FixtureHost &host) : m_host(host) {}
    CStatusTable *statusTable() override { return m_host.statusTable(); }
    SettingsFile *settings() override { return m_host.settings(); }
    bool simulationMode() const override { return m_host.simulationMode(); }
    bool noRs485() const override { return m_host.noRs485(); }
    void writeInfoLog(const QString &text) override { m_host.writeInfoLog(text); }
    void writeDebugLog(const QString &text, int module) override { m_host.writeDebugLog(text, module); }
    void writeErrorLog(const QString &text) override { m_host.writeErrorLog(text); }
    void processAccLevels(int value, int battery1, int battery2) override { m_host.processAccLevels(value, battery1, battery2); }
    bool returnToDefaults() override { return false; }
    QString programFolder() const override { return m_host.dir.path(); }
    QString chooseDirectory(QWidget *, const QString &, const QString &) override { return {}; }
    void showAbout(QWidget *) override {}
    void applyMapMode(int) override {}
    void applyLanguage(const QString &) override {}
    QString version() const override { return {}; }

private:
    FixtureHost &m_host;
};

} // namespace

void TestDeviceTestSerial::calibrationFromAdditionalSettings_data()
{
    QTest::addColumn<bool>("newLayout");
    QTest::newRow("new layout") << true;
    QTest::newRow("old layout") << false;
}

void TestDeviceTestSerial::calibrationFromAdditionalSettings()
{
    QFETCH(bool, newLayout);
    SerialRig rig;
    QVERIFY(rig.startOdometer({QStringLiteral("--counters"), QStringLiteral("1200,1180;0,0;2700,-2700;0,0;-2701,2701")}));
    rig.test->startTesting();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.logged(QStringLiteral("Skip port reopening RS 232")), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.flag(10), QLatin1Char('1'), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.id(4), QStringLiteral("494"), 20000);

    SettingsOverFixture host(rig.host);
    std::unique_ptr<QDialog> dialog;
    if (newLayout)
        dialog = std::make_unique<AddSetupFormNew>(host, rig.test.get());
    else
        dialog = std::make_unique<AddSetupForm>(host, rig.test.get());
    const auto field = [&](const char *name) { return dialog->findChild<QLineEdit *>(QLatin1String(name))->text(); };
    QCOMPARE(field("leD"), QStringLiteral("494"));
    QVERIFY(field("leLastCalibration").isEmpty());

    // The operator: 25 m, then Ready at each step of the wizard.
    QTimer operatorHand;
    operatorHand.setInterval(20);
    connect(&operatorHand, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *distance = qobject_cast<CalibrDistForm *>(modal)) {
            distance->button(25)->setChecked(true);
            QTimer::singleShot(0, distance->findChild<QPushButton *>(QStringLiteral("btOk")), &QPushButton::click);
        } else if (auto *wizard = qobject_cast<CalibrForm *>(modal)) {
            if (wizard->btReady->isEnabled() && (wizard->step == 1 || wizard->step == 3 || wizard->step == 4
                                                 || wizard->step == 5 || wizard->step == 6))
                wizard->btReady->click();
        }
    });
    operatorHand.start();
    dialog->findChild<QPushButton *>(QStringLiteral("btCalibration"))->click();
    operatorHand.stop();
    // 1200/1180 over 25 m: diameter 3009, base 3611 (see calibrationRun); shown at once.
    QCOMPARE(field("leD"), QStringLiteral("3009"));
    QCOMPARE(field("leBase"), QStringLiteral("3611"));
    QCOMPARE(field("leLastCalibration"), rig.host.settings()->lastCalibrationDate());
    QVERIFY(!field("leLastCalibration").isEmpty());
}

void TestDeviceTestSerial::busDevices_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("outcome");   // the log line that ends the wait
    QTest::addColumn<QChar>("flag5");
    QTest::newRow("right") << "1=right" << "Skip port reopening RS 485" << QChar(QLatin1Char('1'));
    QTest::newRow("changed payload") << "1=sum" << "ERROR: RS 485 answer error (1) [DeviceTest]" << QChar(QLatin1Char('0'));
    QTest::newRow("request's header") << "1=header" << "ERROR: RS 485 answer error (2) [DeviceTest]" << QChar(QLatin1Char('0'));
    QTest::newRow("length field off") << "1=length" << "ERROR: RS 485 answer error (3) [DeviceTest]" << QChar(QLatin1Char('0'));
    QTest::newRow("silent") << "1=silent" << "COM 485 answer timeout [DeviceTest]" << QChar(QLatin1Char('0'));
}

void TestDeviceTestSerial::busDevices()
{
    QFETCH(QString, answer);
    QFETCH(QString, outcome);
    QFETCH(QChar, flag5);
    SerialRig rig;
    QVERIFY(rig.startBus(answer));
    rig.test->startTesting();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.logged(outcome), 30000);
    // The first request goes to row 1.
    const qsizetype sent = rig.lineAt(QStringLiteral("Send to COM 16 bytes: AAAB02070001060008"));
    QVERIFY(sent >= 0);
    QCOMPARE(rig.host.log.at(sent).mid(QStringLiteral("Send to COM 16 bytes: AAAB02070001060008").size() + 2, 6),
             QStringLiteral("010046"));
    QCOMPARE(rig.simLog().value(0).left(18), QStringLiteral("AAAB02070001060008"));
    QCOMPARE(rig.flag(5), flag5);
    // The other rows' flags are not touched by row 1's answers.
    QCOMPARE(rig.flag(3), QLatin1Char('0'));
    QCOMPARE(rig.flag(6), QLatin1Char('0'));
}

void TestDeviceTestSerial::longAnswerTimesOut()
{
    SerialRig rig;
    // Row 3 answers 20 bytes where 16 are expected; rows 1 and 2 are silent.
    QVERIFY(rig.startBus(QStringLiteral("3=long")));
    rig.test->setDeviceFlag(8, true);
    rig.test->startTesting();
    QTRY_COMPARE_WITH_TIMEOUT(rig.flag(8), QLatin1Char('0'), 30000);
    const qsizetype sent = rig.lineAt(QStringLiteral("Send to COM 16 bytes: AAAB0203"));
    QVERIFY(sent >= 0);
    const qsizetype read = rig.lineAt(QStringLiteral("Bytes readed from COM RS 485("), sent);
    const qsizetype timeout = rig.lineAt(QStringLiteral("COM 485 answer timeout [DeviceTest]"), sent);
    QVERIFY(read > sent && timeout > read);
    QVERIFY(rig.lineAt(QStringLiteral("ERROR: RS 485 answer error")) < 0);
}

void TestDeviceTestSerial::gpsReceiver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fixes");       // a fix is reported
    QTest::addColumn<bool>("voidFirst");   // "no fix" is reported before the first fix
    QTest::addColumn<bool>("lostLater");   // "no fix" is reported after a fix
    const QString logs = QStringLiteral(VX_REFERENCE_DATA_DIR "/gpsd/");
    QTest::newRow("log starting with void fixes")
        << QStringList{"--log", logs + "haicom-305N.log", "--rate", "10", "--loop"} << true << true << false;
    // "<GN>": the multi-system ("$GN") sentences of a log that also holds "$GP" ones.
    QTest::newRow("multi-system sentences only")
        << QStringList{"--log", "<GN>", "--rate", "10", "--loop"} << false << false << false;
    QTest::newRow("fix lost later")
        << QStringList{"--rate", "10", "--fault", "nofix", "--fault-from", "3", "--fault-count", "100000"} << true << false << true;
}

void TestDeviceTestSerial::gpsReceiver()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fixes);
    QFETCH(bool, voidFirst);
    QFETCH(bool, lostLater);
    SerialRig rig;
    QVERIFY(rig.pair.start());
    rig.gpsOn(rig.pair.programEnd());
    rig.gpsTimeoutMs = 15000;
    rig.create();
    const qsizetype gn = arguments.indexOf(QStringLiteral("<GN>"));
    if (gn >= 0) {
        QFile rtk(QStringLiteral(VX_REFERENCE_DATA_DIR "/gpsd/nmea-rtk.log"));
        QFile only(rig.dir.filePath(QStringLiteral("gn.log")));
        QVERIFY(rtk.open(QIODevice::ReadOnly) && only.open(QIODevice::WriteOnly));
        while (!rtk.atEnd()) {
            const QByteArray line = rtk.readLine();
            if (line.startsWith("$GN"))
                only.write(line);
        }
        only.close();
        arguments[gn] = only.fileName();
    }
    QVERIFY(rig.startSimulator(VX_NMEAREPLAY, arguments));
    QStringList values;   // every change of id 0
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        const QString v = rig.id(0);
        if (values.isEmpty() || values.constLast() != v)
            values << v;
    });
    watch.start(5);
    rig.test->startTesting();
    QCOMPARE(rig.id(36), QStringLiteral("1"));
    QVERIFY(rig.host.logged(QStringLiteral("Port has been opened GPS: %1 [DeviceTest]").arg(rig.pair.programEnd())));
    // Thirty reads with data: past the void start of the first log, into the third one's loss.
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.count(QStringLiteral("Buffer after processing")) >= 30, 30000);
    watch.stop();
    const qsizetype fix = rig.lineAt(QStringLiteral("GPS data received: "));
    const qsizetype bad = rig.lineAt(QStringLiteral("Bad state of GPS data"));
    QCOMPARE(fix >= 0, fixes);
    if (voidFirst)
        QVERIFY(bad >= 0 && bad < fix);
    if (lostLater)
        QVERIFY(rig.lineAt(QStringLiteral("Bad state of GPS data"), fix) > fix);
    if (!fixes)
        QCOMPARE(values, QStringList{QStringLiteral("??")});
    // Shown are satellite counts and "??", the count after a fix; the port stayed open.
    for (const QString &v : std::as_const(values)) {
        bool number = false;
        v.toInt(&number);
        QVERIFY2(number || v == QLatin1String("??"), qPrintable(v));
    }
    if (voidFirst || lostLater) {
        const qsizetype numberAt = values.indexOf(QRegularExpression(QStringLiteral("^[0-9]+$")));
        QVERIFY(numberAt >= 0);
        if (lostLater)
            QCOMPARE(values.constLast(), QStringLiteral("??"));
        else
            QVERIFY(values.indexOf(QStringLiteral("??")) < numberAt);
    }
    QCOMPARE(rig.id(36), QStringLiteral("1"));
    QVERIFY(!rig.host.logged(QStringLiteral("COM GPS answer timeout [DeviceTest]")));
    // A fix is shown with its place.
    if (fixes && !lostLater)
        QVERIFY(rig.host.log.at(fix).startsWith(QStringLiteral("GPS data received: Lat=-27.2109 Long=153.052 Sat=")));
}

void TestDeviceTestSerial::gpsSilenceReopensThePort()
{
    SerialRig rig;
    QVERIFY(rig.pair.start());
    rig.gpsOn(rig.pair.programEnd());
    rig.create();
    // Silent for twice the port's timeout: one timeout, and the stream again soon after.
    QVERIFY(rig.startSimulator(VX_NMEAREPLAY, {QStringLiteral("--rate"), QStringLiteral("5"), QStringLiteral("--satellites"),
                                               QStringLiteral("7"), QStringLiteral("--fault"), QStringLiteral("silence"),
                                               QStringLiteral("--fault-from"), QStringLiteral("3"), QStringLiteral("--silence-ms"),
                                               QStringLiteral("3000")}));
    rig.test->startTesting();
    QTRY_COMPARE_WITH_TIMEOUT(rig.id(0), QStringLiteral("7"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.logged(QStringLiteral("COM GPS answer timeout [DeviceTest]")), 10000);
    const qsizetype timeout = rig.lineAt(QStringLiteral("COM GPS answer timeout [DeviceTest]"));
    const qsizetype closed = rig.lineAt(QStringLiteral("Port GPS has been closed [DeviceTest]"), timeout);
    const qsizetype reopened = rig.lineAt(QStringLiteral("Port has been opened GPS: "), timeout);
    QVERIFY(closed > timeout && reopened > closed);
    // The fixes that follow the silence are shown again.
    QTRY_VERIFY_WITH_TIMEOUT(rig.lineAt(QStringLiteral("GPS data received: "), reopened) > reopened, 15000);
    QCOMPARE(rig.id(0), QStringLiteral("7"));
    QCOMPARE(rig.id(36), QStringLiteral("1"));

    rig.test->stopTesting();
    QCOMPARE(rig.id(36), QStringLiteral("0"));
    QVERIFY(!rig.test->portGps->isOpen());
}

void TestDeviceTestSerial::missingGpsPortIsRetried()
{
    SerialRig rig;
    rig.gpsOn(QStringLiteral("COM1"));
    // The port is tried again at every timeout; no data come that it could cut short.
    rig.gpsTimeoutMs = 500;
    rig.create();
    rig.host.table.setValue(0, QStringLiteral("5"));
    rig.test->startTesting();
    QCOMPARE(rig.id(36), QStringLiteral("0"));
    QCOMPARE(rig.id(0), QStringLiteral("??"));
    const QString failure = QStringLiteral("ERROR: Cannot open port (2) COM1, GPS [DeviceTest]");
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.count(failure) >= 3, 20000);
    QCOMPARE(rig.id(36), QStringLiteral("0"));

    // A stopped test leaves the port alone: the acquisition program needs it. Three turns of
    // the timer that tried it.
    rig.test->stopTesting();
    const qsizetype attempts = rig.host.count(failure);
    QTest::qWait(3 * rig.gpsTimeoutMs);
    QCOMPARE(rig.host.count(failure), attempts);
}

QTEST_MAIN(TestDeviceTestSerial)
#include "tst_devicetest_serial.moc"
