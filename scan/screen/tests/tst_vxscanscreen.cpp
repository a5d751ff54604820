// VX_Scan on a real X server (Xvfb) against the simulated radar unit streaming two channels
// at 1,000 traces per second: the screen is photographed and read by its pixels. Both strips
// of the live radargram must hold radargram columns and the status bar must show the unit
// connected. VX_SCREENSHOT_DIR, when set, keeps a copy of the picture there.
#include "testhelpers.h"
#include "vxscantree.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Pixels of a rectangle that are neither black nor one flat grey: what radargram columns give.
int varied(const QImage &image, const QRect &rect)
{
    QSet<QRgb> colours;
    int lit = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            const QRgb c = image.pixel(x, y) & 0xFFFFFF;
            colours.insert(c);
            lit += c != 0;
        }
    return colours.size() > 8 ? lit : 0;
}

} // namespace

class TestVxScanScreen : public QObject
{
    Q_OBJECT

private slots:
    void liveRadargramOnTheScreen();
};

void TestVxScanScreen::liveRadargramOnTheScreen()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir root;
    const VxScanTree tree(root);
    QVERIFY(tree.make("DebugLog=No\r\nSamplesNum=511\r\n"));

    // The unit on its fixed port on the loopback ("-s"): CTest keeps such tests apart.
    QProcess sim;
    sim.start(QStringLiteral(VX_RADARSIM), {QStringLiteral("--port"), QStringLiteral("28698"), QStringLiteral("--print-port"),
                                            QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--streaming"),
                                            QStringLiteral("--rate"), QStringLiteral("1000"), QStringLiteral("--quiet")});
    QVERIFY(sim.waitForStarted(5000));
    QByteArray out;
    for (int i = 0; i < 50 && !out.contains('\n'); ++i) {
        sim.waitForReadyRead(100);
        out += sim.readAllStandardOutput();
    }
    QCOMPARE(out.trimmed(), QByteArray("PORT 28698"));

    QProcess scan;
    scan.setProcessEnvironment(tree.environment());
    scan.setWorkingDirectory(tree.work());
    scan.start(tree.program(), {QStringLiteral("-s"), QStringLiteral("-channels=2"), QStringLiteral("-zur3")});
    QVERIFY(scan.waitForStarted(10000));

    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize size = screen->size();
    const int barTop = size.height() - 91;
    // The strips: the view runs from x 30 to width - 70 and from under the status line (one
    // text line) to the distance scale over the bar; the two channels share it in halves, so the
    // same band of each (the simulator's reflections) is looked at.
    const QRect upper(size.width() - 400, 60, 320, 150);
    const QRect lower = upper.translated(0, (barTop - 36) / 2);
    QImage shot;
    bool done = false;
    // A loaded machine may take a while before both channels stream.
    for (int i = 0; i < 360 && !done && scan.state() == QProcess::Running; ++i) {
        QTest::qWait(250);
        shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const bool connected = qRed(shot.pixel(317, barTop + 45)) < 200 || qGreen(shot.pixel(317, barTop + 45)) > 60;
        done = connected && varied(shot, upper) > 1000 && varied(shot, lower) > 1000;
    }
    if (!qEnvironmentVariableIsEmpty("VX_SCREENSHOT_DIR"))
        shot.save(QDir(qEnvironmentVariable("VX_SCREENSHOT_DIR")).filePath(QStringLiteral("vxscan.png")));
    else if (!done)  // kept for a look at what the screen showed
        shot.save(QStringLiteral(VX_TEST_BINARY_DIR "/vxscanscreen-failed.png"));
    ::kill(pid_t(scan.processId()), SIGTERM);
    QVERIFY(scan.waitForFinished(20000));
    QCOMPARE(scan.exitCode(), 0);
    sim.terminate();
    sim.waitForFinished(5000);

    QCOMPARE(shot.size(), size);
    QVERIFY2(varied(shot, upper) > 1000, "the upper strip holds no radargram");
    QVERIFY2(varied(shot, lower) > 1000, "the lower strip holds no radargram");
    // The unit is connected: no red cross; "ZUR-3" in white over the unit's panel.
    const QRgb centre = shot.pixel(317, barTop + 45);
    QVERIFY(!(qRed(centre) > 200 && qGreen(centre) < 60 && qBlue(centre) < 60));
    int white = 0;
    for (int y = barTop + 20; y <= barTop + 36; ++y)
        for (int x = 295; x <= 345; ++x)
            white += (shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    QVERIFY2(white > 15, "no ZUR-3 on the bar");
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started; the program under test inherits it.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestVxScanScreen tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_vxscanscreen.moc"
