/*
 * Drives the gain editor with simulated clicks, drags, wheel steps and dialog answers, then checks
 * what this did to the profiles held by a test host. Most tests get the editor from makeArea,
 * which fixes its size so that a gain and a depth can be worked out as exact pixels. The edits
 * land directly in host->profiles, so the tests read results there and use signal spies to check
 * how often a change is announced. init and cleanup give each test run its own host and take down
 * the editor before it. Two tests build their widgets themselves, because they check channel
 * selection and the surrounding parameter panel.
 */
#include "testdisplayhost.h"

#include "gainrenderarea.h"
#include "gainwidget.h"
#include "parswindow.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <cmath>

class TestGainWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clickAddsSortedPoint();
    void clickOutsidePlotAddsNothing();
    void rightClickRemovesInnerPointsOnly_data();
    void rightClickRemovesInnerPointsOnly();
    void dragEndPointKeepsDepth_data();
    void dragEndPointKeepsDepth();
    void dragInnerPointSortsAtRelease();
    void dragLinearEndIsClamped_data();
    void dragLinearEndIsClamped();
    void typeButtonsSwitchProfile();
    void setChannelShowsThatProfile();
    void resetAsksFirst_data();
    void resetAsksFirst();
    void saveProposesNameInDataFolder();
    void saveDialogWritesIntoDataFolder();
    void loadReplacesProfile();
    void traceBuffersFollowSampleCount();
    void paintsTraceAxesAndProfile();
    void depthTicksInDistanceMode();
    void hardwareKeysAdjustSlope();
    void parsWindowRelaysChange();

private:
    GainRenderArea *makeArea(int type);
    // The widget holds a plain pointer to the host, so the host is declared first: members are
    // destroyed in reverse order, and the widget goes before it.
    std::unique_ptr<TestDisplayHost> host;
    std::unique_ptr<CGainWidget> widget;
};

void TestGainWidget::init()
{
    // A new host for each test and each data row, so profile edits and settings made by one do not
    // reach the next.
    host = std::make_unique<TestDisplayHost>();
}

void TestGainWidget::cleanup()
{
    // Qt also runs cleanup after a failed check, when a message box or file dialog may still be
    // open. The loop closes nested modal windows one after another.
    while (QWidget *w = QApplication::activeModalWidget())
        w->close();
    // The widget goes first because it was built on the raw host pointer.
    widget.reset();
    host.reset();
}

// The editor at 560 x 235: plot x 10..510 (W = 500), y 5..205 (H = 200).
GainRenderArea *TestGainWidget::makeArea(int type)
{
    widget = std::make_unique<CGainWidget>(host.get());
    // The type is set before setChannel, which makes the buttons and the editor take up the state
    // of that profile.
    host->profiles[0].m_type = type;
    widget->setChannel(0);
    GainRenderArea *area = widget->renderArea();
    widget->resize(620, 235);
    widget->show();
    // Resized after show, because showing the widget lays out its children and would replace a
    // size given earlier. The pixel positions in the tests rest on exactly 560 x 235.
    area->resize(560, 235);
    return area;
}

void TestGainWidget::clickAddsSortedPoint()
{
    GainRenderArea *area = makeArea(1);
    QCOMPARE(area->size(), QSize(560, 235));
    QSignalSpy spy(area, &GainRenderArea::profileChanged);
    QSignalSpy relayed(widget.get(), &CGainWidget::profileChanged);
    // Gain 0.25 (35 dB) at depth 0.3: between the default points at 0.25 and 0.375.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(135, 65));
    // One click announces one change, and the outer widget passes it on once.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(relayed.count(), 1);
    const QList<QPointF> &pts = host->profiles[0].m_points;
    QCOMPARE(pts.size(), 10);
    // The pixel maps back as (135 - 10) / 500 = 0.25 and (65 - 5) / 200 = 0.3. The nine default
    // points lie 0.125 apart in depth, so three of them (0, 0.125, 0.25) come before the new one.
    QCOMPARE(pts[3], QPointF(0.25, 0.3));
    for (int i = 1; i < pts.size(); ++i)
        QVERIFY(pts[i - 1].y() <= pts[i].y());
}

void TestGainWidget::clickOutsidePlotAddsNothing()
{
    GainRenderArea *area = makeArea(1);
    QSignalSpy spy(area, &GainRenderArea::profileChanged);
    // Both positions lie inside the 560 x 235 widget, so the area does receive the clicks and has
    // to reject them itself: x 530 is past the plot edge at 510, y 220 is below the one at 205.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(530, 100)); // right of the plot
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(100, 220)); // below it
    QCOMPARE(spy.count(), 0);
    QCOMPARE(host->profiles[0].m_points.size(), 9);
}

// The end points hold the profile at depths 0 and 1, so a right click must leave them in place;
// index 8 is the last of the nine defaults.
void TestGainWidget::rightClickRemovesInnerPointsOnly_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("removed");
    QTest::newRow("first") << 0 << false;
    QTest::newRow("inner") << 4 << true;
    QTest::newRow("last") << 8 << false;
}

void TestGainWidget::rightClickRemovesInnerPointsOnly()
{
    QFETCH(int, index);
    QFETCH(bool, removed);
    GainRenderArea *area = makeArea(1);
    QSignalSpy spy(area, &GainRenderArea::profileChanged);
    // The click is a few pixels off the point, so a point must be found by nearness and not by an
    // exact hit.
    const QPoint at = area->pointToPixel(host->profiles[0].m_points[index]) + QPoint(3, 2);
    QTest::mouseClick(area, Qt::RightButton, {}, at);
    QCOMPARE(host->profiles[0].m_points.size(), removed ? 8 : 9);
    QCOMPARE(spy.count(), removed ? 1 : 0);
}

void TestGainWidget::dragEndPointKeepsDepth_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("first") << 0;
    QTest::newRow("last") << 8;
}

void TestGainWidget::dragEndPointKeepsDepth()
{
    QFETCH(int, index);
    GainRenderArea *area = makeArea(1);
    QSignalSpy spy(area, &GainRenderArea::profileChanged);
    // Taken before the drag, since the moves change the point in place.
    const double depth = host->profiles[0].m_points[index].y();
    const QPoint start = area->pointToPixel(host->profiles[0].m_points[index]);
    QTest::mousePress(area, Qt::LeftButton, {}, start);
    QTest::mouseMove(area, start + QPoint(100, -60));
    QTest::mouseMove(area, start + QPoint(200, -80));
    // Moves already alter the profile, but the change is announced once, at release.
    QCOMPARE(spy.count(), 0);
    QTest::mouseRelease(area, Qt::LeftButton, {}, start + QPoint(200, -80));
    QCOMPARE(spy.count(), 1);
    const QPointF moved = host->profiles[0].m_points[index];
    QCOMPARE(moved.y(), depth);
    // The end points start at gain 0, pixel x = 10. Moving 200 pixels right gives 200 / 500 = 0.4,
    // while the 80 pixels upwards are ignored.
    QCOMPARE(moved.x(), 0.4);
}

void TestGainWidget::dragInnerPointSortsAtRelease()
{
    GainRenderArea *area = makeArea(1);
    QSignalSpy spy(area, &GainRenderArea::profileChanged);
    // Drag the point at depth 0.25 below the one at 0.5.
    const QPoint start = area->pointToPixel(host->profiles[0].m_points[2]);
    QTest::mousePress(area, Qt::LeftButton, {}, start);
    QTest::mouseMove(area, start + QPoint(50, 60));
    // The point starts at pixel (10, 55) and goes to (60, 115): gain 50 / 500 = 0.1, depth 110 /
    // 200 = 0.55. While the button is down it keeps index 2 although it is now deeper than its
    // neighbours; sorting here would change which point the drag holds.
    QCOMPARE(host->profiles[0].m_points[2], QPointF(0.1, 0.55));
    QTest::mouseRelease(area, Qt::LeftButton, {}, start + QPoint(50, 60));
    QCOMPARE(spy.count(), 1);
    const QList<QPointF> &pts = host->profiles[0].m_points;
    // The release sorts by depth: 0, 0.125, 0.375 and 0.5 now come first, which puts the dragged
    // point at index 4.
    QCOMPARE(pts[4], QPointF(0.1, 0.55));
    for (int i = 1; i < pts.size(); ++i)
        QVERIFY(pts[i - 1].y() <= pts[i].y());
}

void TestGainWidget::dragLinearEndIsClamped_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("slope");
    // The handle starts at x = 81, so the targets are x = 781, past the plot edge at 510, and x =
    // -219, left of its start at 10. They clamp to the ends of the 0 to 140 dB range.
    QTest::newRow("beyond the right edge") << 700 << 140;
    QTest::newRow("beyond the left edge") << -300 << 0;
    // A slope of -1 tells the test to work out the expected value from the mouse position.
    QTest::newRow("inside") << 100 << -1; // follows the mouse: (x - 10) / W of 140 dB
}

void TestGainWidget::dragLinearEndIsClamped()
{
    QFETCH(int, dx);
    QFETCH(int, slope);
    host->profiles[0].m_slope = 20;
    GainRenderArea *area = makeArea(0);
    QSignalSpy spy(area, &GainRenderArea::profileChanged);
    const QPoint handle = area->handlePixel();
    QCOMPARE(handle, QPoint(int(20 / 140.0 * 500 + 10), 205));
    // The press is slightly off the handle and must still grab it. The result follows the release
    // position alone, so this offset does not enter the expected slope.
    QTest::mousePress(area, Qt::LeftButton, {}, handle + QPoint(2, -2));
    QTest::mouseMove(area, handle + QPoint(dx, 0));
    QTest::mouseRelease(area, Qt::LeftButton, {}, handle + QPoint(dx, 0));
    // For dx = 100 the mouse ends at x = 181: 171 / 500 * 140 = 47.88, cut to 47.
    const int expected = slope >= 0 ? slope : int(double(handle.x() + dx - 10) / 500 * 140);
    QCOMPARE(host->profiles[0].m_slope, expected);
    QCOMPARE(spy.count(), 1);
}

void TestGainWidget::typeButtonsSwitchProfile()
{
    makeArea(0);
    QSignalSpy types(widget.get(), &CGainWidget::profTypeChanged);
    QSignalSpy changes(widget.get(), &CGainWidget::profileChanged);
    const int before = host->profiles[0].m_changeCount;
    QTest::mouseClick(widget->button(1), Qt::LeftButton);
    QCOMPARE(host->profiles[0].m_type, 1);
    QVERIFY(widget->button(1)->isChecked());
    QVERIFY(!widget->button(0)->isChecked());
    // The click emits the new type once and, separately, one profile change. The profile's own
    // change counter rises as well, which lets a user of the profile notice the change without the
    // signal.
    QCOMPARE(types.count(), 1);
    QCOMPARE(types.first().first().toInt(), 1);
    QCOMPARE(changes.count(), 1);
    QVERIFY(host->profiles[0].m_changeCount > before);
    QTest::mouseClick(widget->button(0), Qt::LeftButton);
    QCOMPARE(host->profiles[0].m_type, 0);
    QVERIFY(widget->button(0)->isChecked());
    QVERIFY(!widget->button(1)->isChecked());
    QCOMPARE(widget->button(3)->toolTip(), QStringLiteral("Save gain profile to file"));
    QCOMPARE(widget->button(2)->minimumSize(), QSize(50, 50));
}

void TestGainWidget::setChannelShowsThatProfile()
{
    host->profiles[1].m_type = 1;
    // Built without makeArea, which would select channel 0 first; here the first selection has to
    // be the one under test. The spy is attached before it to catch the type announced by
    // setChannel.
    widget = std::make_unique<CGainWidget>(host.get());
    QSignalSpy types(widget.get(), &CGainWidget::profTypeChanged);
    widget->setChannel(1);
    QCOMPARE(widget->renderArea()->gainProfile(), &host->profiles[1]);
    // The area counts channels from 1, so index 1 is shown as channel 2.
    QCOMPARE(widget->renderArea()->channel(), 2);
    QVERIFY(widget->button(1)->isChecked());
    QCOMPARE(types.count(), 1);
    QCOMPARE(types.first().first().toInt(), 1);
    // An index past the two channels (a combined view) shows no profile and edits nothing.
    widget->setChannel(2);
    QCOMPARE(widget->renderArea()->gainProfile(), nullptr);
    QVERIFY(!widget->button(0)->isChecked() && !widget->button(1)->isChecked());
    widget->resize(500, 200);
    // Painting and clicking with a null profile have no result to compare; the test passes if both
    // get through without touching a profile.
    widget->grab();
    QTest::mouseClick(widget->renderArea(), Qt::LeftButton, {}, QPoint(100, 50));
}

void TestGainWidget::resetAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes resets") << true;
    QTest::newRow("No keeps") << false;
}

void TestGainWidget::resetAsksFirst()
{
    QFETCH(bool, yes);
    makeArea(0);
    host->profiles[0].m_slope = 77;
    QSignalSpy changes(widget.get(), &CGainWidget::profileChanged);
    QString asked;
    // The handler is set up before the click, because the click does not return until the modal
    // box has been answered.
    whenModal<QMessageBox>([yes, &asked](QMessageBox *box) {
        asked = box->text();
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    QTest::mouseClick(widget->button(4), Qt::LeftButton);
    QCOMPARE(asked, QStringLiteral("Do you really want to reset a gain profile?"));
    // A reset puts the slope back to 1. Answering No leaves 77 and announces nothing.
    QCOMPARE(host->profiles[0].m_slope, yes ? 1 : 77);
    QCOMPARE(changes.count(), yes ? 1 : 0);
}

void TestGainWidget::saveProposesNameInDataFolder()
{
    const QString folder = host->dataFolder();
    QCOMPARE(CGainWidget::proposedSaveName(folder), QDir(folder).filePath(QStringLiteral("GainProfile.gp")));
    // With the plain name, _1 and _3 taken, the proposal must be the first free number, 2, and not
    // one past the highest.
    for (const char *name : {"GainProfile.gp", "GainProfile_1.gp"}) {
        QFile f(QDir(folder).filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(CGainProfile().save(QDir(folder).filePath(QStringLiteral("GainProfile_3.gp"))), true);
    QCOMPARE(CGainWidget::proposedSaveName(folder), QDir(folder).filePath(QStringLiteral("GainProfile_2.gp")));
    // Files of those names in the working directory play no part.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(host->root()));
    QFile(QStringLiteral("GainProfile_2.gp")).open(QIODevice::WriteOnly);
    const QString proposed = CGainWidget::proposedSaveName(folder);
    // The working directory is restored before the comparison, because a failing QCOMPARE returns
    // at once and would leave the later tests in the wrong directory.
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(proposed, QDir(folder).filePath(QStringLiteral("GainProfile_2.gp")));
}

void TestGainWidget::saveDialogWritesIntoDataFolder()
{
    makeArea(0);
    host->profiles[0].m_slope = 30;
    QString proposed;
    QString title;
    whenModal<QFileDialog>([&](QFileDialog *d) {
        title = d->windowTitle();
        proposed = d->selectedFiles().value(0);
        // QFileDialog makes accept() protected while QDialog has it public. Calling through the
        // base class still runs the QFileDialog version, as the function is virtual.
        static_cast<QDialog *>(d)->accept();
    });
    QTest::mouseClick(widget->button(3), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Gain profile saving"));
    const QString expected = QDir(host->dataFolder()).filePath(QStringLiteral("GainProfile.gp"));
    QCOMPARE(QFileInfo(proposed).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
    QFile f(expected);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Five leading bytes, then the nine default points at 16 bytes each, two doubles per point:
    // 149 bytes. The points are written for a linear profile too.
    QCOMPARE(bytes.size(), 5 + 9 * 16);
    // 0x1E is the slope of 30 set above. The explicit length is needed because the literal starts
    // with a zero byte, which would otherwise end it.
    QCOMPARE(bytes.left(5), QByteArray("\x00\x1E\x00\x00\x00", 5));
}

void TestGainWidget::loadReplacesProfile()
{
    makeArea(0);
    CGainProfile source;
    source.m_type = 1;
    // Two points against the nine defaults, and type 1 against 0, so a load that merged or kept
    // old points would show.
    source.m_points = {QPointF(0.1, 0.0), QPointF(0.9, 1.0)};
    const QString path = QDir(host->dataFolder()).filePath(QStringLiteral("mine.gp"));
    QVERIFY(source.save(path));
    QSignalSpy changes(widget.get(), &CGainWidget::profileChanged);
    QString startFolder;
    whenModal<QFileDialog>([&](QFileDialog *d) {
        startFolder = d->directory().absolutePath();
        // Typed into the name field: the dialog's folder model may not have listed the file yet.
        d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog *>(d)->accept();
    });
    QTest::mouseClick(widget->button(2), Qt::LeftButton);
    QCOMPARE(startFolder, QDir(host->dataFolder()).absolutePath());
    QCOMPARE(host->profiles[0].m_points, source.m_points);
    QCOMPARE(host->profiles[0].m_type, 1);
    QCOMPARE(changes.count(), 1);
}

void TestGainWidget::traceBuffersFollowSampleCount()
{
    GainRenderArea *area = makeArea(0);
    host->profiles[0].m_slope = 40;
    // The slope was written straight into the profile, so the counter is raised by hand to mark
    // the gain factors as out of date.
    ++host->profiles[0].m_changeCount;
    // Longer than any fixed buffer the editor once had.
    const int n = 30000;
    host->samples = n;
    const std::vector<float> ones(n, 1.f);
    area->setTraceData(ones.data(), n, 1);
    QCOMPARE(int(area->shownTrace().size()), n);
    // Sample i is multiplied by 10^(i * 40 / 20 / n), so the gain climbs to nearly 40 dB: the last
    // of 30000 samples gets a factor of about 99.98. The cast to float matches the precision of
    // the stored trace.
    QCOMPARE(double(area->shownTrace()[n - 1]), double(float(std::pow(10.0, (n - 1) * (40.0 / 20.0 / n)))));
    QCOMPARE(area->peakMagnitude(), double(area->shownTrace()[n - 1]));
    // A shorter trace without a profile change gets factors for its own length.
    const std::vector<float> few(100, 2.f);
    area->setTraceData(few.data(), 100, 1);
    QCOMPARE(int(area->shownTrace().size()), 100);
    // The exponent is now 99 * 2 / 100 = 1.98, a factor of about 95.5 and a value of about 191.
    // Factors left from the 30000-sample trace would give barely more than 2 here.
    QCOMPARE(double(area->shownTrace()[99]), double(float(2.0 * std::pow(10.0, 99 * (40.0 / 20.0 / 100)))));
    area->grab();
}

void TestGainWidget::paintsTraceAxesAndProfile()
{
    GainRenderArea *area = makeArea(0);
    host->profiles[0].m_slope = 70;
    host->samples = 100;
    std::vector<float> trace(100, 0.f);
    trace[40] = 1.f; // after gain the largest swing: it reaches the right edge of the plot
    area->setTraceData(trace.data(), 100, 1);
    const QImage img = area->grab().toImage();
    // 20 dB ticks every 500 / 7 pixels from x = 10, below the gain axis.
    for (int c = 0; c <= 7; ++c)
        QCOMPARE(img.pixelColor(int(500.0 / 7 * c + 10), 235 - 25), QColor(0, 0, 255));
    QCOMPARE(img.pixelColor(50, 235 - 25), QColor(Qt::white));
    // The linear profile: a red line to the handle at 70 dB (x = 260) at the bottom of the plot.
    QCOMPARE(img.pixelColor(135, 105), QColor(255, 0, 0));
    QCOMPARE(img.pixelColor(260, 205), QColor(0, 255, 0));
    // The trace: its largest swing reaches the plot's right edge at its depth.
    QCOMPARE(img.pixelColor(510, int(40 * 200.0 / 100 + 5)), QColor(Qt::black));
}

void TestGainWidget::depthTicksInDistanceMode()
{
    host->tall[0] = 40;
    host->epsilon = 9.0;
    GainRenderArea *area = makeArea(0);
    area->setDistMode(true);
    const QImage img = area->grab().toImage();
    // 40 ns there and back at 0.3 / sqrt(9) = 0.1 m/ns is 40 * 0.1 / 2 = 2 m.
    QCOMPARE(area->depthRange(), 2.0);
    QVERIFY(host->debugLines.contains(QStringLiteral("RD depth (vis) =2")));
    // 2 m in steps of 0.5 m: four ticks at y = 5, 55, 105, 155 (H = 200).
    QList<int> ticks;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixelColor(560 - 15, y) == QColor(0, 0, 255))
            ticks.append(y);
    // Half a metre is 0.5 / 2 * 200 = 50 pixels. The whole image height is scanned, so an extra
    // tick, such as one at the full depth at y = 205, fails the test too.
    QCOMPARE(ticks, (QList<int>{5, 55, 105, 155}));
}

void TestGainWidget::hardwareKeysAdjustSlope()
{
    host->store->setValue(QStringLiteral("SusiInterface"), QStringLiteral("Yes"));
    host->profiles[0].m_slope = 10;
    GainRenderArea *area = makeArea(0);
    QSignalSpy spy(area, &GainRenderArea::profileChanged);
    // A click away from the handle toggles the wheel adjustment of the slope.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(300, 50));
    QVERIFY(area->isKeyActive());
    QVERIFY(widget->isKeyActive());
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // Each downward notch of -120 adds 1 to the slope, 10 to 12. The change is announced when the
    // second click ends the adjustment, not per notch.
    widget->forwardWheel(&down);
    widget->forwardWheel(&down);
    QCOMPARE(host->profiles[0].m_slope, 12);
    QCOMPARE(spy.count(), 0);
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(300, 50));
    QVERIFY(!area->isKeyActive());
    QCOMPARE(spy.count(), 1);

    // Without hardware keys a click away from the handle does nothing.
    host->store->setValue(QStringLiteral("SusiInterface"), QStringLiteral("No"));
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(300, 50));
    QVERIFY(!area->isKeyActive());
}

void TestGainWidget::parsWindowRelaysChange()
{
    CParsWindow panel(host.get());
    panel.updateFromSettings();
    host->profiles[0].m_type = 1;
    // The type was set directly on the host after the panel had read its settings, so selecting
    // the channel afterwards is what brings the editor into point mode.
    panel.gainWidget()->setChannel(0);
    panel.resize(800, 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &CParsWindow::kuChangedSignal);
    GainRenderArea *area = panel.gainWidget()->renderArea();
    // The panel's layout decides the size of the area here, so the click goes to its middle
    // instead of a fixed pixel. It adds a tenth point, and the panel must announce that once.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() / 2, area->height() / 2));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), 1);
    QCOMPARE(host->profiles[0].m_points.size(), 10);
}

// QTEST_MAIN creates the QApplication that widgets need. The .moc include below it is required
// because a Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestGainWidget)
#include "tst_gainwidget.moc"
