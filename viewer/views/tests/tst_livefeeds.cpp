// The live inputs of the shared display windows: trace datagrams of the radar unit, the
// parameter window's key navigation, the plan's live track and the tinted palette colour.
#include "gainprofile.h"
#include "gainrenderarea.h"
#include "gainwidget.h"
#include "paltable.h"
#include "parswindow.h"
#include "planrenderarea.h"
#include "planwindow.h"
#include "testdisplayhost.h"
#include "testservices.h"
#include "visrenderarea.h"
#include "viswindow.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

namespace {

// A datagram as the unit sends it: 26 header bytes, the samples, 6 trailer bytes.
QByteArray datagram(const QList<qint16> &samples)
{
    QByteArray d(26 + 2 * samples.size() + 6, '\0');
    for (int i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], d.data() + 26 + 2 * i);
    return d;
}

QKeyEvent key(int k)
{
    return QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier);
}

} // namespace

class TestLiveFeeds : public QObject
{
    Q_OBJECT

private slots:
    void gainViewLiveTrace();
    void gainFactorsFollowSampleCount();
    void traceViewLiveTrace();
    void traceWindowDisplayAndShift();
    void gainWidgetSelectByIndex();
    void parsWindowKeys();
    void planLivePoints();
    void planShiftToKeep();
    void planFitTrackZoomsOut();
    void colorWithOffset_data();
    void colorWithOffset();
};

void TestLiveFeeds::gainViewLiveTrace()
{
    TestDisplayHost host;
    GainRenderArea area(&host);
    area.setChannel(0);  // display 1
    area.setLiveTrace(datagram({}), 1);
    QCOMPARE(area.peakMagnitude(), 0.0);
    QVERIFY(area.shownTrace().empty());

    // Linear profile, slope 0 dB: factor 1 everywhere.
    host.profiles[0].m_slope = 0;
    ++host.profiles[0].m_changeCount;
    area.setLiveTrace(datagram({3, -700, 12}), 1);
    QCOMPARE(int(area.shownTrace().size()), 3);
    QCOMPARE(area.peakMagnitude(), 700.0);
    QVERIFY(area.repaintPending);

    // A datagram for display 2 does not reach the view of display 1.
    area.setLiveTrace(datagram({30000, 1}), 2);
    QCOMPARE(area.peakMagnitude(), 700.0);
    QCOMPARE(int(area.shownTrace().size()), 3);
}

void TestLiveFeeds::gainFactorsFollowSampleCount()
{
    TestDisplayHost host;
    GainRenderArea area(&host);
    area.setChannel(0);
    host.profiles[0].m_slope = 20;  // 20 dB over the trace
    ++host.profiles[0].m_changeCount;
    area.setLiveTrace(datagram(QList<qint16>(4, 100)), 1);
    area.setLiveTrace(datagram(QList<qint16>(8, 100)), 1);
    // Same profile, twice the samples: the last sample still gets the full gain of an 8-sample
    // trace, not a factor of the 4-sample table (nor a read past it).
    QCOMPARE(int(area.shownTrace().size()), 8);
    QCOMPARE(area.shownTrace()[7], float(100 * host.profiles[0].gainAt(7, 8)));
    QCOMPARE(area.shownTrace()[2], float(100 * host.profiles[0].gainAt(2, 8)));
}

void TestLiveFeeds::traceViewLiveTrace()
{
    TestDisplayHost host;
    VisRenderArea area(&host, 1);
    area.setLiveTrace(datagram({}));
    QCOMPARE(area.peak, 0.f);
    QVERIFY(area.hasData);
    QVERIFY(area.newData);
    area.setLiveTrace(datagram({5, -9, 4}));
    QCOMPARE(area.samples(), (std::vector<float>{5.f, -9.f, 4.f}));
    QCOMPARE(area.peak, 9.f);
}

void TestLiveFeeds::traceWindowDisplayAndShift()
{
    TestDisplayHost host;
    host.channels = 1;
    CVisWindow window(&host, nullptr, true);
    window.setTraceData(datagram({7, 8}), 2);  // display 2 with one channel: dropped
    window.setTraceData(datagram({7, 8}), 1);
    QCOMPARE(window.traceArea(1)->samples().size(), size_t(2));

    QSpinBox *box = window.shiftSpinBox();
    QVERIFY(!box->isEnabled());
    // A value above the old maximum survives because the maximum is set first.
    window.setShiftValue(50, 60);
    QVERIFY(box->isEnabled());
    QCOMPARE(box->maximum(), 60);
    QCOMPARE(box->value(), 50);
    QVERIFY(host.debugLines.contains(QStringLiteral("Set shift value to vis window: 50 (max=60)")));
}

void TestLiveFeeds::gainWidgetSelectByIndex()
{
    TestDisplayHost host;
    host.store->setValue(QStringLiteral("SusiInterface"), QStringLiteral("Yes"));
    CGainWidget widget(&host);
    widget.setChannel(0);
    widget.selectByIndex(1);  // user profile
    QCOMPARE(host.profiles[0].m_type, 1);
    QVERIFY(!widget.renderArea()->isKeyActive());
    widget.selectByIndex(1);  // already on: the key editing toggles
    QVERIFY(widget.renderArea()->isKeyArmed() || widget.renderArea()->isKeyActive());
    widget.selectByIndex(0);
    QCOMPARE(host.profiles[0].m_type, 0);
    widget.selectByIndex(7);  // nothing
    QCOMPARE(host.profiles[0].m_type, 0);
}

void TestLiveFeeds::parsWindowKeys()
{
    TestDisplayHost host;
    host.store->setValue(QStringLiteral("SusiInterface"), QStringLiteral("Yes"));
    QWidget owner;
    CParsWindow window(&host, &owner);
    window.setKeyNavigationEnabled(true);
    window.updateFromSettings();

    // Outside navigation no key is used.
    QKeyEvent ret = key(Qt::Key_Return);
    QVERIFY(!window.handleKey(&ret));

    // Return on row 9 clicks the palette button and ends navigation.
    QSignalSpy palette(window.findChild<QPushButton *>(QStringLiteral("btPalette")), &QPushButton::clicked);
    window.setCurrentRow(9);
    QWheelEvent wheel(QPointF(), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    window.handleWheel(&wheel);  // the first wheel step starts navigation at the current row
    QVERIFY(window.isNavigating());
    QCOMPARE(window.currentRow(), 9);
    // The palette dialog opens modally on the click: close it at once.
    whenModal<QDialog>([](QDialog *d) { d->reject(); });
    QVERIFY(window.handleKey(&ret));
    QCOMPARE(palette.count(), 1);
    QVERIFY(!window.isNavigating());

    // Return on row 6 starts editing the brightness slider; Escape there stops it.
    window.setCurrentRow(6);
    window.handleWheel(&wheel);
    QVERIFY(window.handleKey(&ret));
    QVERIFY(window.isEditing());
    QKeyEvent esc = key(Qt::Key_Escape);
    QVERIFY(window.handleKey(&esc));
    QVERIFY(!window.isEditing());

    // Escape with the current row outside the table is used and changes nothing.
    window.setCurrentRow(6);
    window.handleWheel(&wheel);
    window.setCurrentRow(10);
    QVERIFY(window.handleKey(&esc));
    QVERIFY(window.isNavigating());
    QVERIFY(!window.isEditing());
}

void TestLiveFeeds::planLivePoints()
{
    TestServices services;
    PlanRenderArea area(services);
    area.resize(400, 300);
    area.appendLivePoint(1000, 1000, 0);  // not ready yet: ignored
    QVERIFY(area.points().isEmpty());
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.repaint();
    QVERIFY(area.isReady());

    area.appendLivePoint(5000, 7000, 0);
    QVERIFY(area.points().isEmpty());  // the first point becomes the origin
    QCOMPARE(area.centreX(), 5000.0);
    QCOMPARE(area.centreY(), 7000.0);
    QVERIFY(services.lines.contains(QStringLiteral("D2:Set first plan point (5000,7000)")));

    area.appendLivePoint(5100, 7000, 0);
    area.appendLivePoint(5100, 7000, 0);
    QCOMPARE(area.points().size(), 1);
    QVERIFY(services.lines.contains(QStringLiteral("D2:Skip append the same point (5100,7000)")));
    QVERIFY(services.lines.contains(QStringLiteral("D2:Append new point (5100,7000)")));
}

void TestLiveFeeds::planShiftToKeep()
{
    TestServices services;
    PlanRenderArea area(services);
    area.resize(400, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.repaint();
    area.zoomOutSlot();  // the user zoomed: scale 2
    QVERIFY(area.userZoomed());
    QCOMPARE(area.scale(), 2.0f);
    area.appendLivePoint(0, 0, 0);  // origin
    // A point 40 px from the left edge: x = (X - 0) / 1000 / 2 * 50 + originX = 40.
    const QPoint origin = area.project(0, 0);
    const double x = (40 - origin.x()) * 2.0 * 1000 / 50;
    const QPoint before = area.project(x, 0);
    QCOMPARE(before.x(), 40);
    area.appendLivePoint(x, 0, 0);
    QCOMPARE(area.project(x, 0).x(), 140);  // the view moved 100 px to the right
    QCOMPARE(area.project(x, 0).y(), before.y());

    int px = 200, py = 150;
    QVERIFY(!area.shiftToKeep(px, py));
    px = 355;  // right margin; bottom margin at the same time
    py = 255;
    QVERIFY(area.shiftToKeep(px, py));
    QCOMPARE(px, 255);
    QCOMPARE(py, 155);
}

void TestLiveFeeds::planFitTrackZoomsOut()
{
    TestServices services;
    PlanRenderArea area(services);
    area.resize(400, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.repaint();
    const float scale = area.scale();
    area.appendLivePoint(0, 0, 0);
    area.appendLivePoint(0, 0, 1);  // equal to the origin but the first listed point
    // A track far wider than 90 % of the view: left alone, the view zooms out and centres.
    area.appendLivePoint(scale * 1000.0 * 20, 0, 2);  // 20 grid squares = 1000 px at this scale
    QCOMPARE(area.scale(), scale * 2);
    QVERIFY(services.lines.contains(QStringLiteral("D2:Change scale to %1").arg(scale * 2)));
    QCOMPARE(area.centreX(), scale * 1000.0 * 10);
}

void TestLiveFeeds::colorWithOffset_data()
{
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("clamped both ways") << 250 << 10 << 20 << QList<int>{30, 0, -300} << QList<int>{255, 10, 0};
    QTest::newRow("inside") << 100 << 100 << 100 << QList<int>{-20, 5, 0} << QList<int>{80, 105, 100};
}

void TestLiveFeeds::colorWithOffset()
{
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(QList<int>, offsets);
    QFETCH(QList<int>, expected);
    QTemporaryDir dir;
    // A one-key palette: every entry is that colour.
    QFile file(dir.filePath(QStringLiteral("One.cs")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(quint32(red << 16 | green << 8 | blue), bytes.data());
    file.write(bytes);
    file.write(bytes);
    file.close();
    CPalTable table(QStringLiteral("One.cs"), dir.path());
    const QRgb c = table.colorWithOffset(17, offsets[0], offsets[1], offsets[2]);
    QCOMPARE(qAlpha(c), 255);
    QCOMPARE((QList<int>{qRed(c), qGreen(c), qBlue(c)}), expected);
}

QTEST_MAIN(TestLiveFeeds)
#include "tst_livefeeds.moc"
