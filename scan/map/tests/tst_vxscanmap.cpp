// VX_Scan itself on an X server (Xvfb) with the simulated radar unit, the navigation unit
// simulator on a socat pseudo-terminal pair and the map stand-in on 127.0.0.1: the map window is
// opened through the scan menu, and the live track's points reach the page.
#include "mapstubprocess.h"
#include "ptypair.h"
#include "testhelpers.h"
#include "vxscantree.h"
#include "xtestkeys.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestVxScanMap : public QObject
{
    Q_OBJECT

private slots:
    void trackReachesTheMap();
};

namespace {

bool logHas(const MapStubProcess &stub, const QString &prefix)
{
    const QStringList lines = stub.requests();
    return std::any_of(lines.cbegin(), lines.cend(), [&prefix](const QString &l) { return l.startsWith(prefix); });
}

} // namespace

void TestVxScanMap::trackReachesTheMap()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    QTemporaryDir root;
    const VxScanTree tree(root);
    // The navigation unit gives the GPS fix; the test mode moves it a little at every report.
    QVERIFY(tree.make("DebugLog=Yes\r\nDebugModulesMask=65535\r\nDispSensorType=1\r\nTestGPSMoving=Yes\r\n"));

    MapStubProcess stub;
    QVERIFY(stub.start(root.filePath(QStringLiteral("stub.log"))));
    PtyPair pair(root.filePath(QStringLiteral("btp")), root.filePath(QStringLiteral("unit")));
    QVERIFY(pair.start());
    QProcess navsim;
    navsim.start(QStringLiteral(VX_NAVSIM), {pair.deviceEnd(), QStringLiteral("--gps"), QStringLiteral("55.75,37.62,8")});
    QVERIFY(navsim.waitForStarted(5000));

    // The unit on its fixed port on the loopback ("-s"): CTest keeps such tests apart.
    QProcess sim;
    sim.start(QStringLiteral(VX_RADARSIM), {QStringLiteral("--port"), QStringLiteral("28698"), QStringLiteral("--quiet")});
    QVERIFY(sim.waitForStarted(5000));

    QProcess scan;
    QProcessEnvironment env = tree.environment();
    env.insert(QStringLiteral("VX_MAP_SERVER"), stub.base());
    scan.setProcessEnvironment(env);
    scan.setWorkingDirectory(tree.work());
    scan.start(tree.program(),
               {QStringLiteral("-s"), QStringLiteral("-channels=1"), QStringLiteral("-mapmode=1"),
                QStringLiteral("-BTPport=") + pair.programEnd()});
    QVERIFY(scan.waitForStarted(10000));

    // Escape opens the scan menu in the middle of the screen; its Map button is the upper left.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QPoint menu((screen.width() - 860) / 2, (screen.height() - 480) / 2);
    const int u = 860 / 4, v = 480 / 3, gx = (860 - 3 * u) / 4, gy = (480 - 2 * v) / 3;
    const QPoint mapButton = menu + QPoint(gx + u / 2, gy + v / 2);
    bool opened = false;
    for (int attempt = 0; attempt < 60 && !opened && scan.state() == QProcess::Running; ++attempt) {
        QTest::qWait(1000);
        // The Map button waits for a GPS fix.
        if (attempt < 3)
            continue;
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTest::qWait(500);
        xdotool({QStringLiteral("mousemove"), QString::number(mapButton.x()), QString::number(mapButton.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        for (int i = 0; i < 10 && !opened; ++i) {
            QTest::qWait(500);
            opened = logHas(stub, QStringLiteral("API google.Map "));
        }
    }
    QVERIFY2(opened, qPrintable(stub.requests().join(QLatin1Char('\n'))));
    // The first point brings the start marker, the next ones the line and its points.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(stub, QStringLiteral("API google.Polyline")), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(logHas(stub, QStringLiteral("API push ")), 60000);
    QVERIFY(logHas(stub, QStringLiteral("GET /maps.googleapis.com/maps/api/js?v=3&sensor=false")));

    ::kill(pid_t(scan.processId()), SIGTERM);
    QVERIFY(scan.waitForFinished(30000));
    QCOMPARE(scan.exitCode(), 0);
    // At its end the map window kept its view for the next run.
    QVERIFY(QFile::exists(tree.modules() + QStringLiteral("/MapPars.dat")));
    sim.terminate();
    sim.waitForFinished(5000);
    navsim.terminate();
    navsim.waitForFinished(5000);
}

QTEST_MAIN(TestVxScanMap)
#include "tst_vxscanmap.moc"
