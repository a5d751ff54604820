// The scan window's side windows with the application object in a temporary suite tree, on an
// X screen (xvfb-run): the plan, trace and parameter windows, their tiling, the map-by-wheel
// track and "WinPos.dat".
#include "scantestapp.h"

#include "abchannel.h"
#include "basewidget.h"
#include "liverenderarea.h"
#include "maintrans.h"
#include "parswindow.h"
#include "planrenderarea.h"
#include "planwindow.h"
#include "pollingthread.h"
#include "settingsfile.h"
#include "statustable.h"
#include "viswindow.h"
#include "window.h"
#include "winposfile.h"

#include <QAbstractButton>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

namespace {

CApplication *app() { return scanApp(); }
CStatusTable &table() { return scanApp()->statusTable(); }

// Read as a window is built and written as it is destroyed, so one path serves for planting
// positions, checking them and matching the log lines.
QString winPosPath() { return g_tree->path(QStringLiteral("Modules/WinPos.dat")); }

// Plants 32-bit big-endian numbers, four to a window as x, y, width, height, in the order map,
// plan, panorama: twelve numbers make 48 bytes. True only when every byte was taken, so a short
// write fails the caller's QVERIFY. The QFile closes itself on return, before the window under
// test opens the file.
bool writeWinPos(const QList<qint32> &values)
{
    QFile f(winPosPath());
    return f.open(QIODevice::WriteOnly) && f.write(bigEndian(values)) == 4 * values.size();
}

// A stand-in for the map window, which its own part of the program makes.
std::unique_ptr<QWidget> makeMapStandIn(Window *parent)
{
    // Qt::Window keeps the widget top-level although it has a parent, so its position is in screen
    // coordinates. Both the returned pointer and the parent would delete it. When the pointer goes
    // first the child unlinks itself; when the parent goes first the pointer must have been
    // released, as in positionsWrittenAtEnd().
    auto w = std::make_unique<QWidget>(parent, Qt::Window);
    w->setWindowTitle(QStringLiteral("map"));
    return w;
}

// Plays the camera window. A test sets the fields to decide what the scan window is told, and
// reads them back to see what it asked for.
struct Panorama
{
    bool recording = false;
    bool photoLabels = false;
    bool visible = true;
    // Differs from the planted place 500, 400, 320 x 240, so a rectangle handed over through
    // setRect shows.
    QRect rect{120, 120, 300, 200};
    // Keeps each setVisible call in order. The tests compare the whole list, so a repeated hide or
    // show fails where the last state alone would look right.
    QList<bool> visibility;

    // The lambdas hold this object's address rather than copies. Fields changed after the hooks
    // are handed over therefore count at the next call, and the object must stay where it is while
    // the window uses them.
    Window::PanoramaHooks hooks()
    {
        Window::PanoramaHooks h;
        h.recording = [this] { return recording; };
        h.photoLabels = [this] { return photoLabels; };
        h.rect = [this] { return rect; };
        h.setRect = [this](const QRect &r) { rect = r; };
        h.setVisible = [this](bool on) { visible = on; visibility << on; };
        return h;
    }
};

} // namespace

// Each test builds its own Window, but the application object, its settings, the status table, the
// start point and the log live through the whole run. init() resets part of that state; a test
// that changes more puts it back at its end.
class TestScanSideWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void positionsReadAtStart();
    void positionsWrittenAtEnd();
    void unreadablePositions();
    void panoramaPlaceKept();
    void tiling_data();
    void tiling();
    void firstMapShowing_data();
    void firstMapShowing();
    void mapByWheel();
    void planPointsOnce();
    void parameterWindow_data();
    void parameterWindow();
    void parameterWindowKeys_data();
    void parameterWindowKeys();
    void traceWindowTimeout();
    void traceWindowByDistance();
    void shiftBox_data();
    void shiftBox();

private:
    // QVERIFY leaves a void function with a plain return and cannot be used here, so a window that
    // never appears is reported as null and each caller checks it. The place away from the
    // screen's origin makes a mix-up of window and screen coordinates show in the tiling and trace
    // window tests.
    std::unique_ptr<Window> newWindow()
    {
        auto w = std::make_unique<Window>();
        w->resize(1200, 700);
        w->move(40, 30);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }
};

// The window of the test before has written its positions while closing; without the removal the
// next one would start from them instead of the defaults. The static time-out is set to 20 s so
// that the trace window does not close by itself in the middle of a test that is not about it.
void TestScanSideWindows::init()
{
    QFile::remove(winPosPath());
    Window::visirTimeoutMs = 20000;
    app()->settings()->setValue(app()->settings()->keyPrefix(QStringLiteral("WriteMode")), QStringLiteral("0"));
    app()->settings()->setValue(QStringLiteral("MapByWheel"), QStringLiteral("No"));
}

// Covers one file with two usable places and one that is refused. The refusal takes the whole
// rectangle: 10, 10 and the height 100 are dropped along with the zero width.
void TestScanSideWindows::positionsReadAtStart()
{
    // The plan's width is 0: it keeps its default place.
    QVERIFY(writeWinPos({300, 200, 640, 300, 10, 10, 0, 100, 500, 400, 320, 240}));
    auto w = newWindow();
    QVERIFY(w);
    QCOMPARE(w->windowPositions().map, QRect(300, 200, 640, 300));
    QCOMPARE(w->windowPositions().plan, QRect(110, 110, 600, 400));
    QCOMPARE(w->windowPositions().panorama, QRect(500, 400, 320, 240));
    // The place read at the start is applied when the plan is shown, so both the stored rectangle
    // and the real window are compared.
    w->showPlanWindow();
    QCOMPARE(w->planWindow()->pos(), QPoint(110, 110));
    QCOMPARE(w->planWindow()->size(), QSize(600, 400));
}

void TestScanSideWindows::positionsWrittenAtEnd()
{
    // Declared outside the inner block so that it outlives the window, which holds its address
    // through the hooks and takes the rectangle later than setPanoramaHooks().
    Panorama pano;
    {
        auto w = newWindow();
        QVERIFY(w);
        w->setPanoramaHooks(pano.hooks());
        // The operator moved the camera window.
        pano.rect = QRect(700, 500, 310, 210);
        // w.reset() below runs before the block ends, so a unique_ptr still holding the map would
        // delete it a second time.
        QWidget *map = makeMapStandIn(w.get()).release();  // the window deletes it
        w->setMapWindow(map);
        // With no file left by init(), setMapWindow() gives the map its default size.
        QCOMPARE(map->size(), QSize(600, 400));
        map->move(150, 160);
        map->resize(500, 350);
        w->showPlanWindow();
        w->planWindow()->move(210, 220);
        w->planWindow()->resize(400, 300);
        map->show();
        // The file is written by the window's destruction, so this has to come before the
        // comparison. By now all three windows have left their first places, and no default can
        // pass for a saved value.
        w.reset();
    }
    // Decoded outside the program, so a mistake made alike in its reader and its writer would
    // still show. The twelve numbers are map, plan, panorama.
    QCOMPARE(unpackWithPython(winPosPath()), QByteArray("150 160 500 350 210 220 400 300 700 500 310 210"));
}

void TestScanSideWindows::unreadablePositions()
{
    // A folder under the file's name makes opening fail for reading and for writing alike,
    // whatever rights the test runs with.
    QVERIFY(QDir().mkdir(winPosPath()));
    {
        auto w = newWindow();
        QVERIFY(w);
        // A failed read is not fatal: the window starts with its default places.
        QCOMPARE(w->windowPositions().map, QRect(100, 100, 600, 400));
    }
    QVERIFY(g_tree->logText().contains(QStringLiteral("Cannot open file for reading: %1").arg(winPosPath())));
    QVERIFY(g_tree->logText().contains(QStringLiteral("Cannot open file for writing: %1").arg(winPosPath())));
    // Has to succeed, or the folder would block the position file in the tests that follow.
    QVERIFY(QDir().rmdir(winPosPath()));
}

void TestScanSideWindows::panoramaPlaceKept()
{
    QVERIFY(writeWinPos({300, 200, 640, 300, 10, 10, 600, 400, 500, 400, 320, 240}));
    {
        // The camera library is handed the kept place as the window is built.
        auto w = newWindow();
        QVERIFY(w);
        Panorama pano;
        w->setPanoramaHooks(pano.hooks());
        // The rectangle is pushed through setRect during setPanoramaHooks() itself, before
        // anything is shown or tiled.
        QCOMPARE(pano.rect, QRect(500, 400, 320, 240));
    }
    {
        // With the program's own camera hooks and no camera run, the kept place survives the end.
        auto w = newWindow();
        QVERIFY(w);
    }
    // Dropping the first eight numbers, map and plan, leaves the panorama's four, the only ones
    // this test is about.
    QCOMPARE(unpackWithPython(winPosPath()).split(' ').mid(8), QByteArray("500 400 320 240").split(' '));
}

// `photo` matters only where `pano` is set, as it chooses the panorama's width. The length of
// `order` doubles as the expected window count.
void TestScanSideWindows::tiling_data()
{
    QTest::addColumn<bool>("map");
    QTest::addColumn<bool>("plan");
    QTest::addColumn<bool>("pano");
    QTest::addColumn<bool>("photo");
    // Slots from the top, in the order the windows take them.
    QTest::addColumn<QStringList>("order");
    QTest::newRow("none") << false << false << false << false << QStringList();
    QTest::newRow("map") << true << false << false << false << QStringList{"map"};
    QTest::newRow("plan") << false << true << false << false << QStringList{"plan"};
    QTest::newRow("panorama with photo labels") << false << false << true << true << QStringList{"pano"};
    QTest::newRow("panorama video") << false << false << true << false << QStringList{"pano"};
    QTest::newRow("map and plan") << true << true << false << false << QStringList{"map", "plan"};
    QTest::newRow("plan and panorama") << false << true << true << false << QStringList{"plan", "pano"};
    QTest::newRow("map and panorama") << true << false << true << true << QStringList{"map", "pano"};
    QTest::newRow("all three") << true << true << true << true << QStringList{"map", "plan", "pano"};
}

// Recomputes the layout from the live widget sizes and compares both the real geometry and the
// logged numbers. Windows that are closed take no slot, so the open ones move up and share the
// height.
void TestScanSideWindows::tiling()
{
    QFETCH(bool, map);
    QFETCH(bool, plan);
    QFETCH(bool, pano);
    QFETCH(bool, photo);
    QFETCH(QStringList, order);
    auto w = newWindow();
    QVERIFY(w);
    Panorama panorama;
    panorama.recording = pano;
    panorama.photoLabels = photo;
    w->setPanoramaHooks(panorama.hooks());
    auto mapWindow = makeMapStandIn(w.get());
    w->setMapWindow(mapWindow.get());
    if (map)
        w->showMapWindow();
    if (plan)
        w->showPlanWindow();
    // A window on X is mapped asynchronously; its frame geometry is worth comparing only once it
    // is on the screen.
    if (map)
        QVERIFY(QTest::qWaitForWindowExposed(mapWindow.get()));
    if (plan)
        QVERIFY(QTest::qWaitForWindowExposed(w->planWindow()));
    // Taken after the hooks are set, since setPanoramaHooks() may already have put a kept place
    // into the rectangle.
    const QRect before = panorama.rect;
    const QString logBefore = g_tree->logText();
    w->adjustWindowsSlot();
    // Only what adjustWindowsSlot() added is looked at. The log grows through the whole run, and a
    // line from an earlier row could otherwise satisfy this one.
    const QString log = g_tree->logText().mid(logBefore.size());

    // The side windows are top-level, so the base widget's corner is needed in screen coordinates.
    const QPoint base = w->baseWidget()->mapToGlobal(QPoint(0, 0));
    const int baseHeight = w->baseWidget()->height();
    const int count = order.size();
    // With nothing open the slot must neither log a count nor touch the panorama's rectangle.
    if (count == 0) {
        QVERIFY(!log.contains(QStringLiteral("Windows count")));
        QCOMPARE(panorama.rect, before);
        return;
    }
    QVERIFY(log.contains(QStringLiteral("Windows count %1").arg(count)));
    // Half the radargram's width less 30 px, in whole pixels: a radargram 1100 px wide gives 1070
    // / 2 = 535.
    const int W = (w->renderArea()->width() - 30) / 2;
    // Whole-number division: three windows on 500 px get 166 each, and 2 px stay free at the
    // bottom.
    const int H = baseHeight / count;
    for (int slot = 0; slot < count; ++slot) {
        const int x = base.x() + 30;
        const int y = base.y() + slot * H;
        const QString name = order.at(slot);
        if (name == QLatin1String("pano")) {
            // The panorama's height is a third of the base whatever the count, while its top still
            // follows the slot. On a 600 px base with two windows it starts at 300 and is 200
            // high. Photo labels halve the width, so 1070 / 4 = 267 instead of 535.
            const QRect expected(x, y, photo ? (w->renderArea()->width() - 30) / 4 : W, baseHeight / 3);
            QCOMPARE(panorama.rect, expected);
            QVERIFY2(log.contains(QStringLiteral("Adjust pano %1 %2, %3, %4x%5").arg(slot + 1).arg(x).arg(y)
                                      .arg(expected.width()).arg(expected.height())),
                     qPrintable(log));
            continue;
        }
        QWidget *window = name == QLatin1String("map") ? mapWindow.get() : static_cast<QWidget *>(w->planWindow());
        // The frame fills its share exactly.
        QCOMPARE(window->frameGeometry(), QRect(x, y, W, H));
        // The logged height is the window's own, without the frame, so it can be less than H
        // although the frame fills the slot.
        QVERIFY2(log.contains(QStringLiteral("Adjust %1 %2 %3, %4, %5x%6").arg(name).arg(slot + 1).arg(x).arg(y).arg(W)
                                  .arg(window->height())),
                 qPrintable(log));
    }
    // Tiling leaves the kept places alone.
    QCOMPARE(w->windowPositions().plan, QRect(110, 110, 600, 400));
}

void TestScanSideWindows::firstMapShowing_data()
{
    QTest::addColumn<QString>("gps");
    QTest::addColumn<bool>("byWheel");
    QTest::addColumn<bool>("appended");
    QTest::newRow("no GPS") << "??" << false << false;
    QTest::newRow("3 satellites") << "3" << false << false;
    QTest::newRow("4 satellites") << "4" << false << true;
    QTest::newRow("4 satellites, map by wheel") << "4" << true << false;
}

void TestScanSideWindows::firstMapShowing()
{
    QFETCH(QString, gps);
    QFETCH(bool, byWheel);
    QFETCH(bool, appended);
    SettingsFile *s = app()->settings();
    s->setValue(QStringLiteral("MapByWheel"), byWheel ? QStringLiteral("Yes") : QStringLiteral("No"));
    s->setValue(s->keyPrefix(QStringLiteral("DispSensorType")), QStringLiteral("1"));
    // Cell 0 is the satellite count, cells 2 and 3 the two coordinates that come back in this
    // order in the signal. 55.5 and 37.25 are exact in binary, so they can be compared without a
    // tolerance.
    table().setValue(0, gps);
    table().setValue(2, QStringLiteral("55.5"));
    table().setValue(3, QStringLiteral("37.25"));
    auto w = newWindow();
    QVERIFY(w);
    std::unique_ptr<QWidget> mapWindow;
    // The map window is made by its owner when the scan window asks for it.
    connect(w.get(), &Window::mapWindowRequested, this, [&] {
        mapWindow = makeMapStandIn(w.get());
        w->setMapWindow(mapWindow.get());
    });
    QSignalSpy points(w.get(), &Window::appendMapPoint);
    // The request is answered inside this call: the connected lambda has made and set the map by
    // the time it returns, so the map can be checked at once.
    w->showMapWindow();
    QVERIFY(mapWindow && mapWindow->isVisible());
    QCOMPARE(points.count(), appended ? 1 : 0);
    if (appended) {
        QCOMPARE(points.at(0).at(0).toDouble(), 55.5);
        QCOMPARE(points.at(0).at(1).toDouble(), 37.25);
    }
    // Only the first showing appends the last GPS point.
    w->showMapWindow();
    QCOMPARE(points.count(), appended ? 1 : 0);
    // init() touches neither the sensor type nor the satellite cell, so they are put back here.
    s->setValue(s->keyPrefix(QStringLiteral("DispSensorType")), QStringLiteral("0"));
    table().setValue(0, QStringLiteral("??"));
}

// Plan points are in millimetres. A point reaches the map only when it is far enough from the last
// one that did, the limit lying between 299 and 301 mm. A skipped point does not become the
// reference: after (0, 299) the point (0, 301) is still 301 mm from (0, 0), not 2.
void TestScanSideWindows::mapByWheel()
{
    app()->settings()->setValue(QStringLiteral("MapByWheel"), QStringLiteral("Yes"));
    auto w = newWindow();
    QVERIFY(w);
    auto mapWindow = makeMapStandIn(w.get());
    w->setMapWindow(mapWindow.get());
    app()->setStartPoint({55.0, 37.0, 0.0, true});
    QSignalSpy map(w.get(), &Window::appendMapPoint);
    w->addPointToThePlanSlot(0, 299);  // from (0, 0): too near
    QCOMPARE(map.count(), 0);
    w->addPointToThePlanSlot(0, 301);
    QCOMPARE(map.count(), 1);
    // 0.301 m north of 55 N, 37 E; worked with Python: 55 + 0.301 / 111318.
    QCOMPARE(map.at(0).at(0).toDouble(), 55.000002703965215);
    QCOMPARE(map.at(0).at(1).toDouble(), 37.0);
    // (0, 301) is the reference now.
    w->addPointToThePlanSlot(299, 301);
    QCOMPARE(map.count(), 1);
    w->addPointToThePlanSlot(301, 301);
    QCOMPARE(map.count(), 2);
    // 0.301 m east at about 55 N: 37 + 0.301 / 111318 / cos(55.0000027 * 3.1415 / 180).
    QCOMPARE(map.at(1).at(0).toDouble(), 55.000002703965215);
    // The east step divides by a cosine, so a tolerance takes up the rounding of the value worked
    // out by hand.
    QVERIFY(qAbs(map.at(1).at(1).toDouble() - 37.0000047140289) < 1e-12);
    QVERIFY(g_tree->logText().contains(QStringLiteral("Skip map by wheel - small distance (299)")));

    // Without a start point nothing reaches the map.
    app()->setStartPoint({0.0, 0.0, 0.0, false});
    w->addPointToThePlanSlot(5000, 5000);
    QCOMPARE(map.count(), 2);
}

// Guards against a plan point being delivered twice, which the log would show as two equal lines
// and the plan as an extra point.
void TestScanSideWindows::planPointsOnce()
{
    // With map by wheel every delivery of a plan point near the start logs its distance once.
    app()->settings()->setValue(QStringLiteral("MapByWheel"), QStringLiteral("Yes"));
    app()->setStartPoint({55.0, 37.0, 0.0, true});
    auto w = newWindow();
    // pollingThread() is null until then, and the signals below need the object.
    QVERIFY(w);
    // The polling thread starts a second after the application object.
    QTRY_VERIFY_WITH_TIMEOUT(app()->pollingThread(), 10000);
    auto mapWindow = makeMapStandIn(w.get());
    w->setMapWindow(mapWindow.get());
    w->showPlanWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w->planWindow()));
    PlanRenderArea *plan = w->planWindow()->renderArea();
    // The plan's first live point only centres it.
    emit app()->pollingThread()->setNewPlanPoint(10.0, 0.0);
    QVERIFY(g_tree->logText().contains(QStringLiteral("Set first plan point (10,0)")));
    const auto before = plan->points().size();
    // The distances are counted from the start at (0, 0), not from the centring point at x = 10,
    // which would give 91 and 92. Neither number occurs elsewhere in these tests, so a count over
    // the whole log is exact.
    for (const double x : {101.0, 102.0}) {
        const QString line = QStringLiteral("Skip map by wheel - small distance (%1)").arg(x);
        emit app()->pollingThread()->setNewPlanPoint(x, 0.0);
        QCOMPARE(g_tree->logText().count(line), 1);
    }
    QCOMPARE(plan->points().size(), before + 2);
    app()->setStartPoint({0.0, 0.0, 0.0, false});
}

// With two channels, modes 0 and 3 keep both in use and the parameter window stays shut. With one
// channel it opens in every row.
void TestScanSideWindows::parameterWindow_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("opens");
    const bool two = ScanTestTree::channels() == 2;
    QTest::newRow("mode 0") << 0 << !two;
    QTest::newRow("mode 1") << 1 << true;
    QTest::newRow("mode 2") << 2 << true;
    QTest::newRow("mode 3") << 3 << !two;
}

void TestScanSideWindows::parameterWindow()
{
    QFETCH(int, mode);
    QFETCH(bool, opens);
    auto w = newWindow();
    QVERIFY(w);
    Panorama pano;
    // Marks the panorama as open; the hide and show calls counted below belong to it.
    pano.recording = true;
    w->setPanoramaHooks(pano.hooks());
    w->setViewMode(mode);
    auto mapWindow = makeMapStandIn(w.get());
    w->setMapWindow(mapWindow.get());
    w->showMapWindow();
    w->showPlanWindow();
    QVERIFY(mapWindow->isVisible());
    w->showParWin();
    if (!opens) {
        // The window may be null, as it need not have been made when opening is refused.
        QVERIFY(!w->parsWindow() || !w->parsWindow()->isVisible());
        QCOMPARE(w->renderArea()->x(), 30);
        QVERIFY(mapWindow->isVisible());
        QVERIFY(w->planWindow()->isVisible());
        QVERIFY(pano.visibility.isEmpty());
        return;
    }
    QVERIFY(w->parsWindow()->isVisible());
    QCOMPARE(w->parsWindow()->geometry(), QRect(w->width() - 430, w->baseWidget()->y(), 430, w->baseWidget()->height()));
    // The radargram slides 400 px to the left, the other side windows make way.
    QCOMPARE(w->renderArea()->x(), 30 - 400);
    QVERIFY(!mapWindow->isVisible());
    QVERIFY(!w->planWindow()->isVisible());
    QCOMPARE(pano.visibility, QList<bool>{false});
    w->hideParWin();
    QVERIFY(!w->parsWindow()->isVisible());
    QCOMPARE(w->renderArea()->x(), 30);
    QVERIFY(mapWindow->isVisible());
    QVERIFY(w->planWindow()->isVisible());
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(pano.visibility, (QList<bool>{false, true}));
    // A second close brings nothing back twice.
    w->hideParWin();
    QCOMPARE(pano.visibility.size(), 2);
}

void TestScanSideWindows::parameterWindowKeys_data()
{
    // Where the focus is when the operator presses the label key: where the scan window leaves
    // it, or on a button of the parameter window that was clicked or tabbed to.
    QTest::addColumn<QString>("focus");
    QTest::newRow("status bar") << "status bar";
    QTest::newRow("Palette button") << "btPalette";
    QTest::newRow("brightness default button") << "tbBright";
}

// Space presses a focused button in Qt, so the scan window has to take the key first. The proof is
// threefold: one label more, the focus unmoved and the slider unchanged.
void TestScanSideWindows::parameterWindowKeys()
{
    QFETCH(QString, focus);
    auto w = newWindow();
    QVERIFY(w);
    w->setViewMode(1);
    w->showParWin();
    QVERIFY(w->parsWindow()->isVisible());
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // check needs this first.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QWidget *control = focus == QLatin1String("status bar")
                           ? static_cast<QWidget *>(w->statusBar())
                           : static_cast<QWidget *>(w->parsWindow()->findChild<QAbstractButton *>(focus));
    QVERIFY(control);
    control->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), control);
    // Read before the key, as a press of the default button would change it.
    const int brightness = w->parsWindow()->brightnessSlider->value();
    // A dialog that a pressed button opens is closed again: the row fails instead of waiting.
    QTimer::singleShot(1000, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    // Labels are counted only while recording.
    app()->m_recording.store(true);
    const int labels = app()->m_voiceNumber.load();
    QTest::keyClick(control, Qt::Key_Space);
    app()->m_recording.store(false);
    // A label, not a press of the button.
    QCOMPARE(app()->m_voiceNumber.load(), labels + 1);
    QCOMPARE(QApplication::focusWidget(), control);
    QCOMPARE(w->parsWindow()->brightnessSlider->value(), brightness);
}

void TestScanSideWindows::traceWindowTimeout()
{
    // Longer than the 500 ms before it opens.
    Window::visirTimeoutMs = 1500;
    auto w = newWindow();
    QVERIFY(w);
    // Shown 500 ms after start, closed after its time-out.
    QTRY_VERIFY(w->traceWindow() && w->traceWindow()->isVisible());
    QCOMPARE(w->traceWindow()->width(), w->width() / 5);
    QCOMPARE(w->traceWindow()->height(), w->baseWidget()->height());
    // The trace window is top-level and lies over the left end of the base widget, so its place is
    // compared in screen coordinates.
    QCOMPARE(w->traceWindow()->pos(), w->mapToGlobal(QPoint(0, w->baseWidget()->y())));
    QTRY_VERIFY(!w->traceWindow()->isVisible());
}

// Cell 1 is the distance: "0" leaves the window open and "12" closes it. A window closed by its
// time-out would be hidden just the same, so the log line is what tells the two apart.
void TestScanSideWindows::traceWindowByDistance()
{
    Window::visirTimeoutMs = 100;
    app()->settings()->setValue(app()->settings()->keyPrefix(QStringLiteral("WriteMode")), QStringLiteral("1"));
    app()->statusTable().setValue(1, QStringLiteral("0"));
    auto w = newWindow();
    QVERIFY(w);
    QTRY_VERIFY(w->traceWindow() && w->traceWindow()->isVisible());
    // In write mode 1 it waits for a positive distance instead of its time-out.
    app()->statusTable().setValue(1, QStringLiteral("12"));
    QTRY_VERIFY(!w->traceWindow()->isVisible());
    QVERIFY(g_tree->logText().contains(QStringLiteral("Hide visir by distance")));
}

void TestScanSideWindows::shiftBox_data()
{
    QTest::addColumn<int>("mode");
    // The radar channel the box stands for.
    QTest::addColumn<int>("channel");
    if (ScanTestTree::channels() == 2) {
        // The traces of radar channel 2 are shown as channel 1 and those of channel 1 as 2.
        QTest::newRow("shown channel 1") << 1 << 2;
        QTest::newRow("shown channel 2") << 2 << 1;
    } else {
        QTest::newRow("one channel") << 0 << 1;
    }
}

// The two channels start with different shifts, 4 and 7, so the first value in the box already
// tells which one it stands for. Setting 9 must reach that channel and leave the other alone: in
// mode 1 channel 2 goes from 7 to 9 and channel 1 keeps 4.
void TestScanSideWindows::shiftBox()
{
    QFETCH(int, mode);
    QFETCH(int, channel);
    auto w = newWindow();
    QVERIFY(w);
    w->setViewMode(mode);
    app()->m_radarInitialised.store(true);
    app()->channel(1)->setShift(4);
    // Null when the program runs with one channel.
    if (app()->channel(2))
        app()->channel(2)->setShift(7);
    w->showVisir();
    QSpinBox *box = w->traceWindow()->shiftSpinBox();
    QCOMPARE(box->value(), channel == 2 ? 7 : 4);
    box->setValue(9);
    QCOMPARE(int(app()->channel(channel)->ptz0()), 9);
    const int other = channel == 1 ? 2 : 1;
    if (ScanTestTree::channels() == 2)
        QCOMPARE(int(app()->channel(other)->ptz0()), other == 2 ? 7 : 4);
    // The log counts channels from 0.
    QVERIFY(g_tree->logText().contains(QStringLiteral("Set new shift for channel %1 (9)").arg(channel - 1)));
    // The flag belongs to the shared application object and would stay set for later code.
    app()->m_radarInitialised.store(false);
}

// The test tree of the other scan window tests, on the X screen of xvfb-run.
ScanTestTree *g_tree = nullptr;
// The order matters: the tree comes first because the application starts in its environment, and
// the platform is chosen before the application object loads its plugin. Locals go in reverse, so
// the tests end before the application and the application before the tree.
int main(int argc, char **argv)
{
    ScanTestTree tree;
    if (!tree.prepare(QByteArray()))
        return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    g_tree = &tree;
    QByteArray program = argv[0], s("-s"), channels = "-channels=" + QByteArray::number(tree.channels());
    int appArgc = 3;
    // QApplication keeps references to argc and argv, so the count, the array and the writable
    // strings must live as long as it does. The test options in the real argv go to qExec only.
    char *appArgv[] = {program.data(), s.data(), channels.data(), nullptr};
    CApplication app(appArgc, appArgv, tree.environment());
    TestScanSideWindows tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_scansidewindows.moc"
