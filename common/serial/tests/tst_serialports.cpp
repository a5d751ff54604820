/*
 * Tests the serial port class and the lookup of USB bridges without any hardware. Port tests open
 * the two ends of a socat pseudo-terminal pair and pass bytes between them. Lookup tests run
 * against sysfs and /dev trees in temporary folders, handed over in a UsbPortEnvironment or named
 * by an environment variable. The COM map folder is shared by the whole process: initTestCase()
 * points it at m_ports, and a test that redirects it puts it back before its first check that
 * could return early.
 */
#include "comport.h"
#include "fakebridges.h"
#include "privatenetwork.h"
#include "usbports.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A pair of connected pseudo terminals made by socat, standing in for a serial cable.
class PtyPair
{
public:
    // Starting the pair never fails by itself: after the time limits the constructor simply
    // returns, so a test has to check ready() before using the paths.
    explicit PtyPair(const QString &dir)
        : a(dir + QStringLiteral("/portA"))
        , b(dir + QStringLiteral("/portB"))
    {
        socat.start(QStringLiteral("socat"),
                    {QStringLiteral("pty,raw,echo=0,link=") + a, QStringLiteral("pty,raw,echo=0,link=") + b});
        socat.waitForStarted(5000);
        // A started process has not necessarily made its links yet, so both are polled for, 500
        // times 10 ms or about 5 s at most.
        for (int i = 0; i < 500 && !(QFile::exists(a) && QFile::exists(b)); ++i)
            QThread::msleep(10);
    }
    ~PtyPair()
    {
        // Waiting for the exit keeps the QProcess from being destroyed with its child still
        // running.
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
    void releasedForTheNextUser_data();
    void releasedForTheNextUser();
    void portsFile_data();
    void portsFile();
    void noBridgeGivesCom0();
    void bridges_data();
    void bridges();
    void portThroughItsLink();
    void deviceRootFromEnvironment();
    void blankInSerialNumber();
    void dtrOnPseudoTerminal();
    void defCalibrFlag();

private:
    QTemporaryDir m_ports;

    // Collects input until at least wanted bytes are there, an error occurs or about 5 s of
    // sleeping have passed. The result may therefore be shorter or longer than wanted, and the
    // caller's comparison shows it.
    static QByteArray readAll(CComPort &port, int wanted)
    {
        QByteArray data;
        for (int i = 0; i < 500 && data.size() < wanted; ++i) {
            // read() returns 0 even when nothing has arrived, so progress is judged by the size of
            // data and not by the result.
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
    // A failure here makes Qt Test skip all the test functions, which could not work without the
    // terminal pairs.
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        QFAIL("socat is missing: run scripts/install-deps");
    QVERIFY(m_ports.isValid());
    setComPortsFolder(m_ports.path());
}

void TestSerialPorts::writeReadClose()
{
    // The folder is declared before the pair and the ports after it. Destruction runs backwards:
    // ports close, socat ends, then the folder with the links is removed.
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
    // One thread drives both ends, so write() has to hand over all 5096 bytes before the first of
    // them is read here.
    QCOMPARE(b.write(big), 0);
    QByteArray received("head");
    // The 4 stands for the "head" already in the buffer: the loop is done at 4 + 5096 = 5100
    // bytes.
    for (int i = 0; i < 500 && received.size() < big.size() + 4; ++i) {
        const int before = int(received.size());
        QCOMPARE(a.read(received), 0);
        // A single call may append at most 4096 bytes, so 5096 bytes take at least two calls.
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
    // Closing a closed port is a success without effect, which lets the destructor call close()
    // unconditionally.
    QCOMPARE(a.close(), 0);
}

void TestSerialPorts::portNames_data()
{
    // Qt Test calls this after initTestCase(), so comPortsFolder() in the rows already names the
    // folder that devicePath() will use.
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("device");
    // COM names are links in the COM map, whatever their number.
    QTest::newRow("plain") << "COM3" << "COM3" << comPortsFolder() + "/COM3";
    QTest::newRow("colon") << "COM12:" << "COM12" << comPortsFolder() + "/COM12";
    QTest::newRow("no port") << "COM0:" << "COM0" << comPortsFolder() + "/COM0";
    // Without a slash and without the form COM plus digits, the name is taken as a device under
    // /dev. The next row has a slash and stays as it is.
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
    // The slash makes this a plain path although it ends in COM0, so the COM map plays no part.
    // The colon is dropped first, and the file does not exist in the fresh folder.
    CComPort port(dir.filePath(QStringLiteral("COM0")) + QLatin1Char(':'));
    QCOMPARE(port.open(9600), ENOENT);
    QCOMPARE(port.lastError(), QStringLiteral("Cannot open port"));
    QVERIFY(!port.isOpen());
}

void TestSerialPorts::closedPortIsSilent()
{
    CComPort port(QStringLiteral("/nonexistent/port"));
    QByteArray data("kept");
    // With no descriptor, each call returns before it reaches the system, so neither the buffer
    // nor lastError() changes.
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
        CComPort holder(pty.a), other(pty.a);
        QCOMPARE(holder.open(9600), 0);
        // The exact error is left open. An ordinary user is refused by the terminal's exclusive
        // mode in ::open(); root passes that and is stopped by flock(), which also works between
        // two descriptors of one process. Both give the same text.
        QVERIFY(other.open(9600) != 0);
        QCOMPARE(other.lastError(), QStringLiteral("Cannot open port"));
    }

    // The device opened, then the settings were refused: the device must not stay held.
    CComPort port(pty.a);
    // 12345 has no speed code, so open() gives up with EINVAL after it has already taken the lock
    // and the exclusive mode. Both must be undone for the next opener to succeed.
    QCOMPARE(port.open(12345), EINVAL);
    QCOMPARE(port.lastError(), QStringLiteral("Cannot set port state"));
    QVERIFY(!port.isOpen());
    CComPort again(pty.a);
    QCOMPARE(again.open(9600), 0);
    // again lives until the end of the function, so it must let go here or the retry below would
    // be refused.
    QCOMPARE(again.close(), 0);
    // The same object retried with good settings.
    QCOMPARE(port.open(19200), 0);
    QVERIFY(port.isOpen());
}

// Whether a terminal's exclusive mode turns this process away, as it does every user but root.
// The program runs in a user namespace of its own where the machine allows one (main below), so
// even a test run as root meets the mode as the field computer's user does.
static bool exclusiveModeApplies(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int holder = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (holder < 0 || ::ioctl(holder, TIOCEXCL) != 0)
        return false;
    // Neither descriptor uses flock(), so a refusal with EBUSY can come only from the exclusive
    // mode.
    const int second = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool applies = second < 0 && errno == EBUSY;
    // The mode is cleared before the holder closes, since socat keeps the terminal alive and the
    // mode would otherwise still be set when the test itself opens it.
    if (second >= 0)
        ::close(second);
    ::ioctl(holder, TIOCNXCL);
    ::close(holder);
    return applies;
}

void TestSerialPorts::releasedForTheNextUser_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("closed") << "close";
    // The test has no branch for "destroy": the port is simply left open, and the destructor at
    // the end of the block has to release it.
    QTest::newRow("destroyed while open") << "destroy";
    QTest::newRow("settings refused") << "refused";
}

void TestSerialPorts::releasedForTheNextUser()
{
    QFETCH(QString, end);
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    QVERIFY(pty.ready());
    // Where the mode turns nobody away, the test would pass even if the port stayed exclusive, so
    // it is skipped instead.
    if (!exclusiveModeApplies(pty.a))
        QSKIP("The exclusive mode of a terminal does not apply to this process (root, and unshare -r refused "
              "on this machine): a port left exclusive cannot be told from a released one");

    // The far end stays open all along, as a bridge or the simulator on the pty holds it.
    CComPort far(pty.b);
    QCOMPARE(far.open(9600), 0);
    {
        // The inner block ends this port's life before next is opened, which the "destroy" row
        // relies on.
        CComPort first(pty.a);
        if (end == QLatin1String("refused")) {
            QCOMPARE(first.open(12345), EINVAL);
        } else {
            QCOMPARE(first.open(9600), 0);
            // Held exclusively while open, against any other opener.
            const int other = ::open(QFile::encodeName(pty.a).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            // Saved at once, because the ::close() below or a Qt call may overwrite errno.
            const int error = errno;
            if (other >= 0)
                ::close(other);
            QCOMPARE(other, -1);
            QCOMPARE(error, EBUSY);
            if (end == QLatin1String("close")) {
                QCOMPARE(first.close(), 0);
                // The same object opens it again.
                QCOMPARE(first.open(9600), 0);
                QCOMPARE(first.close(), 0);
            }
        }
    }
    // The next program (the acquisition program after the launcher's device test) has it.
    CComPort next(pty.a);
    QCOMPARE(next.open(9600), 0);
    QCOMPARE(next.write("G\r"), 0);
    // Bytes arriving at the far end show that next is connected to the same terminal, not merely
    // that its open succeeded.
    QCOMPARE(readAll(far, 2), QByteArray("G\r"));
}

void TestSerialPorts::portsFile_data()
{
    // In these rows the fields are separated by ";", a heading comes first, and then groups of
    // three follow: interface name, a text, and the port.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("rs485");
    QTest::addColumn<QString>("rs232");
    // Empty: the file does not name that interface, the bridge search follows (none here).
    QTest::newRow("seven fields") << QByteArray("VX ports;RS232;bridge;5;RS485;bridge;6\r\n") << "COM6" << "COM5";
    // Blanks around the number are ignored, and the name may carry more text after "RS485".
    QTest::newRow("four fields") << QByteArray("x;RS485 link;a; 7 ") << "COM7" << "";
    // COM0 here means that the file settled the matter: with too few fields the result is COM0
    // without a search and without an error line. An empty column also ends in COM0, but after a
    // failed search that logs one.
    QTest::newRow("three fields") << QByteArray("x;RS485;a") << "COM0" << "COM0";
    QTest::newRow("separators only") << QByteArray(" ;;; ") << "COM0" << "COM0";
    QTest::newRow("empty") << QByteArray() << "COM0" << "COM0";
    // A port given as a path is returned unchanged, with no COM in front.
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

    // No bridge at all: a sysfs without ttys.
    QTemporaryDir sys;
    QStringList errors;
    UsbPortEnvironment environment;
    environment.sysfsRoot = sys.path();
    // No info callback is given, so the lookup has to cope with a null one; errors are gathered
    // for the comparison at the end.
    environment.log = PortLookupLog{nullptr, [&](const QString &t) { errors << t; }};
    // RS485 is looked up before RS232, and the expected errors are put together in the same order.
    QCOMPARE(findUsbComPortIn(true, dir.path(), environment), rs485.isEmpty() ? QStringLiteral("COM0") : rs485);
    QCOMPARE(findUsbComPortIn(false, dir.path(), environment), rs232.isEmpty() ? QStringLiteral("COM0") : rs232);
    QStringList expectedErrors;
    if (rs485.isEmpty())
        expectedErrors << QStringLiteral("RS485 USB device has not been found");
    if (rs232.isEmpty())
        expectedErrors << QStringLiteral("RS232 USB device has not been found");
    QCOMPARE(errors, expectedErrors);
}

void TestSerialPorts::noBridgeGivesCom0()
{
    QTemporaryDir dir, sys;
    QStringList info, errors;
    UsbPortEnvironment log;
    log.sysfsRoot = sys.path();
    log.log = PortLookupLog{[&](const QString &t) { info << t; }, [&](const QString &t) { errors << t; }};
    const QString port = findUsbComPortIn(false, dir.path(), log);
    // Only the first two lines are pinned, so further info lines would not break the test.
    QCOMPARE(info.mid(0, 2), (QStringList{QStringLiteral("Try to find RS232 USB device"), QStringLiteral("0 devices found")}));
    QCOMPARE(port, QStringLiteral("COM0"));
    QCOMPARE(errors, QStringList{QStringLiteral("RS232 USB device has not been found")});

    // A folder in the place of "Ports.txt" cannot be read: decided, nothing searched.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Ports.txt")));
    // The environment's callbacks hold references to these lists, so they must be emptied before
    // the same environment is used again.
    info.clear();
    errors.clear();
    QCOMPARE(findUsbComPortIn(true, dir.path(), log), QStringLiteral("COM0"));
    QVERIFY(info.isEmpty());
    QVERIFY(errors.isEmpty());
}

// This has to stand at global scope and ahead of the first addColumn() or QFETCH() with this type.
Q_DECLARE_METATYPE(QList<Bridge>)

void TestSerialPorts::bridges_data()
{
    QTest::addColumn<QList<Bridge>>("bridges");
    QTest::addColumn<QStringList>("before");   // links in the COM map at the start
    QTest::addColumn<QString>("rs485");
    QTest::addColumn<QString>("rs232");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("after");

    const quint16 cp = 0x10C4;
    // One bridge with two interfaces: the first serves RS485 and already has COM5. The second has
    // no link yet and gets the number after it, COM6, so the lookup also writes to the map.
    QTest::newRow("double bridge on COM5")
        << QList<Bridge>{{"1-2", cp, "VX DUB 0001", {"ttyUSB0", "ttyUSB1"}}} << QStringList{"COM5=ttyUSB0"}
        << "COM5" << "COM6" << "COM5 COM6" << QStringList{"COM5=ttyUSB0", "COM6=ttyUSB1"};
    // Each second interface again gets the number after its partner, and of two suitable bridges
    // the one at 1-2 is chosen. The list is in text order, so COM10 and COM11 come before COM3.
    QTest::newRow("bridges on COM3 and COM10")
        << QList<Bridge>{{"1-2", cp, "DUB A", {"ttyUSB0", "ttyUSB1"}}, {"1-3", cp, "DUB B", {"ttyUSB2", "ttyUSB3"}}}
        << QStringList{"COM10=ttyUSB2", "COM3=ttyUSB0"} << "COM3" << "COM4" << "COM10 COM11 COM3 COM4"
        << QStringList{"COM10=ttyUSB2", "COM11=ttyUSB3", "COM3=ttyUSB0", "COM4=ttyUSB1"};
    // The lowest free numbers, in bridge order, whichever interface is asked for first.
    QTest::newRow("new bridges")
        << QList<Bridge>{{"1-2", cp, "RS485 line", {"ttyUSB0"}}, {"1-3", cp, "RS232 line", {"ttyUSB1"}}}
        << QStringList{"COM1=ttyS0", "COM3=ttyS1"} << "COM2" << "COM4" << "COM2 COM3 COM4 COM5"
        << QStringList{"COM1=ttyS0", "COM2=ttyUSB0", "COM3=ttyS1", "COM4=ttyUSB1"};
    // Here the second interface already has COM7, and that does not make the first one COM6: it
    // gets the lowest free number, 1.
    QTest::newRow("a bridge keeps its number")
        << QList<Bridge>{{"1-2", cp, "VX DUB", {"ttyUSB0", "ttyUSB1"}}} << QStringList{"COM7=ttyUSB1"}
        << "COM1" << "COM7" << "COM1 COM7" << QStringList{"COM1=ttyUSB0", "COM7=ttyUSB1"};
    // ttyUSB9 has no node in the fake /dev, so COM1 is pointed at the new bridge. The list also
    // names COM2, the number after the bridge, although no such link exists.
    QTest::newRow("a link to a device that is gone is free")
        << QList<Bridge>{{"1-2", cp, "RS232 cable", {"ttyUSB0"}}} << QStringList{"COM1=ttyUSB9"}
        << "COM0" << "COM1" << "COM1 COM2" << QStringList{"COM1=ttyUSB0"};
    // The serial number contains both words that other rows match on, yet the vendor rules the
    // device out: no port, no list entry and no new link.
    QTest::newRow("other vendors are no bridges")
        << QList<Bridge>{{"1-2", 0x0403, "RS485 DUB", {"ttyUSB0"}}} << QStringList{}
        << "COM0" << "COM0" << "" << QStringList{};
}

void TestSerialPorts::bridges()
{
    QFETCH(QList<Bridge>, bridges);
    QFETCH(QStringList, before);
    QFETCH(QString, rs485);
    QFETCH(QString, rs232);
    QFETCH(QString, list);
    QFETCH(QStringList, after);

    FakeBridges fake;
    // These nodes must exist for the "new bridges" row: its COM1 and COM3 lead to them and so
    // count as taken, whereas links to absent nodes would be free.
    fake.plainDevice(QStringLiteral("ttyS0"));
    fake.plainDevice(QStringLiteral("ttyS1"));
    for (const Bridge &bridge : bridges)
        fake.add(bridge);
    for (const QString &entry : before)
        fake.link(entry);
    QTemporaryDir noPortsFile;
    const UsbPortEnvironment environment = fake.environment();
    // A second round finds the links of the first.
    for (int round = 0; round < 2; ++round) {
        // RS232 is asked for first on purpose. In "new bridges" it must still come out as COM4,
        // which shows that the RS485 bridge received COM2 during the same call.
        QCOMPARE(findUsbComPortIn(false, noPortsFile.path(), environment), rs232);
        QCOMPARE(findUsbComPortIn(true, noPortsFile.path(), environment), rs485);
        QCOMPARE(listUsbComPortsIn(environment).join(QLatin1Char(' ')), list);
        // Compared after each round, so the second one may neither add a link nor move one.
        QCOMPARE(fake.links(), after);
    }

    // "Ports.txt" names one interface; the other still comes from the bridges.
    QFile file(QDir(noPortsFile.path()).filePath(QStringLiteral("Ports.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("h;RS485 link;a;7");
    file.close();
    // The file wins over the bridges: COM7 is returned even in rows where the map has no such
    // link.
    QCOMPARE(findUsbComPortIn(true, noPortsFile.path(), environment), QStringLiteral("COM7"));
    QCOMPARE(findUsbComPortIn(false, noPortsFile.path(), environment), rs232);
}

void TestSerialPorts::portThroughItsLink()
{
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    QVERIFY(pty.ready());
    FakeBridges fake;
    // The fake node ttyUSB0 is itself a link to the pty, so opening COM5 follows the map, then the
    // node, then socat's link to the real terminal.
    fake.add({QStringLiteral("1-2"), 0x10C4, QStringLiteral("VX DUB"), {QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")}},
             {{QStringLiteral("ttyUSB0"), pty.a}});
    fake.link(QStringLiteral("COM5=ttyUSB0"));
    QCOMPARE(findUsbComPortIn(true, dir.path(), fake.environment()), QStringLiteral("COM5"));

    setComPortsFolder(fake.ports.path());
    CComPort port(QStringLiteral("COM5:")), other(QStringLiteral("COM5:")), unknown(QStringLiteral("COM9:"));
    CComPort far(pty.b);
    // devicePath() looks up the folder when open() runs, not when the port is constructed. All
    // three opens therefore happen before the folder is put back, and their results are checked
    // afterwards.
    const int opened = port.open(9600);
    const int second = other.open(9600);
    const int missing = unknown.open(9600);
    setComPortsFolder(m_ports.path());

    QCOMPARE(opened, 0);
    QCOMPARE(far.open(9600), 0);
    QCOMPARE(port.write("G\r"), 0);
    QCOMPARE(readAll(far, 2), QByteArray("G\r"));
    QCOMPARE(far.write("G\r1 2 3\r>"), 0);
    // Nine bytes, carriage returns included, must arrive unchanged: open() puts the terminal in
    // raw mode, so no return becomes a line feed.
    QCOMPARE(readAll(port, 9), QByteArray("G\r1 2 3\r>"));

    QVERIFY(second != 0);
    QCOMPARE(other.lastError(), QStringLiteral("Cannot open port"));
    // COM9 has no link in the map, so the system reports a missing file, as for any absent device.
    QCOMPARE(missing, ENOENT);
    QCOMPARE(unknown.lastError(), QStringLiteral("Cannot open port"));
}

void TestSerialPorts::deviceRootFromEnvironment()
{
    // Bridges written by the simulators' helper under a folder of their own, which the variable
    // names: the lookup's defaults read it in place of /sys and /dev.
    QTemporaryDir dir, ports;
    PtyPair pty(dir.path());
    QVERIFY(pty.ready());
    const QString root = dir.filePath(QStringLiteral("devices"));
    // Runs the helper and returns the tty name it prints, or a null string on a timeout or a
    // nonzero exit code, which then fails the comparison.
    auto addBridge = [&](const QString &device, const QString &serial) {
        QProcess tool;
        tool.start(QStringLiteral(VX_FAKEBRIDGE), {root, device, QStringLiteral("--serial"), serial});
        return tool.waitForFinished(30000) && tool.exitCode() == 0 ? QString::fromLatin1(tool.readAllStandardOutput()).trimmed()
                                                                    : QString();
    };
    QCOMPARE(addBridge(pty.a, QStringLiteral("VXSIM-RS232")), QStringLiteral("ttyUSB0"));
    // Nothing is created at this path: the RS485 bridge is looked up but never opened.
    QCOMPARE(addBridge(dir.filePath(QStringLiteral("bus")), QStringLiteral("VXSIM-RS485")), QStringLiteral("ttyUSB1"));

    qputenv("VX_DEVICE_ROOT", QFile::encodeName(root));
    setComPortsFolder(ports.path());
    // Constructed while the variable is set and checked after it is gone, so it must have stored
    // the paths. A new object made later has to show /sys again.
    const UsbPortEnvironment defaults;
    // The bridges get COM1 and COM2. Adding the number after each gives 1, 2, 2, 3, and the double
    // entry must appear once.
    const QStringList candidates = listUsbComPorts();
    const QString rs232 = findUsbComPortIn(false, dir.path());
    const QString rs485 = findUsbComPortIn(true, dir.path());
    CComPort port(rs232 + QLatin1Char(':'));
    const int opened = port.open(9600);
    // Undone before the first check that follows, because a failed one returns from the method and
    // would leave the variable set for later tests.
    qunsetenv("VX_DEVICE_ROOT");
    setComPortsFolder(m_ports.path());

    QCOMPARE(defaults.sysfsRoot, root + QStringLiteral("/sys"));
    QCOMPARE(defaults.devRoot, root + QStringLiteral("/dev"));
    QCOMPARE(UsbPortEnvironment().sysfsRoot, QStringLiteral("/sys"));
    // Each bridge and the interface after it, as on a machine with two real ones.
    QCOMPARE(candidates, (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3")}));
    QCOMPARE(rs232, QStringLiteral("COM1"));
    QCOMPARE(rs485, QStringLiteral("COM2"));
    QCOMPARE(opened, 0);
    CComPort far(pty.b);
    QCOMPARE(far.open(9600), 0);
    QCOMPARE(port.write("G\r"), 0);
    QCOMPARE(readAll(far, 2), QByteArray("G\r"));
}

void TestSerialPorts::blankInSerialNumber()
{
    FakeBridges fake;
    fake.add({QStringLiteral("1-2"), 0x10C4, QStringLiteral("AB 12"), {QStringLiteral("ttyUSB0")}});
    QStringList errors;
    QString serial = QStringLiteral("AB 12");
    // The serial number is passed by reference and comes back with the blank turned into an
    // underscore. No link exists at first, so the lookup makes COM1.
    QCOMPARE(usbComPortNumber(0x10C4, 0xEA70, serial, 0, fake.environment(&errors)), 1);
    QCOMPARE(serial, QStringLiteral("AB_12"));
    QString underscored = QStringLiteral("AB_12");
    // The underscored form must find the same device, whose sysfs entry still has the blank, and
    // give the same number.
    QCOMPARE(usbComPortNumber(0x10C4, 0xEA70, underscored, 0, fake.environment(&errors)), 1);
    QVERIFY(errors.isEmpty());
    QString other = QStringLiteral("AB 13");
    QCOMPARE(usbComPortNumber(0x10C4, 0xEA70, other, 0, fake.environment(&errors)), -1);
    // The device is there, but it has just interface 0. Like the unknown serial before it, this
    // gives -1 and one error line, two in all.
    QCOMPARE(usbComPortNumber(0x10C4, 0xEA70, serial, 1, fake.environment(&errors)), -1);
    QCOMPARE(errors.size(), 2);
}

void TestSerialPorts::dtrOnPseudoTerminal()
{
    // A pseudo-terminal has no modem lines: the port opens, the DTR call reports its failure.
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    QVERIFY(pty.ready());
    CComPort port(pty.a, true);
    // open() calls clearDTR() itself and ignores the result, so the missing line does not make the
    // open fail.
    QCOMPARE(port.open(9600), 0);
    QVERIFY(port.isOpen());
    QCOMPARE(port.setDTR(), ENOTTY);
    QCOMPARE(port.lastError(), QStringLiteral("Cannot set DTR line"));
    QCOMPARE(port.write("x"), 0);
    // Without DTR use the calls do nothing.
    CComPort plain(pty.b, false);
    QCOMPARE(plain.open(9600), 0);
    // Returns before the ioctl that failed with ENOTTY above, because this port was made without
    // DTR use.
    QCOMPARE(plain.setDTR(), 0);
    QCOMPARE(plain.clearDTR(), 0);
}

void TestSerialPorts::defCalibrFlag()
{
    const QString app = QCoreApplication::applicationDirPath();
    QCOMPARE(defCalibrFlagPath(true), app + QStringLiteral("/doDefCalibr"));
    // The ".." stays in the text as it is: the strings are compared and no file is looked at.
    QCOMPARE(defCalibrFlagPath(false), app + QStringLiteral("/../doDefCalibr"));
}

// An application object has to exist, since defCalibrFlag() asks for the program's folder.
VX_TEST_MAIN_APART(TestSerialPorts, QCoreApplication)
#include "tst_serialports.moc"
