/*
 * Tests the serial port class over pseudo terminals and the USB port lookup over folders built for
 * the purpose. Terminal tests make a PtyPair in a temporary folder and open its link paths with
 * CComPort, so what one end writes the other end reads. Lookup tests prepare a "Ports.txt" or a
 * small sysfs tree, then compare the returned port name and the messages collected through the log
 * callbacks. The socat program has to be installed, which initTestCase checks before the test
 * functions run.
 */
#include "comport.h"
#include "usbports.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

// A pair of connected pseudo terminals made by socat, standing in for a serial cable.
class PtyPair
{
public:
    explicit PtyPair(const QString &dir)
        : a(dir + QStringLiteral("/portA"))
        , b(dir + QStringLiteral("/portB"))
    {
        socat.start(QStringLiteral("socat"),
                    {QStringLiteral("pty,raw,echo=0,link=") + a, QStringLiteral("pty,raw,echo=0,link=") + b});
        // This waits for the process alone. The links appear a little later, so the loop below
        // polls for both, up to 500 times 10 ms, about 5 seconds. A failure is not reported here:
        // callers must check ready() before they open a port.
        socat.waitForStarted(5000);
        for (int i = 0; i < 500 && !(QFile::exists(a) && QFile::exists(b)); ++i)
            QThread::msleep(10);
    }
    ~PtyPair()
    {
        // Waiting lets socat end before its QProcess is destroyed. The tests declare the folder
        // before the pair, so the pair goes first and the folder is removed afterwards.
        socat.terminate();
        socat.waitForFinished(5000);
    }
    bool ready() const { return QFile::exists(a) && QFile::exists(b); }

    QString a;
    QString b;
    QProcess socat;
};

class TestSerialPorts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writeReadClose();
    void portNames_data();
    void portNames();
    void missingDevice();
    void closedPortIsSilent();
    void failedOpenReleasesTheDevice();
    void portsFile_data();
    void portsFile();
    void noBridgeGivesCom0();
    void doubleBridgeSecondInterface();
    void defCalibrFlag();

private:
    // Collects bytes until `wanted` have arrived, a read reports an error or about 5 seconds have
    // passed. It returns whatever came, so a failed comparison shows the partial data instead of
    // hanging.
    static QByteArray readAll(CComPort &port, int wanted)
    {
        QByteArray data;
        for (int i = 0; i < 500 && data.size() < wanted; ++i) {
            if (port.read(data) != 0)
                break;
            if (data.size() < wanted)
                QThread::msleep(10);
        }
        return data;
    }
};

void TestSerialPorts::initTestCase()
{
    // A failure in initTestCase makes Qt Test leave out the test functions, so a missing program
    // gives one clear message instead of a timeout in each pair.
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        QFAIL("socat is missing: run scripts/install-deps");
}

void TestSerialPorts::writeReadClose()
{
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    QVERIFY(pty.ready());
    CComPort a(pty.a), b(pty.b);
    QCOMPARE(a.open(9600, 0, 0, 8), 0);
    QCOMPARE(b.open(9600, 0, 0, 8), 0);
    QVERIFY(a.isOpen());

    const QByteArray command("E\r");
    QCOMPARE(a.write(command), 0);
    QCOMPARE(readAll(b, command.size()), command);

    // Appended to what the caller holds already; more than one read chunk arrives in pieces.
    QByteArray big(CComPort::kReadChunk + 1000, 'x');
    QCOMPARE(b.write(big), 0);
    QByteArray received("head");
    // The goal is the block plus the 4 bytes of "head". A single read may add kReadChunk bytes at
    // the most, so this block, 1000 bytes longer, needs at least two reads.
    for (int i = 0; i < 500 && received.size() < big.size() + 4; ++i) {
        const int before = int(received.size());
        QCOMPARE(a.read(received), 0);
        QVERIFY(received.size() - before <= CComPort::kReadChunk);
        if (received.size() == before)
            QThread::msleep(10);
    }
    QCOMPARE(received, QByteArray("head") + big);

    // A read with nothing waiting returns at once with nothing.
    QByteArray none;
    QCOMPARE(a.read(none), 0);
    QVERIFY(none.isEmpty());

    QCOMPARE(a.close(), 0);
    QVERIFY(!a.isOpen());
    // Closing a port that is closed already is no error.
    QCOMPARE(a.close(), 0);
}

void TestSerialPorts::portNames_data()
{
    // One trailing colon is dropped from the given name, and a name that is no path gets "/dev/"
    // in front: "COM12:" is stored as "COM12" and opens "/dev/COM12". A full path stays as it is.
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("device");
    QTest::newRow("plain") << "COM3" << "COM3" << "/dev/COM3";
    QTest::newRow("colon") << "COM12:" << "COM12" << "/dev/COM12";
    QTest::newRow("device name") << "ttyUSB0:" << "ttyUSB0" << "/dev/ttyUSB0";
    QTest::newRow("path") << "/dev/ttyS1" << "/dev/ttyS1" << "/dev/ttyS1";
}

void TestSerialPorts::portNames()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    QFETCH(QString, device);
    CComPort port(given);
    QCOMPARE(port.portName(), stored);
    QCOMPARE(port.devicePath(), device);
    // Construction neither opens the device nor records an error, even if no such device exists.
    QVERIFY(!port.isOpen());
    QVERIFY(port.lastError().isEmpty());

    // A socat pty opens under a name written the launcher's way.
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    QVERIFY(pty.ready());
    CComPort colon(pty.a + QLatin1Char(':'));
    QCOMPARE(colon.portName(), pty.a);
    QCOMPARE(colon.open(115200), 0);
}

void TestSerialPorts::missingDevice()
{
    QTemporaryDir dir;
    CComPort port(dir.filePath(QStringLiteral("COM0")) + QLatin1Char(':'));
    // The folder is new and empty, so the system's own error code comes back from open, while
    // lastError names the step that failed.
    QCOMPARE(port.open(9600), ENOENT);
    QCOMPARE(port.lastError(), QStringLiteral("Cannot open port"));
    QVERIFY(!port.isOpen());
}

void TestSerialPorts::closedPortIsSilent()
{
    CComPort port(QStringLiteral("/nonexistent/port"));
    QByteArray data("kept");
    // On a port that was never opened, read, write and close report success and do nothing: the
    // caller's buffer stays as it was and no error text is set.
    QCOMPARE(port.read(data), 0);
    QCOMPARE(data, QByteArray("kept"));
    QCOMPARE(port.write("abc"), 0);
    QCOMPARE(port.close(), 0);
    QVERIFY(port.lastError().isEmpty());
}

void TestSerialPorts::failedOpenReleasesTheDevice()
{
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    QVERIFY(pty.ready());

    // The port is held exclusively while open.
    {
        // The block ends the life of both objects, so the device is free again before the next
        // part opens it.
        CComPort holder(pty.a), other(pty.a);
        QCOMPARE(holder.open(9600), 0);
        QVERIFY(other.open(9600) != 0);
        QCOMPARE(other.lastError(), QStringLiteral("Cannot open port"));
    }

    // The device opened, then the settings were refused: the device must not stay held.
    CComPort port(pty.a);
    // The text tells how far open got: here the device itself was opened and the baud rate was
    // then refused.
    QCOMPARE(port.open(12345), EINVAL);
    QCOMPARE(port.lastError(), QStringLiteral("Cannot set port state"));
    QVERIFY(!port.isOpen());
    // A second object proves the release, because a device still held by `port` would refuse it as
    // `other` was refused above. It closes again so that `port` can retry.
    CComPort again(pty.a);
    QCOMPARE(again.open(9600), 0);
    QCOMPARE(again.close(), 0);
    // The same object retried with good settings.
    QCOMPARE(port.open(19200), 0);
    QVERIFY(port.isOpen());
}

void TestSerialPorts::portsFile_data()
{
    // The port is the second field after the one that contains the interface name. In the first
    // row "RS232" is followed by "bridge" and "5", giving COM5, and "RS485" leads to COM6 in the
    // same way. Blanks around the number are dropped, and a device path is returned unchanged. An
    // expected "COM0" is the file's own verdict and logs no error, unlike an empty expectation.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("rs485");
    QTest::addColumn<QString>("rs232");
    // Empty: the file does not name that interface, the bridge search follows (none here).
    QTest::newRow("seven fields") << QByteArray("VX ports;RS232;bridge;5;RS485;bridge;6\r\n") << "COM6" << "COM5";
    QTest::newRow("four fields") << QByteArray("x;RS485 link;a; 7 ") << "COM7" << "";
    QTest::newRow("three fields") << QByteArray("x;RS485;a") << "COM0" << "COM0";
    QTest::newRow("separators only") << QByteArray(" ;;; ") << "COM0" << "COM0";
    QTest::newRow("empty") << QByteArray() << "COM0" << "COM0";
    QTest::newRow("device path") << QByteArray("h;RS232 cable;b;/dev/ttyUSB3") << "" << "/dev/ttyUSB3";
    QTest::newRow("case matters") << QByteArray("h;rs232;b;4") << "" << "";
}

void TestSerialPorts::portsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, rs485);
    QFETCH(QString, rs232);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Ports.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // The folder "none" does not exist, so this call goes past the file to the real bridge search.
    // A connected bridge would answer the rows that expect nothing to be found.
    const bool bridgePresent = !findUsbComPortIn(false, dir.filePath(QStringLiteral("none"))).startsWith(QLatin1String("COM0"));
    if (bridgePresent)
        QSKIP("a CP210x bridge is connected to this machine");
    QStringList errors;
    // The first callback is left empty, so the lookup has to manage without a receiver for its
    // progress messages.
    const PortLookupLog log{nullptr, [&](const QString &t) { errors << t; }};
    // RS485 is asked first, which fixes the order of the expected errors below.
    QCOMPARE(findUsbComPortIn(true, dir.path(), log), rs485.isEmpty() ? QStringLiteral("COM0") : rs485);
    QCOMPARE(findUsbComPortIn(false, dir.path(), log), rs232.isEmpty() ? QStringLiteral("COM0") : rs232);
    QStringList expectedErrors;
    if (rs485.isEmpty())
        expectedErrors << QStringLiteral("RS485 USB device has not been found");
    if (rs232.isEmpty())
        expectedErrors << QStringLiteral("RS232 USB device has not been found");
    QCOMPARE(errors, expectedErrors);
}

void TestSerialPorts::noBridgeGivesCom0()
{
    QTemporaryDir dir;
    QStringList info, errors;
    const PortLookupLog log{[&](const QString &t) { info << t; }, [&](const QString &t) { errors << t; }};
    const QString port = findUsbComPortIn(false, dir.path(), log);
    QVERIFY(!info.isEmpty());
    QCOMPARE(info.first(), QStringLiteral("Try to find RS232 USB device"));
    // value(1) gives an empty string if there is no second message, so a short list cannot crash
    // the test.
    if (info.value(1) != QLatin1String("0 devices found"))
        QSKIP("a CP210x bridge is connected to this machine");
    QCOMPARE(port, QStringLiteral("COM0"));
    QCOMPARE(errors, QStringList{QStringLiteral("RS232 USB device has not been found")});

    // A folder in the place of "Ports.txt" cannot be read: decided, nothing searched.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Ports.txt")));
    info.clear();
    errors.clear();
    QCOMPARE(findUsbComPortIn(true, dir.path(), log), QStringLiteral("COM0"));
    // Even the "Try to find" message is absent, which shows that the search was not started.
    QVERIFY(info.isEmpty());
    QVERIFY(errors.isEmpty());
}

void TestSerialPorts::doubleBridgeSecondInterface()
{
    // sysfs as the kernel lays out a two-interface CP2105: each interface has its own tty.
    QTemporaryDir sys;
    QDir root(sys.path());
    const QString device = QStringLiteral("devices/pci0000:00/usb1/1-2");
    QVERIFY(root.mkpath(device + QStringLiteral("/1-2:1.0/ttyUSB0")));
    QVERIFY(root.mkpath(device + QStringLiteral("/1-2:1.1/ttyUSB1")));
    QVERIFY(root.mkpath(QStringLiteral("class/tty/ttyUSB0")));
    QVERIFY(root.mkpath(QStringLiteral("class/tty/ttyUSB1")));
    // The link leads from the tty's class entry to its folder inside the interface. From ttyUSB0
    // that is interface 1-2:1.0, whose successor 1-2:1.1 holds ttyUSB1.
    QVERIFY(QFile::link(root.filePath(device + QStringLiteral("/1-2:1.0/ttyUSB0")), root.filePath(QStringLiteral("class/tty/ttyUSB0/device"))));
    QVERIFY(QFile::link(root.filePath(device + QStringLiteral("/1-2:1.1/ttyUSB1")), root.filePath(QStringLiteral("class/tty/ttyUSB1/device"))));
    QCOMPARE(nextInterfaceTty(sys.path(), QStringLiteral("ttyUSB0")), QStringLiteral("ttyUSB1"));
    // Interface 1.1 has no successor, and ttyS0 is not in this tree at all: both give an empty
    // name.
    QCOMPARE(nextInterfaceTty(sys.path(), QStringLiteral("ttyUSB1")), QString());
    QCOMPARE(nextInterfaceTty(sys.path(), QStringLiteral("ttyS0")), QString());
}

void TestSerialPorts::defCalibrFlag()
{
    const QString app = QCoreApplication::applicationDirPath();
    // The paths are compared as text, so the ".." has to stay in the result unresolved.
    QCOMPARE(defCalibrFlagPath(true), app + QStringLiteral("/doDefCalibr"));
    QCOMPARE(defCalibrFlagPath(false), app + QStringLiteral("/../doDefCalibr"));
}

// No window is needed, but an application object is: applicationDirPath depends on it.
QTEST_GUILESS_MAIN(TestSerialPorts)
#include "tst_serialports.moc"
