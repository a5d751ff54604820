// The scan menu with the application object in a temporary suite tree: its buttons and their
// enable rules, the keys, the wheel, the mouse, Exit's confirmation, the Asphalt switch and
// its picture.
#include "scantestapp.h"

#include "layerssetupform.h"
#include "menuwidget.h"
#include "settingsfile.h"
#include "statustable.h"
#include "window.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>

namespace {

// The status table belongs to the application object, so a value that one test writes there stays
// for the next test until something writes it again.
CApplication *app() { return scanApp(); }
CStatusTable &table() { return app()->statusTable(); }

// `repeated` marks the press as one that a held key repeats.
void press(QWidget *w, int key, bool repeated = false)
{
    // The text is empty, so the menu can go by the key code alone.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeated);
    // sendEvent goes straight to the widget whatever has the focus, and returns once the event is
    // handled. State that the key sets at once can be checked on the next line.
    QCoreApplication::sendEvent(w, &event);
}

// The application object keeps wheel events from the widgets; the scan window hands them on.
void wheel(MenuWidget *menu, int delta)
{
    // Only the vertical angle delta is set; the pixel delta stays null. A negative delta turns the
    // selection down, a positive one up.
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    menu->handleWheel(&event);
}

// What decides the enable rules.
struct Conditions
{
    // With these defaults Map, Asphalt and Plan are disabled, while Align, Start point and Exit
    // are enabled. Tests that need disabled buttons apply a default Conditions.
    QString gps = QStringLiteral("??");
    bool mapByWheel = false;
    int sensor = 0;
    bool testGps = false;
    int profile = 1;
    QString radar = QStringLiteral("0");
    QString recording = QStringLiteral("0");

    // Writes the conditions to where the menu reads them: GPS, radar and recording go to cells 0,
    // 5 and 23 of the status table, the rest to the settings.
    void apply() const
    {
        SettingsFile *s = app()->settings();
        table().setValue(0, gps);
        s->setValue(QStringLiteral("MapByWheel"), mapByWheel ? QStringLiteral("Yes") : QStringLiteral("No"));
        s->setValue(QStringLiteral("TestGPSMoving"), testGps ? QStringLiteral("Yes") : QStringLiteral("No"));
        // The profile is made active before keyPrefix() builds the key for the sensor type, so
        // that the key is formed with the new profile in force.
        s->setActiveProfile(profile);
        s->setValue(s->keyPrefix(QStringLiteral("DispSensorType")), QString::number(sensor));
        table().setValue(5, radar);
        table().setValue(23, recording);
    }
};

// Every button enabled.
Conditions allEnabled()
{
    // The GPS value enables Map, sensor 1 enables Plan, and profile 3 with the radar at "1"
    // enables Asphalt. Recording keeps its default "0", since "1" would disable Asphalt and Start
    // point.
    Conditions c;
    c.gps = QStringLiteral("5");
    c.sensor = 1;
    c.profile = 3;
    c.radar = QStringLiteral("1");
    return c;
}

// Counts the pixels whose red, green and blue each lie within the tolerance, limits included: 150
// with a tolerance of 4 takes 146 to 154. Widget rectangles are used directly as image
// coordinates, so the grabbed image must have one pixel per widget unit.
int countNear(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 12)
{
    int n = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=. An
    // empty rectangle gives 0.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
                 && qAbs(c.blue() - colour.blue()) <= tolerance;
        }
    return n;
}

} // namespace

// Qt Test runs the private slots as tests and calls init() and cleanup() around each test and each
// data row, so every row gets a fresh menu. A slot ending in _data fills the table for the test of
// the same name. As the class with Q_OBJECT stands in a .cpp file, the .moc include at the end is
// needed.
class TestScanMenu : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void construction();
    void layout();
    void enableRules_data();
    void enableRules();
    void functionKeys_data();
    void functionKeys();
    void exitNeedsSecondPress();
    void exitCancelledBesideButtons();
    void exitByAnyKey();
    void heldKeysRunNothingAgain_data();
    void heldKeysRunNothingAgain();
    void exitNotConfirmedByDisabledButton();
    void dragRunsSecondButton();
    void releaseBesideRunsNothing();
    void wheelSteps_data();
    void wheelSteps();
    void pageKeysSkipDisabled();
    void selectionLapses();
    void asphaltOnSwitchesOff();
    void asphaltOffOpensDialog();
    void picture();
    void toolTips();
    void windowOpensAndClosesMenu();
    void menuGoneWhileItsWindowRuns_data();
    void menuGoneWhileItsWindowRuns();

private:
    // Parent of the menu and never shown itself; its size is what the menu centres itself in.
    QWidget *owner = nullptr;
    MenuWidget *menu = nullptr;
    // Press and release at the button's centre. The button runs on the release, so checks after
    // this call see whatever the menu does at once, but not what it delays.
    void click(int button, Qt::MouseButton b = Qt::LeftButton)
    {
        const QPoint c = menu->buttonRect(button).center();
        QTest::mousePress(menu, b, Qt::NoModifier, c);
        QTest::mouseRelease(menu, b, Qt::NoModifier, c);
    }
    // A point inside the menu on no button.
    QPoint beside() const { return QPoint(10, 10); }
};

void TestScanMenu::init()
{
    // Settings and status table outlive a test, so the conditions are written afresh before the
    // menu is made.
    allEnabled().apply();
    // Conditions does not cover this flag, and some tests leave it set: functionKeys() turns it on
    // for each row, but only the enabled Asphalt row turns it off again.
    app()->m_layerRecording.store(false);
    owner = new QWidget;
    owner->resize(1280, 800);
    menu = new MenuWidget(owner);
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    menu->grab();  // lays the buttons out
}

void TestScanMenu::cleanup()
{
    // The menu is a child of owner and is deleted with it, so it must not be deleted separately.
    delete owner;
    owner = menu = nullptr;
}

void TestScanMenu::construction()
{
    // The size is fixed, and the position centres it in the 1280 x 800 owner: (210, 160).
    QCOMPARE(menu->size(), QSize(860, 480));
    QCOMPARE(menu->pos(), QPoint((1280 - 860) / 2, (800 - 480) / 2));
    QVERIFY(menu->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(menu->windowFlags() & Qt::WindowStaysOnTopHint);
    // -1 stands for no button, both for the pressed and for the selected one.
    QCOMPARE(menu->pressedButton(), -1);
    QCOMPARE(menu->selectedButton(), -1);
}

void TestScanMenu::layout()
{
    // u = 860 / 4 = 215, v = 480 / 3 = 160, gaps (860 - 645) / 4 = 53 and (480 - 320) / 3 = 53.
    const QList<QRect> expected = {QRect(53, 53, 215, 160),  QRect(53, 266, 215, 160), QRect(321, 53, 215, 160),
                                   QRect(321, 266, 215, 160), QRect(589, 53, 215, 160), QRect(589, 266, 215, 160)};
    // Buttons are numbered down the columns: 0 is top left, 1 below it, 2 at the top of the middle
    // column. The columns start at 53, 53 + 215 + 53 = 321 and 589, the rows at 53 and 266.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(menu->buttonRect(i), expected.at(i));
    QVERIFY(g_tree->logText().contains(QStringLiteral("Button 215x160  dists 53, 53")));
    QVERIFY(g_tree->logText().contains(QStringLiteral("Max length line: 'Align windows'")));
    // The title size: the largest before " Align windows " reaches 90 % of the width.
    QFont f = menu->font();
    // At the size in use the title reaches 0.9 * 215 = 193.5 px in width or 0.9 * 160 = 144 px in
    // height. One point less must stay under the width limit, which pins the size to a single
    // step.
    f.setPointSize(menu->fontSize());
    QVERIFY(QFontMetrics(f).horizontalAdvance(QStringLiteral(" Align windows ")) >= 0.9 * 215
            || QFontMetrics(f).height() >= 0.9 * 160);
    f.setPointSize(menu->fontSize() - 1);
    QVERIFY(QFontMetrics(f).horizontalAdvance(QStringLiteral(" Align windows ")) < 0.9 * 215);
    // (60, 60) lies inside button 0, which starts at (53, 53); (30, 30) lies in the margin before
    // it.
    QCOMPARE(menu->buttonAt(QPoint(60, 60)), 0);
    QCOMPARE(menu->buttonAt(QPoint(30, 30)), -1);
}

void TestScanMenu::enableRules_data()
{
    QTest::addColumn<QString>("gps");
    QTest::addColumn<bool>("mapByWheel");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<bool>("testGps");
    QTest::addColumn<int>("profile");
    QTest::addColumn<QString>("radar");
    QTest::addColumn<QString>("recording");
    // Map, Asphalt, Plan, Align, Start point, Exit.
    QTest::addColumn<QList<bool>>("enabled");
    using L = QList<bool>;
    // The rows vary one condition or a pair of them, so a failing row names the rule that broke.
    // In the last column the values stand in button order, 0 to 5.
    QTest::newRow("nothing") << "??" << false << 0 << false << 1 << "0" << "0" << L{0, 0, 0, 1, 1, 1};
    QTest::newRow("GPS fix") << "4" << false << 0 << false << 1 << "0" << "0" << L{1, 0, 0, 1, 1, 1};
    QTest::newRow("GPS state without fix") << "0" << false << 0 << false << 1 << "0" << "0" << L{1, 0, 0, 1, 1, 1};
    // Map by wheel needs sensor type 1 as well: the next row has type 0 and leaves Map disabled.
    // Type 1 by itself enables Plan, so two buttons come on here.
    QTest::newRow("map by wheel, navigation unit") << "??" << true << 1 << false << 1 << "0" << "0" << L{1, 0, 1, 1, 1, 1};
    QTest::newRow("map by wheel, odometer") << "??" << true << 0 << false << 1 << "0" << "0" << L{0, 0, 0, 1, 1, 1};
    QTest::newRow("navigation unit alone") << "??" << false << 1 << false << 1 << "0" << "0" << L{0, 0, 1, 1, 1, 1};
    QTest::newRow("test GPS") << "??" << false << 0 << true << 1 << "0" << "0" << L{1, 0, 0, 1, 1, 1};
    // Asphalt needs three things together: profile 3, radar "1" and recording "0". The rows below
    // take away one at a time.
    QTest::newRow("roads, radar up") << "??" << false << 0 << false << 3 << "1" << "0" << L{0, 1, 0, 1, 1, 1};
    QTest::newRow("roads, radar down") << "??" << false << 0 << false << 3 << "0" << "0" << L{0, 0, 0, 1, 1, 1};
    // Recording disables two buttons, Asphalt and Start point; the latter is enabled in the other
    // rows.
    QTest::newRow("roads, recording") << "??" << false << 0 << false << 3 << "1" << "1" << L{0, 0, 0, 1, 0, 1};
    QTest::newRow("other profile, radar up") << "??" << false << 0 << false << 2 << "1" << "0" << L{0, 0, 0, 1, 1, 1};
}

void TestScanMenu::enableRules()
{
    Conditions c;
    QFETCH(QString, gps);
    c.gps = gps;
    QFETCH(bool, mapByWheel);
    c.mapByWheel = mapByWheel;
    QFETCH(int, sensor);
    c.sensor = sensor;
    QFETCH(bool, testGps);
    c.testGps = testGps;
    QFETCH(int, profile);
    c.profile = profile;
    QFETCH(QString, radar);
    c.radar = radar;
    QFETCH(QString, recording);
    c.recording = recording;
    QFETCH(QList<bool>, enabled);
    // The menu was made in init() with every button enabled. The rules must therefore be worked
    // out from the current values when asked, not kept from construction.
    c.apply();
    for (int i = 0; i < 6; ++i)
        QVERIFY2(menu->isButtonEnabled(i) == enabled.at(i), qPrintable(MenuWidget::title(i)));
}

void TestScanMenu::functionKeys_data()
{
    // The keys do not follow the button numbers: F2 is button 2, F3 is 4, F4 is 1 and F5 is 3.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("F1 map") << int(Qt::Key_F1) << 0 << true;
    QTest::newRow("F2 plan") << int(Qt::Key_F2) << 2 << true;
    QTest::newRow("F3 start point") << int(Qt::Key_F3) << 4 << true;
    QTest::newRow("F4 asphalt") << int(Qt::Key_F4) << 1 << true;
    QTest::newRow("F5 align") << int(Qt::Key_F5) << 3 << true;
    QTest::newRow("F4 while recording") << int(Qt::Key_F4) << 1 << false;
    QTest::newRow("F3 while recording") << int(Qt::Key_F3) << 4 << false;
}

void TestScanMenu::functionKeys()
{
    QFETCH(int, key);
    QFETCH(int, button);
    QFETCH(bool, enabled);
    // Recording is enough for both disabled rows, since it disables buttons 1 and 4 alike.
    if (!enabled)
        table().setValue(23, QStringLiteral("1"));
    app()->m_layerRecording.store(true);  // Asphalt then switches off without its dialog
    QSignalSpy map(menu, &MenuWidget::showMapWindow);
    QSignalSpy plan(menu, &MenuWidget::showPlanWindow);
    QSignalSpy start(menu, &MenuWidget::setStartPoint);
    QSignalSpy layers(menu, &MenuWidget::setLayersDetection);
    QSignalSpy align(menu, &MenuWidget::adjustWindows);
    // Indexed by button number, so layers stands at 1 and plan at 2. Exit has no spy because no
    // row presses it.
    QSignalSpy *spies[6] = {&map, &layers, &plan, &align, &start, nullptr};
    press(menu, key);
    if (!enabled) {
        // A key for a disabled button is dropped at once: nothing is shown pressed and no delayed
        // action is left waiting.
        QCOMPARE(menu->pressedButton(), -1);
        QVERIFY(!menu->actionPending());
        // Its title is grey.
        const QImage image = menu->grab().toImage();
        const QRect r = menu->buttonRect(button);
        // A minimum count rather than an exact one, because the number of text pixels depends on
        // the font.
        QVERIFY(countNear(image, r, QColor(150, 150, 150), 4) > 20);
        QCOMPARE(countNear(image, r.adjusted(14, 14, -14, -14), QColor(255, 255, 255), 4), 0);
        return;
    }
    // The press shows immediately, while the signal waits for a timer. QTRY_COMPARE runs the event
    // loop so that the timer can fire.
    QCOMPARE(menu->pressedButton(), button);
    QVERIFY(menu->actionPending());
    QCOMPARE(spies[button]->count(), 0);  // the action follows 200 ms later
    QTRY_COMPARE(spies[button]->count(), 1);
    QTRY_VERIFY(!menu->isVisible());
    // Closing the menu must also clear the application's flag, which tells the rest of the program
    // that a menu is open.
    QVERIFY(!app()->m_menuOpen.load());
}

void TestScanMenu::exitNeedsSecondPress()
{
    QSignalSpy exit(menu, &MenuWidget::exitFromApp);
    // The first click only asks: it raises exitPresses() to 1, keeps the button pressed and leaves
    // the menu open. The second emits the signal directly on its release.
    click(5);
    QCOMPARE(exit.count(), 0);
    QCOMPARE(menu->exitPresses(), 1);
    QCOMPARE(menu->pressedButton(), 5);
    QVERIFY(menu->isVisible());
    // Grabbed before the second click, because that click closes the menu and ends the question.
    const QImage asking = menu->grab().toImage();
    click(5);
    QCOMPARE(exit.count(), 1);
    QTRY_VERIFY(!menu->isVisible());
    // While it asked, Exit showed its pressed picture and "Are you sure?" in black.
    QVERIFY(countNear(asking, menu->buttonRect(5).adjusted(14, 14, -14, -14), QColor(0, 0, 0), 4) > 20);
}

void TestScanMenu::exitCancelledBesideButtons()
{
    QSignalSpy exit(menu, &MenuWidget::exitFromApp);
    click(5);
    QCOMPARE(menu->exitPresses(), 1);
    // A click inside the menu but on no button withdraws the question and leaves the menu open.
    // The next click on Exit then counts as a first one.
    QTest::mousePress(menu, Qt::LeftButton, Qt::NoModifier, beside());
    QTest::mouseRelease(menu, Qt::LeftButton, Qt::NoModifier, beside());
    QCOMPARE(menu->exitPresses(), 0);
    QCOMPARE(menu->pressedButton(), -1);
    QVERIFY(menu->isVisible());
    click(5);  // asks again
    QCOMPARE(exit.count(), 0);
    QCOMPARE(menu->exitPresses(), 1);
    // A press outside the menu closes it.
    QTest::mousePress(menu, Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
    QVERIFY(!menu->isVisible());
    // The question was open when the menu closed, and closing must not count as a yes.
    QCOMPARE(exit.count(), 0);
}

void TestScanMenu::exitByAnyKey()
{
    QSignalSpy exit(menu, &MenuWidget::exitFromApp);
    press(menu, Qt::Key_F6);
    // A key's action is delayed, so the question appears only after the event loop has run; a
    // mouse click asks at once.
    QTRY_COMPARE(menu->exitPresses(), 1);
    QCOMPARE(exit.count(), 0);
    // While "Are you sure?" shows, a key other than Escape, the page keys and F1 to F5 confirms.
    press(menu, Qt::Key_A);
    QTRY_COMPARE(exit.count(), 1);
}

void TestScanMenu::heldKeysRunNothingAgain_data()
{
    QTest::addColumn<int>("repeatedKey");
    // The first row repeats the key that asked, as when F6 is simply held down. The others show
    // that the rule does not depend on which key repeats.
    QTest::newRow("F6 held") << int(Qt::Key_F6);
    QTest::newRow("another key held") << int(Qt::Key_A);
    QTest::newRow("Return held") << int(Qt::Key_Return);
}

void TestScanMenu::heldKeysRunNothingAgain()
{
    QFETCH(int, repeatedKey);
    QSignalSpy exit(menu, &MenuWidget::exitFromApp);
    press(menu, Qt::Key_F6);
    QTRY_COMPARE(menu->exitPresses(), 1);
    // Nothing may be pending before the repeats are sent; otherwise the same check after them
    // would not show what they did.
    QVERIFY(!menu->actionPending());
    // While "Are you sure?" shows, the repeats of a held key answer nothing: a confirming
    // press would be pending at once.
    for (int i = 0; i < 5; ++i)
        press(menu, repeatedKey, true);
    QVERIFY(!menu->actionPending());
    QCOMPARE(menu->exitPresses(), 1);
    QCOMPARE(exit.count(), 0);
    QVERIFY(menu->isVisible());
    // A press of its own confirms.
    press(menu, Qt::Key_F6);
    QTRY_COMPARE(exit.count(), 1);
}

void TestScanMenu::exitNotConfirmedByDisabledButton()
{
    // Applied after init() has enabled everything, so it takes effect on the existing menu.
    Conditions c;  // Map disabled
    c.apply();
    QSignalSpy exit(menu, &MenuWidget::exitFromApp);
    click(5);
    QCOMPARE(menu->exitPresses(), 1);
    click(0);  // a disabled button: its release runs nothing, Exit's question least of all
    QCOMPARE(exit.count(), 0);
    // The question stays open: a disabled button neither confirms nor cancels it, unlike a click
    // beside the buttons, which sets this back to 0.
    QCOMPARE(menu->exitPresses(), 1);
    QVERIFY(menu->isVisible());
}

void TestScanMenu::dragRunsSecondButton()
{
    QSignalSpy map(menu, &MenuWidget::showMapWindow);
    QSignalSpy plan(menu, &MenuWidget::showPlanWindow);
    QTest::mousePress(menu, Qt::LeftButton, Qt::NoModifier, menu->buttonRect(0).center());
    // Built by hand to look like a drag: no button caused the move, but the left one is held. The
    // held button is what lets the pressed state follow the pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(menu->buttonRect(2).center()), menu->mapToGlobal(QPointF(menu->buttonRect(2).center())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &move);
    // The pressed state moves from button 0 to button 2 before the release, and the release runs
    // the button it is over, not the one where the drag began.
    QCOMPARE(menu->pressedButton(), 2);
    QTest::mouseRelease(menu, Qt::LeftButton, Qt::NoModifier, menu->buttonRect(2).center());
    QCOMPARE(plan.count(), 1);
    QCOMPARE(map.count(), 0);
}

void TestScanMenu::releaseBesideRunsNothing()
{
    QSignalSpy map(menu, &MenuWidget::showMapWindow);
    QTest::mousePress(menu, Qt::LeftButton, Qt::NoModifier, menu->buttonRect(0).center());
    QMouseEvent move(QEvent::MouseMove, QPointF(beside()), menu->mapToGlobal(QPointF(beside())), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &move);
    // Leaving the buttons clears the pressed state, so the release has nothing to run and the menu
    // stays open. This is how a user backs out of a press.
    QCOMPARE(menu->pressedButton(), -1);
    QTest::mouseRelease(menu, Qt::LeftButton, Qt::NoModifier, beside());
    QCOMPARE(map.count(), 0);
    QVERIFY(menu->isVisible());
}

void TestScanMenu::wheelSteps_data()
{
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("selected");
    // One step needs 45 units, and a single event can make several: 90 gives two, and 120 / 45 =
    // 2.67 also gives two. With nothing selected, down begins at button 0 and up at button 5.
    QTest::newRow("44 does nothing") << QList<int>{44} << -1;
    QTest::newRow("-44 does nothing") << QList<int>{-44} << -1;
    QTest::newRow("45 up: last") << QList<int>{45} << 5;
    QTest::newRow("-45 down: first") << QList<int>{-45} << 0;
    QTest::newRow("-90: two down") << QList<int>{-90} << 1;
    // Goes to 0, then 1, then back to 0.
    QTest::newRow("down, down, up") << QList<int>{-45, -45, 45} << 0;
    QTest::newRow("-120: two down") << QList<int>{-120} << 1;
}

void TestScanMenu::wheelSteps()
{
    QFETCH(QList<int>, deltas);
    // init() left every button enabled, so no step skips a button and the expected indices are
    // plain counts.
    for (int d : deltas)
        wheel(menu, d);
    QTEST(menu->selectedButton(), "selected");
}

void TestScanMenu::pageKeysSkipDisabled()
{
    Conditions c;  // Map, Asphalt and Plan disabled
    c.apply();
    press(menu, Qt::Key_PageDown);
    QCOMPARE(menu->selectedButton(), 3);
    press(menu, Qt::Key_PageDown);
    QCOMPARE(menu->selectedButton(), 4);
    press(menu, Qt::Key_PageDown);
    QCOMPARE(menu->selectedButton(), 5);
    press(menu, Qt::Key_PageDown);
    // From the last button the selection wraps to the first enabled one, passing over 0, 1 and 2.
    // Page Up from 3 wraps the other way, to 5.
    QCOMPARE(menu->selectedButton(), 3);
    press(menu, Qt::Key_PageUp);
    QCOMPARE(menu->selectedButton(), 5);
    // Return runs the selected button.
    press(menu, Qt::Key_PageUp);
    press(menu, Qt::Key_PageUp);
    QCOMPARE(menu->selectedButton(), 3);
    QSignalSpy align(menu, &MenuWidget::adjustWindows);
    press(menu, Qt::Key_Return);
    // Return acts at once, unlike the function keys, so the count is read without waiting. Running
    // the button also clears the selection.
    QCOMPARE(align.count(), 1);
    QCOMPARE(menu->selectedButton(), -1);
}

void TestScanMenu::selectionLapses()
{
    press(menu, Qt::Key_PageDown);
    QCOMPARE(menu->selectedButton(), 0);
    QTimer *lapse = nullptr;
    // The timer is recognised by its traits: active, single-shot, 5000 ms. If the menu's time-out
    // changes, this search must change with it.
    for (QTimer *t : menu->findChildren<QTimer *>())
        if (t->isActive() && t->isSingleShot() && t->interval() == 5000)
            lapse = t;
    QVERIFY(lapse);
    // Restarting the menu's own timer keeps its connection, so the real time-out code runs.
    // Waiting the full 5 s would come up against the default limit of QTRY_COMPARE, also 5 s.
    lapse->start(1);  // its time-out, sooner
    QTRY_COMPARE(menu->selectedButton(), -1);
}

void TestScanMenu::asphaltOnSwitchesOff()
{
    // With the switch on, Asphalt needs no dialog: the click clears the flag and emits the signal
    // directly.
    app()->m_layerRecording.store(true);
    QSignalSpy layers(menu, &MenuWidget::setLayersDetection);
    click(1);
    QCOMPARE(layers.count(), 1);
    QVERIFY(!app()->m_layerRecording.load());
    QVERIFY(!QApplication::activeModalWidget());
    QTRY_VERIFY(!menu->isVisible());
}

void TestScanMenu::asphaltOffOpensDialog()
{
    QSignalSpy layers(menu, &MenuWidget::setLayersDetection);
    // One answer per dialog. takeFirst() needs a non-empty list, so exactly two dialogs may appear
    // in this test.
    QList<bool> answers = {false, true};
    int seen = 0;
    // Answers the dialog when it comes: first Cancel, then Ok.
    QTimer answer;
    // A repeating timer is needed because the dialog holds up the code that opened it until it is
    // answered; the timer still fires in the dialog's event loop. Ticks without a dialog do
    // nothing.
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *form = qobject_cast<LayersSetupForm *>(QApplication::activeModalWidget());
        if (!form)
            return;
        ++seen;
        if (answers.takeFirst())
            form->btOk->click();
        else
            form->btCancel->click();
    });
    answer.start(20);
    click(1);
    QCOMPARE(seen, 0);  // not at once
    QTRY_COMPARE(seen, 1);
    // Cancel leaves the switch off and sends no signal, but the menu closes all the same.
    QCOMPARE(layers.count(), 0);
    QVERIFY(!app()->m_layerRecording.load());
    QTRY_VERIFY(!menu->isVisible());

    // Here closing only hid the menu, so the same object can be shown and used again.
    menu->show();
    click(1);
    QTRY_COMPARE(seen, 2);
    QTRY_COMPARE(layers.count(), 1);
    QVERIFY(app()->m_layerRecording.load());
    app()->m_layerRecording.store(false);
}

void TestScanMenu::picture()
{
    Conditions c;  // Map, Asphalt and Plan disabled
    c.apply();
    // Set together with the flag below so that the green dot is drawn. apply() does not write cell
    // 25, so it is put back at the end for later tests.
    table().setValue(25, QStringLiteral("1"));
    app()->m_layerRecording.store(true);
    const QImage image = menu->grab().toImage();
    for (int i = 0; i < 6; ++i) {
        const QRect r = menu->buttonRect(i);
        // The button's face from VX_Scan.rcc fills its rectangle.
        const QImage face = QImage(QStringLiteral(":/Images_VX_Scan/%1").arg(MenuWidget::pictureName(i, false)));
        QVERIFY(!face.isNull());
        // Compares one point at the middle near the lower edge, where the face shows without text.
        // The button is 160 px high, so the point is in its row 149, counted from 0.
        QCOMPARE(image.pixelColor(r.left() + r.width() / 2, r.bottom() - 10), face.pixelColor(face.width() / 2, face.height() - 8));
        const bool enabled = menu->isButtonEnabled(i);
        const QColor title = enabled ? QColor(255, 255, 255) : QColor(150, 150, 150);
        // The key name at the top right, in the title's colour.
        const QRect corner(r.right() - 45, r.top() + 5, 40, 30);
        QVERIFY2(countNear(image, corner, title, 4) > 5, qPrintable(MenuWidget::keyName(i)));
        // The colour of the opposite state must not occur inside the button at all, so a title
        // drawn in the wrong state is caught too.
        const QColor other = enabled ? QColor(150, 150, 150) : QColor(255, 255, 255);
        // (The rounded corners, where the outline meets the grey panel, are left out.)
        QCOMPARE(countNear(image, r.adjusted(14, 14, -14, -14), other, 4), 0);
    }
    // The Asphalt switch on: a green dot 15 px inside, at the button's middle.
    const QRect a = menu->buttonRect(1);
    // Button 1 starts at (53, 266), so the point is (78, 356): 10 px in from the dot's left side
    // and 10 px below its top.
    QCOMPARE(image.pixelColor(a.left() + 25, a.top() + a.height() / 2 + 10), QColor(0, 255, 0));
    table().setValue(25, QStringLiteral("0"));
    app()->m_layerRecording.store(false);
}

void TestScanMenu::toolTips()
{
    const QPoint at = menu->buttonRect(3).center();
    QHelpEvent help(QEvent::ToolTip, at, menu->mapToGlobal(at));
    // Sending the help event directly avoids waiting for the pointer to rest on the button.
    QCoreApplication::sendEvent(menu, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Placing map, plan, panorama windows on screen in standard order"));
    QHelpEvent none(QEvent::ToolTip, beside(), menu->mapToGlobal(beside()));
    QCoreApplication::sendEvent(menu, &none);
    // A new event counts as accepted, so this shows that the menu refused it. The old tip must
    // then go, which Qt may do with a delay.
    QVERIFY(!none.isAccepted());
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestScanMenu::windowOpensAndClosesMenu()
{
    Window window;
    window.resize(1200, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.screenButtonSlot(1);
    QVERIFY(window.menu());
    QVERIFY(window.menu()->isVisible());
    QVERIFY(app()->m_menuOpen.load());
    // The window's wheel goes to the open menu.
    QWheelEvent turn(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -45), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // Calls the slot directly; -45 is one step down, which from no selection gives button 0.
    window.mouseWheelSlot(&turn);
    QCOMPARE(window.menu()->selectedButton(), 0);
    QSignalSpy align(window.menu(), &MenuWidget::adjustWindows);
    press(window.menu(), Qt::Key_F5);
    // The spy keeps its count after the menu is deleted, so this check holds even when the window
    // has already let the menu go.
    QTRY_COMPARE(align.count(), 1);
    QTRY_VERIFY(!window.menu());
    QVERIFY(!app()->m_menuOpen.load());
    // Escape opens it and closes it again.
    press(&window, Qt::Key_Escape);
    QVERIFY(window.menu() && window.menu()->isVisible());
    // The key goes to the window, not to the menu: the window itself must treat Escape as a
    // toggle.
    press(&window, Qt::Key_Escape);
    QVERIFY(!window.menu());
    QVERIFY(!app()->m_menuOpen.load());
    // The delayed buttons still act although the window deletes its menu once it closes.
    QSignalSpy startPoint(&window, &Window::startPointRequested);
    window.screenButtonSlot(1);
    press(window.menu(), Qt::Key_F3);
    QTRY_COMPARE(startPoint.count(), 1);
    QTRY_VERIFY(!window.menu());
    int dialogs = 0;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *form = qobject_cast<LayersSetupForm *>(QApplication::activeModalWidget())) {
            ++dialogs;
            // The dialog must belong to the window. As a child of the menu it would be deleted
            // along with it while still open.
            QCOMPARE(form->parentWidget(), &window);
            form->btOk->click();
        }
    });
    answer.start(20);
    QSignalSpy layers(&window, &Window::layersDetectionRequested);
    window.screenButtonSlot(1);
    press(window.menu(), Qt::Key_F4);
    QTRY_COMPARE(dialogs, 1);
    QTRY_COMPARE(layers.count(), 1);
    QVERIFY(app()->m_layerRecording.load());
    app()->m_layerRecording.store(false);
    QTRY_VERIFY(!window.menu());
    QVERIFY(!app()->m_menuOpen.load());
    // The exit button with the menu open only closes the menu.
    window.screenButtonSlot(1);
    // Slot 4 is the exit button. With a menu open it must not start quitting, which the last check
    // confirms.
    window.screenButtonSlot(4);
    QVERIFY(!window.menu());
    QVERIFY(!app()->m_quitStarted.load());
}

void TestScanMenu::menuGoneWhileItsWindowRuns_data()
{
    QTest::addColumn<int>("key");
    // These two buttons open a modal window, the case in which the menu can vanish while its own
    // action is still running.
    QTest::newRow("start point") << int(Qt::Key_F3);
    QTest::newRow("road layers") << int(Qt::Key_F4);
}

void TestScanMenu::menuGoneWhileItsWindowRuns()
{
    // The menu's modal windows run event loops of their own, in which the scan window can close
    // and delete the menu (its exit button does). The window's answer then finds no menu.
    QFETCH(int, key);
    Window window;
    // A plain QDialog takes the place of the start point dialog, so that the test can accept it
    // without filling anything in.
    window.setStartPointDialogFactory([](QWidget *parent) { return new QDialog(parent); });
    window.resize(1200, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int answered = 0;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        // Cast to QDialog rather than to a particular form, so one handler serves both rows.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || answered)
            return;
        // Two ticks do the work. The first finds the dialog open and the menu still there and
        // closes the menu through the exit button; a later one finds the menu gone and accepts the
        // dialog. The order matters: accepting first would never bring the answer back to a
        // deleted menu.
        if (window.menu()) {
            window.screenButtonSlot(4);
            return;
        }
        ++answered;
        dialog->accept();
    });
    answer.start(20);
    window.screenButtonSlot(1);
    press(window.menu(), key);
    // Reached only if the handler has seen the dialog without a menu, so it also proves that the
    // dialog outlived the menu.
    QTRY_COMPARE(answered, 1);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(!window.menu());
    QVERIFY(!app()->m_menuOpen.load());
    // The window goes on: Escape opens the menu and closes it again.
    press(&window, Qt::Key_Escape);
    QVERIFY(window.menu() && window.menu()->isVisible());
    press(&window, Qt::Key_Escape);
    // Opening and closing once more shows that the window kept no stale pointer to the deleted
    // menu.
    QTRY_VERIFY(!window.menu());
}

VX_SCAN_TEST_MAIN(TestScanMenu, "")
#include "tst_scanmenu.moc"
