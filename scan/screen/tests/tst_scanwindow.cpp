// The scan window, its status and transport bar and its depth scales, with the application
// object in a temporary suite tree. Run with two channels and again with one
// (VX_TEST_CHANNELS=1); rows that need the other count skip.
#include "scantestapp.h"

#include "basewidget.h"
#include "layerssetupform.h"
#include "limitedchild.h"
#include "liverenderarea.h"
#include "maintrans.h"
#include "menuwidget.h"
#include "parswindow.h"
#include "scalearea.h"
#include "settingsfile.h"
#include "settingssavenotice.h"
#include "statustable.h"
#include "susiindicatorwidget.h"
#include "visarrow.h"
#include "visrenderarea.h"
#include "viswindow.h"
#include "window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QtEndian>

#include <cerrno>

namespace {

CApplication *app() { return scanApp(); }

// A trace as the slots receive it: 26 bytes of header, little-endian 16-bit samples and 6 bytes at
// the end, all zero but the samples. 100 samples make 26 + 200 + 6 = 232 bytes, and sample i lies
// at 26 + 2 * i.
QByteArray datagram(int samples, qint16 value = 100)
{
    QByteArray d(26 + 2 * samples + 6, '\0');
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(value, d.data() + 26 + 2 * i);
    return d;
}

// Sends a key press to the window; true when the window accepted it. `repeated` marks it as
// one of the presses a held key repeats.
bool press(QWidget *w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeated = false)
{
    // sendEvent() delivers at once and to this widget whatever has the focus, so the result can be
    // read on the next line. A key event starts out accepted; false means that a handler called
    // ignore() to pass the key on.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeated);
    QCoreApplication::sendEvent(w, &event);
    return event.isAccepted();
}

bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

// Pixels of `colour` (within 40 per component) in a rectangle of the image.
int countNear(const QImage &image, const QRect &rect, const QColor &colour)
{
    // The rectangle must lie inside the image, as pixel() has no value outside it. QRect's bottom
    // and right are the last row and column, so the loops include them and a 3 px wide box checks
    // 3 columns.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += std::abs(qRed(c) - colour.red()) < 40 && std::abs(qGreen(c) - colour.green()) < 40
                 && std::abs(qBlue(c) - colour.blue()) < 40;
        }
    return n;
}

// The time seen by the depth scale in depthFromTraces(). It is global because the clock is handed
// over as a plain function, which cannot carry state.
qint64 g_now = 0;
qint64 testClock() { return g_now; }

} // namespace

// All tests share one Window, built in initTestCase() and destroyed in exitLast(). Qt Test runs
// the slots in the order they are declared, so a new test belongs before exitLast(). What a test
// changes in the window and init() does not reset, such as the view mode, an open side window or a
// message, it puts back itself.
class TestScanWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void layout();
    void serviceKeys();
    void pauseKeys_data();
    void pauseKeys();
    void recordingAndOtherKeys();
    void heldTogglesActOnce_data();
    void heldTogglesActOnce();
    void consumedAndPassedKeys();
    void pageUpActsAsWheel();
    void routing();
    void viewModes();
    void skipSecondAfterBrightness();
    void statusLine_data();
    void statusLine();
    void labels();
    void screenshot();
    void edgeClicksAndIndicator();

    void barMessages();
    void failedSettingsSaveInTheBar();
    void barDistanceArea_data();
    void barDistanceArea();
    void barRadarUnit();
    void barSatellites_data();
    void barSatellites();
    void barBatteryLevels_data();
    void barBatteryLevels();
    void barButtons();
    void barButtonOffset_data();
    void barButtonOffset();

    void depthTicks_data();
    void depthTicks();
    void depthWithoutScale_data();
    void depthWithoutScale();
    void depthFromTraces();
    void markerDrag();

    void exitLast();

private:
    std::unique_ptr<Window> window;
    CStatusTable &table() { return app()->statusTable(); }
    // Draws the bar at a known width with no message over it. The width stays fixed after the call
    // until init() of the next test frees it. RGB32 on both sides lets the image be compared with
    // the bitmaps pixel by pixel.
    QImage bar(int width)
    {
        MainTrans *b = window->statusBar();
        b->setFixedWidth(width);
        b->showMessage(QString(), Qt::black, 0, 35);  // no message: the status is drawn afresh
        return b->grabBar().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage background() const { return QImage(QStringLiteral(":/Images_VX_Scan/MainTrans.bmp")).convertToFormat(QImage::Format_RGB32); }
};

void TestScanWindow::initTestCase()
{
    window = std::make_unique<Window>();
    window->resize(1200, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// Puts back the settings and flags the tests change most. It does not touch the status table, so
// tests write the cells they depend on before looking.
void TestScanWindow::init()
{
    SettingsFile *s = app()->settings();
    s->setValue(QStringLiteral("WriteMode"), QStringLiteral("0"));
    s->setValue(QStringLiteral("SusiInterface"), QStringLiteral("No"));
    s->setValue(QStringLiteral("DispSensorType"), QStringLiteral("0"));
    app()->m_pause.store(false);
    app()->m_recording.store(false);
    app()->m_fileOpen.store(false);
    app()->m_menuOpen.store(false);
    if (window) {
        // Undoes the fixed width left by bar(); otherwise the bar would no longer follow the
        // window.
        window->statusBar()->setMinimumWidth(0);
        window->statusBar()->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

// The numbers fit together: on a base 1200 px wide the radargram is 1200 - 100 = 1100 px wide from
// x = 30, and the scale starts where it ends, at 1130.
void TestScanWindow::layout()
{
    QVERIFY(window->statusLine()->y() < window->baseWidget()->y());
    QCOMPARE(window->statusBar()->height(), MainTrans::kHeight);
    QCOMPARE(window->statusBar()->y() + MainTrans::kHeight, window->height());
    const int baseWidth = window->baseWidget()->width();
    QCOMPARE(window->renderArea()->x(), 30);
    QCOMPARE(window->renderArea()->width(), baseWidth - 2 * 30 - 40);
    QCOMPARE(window->scale(1)->x(), 30 + baseWidth - 100);
    QCOMPARE(window->arrow(false)->geometry(), QRect(0, window->baseWidget()->y(), 30, window->baseWidget()->height()));
    QCOMPARE(window->arrow(true)->x(), window->width() - 30);
    // With two channels shown the right arrow is off, as the parameter window would not open.
    QCOMPARE(window->arrow(true)->isActive(), ScanTestTree::channels() == 1);
    QCOMPARE(window->unitLabel()->text(), QStringLiteral("sec"));  // WriteMode 0 at construction
    QCOMPARE(window->scale(2)->isVisible(), ScanTestTree::channels() == 2);
}

// Shift with F1 and F2 switches one output each, pins 2 and 1 of the fake board. The first check
// of pin 1 makes sure that F1 did not move both.
void TestScanWindow::serviceKeys()
{
    FakeSusiControl &fake = *g_tree->fake;
    fake.setPin(2, 0);
    fake.setPin(1, 0);
    press(window.get(), Qt::Key_F1, Qt::ShiftModifier);
    QCOMPARE(fake.pin(2), 1u);
    QCOMPARE(fake.pin(1), 0u);
    press(window.get(), Qt::Key_F2, Qt::ShiftModifier);
    QCOMPARE(fake.pin(1), 1u);
    // Brightness starts at 100, so one step up is 51 and the step down brings back exactly 100.
    fake.configure(0, 100, 0);
    press(window.get(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(fake.brightness(), 151u);
    press(window.get(), Qt::Key_F4, Qt::ShiftModifier);
    QCOMPARE(fake.brightness(), 100u);
    // Shift with another key passes on; Shift+F2 took no screenshot.
    QVERIFY(!press(window.get(), Qt::Key_P, Qt::ShiftModifier));
    // Null means that the window was never made, which is as good as hidden here.
    QVERIFY(!window->parsWindow() || !window->parsWindow()->isVisible());
}

void TestScanWindow::pauseKeys_data()
{
    QTest::addColumn<int>("writeMode");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("pauses");
    QTest::newRow("F4") << 0 << int(Qt::Key_F4) << int(Qt::NoModifier) << true;
    QTest::newRow("F4 in WriteMode 1") << 1 << int(Qt::Key_F4) << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+P") << 0 << int(Qt::Key_P) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+Shift+P") << 0 << int(Qt::Key_P) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Alt+P") << 0 << int(Qt::Key_P) << int(Qt::ControlModifier | Qt::AltModifier) << false;
}

// Only F4 alone and Ctrl+P with no other modifier pause, and F4 does nothing in write mode 1. Cell
// 37 must follow the flag as "1" or "0" both ways, so a row that pauses presses the key again to
// check the way back and leaves the pause off.
void TestScanWindow::pauseKeys()
{
    QFETCH(int, writeMode);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, pauses);
    app()->settings()->setValue(QStringLiteral("WriteMode"), QString::number(writeMode));
    table().setValue(37, QStringLiteral("0"));
    press(window.get(), key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(app()->m_pause.load(), pauses);
    QCOMPARE(table().value(37), pauses ? QStringLiteral("1") : QStringLiteral("0"));
    if (pauses) {
        press(window.get(), key, Qt::KeyboardModifiers(modifiers));
        QVERIFY(!app()->m_pause.load());
        QCOMPARE(table().value(37), QStringLiteral("0"));
    }
}

void TestScanWindow::recordingAndOtherKeys()
{
    // The window only asks for recording to be toggled, so the signal is counted and m_recording
    // is not looked at. Each of the three keys must ask once.
    QSignalSpy recording(window.get(), &Window::recordingToggleRequested);
    press(window.get(), Qt::Key_F7);
    press(window.get(), Qt::Key_Return);
    press(window.get(), Qt::Key_Enter);
    QCOMPARE(recording.count(), 3);

    // init() does not reset this flag. F6 sets it in write mode 2 and must leave it alone in mode
    // 0.
    app()->m_oneTraceWrite.store(false);
    press(window.get(), Qt::Key_F6);
    QVERIFY(!app()->m_oneTraceWrite.load());  // WriteMode 0
    app()->settings()->setValue(QStringLiteral("WriteMode"), QStringLiteral("2"));
    press(window.get(), Qt::Key_F6);
    QVERIFY(app()->m_oneTraceWrite.load());

    // Cell 24 flips between "0" and "1" with Ctrl+F9 only; a plain F9 leaves it.
    table().setValue(24, QStringLiteral("0"));
    press(window.get(), Qt::Key_F9);
    QCOMPARE(table().value(24), QStringLiteral("0"));
    press(window.get(), Qt::Key_F9, Qt::ControlModifier);
    QCOMPARE(table().value(24), QStringLiteral("1"));
    press(window.get(), Qt::Key_F9, Qt::ControlModifier);
    QCOMPARE(table().value(24), QStringLiteral("0"));
}

// `state` names what read() in the test looks at, so keys with different effects share one body.
void TestScanWindow::heldTogglesActOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("state");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << QStringLiteral("recording");
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::NoModifier) << QStringLiteral("recording");
    QTest::newRow("F7") << int(Qt::Key_F7) << int(Qt::NoModifier) << QStringLiteral("recording");
    QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << QStringLiteral("pause");
    QTest::newRow("Ctrl+P") << int(Qt::Key_P) << int(Qt::ControlModifier) << QStringLiteral("pause");
    QTest::newRow("Ctrl+F9") << int(Qt::Key_F9) << int(Qt::ControlModifier) << QStringLiteral("direction");
    QTest::newRow("Shift+F1") << int(Qt::Key_F1) << int(Qt::ShiftModifier) << QStringLiteral("output");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << QStringLiteral("menu");
    QTest::newRow("V") << int(Qt::Key_V) << int(Qt::NoModifier) << QStringLiteral("sight");
}

// A toggle that answered repeats would flip six times for one press and five repeats, and end
// where it began. Marked as repeats, the five must be ignored.
void TestScanWindow::heldTogglesActOnce()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, state);
    FakeSusiControl &fake = *g_tree->fake;
    fake.setPin(2, 0);
    table().setValue(24, QStringLiteral("0"));
    QSignalSpy recording(window.get(), &Window::recordingToggleRequested);
    // Turns every kind of state into a number, 0 before the key acts and 1 after. The menu and the
    // trace window are made on demand, so a null pointer counts as 0.
    auto read = [&]() -> int {
        if (state == QLatin1String("recording"))
            return int(recording.count());
        if (state == QLatin1String("pause"))
            return app()->m_pause.load();
        if (state == QLatin1String("direction"))
            return table().value(24).toInt();
        if (state == QLatin1String("output"))
            return int(fake.pin(2));
        if (state == QLatin1String("menu"))
            return window->menu() && window->menu()->isVisible();
        return window->traceWindow() && window->traceWindow()->isVisible();
    };
    // The row means something only from the off state; a menu or trace window left open by an
    // earlier test stops it here.
    QCOMPARE(read(), 0);
    // A held key: one press, then the presses the keyboard repeats.
    const auto mods = Qt::KeyboardModifiers(modifiers);
    press(window.get(), key, mods);
    for (int i = 0; i < 5; ++i)
        press(window.get(), key, mods, true);
    QCOMPARE(read(), 1);
    // Released and pressed again, it acts again.
    press(window.get(), key, mods);
    // The signal count only grows and reaches 2, while the real toggles are back at 0.
    QCOMPARE(read(), state == QLatin1String("recording") ? 2 : 0);
}

void TestScanWindow::consumedAndPassedKeys()
{
    QVERIFY(press(window.get(), Qt::Key_F1));
    QVERIFY(press(window.get(), Qt::Key_F3));
    // A key without a meaning must be left unaccepted, so that it can go on to whoever else wants
    // it.
    QVERIFY(!press(window.get(), Qt::Key_X));
    // F2 flashes the screen button (and takes a screenshot).
    press(window.get(), Qt::Key_F2);
    // Buttons are counted from 0 here, so 1 is the second one. The flash ends by itself after a
    // while, hence the waiting check.
    QCOMPARE(window->statusBar()->activeButton(), 1);
    QTRY_COMPARE(window->statusBar()->activeButton(), -1);
}

// Page keys stand in for the wheel of the control. The first one only starts the navigation at row
// 0, and from then on each press is one step. Unlike the toggles they must answer repeats: row 1,
// two repeats down to 3, two up to 1 again.
void TestScanWindow::pageUpActsAsWheel()
{
    app()->settings()->setValue(QStringLiteral("SusiInterface"), QStringLiteral("Yes"));
    // With two channels the parameter window opens only while one channel is shown.
    const int mode = window->viewMode();
    window->setViewMode(1);
    window->showParWin();
    CParsWindow *pars = window->parsWindow();
    QVERIFY(pars && pars->isVisible());
    QVERIFY(!pars->isNavigating());
    press(window.get(), Qt::Key_PageUp);
    QVERIFY(pars->isNavigating());
    QCOMPARE(pars->currentRow(), 0);
    press(window.get(), Qt::Key_PageDown);  // a step down the table
    QCOMPARE(pars->currentRow(), 1);
    // Held, it steps on with every repeat.
    press(window.get(), Qt::Key_PageDown, Qt::NoModifier, true);
    press(window.get(), Qt::Key_PageDown, Qt::NoModifier, true);
    QCOMPARE(pars->currentRow(), 3);
    press(window.get(), Qt::Key_PageUp, Qt::NoModifier, true);
    press(window.get(), Qt::Key_PageUp, Qt::NoModifier, true);
    QCOMPARE(pars->currentRow(), 1);
    // While it navigates the parameter window takes Return first.
    QSignalSpy recording(window.get(), &Window::recordingToggleRequested);
    // Return goes to one place only: it ends the navigation and asks for no recording.
    press(window.get(), Qt::Key_Return);
    QCOMPARE(recording.count(), 0);
    QVERIFY(!pars->isNavigating());
    window->hideParWin();
    window->setViewMode(mode);
}

// The column a view writes next is compared with its value before, as earlier tests may have moved
// it. Each trace moves its own view by one column and leaves the other.
void TestScanWindow::routing()
{
    RenderArea *view = window->renderArea();
    const int c0 = view->posInFrame(0);
    const int c1 = view->posInFrame(1);
    if (ScanTestTree::channels() == 1) {
        window->newUdpDataSlot(datagram(100), 2);  // no display 2 with one channel
        QCOMPARE(view->posInFrame(0), c0);
        window->newUdpDataSlot(datagram(100), 1);
        QCOMPARE(view->posInFrame(0), c0 + 1);
        // With one channel the number comes back unchanged, so dropping channel 2 is the slot's
        // work and not that of this mapping.
        QCOMPARE(Window::displayOf(1, 2), 2);
        return;
    }
    // Channel 1 goes to display 2 (view index 1, the lower strip), channel 2 to display 1.
    window->newUdpDataSlot(datagram(100), 1);
    QCOMPARE(view->posInFrame(1), c1 + 1);
    QCOMPARE(view->posInFrame(0), c0);
    window->newUdpDataSlot(datagram(100), 2);
    QCOMPARE(view->posInFrame(0), c0 + 1);
    QCOMPARE(Window::displayOf(2, 1), 2);
    QCOMPARE(Window::displayOf(2, 2), 1);
    QCOMPARE(Window::displayOf(2, 3), 1);

    // The trace window gets the same displays.
    window->showVisir();
    // The different lengths, 7 and 5 samples, show which trace arrived where: channel 1 in area 2
    // and channel 2 in area 1.
    window->newVisDataSlot(datagram(7, 9), 1);
    window->newVisDataSlot(datagram(5, 3), 2);
    QCOMPARE(window->traceWindow()->traceArea(2)->samples().size(), size_t(7));
    QCOMPARE(window->traceWindow()->traceArea(1)->samples().size(), size_t(5));
}

// An argument of -1 means one step on, and from 3 it wraps to 0; other values set the mode
// directly. Cell 22 follows as text. With one channel both forms do nothing.
void TestScanWindow::viewModes()
{
    if (ScanTestTree::channels() == 1) {
        table().setValue(22, QStringLiteral("0"));
        window->setViewMode(-1);
        window->setViewMode(2);
        QCOMPARE(window->viewMode(), 0);
        QCOMPARE(table().value(22), QStringLiteral("0"));
        return;
    }
    // Mode 3 uses both channels in one picture, so one scale is enough and the parameter window
    // stays shut. The skip flag set here is explained by skipSecondAfterBrightness().
    window->setViewMode(3);
    QCOMPARE(table().value(22), QStringLiteral("3"));
    QCOMPARE(app()->viewMode(), 3);
    QVERIFY(window->skipSecond());
    QVERIFY(window->scale(1)->isVisible());
    QVERIFY(!window->scale(2)->isVisible());
    QVERIFY(!window->arrow(true)->isActive());
    window->setViewMode(-1);  // from 3 to 0
    QCOMPARE(window->viewMode(), 0);
    QCOMPARE(table().value(22), QStringLiteral("0"));
    QVERIFY(window->scale(2)->isVisible());
    window->setViewMode(2);
    QVERIFY(!window->scale(1)->isVisible());
    QVERIFY(window->scale(2)->isVisible());
    // Alone on the screen, the second scale moves up to the top.
    QCOMPARE(window->scale(2)->y(), 0);
    QVERIFY(window->arrow(true)->isActive());
    // The bar's view-mode picture steps the mode.
    QSignalSpy steps(window->statusBar(), &MainTrans::setViewMode);
    window->setViewMode(0);
}

// In mode 3 a column is made of a trace for display 1 and then one for display 2. The flag drops
// display 2's traces until one for display 1 has come, so a column cannot start with the wrong
// half. Channel 2 feeds display 1 and channel 1 display 2, as routing() shows.
void TestScanWindow::skipSecondAfterBrightness()
{
    if (ScanTestTree::channels() == 1)
        QSKIP("two channels only");
    window->setViewMode(3);
    RenderArea *view = window->renderArea();
    window->newUdpDataSlot(datagram(100), 2);  // display 1 clears the flag
    QVERIFY(!window->skipSecond());
    window->parChangedSlot(55);  // a brightness change
    QVERIFY(window->skipSecond());
    const int column = view->posInFrame(0);
    window->newUdpDataSlot(datagram(100), 1);  // display 2: ignored
    QCOMPARE(view->posInFrame(0), column);
    window->newUdpDataSlot(datagram(100), 2);
    window->newUdpDataSlot(datagram(100), 1);  // now it moves the combined column
    // Three traces came after the column was read: one was dropped and two made a pair, so the
    // view moved by one.
    QCOMPARE(view->posInFrame(0), column + 1);
    window->setViewMode(0);
}

void TestScanWindow::statusLine_data()
{
    QTest::addColumn<bool>("panorama");
    QTest::addColumn<bool>("photoLabels");
    QTest::addColumn<QString>("camera");
    QTest::newRow("no camera") << false << false << "Video recording disabled";
    QTest::newRow("panorama") << true << false << "Panorama recording enabled";
    QTest::newRow("photo labels") << true << true << "Photolabels recording enabled";
}

void TestScanWindow::statusLine()
{
    QFETCH(bool, panorama);
    QFETCH(bool, photoLabels);
    QFETCH(QString, camera);
    // The lambdas copy the two flags, because the shared window keeps the hooks after this
    // function and its locals are gone.
    Window::PanoramaHooks hooks;
    hooks.recording = [panorama] { return panorama; };
    hooks.photoLabels = [photoLabels] { return photoLabels; };
    window->setPanoramaHooks(hooks);
    app()->m_recording.store(false);
    app()->m_fileOpen.store(false);
    window->setTracesCountSlot(0);
    // While no file is open the camera is reported as disabled in all rows, even where the hook
    // says that it records.
    QCOMPARE(window->statusLine()->text(), QStringLiteral("Video recording disabled      File recording disabled"));
    app()->m_recording.store(true);
    app()->m_fileOpen.store(true);
    // The name comes first, as setTracesCountSlot() builds the line and would otherwise show the
    // name before it.
    window->setRecordFileName(QStringLiteral("P000_011.gpr2"));
    window->setTracesCountSlot(17);
    QCOMPARE(window->statusLine()->text(), QStringLiteral(" %1\t GPR file: P000_011.gpr2\t Traces recorded: 17").arg(camera));
}

// Space, F5 and the bar's third button all add a label, and only while recording with the menu
// closed. The counter is compared with its value at the start, since other tests add to it.
void TestScanWindow::labels()
{
    const int before = app()->m_voiceNumber.load();
    press(window.get(), Qt::Key_Space);  // not recording: a red mark, no note
    QCOMPARE(app()->m_voiceNumber.load(), before);
    app()->m_recording.store(true);
    press(window.get(), Qt::Key_F5);
    QCOMPARE(app()->m_voiceNumber.load(), before + 1);
    QCOMPARE(app()->m_voiceAction.load(), 1);
    app()->m_menuOpen.store(true);
    press(window.get(), Qt::Key_Space);  // the menu is open: no label
    QCOMPARE(app()->m_voiceNumber.load(), before + 1);
    app()->m_menuOpen.store(false);
    window->screenButtonSlot(3);
    QCOMPARE(app()->m_voiceNumber.load(), before + 2);
}

void TestScanWindow::screenshot()
{
    const QString path = g_tree->path(QStringLiteral("shot.bmp"));
    QVERIFY(window->saveScreenshot(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A bitmap file starts with "BM", so the format is checked and not only the file's name.
    QCOMPARE(file.read(2), QByteArray("BM"));
    file.close();
    const QImage image(path);
    QCOMPARE(image.size(), window->size());
    // The red date stamp sits in the bottom-right corner, nowhere else.
    const QRect corner(image.width() - 220, image.height() - 30, 220, 30);
    int red = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y)
        for (int x = corner.left(); x <= corner.right(); ++x)
            red += isRed(image.pixel(x, y));
    QVERIFY(red > 50);
    // Covers the picture without its bottom 40 rows and right 230 columns, which leaves 10 px
    // around the stamp's corner. Every second pixel in each direction is looked at, so a red patch
    // of 2 x 2 px is always met.
    int elsewhere = 0;
    for (int y = 0; y < image.height() - 40; y += 2)
        for (int x = 0; x < image.width() - 230; x += 2)
            elsewhere += isRed(image.pixel(x, y));
    QCOMPARE(elsewhere, 0);
    QCOMPARE(window->statusBar()->messageText(), QStringLiteral("Save screenshot"));
    // A screenshot that cannot be made (a folder at its name) is told on the status line.
    const QString taken = g_tree->path(QStringLiteral("taken.bmp"));
    // A folder cannot be opened as a file for writing, which makes the save fail without touching
    // the disk's free space.
    QVERIFY(QDir().mkpath(taken));
    QVERIFY(!window->saveScreenshot(taken));
    QCOMPARE(window->statusBar()->messageText(), QStringLiteral("Screenshot writing error"));
    QCOMPARE(window->statusBar()->messageColour(), QColor(255, 0, 0));
    // The error has to go, or it would lie over the bar in the next test.
    window->statusBar()->showMessage(QString(), QColor(0, 0, 0), 0, 35);
}

// Clicks go to the window itself at its outer 30 px, where layout() places the arrows: x = 10 is
// in the left one and width - 10 in the right one. Height 300 keeps them clear of the status line
// and the bar.
void TestScanWindow::edgeClicksAndIndicator()
{
    window->hideVisir();
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 300));
    QVERIFY(window->traceWindow()->isVisible());
    window->hideVisir();
    const int mode = window->viewMode();
    // Mode 2 shows one channel, which the parameter window needs when there are two.
    window->setViewMode(2);
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(window->width() - 10, 300));
    QVERIFY(window->parsWindow()->isVisible());
    // The parameter window slides the radargram 400 px to the left.
    QCOMPARE(window->renderArea()->x(), 30 + 30 - 430);
    window->hideParWin();
    // Closing the parameter window brings the radargram back from x = -370.
    QCOMPARE(window->renderArea()->x(), 30);
    window->setViewMode(mode);

    // init() has set SusiInterface to "No". The indicator stays hidden there, and appears once the
    // setting is "Yes" and a value other than 0 arrives, so the setting is read while the window
    // runs.
    window->susiIndicatorSlot(0);
    QVERIFY(!window->indicator()->isShown());
    app()->settings()->setValue(QStringLiteral("SusiInterface"), QStringLiteral("Yes"));
    window->susiIndicatorSlot(258);
    QVERIFY(window->indicator()->isShown());
    QCOMPARE(window->indicator()->value(), 258);
}

// --- the status and transport bar -------------------------------------------------------------

void TestScanWindow::barMessages()
{
    // Checks that a timed message only covers an error. The error is kept underneath and comes
    // back when the message's second is over, and it stays until it is cleared.
    MainTrans *b = window->statusBar();
    b->showErrorMessage(QStringLiteral("Radar error"));
    b->showMessage(QStringLiteral("Saved"), Qt::green, 1, 35);
    QCOMPARE(b->messageText(), QStringLiteral("Saved"));
    b->setFixedWidth(1200);
    QImage image = b->grabBar().toImage();
    QVERIFY(countNear(image, image.rect(), Qt::green) > 20);
    QCOMPARE(countNear(image, QRect(0, 0, 20, 91), Qt::black), 20 * 91);  // black over the whole width
    QTest::qWait(1100);  // past the message's second
    // Called by hand, so that the test depends on the message's age and not on when the bar's own
    // timer fires.
    b->stateCheckTimerTimeout();
    QCOMPARE(b->messageText(), QStringLiteral("Radar error"));
    QCOMPARE(b->messageColour(), QColor(255, 0, 0));
    // The error stays.
    b->stateCheckTimerTimeout();
    QCOMPARE(b->messageText(), QStringLiteral("Radar error"));
    b->showMessage(QString(), Qt::black, 0, 35);
}

void TestScanWindow::failedSettingsSaveInTheBar()
{
    // The layer set-up's OK saves "VX_LD.cfg". On a full disk (a file-size limit on this
    // process) the operator reads it in the bar, in red like the other errors, with the file and
    // the system's reason: no box stops the key-driven screen. Told once in the run.
    MainTrans *b = window->statusBar();
    b->showMessage(QString(), Qt::black, 0, 35);
    const QString ld = app()->ldSettings()->filePath();
    {
        // Declared before the form, so the limit is in force while the form saves and until after
        // the form is destroyed. The inner block ends it before the bar is read.
        FileSizeLimit limit(16);
        QVERIFY(limit.isSet());
        LayersSetupForm form(LayersSetupForm::applicationSources(), window.get());
        form.accept();
    }
    // The message may come through the event loop, so it is waited for. EFBIG is the system's
    // error for a file grown past the limit.
    QTRY_COMPARE(b->messageText(), SettingsSaveNotice::message(ld, qt_error_string(EFBIG)));
    QCOMPARE(b->messageColour(), QColor(255, 0, 0));
    QVERIFY(!QApplication::activeModalWidget());

    // With the bar emptied, a second notice could not be mistaken for the first.
    b->showMessage(QString(), Qt::black, 0, 35);
    {
        FileSizeLimit limit(16);
        LayersSetupForm form(LayersSetupForm::applicationSources(), window.get());
        form.accept();
    }
    // That nothing comes cannot be waited for with QTRY_COMPARE, which would pass at once. The
    // short wait gives a late message the time to arrive.
    QTest::qWait(50);
    QCOMPARE(b->messageText(), QString());
}

void TestScanWindow::barDistanceArea_data()
{
    QTest::addColumn<QString>("distance");
    QTest::addColumn<int>("sensorType");
    QTest::addColumn<bool>("pause");
    QTest::addColumn<QString>("picture");  // the picture drawn at (471, 1), or empty
    QTest::newRow("No odometer") << "???" << 0 << false << "NoDP";
    QTest::newRow("No VOV") << "???" << 1 << false << "NoBTP";
    QTest::newRow("Pause") << "12.5" << 0 << true << "NoBTP";
}

void TestScanWindow::barDistanceArea()
{
    QFETCH(QString, distance);
    QFETCH(int, sensorType);
    QFETCH(bool, pause);
    QFETCH(QString, picture);
    app()->settings()->setValue(QStringLiteral("DispSensorType"), QString::number(sensorType));
    table().setValue(1, distance);
    // The flag and cell 37 are set together, as the pause key leaves them.
    app()->m_pause.store(pause);
    table().setValue(37, pause ? QStringLiteral("1") : QStringLiteral("0"));
    const QImage image = bar(1200);
    const QImage expected = QImage(QStringLiteral(":/Images_VX_Scan/%1.bmp").arg(picture)).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!expected.isNull());
    // The picture's left strip is not covered by text.
    for (int y = 0; y < expected.height(); y += 3)
        for (int x = 0; x < 10; ++x)
            QCOMPARE(image.pixel(471 + x, 1 + y), expected.pixel(x, y));
    // Its text: black pixels in the text box, and none at the box's edges, where a text too wide
    // for the face was cut.
    QVERIFY(countNear(image, QRect(490, 30, 160, 30), Qt::black) > 30);
    // The text box runs from x = 483 to 662. Black in its first or last 3 px would mean that
    // letters touch the edge, and the rows hold the three texts to be fitted.
    QCOMPARE(countNear(image, QRect(483, 5, 3, 80), Qt::black), 0);
    QCOMPARE(countNear(image, QRect(483 + 180 - 3, 5, 3, 80), Qt::black), 0);
}

// Walks one picture through its states by the cells alone. The point (285, 22) lies on an arm of
// the cross and not on the exclamation mark, so it tells the two red signs apart where their
// middles overlap.
void TestScanWindow::barRadarUnit()
{
    table().setValue(5, QStringLiteral("0"));
    QImage image = bar(1200);
    QVERIFY(isRed(image.pixel(317, 45)));  // the cross's middle
    QVERIFY(isRed(image.pixel(285, 22)));
    table().setValue(5, QStringLiteral("1"));
    table().setValue(30, QStringLiteral("1"));
    table().setValue(31, QStringLiteral("1"));
    image = bar(1200);
    QVERIFY(!isRed(image.pixel(285, 22)));
    QVERIFY(isRed(image.pixel(318, 45)));   // the exclamation mark
    QVERIFY(isRed(image.pixel(318, 70)));   // its dot
    QVERIFY(countNear(image, QRect(295, 20, 45, 16), Qt::white) > 15);  // "ZUR-3"
    // Only cell 31 changes, so the mark hangs on it and not on cell 30.
    table().setValue(31, QStringLiteral("0"));
    image = bar(1200);
    QVERIFY(!isRed(image.pixel(318, 45)));
    // init() leaves the table alone, so cell 30 is cleared for the tests after this one.
    table().setValue(30, QStringLiteral("0"));
}

void TestScanWindow::barSatellites_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("picture");
    QTest::newRow("??") << "??" << 0;
    QTest::newRow("3") << "3" << 1;
    QTest::newRow("7") << "7" << 2;
}

void TestScanWindow::barSatellites()
{
    QFETCH(QString, count);
    QFETCH(int, picture);
    table().setValue(0, count);
    const QImage image = bar(1200);
    const QImage sat = QImage(QStringLiteral(":/Images_VX_Scan/Sat%1.bmp").arg(picture)).convertToFormat(QImage::Format_RGB32);
    // Only the top 30 rows are compared, because the count's text is drawn lower down over the
    // same area.
    QCOMPARE(image.copy(370, 1, sat.width(), 30), sat.copy(0, 0, sat.width(), 30));
    QVERIFY(countNear(image, QRect(415, 40, 60, 34), Qt::black) > 20);  // the count's text
}

// Levels 0 to 5 have a picture, and the rows take both ends and the first value beyond each.
void TestScanWindow::barBatteryLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("0") << 0 << true;
    QTest::newRow("5") << 5 << true;
    QTest::newRow("6") << 6 << false;
    QTest::newRow("-1") << -1 << false;
}

// Pictures are numbered from 1: level 0 shows Capacity_1 and level 5 Capacity_6. Outside the range
// nothing may be drawn, so the bar's background has to show unchanged.
void TestScanWindow::barBatteryLevels()
{
    QFETCH(int, level);
    QFETCH(bool, drawn);
    table().setValue(20, QStringLiteral("0"));
    table().setValue(18, QStringLiteral("0"));
    table().setValue(8, QString::number(level));
    const QImage image = bar(1200);
    const QImage bg = background();
    const QRect area(192, 33, 50, 16);
    if (drawn) {
        const QImage picture = QImage(QStringLiteral(":/Images_VX_Scan/Capacity_%1.bmp").arg(level + 1)).convertToFormat(QImage::Format_RGB32);
        // Comparing two images also compares their sizes, so the picture must be exactly 50 x 16.
        QCOMPARE(image.copy(area), picture);
    } else {
        QCOMPARE(image.copy(area), bg.copy(area));
    }
}

// Goes through the bar's mouse areas. A button answers on release after a press on it;
// activeButton() counts from 0 with -1 for none, while the signal counts from 1.
void TestScanWindow::barButtons()
{
    MainTrans *b = window->statusBar();
    // The picture is not looked at. The call fixes the width at 1200, on which the x positions
    // below depend.
    const QImage image = bar(1200);
    Q_UNUSED(image);
    QCOMPARE(b->buttonOffset(), 0);
    QTRY_COMPARE(b->activeButton(), -1);  // a key's flash is over
    QSignalSpy buttons(b, &MainTrans::screenButton);
    const int left = MainTrans::kButtonsLeft;
    // The left edge itself is outside: kButtonsLeft hits nothing and one pixel further hits the
    // first button.
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(left, 40));
    QCOMPARE(b->activeButton(), -1);
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(left, 40));
    QCOMPARE(buttons.count(), 0);
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(left + 1, 40));
    QCOMPARE(b->activeButton(), 0);
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(left + 1, 40));
    QCOMPARE(buttons.count(), 1);
    QCOMPARE(buttons.first().first().toInt(), 1);
    QCOMPARE(b->activeButton(), -1);
    // The fourth area steps the view mode.
    QSignalSpy modes(b, &MainTrans::setViewMode);
    // The areas are 101 px apart, so the fourth starts 303 px after the first; 5 px more is well
    // inside it. It sends -1, which setViewMode() takes as one step on.
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(left + 3 * 101 + 5, 40));
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(left + 3 * 101 + 5, 40));
    QCOMPARE(modes.count(), 1);
    QCOMPARE(modes.first().first().toInt(), -1);
    // The record area.
    QSignalSpy record(b, &MainTrans::recordingToggleRequested);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    QCOMPARE(record.count(), 1);
}

// The widths are taken from the background picture, so the rows still mean wider and narrower when
// it is replaced. Only the narrow bar with two channels moves its buttons to the left.
void TestScanWindow::barButtonOffset_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("offset");
    const int background = QImage(QStringLiteral(":/Images_VX_Scan/MainTrans.bmp")).width();
    const bool two = ScanTestTree::channels() == 2;
    QTest::newRow("wider than the background") << background + 100 << 0;
    QTest::newRow("narrower than the background") << background - 80 << (two ? 104 : 0);
}

void TestScanWindow::barButtonOffset()
{
    QFETCH(int, width);
    QFETCH(int, offset);
    // A fresh bar: the offset, once set, is never taken back.
    MainTrans b(window.get());
    b.setFixedSize(width, MainTrans::kHeight);
    const QImage image = b.grabBar().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(b.buttonOffset(), offset);
    // The first button's picture starts at 673 minus the offset.
    const QImage button = QImage(QStringLiteral(":/Images_VX_Scan/Button_off.bmp")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.copy(673 - offset, 0, 5, 91), button.copy(0, 0, 5, 91));
    QSignalSpy buttons(&b, &MainTrans::screenButton);
    // The areas for the mouse must move with the pictures: with an offset of 104 the first button
    // is drawn at 569 and answers at 570.
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(673 - offset + 1, 40));
    QCOMPARE(buttons.count(), 1);
}

// --- the depth scale ---------------------------------------------------------------------------

void TestScanWindow::depthTicks_data()
{
    // The gaps share the height evenly, so the step is the height over the number of gaps: nine
    // labels leave eight gaps, 600 / 8 = 75, and seven leave six, 600 / 6 = 100. The last tick
    // thus lies at y = 600.
    QTest::addColumn<double>("depth");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("step");
    QTest::newRow("4.2 m on 600 px") << 4.2 << 0 << 600
                                     << QStringList{"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0"} << 75;
    QTest::newRow("12 m") << 12.0 << 0 << 600 << QStringList{"0", "2", "4", "6", "8", "10", "12"} << 100;
    QTest::newRow("0.05 m") << 0.05 << 0 << 600 << QStringList{"0.0", "0.1"} << 600;
}

// ticks() is static and works from its arguments alone, so neither a widget nor traces are needed.
void TestScanWindow::depthTicks()
{
    QFETCH(double, depth);
    QFETCH(int, first);
    QFETCH(int, height);
    QFETCH(QStringList, labels);
    QFETCH(int, step);
    const QList<ScaleArea::Tick> ticks = ScaleArea::ticks(depth, first, 512, height);
    QStringList got;
    for (const ScaleArea::Tick &t : ticks)
        got << t.label;
    QCOMPARE(got, labels);
    for (int i = 0; i < ticks.size(); ++i)
        QCOMPARE(ticks[i].y, i * step);
}

// A tick's place is a sample number divided by (samples - 1) / (height - 1). One sample makes that
// ratio zero and a height of 1 px makes its divisor zero, so such sizes must give no ticks at all.
// A depth of -1 stands for not known.
void TestScanWindow::depthWithoutScale_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("height");
    QTest::newRow("one sample") << 3.0 << 1 << 600;
    QTest::newRow("no sample") << 3.0 << 0 << 600;
    QTest::newRow("1 px high") << 3.0 << 512 << 1;
    QTest::newRow("no depth") << -1.0 << 512 << 600;
}

void TestScanWindow::depthWithoutScale()
{
    QFETCH(double, depth);
    QFETCH(int, samples);
    QFETCH(int, height);
    QVERIFY(ScaleArea::ticks(depth, 0, samples, height).isEmpty());
    // An epsilon of zero or less has no usable root and gives -1, the value that ticks() treats as
    // no depth.
    QCOMPARE(ScaleArea::depthOf(50, 0), -1.0);
    QCOMPARE(ScaleArea::depthOf(50, -4), -1.0);
    // The wave runs at 0.3 m/ns divided by the root of epsilon, and the time covers the way down
    // and back: 60 * 0.3 / (2 * 3) = 3 m.
    QCOMPARE(ScaleArea::depthOf(60, 9), 60 * 0.3 / 6);
}

// The depth is computed only from a trace that comes ten seconds or more after the first one. The
// test's own clock makes this exact and without waiting: 9999 ms is too early and 10000 ms is
// enough.
void TestScanWindow::depthFromTraces()
{
    ScaleArea scale(window->baseWidget());
    scale.setClockForTest(testClock);
    g_now = 1000;
    QByteArray trace = datagram(100, 50);
    scale.addLiveTrace(trace, 1);  // starts the ten seconds
    g_now += 9999;
    scale.addLiveTrace(trace, 1);
    QVERIFY(!scale.depthKnown());
    g_now += 1;
    scale.addLiveTrace(trace, 1);
    QVERIFY(scale.depthKnown());
    QCOMPARE(scale.samples(), 100);
    QCOMPARE(scale.firstStrongSample(), -1);  // no sample above 2000
    const double epsilon = app()->settings()->epsilon();
    QCOMPARE(scale.depth(), ScaleArea::depthOf(app()->channelTimeRange(1), epsilon));
    // Once known it stays; a clear computes it again with the next trace.
    qToLittleEndian<qint16>(2001, trace.data() + 26 + 2 * 17);
    scale.addLiveTrace(trace, 1);
    QCOMPARE(scale.firstStrongSample(), -1);
    // The clock is not moved after this, so a cleared scale takes the very next trace without
    // waiting another ten seconds.
    scale.clearRdDepth();
    scale.addLiveTrace(trace, 1);
    QCOMPARE(scale.firstStrongSample(), 17);
    // A scale with no strong sample starts at or just above its top.
    const QList<ScaleArea::Tick> ticks = ScaleArea::ticks(4.2, -1, 512, 600);
    // With -1 as the first strong sample the top tick is at -1 / (511 / 599) = -1.17, cut to -1:
    // one pixel above the scale.
    QCOMPARE(ticks.first().y, int(-1 / (511.0 / 599.0)));
}

// Turns pixels into samples and back. The marker's y is bound / samples * 400, and a release at y
// = 200 means half the samples: 256 when the channel has 512.
void TestScanWindow::markerDrag()
{
    ScaleArea scale(window->baseWidget());
    scale.resize(40, 400);
    scale.show();
    const int samples = app()->channelSamples(1);
    QVERIFY(samples > 0);
    const int y = int(double(scale.bound()) / samples * 400);
    QSignalSpy moved(&scale, &ScaleArea::markerPosChanged);
    // Pressed 4 px below the marker, so the catch has some tolerance and need not be hit exactly.
    QTest::mousePress(&scale, Qt::LeftButton, Qt::NoModifier, QPoint(20, y + 4));
    // A move has no button of its own; the held one goes into the button state, which a handler
    // needs to tell a drag from a plain move.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 200), QPointF(20, 200), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&scale, &move);
    QTest::mouseRelease(&scale, Qt::LeftButton, Qt::NoModifier, QPoint(20, 200));
    const int expected = int(200.0 / 400 * samples);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.first().first().toInt(), expected);
    // The new place is also kept in the settings, as text, and not only signalled.
    QCOMPARE(app()->settings()->value(QStringLiteral("ComplexViewBound")), QString::number(expected));
    // A press far from the marker starts nothing.
    QTest::mousePress(&scale, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(&scale, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(moved.count(), 1);
}

// exitFromApp() sets the flag and the message without ending the process at once, so the state in
// between can be checked. Recording is switched on so that the quit flag is the only thing left to
// stop the label.
void TestScanWindow::exitLast()
{
    window->exitFromApp();
    QVERIFY(app()->m_quitStarted.load());
    QCOMPARE(window->statusBar()->messageText(), QStringLiteral("Exit..."));
    // Once quitting, only exit acts: no label.
    const int before = app()->m_voiceNumber.load();
    app()->m_recording.store(true);
    window->screenButtonSlot(3);
    QCOMPARE(app()->m_voiceNumber.load(), before);
    // The application object lives on until main() ends, so the flag is taken back before the
    // window is destroyed.
    app()->m_quitStarted.store(false);
    window.reset();
}

// The settings the tests count on: epsilon 9 has the whole root 3, and 512 samples are the number
// the tick tests pass by hand.
VX_SCAN_TEST_MAIN(TestScanWindow, "SamplesNum=512\r\nEpsilon=9\r\n")
#include "tst_scanwindow.moc"
