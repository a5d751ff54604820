/*
 * Exercises the plan view, which paints a track with its labels, areas, selection and marker over
 * a grid. The tests feed in points in millimetres, render the widget and compare pixels, scale
 * values or the lines logged through TestServices. At scale 1 a metre is 50 pixels and y points
 * up; until the plan is dragged, its origin pixel is the widget's centre snapped to a 50-pixel
 * grid. Rendering with grab() needs no visible window, while tests that wait for a timed paint or
 * a tooltip show the widget first. Each test builds its own services and widget, so none depends
 * on another.
 */
#include "planrenderarea.h"
#include "planwindow.h"
#include "testservices.h"

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

namespace {

// Track segments are red, or yellow when selected; blue is the colour of the scale bar and the
// marker.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// Shown and exposed, so that repaint() and the timers paint it.
bool showExposed(QWidget &widget, QSize size)
{
    widget.resize(size);
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
}

// Counts exact matches, so blended edge pixels are left out.
int countPixels(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

} // namespace

class TestPlanView : public QObject
{
    Q_OBJECT

private slots:
    void rescale_data();
    void rescale();
    void zoomSteps();
    void wheelZooms();
    void badScaleTextFallsBackToOne_data();
    void badScaleTextFallsBackToOne();
    void repeatedPointsAreDropped();
    void trackNeedsTwoPoints();
    void selectionColoursSegmentsByEndPoint();
    void selectionIsDebounced();
    void clearSelectionLeavesPendingSelection();
    void tooltips_data();
    void tooltips();
    void labelEditsWithUnknownIdChangeNothing();
    void markerIsDrawnOverTheImage();
    void appendedPointsArePaintedByTheTimer();
    void visibleResizeRecentresUnlessPanned();
};

// The track's box may fill 90 % of the widget, which gives the 900 and 360 in the sums below. The
// starting scale must not influence the result.
void TestPlanView::rescale_data()
{
    QTest::addColumn<QString>("startScale");
    QTest::addColumn<QList<QPointF>>("points"); // mm
    QTest::addColumn<QSize>("size");
    QTest::addColumn<float>("expected");

    // 1000 m along x in 1000 px: 50000 px wide, 900 / 50000 = 0.018, 1 / 0.018 = 55.6.
    QTest::newRow("1000 m along x") << "1" << QList<QPointF>{{0, 0}, {1000000, 0}} << QSize(1000, 400) << 56.0f;
    QTest::newRow("same at scale 2") << "2" << QList<QPointF>{{0, 0}, {1000000, 0}} << QSize(1000, 400) << 56.0f;
    // 100 m along y in 400 px: 5000 px, 360 / 5000 = 0.072, 13.9.
    QTest::newRow("100 m along y") << "1" << QList<QPointF>{{0, 0}, {0, 100000}} << QSize(1000, 400) << 14.0f;
    // Both directions: the tighter one (y) decides.
    QTest::newRow("both, y tighter") << "1" << QList<QPointF>{{-100000, 0}, {100000, 100000}} << QSize(1000, 400)
                                     << 14.0f;
    // 500 m along x are 25000 px: 900 / 25000 = 0.036, and 1 / 0.036 = 27.8. The 10 m along y
    // would need only 1.4.
    QTest::newRow("both, x tighter") << "1" << QList<QPointF>{{0, 0}, {500000, 10000}} << QSize(1000, 400) << 28.0f;
    // A small track still gives a whole number of at least 1.
    QTest::newRow("one metre") << "1" << QList<QPointF>{{0, 0}, {1000, 0}} << QSize(1000, 400) << 1.0f;
    // The box of a single point has no extent, so there is nothing to fit and the scale goes from
    // 5 to 1.
    QTest::newRow("one point") << "5" << QList<QPointF>{{3000, 4000}} << QSize(1000, 400) << 1.0f;
}

void TestPlanView::rescale()
{
    QFETCH(QString, startScale);
    QFETCH(QList<QPointF>, points);
    QFETCH(QSize, size);
    QFETCH(float, expected);

    TestServices services;
    services.table.setValue(0, startScale);
    PlanRenderArea area(services);
    area.resize(size);
    quint64 id = 1;
    for (const QPointF &p : points)
        area.addPoint(p.x(), p.y(), id++);
    area.requestRescale();
    area.grab();

    QCOMPARE(area.scale(), expected);
    // Centred on the track's box; the new scale stays out of the shared table.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const QPointF &p : points) {
        minX = qMin(minX, p.x());
        maxX = qMax(maxX, p.x());
        minY = qMin(minY, p.y());
        maxY = qMax(maxY, p.y());
    }
    QCOMPARE(area.centreX(), (minX + maxX) / 2);
    QCOMPARE(area.centreY(), (minY + maxY) / 2);
    QCOMPARE(services.table.value(0), startScale);
    QVERIFY(services.lines.contains(QStringLiteral("D0:Do rescale offline")));
}

// A step halves or doubles the scale and writes it to the shared table as short text. 0.5 is the
// lower limit: a further step in changes neither the scale nor the table.
void TestPlanView::zoomSteps()
{
    TestServices services;
    PlanRenderArea area(services);
    QCOMPARE(area.scale(), 1.0f);
    area.zoomInSlot();
    QCOMPARE(area.scale(), 0.5f);
    QCOMPARE(services.table.value(0), QStringLiteral("0.5"));
    area.zoomInSlot();
    QCOMPARE(area.scale(), 0.5f);
    services.table.setValue(0, QStringLiteral("x")); // proves the table is not written again
    area.zoomInSlot();
    QCOMPARE(services.table.value(0), QStringLiteral("x"));
    area.zoomOutSlot();
    QCOMPARE(area.scale(), 1.0f);
    QCOMPARE(services.table.value(0), QStringLiteral("1"));
    area.zoomOutSlot();
    area.zoomOutSlot();
    QCOMPARE(services.table.value(0), QStringLiteral("4"));

    // Another window changed the shared scale: the plan takes it, leaving the changed flag.
    services.table.setValue(0, QStringLiteral("25"));
    // 25 is not reachable by doubling from 1, yet it is taken as it stands.
    area.scaleChangedSlot();
    QCOMPARE(area.scale(), 25.0f);
    QVERIFY(services.table.isChanged(0));
}

void TestPlanView::wheelZooms()
{
    TestServices services;
    PlanRenderArea area(services);
    area.resize(300, 300);
    // Sends the event straight to the widget, so no window has to be shown. An angle delta of 120
    // is one notch of a common mouse wheel; a positive one zooms in.
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(150, 150), QPointF(150, 150), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&area, &event);
    };
    wheel(-120);
    QCOMPARE(area.scale(), 2.0f);
    wheel(0);
    QCOMPARE(area.scale(), 2.0f);
    // Three notches in from scale 2 would give 0.25, but the lower limit holds: 1, 0.5, 0.5.
    wheel(120);
    wheel(120);
    wheel(120);
    QCOMPARE(area.scale(), 0.5f);
}

void TestPlanView::badScaleTextFallsBackToOne_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-3";
    QTest::newRow("not a number") << "??";
    QTest::newRow("empty") << "";
}

// A scale of 0 would leave the projection without a usable factor and a negative one would mirror
// the plan, so text that yields no positive number counts as 1.
void TestPlanView::badScaleTextFallsBackToOne()
{
    QFETCH(QString, text);
    TestServices services;
    services.table.setValue(0, text);
    PlanRenderArea area(services);
    QCOMPARE(area.scale(), 1.0f);
    QVERIFY(!services.table.isChanged(0)); // read with its changed flag cleared
    area.resize(400, 300);
    area.addPoint(0, 0, 1);
    area.addPoint(1000, 1000, 2);
    area.grab();
    // One metre is 50 pixels at scale 1 and y grows upwards, so the point lies to the right of and
    // above the centre (200, 150).
    QCOMPARE(area.project(1000, 1000), QPoint(200 + 50, 150 - 50));
}

void TestPlanView::repeatedPointsAreDropped()
{
    TestServices services;
    PlanRenderArea area(services);
    area.addPoint(0, 0, 1); // the first point counts even at the local origin
    area.addPoint(0, 0, 2);
    area.addPoint(10.5, 0, 3);
    // The same place as the first point but not as the previous one, so it is kept: a point is
    // compared with the last one alone. Of the four, the one with id 2 is dropped.
    area.addPoint(0, 0, 4);
    QCOMPARE(area.points().size(), 3);
    QCOMPARE(area.points().at(2).id, quint64(4));
    QCOMPARE(services.count(QStringLiteral("D2:Skip append the same point offline (0,0)")), 1);
    QCOMPARE(services.count(QStringLiteral("D2:Append new point offline (10.5,0)")), 1);

    // A label at the last point lands on it.
    area.addLabelAtLastPoint(Qt::green, QStringLiteral("L"), 7);
    QCOMPARE(area.labels().at(0).x, 0.0);
    QCOMPARE(services.count(QStringLiteral("D2:Append new label (0,0), [L], {7}")), 1);

    // Without a debug log no line is built at all.
    services.debugOn = false;
    services.lines.clear();
    // The first of these two is new and the second a repeat. Dropping works the same without the
    // log, so the size goes from 3 to 4.
    area.addPoint(5, 5, 5);
    area.addPoint(5, 5, 6);
    QVERIFY(services.lines.isEmpty());
    QCOMPARE(area.points().size(), 4);
}

// With a single point the grid and the scale bar are painted, but no track, label or area; the
// second point brings them in.
void TestPlanView::trackNeedsTwoPoints()
{
    TestServices services;
    PlanRenderArea area(services);
    area.resize(400, 300);
    area.addPoint(0, 0, 1);
    area.addLabel(0, 0, Qt::green, QStringLiteral("L"), 2);
    // Lands on pixel (250, 100), 50 to the right of and 50 above the centre (200, 150).
    area.addArea(1000, 1000, QStringLiteral("A"), Qt::magenta);
    const QImage one = area.grab().toImage();
    QCOMPARE(countPixels(one, kRed), 0);
    QCOMPARE(countPixels(one, qRgb(0, 255, 0)), 0);
    QCOMPARE(countPixels(one, qRgb(255, 0, 255)), 0);
    QVERIFY(countPixels(one, kBlue) > 0);                      // the scale bar
    QCOMPARE(one.pixel(200, 1), qRgb(128, 128, 128));         // a grid line
    QVERIFY(!services.lines.contains(QStringLiteral("D0:Repaint points")));

    area.addPoint(2000, 0, 3);
    area.requestFullRepaint();
    const QImage two = area.grab().toImage();
    QVERIFY(countPixels(two, kRed) > 0);
    QCOMPARE(two.pixel(200, 150), qRgb(0, 255, 0));   // the label's disc
    QCOMPARE(two.pixel(250, 100), qRgb(255, 0, 255)); // the area's square, 15 px wide
    // The black outline covers offsets -8 to +7: a rectangle 15 wide drawn with a one-pixel pen
    // takes up 16 pixels.
    QCOMPARE(two.pixel(250 - 8, 100 - 8), qRgb(0, 0, 0));
    QCOMPARE(two.pixel(250 + 7, 100 + 7), qRgb(0, 0, 0));
    QVERIFY(two.pixel(250 + 8, 100) != qRgb(0, 0, 0));
}

// A segment takes its colour from the point where it ends, so selecting one point colours the
// segment leading to it and not the one leaving it.
void TestPlanView::selectionColoursSegmentsByEndPoint()
{
    TestServices services;
    PlanRenderArea area(services);
    area.resize(600, 400); // origin (300, 200)
    // The upper half of the id runs from 1000 to 1004, the lower half is 5. setSelection() takes
    // the lower half before the upper one for each end, so (5, 1002) names the third point, at x =
    // 300.
    for (int i = 0; i < 5; ++i)
        area.addPoint((i - 2) * 2000.0, 0, quint64(1000 + i) << 32 | 5u);
    // Pixels x = 100, 200, 300, 400, 500 on y = 200.
    area.setSelection(5, 1002, 5, 1002);
    QCOMPARE(services.count(QStringLiteral("D0:Set selection on plan 1002.5-1002.5")), 1);
    const QImage image = area.grab().toImage();
    QCOMPARE(image.pixel(150, 200), kRed);
    QCOMPARE(image.pixel(253, 200), kYellow); // the segment that ends at the selected point
    QCOMPARE(image.pixel(353, 200), kRed);

    // A range takes both ends; ids compare as unsigned 64-bit values.
    area.setSelection(5, 1001, 5, 1003);
    // Points 1001 to 1003 lie at x = 200, 300 and 400, so the three segments ending there are
    // yellow. The one ending at 500 stays red.
    const QImage range = area.grab().toImage();
    QCOMPARE(range.pixel(153, 200), kYellow);
    QCOMPARE(range.pixel(353, 200), kYellow);
    QCOMPARE(range.pixel(453, 200), kRed);
    area.clearSelection();
    QCOMPARE(area.grab().toImage().pixel(253, 200), kRed);
}

// A new selection within the delay replaces the waiting one, so a quick series costs one complete
// repaint, done for the last selection.
void TestPlanView::selectionIsDebounced()
{
    TestServices services;
    CPlanWindow window(services);
    QVERIFY(showExposed(window, QSize(500, 300)));
    window.addPoint(0, 0, 10);
    window.addPoint(1000, 0, 20);
    window.renderArea()->requestFullRepaint();
    QTest::qWait(50);
    // Forgets the lines of the first paint, for which the wait above leaves time, so that the
    // counts below cover the selections alone.
    services.lines.clear();

    for (int i = 1; i <= 4; ++i) {
        window.setSelection(i, 0, i + 100, 0);
        QTest::qWait(40);
    }
    QCOMPARE(services.count(QStringLiteral("D0:Do complete repaint")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(services.count(QStringLiteral("D0:Do complete repaint")), 1, 1000);
    // Waits on to catch a second repaint that an earlier call might still cause.
    QTest::qWait(300);
    QCOMPARE(services.count(QStringLiteral("D0:Do complete repaint")), 1);
    // The last call passed (4, 0, 104, 0). The log puts the upper half of an id first, hence 0.4
    // and 0.104.
    QCOMPARE(services.lines.filter(QStringLiteral("Set selection")),
             QStringList{QStringLiteral("D0:Set selection on plan 0.4-0.104")});
}

// clearSelection() does not cancel a selection that is still waiting for its timer; that one is
// applied afterwards all the same.
void TestPlanView::clearSelectionLeavesPendingSelection()
{
    TestServices services;
    CPlanWindow window(services);
    window.setSelection(1, 0, 2, 0);
    window.clearSelection();
    QTRY_COMPARE_WITH_TIMEOUT(services.lines.filter(QStringLiteral("Set selection")).size(), 1, 1000);
}

void TestPlanView::tooltips_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<bool>("withArea");
    QTest::addColumn<QString>("expected");
    // The label's centre is (300, 200); the area's (306, 200).
    QTest::newRow("label, 5 px") << QPoint(3, 2) << false << "label";
    // The distance is |dx| + |dy|: 3 + 2 = 5 still hits, 4 + 2 = 6 misses, although the straight
    // line is only about 4.5 px long.
    QTest::newRow("label, 6 px") << QPoint(4, 2) << false << "";
    // The cursor is 2 + 2 = 4 px from the area's centre, while the label at 6 px is out of reach.
    QTest::newRow("area within 7 px") << QPoint(4, 2) << true << "area";
    // Both are in reach, the label at 2 px and the area at 4; the label's text is shown.
    QTest::newRow("label first") << QPoint(2, 0) << true << "label";
    QTest::newRow("far") << QPoint(40, 40) << true << "";
}

void TestPlanView::tooltips()
{
    QFETCH(QPoint, offset);
    QFETCH(bool, withArea);
    QFETCH(QString, expected);

    TestServices services;
    PlanRenderArea area(services);
    QVERIFY(showExposed(area, QSize(600, 400)));
    area.addPoint(-1000, 0, 1);
    area.addPoint(1000, 0, 2);
    area.addLabel(0, 0, Qt::green, QStringLiteral("label"), 1);
    area.addLabel(0, 0, Qt::green, QString(), 2); // no text, no tooltip
    // 120 mm are 6 pixels at scale 1, which puts the area's centre at x = 306.
    if (withArea)
        area.addArea(120, 0, QStringLiteral("area"), Qt::cyan);
    area.requestFullRepaint();
    area.repaint();

    const QPoint pos = QPoint(300, 200) + offset;
    QHelpEvent event(QEvent::ToolTip, pos, area.mapToGlobal(pos));
    QVERIFY(QCoreApplication::sendEvent(&area, &event));
    if (expected.isEmpty()) {
        QVERIFY(!event.isAccepted());
        // A tooltip may take a moment to vanish, hence the retry instead of a single check.
        QTRY_VERIFY(!QToolTip::isVisible());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), expected);
    }
    // The tooltip belongs to the whole application, so one left open could still be visible in the
    // next row.
    QToolTip::hideText();
}

// Two labels share id 3 on purpose: a change reaches the second one too, while a deletion removes
// the first one alone.
void TestPlanView::labelEditsWithUnknownIdChangeNothing()
{
    TestServices services;
    PlanRenderArea area(services);
    area.addLabel(0, 0, Qt::green, QStringLiteral("a"), 3);
    area.addLabel(1, 0, Qt::green, QStringLiteral("b"), 3);
    // Painting clears the dirty flag, so from here on the flag shows whether an edit changed
    // anything.
    area.grab();
    QVERIFY(!area.isDirty());
    area.changeLabel(9, Qt::red, QStringLiteral("x"));
    area.deleteLabel(9);
    QVERIFY(!area.isDirty());
    area.changeLabel(3, Qt::red, QStringLiteral("x"));
    QVERIFY(area.isDirty());
    QCOMPARE(area.labels().at(1).text, QStringLiteral("x"));
    area.deleteLabel(3);
    QCOMPARE(area.labels().size(), 1);
    QCOMPARE(area.labels().at(0).x, 1.0);
}

void TestPlanView::markerIsDrawnOverTheImage()
{
    TestServices services;
    PlanRenderArea area(services);
    area.resize(400, 300); // origin (200, 150)
    // This track runs along pixel row 250, well away from the pixels checked for the marker.
    area.addPoint(-2000, -2000, 1);
    area.addPoint(2000, -2000, 2);
    area.setMarker(1000, 1000);
    QImage image = area.grab().toImage();
    QCOMPARE(image.pixel(250, 100), kBlue);
    // The marker's arms reach at least 14 pixels up and to the right of its centre.
    QCOMPARE(image.pixel(250, 100 - 14), kBlue);
    QCOMPARE(image.pixel(250 + 14, 100), kBlue);
    // Moving the marker only copies the image again: no trace of the old one, no redraw.
    const int complete = services.count(QStringLiteral("D0:Do complete repaint"));
    area.setMarker(-1000, 1000);
    image = area.grab().toImage();
    QCOMPARE(image.pixel(150, 100), kBlue);
    QVERIFY(image.pixel(250, 100) != kBlue);
    QCOMPARE(services.count(QStringLiteral("D0:Do complete repaint")), complete);
}

void TestPlanView::appendedPointsArePaintedByTheTimer()
{
    TestServices services;
    PlanRenderArea area(services);
    QVERIFY(showExposed(area, QSize(400, 300)));
    area.addPoint(0, 0, 1);
    area.addPoint(1000, 0, 2);
    area.requestFullRepaint();
    QTRY_VERIFY(!area.isDirty());
    // Cleared once the first full paint is done, so that the counts below concern the live point
    // alone.
    services.lines.clear();

    // Live points: drawn on top of the image without a complete repaint.
    area.addPoint(1000, 1000, 3);
    area.requestPointsRepaint();
    QTRY_VERIFY_WITH_TIMEOUT(!area.isDirty(), 1500);
    QCOMPARE(services.count(QStringLiteral("D0:Repaint points")), 1);
    QCOMPARE(services.count(QStringLiteral("D0:Do complete repaint")), 0);
    QCOMPARE(area.grab().toImage().pixel(250, 125), kRed); // the new segment (250,150)-(250,100)
}

void TestPlanView::visibleResizeRecentresUnlessPanned()
{
    TestServices services;
    PlanRenderArea area(services);
    QVERIFY(showExposed(area, QSize(400, 300)));
    area.addPoint(-1000, 0, 1);
    area.addPoint(1000, 0, 2);
    area.resize(520, 330);
    // The centre of 520 x 330 is (260, 165), which snaps to (250, 150).
    QCOMPARE(area.project(0, 0), QPoint(250, 150)); // snapped to the 50-pixel grid

    // A drag moves the plan with the mouse and keeps the origin pixel on later resizes.
    QTest::mousePress(&area, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(&area, QPoint(150, 75));
    QTest::mouseRelease(&area, Qt::LeftButton, Qt::NoModifier, QPoint(150, 75));
    // The drag covers (+50, -25) and takes the origin from (250, 150) to (300, 125); the result of
    // a drag is not snapped to the grid.
    QCOMPARE(area.project(0, 0), QPoint(300, 125));
    area.resize(700, 500);
    // Without the drag this resize would have put the origin at (350, 250).
    QCOMPARE(area.project(0, 0), QPoint(300, 125));
}

// QTEST_MAIN supplies the application object that widgets and tooltips need.
QTEST_MAIN(TestPlanView)
#include "tst_planview.moc"
