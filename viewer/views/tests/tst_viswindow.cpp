#include "testdisplayhost.h"

#include "visarrow.h"
#include "visrenderarea.h"
#include "viswindow.h"

#include <QPainter>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <cmath>

class TestVisWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void zeroTraceShowsNoSignal();
    void traceCurveFollowsSamples();
    void longTraceKeepsEverySample();
    void timeTicksSpreadOverPlot_data();
    void timeTicksSpreadOverPlot();
    void depthComputedOnce();
    void arrowPointsAndColours_data();
    void arrowPointsAndColours();
    void areasNumberedPerChannel_data();
    void areasNumberedPerChannel();
    void arrowPressClosesEmbeddedWindow();
    void wheelStepsShift_data();
    void wheelStepsShift();
    void adjustHeightsRepaintsOnce();

private:
    static int blackRowsIn(const QImage &img, int x);
    std::unique_ptr<TestDisplayHost> host;
};

void TestVisWindow::init()
{
    host = std::make_unique<TestDisplayHost>();
}

int TestVisWindow::blackRowsIn(const QImage &img, int x)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        n += img.pixelColor(x, y) == QColor(Qt::black) ? 1 : 0;
    return n;
}

void TestVisWindow::zeroTraceShowsNoSignal()
{
    host->samples = 200;
    VisRenderArea area(host.get(), 1);
    area.resize(260, 400);
    // Before a trace is set only the background and the axes are drawn.
    const QImage empty = area.grab().toImage();
    const std::vector<float> zeros(200, 0.f);
    area.setTraceData(zeros.data(), int(zeros.size()));
    QCOMPARE(area.peak, 0.f);
    const QImage img = area.grab().toImage();

    // The text strip holds exactly the text "No signal" drawn with the widget's font.
    QImage expected(img.size(), img.format());
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.setFont(area.font());
        p.setPen(QColor(0, 0, 255));
        p.drawText(QRect(QPoint(0, 0), QPoint(area.width() - 1, 19)), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("No signal"));
    }
    int textPixels = 0;
    const int half = (area.width() - 60) / 2;
    for (int y = 1; y < 19; ++y)
        for (int x = 1; x < half + 8; ++x) {
            QCOMPARE(img.pixelColor(x, y), expected.pixelColor(x, y));
            textPixels += expected.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
        }
    QVERIFY(textPixels > 20);
    QVERIFY(empty.pixelColor(10, 10) == QColor(Qt::white));

    // The flat curve lies on the zero line (x = half + 10), black from top to bottom of the plot.
    QVERIFY(blackRowsIn(img, half + 10) >= 380);
    QCOMPARE(blackRowsIn(empty, half + 10), 1); // the frame's bottom row only (the grey axis covers its top)
}

void TestVisWindow::traceCurveFollowsSamples()
{
    host->samples = 100;
    VisRenderArea area(host.get(), 1);
    area.resize(260, 410);
    area.showCaption = false;
    std::vector<float> trace(100);
    for (int i = 0; i < 100; ++i)
        trace[i] = float(std::sin(i * 0.2) * 500.0);
    trace[50] = -1000.f;
    area.setTraceData(trace.data(), 100);
    QCOMPARE(area.peak, 1000.f);
    const QImage img = area.grab().toImage();
    const int w = area.width() - 60;
    const int half = w / 2;
    const double xScale = half / 1000.0;
    const double yScale = 400.0 / 100; // h = height - 10
    for (int i : {0, 10, 33, 50, 77, 99}) {
        const int x = int(trace[i] * xScale + 10 + half);
        const int y = int(i * yScale);
        QCOMPARE(img.pixelColor(x, y), QColor(Qt::black));
    }
    // The largest swing reaches the left edge of the curve zone.
    QCOMPARE(img.pixelColor(10, int(50 * yScale)), QColor(Qt::black));
    // The peak value is written at the top left.
    bool blueText = false;
    for (int x = 0; x < 80 && !blueText; ++x)
        for (int y = 2; y < 18 && !blueText; ++y)
            blueText = img.pixelColor(x, y).blue() > 200 && img.pixelColor(x, y).red() < 100;
    QVERIFY(blueText);
}

void TestVisWindow::longTraceKeepsEverySample()
{
    // Longer than any fixed buffer the view once had: every sample is kept and drawn.
    const int n = 30000;
    host->samples = n;
    VisRenderArea area(host.get(), 1);
    area.resize(260, 410);
    std::vector<float> trace(n, 0.f);
    trace[n - 1] = 100.f;
    trace[0] = -1.f;
    area.setTraceData(trace.data(), n);
    QCOMPARE(int(area.samples().size()), n);
    QCOMPARE(area.samples().back(), 100.f);
    const QImage img = area.grab().toImage();
    const int half = (area.width() - 60) / 2;
    // The last sample swings to the right edge of the curve zone at the bottom of the plot.
    const int y = int((n - 1) * (400.0 / n));
    QCOMPARE(img.pixelColor(2 * half + 10, y), QColor(Qt::black));
}

void TestVisWindow::timeTicksSpreadOverPlot_data()
{
    QTest::addColumn<int>("tall");
    QTest::addColumn<int>("plotHeight");
    QTest::newRow("100 ns over 500 px") << 100 << 500;
    QTest::newRow("37 ns over 300 px") << 37 << 300;
    QTest::newRow("zero time range") << 0 << 300;
}

void TestVisWindow::timeTicksSpreadOverPlot()
{
    QFETCH(int, tall);
    QFETCH(int, plotHeight);
    host->tall[0] = tall;
    VisRenderArea area(host.get(), 1);
    area.resize(200, plotHeight + 10);
    const std::vector<float> trace(512, 1.f);
    area.setTraceData(trace.data(), int(trace.size()));
    const QImage img = area.grab().toImage();
    // Tick rows: blue just left of the axis, where no text reaches.
    QList<int> ticks;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixelColor(area.width() - 11, y) == QColor(0, 0, 255))
            ticks.append(y);
    const int t = QFontMetrics(area.font()).boundingRect(QStringLiteral("1234567890")).height() + 3;
    if (tall == 0) {
        // One tick at the bottom of the curve, no labels, no depth.
        QCOMPARE(ticks, QList<int>{plotHeight});
        QCOMPARE(area.depth, 0.0);
        return;
    }
    QVERIFY(!ticks.isEmpty());
    const int c = int(ticks.size());
    // Evenly spread down to the bottom, far enough apart for a label, and the count is the
    // largest of the divisor series 1, 2, 4, 5, 10, 20, ... that leaves room for the labels.
    QCOMPARE(ticks.last(), plotHeight);
    for (int i = 0; i < c; ++i)
        QCOMPARE(ticks[i], int((i + 1) * double(plotHeight) / c));
    QVERIFY(plotHeight / c >= 1.1 * t);
    int d = 1;
    while (tall / d != c) {
        QVERIFY2(tall / d > c, "tick count outside the divisor series");
        d = d == 4 ? 5 : d * 2;
    }
    if (d > 1) {
        const int previous = tall / (d == 5 ? 4 : d / 2);
        QVERIFY(plotHeight / previous < 1.1 * t);
    }
}

void TestVisWindow::depthComputedOnce()
{
    host->tall[0] = 40;
    host->epsilon = 9.0;
    VisRenderArea area(host.get(), 1);
    area.resize(200, 300);
    const std::vector<float> trace(512, 1.f);
    area.setTraceData(trace.data(), 512);
    area.grab();
    QCOMPARE(area.depth, 2.0);
    host->tall[0] = 80;
    area.grab();
    QCOMPARE(area.depth, 2.0);
    QCOMPARE(host->debugLines.filter(QStringLiteral("RD depth (vis) =")).size(), 1);

    // No permittivity: no depth, and the depth axis still draws.
    host->epsilon = 0.0;
    VisRenderArea other(host.get(), 1);
    other.resize(200, 300);
    other.setTraceData(trace.data(), 512);
    other.setDistMode(true);
    other.grab();
    QCOMPARE(other.depth, 0.0);
}

void TestVisWindow::arrowPointsAndColours_data()
{
    QTest::addColumn<bool>("direction");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("right");
    QTest::newRow("left, active") << false << false << true << false;
    QTest::newRow("right, inactive") << true << false << false << true;
    QTest::newRow("mirrored right") << false << true << true << true;
    QTest::newRow("mirrored twice") << true << true << true << false;
}

void TestVisWindow::arrowPointsAndColours()
{
    QFETCH(bool, direction);
    QFETCH(bool, mirrored);
    QFETCH(bool, active);
    QFETCH(bool, right);
    VisArrow arrow(direction, nullptr, mirrored);
    arrow.setActive(active);
    arrow.resize(30, 100);
    QCOMPARE(arrow.sizeHint(), QSize(30, 100));
    const QImage img = arrow.grab().toImage();
    const QColor fill = active ? QColor(0, 192, 0) : QColor(Qt::black);
    // Wide side of the triangle at one end, the tip at the other, grey around.
    QCOMPARE(img.pixelColor(right ? 8 : 21, 50), fill);
    QCOMPARE(img.pixelColor(right ? 8 : 21, 35), fill);
    QCOMPARE(img.pixelColor(right ? 21 : 8, 42), QColor(192, 192, 192));
    QCOMPARE(img.pixelColor(15, 5), QColor(192, 192, 192));
}

void TestVisWindow::areasNumberedPerChannel_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("two channels, reversed numbers") << 2 << -1 << QList<int>{2, 1};
    QTest::newRow("one channel") << 1 << -1 << QList<int>{1};
    QTest::newRow("fixed channel") << 2 << 0 << QList<int>{1, 1};
}

void TestVisWindow::areasNumberedPerChannel()
{
    QFETCH(int, channels);
    QFETCH(int, channel);
    QFETCH(QList<int>, numbers);
    host->channels = channels;
    CVisWindow window(host.get(), nullptr, true, true, channel);
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(window.traceArea(i + 1)->channelNumber, numbers[i]);
    QCOMPARE(window.traceArea(numbers.size() + 1), nullptr);
    QCOMPARE(window.windowTitle(), QStringLiteral("Trace window"));
    QCOMPARE(window.closeArrow(), nullptr);
    // Traces for channels past the count are ignored.
    const float v[3] = {1, 2, 3};
    window.setTraceData(v, 3, 1);
    window.setTraceData(v, 3, channels + 1);
    QVERIFY(window.traceArea(1)->hasData);
    if (channels == 2) {
        // The shift row shows only while one area is visible; the two areas share the depth mode.
        window.show();
        QVERIFY(window.shiftSpinBox()->isHidden());
        window.setChannelVisible(2, false);
        QVERIFY(!window.shiftSpinBox()->isHidden());
        emit window.traceArea(1)->distModeChanged(true);
        QVERIFY(window.traceArea(2)->distMode);
    }
}

void TestVisWindow::arrowPressClosesEmbeddedWindow()
{
    QWidget parent;
    parent.resize(400, 300);
    auto *window = new CVisWindow(host.get(), &parent);
    window->resize(300, 300);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QVERIFY(window->isVisible());
    QVERIFY(window->closeArrow());
    QSignalSpy spy(window, &CVisWindow::hideVisir);
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(100, 150));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(300 - 30, 150));
    QCOMPARE(spy.count(), 0);
    QVERIFY(window->isVisible());
    // The press lands on the strip and passes through it to the window.
    QTest::mouseClick(window->closeArrow(), Qt::LeftButton, {}, QPoint(15, 50));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!window->isVisible());
}

void TestVisWindow::wheelStepsShift_data()
{
    QTest::addColumn<QString>("susi");
    QTest::addColumn<bool>("wheelShifts");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");
    QTest::newRow("up") << "Yes" << true << 120 << 5 << 6;
    QTest::newRow("down") << "Yes" << true << -120 << 5 << 4;
    QTest::newRow("small delta") << "Yes" << true << 44 << 5 << 5;
    QTest::newRow("at maximum") << "Yes" << true << 120 << 31 << 31;
    QTest::newRow("at minimum") << "Yes" << true << -90 << 0 << 0;
    QTest::newRow("without hardware keys") << "No" << true << 120 << 5 << 5;
    QTest::newRow("wheel not given the shift") << "Yes" << false << 120 << 5 << 5;
}

void TestVisWindow::wheelStepsShift()
{
    QFETCH(QString, susi);
    QFETCH(bool, wheelShifts);
    QFETCH(int, delta);
    QFETCH(int, start);
    QFETCH(int, expected);
    host->store->setValue(QStringLiteral("SusiInterface"), susi);
    CVisWindow window(host.get(), nullptr, true, false);
    window.wheelShifts = wheelShifts;
    window.shiftSpinBox()->setValue(start);
    QSignalSpy spy(&window, &CVisWindow::setNewShift);
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &wheel);
    QCOMPARE(window.shiftSpinBox()->value(), expected);
    QCOMPARE(spy.count(), expected != start ? 1 : 0);
    if (!spy.isEmpty()) {
        QCOMPARE(spy.first().at(0).toInt(), 0);
        QCOMPARE(spy.first().at(1).toInt(), expected);
        QVERIFY(host->debugLines.contains(QStringLiteral("Shift changed in vis window: %1").arg(expected)));
    }
}

void TestVisWindow::adjustHeightsRepaintsOnce()
{
    host->channels = 2;
    CVisWindow window(host.get(), nullptr, false, true);
    window.resize(400, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    window.traceArea(2)->installEventFilter(&counter);
    window.adjustHeights(20, 200, 240, 180);
    QTRY_COMPARE(counter.paints, 1);
    window.adjustHeights(20, 200, 240, 180);
    QTest::qWait(50);
    QCOMPARE(counter.paints, 1);
    // Both areas visible: the second curve starts where the second image starts.
    QCOMPARE(window.traceArea(2)->plotHeight, 180);
    QCOMPARE(window.traceArea(2)->plotTop, 240 - 20 - 200 - 10);
    QCOMPARE(window.traceArea(1)->maximumHeight(), 210);
    QCOMPARE(window.traceArea(1)->plotHeight, -1);

    // One area hidden: the first takes the first image's height, its height limit lifted.
    window.setChannelVisible(2, false);
    window.adjustHeights(20, 300, 0, 0);
    QCOMPARE(window.traceArea(1)->plotHeight, 300);
    QCOMPARE(window.traceArea(1)->maximumHeight(), QWIDGETSIZE_MAX);
    QCOMPARE(window.traceArea(2)->plotHeight, 300);
    QCOMPARE(window.traceArea(2)->plotTop, -1);
}

QTEST_MAIN(TestVisWindow)
#include "tst_viswindow.moc"
