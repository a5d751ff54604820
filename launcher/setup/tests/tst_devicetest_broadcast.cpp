#include "privatenetwork.h"
#include "devicetestfixture.h"

#include "abchannel.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

// The device test's broadcasts, watched from inside a private network namespace: nothing leaves
// the machine, ports 28442 and 28698 belong to this test alone, and the loopback device carries
// the broadcast route (and, where a case asks for it, the radar unit's address 10.0.0.200).
class TestDeviceTestBroadcast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void changeIpThenRequest();
    void sendFailureKeepsPolling();
    void simulationStaysOnLoopback();
    void cleanup();

private:
    static bool ip(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("ip"), arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    static bool radarAddressOnLoopback(bool on)
    {
        return ip({QStringLiteral("addr"), on ? QStringLiteral("add") : QStringLiteral("del"), QStringLiteral("10.0.0.200/32"), QStringLiteral("dev"),
                   QStringLiteral("lo")}) || !on;
    }
    // Collects what reaches port 28698 until `count` datagrams are there.
    static QList<QNetworkDatagram> watch(QUdpSocket &unit, qsizetype count)
    {
        QList<QNetworkDatagram> out;
        QElapsedTimer t;
        t.start();
        while (out.size() < count && t.elapsed() < 20000) {
            QTest::qWait(10);
            while (unit.hasPendingDatagrams())
                out << unit.receiveDatagram();
        }
        return out;
    }
};

void TestDeviceTestBroadcast::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("VX_IN_NETNS"), "runs only inside its network namespace");
}

void TestDeviceTestBroadcast::cleanup()
{
    radarAddressOnLoopback(false);
}

void TestDeviceTestBroadcast::changeIpThenRequest()
{
    QVERIFY(radarAddressOnLoopback(true));
    QUdpSocket unit;
    QVERIFY(unit.bind(QHostAddress(QHostAddress::AnyIPv4), CDeviceTest::kRadarPort));
    FixtureHost host(false);
    CDeviceTest::Options options = host.options(20, 60000);
    options.localAddresses = nullptr;  // the namespace's own interfaces
    CDeviceTest test(host, options);
    CABChannel::setSequenceNumber(0x42);
    test.startTesting();
    const QList<QNetworkDatagram> got = watch(unit, 4);
    test.stopTesting();
    QCOMPARE(got.size(), 4);

    const QByteArray changeIp = QByteArray::fromHex("080004 00FFFF0100 0A0000C8");
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(got.at(i).data().toHex(' '), changeIp.toHex(' '));
        QCOMPARE(got.at(i).destinationAddress(), QHostAddress(QStringLiteral("255.255.255.255")));
        QCOMPARE(got.at(i).senderPort(), int(CDeviceTest::kLocalPort));
    }
    QCOMPARE(got.at(3).data().toHex(' '), QByteArray::fromHex("0842090000002020202020202052455103 1B00 1B0000").toHex(' '));
    QCOMPARE(got.at(3).destinationAddress(), QHostAddress(QStringLiteral("10.0.0.200")));
    QCOMPARE(got.at(3).destinationPort(), int(CDeviceTest::kRadarPort));
    // The socket took the interface on the unit's subnet: here the loopback's 10.0.0.200.
    QVERIFY(host.logged(QStringLiteral("UDP socket has been created (10.0.0.200:28442) [DeviceTest]")));
    QCOMPARE(host.count(QStringLiteral("UDP data sent: 12, 255.255.255.255:28698 [DeviceTest]")), 3);
    QVERIFY(host.logged(QStringLiteral("UDP data sent: 22, 10.0.0.200:28698 [DeviceTest]")));
    QCOMPARE(host.log.filter(QStringLiteral("08 00 04 00 FF FF 01 00 0A 00 00 C8")).size(), 3);
}

void TestDeviceTestBroadcast::sendFailureKeepsPolling()
{
    // No route to the unit: every request fails to leave. Each failure counts as a timeout, so
    // a change-IP broadcast follows and polling goes on.
    QUdpSocket unit;
    QVERIFY(unit.bind(QHostAddress(QHostAddress::AnyIPv4), CDeviceTest::kRadarPort));
    FixtureHost host(false);
    CDeviceTest test(host, host.options(20, 60000));
    test.startTesting();
    const QList<QNetworkDatagram> got = watch(unit, 6);
    QTRY_VERIFY_WITH_TIMEOUT(host.count(QStringLiteral("ERROR: UDP data send error [DeviceTest]")) >= 3, 20000);
    test.stopTesting();

    QCOMPARE(got.size(), 6);
    for (const QNetworkDatagram &d : got)
        QCOMPARE(d.destinationAddress(), QHostAddress(QStringLiteral("255.255.255.255")));
    QVERIFY(host.count(QStringLiteral("ERROR: UDP timeout error [DeviceTest]")) >= 3);
    QVERIFY(host.logged(QStringLiteral("No answer from BU")));
    QVERIFY(!host.logged(QStringLiteral("Cannot create UDP socket (0.0.0.0:28442) [DeviceTest]")));
}

void TestDeviceTestBroadcast::simulationStaysOnLoopback()
{
    // "-s" with the settings naming a unit that would be reachable: every datagram still goes
    // to 127.0.0.1, the change-IP requests included.
    QVERIFY(radarAddressOnLoopback(true));
    QUdpSocket unit;
    QVERIFY(unit.bind(QHostAddress(QHostAddress::AnyIPv4), CDeviceTest::kRadarPort));
    FixtureHost host(true);
    CDeviceTest::Options options = host.options(20, 200);
    options.localAddresses = nullptr;
    CDeviceTest test(host, options);
    test.startTesting();
    const QList<QNetworkDatagram> got = watch(unit, 8);
    test.stopTesting();

    QCOMPARE(got.size(), 8);
    for (const QNetworkDatagram &d : got)
        QCOMPARE(d.destinationAddress(), QHostAddress(QStringLiteral("127.0.0.1")));
    const QByteArray changeIp = QByteArray::fromHex("08000400FFFF01000A0000C8");
    for (int i = 0; i < 3; ++i)
        QCOMPARE(got.at(i).data(), changeIp);
    QCOMPARE(quint8(got.at(3).data().at(19)), quint8(27));
    QVERIFY(!host.logged(QStringLiteral("Radar IP has been changed")));
    QCOMPARE(test.radarIp, QStringLiteral("127.0.0.1"));
    QVERIFY(host.logged(QStringLiteral("UDP socket has been created (127.0.0.1:28442) [DeviceTest]")));
}

// Runs the cases inside a private network namespace (user and network), or tells CTest that
// the machine has none.
int main(int argc, char **argv)
{
    if (const int end = enterPrivateNetwork(argc, argv); end >= 0)
        return end;
    QCoreApplication app(argc, argv);
    TestDeviceTestBroadcast test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devicetest_broadcast.moc"
