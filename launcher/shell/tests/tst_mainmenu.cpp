// The launcher's main menu inside a test program with the launcher's application object (see
// mainmenukit.h): the enable rules, keys and wheel, the indicator, the tiles, the acquisition
// program's arguments and the watch on its marker lock, and the links of the map programs, with
// stand-ins for the started programs.
#include "limitedchild.h"
#include "locallinkserver.h"
#include "mainmenukit.h"
#include "profilemenuhost.h"
#include "profwidget.h"
#include "settingssavenotice.h"
#include "singleinstance.h"
#include "susiindicatorwidget.h"

#include <QDialog>
#include <QHelpEvent>
#include <QMessageBox>
#include <QTcpServer>
#include <QToolTip>
#include <QTcpSocket>
#include <QWheelEvent>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <memory>

using namespace mainmenukit;

namespace {

// The launcher's command line of the two passes.
const QString kSimulation = QStringLiteral("-s -noRS485");
// This line has no "-s", and main() pairs it with scanArguments only, so the remaining tests do
// not run under it.
const QString kChannels = QStringLiteral("-channels=2");

// The whole string is compared, so the order and spacing of the switches count.
// scanArguments_data() uses it to give each pass its own rows.
bool passIs(const QString &args)
{
    return qEnvironmentVariable(kArgsVariable) == args;
}

QColor pixel(const QImage &image, const QPoint &at)
{
    return image.pixelColor(at);
}

} // namespace

// All tests share one window, one log and one set of settings. Qt Test runs the slots in the order
// they are declared here, and init() resets only a few values, so a test that changes anything
// else puts it back itself. noServerNoPort() closes the track editor's server for good, which is
// why it has to stay behind mapLinks() and trackEditorLink().
class TestMainMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void enableRules_data();
    void enableRules();
    void pageKeysWalkTheButtons_data();
    void pageKeysWalkTheButtons();
    void wheelMovesTheSelection_data();
    void wheelMovesTheSelection();
    void shiftF3ShowsTheIndicator_data();
    void shiftF3ShowsTheIndicator();
    void batteryPercentRepaintsOnce();
    void mouseSlides_data();
    void mouseSlides();
    void profilesMenuTakesTheInput();
    void optionsOldLayout();
    void toolTips_data();
    void toolTips();
    void tilesShown_data();
    void tilesShown();
    void gpsTilePicture_data();
    void gpsTilePicture();
    void crossesOnTheTiles_data();
    void crossesOnTheTiles();
    void radarToolTip_data();
    void radarToolTip();
    void scanArguments_data();
    void scanArguments();
    void missingScanProgram();
    void failedStartRestartsTheDeviceTest();
    void scanWatch();
    void starterThatNeverTakesTheMarker();
    void mapLinks();
    void trackEditorLink();
    void noServerNoPort();
    void failedSettingsSaveShownOnce();

private:
    Window *window() { return m_window.get(); }
    // Renders the window into an image without reading the screen, so it also works while the
    // window is minimized. The fixed RGB32 format has no transparency, which lets the colour
    // checks compare plain opaque colours.
    QImage shot()
    {
        return m_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Lets the watch and the device test come back to rest after a start.
    void waitIdle();
    // Does nothing when the device test is already running, so a test that called stopTesting()
    // can end with this call whatever happened in between.
    void restartDeviceTest()
    {
        if (!window()->deviceTest().testing)
            window()->startDeviceTesting();
    }

    // Holds port 10000 for the whole run. cleanupTestCase() leaves it alone, and being declared
    // before the window it would also be destroyed after it.
    std::unique_ptr<QTcpServer> m_blocker;
    // Null until initTestCase() has run and again after cleanupTestCase(); window() hands out the
    // bare pointer without a check.
    std::unique_ptr<Window> m_window;
};

void TestMainMenu::initTestCase()
{
    // Port 10000 is someone else's: the map viewer's server goes on to 10001, the track
    // editor's, searching from 10001, to 10002.
    // The programs are found from the launcher's own folder, not from the working directory.
    QVERIFY(QDir::currentPath() != QCoreApplication::applicationDirPath());
    // The port is taken before the window exists, so it is already busy whenever the window looks
    // for its own ports. The numbers 10001 and 10002 in the later tests depend on this order.
    m_blocker = std::make_unique<QTcpServer>();
    QVERIFY(m_blocker->listen(QHostAddress::LocalHost, 10000));
    CDeviceTest::Options options;
    // Both folders lie under the test's root, so the ports found do not depend on the machine the
    // test runs on.
    options.ports.sysfsRoot = rootPath(QStringLiteral("sys"));
    options.ports.portsFolder = rootPath(QStringLiteral("ports"));
    m_window = std::make_unique<Window>(options);
    app()->setMainWindow(m_window.get());
    m_window->resize(1024, 768);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The tests start with the device test running. waitLogLine() gives the position of the line
    // found, and a negative result counts as not found.
    QVERIFY(waitLogLine(QStringLiteral("Testing started [DeviceTest]")) >= 0);
}

// Runs before each test function and, for tests with a data table, before each row, so a row can
// change these values without setting them back.
void TestMainMenu::init()
{
    setDeviceFlags(allPresent());
    app()->settings()->setValue(QStringLiteral("DispSensorType"), QStringLiteral("1"));
    app()->settings()->setValue(QStringLiteral("SusiInterface"), QStringLiteral("No"));
    // Entry 22 is the map mode that the button rules read: 1 enables Track editor and Loading map,
    // while 0 and 2 disable both (see enableRules_data()).
    app()->statusTable()->setValue(22, QStringLiteral("1"));
}

// Clears the selection after each row, also after a failed one. The key and wheel tables count
// from "nothing selected" (-1) and would give other buttons if a selection were left over.
void TestMainMenu::cleanup()
{
    window()->buttDeactive();
}

void TestMainMenu::cleanupTestCase()
{
    // Deletes the window here rather than with the test object, so it is gone before the port
    // blocker is.
    m_window.reset();
}

// A QVERIFY that fails in here marks the test as failed but returns only from this helper; the
// calling test goes on with its next line.
void TestMainMenu::waitIdle()
{
    QVERIFY(QTest::qWaitFor([&] { return window()->scanState() == Window::ScanState::Idle; }, kWaitMs));
}

// --- buttons ----------------------------------------------------------------------------------

void TestMainMenu::enableRules_data()
{
    // One character for each device. Counting from 0, the rows use characters 1 and 3 for the two
    // radar channels and character 9 for the odometer: "0101000000" is both channels without an
    // odometer.
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("sensorType");
    QTest::addColumn<QString>("mapMode");
    QTest::addColumn<bool>("trackEditor");
    // Scanning, Track editor, Loading map.
    QTest::addColumn<QList<bool>>("enabled");

    QTest::newRow("everything present") << allPresent() << "1" << "1" << true << QList<bool>{true, true, true};
    QTest::newRow("channel 1 only") << "0100000001" << "1" << "1" << true << QList<bool>{true, true, true};
    QTest::newRow("channel 2 only") << "0001000001" << "1" << "1" << true << QList<bool>{true, true, true};
    // All flags are set but the two channel flags, so Scanning is refused for want of a channel
    // alone. The two rows above show that either channel is enough.
    QTest::newRow("no radar channel") << "1010111111" << "1" << "1" << true << QList<bool>{false, true, true};
    // This row and the next differ only in the sensor type: a missing odometer blocks Scanning for
    // type 1 and not for type 2.
    QTest::newRow("no odometer, odometer type 1") << "0101000000" << "1" << "1" << true << QList<bool>{false, true, true};
    QTest::newRow("no odometer, other type") << "0101000000" << "2" << "1" << true << QList<bool>{true, true, true};
    QTest::newRow("maps offline") << allPresent() << "1" << "2" << true << QList<bool>{true, false, false};
    // An undecided mode (0) counts as offline for both map buttons; only 1 lets them through.
    QTest::newRow("map mode undecided") << allPresent() << "1" << "0" << true << QList<bool>{true, false, false};
    QTest::newRow("no track editor") << allPresent() << "1" << "1" << false << QList<bool>{true, false, true};
}

void TestMainMenu::enableRules()
{
    QFETCH(QString, flags);
    QFETCH(QString, sensorType);
    QFETCH(QString, mapMode);
    QFETCH(bool, trackEditor);
    QFETCH(QList<bool>, enabled);

    // Button 4 depends on whether the program's file is there, so the file is put in place or
    // taken away before the button is asked.
    StandIn editor(QStringLiteral("VX_TrackEditor"));
    if (trackEditor)
        QVERIFY(editor.install("stay=0\n"));
    else
        editor.remove();
    setDeviceFlags(flags);
    app()->settings()->setValue(QStringLiteral("DispSensorType"), sensorType);
    app()->statusTable()->setValue(22, mapMode);
    QCOMPARE(window()->isButtonEnabled(0), enabled.at(0));
    QCOMPARE(window()->isButtonEnabled(4), enabled.at(1));
    QCOMPARE(window()->isButtonEnabled(5), enabled.at(2));
    // Data processing, Exit and Options stay enabled in every row, whatever the devices, the map
    // mode and the programs are.
    for (int i : {1, 2, 3})
        QVERIFY(window()->isButtonEnabled(i));

    // The drawn caption follows: grey when disabled, white when enabled.
    window()->repaint();
    const QImage image = shot();
    const QRect r = window()->buttonRect(0);
    // The caption is looked for in the lower part of the button. For a height of 100 the strip
    // starts 60 below the top and is 40 high; subtracting the same rounded value keeps its lower
    // edge on that of the button.
    const QRect caption(r.left(), r.top() + int(0.6 * r.height()), r.width(), r.height() - int(0.6 * r.height()));
    // More than 20 matching pixels count as drawn text, which leaves room for a few stray ones.
    // Each colour is checked both ways: an enabled caption must be white and must also not be
    // grey.
    QCOMPARE(countColour(image, caption, QColor(150, 150, 150)) > 20, !enabled.at(0));
    QCOMPARE(countColour(image, caption, Qt::white) > 20, enabled.at(0));
    editor.remove();
}

void TestMainMenu::pageKeysWalkTheButtons_data()
{
    QTest::addColumn<int>("key");
    // The button index expected after each press. The seventh entry repeats the first, which shows
    // that the walk wraps round after the six buttons.
    QTest::addColumn<QList<int>>("walk");
    // In the order of the key labels: F1 Scanning, F2 Options, F3 Data processing, F4 Track
    // editor, F5 Exit, F6 Loading map.
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << QList<int>{0, 3, 1, 4, 2, 5, 0};
    // With nothing selected, Page Up begins at the last button, 5, and then follows the Page Down
    // order backwards.
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << QList<int>{5, 2, 4, 1, 3, 0, 5};
}

void TestMainMenu::pageKeysWalkTheButtons()
{
    QFETCH(int, key);
    QFETCH(QList<int>, walk);
    // The first entry of the walk is right only when nothing is selected, so this is checked
    // before any key is sent.
    QCOMPARE(window()->selectedButton(), -1);
    QList<int> seen;
    for (int i = 0; i < walk.size(); ++i) {
        QTest::keyClick(window(), Qt::Key(key));
        seen << window()->selectedButton();
    }
    QCOMPARE(seen, walk);
    // The selected button is drawn pressed, its caption black.
    window()->repaint();
    // The last button reached is 0 for Page Down and 5 for Page Up. Its caption strip is again the
    // lower 40 percent of the button.
    const QRect r = window()->buttonRect(walk.last());
    QVERIFY(countColour(shot(), r.adjusted(0, int(0.6 * r.height()), 0, 0), Qt::black) > 20);
}

void TestMainMenu::wheelMovesTheSelection_data()
{
    QTest::addColumn<QString>("susi");
    // The vertical angle as Qt reports it, in eighths of a degree; one notch of a common mouse
    // wheel is 120. Positive values turn away from the user.
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("selected");
    QTest::newRow("40 is below a step") << "No" << 40 << -1;
    QTest::newRow("-44 is below a step") << "No" << -44 << -1;
    // One event moves by one button however large it is. If 120 were counted as two steps of 45,
    // the selection would go from none to 5 and on to 2.
    QTest::newRow("120 away: backwards") << "No" << 120 << 5;
    QTest::newRow("-120 towards: forwards") << "No" << -120 << 0;
    // Together with the -44 row this fixes the threshold: 44 does nothing and 45 already moves.
    QTest::newRow("45 is one step") << "No" << 45 << 5;
    QTest::newRow("120 on a field computer") << "Yes" << 120 << 5;
}

void TestMainMenu::wheelMovesTheSelection()
{
    QFETCH(QString, susi);
    QFETCH(int, delta);
    QFETCH(int, selected);
    app()->settings()->setValue(QStringLiteral("SusiInterface"), susi);
    // Through the application, which takes every wheel event of the program.
    const QPointF at(window()->width() / 2.0, window()->height() / 2.0);
    // Only the angle is filled in and the pixel distance stays empty, as with an ordinary mouse
    // wheel. sendEvent() returns after the event has been handled, so the selection can be read at
    // once.
    QWheelEvent wheel(at, window()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window(), &wheel);
    QCOMPARE(window()->selectedButton(), selected);
}

void TestMainMenu::shiftF3ShowsTheIndicator_data()
{
    QTest::addColumn<QString>("susi");
    QTest::addColumn<bool>("shown");
    QTest::newRow("field computer") << "Yes" << true;
    QTest::newRow("office computer") << "No" << false;
}

void TestMainMenu::shiftF3ShowsTheIndicator()
{
    QFETCH(QString, susi);
    QFETCH(bool, shown);
    QVERIFY(app()->susiReady());
    // Hidden first, so that an indicator seen below can only come from this key press.
    window()->indicator()->hideTime();
    app()->settings()->setValue(QStringLiteral("SusiInterface"), susi);
    const int before = app()->backlightLevel();
    QTest::keyClick(window(), Qt::Key_F3, Qt::ShiftModifier);
    // The key changes the brightness with either setting; only the indicator depends on
    // SusiInterface. A level that is already 255 passes without rising.
    QVERIFY(app()->backlightLevel() > before || before == 255);
    QCOMPARE(window()->indicator()->isShown(), shown);
    if (shown)
        QCOMPARE(window()->indicator()->value(), 0);
    window()->indicator()->hideTime();
    QTest::keyClick(window(), Qt::Key_F4, Qt::ShiftModifier);
}

// The repaint itself is not counted. The test uses the change mark of entry 21: setValue() sets it
// and updateTime() has to clear it, so the mark is checked before and after.
void TestMainMenu::batteryPercentRepaintsOnce()
{
    CStatusTable *table = app()->statusTable();
    table->setValue(21, QStringLiteral("57"));
    QVERIFY(table->isChanged(21));
    window()->updateTime();
    // Taken by the check: the next checks do not repaint for it again.
    QVERIFY(!table->isChanged(21));
}

void TestMainMenu::mouseSlides_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<int>("movedTo");  // -1: off every button
    QTest::addColumn<QString>("ran");   // what the release ran, or nothing
    QTest::newRow("press and release") << allPresent() << 3 << 3 << "options";
    // The release runs the button under the pointer, not the one that was pressed first.
    QTest::newRow("slide onto another button") << allPresent() << 3 << 5 << "map";
    QTest::newRow("slide off every button") << allPresent() << 3 << -1 << "";
    // A disabled button does not take over the press. Without any device flags Scanning (0) is
    // disabled, so Options stays the pressed button and runs although the release happens over
    // Scanning.
    QTest::newRow("slide onto a disabled button") << "0000000000" << 3 << 0 << "options";
    QTest::newRow("press on a disabled button") << "0000000000" << 0 << 0 << "";
}

void TestMainMenu::mouseSlides()
{
    QFETCH(QString, flags);
    QFETCH(int, pressed);
    QFETCH(int, movedTo);
    QFETCH(QString, ran);
    window()->deviceTest().stopTesting();
    setDeviceFlags(flags);
    QString seen;
    // Replaces the real settings window with a note in a local variable. The function holds a
    // reference to "seen", so it must not stay installed after this test.
    window()->setSettingsOpener([&seen](Window *) { seen = QStringLiteral("options"); });
    // Without the program's file no viewer can start, and the log line of the attempt is enough to
    // show that Loading map was run.
    QFile::remove(rootPath(QStringLiteral("Modules/VX_MapViewer")));
    // The log grows over the whole run. Remembering its size here keeps lines of earlier tests out
    // of the search below.
    const qsizetype from = log().size();

    const QPoint start = window()->buttonRect(pressed).center();
    // "Off every button" is the point 5 pixels right of and 5 above the top right corner of button
    // 0, in the space between the buttons.
    const QPoint end = movedTo >= 0 ? window()->buttonRect(movedTo).center()
                                    : QPoint(window()->buttonRect(0).right() + 5, window()->buttonRect(0).top() - 5);
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, start);
    // A move is caused by no button, so the button is NoButton, while the set of held buttons
    // still contains the left one. That second value is what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, end, window()->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window(), &move);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, end);
    // The map viewer's start is tried from the program folder (and fails: there is none).
    if (log().mid(from).contains(QStringLiteral("Start map viewer %1 mapmode=%2 parent=%3 port=10001")
                                     .arg(rootPath(QStringLiteral("Modules/VX_MapViewer")))
                                     .arg(app()->mapMode())
                                     .arg(quint64(window()->winId()))))
        seen += QStringLiteral("map");
    QCOMPARE(seen, ran);
    window()->setSettingsOpener(nullptr);
    restartDeviceTest();
}

void TestMainMenu::profilesMenuTakesTheInput()
{
    const QString interfaceBefore = app()->settings()->value(QStringLiteral("NewInterface"));
    // "Yes" makes openSettingsOver() show the profiles menu; with "No" it shows the settings
    // dialog, which optionsOldLayout() covers.
    app()->settings()->setValue(QStringLiteral("NewInterface"), QStringLiteral("Yes"));
    ApplicationMenuHost host(*app());
    // Null until the first opening, when openSettingsOver() stores the menu here. The test owns it
    // from then on and deletes it at the end, while the host still exists.
    ProfWidget *menu = nullptr;
    // Counts how often the window asks for its settings. A click on Options while the menu is up
    // must not raise it.
    int opened = 0;
    window()->setSettingsOpener([&](Window *w) {
        ++opened;
        openSettingsOver(w, menu, host);
    });
    // The event is addressed to the main window even while the menu is shown, so a changed
    // selection in the menu proves that the turn was passed on to it.
    const auto turnWheel = [this](int delta) {
        // Through the application, which takes every wheel event of the program.
        const QPointF at(window()->width() / 2.0, window()->height() / 2.0);
        QWheelEvent wheel(at, window()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(window(), &wheel);
    };
    const QRect options = window()->buttonRect(3);
    const QRect optionsCaption = options.adjusted(0, int(0.6 * options.height()), 0, 0);
    window()->repaint();
    // Proves that the white caption can be found at this place at all. Without it, the count of 0
    // expected under the menu would say nothing.
    QVERIFY(countColour(shot(), optionsCaption, Qt::white) > 20);

    QTest::keyClick(window(), Qt::Key_F2);
    QVERIFY(menu && menu->isVisible());
    QVERIFY(window()->profilesMenuShown());
    // The window's own buttons are gone from under the menu.
    window()->repaint();
    QCOMPARE(countColour(shot(), optionsCaption, Qt::white), 0);

    // Keys and the wheel are the menu's, each delivered once: Page Down selects "Concrete", one
    // notch away from the user goes back from there to "Start".
    QTest::keyClick(window(), Qt::Key_PageDown);
    QCOMPARE(menu->selectedButton, 0);
    // The window's selection is checked next to the menu's each time: if the key reached both,
    // this would have become 0.
    QCOMPARE(window()->selectedButton(), -1);
    turnWheel(120);
    // The menu's walk wraps as well: one step back from index 0 lands on index 9.
    QCOMPARE(menu->selectedButton, 9);
    QCOMPARE(window()->selectedButton(), -1);
    // A click on the window's Options only brings the menu forward.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, options.center());
    QCOMPARE(opened, 1);
    QVERIFY(menu->isVisible());

    // F3 is the menu's "Back": the menu closes and the window has its buttons and input again.
    QTest::keyClick(window(), Qt::Key_F3);
    // The menu may need a turn of the event loop to close after "Back", so this check waits,
    // unlike the one after Escape further down.
    QTRY_VERIFY(!menu->isVisible());
    QVERIFY(!window()->profilesMenuShown());
    window()->repaint();
    QVERIFY(countColour(shot(), optionsCaption, Qt::white) > 20);
    QTest::keyClick(window(), Qt::Key_PageDown);
    // The window starts again from "nothing selected", so Page Down gives 0 and the wheel step
    // after it gives 3, the next in key order.
    QCOMPARE(window()->selectedButton(), 0);
    turnWheel(-120);
    QCOMPARE(window()->selectedButton(), 3);
    // The menu's selection was cleared when it closed, and neither the key nor the wheel turn
    // above reached the hidden menu.
    QCOMPARE(menu->selectedButton, -1);
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, options.center());
    QCOMPARE(opened, 2);
    QVERIFY(menu->isVisible() && window()->profilesMenuShown());
    QTest::keyClick(window(), Qt::Key_Escape);
    QVERIFY(!menu->isVisible());
    QVERIFY(!window()->profilesMenuShown());

    // The opener refers to the menu and the host, so it is taken out before the menu is deleted.
    window()->setSettingsOpener(nullptr);
    delete menu;
    app()->settings()->setValue(QStringLiteral("NewInterface"), interfaceBefore);
}

void TestMainMenu::optionsOldLayout()
{
    const QString interfaceBefore = app()->settings()->value(QStringLiteral("NewInterface"));
    // The poll function below changes the address and the dialog's handling saves it, so the old
    // value is kept to restore both the settings and their file.
    const QString addressBefore = app()->settings()->radarIp();
    app()->settings()->setValue(QStringLiteral("NewInterface"), QStringLiteral("No"));
    ApplicationMenuHost host(*app());
    ProfWidget *menu = nullptr;
    window()->setSettingsOpener([&](Window *w) { openSettingsOver(w, menu, host); });
    // Stopped, so that nothing sends the request before the count is read.
    window()->deviceTest().stopTesting();
    window()->deviceTest().changeIpRepeats = 0;
    QString shown;
    // The dialog is modal and the key click that opens it returns only when it is closed. The
    // timer is served by the dialog's own event loop and closes it from inside, so it has to be
    // running before the key is sent.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        // Until a dialog is up the cast gives null and the timer simply tries again 10 ms later.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped at the first dialog found, so its name is recorded once and no later tick
        // changes the address again.
        poll.stop();
        shown = QLatin1String(dialog->metaObject()->className()) + QLatin1Char('|') + dialog->windowTitle();
        // What the antenna network set-up inside would leave; then Cancel.
        app()->settings()->setValue(QStringLiteral("RadarIP"), QStringLiteral("10.0.0.77"));
        dialog->reject();
    });
    poll.start();
    QTest::keyClick(window(), Qt::Key_F2);
    QCOMPARE(shown, QStringLiteral("SetupForm|Basic settings"));
    // The old layout never creates the profiles menu, so the pointer passed to openSettingsOver()
    // is still null.
    QVERIFY(!menu);
    QVERIFY(!window()->profilesMenuShown());
    // Cancelled, but the new address is saved and sent three more times.
    QVERIFY(QString::fromUtf8(readTestFile(app()->settings()->filePath())).contains(QLatin1String("RadarIP=10.0.0.77")));
    QCOMPARE(window()->deviceTest().changeIpRepeats, 3);
    window()->setSettingsOpener(nullptr);
    app()->settings()->setValue(QStringLiteral("RadarIP"), addressBefore);
    app()->settings()->setValue(QStringLiteral("NewInterface"), interfaceBefore);
    // The cancelled dialog left the changed address on disk, so setting the value back in memory
    // is not enough.
    QVERIFY(app()->settings()->save());
    // The pending repeats are dropped before the device test starts again, so it does not send the
    // address change made by this test.
    window()->deviceTest().changeIpRepeats = 0;
    restartDeviceTest();
}

void TestMainMenu::toolTips_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("text");
    QTest::newRow("Scanning") << "button 0" << "Scan starting";
    QTest::newRow("Data processing") << "button 1" << "View, delete, copy your data files";
    QTest::newRow("Loading map") << "button 5" << "Map loading";
    // This text belongs to a state with no control unit and no channels, which toolTips() sets up
    // itself before it asks.
    QTest::newRow("radar tile") << "tile 4" << "IP: 127.0.0.1\nCU: not connected\nChannel 1: not connected";
    QTest::newRow("power tile") << "tile 1" << "";
    QTest::newRow("between the buttons") << "gap" << "";
}

void TestMainMenu::toolTips()
{
    QFETCH(QString, place);
    QFETCH(QString, text);
    window()->deviceTest().stopTesting();
    CDeviceTest &test = window()->deviceTest();
    // The fields behind the radar tile's text are set by hand, after stopTesting() has ended the
    // running device test.
    test.buPresent = false;
    test.channelsCount = 0;
    test.antennaType[0] = 0;
    window()->repaint();
    const QStringList parts = place.split(QLatin1Char(' '));
    QPoint at;
    if (parts.first() == QLatin1String("button"))
        at = window()->buttonRect(parts.at(1).toInt()).center();
    else if (parts.first() == QLatin1String("tile"))
        at = window()->tileRect(parts.at(1).toInt()).center();
    else
        at = QPoint(window()->buttonRect(0).right() + 5, window()->buttonRect(0).center().y());
    // Qt may take a tip down only after a short delay. Waiting until it is gone keeps the tip of
    // an earlier row from being taken for this one.
    QToolTip::hideText();
    QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kWaitMs));
    // The request for a tip is sent directly, so the test needs no resting mouse pointer and no
    // wait for Qt's hover delay.
    QHelpEvent help(QEvent::ToolTip, at, window()->mapToGlobal(at));
    QVERIFY(QApplication::sendEvent(window(), &help));
    // For a place without a text the check is that no tip appears at all, not that an empty one
    // does.
    QCOMPARE(QToolTip::isVisible(), !text.isEmpty());
    if (!text.isEmpty())
        QCOMPARE(QToolTip::text(), text);
    QToolTip::hideText();
    restartDeviceTest();
}

// --- tiles ------------------------------------------------------------------------------------

void TestMainMenu::tilesShown_data()
{
    QTest::addColumn<QString>("newInterface");
    QTest::addColumn<int>("profile");
    // The tile kinds expected on screen, from top to bottom.
    QTest::addColumn<QList<int>>("kinds");
    // Kind 0 is left out in the old layout, while every row of the new interface begins with it.
    QTest::newRow("old layout") << "No" << 5 << QList<int>{1, 2, 3, 4, 5, 6};
    QTest::newRow("Concrete") << "Yes" << 0 << QList<int>{0, 1, 4};
    QTest::newRow("cart profile") << "Yes" << 1 << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("Tunnel") << "Yes" << 2 << QList<int>{0, 1, 4};
    QTest::newRow("Highway") << "Yes" << 3 << QList<int>{0, 1, 2, 4, 5, 6};
    QTest::newRow("user's settings") << "Yes" << 5 << QList<int>{0, 1, 2, 3, 4, 5, 6};
}

void TestMainMenu::tilesShown()
{
    QFETCH(QString, newInterface);
    QFETCH(int, profile);
    QFETCH(QList<int>, kinds);
    app()->settings()->setValue(QStringLiteral("NewInterface"), newInterface);
    // The profile is set after NewInterface, and both before the tiles are counted, since the set
    // of tiles depends on the two together.
    app()->setActiveProfile(profile);
    QCOMPARE(window()->tileCount(), int(kinds.size()));
    window()->repaint();
    QList<int> drawn;
    // Starts at -1 so that a first tile placed at the very top, at 0, still counts as lower than
    // the one before it.
    int lastTop = -1;
    for (int k = 0; k < Window::kTileKinds; ++k) {
        // A null rectangle means that this kind is not drawn, either because the layout leaves it
        // out or because there is no room.
        const QRect r = window()->tileRect(k);
        if (r.isNull())
            continue;
        drawn << k;
        QCOMPARE(r.size(), QSize(162, 99));
        // The tiles stand in one column in the order of their kinds, so each must start lower than
        // the one before.
        QVERIFY(r.top() > lastTop);
        lastTop = r.top();
    }
    QCOMPARE(drawn, kinds);

    // A window too low for all of them drops the last ones.
    window()->resize(1024, 300);
    window()->repaint();
    int shown = 0;
    for (int k = 0; k < Window::kTileKinds; ++k)
        shown += window()->tileRect(k).isNull() ? 0 : 1;
    QVERIFY(shown < kinds.size() || kinds.size() <= 2);
    // init() resets neither the window size nor the interface or the profile, and later tests need
    // the old layout to find the odometer tile.
    window()->resize(1024, 768);
    app()->settings()->setValue(QStringLiteral("NewInterface"), QStringLiteral("No"));
    app()->setActiveProfile(5);
}

void TestMainMenu::gpsTilePicture_data()
{
    QTest::addColumn<QString>("satellites");
    QTest::addColumn<QString>("picture");
    QTest::newRow("no data") << "??" << ":/Images_VX_Main/i20.png";
    QTest::newRow("3 satellites") << "3" << ":/Images_VX_Main/i22.png";
    // Four satellites is the limit: from here on the tile shows i21, below it i22.
    QTest::newRow("4 satellites") << "4" << ":/Images_VX_Main/i21.png";
    QTest::newRow("7 satellites") << "7" << ":/Images_VX_Main/i21.png";
    QTest::newRow("not a number") << "x" << ":/Images_VX_Main/i22.png";
}

void TestMainMenu::gpsTilePicture()
{
    QFETCH(QString, satellites);
    QFETCH(QString, picture);
    app()->statusTable()->setValue(0, satellites);
    const QPixmap expected = window()->cachedPixmap(picture);
    QVERIFY(!expected.isNull());
    // Two pixmaps have the same cache key only if they share the same data. The tile therefore has
    // to use the window's cached picture; an equal copy loaded again would fail.
    QCOMPARE(window()->tileIcon(2).cacheKey(), expected.cacheKey());
    // Entry 0 is not among the values that init() resets, so the "no data" text is put back here.
    app()->statusTable()->setValue(0, QStringLiteral("??"));
}

void TestMainMenu::crossesOnTheTiles_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("sensorType");
    // An invalid colour stands for "no cross expected", which crossesOnTheTiles() tests with
    // isValid().
    QTest::addColumn<QColor>("odometerCross");  // invalid: none
    QTest::addColumn<bool>("radarCross");
    QTest::newRow("odometer type 1 missing") << "0101000000" << "1" << QColor(255, 0, 0) << false;
    // The flags are those of the row above. Only the sensor type differs, and it turns the red
    // cross of a required odometer into a yellow one.
    QTest::newRow("odometer type 2 missing") << "0101000000" << "2" << QColor(255, 255, 0) << false;
    QTest::newRow("odometer present") << allPresent() << "1" << QColor() << false;
    QTest::newRow("no radar units") << "0000000001" << "1" << QColor() << true;
}

void TestMainMenu::crossesOnTheTiles()
{
    QFETCH(QString, flags);
    QFETCH(QString, sensorType);
    QFETCH(QColor, odometerCross);
    QFETCH(bool, radarCross);
    window()->deviceTest().stopTesting();
    setDeviceFlags(flags);
    app()->settings()->setValue(QStringLiteral("DispSensorType"), sensorType);
    window()->repaint();
    const QImage image = shot();
    // The middle of a tile, where the two strokes of a cross meet.
    const QRect odometer = window()->tileRect(3);
    const QRect radar = window()->tileRect(4);
    QVERIFY(!odometer.isNull() && !radar.isNull());
    // Tiles are 162 by 99 pixels, so half of each, rounded down, is 81 and 49.
    const QPoint odometerMiddle = odometer.topLeft() + QPoint(81, 49);
    const QPoint radarMiddle = radar.topLeft() + QPoint(81, 49);
    // When a cross is expected its middle pixel is enough. When none is expected the whole tile is
    // searched for both colours, so a cross drawn elsewhere on it is noticed too.
    if (odometerCross.isValid())
        QCOMPARE(pixel(image, odometerMiddle), odometerCross);
    else
        QVERIFY(countColour(image, odometer, QColor(255, 0, 0)) + countColour(image, odometer, QColor(255, 255, 0)) == 0);
    if (radarCross)
        QCOMPARE(pixel(image, radarMiddle), QColor(255, 0, 0));
    else
        QCOMPARE(countColour(image, radar, QColor(255, 0, 0)), 0);
    restartDeviceTest();
}

void TestMainMenu::radarToolTip_data()
{
    QTest::addColumn<bool>("controlUnit");
    QTest::addColumn<bool>("zur3");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("type1");
    QTest::addColumn<QStringList>("lines");
    // Without a control unit the line with the channel count is missing, yet channel 1 is still
    // listed: the text never goes without a channel line.
    QTest::newRow("nothing found") << false << false << 0 << 0
                                   << QStringList{"IP: 127.0.0.1", "CU: not connected", "Channel 1: not connected"};
    QTest::newRow("control unit, two empty channels") << true << false << 2 << 0
        << QStringList{"IP: 127.0.0.1", "Channels count: 2", "CU: connected", "Channel 1: not connected", "Channel 2: not connected"};
    // The ZUR-3 remark is added to the control unit's line and the number of channel lines follows
    // the count, here one.
    QTest::newRow("ZUR-3 control unit, one channel") << true << true << 1 << 0
        << QStringList{"IP: 127.0.0.1", "Channels count: 1", "CU: connected (ZUR-3)", "Channel 1: not connected"};
}

void TestMainMenu::radarToolTip()
{
    QFETCH(bool, controlUnit);
    QFETCH(bool, zur3);
    QFETCH(int, channels);
    QFETCH(int, type1);
    QFETCH(QStringList, lines);
    CDeviceTest &test = window()->deviceTest();
    test.stopTesting();
    // Set after stopTesting(), so the text is built from the row's values and not from what a
    // running test finds.
    test.buPresent = controlUnit;
    test.buZur3 = zur3;
    test.channelsCount = channels;
    test.antennaType[0] = type1;
    test.antennaType[1] = 0;
    // Compared line by line, which also checks the order of the lines.
    QCOMPARE(window()->tileToolTip(4).split(QLatin1Char('\n')), lines);
    // Tiles without words show none.
    for (int kind : {0, 1, 5, 6})
        QCOMPARE(window()->tileToolTip(kind), QString());
    test.buPresent = false;
    test.buZur3 = false;
    test.channelsCount = 0;
    restartDeviceTest();
}

// --- the acquisition program ------------------------------------------------------------------

void TestMainMenu::scanArguments_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("btpPort");
    QTest::addColumn<QString>("mapMode");
    // The mode the application works with at run time, as opposed to the saved setting in the
    // column before. The rows give the two different values to show which one reaches the program.
    QTest::addColumn<int>("effectiveMapMode");
    QTest::addColumn<QString>("gpsType");
    QTest::addColumn<QString>("sensorMask");
    QTest::addColumn<int>("foundChannels");
    QTest::addColumn<bool>("zur3");
    // A bit mask. The rows with 1 and 4 differ in the lowest bit, and only the one that has it set
    // expects "-gpsonbu".
    QTest::addColumn<int>("devicesMask");
    QTest::addColumn<QStringList>("expected");

    if (passIs(kSimulation)) {
        // The saved setting wins: the program gets map mode 2 although the mode in use is 1. An
        // unknown odometer port is still passed on, as "-BTPport=" with nothing after it.
        QTest::newRow("simulator, nothing found") << allPresent() << "" << "2" << 1 << "0" << "0" << 0 << false << 0
            << QStringList{"-s", "-btp", "-noRS485", "-channels=0", "-mapmode=2", "-BTPport="};
        QTest::newRow("odometer port, one channel") << allPresent() << "COM4" << "1" << 2 << "0" << "0" << 1 << false << 0
            << QStringList{"-s", "-btp", "-noRS485", "-channels=1", "-mapmode=1", "-BTPport=COM4"};
        // Here the saved setting is 0, undecided, so the mode in use, 2, is passed instead.
        QTest::newRow("map mode from the network test") << allPresent() << "" << "0" << 2 << "0" << "0" << 1 << false << 0
            << QStringList{"-s", "-btp", "-noRS485", "-channels=1", "-mapmode=2", "-BTPport="};
        QTest::newRow("GPS on the bus") << "0111000001" << "" << "1" << 1 << "0" << "0" << 2 << false << 0
            << QStringList{"-s", "-btp", "-noRS485", "-channels=2", "-gm", "-mapmode=1", "-BTPport="};
        // The mask is read as hexadecimal and written in small letters, so "3A" becomes "-dp=3a".
        // In the next row the mask is 0 and the switch is left out altogether.
        QTest::newRow("ZUR-3 with mask 3A") << allPresent() << "" << "1" << 1 << "0" << "3A" << 1 << true << 0
            << QStringList{"-s", "-btp", "-noRS485", "-channels=1", "-mapmode=1", "-BTPport=", "-zur3", "-dp=3a"};
        QTest::newRow("ZUR-3 without mask") << allPresent() << "" << "1" << 1 << "0" << "0" << 1 << true << 0
            << QStringList{"-s", "-btp", "-noRS485", "-channels=1", "-mapmode=1", "-BTPport=", "-zur3"};
        QTest::newRow("GPS on the control unit") << allPresent() << "" << "1" << 1 << "1" << "0" << 1 << true << 1
            << QStringList{"-s", "-btp", "-noRS485", "-channels=1", "-mapmode=1", "-BTPport=", "-gpsonbu", "-zur3"};
        // GPS type 1 alone is not enough: the mask 4 lacks the lowest bit, so "-gpsonbu" is
        // missing here and "-zur3" remains.
        QTest::newRow("GPS type 1, no receiver on the unit") << allPresent() << "" << "1" << 1 << "1" << "0" << 1 << true << 4
            << QStringList{"-s", "-btp", "-noRS485", "-channels=1", "-mapmode=1", "-BTPport=", "-zur3"};
    } else {
        // The launcher's own command line gives the channel count, whatever the units report.
        QTest::newRow("channels from the command line") << allPresent() << "COM7" << "1" << 1 << "0" << "0" << 1 << false << 0
            << QStringList{"-btp", "-noRS485", "-channels=2", "-mapmode=1", "-BTPport=COM7"};
        QTest::newRow("channels from the command line, none found") << allPresent() << "" << "2" << 1 << "0" << "0" << 0 << false << 0
            << QStringList{"-btp", "-noRS485", "-channels=2", "-mapmode=2", "-BTPport="};
    }
}

void TestMainMenu::scanArguments()
{
    QFETCH(QString, flags);
    QFETCH(QString, btpPort);
    QFETCH(QString, mapMode);
    QFETCH(int, effectiveMapMode);
    QFETCH(QString, gpsType);
    QFETCH(QString, sensorMask);
    QFETCH(int, foundChannels);
    QFETCH(bool, zur3);
    QFETCH(int, devicesMask);
    QFETCH(QStringList, expected);

    CDeviceTest &test = window()->deviceTest();
    // The fields set below belong to the device test, so it is stopped before they are changed.
    test.stopTesting();
    setDeviceFlags(flags);
    app()->statusTable()->setValue(25, btpPort);
    SettingsFile *settings = app()->settings();
    settings->setValue(QStringLiteral("MapMode"), mapMode);
    const int before = app()->mapMode();
    app()->setMapMode(effectiveMapMode);
    settings->setValue(QStringLiteral("GPSType"), gpsType);
    settings->setValue(QStringLiteral("ActiveSensorMask"), sensorMask);
    test.channelsCount = foundChannels;
    // One column drives the unit's presence, its type and both antenna units, so a row describes
    // either a complete ZUR-3 set or none.
    test.buPresent = zur3;
    test.buZur3 = zur3;
    test.abZur3[0] = test.abZur3[1] = zur3;
    test.buDevicesMask = devicesMask;

    // Started for real: the stand-in writes what it was given.
    StandIn scan(QStringLiteral("VX_Scan"));
    QVERIFY(scan.install("marker=1\n"));
    QTest::keyClick(window(), Qt::Key_F1);
    QVERIFY(scan.waitArgs());
    // The lists must agree in order as well as in content, and empty values such as "-BTPport="
    // count as arguments of their own.
    QCOMPARE(scan.args(), expected);
    QVERIFY(log().contains(QStringLiteral("Module started: %1 %2").arg(scan.path(), expected.join(QLatin1Char(' ')))));
    if (sensorMask == QLatin1String("3A"))
        QVERIFY(log().contains(QStringLiteral("ZUR-3 sensor mask: 3a")));

    app()->setMapMode(before);
    settings->setValue(QStringLiteral("MapMode"), QStringLiteral("1"));
    settings->setValue(QStringLiteral("GPSType"), QStringLiteral("0"));
    settings->setValue(QStringLiteral("ActiveSensorMask"), QStringLiteral("0"));
    test.channelsCount = 0;
    test.buPresent = test.buZur3 = test.abZur3[0] = test.abZur3[1] = false;
    test.buDevicesMask = 0;
    QVERIFY(scan.waitEvent(QStringLiteral("marker")));
    scan.release();
    waitIdle();
    scan.remove();
}

void TestMainMenu::missingScanProgram()
{
    // An earlier test may have left the restart still under way. The last check of this test means
    // something only if the device test was running before the key.
    QVERIFY(QTest::qWaitFor([&] { return window()->deviceTest().testing; }, kWaitMs));
    setDeviceFlags(allPresent());
    QFile::remove(rootPath(QStringLiteral("Modules/VX_Scan")));
    const qsizetype from = log().size();
    QVERIFY(window()->isButtonEnabled(0));
    QTest::keyClick(window(), Qt::Key_F1);
    // Exactly one new line may mention the program. A "Module started" line would show up in the
    // same list and fail the comparison.
    QCOMPARE(log().mid(from).filter(QStringLiteral("VX_Scan")),
             QStringList{QStringLiteral("ERROR: Executable isn't found: ") + rootPath(QStringLiteral("Modules/VX_Scan"))});
    QCOMPARE(window()->scanState(), Window::ScanState::Idle);
    QVERIFY(window()->isButtonEnabled(0));
    // The missing file is noticed before the device test is stopped, so it goes on undisturbed. A
    // file that is there but cannot run does stop it, as the next test shows.
    QVERIFY(window()->deviceTest().testing);
}

void TestMainMenu::failedStartRestartsTheDeviceTest()
{
    // A file that cannot run (no execute bit: not even root may run it).
    const QString path = rootPath(QStringLiteral("Modules/VX_Scan"));
    // The file exists, so the launcher gets past its search and fails only when it tries to run
    // it.
    QVERIFY(writeTestFile(path, "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const qsizetype from = log().size();
    QTest::keyClick(window(), Qt::Key_F1);
    QVERIFY(log().mid(from).contains(QStringLiteral("ERROR: Cannot run module: ") + path));
    QCOMPARE(window()->scanState(), Window::ScanState::Idle);
    // The device test was stopped for the start and is not resumed at once; the restart comes
    // later from the event loop, which has not run since the key.
    QVERIFY(!window()->deviceTest().testing);
    // The position found is used as the starting point of the next search, so the "Testing
    // started" line has to come after the restart notice and cannot be an older one.
    const qsizetype again = waitLogLine(QStringLiteral("Start device testing again"), from);
    QVERIFY(again >= 0);
    QVERIFY(waitLogLine(QStringLiteral("Testing started [DeviceTest]"), again) >= 0);
    QVERIFY(window()->deviceTest().testing);
    QFile::remove(path);
}

void TestMainMenu::scanWatch()
{
    StandIn scan(QStringLiteral("VX_Scan"));
    QVERIFY(scan.install("marker=1\ncfg=StandInKey=42\n"));
    // Minimized on purpose: when the program ends, the launcher has to bring its window back,
    // which is checked below. Key events sent by the test still arrive.
    window()->showMinimized();
    const qsizetype from = log().size();
    QTest::keyClick(window(), Qt::Key_F1);
    // Read directly after the key, before the event loop can look at the marker, so the state must
    // still be Starting.
    QCOMPARE(window()->scanState(), Window::ScanState::Starting);
    QVERIFY(!window()->deviceTest().testing);
    QVERIFY(!window()->isButtonEnabled(0));
    QCOMPARE(window()->buttonCaption(0), QStringLiteral("Running..."));
    const QRect r = window()->buttonRect(0);
    const QRect caption = r.adjusted(0, int(0.6 * r.height()), 0, 0);
    window()->repaint();
    QVERIFY(countColour(shot(), caption, QColor(0, 255, 0)) > 20);

    QVERIFY(scan.waitEvent(QStringLiteral("marker")));
    QVERIFY(waitLogLine(QStringLiteral("Scanning module running finished"), from) >= 0);
    QCOMPARE(window()->scanState(), Window::ScanState::Running);
    QCOMPARE(window()->buttonCaption(0), QStringLiteral("Scanning"));
    window()->repaint();
    QVERIFY(countColour(shot(), caption, QColor(0, 255, 0)) > 20);
    // F1 while it runs starts nothing.
    QTest::keyClick(window(), Qt::Key_F1);
    QCOMPARE(scan.runs(), 1);

    scan.release();
    // The marker is already free when release() returns, while the launcher still has to find that
    // out at its next look.
    QVERIFY(!SingleInstance::isHeld());
    const qsizetype finished = waitLogLine(QStringLiteral("Scanning module finished"), from);
    QVERIFY(finished >= 0);
    QCOMPARE(window()->scanState(), Window::ScanState::Idle);
    QVERIFY(!window()->isMinimized());
    const qsizetype again = waitLogLine(QStringLiteral("Start device testing again"), finished);
    QVERIFY(again >= 0);
    QVERIFY(waitLogLine(QStringLiteral("Testing started [DeviceTest]"), again) >= 0);

    // What the acquisition program saved is kept, also in the file the launcher writes at its end.
    QCOMPARE(app()->settings()->value(QStringLiteral("StandInKey")), QStringLiteral("42"));
    // Saving writes the launcher's own values over the file. The key survives only if the launcher
    // took it in when the program ended, so the file is read again afterwards.
    QVERIFY(app()->settings()->save());
    QVERIFY(readTestFile(rootPath(QStringLiteral("VX.cfg"))).contains("StandInKey=42"));
    scan.remove();
}

void TestMainMenu::starterThatNeverTakesTheMarker()
{
    StandIn scan(QStringLiteral("VX_Scan"));
    QVERIFY(scan.install("marker=0\n"));
    const qsizetype from = log().size();
    QTest::keyClick(window(), Qt::Key_F1);
    QVERIFY(scan.waitArgs());
    // The program runs and has its arguments, but without the marker the launcher does not treat
    // it as running.
    QCOMPARE(window()->scanState(), Window::ScanState::Starting);
    // The timeout alone does not end the watch. It is the look after it that finds no marker and
    // returns to Idle, so the next search starts from this position.
    const qsizetype timeout = waitLogLine(QStringLiteral("Scanning module running timeout expired"), from);
    QVERIFY(timeout >= 0);
    QVERIFY(!log().mid(from).contains(QStringLiteral("Scanning module running finished")));
    // No marker at the next look either: back to rest.
    QVERIFY(waitLogLine(QStringLiteral("Scanning module finished"), timeout) >= 0);
    waitIdle();
    scan.remove();
}

// --- the map programs -------------------------------------------------------------------------

void TestMainMenu::mapLinks()
{
    LocalLinkServer *map = window()->mapLink();
    QVERIFY(map->isListening());
    QCOMPARE(map->port(), quint16(10001));
    // Both servers listen on the local machine only, so the map programs must run on the same
    // computer.
    QCOMPARE(map->listenAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(window()->trackEditorLink()->port(), quint16(10002));
    QCOMPARE(window()->trackEditorLink()->listenAddress(), QHostAddress(QHostAddress::LocalHost));

    StandIn viewer(QStringLiteral("VX_MapViewer"));
    QVERIFY(viewer.install("link=1\nkey=16777264\nsplit=1\n"));
    const qsizetype from = log().size();
    QTest::keyClick(window(), Qt::Key_F6);
    QVERIFY(viewer.waitArgs());
    QCOMPARE(viewer.args(), QStringList({QStringLiteral("mapmode=%1").arg(app()->mapMode()),
                                         QStringLiteral("parent=%1").arg(quint64(window()->winId())), QStringLiteral("port=10001")}));
    QVERIFY(viewer.waitEvent(QStringLiteral("sent")));
    // Half a key code, then the rest in a second write: one key.
    const qsizetype half = waitLogLine(QStringLiteral("2 bytes has been received from map module"), from);
    QVERIFY(half >= 0);
    // Two of the four bytes are no key yet: the launcher has to keep them until the rest arrives.
    QVERIFY(!log().mid(from).filter(QStringLiteral("Key code")).size());
    viewer.go();
    QVERIFY(waitLogLine(QStringLiteral("Key code 16777264 has been received"), half) >= 0);
    // The joined code must be reported once. Handling each write as a message of its own would
    // give a different list here.
    QCOMPARE(log().mid(from).filter(QStringLiteral("Key code")), QStringList{QStringLiteral("Key code 16777264 has been received")});

    // Asked again while connected: the restore byte, no second program.
    QTest::keyClick(window(), Qt::Key_F6);
    QVERIFY(viewer.waitEvent(QStringLiteral("received 01")));
    // Leaves time for a second byte to arrive, so that the list below can show there was only one.
    QTest::qWait(200);
    QCOMPARE(viewer.events().filter(QStringLiteral("received")), QStringList{QStringLiteral("received 01")});
    QCOMPARE(viewer.runs(), 1);
    QVERIFY(log().mid(from).contains(QStringLiteral("Map show command has been sent to the map window")));

    // Ended: the next request starts the program again, whose connection replaces the closed one.
    viewer.release();
    QVERIFY(waitLogLine(QStringLiteral("Map connection has been disconnected"), from) >= 0);
    QVERIFY(!map->isConnected());
    QVERIFY(viewer.install("link=1\n"));
    const qsizetype again = log().size();
    QTest::keyClick(window(), Qt::Key_F6);
    QVERIFY(viewer.waitEvent(QStringLiteral("connected")));
    QVERIFY(waitLogLine(QStringLiteral("Delete previous map connection"), again) >= 0);
    QVERIFY(QTest::qWaitFor([&] { return map->isConnected(); }, kWaitMs));
    QCOMPARE(viewer.runs(), 1);

    // A second client waits unserved while the first is connected.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, 10001);
    QVERIFY(second.waitForConnected(kWaitMs));
    // A complete and valid message of four bytes, highest byte first. If its key code is not
    // reported, the reason is that this client is not served.
    QByteArray frame(4, '\0');
    qToBigEndian(qint32(16777220), frame.data());
    second.write(frame);
    QVERIFY(second.waitForBytesWritten(kWaitMs));
    QVERIFY(waitLogLine(QStringLiteral("Map connection already exists"), again) >= 0);
    // Nothing can be awaited for something that must not happen, so the launcher gets 200 ms in
    // which a wrongly served key would reach the log.
    QTest::qWait(200);
    QVERIFY(!log().mid(from).contains(QStringLiteral("Key code 16777220 has been received")));
    QVERIFY(map->isConnected());
    viewer.remove();
}

void TestMainMenu::trackEditorLink()
{
    StandIn editor(QStringLiteral("VX_TrackEditor"));
    QVERIFY(editor.install("link=1\nkey=16777264\n"));
    QVERIFY(window()->isButtonEnabled(4));
    const qsizetype from = log().size();
    QTest::keyClick(window(), Qt::Key_F4);
    QVERIFY(editor.waitArgs());
    // Only the port is looked at here; it is the last argument. The full list without it is
    // compared in noServerNoPort().
    QCOMPARE(editor.args().last(), QStringLiteral("port=10002"));
    // This time the code comes in one write, so all four bytes are reported together.
    QVERIFY(waitLogLine(QStringLiteral("4 bytes has been received from track editor"), from) >= 0);
    QVERIFY(waitLogLine(QStringLiteral("Key code 16777264 has been received"), from) >= 0);
    QTest::keyClick(window(), Qt::Key_F4);
    QVERIFY(editor.waitEvent(QStringLiteral("received 01")));
    // The spelling is that of the launcher's own log line. The whole line is compared, so the two
    // texts have to be changed together.
    QVERIFY(log().mid(from).contains(QStringLiteral("TE show command has been sent to the tarck editor")));
    QCOMPARE(editor.runs(), 1);
    editor.remove();
}

void TestMainMenu::noServerNoPort()
{
    // A closed server gives the child no "port=" rather than one that may be a stranger's.
    window()->trackEditorLink()->closeConnection();
    window()->trackEditorLink()->server()->close();
    StandIn editor(QStringLiteral("VX_TrackEditor"));
    QVERIFY(editor.install("stay=0\n"));
    QTest::keyClick(window(), Qt::Key_F4);
    QVERIFY(editor.waitArgs());
    // The complete list is compared, so a "port=" argument of any value would fail.
    QCOMPARE(editor.args(), QStringList({QStringLiteral("mapmode=%1").arg(app()->mapMode()),
                                         QStringLiteral("parent=%1").arg(quint64(window()->winId()))}));
    editor.remove();
}


void TestMainMenu::failedSettingsSaveShownOnce()
{
    // A profile chosen in the launcher is saved at once. On a full disk (a file-size limit on
    // this process, which the log meets too) the file stays whole, and the window says so once,
    // with the file and the system's reason, without stopping the launcher.
    const QString cfg = rootPath(QStringLiteral("VX.cfg"));
    const int profile = app()->settings()->profile();
    // The file's bytes before the failed saves, to prove afterwards that nothing was cut off or
    // half written.
    const QByteArray before = readTestFile(cfg);
    {
        // The block limits how long the restriction lasts. It ends before the checks, so the log
        // and the later save can write again.
        FileSizeLimit limit(16);
        QVERIFY(limit.isSet());
        // Two profile changes mean two failed saves, while the count below allows one message
        // only.
        app()->setActiveProfile(3);
        app()->setActiveProfile(2);
    }
    QMessageBox *box = nullptr;
    // The message appears from the event loop, not inside setActiveProfile(), so it is searched
    // for by its object name until it is visible.
    QVERIFY(QTest::qWaitFor([&] {
        box = window()->findChild<QMessageBox *>(QStringLiteral("settingsNotSavedMessage"));
        return box && box->isVisible();
    }, kWaitMs));
    QCOMPARE(window()->findChildren<QMessageBox *>(QStringLiteral("settingsNotSavedMessage")).size(), 1);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QVERIFY(!box->isModal());
    // EFBIG is the system's error for a file grown beyond the allowed size, so the message must
    // carry the real cause of this failure.
    QCOMPARE(box->text(), SettingsSaveNotice::message(cfg, qt_error_string(EFBIG)));
    QCOMPARE(readTestFile(cfg), before);
    box->close();
    app()->setActiveProfile(profile);
    // Setting the profile back saves at once and now succeeds. The line is expected with the
    // file's CR LF ending.
    QVERIFY(readTestFile(cfg).contains(QStringLiteral("ActiveProfile=%1\r\n").arg(profile).toLatin1()));
}

int main(int argc, char **argv)
{
    // Each entry pairs a launcher command line with the test to run under it; the second names
    // scanArguments, whose rows differ there. "offscreen" is Qt's platform plugin that needs no
    // display.
    return runWindowTests(argc, argv, "offscreen", {{kSimulation, QString()}, {kChannels, QStringLiteral("scanArguments")}},
                          [](int testArgc, char **testArgv) {
                              // Created inside the function, so each call gets a test object with
                              // a window and a port blocker of its own.
                              TestMainMenu tests;
                              return QTest::qExec(&tests, testArgc, testArgv);
                          });
}

#include "tst_mainmenu.moc"
