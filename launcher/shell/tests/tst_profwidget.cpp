// The profiles menu and the profile set-up menu driven with mouse, keys and wheel: geometry,
// selection order, function keys, enable rules, value lines, the dialogs they run and how keys
// and turns reach those dialogs, and the external program started without a shell.
#include "profmenukit.h"

#include "addsetupformnew.h"
#include "ipsetupform.h"
#include "settingsfile.h"
#include "setupformnew.h"
#include "simulatorprocess.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A file that cannot be opened reads as an empty string, so a missing file fails the caller's
// contains() or comparison instead of stopping the test here.
QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Any name other than "profiles" gives the set-up menu, and only there does the profile number
// count; for "profiles" it is ignored. The rig must outlive the returned pointer.
ProfileMenuBase *menuOf(MenuRig &rig, const QString &which, int profile = 5)
{
    if (which == QLatin1String("profiles"))
        return rig.menu.get();
    return rig.setupMenu(profile);
}

// Hands the event straight to handleKey, so neither focus nor visibility matters. The selection
// has moved when this returns, but a button run by a function key may act only later, once the
// event loop turns; callers wait for that with QTRY_VERIFY.
void pressKey(ProfWidget &menu, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    menu.handleKey(&event);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// of the _data slot of the same name. Every test builds its own rig or host, so settings, flags
// and selection do not carry over from one row to the next.
class TestProfWidget : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data();
    void geometry();
    void captionAndValueRects();
    void pageKeysOrder_data();
    void pageKeysOrder();
    void wheelNotch_data();
    void wheelNotch();
    void functionKeyRunsBack();
    void mouseDrag();
    void captionFontFits_data();
    void captionFontFits();
    void functionKeyIgnoresGrey();
    void enableTable_data();
    void enableTable();
    void gpsButtonByProfile();
    void profileButtonSavesAndShowsValues();
    void valuesFromSimulatedUnit();
    void valueLines_data();
    void valueLines();
    void epsilonDialogByProfile_data();
    void epsilonDialogByProfile();
    void keysAndWheelReachDialog();
    void escapeBackAndStart();
    void additionalParameters();
    void basicSettingsCancelledKeepsNewAddress();
    void externalProgramWithoutShell();
    void externalProgramFailure_data();
    void externalProgramFailure();
    void optionsOpensMenu();
};

// Buttons are numbered down the left column, then down the right. The width is 1024 / 3 = 341, the
// height 768 / 6 = 128 with five rows or 768 / 5 = 153 with four. The rest is shared out as gaps:
// (1024 - 2 * 341) / 3 = 114 across, (768 - 5 * 128) / 6 = 21 or (768 - 4 * 153) / 5 = 31 down. So
// button 4 starts at 21 + 4 * (128 + 21) = 617 and the right column at 114 + 341 + 114 = 569.
void TestProfWidget::geometry_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("profiles 0") << "profiles" << 0 << QRect(114, 21, 341, 128);
    QTest::newRow("profiles 4") << "profiles" << 4 << QRect(114, 617, 341, 128);
    QTest::newRow("profiles 5") << "profiles" << 5 << QRect(569, 21, 341, 128);
    QTest::newRow("profiles 9") << "profiles" << 9 << QRect(569, 617, 341, 128);
    QTest::newRow("set-up 0") << "setup" << 0 << QRect(114, 31, 341, 153);
    QTest::newRow("set-up 3") << "setup" << 3 << QRect(114, 583, 341, 153);
    QTest::newRow("set-up 4 range") << "setup" << 4 << QRect(569, 31, 341, 153);
}

void TestProfWidget::geometry()
{
    QFETCH(QString, which);
    QFETCH(int, index);
    QFETCH(QRect, expected);
    MenuRig rig;
    ProfileMenuBase *menu = menuOf(rig, which);
    QCOMPARE(menu->size(), QSize(1024, 768));
    // The rectangles are worked out by the first painting, which grab() forces. A test that aims
    // the mouse at buttonRects therefore has to grab first, or it gets null rectangles.
    QVERIFY(menu->buttonRects.value(index).isNull());
    menu->grab();
    QCOMPARE(menu->buttonRects.value(index), expected);
    QVERIFY(rig.host.fixture.logged(which == QLatin1String("profiles") ? QStringLiteral("Button 341x128  dists 114, 21")
                                                                       : QStringLiteral("Button 341x153  dists 114, 31")));
}

// Button 0 covers rows 31 to 183. The caption takes 91 rows (0.6 * 153 = 91.8, cut down) and the
// value 61 (0.4 * 153 = 61.2), but the value starts at 116, so the two share rows 116 to 121.
// QRect::bottom() is the last row inside, hence 31 + 91 - 1 = 121.
void TestProfWidget::captionAndValueRects()
{
    MenuRig rig;
    ProfSetupWidget *menu = rig.setupMenu(5);
    QCOMPARE(menu->valueText(0), QStringLiteral("511"));
    const QRect caption = menu->captionRect(0);
    const QRect value = menu->valueRect(0);
    QCOMPARE(caption.top(), 31);
    QCOMPARE(caption.bottom(), 121);
    QCOMPARE(value.top(), 116);
    QCOMPARE(value.bottom(), 176);
    QCOMPARE(value.left(), 114);
    QCOMPARE(value.width(), 341);
}

// The page keys go row by row, left button then right, although the numbers run down the columns:
// with five rows 0 is followed by 0 + 5, then 1. With nothing selected, Page Down begins at the
// first button and Page Up at the last. The final entry of each list is the step that wraps round.
void TestProfWidget::pageKeysOrder_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("profiles down") << "profiles" << int(Qt::Key_PageDown) << QList<int>{0, 5, 1, 6, 2, 7, 3, 8, 4, 9, 0};
    QTest::newRow("profiles up") << "profiles" << int(Qt::Key_PageUp) << QList<int>{9, 4, 8, 3, 7, 2, 6, 1, 5, 0, 9};
    QTest::newRow("set-up down") << "setup" << int(Qt::Key_PageDown) << QList<int>{0, 4, 1, 5, 2, 6, 3, 7, 0};
    QTest::newRow("set-up up") << "setup" << int(Qt::Key_PageUp) << QList<int>{7, 3, 6, 2, 5, 1, 4, 0, 7};
}

void TestProfWidget::pageKeysOrder()
{
    QFETCH(QString, which);
    QFETCH(int, key);
    QFETCH(QList<int>, order);
    MenuRig rig;
    // Profile 2 has no button 6 in the set-up menu, yet the expected order still contains 6: the
    // selection stops at an absent button's place, so the order is the same for that profile too.
    ProfileMenuBase *menu = menuOf(rig, which, 2);
    QList<int> seen;
    for (int i = 0; i < order.size(); ++i) {
        // The profiles menu hands keys on to the set-up menu while that is shown.
        pressKey(*rig.menu, key);
        seen << menu->selectedButton;
    }
    QCOMPARE(seen, order);
    QVERIFY(menu->selectionTimer->isActive());
}

// Qt counts 120 for one notch of an ordinary wheel. Small turns such as 30 or 44 do nothing, and
// one event moves the selection by one step at most, so 480 still gives 0 and not a fourth button.
// A negative turn goes forward from no selection to 0, a positive one back to 9.
void TestProfWidget::wheelNotch_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("selected");
    QTest::newRow("30 nothing") << -30 << -1;
    QTest::newRow("44 nothing") << 44 << -1;
    QTest::newRow("120 toward the user") << -120 << 0;
    QTest::newRow("480 one step") << -480 << 0;
    QTest::newRow("120 away from the user") << 120 << 9;
}

void TestProfWidget::wheelNotch()
{
    QFETCH(int, delta);
    QFETCH(int, selected);
    MenuRig rig;
    turn(delta, [&](QWheelEvent *e) { rig.menu->handleWheel(e); });
    QCOMPARE(rig.menu->selectedButton, selected);
}

// A function key works in two stages. First its button is marked as pressed and the selection is
// dropped, while the menu stays up; then, from the event loop, the button runs and the mark is
// cleared. Page Down comes first so that there is a selection to be dropped.
void TestProfWidget::functionKeyRunsBack()
{
    MenuRig rig;
    rig.menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.menu.get()));
    QSignalSpy closed(rig.menu.get(), &ProfWidget::winClosed);
    pressKey(*rig.menu, Qt::Key_PageDown);
    pressKey(*rig.menu, Qt::Key_F3);
    QCOMPARE(rig.menu->pressedButton, 4);
    QVERIFY(rig.menu->buttonPressed);
    QCOMPARE(rig.menu->selectedButton, -1);
    QVERIFY(rig.menu->isVisible());
    // Drawn pressed meanwhile: the "on" face, lighter than the "off" face of button 0.
    const QImage shot = rig.menu->grab().toImage();
    const QRect back = rig.menu->buttonRects.value(4);
    const QRect concrete = rig.menu->buttonRects.value(0);
    // Both faces are sampled at the same offset in buttons of equal size, 12 rows below the upper
    // edge, so the difference comes from the pressed state and not from the place.
    const QPoint inside(back.width() / 2, 12);
    QVERIFY(qGray(shot.pixel(back.topLeft() + inside)) > qGray(shot.pixel(concrete.topLeft() + inside)) + 60);
    QTRY_VERIFY(!rig.menu->isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(rig.menu->pressedButton, -1);
    QVERIFY(!rig.menu->buttonPressed);
}

void TestProfWidget::mouseDrag()
{
    MenuRig rig;
    // Flag 10 off makes button 7 grey, while sensor type 0 means that no odometer is wanted, which
    // leaves "Start" enabled. The drag needs both a grey button and live ones.
    rig.host.setDeviceFlag(10, '0');
    rig.host.set("DispSensorType", QStringLiteral("0"));
    rig.menu->show();
    rig.menu->grab();
    QSignalSpy closed(rig.menu.get(), &ProfWidget::winClosed);
    auto at = [&](int index) { return rig.menu->buttonRects.value(index).center(); };
    auto move = [&](const QPoint &p) {
        // A move has no button of its own, hence Qt::NoButton, but the held left button must be in
        // the button state for this to be a drag.
        QMouseEvent event(QEvent::MouseMove, p, rig.menu->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(rig.menu.get(), &event);
    };
    QTest::mousePress(rig.menu.get(), Qt::LeftButton, Qt::NoModifier, at(0));
    QCOMPARE(rig.menu->pressedButton, 0);
    // Over a grey button nothing changes; over an enabled one it becomes the pressed one.
    QVERIFY(!rig.menu->isButtonEnabled(7));
    move(at(7));
    QCOMPARE(rig.menu->pressedButton, 0);
    move(at(4));
    QCOMPARE(rig.menu->pressedButton, 4);
    // The release runs the button the moves left pressed, wherever it happens.
    QTest::mouseRelease(rig.menu.get(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // The release is at (2, 2), outside the buttons, and still closes the menu through "Back", the
    // last enabled button the drag passed over.
    QTRY_COMPARE(closed.count(), 1);
    // Dragged off every button: nothing is pressed and the release runs nothing.
    rig.menu->show();
    QSignalSpy started(rig.menu.get(), &ProfWidget::startScan);
    QTest::mousePress(rig.menu.get(), Qt::LeftButton, Qt::NoModifier, at(9));
    QCOMPARE(rig.menu->pressedButton, 9);
    move(QPoint(2, 2));
    QCOMPARE(rig.menu->pressedButton, -1);
    QVERIFY(!rig.menu->buttonPressed);
    // Releasing over "Start" does not bring the lost press back: no move over the button came
    // before it, and the release runs only what is still marked as pressed.
    QTest::mouseRelease(rig.menu.get(), Qt::LeftButton, Qt::NoModifier, at(9));
    QCOMPARE(started.count(), 0);
    // Pressed and released on it, "Start" starts at once.
    QTest::mouseClick(rig.menu.get(), Qt::LeftButton, Qt::NoModifier, at(9));
    QCOMPARE(started.count(), 1);
}

void TestProfWidget::captionFontFits_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QSize>("size");
    QTest::newRow("profiles 1024") << "profiles" << QSize(1024, 768);
    QTest::newRow("profiles 800") << "profiles" << QSize(800, 600);
    QTest::newRow("set-up 1024") << "setup" << QSize(1024, 768);
    QTest::newRow("set-up wide and low") << "setup" << QSize(1600, 300);
}

void TestProfWidget::captionFontFits()
{
    QFETCH(QString, which);
    QFETCH(QSize, size);
    MenuRig rig;
    ProfileMenuBase *menu = menuOf(rig, which, 3);
    menu->resize(size);
    menu->grab();
    QVERIFY(!menu->needsLayout);
    const bool setup = which == QLatin1String("setup");
    // The division is done in whole numbers before it becomes a double, 1024 / 3 = 341 and not
    // 341.33, so that the limits below are taken from the same button size the menu lays out.
    const double bw = size.width() / 3;
    const double bh = size.height() / (setup ? 5 : 6);
    // The longest caption line and the most lines, found here from the captions themselves.
    QString longest;
    int lines = 0;
    for (int i = 0; i < menu->buttonCount(); ++i) {
        const QStringList parts = menu->buttonCaption(i).split(QLatin1Char('\n'));
        lines = qMax(lines, int(parts.size()));
        // Length is counted in characters, not pixels, and only a strictly longer line replaces
        // the one found, so the first of several equally long lines stays.
        for (const QString &part : parts)
            if (part.size() > longest.size())
                longest = part;
    }
    QCOMPARE(longest, setup ? QStringLiteral("Sample number") : QStringLiteral("User's settings"));
    const QString framed = QLatin1Char(' ') + longest + QLatin1Char(' ');
    // True once the text has reached a limit, not while it is still below it. The width limit is
    // 0.9 of the button, 306.9 pixels for 341. For height, the set-up menu counts all the
    // caption's lines against 0.6 of the button, as the value needs the rest; the profiles menu
    // takes one line against 0.9.
    auto fits = [&](int pointSize) {
        QFont font = menu->font();
        font.setPointSize(pointSize);
        const QFontMetrics m(font);
        if (m.horizontalAdvance(framed) >= 0.9 * bw)
            return true;
        return setup ? m.lineSpacing() * lines >= 0.6 * bh : m.boundingRect(framed).height() >= 0.9 * bh;
    };
    const int chosen = menu->captionPointSize;
    // Keeps chosen - 1 a valid point size for the last check. The two checks after this one say
    // that the menu takes the first size to reach a limit: one point less must still be under
    // both.
    QVERIFY(chosen > 1);
    QVERIFY(fits(chosen));
    QVERIFY(!fits(chosen - 1));
}

// With no range known, button 4 is grey and a click on it is ignored, but its function key opens
// the range dialog all the same. The enable rule holds for the mouse here, not for F3.
void TestProfWidget::functionKeyIgnoresGrey()
{
    MenuRig rig;
    ProfSetupWidget *setup = rig.setupMenu(5);
    QVERIFY(!setup->isButtonEnabled(4));
    // The wait inside the action keeps the event loop going until pressedButton is -1 again, that
    // is until the button has run and its dialog is gone. Without it the action would end before
    // the dialog had come up.
    const QString dialog = runModal([&] {
        pressKey(*rig.menu, Qt::Key_F3);
        QTRY_VERIFY(setup->pressedButton == -1);
    }, [](QWidget *) {});
    QCOMPARE(dialog, QStringLiteral("RangeForm"));
    QVERIFY(!setup->dialogOpen);
}

void TestProfWidget::enableTable_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("profile");
    // Numbers of the device flags to switch off, separated by commas; flags that are not listed
    // keep the rig's values.
    QTest::addColumn<QString>("flagsOff");
    QTest::addColumn<QString>("dispSensorType");
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("tall");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("Vorlane 32 without odometer unit") << "profiles" << 5 << "10" << "0" << "x" << 10 << 7 << false;
    QTest::newRow("Vorlane 32 with odometer unit") << "profiles" << 5 << "" << "0" << "x" << 10 << 7 << true;
    QTest::newRow("cross-section without program") << "profiles" << 5 << "" << "0" << "" << 10 << 8 << false;
    // Any text in the setting is enough to enable the button; whether such a program exists shows
    // only when it is run.
    QTest::newRow("cross-section with program") << "profiles" << 5 << "" << "0" << "x" << 10 << 8 << true;
    // Flags 2 and 4 stand in for each other: "Start" goes grey only when both are off, in both
    // menus. Flag 10 matters to "Start" only when the sensor type is 1, as the two odometer rows
    // show.
    QTest::newRow("start without 2 and 4") << "profiles" << 5 << "2,4" << "0" << "x" << 10 << 9 << false;
    QTest::newRow("start without 2") << "profiles" << 5 << "2" << "0" << "x" << 10 << 9 << true;
    QTest::newRow("start odometer wanted, none") << "profiles" << 5 << "10" << "1" << "x" << 10 << 9 << false;
    QTest::newRow("start odometer not wanted") << "profiles" << 5 << "10" << "0" << "x" << 10 << 9 << true;
    QTest::newRow("set-up start without 2 and 4") << "setup" << 5 << "2,4" << "0" << "x" << 10 << 7 << false;
    QTest::newRow("set-up start without 4") << "setup" << 5 << "4" << "0" << "x" << 10 << 7 << true;
    QTest::newRow("range tall 0") << "setup" << 5 << "" << "0" << "x" << 0 << 4 << false;
    QTest::newRow("range tall 10") << "setup" << 5 << "" << "0" << "x" << 10 << 4 << true;
    QTest::newRow("3D in Concrete") << "setup" << 0 << "" << "0" << "x" << 10 << 6 << false;
    QTest::newRow("GPS in Geophysics") << "setup" << 4 << "" << "0" << "x" << 10 << 6 << true;
}

void TestProfWidget::enableTable()
{
    QFETCH(QString, which);
    QFETCH(int, profile);
    QFETCH(QString, flagsOff);
    QFETCH(QString, dispSensorType);
    QFETCH(QString, program);
    QFETCH(int, tall);
    QFETCH(int, index);
    QFETCH(bool, enabled);
    MenuRig rig;
    for (const QString &n : flagsOff.split(QLatin1Char(','), Qt::SkipEmptyParts))
        rig.host.setDeviceFlag(n.toInt(), '0');
    rig.host.set("DispSensorType", dispSensorType);
    rig.host.set("ExternalProgram", program);
    rig.test->tall[0] = tall;
    ProfileMenuBase *menu = menuOf(rig, which, profile);
    QCOMPARE(menu->isButtonEnabled(index), enabled);
    // A grey button ignores a click.
    menu->grab();
    const QPoint centre = menu->buttonRects.value(index).center();
    // Only a press, with no release, so the state can be read without running the button and
    // opening its dialog.
    QTest::mousePress(menu, Qt::LeftButton, Qt::NoModifier, centre);
    QCOMPARE(menu->pressedButton, enabled ? index : -1);
    QCOMPARE(menu->buttonPressed, enabled);
}

// Changes the profile under a set-up menu that has already been drawn. Button 6 exists in profile
// 0 and its centre is kept, so that the same point can be tried again in profile 2, where the
// button is gone.
void TestProfWidget::gpsButtonByProfile()
{
    MenuRig rig;
    ProfSetupWidget *setup = rig.setupMenu(0);
    QCOMPARE(setup->buttonCaption(6), QStringLiteral("3D"));
    QCOMPARE(setup->buttonToolTip(6), QStringLiteral("3D mode"));
    setup->grab();
    const QPoint centre = setup->buttonRects.value(6).center();
    QVERIFY(!centre.isNull());

    // Tunnel: no button 6, whatever an earlier drawing left behind.
    rig.host.setActiveProfile(2);
    setup->grab();
    QCOMPARE(setup->buttonCaption(6), QStringLiteral("GPS, video"));
    // The caption is still returned for the absent button, but it must not take part in the search
    // for the longest line, or it would influence the font size of the others.
    QVERIFY(!rig.host.fixture.log.filter(QStringLiteral("Max length line")).last().contains(QStringLiteral("GPS")));
    QTest::mousePress(setup, Qt::LeftButton, Qt::NoModifier, centre);
    QCOMPARE(setup->pressedButton, -1);
    QHelpEvent help(QEvent::ToolTip, centre, setup->mapToGlobal(centre));
    // The event starts out accepted, so a false afterwards can only mean that it was refused.
    // sendEvent still returns true, because the event was recognised; only the accepted flag tells
    // whether a tip was shown.
    help.setAccepted(true);
    QVERIFY(QCoreApplication::sendEvent(setup, &help));
    QVERIFY(!help.isAccepted());
    // The selection stops at its place; Return there does nothing.
    for (int i = 0; i < 6; ++i)
        pressKey(*rig.menu, Qt::Key_PageDown);
    // Six steps from no selection go 0, 4, 1, 5, 2, 6.
    QCOMPARE(setup->selectedButton, 6);
    const QString dialog = runModal([&] { pressKey(*rig.menu, Qt::Key_Return); }, [](QWidget *) {});
    QCOMPARE(dialog, QString());

    // Another button shows its tool tip.
    const QPoint range = setup->buttonRects.value(4).center();
    QHelpEvent rangeHelp(QEvent::ToolTip, range, setup->mapToGlobal(range));
    QCoreApplication::sendEvent(setup, &rangeHelp);
    QVERIFY(rangeHelp.isAccepted());
}

void TestProfWidget::profileButtonSavesAndShowsValues()
{
    MenuRig rig;
    rig.test->tall[0] = 10;
    rig.host.set("Roads.TallStep1", QStringLiteral("2"));
    rig.menu->show();
    rig.menu->grab();
    QSignalSpy repaint(rig.menu.get(), &ProfWidget::repaintParent);
    const QPoint highway = rig.menu->buttonRects.value(5).center();
    QTest::mouseClick(rig.menu.get(), Qt::LeftButton, Qt::NoModifier, highway);
    // Read from the file on disk, so the click has to have saved the profile by the time it
    // returns. The button's number is not the profile's: button 5 stands for profile 3.
    QVERIFY(fileText(rig.host.settings()->filePath()).contains(QStringLiteral("ActiveProfile=3")));
    QVERIFY(rig.menu->setupMenuShown);
    QCOMPARE(repaint.count(), 1);
    ProfSetupWidget *setup = rig.menu->setupMenu;
    QVERIFY(setup && setup->isVisible());
    // Buttons 3, 6 and 7 are left out because they have no value line; valueLines() checks that
    // theirs stay empty.
    QStringList values;
    for (int i : {0, 1, 2, 4, 5})
        values << setup->valueText(i);
    QCOMPARE(values, (QStringList{"511", "5", "No odometer", "40 ns", "Continuous"}));
    // The profiles menu draws nothing while the set-up menu is up, and a click only hands over.
    QTest::mouseClick(rig.menu.get(), Qt::LeftButton, Qt::NoModifier, highway);
    QCOMPARE(rig.menu->pressedButton, -1);
}

// The same values as in profileButtonSavesAndShowsValues(), but here the 10 behind "40 ns" comes
// from a simulated unit through the device test instead of being written into the field.
void TestProfWidget::valuesFromSimulatedUnit()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--tall"), QStringLiteral("10")}));
    MenuRig rig(true);
    // The port has to be set before the testing starts, so that the device test talks to this
    // simulator.
    rig.test->radarPort = sim.port;
    rig.host.set("Roads.TallStep1", QStringLiteral("2"));
    rig.test->startTesting();
    QTRY_VERIFY_WITH_TIMEOUT(rig.test->tall[0] == 10, 30000);
    // The reading outlasts the testing: the range button checked below stays enabled and still
    // shows 40 ns.
    rig.test->stopTesting();
    rig.menu->show();
    rig.menu->grab();
    QTest::mouseClick(rig.menu.get(), Qt::LeftButton, Qt::NoModifier, rig.menu->buttonRects.value(5).center());
    QVERIFY(fileText(rig.host.settings()->filePath()).contains(QStringLiteral("ActiveProfile=3")));
    ProfSetupWidget *setup = rig.menu->setupMenu;
    QVERIFY(setup->isButtonEnabled(4));
    QStringList values;
    for (int i : {0, 1, 2, 4, 5})
        values << setup->valueText(i);
    QCOMPARE(values, (QStringList{"511", "5", "No odometer", "40 ns", "Continuous"}));
}

void TestProfWidget::valueLines_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ODO-1") << "DispSensorTypeEx" << "3" << 2 << "ODO-1";
    QTest::newRow("Encoder") << "DispSensorTypeEx" << "8" << 2 << "Encoder";
    // A number without a known name gives "?" instead of an empty line or a neighbouring name;
    // "mode 3" below checks the same for the write mode.
    QTest::newRow("odometer 9") << "DispSensorTypeEx" << "9" << 2 << "?";
    QTest::newRow("by move") << "WriteMode" << "1" << 5 << "By move";
    QTest::newRow("by step") << "WriteMode" << "2" << 5 << "By step";
    QTest::newRow("mode 3") << "WriteMode" << "3" << 5 << "?";
    QTest::newRow("epsilon 6.5") << "Epsilon" << "6.5" << 1 << "6.5";
    QTest::newRow("samples 1024") << "SamplesNum" << "1024" << 0 << "1024";
    // Each row has to set some key, and this one has no bearing on the result: the range shows "?"
    // because no unit has reported one.
    QTest::newRow("no range without unit") << "SamplesNum" << "511" << 4 << "?";
    QTest::newRow("two channels") << "SamplesNum" << "1024" << 4 << "40 ns, 80 ns";
}

void TestProfWidget::valueLines()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, index);
    QFETCH(QString, expected);
    MenuRig rig;
    // The row's name decides whether the two ranges are filled in, so renaming the row in the
    // table would change what it tests. The values 10 and 20 give 40 ns and 80 ns, joined by a
    // comma.
    if (QByteArray(QTest::currentDataTag()) == "two channels") {
        rig.test->tall[0] = 10;
        rig.test->tall[1] = 20;
    }
    // The temporary byte array lives until the end of this statement, so the pointer is valid for
    // the whole call.
    rig.host.set(key.toLatin1().constData(), value);
    ProfSetupWidget *setup = rig.setupMenu(5);
    QCOMPARE(setup->valueText(index), expected);
    for (int i : {3, 6, 7})
        QCOMPARE(setup->valueText(i), QString());
}

void TestProfWidget::epsilonDialogByProfile_data()
{
    QTest::addColumn<int>("profile");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Concrete") << 0 << "EpsilonForm";
    QTest::newRow("Tunnel") << 2 << "EpsilonForm";
    QTest::newRow("Highway") << 3 << "EpsilonForm";
    QTest::newRow("Vorlane 32") << 1 << "EpsilonTableForm";
    QTest::newRow("Geophysics") << 4 << "EpsilonTableForm";
    QTest::newRow("User's settings") << 5 << "EpsilonTableForm";
}

// dialogOpen must be true while the dialog is up, which the second function checks from inside it.
// A QVERIFY that fails in a lambda leaves only the lambda, but the test is still recorded as
// failed.
void TestProfWidget::epsilonDialogByProfile()
{
    QFETCH(int, profile);
    QFETCH(QString, dialog);
    MenuRig rig;
    ProfSetupWidget *setup = rig.setupMenu(profile);
    const QString shown = runModal([&] {
        pressKey(*rig.menu, Qt::Key_F4);
        QTRY_VERIFY(setup->pressedButton == -1);
    }, [&](QWidget *) { QVERIFY(setup->dialogOpen); });
    QCOMPARE(shown, dialog);
}

void TestProfWidget::keysAndWheelReachDialog()
{
    MenuRig rig;
    ProfSetupWidget *setup = rig.setupMenu(5);
    QSignalSpy sentKeys(setup, &ProfSetupWidget::sendKeyEvent);
    // Set by the last line of the dialog's function, so it also stays false if an earlier check in
    // there fails and returns.
    bool rejected = false;
    const QString shown = runModal([&] {
        pressKey(*rig.menu, Qt::Key_F1);
        QTRY_VERIFY(setup->pressedButton == -1);
    }, [&](QWidget *dialog) {
        // A turn given to the menus shows the dialog's cursor.
        turn(-120, [&](QWheelEvent *e) { rig.menu->handleWheel(e); });
        // The setting is 511 samples, so the cursor has to appear on that choice. The first turn
        // only makes the cursor visible there.
        auto *checked = dialog->findChild<QRadioButton *>(QStringLiteral("rb511"));
        QVERIFY(checked && checked->styleSheet().contains(QStringLiteral("background-color: black")));
        // Shift+F3 in the dialog: the set-up menu's service key, once, and not sent back.
        QTest::keyClick(dialog, Qt::Key_F3, Qt::ShiftModifier);
        // The dialog passes the service key to the set-up menu, which could pass keys back to the
        // dialog in turn. The count of 0 sent keys shows that it does not, so the key cannot go
        // round in a circle.
        QCOMPARE(rig.host.serviceKeys, QStringList{QStringLiteral("up")});
        QCOMPARE(sentKeys.count(), 0);
        // Escape through the menus: the first hides the cursor, the second rejects.
        pressKey(*rig.menu, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        pressKey(*rig.menu, Qt::Key_Escape);
        // Both Escapes took the whole way: profiles menu, set-up menu, sendKeyEvent, dialog.
        QCOMPARE(sentKeys.count(), 2);
        rejected = !dialog->isVisible();
    });
    QCOMPARE(shown, QStringLiteral("PointsNumForm"));
    QVERIFY(rejected);
    QVERIFY(!setup->dialogOpen);
    // Without a dialog the service keys act in the menu itself.
    pressKey(*rig.menu, Qt::Key_F1, Qt::ShiftModifier);
    QCOMPARE(rig.host.serviceKeys.last(), QStringLiteral("gpio2"));
}

void TestProfWidget::escapeBackAndStart()
{
    MenuRig rig;
    rig.menu->show();
    ProfSetupWidget *setup = rig.setupMenu(5);
    setup->show();
    QSignalSpy repaint(rig.menu.get(), &ProfWidget::repaintParent);
    // The profiles menu gets the key but hands it to the set-up menu, so Escape goes back one
    // level: the profiles menu itself stays open and asks its parent for a repaint.
    pressKey(*rig.menu, Qt::Key_Escape);
    QVERIFY(!setup->isVisible());
    QVERIFY(!rig.menu->setupMenuShown);
    QCOMPARE(repaint.count(), 1);
    QVERIFY(rig.menu->isVisible());

    // "Start" in the set-up menu starts the scan through the profiles menu, which closes.
    rig.menu->showSetupMenu();
    QSignalSpy started(rig.menu.get(), &ProfWidget::startScan);
    setup->grab();
    QTest::mouseClick(setup, Qt::LeftButton, Qt::NoModifier, setup->buttonRects.value(7).center());
    QCOMPARE(started.count(), 1);
    QVERIFY(!rig.menu->isVisible());
    // The scan has been started and the profiles menu closed by the time the click returns; the
    // set-up menu may need a turn of the event loop to disappear.
    QTRY_VERIFY(!setup->isVisible());
}

void TestProfWidget::additionalParameters()
{
    MenuRig rig;
    bool openDuring = false;
    int forwarded = 0;
    connect(rig.menu.get(), &ProfWidget::sendWheelEvent, this, [&] { ++forwarded; });
    // Takes the place of the real dialog and runs while the menu believes one is open. A turn of
    // the wheel in that time must go out as sendWheelEvent and leave the menu's own selection at
    // -1.
    rig.menu->openSettingsDialog = [&](ProfWidget &menu) {
        openDuring = menu.settingsDialogOpen;
        turn(-120, [&](QWheelEvent *e) { menu.handleWheel(e); });
    };
    pressKey(*rig.menu, Qt::Key_F5);
    QTRY_VERIFY(rig.menu->pressedButton == -1);
    QVERIFY(openDuring);
    QCOMPARE(forwarded, 1);
    QVERIFY(!rig.menu->settingsDialogOpen);
    QCOMPARE(rig.menu->selectedButton, -1);
}

void TestProfWidget::basicSettingsCancelledKeepsNewAddress()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--tall"), QStringLiteral("10")}));
    MenuRig rig(true);
    rig.test->radarPort = sim.port;
    rig.test->startTesting();
    QTRY_VERIFY_WITH_TIMEOUT(rig.test->tall[0] == 10, 30000);
    const auto requestsFor = [&sim](const char *address) {
        return sim.log().count(QStringLiteral("CHANGEIP ") + QLatin1String(address));
    };
    // None before the dialogs are used, so the requests counted at the end all come from the
    // address entered there.
    QCOMPARE(requestsFor("10.0.0.9"), 0);
    rig.menu->grab();
    // Basic settings -> additional settings -> antenna address: a new address accepted there,
    // then both settings dialogs cancelled.
    int step = 0;
    bool wheelReached = false;
    QTimer poll;
    poll.setInterval(10);
    // The click that opens the first dialog returns only after that dialog has closed, so this
    // timer does the work from inside the nested event loops. The steps run 0 basic, 1 additional,
    // 2 address, 3 additional again, 4 basic again, 5 done. The step tells the first visit to a
    // dialog from the second, and it moves on before the click so that the next tick does not
    // click again.
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *basic = qobject_cast<SetupFormNew *>(modal)) {
            if (step == 0) {
                turn(-120, [&](QWheelEvent *e) { rig.menu->handleWheel(e); });
                wheelReached = basic->cursor->highlightVisible;
                step = 1;
                // The click is put off until this slot has returned. Clicked directly, the button
                // would run the next dialog inside the slot, and the timer could not fire to
                // operate it.
                QTimer::singleShot(0, basic->btAddition, &QPushButton::click);
            } else if (step == 4) {
                step = 5;
                QTimer::singleShot(0, basic->btCancel, &QPushButton::click);
            }
        } else if (auto *additional = qobject_cast<AddSetupFormNew *>(modal)) {
            if (step == 1) {
                step = 2;
                QTimer::singleShot(0, additional->btSetIPAddress, &QPushButton::click);
            } else if (step == 3) {
                step = 4;
                QTimer::singleShot(0, additional->btCancel, &QPushButton::click);
            }
        } else if (auto *network = qobject_cast<IPSetupForm *>(modal)) {
            if (step == 2) {
                step = 3;
                network->leIP->setText(QStringLiteral("10.0.0.9"));
                QTimer::singleShot(0, network->btOk, &QPushButton::click);
            }
        }
    });
    poll.start();
    QTest::mouseClick(rig.menu.get(), Qt::LeftButton, Qt::NoModifier, rig.menu->buttonRects.value(3).center());
    poll.stop();
    QCOMPARE(step, 5);
    QVERIFY(wheelReached);
    QVERIFY(!rig.menu->settingsDialogOpen);
    // The address was accepted in its own dialog, so it is saved and stays saved although both
    // dialogs around it were cancelled.
    QVERIFY(fileText(rig.host.path("VX.cfg")).contains(QLatin1String("RadarIP=10.0.0.9")));
    // The unit is asked three more times to take the new address.
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("10.0.0.9"), 3, 30000);
    // Time for a fourth request to show up, since the wait above ends as soon as the third is
    // seen.
    QTest::qWait(200);
    QCOMPARE(requestsFor("10.0.0.9"), 3);
    rig.test->stopTesting();
}

void TestProfWidget::externalProgramWithoutShell()
{
    MenuRig rig;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("args"));
    const QString script = dir.filePath(QStringLiteral("standin"));
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Writes one argument to a line, so that blanks inside an argument can be told from the
        // gaps between arguments. The list is built under another name and then renamed, so the
        // wait for the file cannot catch it half written. The block around this closes the script
        // before it is run; Linux refuses to execute a file that is still open for writing.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1.tmp\"\nmv \"%1.tmp\" \"%1\"\n")
                    .arg(out)
                    .toUtf8());
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString marker = dir.filePath(QStringLiteral("ran"));
    // Only quotes and blanks have a meaning in this command line. A shell would take the semicolon
    // as the end of a command and run both touch calls, which would create the marker file.
    rig.host.set("ExternalProgram", QStringLiteral("\"%1\" \"two words\" ; $(touch %2) `touch %2`").arg(script, marker));
    rig.menu->grab();
    QTest::mouseClick(rig.menu.get(), Qt::LeftButton, Qt::NoModifier, rig.menu->buttonRects.value(8).center());
    QTRY_VERIFY(QFile::exists(out));
    // Six arguments: the quoted pair stays one, and the other pieces are cut at the blanks alone,
    // with brackets and backquotes still attached to the marker's path.
    QCOMPARE(fileText(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"two words", ";", "$(touch", marker + QStringLiteral(")"), "`touch", marker + QStringLiteral("`")}));
    QVERIFY(!QFile::exists(marker));
}

// Two ways to fail: a program that does not exist, and a setting that is not empty, so the button
// is enabled, but holds no program name at all.
void TestProfWidget::externalProgramFailure_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::newRow("missing program") << "/nonexistent/vx-recall --file \"a b\"";
    QTest::newRow("only blanks") << "   ";
}

void TestProfWidget::externalProgramFailure()
{
    QFETCH(QString, commandLine);
    MenuRig rig;
    rig.host.set("ExternalProgram", commandLine);
    QString text;
    // Page Up from no selection: "Start", "Back", "Cross-section\nrecall".
    const QString shown = runModal([&] {
        for (int i = 0; i < 3; ++i)
            pressKey(*rig.menu, Qt::Key_PageUp);
        QCOMPARE(rig.menu->selectedButton, 8);
        pressKey(*rig.menu, Qt::Key_Return);
    },
                                   [&](QWidget *box) {
                                       if (auto *message = qobject_cast<QMessageBox *>(box))
                                           text = message->text();
                                   });
    QCOMPARE(shown, QStringLiteral("QMessageBox"));
    // The message repeats the setting exactly as it was entered, quotes and blanks included, not
    // the pieces it was split into.
    QCOMPARE(text, QStringLiteral("Cannot run program: ") + commandLine);
}

// Stands in for the launcher's window and counts the calls that come back from the menu.
class FakeWindow : public QWidget
{
    Q_OBJECT
public:
    int starts = 0;
    int shows = 0;
    int repaints = 0;
public slots:
    void startScanSlot() { ++starts; }
    void showButtons() { ++shows; }
    void repaintWindow() { ++repaints; }
};

void TestProfWidget::optionsOpensMenu()
{
    MenuHost host;
    CDeviceTest test(host, host.fixture.options());
    FakeWindow window;
    ProfWidget *menu = nullptr;
    host.set("NewInterface", QStringLiteral("No"));
    // With the old interface chosen, the call returns false and must leave the caller's pointer
    // null: no menu is built in advance.
    QVERIFY(!showProfilesMenu(&window, menu, host, &test, QRect(0, 0, 1024, 768)));
    QVERIFY(!menu);
    host.set("NewInterface", QStringLiteral("Yes"));
    QVERIFY(showProfilesMenu(&window, menu, host, &test, QRect(0, 0, 1024, 768)));
    QVERIFY(menu && menu->isVisible());
    ProfWidget *first = menu;
    menu->close();
    QCOMPARE(window.shows, 1);
    QVERIFY(showProfilesMenu(&window, menu, host, &test, QRect(0, 0, 1024, 768)));
    // Closing only hides the menu. The next opening has to find it through the caller's pointer
    // and show the same object again.
    QCOMPARE(menu, first);
    pressKey(*menu, Qt::Key_PageUp);
    pressKey(*menu, Qt::Key_Return);
    // Exactly one start after two openings: connecting the signals again at the second opening
    // would make this 2.
    QCOMPARE(window.starts, 1);

    // Over a real window: inside its client area, the right quarter left free.
    FakeWindow main;
    main.resize(1280, 1024);
    const QRect rect = profilesMenuRect(&main);
    QCOMPARE(rect.left(), 10);
    // A quarter of 1280 is 320, which leaves 960 columns. With a margin of 10 on both sides the
    // menu covers columns 10 to 949, and QRect::right() is the last column inside, hence 11 and
    // not 10.
    QCOMPARE(rect.right(), 1280 - 320 - 11);
    QCOMPARE(rect.bottom(), 1024 - 11);
    ProfWidget *over = nullptr;
    QVERIFY(openProfilesMenuOver(&main, over, host, &test));
    QCOMPARE(over->geometry(), rect);
}

// Supplies the QApplication that the widgets need. The .moc file has to be included after it
// because the classes with Q_OBJECT are declared in this source file and not in a header.
QTEST_MAIN(TestProfWidget)
#include "tst_profwidget.moc"
