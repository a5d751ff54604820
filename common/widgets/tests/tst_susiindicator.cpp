/*
 * Renders the pop-up with grab() and reads single pixels, so the coordinates here repeat the
 * geometry of paintEvent() and must change with it. Table-driven tests cover the bar thresholds
 * and the pin codes; the others check the window's set-up, the hide delay in real time and the
 * forwarding of keys. The picture colours expected are those of the test's own copies.
 */
#include "susiindicatorwidget.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

namespace {

// Stands in for the main window and notes the key presses that reach it, in order.
class KeyRecorder : public QWidget
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

// Bar i (1 bottom .. 5 top) of a 200 x 200 pop-up: 28 rows from y = 200 - i x 38.
QPoint barCentre(int i)
{
    // Bar 1 covers rows 162 to 189, so its centre is at y = 176; x = 150 lies between the outlines
    // at 120 and 179.
    return QPoint(150, 200 - i * 38 + 14);
}

} // namespace

class TestSusiIndicator : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the test functions if it fails, so a missing picture is
    // reported here and not as wrong pixels later.
    void initTestCase();
    void backlightBars_data();
    void backlightBars();
    void pinPictures_data();
    void pinPictures();
    void popUpWindow();
    void hidesAfterTheLastChange();
    void keysGoToTheParent();
};

void TestSusiIndicator::initTestCase()
{
    // The pictures live in the launcher's resource file; the test links its own copies.
    QVERIFY(QFile::exists(QStringLiteral(":Images_VX_Main/SusiInd01.png")));
}

void TestSusiIndicator::backlightBars_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("filled");
    QTest::newRow("255") << 255 << 5;
    QTest::newRow("153 is 60 %") << 153 << 3;
    QTest::newRow("0") << 0 << 0;
    // 50 and 51 lie on either side of the first threshold, and 254 just below the last, so
    // rounding up anywhere would show.
    QTest::newRow("50 is 19 %") << 50 << 0;
    QTest::newRow("51 is 20 %") << 51 << 1;
    QTest::newRow("254 is 99 %") << 254 << 4;
}

void TestSusiIndicator::backlightBars()
{
    QFETCH(int, level);
    QFETCH(int, filled);
    QCOMPARE(SusiIndicatorWidget::barCount(level), filled);

    int backlight = level;
    SusiIndicatorWidget widget([&] { return backlight; });
    widget.showIndicator(0);
    // grab() paints the widget into a pixmap through paintEvent(), so the result does not depend
    // on what the screen shows.
    const QImage image = widget.grab().toImage();
    for (int i = 1; i <= 5; ++i) {
        const QPoint centre = barCentre(i);
        // Comparing the two truth values checks the empty bars too: a centre that is white above
        // the filled count fails.
        QCOMPARE(image.pixel(centre) == qRgb(255, 255, 255), i <= filled);
        // Every bar has its outline, 60 columns wide, 28 rows high.
        QCOMPARE(image.pixel(120, centre.y()), qRgb(0, 0, 0));
        // drawRect() with a one-pixel pen covers one column more than its width: 120 + 59 = 179.
        QCOMPARE(image.pixel(179, centre.y()), qRgb(0, 0, 0));
        QCOMPARE(image.pixel(150, 200 - i * 38), qRgb(0, 0, 0));
        QCOMPARE(image.pixel(150, 200 - i * 38 + 27), qRgb(0, 0, 0));
        // The row just below the outline belongs to the gap between bars, which fixes the height
        // at 28.
        QVERIFY(image.pixel(150, 200 - i * 38 + 28) != qRgb(0, 0, 0));
    }
    // The backlight picture, scaled into (-15, 20) 150 x 150.
    QCOMPARE(image.pixel(60, 100), qRgb(0, 0, 255));
    // Row 10 is above the picture's top edge at y = 20.
    QVERIFY(image.pixel(60, 10) != qRgb(0, 0, 255));
}

void TestSusiIndicator::pinPictures_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QPoint>("pictureCorner");
    QTest::addColumn<QRgb>("pictureColour");
    QTest::addColumn<bool>("crossed");
    // The level sits above bit 7: 0x101 is pin 1 with level 1, while 0x1 leaves level 0 and
    // expects the cross.
    QTest::newRow("pin 1 on") << 0x101 << QPoint(15, 0) << qRgb(0, 255, 0) << false;
    QTest::newRow("pin 1 off") << 0x1 << QPoint(15, 0) << qRgb(0, 255, 0) << true;
    QTest::newRow("pin 2 on") << 0x102 << QPoint(0, 0) << qRgb(0, 255, 255) << false;
    QTest::newRow("pin 2 off") << 0x2 << QPoint(0, 0) << qRgb(0, 255, 255) << true;
}

void TestSusiIndicator::pinPictures()
{
    QFETCH(int, value);
    QFETCH(QPoint, pictureCorner);
    QFETCH(QRgb, pictureColour);
    QFETCH(bool, crossed);

    // A full backlight level would fill all the bars if a pin code were taken for a backlight
    // change.
    SusiIndicatorWidget widget([] { return 255; });
    widget.showIndicator(value);
    const QImage image = widget.grab().toImage();
    // Drawn unscaled (100 x 100) at its corner.
    QCOMPARE(image.pixel(pictureCorner + QPoint(1, 1)), pictureColour);
    QCOMPARE(image.pixel(pictureCorner + QPoint(98, 2)), pictureColour);
    QVERIFY(image.pixel(pictureCorner + QPoint(101, 2)) != pictureColour);
    // The red cross runs along both diagonals from 20 px inside the corners.
    QCOMPARE(image.pixel(60, 60) == qRgb(255, 0, 0), crossed);
    // The second diagonal runs from (20, 180) to (180, 20), so x + y = 200 along it; (60, 60)
    // above is on the first.
    QCOMPARE(image.pixel(140, 60) == qRgb(255, 0, 0), crossed);
    QCOMPARE(image.pixel(180, 180) == qRgb(255, 0, 0), crossed);
    // No bars for a pin.
    QVERIFY(image.pixel(120, barCentre(1).y()) != qRgb(0, 0, 0));
}

void TestSusiIndicator::popUpWindow()
{
    SusiIndicatorWidget widget([] { return 0; });
    QVERIFY(widget.isHidden());
    QCOMPARE(widget.size(), QSize(200, 200));
    const QSize screen = widget.screen()->size();
    QCOMPARE(widget.pos(), QPoint((screen.width() - 200) / 2, (screen.height() - 200) / 2));
    QVERIFY(widget.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(widget.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(widget.focusPolicy(), Qt::NoFocus);
    QVERIFY(!widget.testAttribute(Qt::WA_PaintOnScreen));
    QVERIFY(widget.testAttribute(Qt::WA_TranslucentBackground));

    // Semi-transparent grey with rounded corners.
    widget.showIndicator(0);
    const QImage image = widget.grab().toImage();
    QVERIFY(image.hasAlphaChannel());
    // The rounding leaves the outermost corner pixel unpainted, so it stays fully transparent.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    // This point is clear of the corner arc, the bars and the picture, so only the background's
    // alpha of 128 shows.
    QCOMPARE(image.pixelColor(190, 4).alpha(), 128);
    // Colours stored premultiplied by alpha can come back one step off, hence the tolerance.
    QVERIFY(qAbs(image.pixelColor(190, 4).red() - 64) <= 1);
}

void TestSusiIndicator::hidesAfterTheLastChange()
{
    SusiIndicatorWidget widget([] { return 100; });
    widget.showIndicator(0);
    QVERIFY(widget.isVisible());
    QVERIFY(widget.isShown());
    QTest::qWait(1500);
    widget.showIndicator(0x101);
    QElapsedTimer sinceLast;
    sinceLast.start();
    // Had the second change not restarted the timer, the pop-up would have gone at 2000 ms, 300 ms
    // before this check.
    QTest::qWait(800); // 2300 ms after the first change
    QVERIFY(widget.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!widget.isVisible(), 2000);
    // The clock starts just after the timer does, so the measured time can fall slightly short of
    // 2000 ms.
    QVERIFY(sinceLast.elapsed() >= 1990);
    QVERIFY(!widget.isShown());

    // Shown again, the same widget.
    widget.showIndicator(0);
    QVERIFY(widget.isVisible());
    QCOMPARE(widget.value(), 0);
}

void TestSusiIndicator::keysGoToTheParent()
{
    KeyRecorder parent;
    // The parent deletes the pop-up when it goes out of scope.
    auto *widget = new SusiIndicatorWidget([] { return 0; }, &parent);
    QTest::keyClick(widget, Qt::Key_F3, Qt::ShiftModifier);
    // keyClick() with a modifier presses Shift itself before F3, so two presses arrive; releases
    // are not recorded.
    QCOMPARE(parent.keys, (QList<int>{Qt::Key_Shift, Qt::Key_F3}));
}

QTEST_MAIN(TestSusiIndicator)
#include "tst_susiindicator.moc"
