/*
 * Drives the parameter panel with synthetic mouse, wheel and key events and checks what ends up in
 * the settings store, which signals are emitted and what the widgets show. init() gives each test
 * a new TestDisplayHost, whose store starts without brightness and contrast values, so a test that
 * needs one writes it first. The slider tests build the panel, load it with updateFromSettings()
 * and attach a QSignalSpy after that, so that loading is not counted. Wheel notches move through
 * the rows of the panel, but only after setKeyNavigationEnabled(true). ownerKeys() looks the other
 * way, at the keys the panel must leave to its owner.
 */
#include "testdisplayhost.h"

#include "gainwidget.h"
#include "palindicator.h"
#include "palrenderarea.h"
#include "palwindow.h"
#include "parswindow.h"
#include "titledsliderwidget.h"
#include "visarrow.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QtTest>

class TestParsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void updateFromSettingsStoresNothing();
    void keyChangeStoresOnce_data();
    void keyChangeStoresOnce();
    void dragStoresOnRelease();
    void releaseAtStoredValueEmitsNothing();
    void defaultButtonsStoreFifty_data();
    void defaultButtonsStoreFifty();
    void arrowPressHidesPanel();
    void wheelWithoutKeyNavigationChangesNothing();
    void keyNavigationWrapsAndSkipsDisabled();
    void keyNavigationEditsSlider();
    void paletteButtonChoosesPalette();
    void ownerKeys_data();
    void ownerKeys();
    void titledSliderLayout();

private:
    static QPoint handleCentre(QSlider *slider);
    static void wheel(QWidget *w, int delta);
    std::unique_ptr<TestDisplayHost> host;
};

void TestParsWindow::init()
{
    host = std::make_unique<TestDisplayHost>();
}

QPoint TestParsWindow::handleCentre(QSlider *slider)
{
    // The style needs the same description the slider gives it when painting, but the slider's own
    // method for filling it is protected, so it is copied field by field.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.subControls = QStyle::SC_All;
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    // A plain vertical slider has its minimum at the bottom, which the style calls upside down.
    // With the wrong flag the handle would be computed mirrored and presses would land on the
    // groove.
    opt.upsideDown = slider->orientation() == Qt::Horizontal ? slider->invertedAppearance()
                                                             : !slider->invertedAppearance();
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
}

void TestParsWindow::wheel(QWidget *w, int delta)
{
    // A delta of 120 is one notch of a common wheel, negative when turned towards the user.
    // sendEvent() returns after the event is handled, so callers can check the result at once.
    QWheelEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void TestParsWindow::updateFromSettingsStoresNothing()
{
    host->store->setValue(QStringLiteral("RadarBrightness1"), QStringLiteral("150"));
    host->store->setPalette(1, QStringLiteral("Gray.cs"));
    CParsWindow panel(host.get());
    // The spies are attached before loading, because here loading itself must emit nothing.
    QSignalSpy bright(&panel, &CParsWindow::brightnessChangedSignal);
    QSignalSpy contrast(&panel, &CParsWindow::contrastChangedSignal);
    panel.updateFromSettings();
    // Out-of-range and absent values show at the nearer end; nothing is written back.
    QCOMPARE(panel.brightnessSlider->value(), 100);
    QCOMPARE(panel.contrastSlider->value(), 1);
    QCOMPARE(host->store->value(QStringLiteral("RadarBrightness1")), QStringLiteral("150"));
    QVERIFY(!host->store->keyList().contains(QStringLiteral("RadarContrast1")));
    QCOMPARE(bright.count() + contrast.count(), 0);
    QCOMPARE(panel.brightnessSlider->toolTip(), QStringLiteral("100"));
    QCOMPARE(panel.indicator()->shownName(), QStringLiteral("Gray.cs"));
    QCOMPARE(panel.channel(), 1);
}

void TestParsWindow::keyChangeStoresOnce_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("brightness");
    QTest::addColumn<QString>("key");
    // With one channel the settings go to channel 1 even though channel 2 is marked as shown; only
    // with two channels does the shown number choose the key.
    QTest::newRow("one channel, brightness") << 1 << 2 << true << "RadarBrightness1";
    QTest::newRow("one channel, contrast") << 1 << 2 << false << "RadarContrast1";
    QTest::newRow("second channel shown") << 2 << 2 << true << "RadarBrightness2";
}

void TestParsWindow::keyChangeStoresOnce()
{
    QFETCH(int, channels);
    QFETCH(int, shown);
    QFETCH(bool, brightness);
    QFETCH(QString, key);
    host->channels = channels;
    host->shown = shown;
    host->store->setValue(key, QStringLiteral("69"));
    CParsWindow panel(host.get());
    panel.updateFromSettings();
    QSlider *slider = brightness ? panel.brightnessSlider : panel.contrastSlider;
    QSignalSpy spy(&panel, brightness ? &CParsWindow::brightnessChangedSignal : &CParsWindow::contrastChangedSignal);
    QTest::keyClick(slider, Qt::Key_Up);
    QCOMPARE(host->store->value(key), QStringLiteral("70"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), 70);
    QCOMPARE(slider->toolTip(), QStringLiteral("70"));
    // A click on the groove below the handle steps a page down and stores again.
    const QPoint handle = handleCentre(slider);
    // Three pixels from the lower edge lies the groove on the minimum side, so the value must
    // fall. The size of the page step is not assumed: the stored text is compared with the slider
    // itself.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(handle.x(), slider->height() - 3));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(host->store->value(key), QString::number(slider->value()));
    QVERIFY(slider->value() < 70);
}

void TestParsWindow::dragStoresOnRelease()
{
    CParsWindow panel(host.get());
    panel.resize(700, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.updateFromSettings();
    QSlider *slider = panel.brightnessSlider;
    QSignalSpy spy(&panel, &CParsWindow::brightnessChangedSignal);
    // No brightness was stored, so the slider shows 50 and the handle has room to move up.
    const QPoint start = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    // Proves the press hit the handle; on the groove it would step a page and the moves would drag
    // nothing.
    QVERIFY(slider->isSliderDown());
    QTest::mouseMove(slider, start - QPoint(0, 20));
    QTest::mouseMove(slider, start - QPoint(0, 40));
    const int dragged = slider->value();
    QVERIFY(dragged > 50);
    // Nothing stored while dragging.
    QCOMPARE(spy.count(), 0);
    QVERIFY(!host->store->keyList().contains(QStringLiteral("RadarBrightness1")));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, start - QPoint(0, 40));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), dragged);
    QCOMPARE(host->store->radarBrightness(1), dragged);
}

void TestParsWindow::releaseAtStoredValueEmitsNothing()
{
    host->store->setRadarContrast(1, 50);
    CParsWindow panel(host.get());
    panel.resize(700, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.updateFromSettings();
    QSignalSpy spy(&panel, &CParsWindow::contrastChangedSignal);
    const QPoint handle = handleCentre(panel.contrastSlider);
    // A press and release without a move still ends a drag, but at the value already in the store,
    // so nothing is announced again.
    QTest::mousePress(panel.contrastSlider, Qt::LeftButton, {}, handle);
    QTest::mouseRelease(panel.contrastSlider, Qt::LeftButton, {}, handle);
    QCOMPARE(spy.count(), 0);
}

void TestParsWindow::defaultButtonsStoreFifty_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("emitted");
    // An empty "before" leaves the key out of the store. The last row expects no signal because
    // the value does not change.
    QTest::newRow("contrast absent") << "tbContrast" << "RadarContrast1" << "" << 1;
    QTest::newRow("brightness 80") << "tbBright" << "RadarBrightness1" << "80" << 1;
    QTest::newRow("brightness already 50") << "tbBright" << "RadarBrightness1" << "50" << 0;
}

void TestParsWindow::defaultButtonsStoreFifty()
{
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(QString, before);
    QFETCH(int, emitted);
    if (!before.isEmpty())
        host->store->setValue(key, before);
    CParsWindow panel(host.get());
    panel.updateFromSettings();
    const bool contrast = key.startsWith(QStringLiteral("RadarContrast"));
    QSignalSpy spy(&panel, contrast ? &CParsWindow::contrastChangedSignal : &CParsWindow::brightnessChangedSignal);
    // A press without release is enough: the button acts on being pressed.
    QTest::mousePress(panel.findChild<QToolButton *>(button), Qt::LeftButton);
    QCOMPARE(host->store->value(key), QStringLiteral("50"));
    QCOMPARE(spy.count(), emitted);
    if (emitted)
        QCOMPARE(spy.first().first().toInt(), 50);
}

void TestParsWindow::arrowPressHidesPanel()
{
    CParsWindow panel(host.get());
    panel.resize(700, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &CParsWindow::hideWindow);
    QVERIFY(panel.directionArrow());
    QTest::mouseClick(panel.directionArrow(), Qt::LeftButton, {}, QPoint(10, 50));
    QCOMPARE(spy.count(), 1);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(panel.width() - 5, 5));
    QCOMPARE(spy.count(), 1);

    // Built with true as third argument, the panel is a window of its own, with a title and
    // without the arrow.
    CParsWindow own(host.get(), nullptr, true);
    QCOMPARE(own.windowTitle(), QStringLiteral("Parameters window"));
    QCOMPARE(own.directionArrow(), nullptr);
}

void TestParsWindow::wheelWithoutKeyNavigationChangesNothing()
{
    host->store->setValue(QStringLiteral("SusiInterface"), QStringLiteral("Yes"));
    CParsWindow panel(host.get());
    panel.updateFromSettings();
    QSignalSpy spy(&panel, &CParsWindow::brightnessChangedSignal);
    // A QSlider would normally take this notch and change by itself; the panel has to prevent
    // that, even with the SusiInterface setting on.
    wheel(panel.brightnessSlider, -120);
    wheel(&panel, -120);
    QCOMPARE(panel.brightnessSlider->value(), 50);
    QVERIFY(!panel.isNavigating());
    QCOMPARE(spy.count(), 0);
}

void TestParsWindow::keyNavigationWrapsAndSkipsDisabled()
{
    host->store->setValue(QStringLiteral("SusiInterface"), QStringLiteral("Yes"));
    CParsWindow panel(host.get());
    panel.setKeyNavigationEnabled(true);
    // This button is row 7, which the wheel must then pass over.
    panel.findChild<QToolButton *>(QStringLiteral("tbContrast"))->setEnabled(false);
    wheel(&panel, -44); // below one step
    QVERIFY(!panel.isNavigating());
    wheel(&panel, -120); // starts navigating at row 0
    QVERIFY(panel.isNavigating());
    QCOMPARE(panel.currentRow(), 0);
    QCOMPARE(panel.gainWidget()->button(0)->styleSheet(), QStringLiteral("QToolButton { background-color: red}"));
    QList<int> rows;
    for (int i = 0; i < 9; ++i) {
        wheel(&panel, -120);
        rows.append(panel.currentRow());
    }
    // Nine notches from row 0: 7 is left out, and after the last row, 9, comes 0 again.
    QCOMPARE(rows, (QList<int>{1, 2, 3, 4, 5, 6, 8, 9, 0}));
    wheel(&panel, 120); // back from row 0 wraps to row 9
    QCOMPARE(panel.currentRow(), 9);
    QCOMPARE(panel.findChild<QWidget *>(QStringLiteral("btPalette"))->styleSheet(),
             QStringLiteral("QPushButton { background-color: black; color: white}"));
    // Row 0 looks like row 2 again, a button that is not selected: moving on has to take the red
    // mark away.
    QCOMPARE(panel.gainWidget()->button(0)->styleSheet(), panel.gainWidget()->button(2)->styleSheet());
}

void TestParsWindow::keyNavigationEditsSlider()
{
    host->store->setValue(QStringLiteral("SusiInterface"), QStringLiteral("Yes"));
    CParsWindow panel(host.get());
    panel.resize(700, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.updateFromSettings();
    panel.setKeyNavigationEnabled(true);
    QSignalSpy hide(&panel, &CParsWindow::hideWindow);
    QSignalSpy bright(&panel, &CParsWindow::brightnessChangedSignal);
    wheel(&panel, -120);
    // The first notch only switched navigation on at row 0, so six more reach row 6.
    for (int i = 0; i < 6; ++i)
        wheel(&panel, -120);
    QCOMPARE(panel.currentRow(), 6); // the brightness slider
    // While a slider row is selected, the arrow click starts editing it; hideWindow is emitted all
    // the same, which the count of 2 at the end includes.
    QTest::mouseClick(panel.directionArrow(), Qt::LeftButton, {}, QPoint(10, 50));
    QVERIFY(panel.isEditing());
    QVERIFY(!panel.isNavigating());
    QCOMPARE(panel.brightnessSlider->styleSheet(), QStringLiteral("QSlider { background-color: black}"));
    wheel(panel.brightnessSlider, 120); // a step back raises the value
    wheel(&panel, -120);
    wheel(&panel, -120);
    // 50 + 1 - 1 - 1 = 49: a notch changes one unit, and each is stored and announced at once,
    // unlike a mouse drag. Notches count whether they land on the slider or on the panel.
    QCOMPARE(panel.brightnessSlider->value(), 49);
    QCOMPARE(bright.count(), 3);
    QCOMPARE(host->store->radarBrightness(1), 49);
    QTest::mouseClick(panel.directionArrow(), Qt::LeftButton, {}, QPoint(10, 50));
    QVERIFY(!panel.isEditing());
    QCOMPARE(panel.brightnessSlider->styleSheet(), QString());
    QCOMPARE(hide.count(), 2);
}

void TestParsWindow::paletteButtonChoosesPalette()
{
    const QString path = host->palettesFolder() + QStringLiteral("/Blue.cs");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Two keys, black and blue, with the bytes in the order blue, green, red, unused. The length
    // is given because the data contains zero bytes.
    f.write(QByteArray("\x00\x00\x00\x00\xFF\x00\x00\x00", 8));
    f.close();
    CParsWindow panel(host.get());
    panel.updateFromSettings();
    QSignalSpy spy(&panel, &CParsWindow::paletteChanged);
    QSize size;
    // Registered before the click, since the click opens the dialog and returns only after it is
    // closed. For the same reason the reference to size is still valid when the lambda runs.
    whenModal<CPalWindow>([&size](CPalWindow *w) {
        size = w->size();
        // One click in the list is enough to choose the palette; no confirmation follows before
        // closing.
        QTest::mouseClick(w->listArea(), Qt::LeftButton, {}, QPoint(30, 60));
        w->close();
    });
    QTest::mouseClick(panel.findChild<QPushButton *>(QStringLiteral("btPalette")), Qt::LeftButton);
    QCOMPARE(size, QSize(350, 220));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(host->store->palette(1), QStringLiteral("Blue.cs"));
    QCOMPARE(panel.indicator()->shownName(), QStringLiteral("Blue.cs"));
    QVERIFY(host->debugLines.contains(QStringLiteral("Palette window close event")));
}

void TestParsWindow::ownerKeys_data()
{
    QTest::addColumn<QString>("focus");   // the panel itself, a button given the focus, or a slider clicked
    QTest::addColumn<bool>("navigation"); // key navigation on, as on a field computer
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("toOwner");    // otherwise the focused button takes the key
    const struct
    {
        const char *name;
        Qt::Key key;
    } arrows[] = {{"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up}, {"Down", Qt::Key_Down}};
    // Five places, navigation off and on, and four arrows give 40 rows, all of which expect the
    // key to reach the owner.
    for (const char *focus : {"panel", "btPalette", "tbBright", "gbReset", "clicked brightnessSlider"})
        for (bool navigation : {false, true})
            for (const auto &a : arrows)
                QTest::newRow(qPrintable(QStringLiteral("%1%2, %3")
                                             .arg(QLatin1String(focus), navigation ? QStringLiteral(" navigating") : QString(),
                                                  QLatin1String(a.name))))
                    << QString::fromLatin1(focus) << navigation << int(a.key) << true;
    // Space is the field computer's label key; elsewhere it presses the focused button.
    QTest::newRow("btPalette, Space") << "btPalette" << false << int(Qt::Key_Space) << false;
    QTest::newRow("btPalette navigating, Space") << "btPalette" << true << int(Qt::Key_Space) << true;
    QTest::newRow("tbContrast navigating, Space") << "tbContrast" << true << int(Qt::Key_Space) << true;
    QTest::newRow("gbReset navigating, Space") << "gbReset" << true << int(Qt::Key_Space) << true;
    QTest::newRow("panel navigating, Space") << "panel" << true << int(Qt::Key_Space) << true;
}

namespace {
// Records the key presses that reach the watched widget. Installed on the owner, it sees a key
// only after the focused child and the panel have ignored it, because Qt then passes it to the
// parent. Returning false lets the event go on, so watching changes nothing.
class KeyCatcher : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent *>(event)->key();
        return false;
    }
    QList<int> keys;
};
} // namespace

void TestParsWindow::ownerKeys()
{
    QFETCH(QString, focus);
    QFETCH(bool, navigation);
    QFETCH(int, key);
    QFETCH(bool, toOwner);
    QWidget owner;
    KeyCatcher catcher;
    owner.installEventFilter(&catcher);
    auto *panel = new CParsWindow(host.get(), &owner);
    panel->setKeyNavigationEnabled(navigation);
    panel->updateFromSettings();
    owner.resize(460, 600);
    panel->resize(430, 600);
    owner.show();
    owner.activateWindow();
    // Focus can only be checked in the active window; until then focusWidget() may be null.
    QVERIFY(QTest::qWaitForWindowActive(&owner));

    QWidget *receiver = panel;
    panel->setFocus();
    if (focus.startsWith(QLatin1String("clicked"))) {
        // The sliders take no focus: a click leaves it where it was.
        auto *slider = panel->findChild<QSlider *>(focus.section(QLatin1Char(' '), 1));
        QTest::mouseClick(slider, Qt::LeftButton, {}, handleCentre(slider));
    } else if (focus == QLatin1String("gbReset")) {
        receiver = panel->gainWidget()->button(4);
    } else if (focus != QLatin1String("panel")) {
        receiver = panel->findChild<QAbstractButton *>(focus);
    }
    QVERIFY(receiver);
    receiver->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), receiver);
    auto *button = qobject_cast<QAbstractButton *>(receiver);
    // For a button this counts presses. The panel has none, so hideWindow is watched instead,
    // which these keys must not trigger either.
    QSignalSpy pressed(button ? static_cast<QObject *>(button) : panel, button ? SIGNAL(pressed()) : SIGNAL(hideWindow()));
    // Read after the click on the slider, so that only a change by the key can make the checks
    // below fail.
    const int brightness = panel->brightnessSlider->value();
    const int contrast = panel->contrastSlider->value();
    // The dialog a button's press opens (palette, reset question) is closed again: a wrong press
    // fails the row rather than hangs it.
    if (button)
        whenModal<QDialog>([](QDialog *d) { d->reject(); });

    QTest::keyClick(receiver, Qt::Key(key));
    // The key goes to exactly one side: either the owner sees it, or the button takes it and is
    // pressed once.
    QCOMPARE(catcher.keys.contains(key), toOwner);
    QCOMPARE(pressed.count(), toOwner ? 0 : 1);
    // Qt's buttons by default use arrow keys to move the focus to a neighbour; here the focus has
    // to stay.
    if (toOwner)
        QCOMPARE(QApplication::focusWidget(), receiver);
    QCOMPARE(panel->brightnessSlider->value(), brightness);
    QCOMPARE(panel->contrastSlider->value(), contrast);
}

void TestParsWindow::titledSliderLayout()
{
    CTitledSliderWidget w(QStringLiteral("Speed"), QStringLiteral("slow"), QStringLiteral("fast"));
    QCOMPARE(w.sizeHint(), QSize(10, 10));
    w.resize(300, 60);
    // The layout places the children when the widget is shown, so their positions are compared
    // only after exposure.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.slider->orientation(), Qt::Horizontal);
    // Title above the slider, left text before it and right text after it, without overlap.
    QVERIFY(w.titleLabel->geometry().bottom() < w.slider->geometry().top());
    QVERIFY(w.leftLabel->geometry().right() < w.slider->geometry().left());
    QVERIFY(w.rightLabel->geometry().left() > w.slider->geometry().right());
}

QTEST_MAIN(TestParsWindow)
#include "tst_parswindow.moc"
