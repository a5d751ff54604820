// The main menu photographed on a real X server (the one xvfb-run started) at 1024 x 768: the
// captions with their key labels, the tiles and the clock, first without radar units, then with
// the simulated radar unit answering the device test on 127.0.0.1.
#include "mainmenukit.h"

#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <memory>

using namespace mainmenukit;

class TestMainMenuScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuWithoutUnits();
    void radarTileWithTheSimulator();

private:
    QImage photograph(const QString &name);

    std::unique_ptr<Window> m_window;
    QProcess m_radar;
};

void TestMainMenuScreen::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app()->settings()->setValue(QStringLiteral("DispSensorType"), QStringLiteral("1"));
    CDeviceTest::Options options;
    options.ports.sysfsRoot = rootPath(QStringLiteral("sys"));
    options.ports.portsFolder = rootPath(QStringLiteral("ports"));
    m_window = std::make_unique<Window>(options);
    m_window->setGeometry(0, 0, 1024, 768);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(waitLogLine(QStringLiteral("Testing started [DeviceTest]")) >= 0);
}

void TestMainMenuScreen::cleanupTestCase()
{
    m_window.reset();
    if (m_radar.state() != QProcess::NotRunning) {
        m_radar.kill();
        m_radar.waitForFinished();
    }
}

QImage TestMainMenuScreen::photograph(const QString &name)
{
    m_window->update();
    QTest::qWait(300);  // the X server's last paint
    QCoreApplication::processEvents();
    const QPoint origin = m_window->mapToGlobal(QPoint(0, 0));
    const QImage shot = m_window->screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32)
                            .copy(QRect(origin, m_window->size()));
    if (const QByteArray dir = qgetenv("VX_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/") + name);
    return shot;
}

void TestMainMenuScreen::menuWithoutUnits()
{
    QCOMPARE(m_window->size(), QSize(1024, 768));
    QCOMPARE(app()->statusTable()->value(13), QStringLiteral("0000000000"));
    const QImage shot = photograph(QStringLiteral("launcher-main-menu.png"));
    QVERIFY(!shot.isNull());

    const QStringList captions{QStringLiteral("Scanning"), QStringLiteral("Data processing"), QStringLiteral("Exit"),
                               QStringLiteral("Options"), QStringLiteral("Track editor"), QStringLiteral("Loading map")};
    for (int i = 0; i < Window::kButtonCount; ++i) {
        QCOMPARE(m_window->buttonCaption(i), captions.at(i));
        const QRect r = m_window->buttonRect(i);
        QVERIFY(r.right() < m_window->tileRect(1).left());
        // The key label in the upper corner, white; the caption below, white or (disabled) grey.
        const QRect label = i < 3 ? QRect(r.left() + 5, r.top(), r.width() / 3, r.height() / 3)
                                  : QRect(r.right() - r.width() / 3, r.top(), r.width() / 3 - 5, r.height() / 3);
        QVERIFY2(countColour(shot, label, Qt::white) > 10, qPrintable(captions.at(i)));
        const QRect caption = r.adjusted(0, int(0.6 * r.height()), 0, 0);
        const QColor ink = m_window->isButtonEnabled(i) ? QColor(Qt::white) : QColor(150, 150, 150);
        QVERIFY2(countColour(shot, caption, ink) > 20, qPrintable(captions.at(i)));
    }
    // Without radar units Scanning is grey.
    QVERIFY(!m_window->isButtonEnabled(0));

    // The tiles: a red cross over the radar units, and over the odometer unit of type 1.
    for (int kind : {3, 4}) {
        const QRect tile = m_window->tileRect(kind);
        QVERIFY(!tile.isNull());
        QCOMPARE(shot.pixelColor(tile.topLeft() + QPoint(81, 49)), QColor(255, 0, 0));
        QCOMPARE(shot.pixelColor(tile.topLeft() + QPoint(24, 22)), QColor(255, 0, 0));
    }
    // The clock: black text on its plate under the tiles.
    const QRect clock = m_window->clockRect();
    QVERIFY(!clock.isNull());
    QVERIFY(clock.top() > m_window->tileRect(6).bottom());
    QVERIFY(countColour(shot, clock, Qt::black) > 20);
}

void TestMainMenuScreen::radarTileWithTheSimulator()
{
    m_radar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_radar.start(QStringLiteral(RADAR_SIMULATOR), {QStringLiteral("28698"), QStringLiteral("--channels"), QStringLiteral("1"),
                                                    QStringLiteral("--type1"), QStringLiteral("3"), QStringLiteral("--bu-state"),
                                                    QStringLiteral("4"), QStringLiteral("--ab-state"), QStringLiteral("4")});
    QVERIFY(m_radar.waitForStarted());
    Window *w = m_window.get();
    QVERIFY(QTest::qWaitFor([&] {
        return w->deviceTest().buPresent && w->deviceTest().channelsCount == 1 && w->deviceTest().antennaType[0] == 3
            && app()->statusTable()->value(27) == QLatin1String("1");
    }, kWaitMs));

    QCOMPARE(w->tileToolTip(4).split(QLatin1Char('\n')),
             QStringList({QStringLiteral("IP: 127.0.0.1"), QStringLiteral("Channels count: 1"), QStringLiteral("CU: connected (ZUR-3)"),
                          QStringLiteral("Channel 1: ANT-03 (ZUR-3)")}));

    const QImage shot = photograph(QStringLiteral("launcher-main-menu-radar.png"));
    const QRect tile = w->tileRect(4);
    QVERIFY(!tile.isNull());
    QCOMPARE(countColour(shot, tile, QColor(255, 0, 0)), 0);
    // "ZUR-3" in white at the top, "CB" in black at the lower right.
    QVERIFY(countColour(shot, QRect(tile.left(), tile.top() + 25, 162, 20), Qt::white) > 10);
    QVERIFY(countColour(shot, QRect(tile.left() + 100, tile.top() + 65, 52, 24), Qt::black) > 10);
    // Scanning is possible now (the odometer's type is not 1 any more).
    app()->settings()->setValue(QStringLiteral("DispSensorType"), QStringLiteral("2"));
    QVERIFY(w->isButtonEnabled(0));
}

int main(int argc, char **argv)
{
    return runWindowTests(argc, argv, "xcb", {{QStringLiteral("-s"), QString()}}, [](int testArgc, char **testArgv) {
        TestMainMenuScreen tests;
        return QTest::qExec(&tests, testArgc, testArgv);
    });
}

#include "tst_mainmenuscreen.moc"
