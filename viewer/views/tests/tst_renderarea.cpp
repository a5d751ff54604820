// The radargram view over a radargram filled directly into the application object.
#include "application.h"
#include "areasform.h"
#include "basewidget.h"
#include "colorwidget.h"
#include "kernform.h"
#include "labelsform.h"
#include "dialogtesting.h"
#include "layerhost.h"
#include "layerselectform.h"
#include "paltable.h"
#include "layermodel.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "thinverticalline.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

QTemporaryDir *g_root = nullptr;

// The stores only need the radargram's shape here.
class ViewHost : public LayerHost
{
public:
    // The shape comes straight from the application object, so whatever fill() puts there is what
    // the stores see, with no second copy to keep in step. Label ids, the header label count and
    // the undo calls are stubs: a store that writes a trace label id through this host reads 0
    // back.
    int channelCount() const override { return vxApp()->m_channelCount; }
    int traceCount() const override { return vxApp()->m_traceCount; }
    int sampleCount() const override { return vxApp()->m_sampleCount; }
    int channelTall(int c) const override { return vxApp()->channelTall(c, true); }
    int channelShift(int c) const override { return vxApp()->m_channelShift[c]; }
    float epsilon() const override { return vxApp()->m_epsilon; }
    // Fixed at 0, even in measurement(), which sets the trace step on the application object. The
    // 5.00 m expected there therefore cannot come through this host.
    double traceStep() const override { return 0; }
    double depthRange(int c, bool s) const override { return vxApp()->depthRange(c, s); }
    qint32 traceLabelId(int) const override { return 0; }
    void setTraceLabelId(int, qint32) override {}
    quint16 traceLabelYPos(int) const override { return 0; }
    void setTraceLabelYPos(int, quint16) override {}
    int headerLabelCount() const override { return 0; }
    void setHeaderLabelCount(int) override {}
    void shiftTrace(int, int, int) override {}
    void emptyUndoRing() override {}
    void showProgressBar(int, int, bool, const QString &, bool) override {}
    void hideProgressBar() override {}
    void writeErrorLog(const QString &) override {}
    void tellUser(const QString &) override {}
    void writeDebugLog(const QString &) override {}
};

// Masks off the alpha byte, so a pixel of an opaque image, read as 0xFF7F7F7F, compares equal to
// 0x7F7F7F. The position must lie inside the image.
quint32 rgb(const QImage &img, int x, int y)
{
    return img.pixel(x, y) & 0xFFFFFFu;
}

} // namespace

// Drives a RenderArea with synthetic radargrams and checks the painted pixels, the emitted signals
// and the contents of the layer, label and area stores. A test normally calls fill() to load
// samples, sets the view mode or tool, then paint() so that the layout is final before widget
// positions are computed with at(). The application object is shared by all tests, so init() puts
// back the state they rely on; a test that changes anything else there has to undo it itself.
class TestRenderArea : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noDataPaintsGrey();
    void imagesFollowPaletteBrightnessAndContrast();
    void viewModes_data();
    void viewModes();
    void coordinateMapping();
    void onlyThePartOnScreenIsBuilt();
    void thinVerticalLineIsDrawLine_data();
    void thinVerticalLineIsDrawLine();
    void rulerFollowsTheLongestScaleText();
    void laterLabelOnATraceWins();
    void photoLabelMarks();
    void layersAndEnergyStrip();

    void doubleClickAddsLabel_data();
    void doubleClickAddsLabel();
    void labelDialogEditsAndDeletes();
    void areasNeedThreePoints_data();
    void areasNeedThreePoints();
    void areaDialogAndDeletion();
    void wheelZoomStopsAtHalf();
    void toolTips();
    void penLine();
    void trajectoryRightToLeft();
    void cutAndDelete();
    void snappingFollowsTheExtremum();
    void bottomSample();
    void toolsRefuseBothChannels_data();
    void toolsRefuseBothChannels();
    void secondChannelAloneIsEdited();
    void automaticLine();
    void arrowKeysStopAtTheEnds();
    void measurement_data();
    void measurement();
    void pastePreviewMovesAlongTheSamples();
    void markerTraceInBothRows();
    void locatorCurveTruncatesRealNumbers();
    void bottomSampleWindowLeftOfTheClick();
    void trackingRefusesTracesBeyond16Bits();
    void energyHighlight();
    void smallDialogs();
    void colourDialogs();
    void pressBands();
    void dragsAndPanning();
    void escapeRemovesTheLastPoint();

private:
    void fill(int channels, int traces, int samples, const std::function<float(int, int, int)> &value);
    QImage paint();
    // A widget point that maps back exactly to (trace, sample) in the given row.
    QPoint at(int trace, int sample, bool second = false) const;
    void press(const QPoint &pos, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    void doubleClick(const QPoint &pos, Qt::KeyboardModifiers mods = {});
    void wheel(int delta, Qt::KeyboardModifiers mods = {});
    // Runs `act` on the next modal dialog once it is shown.
    void answerModal(const std::function<void(QWidget *)> &act);
    void startLayer(int channel, int sample);

    // Parent of the view and so its owner: replacing this pointer deletes m_view too.
    std::unique_ptr<QWidget> m_viewport;
    RenderArea *m_view = nullptr;
    // Declared before m_model, which is built with its address, so that the host outlives the
    // model on destruction.
    ViewHost m_host;
    std::unique_ptr<LayerModel> m_model;
};

// Qt Test runs this by name before each test function and again before each data row, so rows do
// not see each other's layers, labels or areas. Only the members reset here are restored; others,
// such as the locator values and the sound label files, are cleared by the tests that set them.
void TestRenderArea::init()
{
    CApplication *a = vxApp();
    // The buffers are released and the counts set to 0 together, which leaves the "no radargram"
    // state that noDataPaintsGrey() checks without calling fill().
    a->releaseSampleBuffers();
    a->m_traceCount = 0;
    a->m_sampleCount = 0;
    a->m_channelCount = 1;
    a->m_shownChannel = 0;
    a->m_photoIds.clear();
    a->m_photoTraces.clear();
    a->m_tracesPerInterval = -1;
    a->m_traceStep = 0;
    // Tests that need a definite zero depth set the shift themselves after fill(), for example to
    // 0 in measurement() or to sample 10 in dragsAndPanning().
    a->m_channelShift[0] = a->m_channelShift[1] = -1;
    // Settings live in the shared application object. Brightness 50 and contrast 0 are the values
    // at which a zero sample shows as 0x7F7F7F, which many pixel checks depend on.
    a->settings()->setRadarBrightness(1, 50);
    a->settings()->setRadarContrast(1, 0);
    // Assigning the new viewport deletes the old one together with its child view. That happens
    // before m_model is replaced below, so the old view is gone before the model it was given.
    m_viewport = std::make_unique<QWidget>();
    // The row numbers expected by the tests follow from these 600 pixels: a single row is 578
    // tall, and two rows start at 0 and 300 with 278 each, which leaves 22 pixels under each row.
    m_viewport->resize(800, 600);
    m_view = new RenderArea(m_viewport.get());
    m_model = std::make_unique<LayerModel>(&m_host);
    m_view->setLayerModel(m_model.get());
}

// Loads a radargram made by value(channel, trace, sample) and resets the layers to its shape. It
// sets only the channel count itself; the trace and sample counts that startLayer() and the host
// read afterwards come from the buffer allocation. Anything a test wants to differ, such as
// permittivity or trace step, has to be set after this call or it may be overwritten.
void TestRenderArea::fill(int channels, int traces, int samples, const std::function<float(int, int, int)> &value)
{
    CApplication *a = vxApp();
    a->m_channelCount = channels;
    a->m_tall[0] = 100;
    // Different time ranges for the two channels, 100 and 50, let measurement() tell which
    // channel's depth scale was used: the same drag gives 3.75 m in one and 1.88 m in the other.
    a->m_tall[1] = channels == 2 ? 50 : 0;
    a->m_epsilon = 4.0f;
    // Must precede the loops, which write into the buffers. On failure QVERIFY returns from this
    // helper only; the calling test goes on, although it is marked as failed.
    QVERIFY(a->allocateSampleBuffers(traces, samples));
    for (int c = 0; c < channels; ++c) {
        float mx = -1e9f, mn = 1e9f;
        for (int t = 0; t < traces; ++t)
            for (int s = 0; s < samples; ++s) {
                const float v = value(c, t, s);
                // Samples lie trace after trace: with 50 samples per trace, sample 3 of trace 2 is
                // at 2 * 50 + 3 = 103. The cast makes the product a size_t, so it cannot overflow
                // an int for long radargrams.
                a->m_viewData[c][size_t(t) * samples + s] = v;
                // The same value goes into both buffers, so what is drawn and what the tools may
                // read from the other buffer agree.
                a->m_data[c][size_t(t) * samples + s] = v;
                mx = std::max(mx, v);
                mn = std::min(mn, v);
            }
        // A flat test channel still gets a bipolar range, so zero shows as the centre grey.
        a->m_viewMax[c] = std::max(mx, 1.f);
        // Together with the line above, a channel of constant 0 or constant 1 gets the range -1 to
        // 1, while one that spans -10 to 10 keeps its own range.
        a->m_viewMin[c] = std::min(mn, -1.f);
    }
    // Comes after the allocation because the store learns the trace and sample counts through the
    // host, which reads them from the application object.
    m_model->layers().resetForRadargram();
    // Samples written directly into the buffers send no notice to the view, so it has to be told
    // to build its picture again.
    m_view->rebuildImage();
}

// The result is in widget pixels, ruler and margins included, so positions from traceToX() and
// imageToWidget() index it directly. Positions taken before the first paint() of a test may belong
// to an older layout.
QImage TestRenderArea::paint()
{
    // The first paint sizes the view to the zoom; the second shows the final layout.
    m_view->grab();
    return m_view->grab().toImage();
}

void TestRenderArea::noDataPaintsGrey()
{
    // No fill() here: the counts are still 0 from init(). The two opposite corners show that the
    // grey covers the whole widget, ruler and margin included.
    const QImage img = paint();
    QCOMPARE(rgb(img, 5, 5), 0x7F7F7Fu);
    QCOMPARE(rgb(img, img.width() - 1, img.height() - 1), 0x7F7F7Fu);
    QVERIFY(!m_view->channelImage(0));
}

// Samples 0 to 9 are zero, 10 to 19 positive and 20 to 29 negative. Trace 0 has amplitude 10 and
// the others 5, so trace 0 reaches both ends of the palette while the rest stay at half range
// until normalisation is on.
void TestRenderArea::imagesFollowPaletteBrightnessAndContrast()
{
    // Without a palette file the table is the grey ramp, so a pixel shows its palette index.
    fill(1, 40, 30, [](int, int t, int s) { return s < 10 ? 0.f : (s < 20 ? 10.f : -10.f) * (t == 0 ? 1.f : 0.5f); });
    paint();
    const QImage *img = m_view->channelImage(0);
    QVERIFY(img);
    // The channel image has one pixel per trace and sample, whatever the zoom; scaling to the
    // widget happens when it is painted. That is why the checks below use trace and sample as x
    // and y.
    QCOMPARE(img->size(), QSize(40, 30));
    QCOMPARE(rgb(*img, 0, 5), 0x7F7F7Fu);  // zero at the centre
    QCOMPARE(rgb(*img, 0, 15), 0xFFFFFFu); // channel maximum
    QCOMPARE(rgb(*img, 0, 25), 0x000000u); // channel minimum

    vxApp()->settings()->setRadarBrightness(1, 80);
    // A changed setting is not noticed by the view, so the rebuild is explicit. Brightness 80 is
    // 30 above the middle and moves zero from index 127 to 127 + 30 = 157, which is 0x9D.
    m_view->rebuildImage();
    paint();
    QCOMPARE(rgb(*m_view->channelImage(0), 0, 5), 0x9D9D9Du); // 157

    // Per-trace normalisation lifts the weaker traces to the full range.
    vxApp()->settings()->setRadarBrightness(1, 50);
    m_view->setNormalizeTraces(true);
    paint();
    // Trace 5 peaks at 5 where the channel maximum is 10; scaled by its own peak, it becomes
    // white.
    QCOMPARE(rgb(*m_view->channelImage(0), 5, 15), 0xFFFFFFu);
}

// The rows column holds the four arguments of imSizeChanged: top and height of the first row, then
// of the second. Modes 0 to 3 are both rows, first channel, second channel and both combined.
// Showing the first channel alone still reports 300 as the second top, the second channel alone
// moves its top to 0, and combined reports -1 as the second height.
void TestRenderArea::viewModes_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("two channels, two rows") << 2 << 0 << QList<int>{0, 278, 300, 278};
    QTest::newRow("first only") << 2 << 1 << QList<int>{0, 578, 300, 578};
    QTest::newRow("second only fills the row") << 2 << 2 << QList<int>{0, 578, 0, 578};
    QTest::newRow("combined") << 2 << 3 << QList<int>{0, 578, 0, -1};
    QTest::newRow("one channel ignores the mode") << 1 << 0 << QList<int>{0, 578, 300, 578};
    QTest::newRow("one channel, combined acts as first") << 1 << 3 << QList<int>{0, 578, 300, 578};
}

void TestRenderArea::viewModes()
{
    QFETCH(int, channels);
    QFETCH(int, mode);
    QFETCH(QList<int>, rows);
    // The second channel has twice the amplitude of the first, and the t % 7 term tilts the
    // pattern, so snapshots of the modes can be told apart by eye.
    fill(channels, 100, 50, [](int c, int t, int s) { return float((c + 1) * (s - t % 7)); });
    vxApp()->m_shownChannel = mode;
    // The spy has to exist before the first paint, since the layout signal is sent while painting.
    QSignalSpy spy(m_view, &RenderArea::imSizeChanged);
    const QImage shot = paint();
    // Set VX_SNAPSHOT_DIR to look at the modes by eye.
    if (qEnvironmentVariableIsSet("VX_SNAPSHOT_DIR"))
        shot.save(QStringLiteral("%1/mode%2_ch%3.png").arg(qEnvironmentVariable("VX_SNAPSHOT_DIR")).arg(mode).arg(channels));
    QVERIFY(!spy.isEmpty());
    const QList<QVariant> last = spy.last();
    // Only the last emission is compared, because the first of the two grabs may still report the
    // layout before the view was sized. The extra parentheses keep the commas inside the braces
    // from splitting the macro's arguments.
    QCOMPARE((QList<int>{last[0].toInt(), last[1].toInt(), last[2].toInt(), last[3].toInt()}), rows);
}

// Checks that the conversions between image points (trace, sample) and widget pixels invert each
// other in both rows, for the first, an inner and the last trace.
void TestRenderArea::coordinateMapping()
{
    fill(2, 200, 100, [](int, int t, int s) { return float(t - s); });
    vxApp()->m_shownChannel = 0;
    paint();
    const int ruler = m_view->rulerWidth();
    // At the initial zoom a trace is one pixel wide, so the width is the trace count plus the
    // ruler.
    QCOMPARE(m_view->width(), 200 + ruler);
    // Image point -> widget -> image point comes back, in both rows.
    for (const QPoint &pt : {QPoint(0, 1), QPoint(57, 33), QPoint(199, 99)}) {
        for (bool second : {false, true}) {
            bool secondBack = false;
            const QPoint back = m_view->widgetToImage(m_view->imageToWidget(pt, second), &secondBack);
            QCOMPARE(secondBack, second);
            QCOMPARE(back.x(), pt.x());
            // The vertical scale is not a whole number, here 278 pixels for 100 samples, so
            // rounding may bring the sample back one off. Traces come back exactly. at() exists
            // for tests that cannot accept this difference.
            QVERIFY(qAbs(back.y() - pt.y()) <= 1);
        }
    }
    QCOMPARE(m_view->traceToX(0), ruler);
    QCOMPARE(m_view->xToTrace(m_view->traceToX(120), true), 120);
    // The second argument says whether x still includes the ruler. With true the ruler width is
    // taken off first, so ruler + 120 gives 120; with false 120 is already counted from trace 0.
    QCOMPARE(m_view->xToTrace(120, false), 120);
    QVERIFY(m_view->isInsideImages(m_view->imageToWidget(QPoint(10, 10), false)));
    QVERIFY(!m_view->isInsideImages(QPoint(ruler - 5, 10)));
}

void TestRenderArea::onlyThePartOnScreenIsBuilt()
{
    // A long radargram in a scroll area, as in the main window: a paint builds the picture of the
    // traces on screen (and some on either side), never of the whole radargram, and what shows
    // is that picture; scrolling far builds the part that comes into view.
    constexpr int kTraces = 60000;
    // Each trace has one value in all its samples, so every column shows one colour whatever
    // the vertical scale.
    auto value = [](int, int t, int) { return float((t * 37) % 1000 - 500); };
    // Values run from -500 to 499 and repeat after 1000 traces. Neighbours differ by 37 of a range
    // of 999, about 9 of 255 palette steps, far more than the tolerance of 1 used below, so a
    // column shifted by one trace would be noticed.
    fill(1, kTraces, 16, value);
    QScrollArea scroll;
    scroll.setWidgetResizable(false);
    // The scroll area takes ownership of the view, which is deleted with it at the end of this
    // test. The fixture's m_view is not valid after that until init() makes a new view.
    scroll.setWidget(m_view);
    scroll.resize(500, 300);
    scroll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scroll));
    // The view gets its full width, and the picture is built, only when events are processed, so
    // the test polls instead of checking once.
    QTRY_VERIFY(m_view->channelImage(0) && m_view->width() > kTraces);

    const int onScreen = scroll.viewport()->width();
    QCOMPARE(m_view->channelImageFirstTrace(0), 0);
    // With a viewport of at most 500 pixels the limit is 2000 traces, against the 60000 loaded. A
    // build of the whole radargram would fail here even though the screen looked right.
    QVERIFY2(m_view->channelImage(0)->width() <= 4 * onScreen,
             qPrintable(QStringLiteral("%1 traces built").arg(m_view->channelImage(0)->width())));

    // The colour of a trace: its picture column.
    ChannelImageBuilder::Params p;
    std::vector<float> trace(16);
    // Builds a picture one trace wide with the same builder the view uses. It passes the range of
    // the whole channel, not of the single trace, otherwise each trace would be stretched to its
    // own peak and the colours would not match. Row 8 stands for the whole column because all
    // samples of a trace are equal.
    auto colourOf = [&](int t) {
        for (int s = 0; s < 16; ++s)
            trace[size_t(s)] = value(0, t, s);
        p.samples = trace.data();
        p.traceCount = 1;
        p.sampleCount = 16;
        p.channelMax = vxApp()->m_viewMax[0];
        p.channelMin = vxApp()->m_viewMin[0];
        p.brightness = 50;
        p.palette = m_view->palTable(0)->colors();
        std::vector<quint32> column(16);
        ChannelImageBuilder::build(p, column.data(), 1);
        return column[8] & 0xFFFFFFu;
    };
    // Neighbouring traces differ by several palette steps, so a column shows whose picture it is.
    auto checkColumns = [&](int left) {
        // The grab covers only the visible part, so x counts view pixels while x - left counts
        // pixels of the grab.
        const QImage shown = scroll.viewport()->grab().toImage();
        // Starts right of the ruler and stays 3 pixels off both ends, where a column may be cut or
        // mixed with its surroundings. A step of 37 gives about a dozen columns per screen.
        for (int x = qMax(left, m_view->rulerWidth()) + 3; x < left + shown.width() - 3; x += 37) {
            // The smooth scaling may round a component down by one.
            const QColor shownColour = shown.pixelColor(x - left, 40);
            const QColor wanted = QColor::fromRgb(colourOf(m_view->xToTrace(x, true)));
            QVERIFY2(qAbs(shownColour.red() - wanted.red()) <= 1 && qAbs(shownColour.green() - wanted.green()) <= 1
                         && qAbs(shownColour.blue() - wanted.blue()) <= 1,
                     qPrintable(QStringLiteral("column %1: %2, not %3").arg(x).arg(shownColour.name(), wanted.name())));
        }
    };
    checkColumns(0);

    scroll.horizontalScrollBar()->setValue(45000);
    // Reads the position back instead of assuming 45000, since a scroll bar limits a value to its
    // range.
    const int left = scroll.horizontalScrollBar()->value();
    // The part around the new position is built at a later paint, hence the polling. 40000 leaves
    // room for the extra traces built left of the screen.
    QTRY_VERIFY(m_view->channelImageFirstTrace(0) > 40000);
    QVERIFY(m_view->channelImage(0)->width() <= 4 * onScreen);
    checkColumns(left);
}

// The translucent pens make pixel coverage visible: a pixel drawn twice, or left out at an end,
// gets another blend. Width 0 is Qt's cosmetic one-pixel pen, and width 3 covers several columns.
// The long rows run 280 pixels in both directions, and one row starts above the 320-pixel image
// and ends below it.
void TestRenderArea::thinVerticalLineIsDrawLine_data()
{
    QTest::addColumn<QPen>("pen");
    QTest::addColumn<int>("y0");
    QTest::addColumn<int>("y1");
    QTest::addColumn<QPoint>("offset");
    const QPen translucent(QColor(20, 200, 90, 100), 1);
    QTest::newRow("long, down") << translucent << 10 << 290 << QPoint();
    QTest::newRow("long, up") << translucent << 290 << 10 << QPoint();
    QTest::newRow("one pixel") << translucent << 50 << 50 << QPoint();
    QTest::newRow("past both edges") << translucent << -40 << 400 << QPoint();
    QTest::newRow("translated") << translucent << 5 << 200 << QPoint(7, -30);
    QTest::newRow("cosmetic") << QPen(QColor(255, 0, 0, 60), 0) << 3 << 170 << QPoint();
    QTest::newRow("wide pen") << QPen(QColor(0, 0, 255, 120), 3) << 20 << 260 << QPoint();
}

void TestRenderArea::thinVerticalLineIsDrawLine()
{
    // The layer fills are drawn as the pixels of the lines they were: the same picture.
    QFETCH(QPen, pen);
    QFETCH(int, y0);
    QFETCH(int, y1);
    QFETCH(QPoint, offset);
    QImage lines(40, 320, QImage::Format_RGB32);
    lines.fill(QColor(90, 60, 30));
    const QImage background = lines.copy();
    QImage pieces = lines.copy();
    // Both images go through the same steps and differ only in the call that draws the line, so
    // any difference in the final comparison comes from drawThinVerticalLine().
    for (QImage *img : {&lines, &pieces}) {
        QPainter p(img);
        p.translate(offset);
        p.setPen(pen);
        // Columns 0 and 39 are the image's edges; with the offset of 7, column 39 falls outside
        // and must be clipped alike. 11 and 12 are neighbours, so a line one pixel too wide would
        // blend into the other.
        for (int x : {0, 11, 12, 39})
            img == &lines ? p.drawLine(x, y0, x, y1) : drawThinVerticalLine(p, x, y0, y1);
        // Twice over the same pixels: a translucent pen blends twice.
        img == &lines ? p.drawLine(20, y0, 20, y1) : drawThinVerticalLine(p, 20, y0, y1);
    }
    QCOMPARE(pieces, lines);
    // Without this check the comparison would also pass if both ways drew nothing.
    QVERIFY(lines != background);
}

void TestRenderArea::rulerFollowsTheLongestScaleText()
{
    // 12.5 m of depth needs more room than 512 samples.
    fill(1, 50, 512, [](int, int t, int s) { return float((t + s) % 5); });
    // Depth is time * 0.3 / (2 * sqrt(permittivity)): 250 * 0.3 / (2 * 3) = 12.5 m. The values are
    // set after fill(), which puts 100 and 4 there.
    vxApp()->m_tall[0] = 250;
    vxApp()->m_epsilon = 9.0f;
    vxApp()->m_channelShift[0] = 0;
    // Scale 2 is samples and 1 is depth; toolTips() shows the whole cycle. Each change is followed
    // by a paint so that the ruler width read next belongs to the new scale.
    m_view->setVerticalScale(2);
    paint();
    const int samplesRuler = m_view->rulerWidth();
    m_view->setVerticalScale(1);
    paint();
    QVERIFY(m_view->rulerWidth() > samplesRuler);
}

// Both labels sit on trace 40, so their lines cover the same pixels and the one appended last has
// to stay on top.
void TestRenderArea::laterLabelOnATraceWins()
{
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    TextLabel red{1, 40, 0xFFFF0000u, QString(), 0, 0};
    TextLabel blue{2, 40, 0xFF0000FFu, QString(), 0, 0};
    m_model->labels().appendLoaded(red);
    m_model->labels().appendLoaded(blue);
    const QImage img = paint();
    const int x = m_view->traceToX(40);
    QCOMPARE(rgb(img, x, 200), 0x0000FFu);
    m_view->setShowLabels(false);
    // The channel is all zeros, so with the labels hidden the pixel is back at the centre grey.
    QCOMPARE(rgb(paint(), x, 200), 0x7F7F7Fu);
}

// The mark is sampled 35 pixels above the widget's bottom edge, which is still inside the picture
// row. It is green, and red once the photo label is selected.
void TestRenderArea::photoLabelMarks()
{
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    vxApp()->m_photoIds = {7};
    vxApp()->m_photoTraces[7] = 60;
    QImage img = paint();
    const int x = m_view->traceToX(60);
    QCOMPARE(rgb(img, x, img.height() - 35), 0x00FF00u);
    // Takes the position in m_photoIds, here 0, and not the photo id 7.
    m_view->setSelectedPhotoLabel(0);
    img = paint();
    QCOMPARE(rgb(img, x, img.height() - 35), 0xFF0000u);
    QCOMPARE(rgb(img, x, 100), 0x00FFFFu); // the selected one's line
}

void TestRenderArea::layersAndEnergyStrip()
{
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    LayerStore &layers = m_model->layers();
    QVERIFY(layers.addLayer(0));
    for (int t = 0; t < 100; ++t)
        layers.setLayerPoint(0, t, 0, 25);
    QImage img = paint();
    // Positions are computed after paint(), which settled the layout, and lie on the flat layer at
    // sample 25.
    const QPoint at = m_view->imageToWidget(QPoint(50, 25), false);
    QCOMPARE(rgb(img, at.x(), at.y()), 0x00FF00u); // Qt green line of the layer

    auto energy = std::make_shared<RenderArea::EnergyResults>();
    // The energy holds one value per sample, 100 * 50, while the classes hold one per trace. With
    // all energies 0 no sample reaches the threshold, so only the class strip may change the
    // picture and sample 20 keeps its grey.
    energy->energy.assign(100 * 50, 0.f);
    energy->classes.assign(100, 3);
    energy->maximum = 100;
    m_view->setEnergyResults(energy);
    m_view->setEnergyThreshold(100);
    paint();
    QCOMPARE(rgb(*m_view->channelImage(0), 10, 5), 0x0000FFu); // class 3 strip in rows 3..9
    QCOMPARE(rgb(*m_view->channelImage(0), 10, 20), 0x7F7F7Fu);
    QVERIFY(!m_view->isEnergyMarked(10, 20));
    // Switching the analysis off must remove the strip from the channel image itself, not merely
    // skip it on screen.
    m_view->setEnergyAnalysis(false);
    paint();
    QCOMPARE(rgb(*m_view->channelImage(0), 10, 5), 0x7F7F7Fu);
}

// --- editing -------------------------------------------------------------------------------------

QPoint TestRenderArea::at(int trace, int sample, bool second) const
{
    // imageToWidget() can land on a pixel that maps back to the neighbouring sample. The loop
    // steps down at most 39 pixels until the inverse agrees in trace, sample and row; with 50
    // samples in 578 pixels a sample is about 11 pixels tall, so a step or two normally does. If
    // no pixel agrees, the unadjusted point is returned and the test's own check shows the miss.
    const QPoint base = m_view->imageToWidget(QPoint(trace, sample), second);
    for (int dy = 0; dy < 40; ++dy) {
        bool s2 = false;
        const QPoint p(base.x(), base.y() + dy);
        if (m_view->widgetToImage(p, &s2) == QPoint(trace, sample) && s2 == second)
            return p;
    }
    return base;
}

// A whole click: press and release at the same place. Tests that drag, or that look at the state
// while the button is down, send the press and release separately.
void TestRenderArea::press(const QPoint &pos, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    QTest::mousePress(m_view, button, mods, pos);
    QTest::mouseRelease(m_view, button, mods, pos);
}

// Sends just the double-click event, without the press and release that come before it from a real
// mouse. With a tool active those would add another point, and the counts in
// areasNeedThreePoints() would be off by one. The event is handled before sendEvent() returns, so
// a dialog it opens has to be answered by an answerModal() armed beforehand.
void TestRenderArea::doubleClick(const QPoint &pos, Qt::KeyboardModifiers mods)
{
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(pos), QPointF(m_view->mapToGlobal(pos)), Qt::LeftButton,
                  Qt::LeftButton, mods);
    QCoreApplication::sendEvent(m_view, &e);
}

void TestRenderArea::wheel(int delta, Qt::KeyboardModifiers mods)
{
    const QPointF pos(150, 100);
    // The amount goes into the angle delta, in which one notch of an ordinary wheel is 120; the
    // pixel delta stays empty.
    QWheelEvent e(pos, m_view->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QCoreApplication::sendEvent(m_view, &e);
}

// Must be called before the action that opens the dialog, because a modal dialog blocks that
// action until it is closed. To answer a dialog opened from another one, arm the next call inside
// `act`, just before the click that opens it.
void TestRenderArea::answerModal(const std::function<void(QWidget *)> &act)
{
    ::answerModal(this, act);
}

// Adds a layer to the channel and lays it flat at `sample`; -1 means no point on that trace. It
// writes to layer 0, so the channel must not have a layer yet.
void TestRenderArea::startLayer(int channel, int sample)
{
    LayerStore &layers = m_model->layers();
    QVERIFY(layers.addLayer(channel));
    for (int t = 0; t < vxApp()->m_traceCount; ++t)
        layers.setLayerPoint(channel, t, 0, sample);
    // The view only announces a coming change; the snapshot is taken by whoever listens. Without
    // this connection undoLD() would have no state to go back to in penLine() and cutAndDelete().
    // It ends when the view is deleted by the next init().
    connect(m_view, &RenderArea::prepareUndoLD, this, [this](int c, int l) { m_model->layers().prepareUndoLD(c, l); });
}

// The stored depth also tells the channel by its lowest bit: odd for the first, even for the
// second. The sample is raised by one where its parity does not fit, so 20 becomes 21 in the upper
// row and 21 becomes 22 in the lower one.
void TestRenderArea::doubleClickAddsLabel_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("lowerRow");
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("yPos");
    QTest::newRow("one channel, even sample made odd") << 1 << 0 << false << 20 << 21;
    QTest::newRow("one channel, odd sample kept") << 1 << 0 << false << 21 << 21;
    QTest::newRow("two rows, upper row is odd") << 2 << 0 << false << 20 << 21;
    QTest::newRow("two rows, lower row is even") << 2 << 0 << true << 21 << 22;
    QTest::newRow("two rows, lower row keeps even") << 2 << 0 << true << 20 << 20;
    QTest::newRow("first channel alone") << 2 << 1 << false << 30 << 31;
    QTest::newRow("second channel alone") << 2 << 2 << false << 31 << 32;
}

void TestRenderArea::doubleClickAddsLabel()
{
    QFETCH(int, channels);
    QFETCH(int, mode);
    QFETCH(bool, lowerRow);
    QFETCH(int, sample);
    QFETCH(int, yPos);
    fill(channels, 100, 50, [](int, int t, int s) { return float((t + s) % 9 - 4); });
    vxApp()->m_shownChannel = mode;
    paint();
    QSignalSpy added(m_view, &RenderArea::newLabel);
    QSignalSpy changed(m_view, &RenderArea::rdChanged);
    doubleClick(at(40, sample, lowerRow));
    // A plain double click adds the label at once, without a dialog: red, without text, of object
    // type 0. The signal carries trace, colour and text, and the change notice comes exactly once.
    const LabelStore &labels = m_model->labels();
    QCOMPARE(labels.ids().size(), 1);
    const int id = labels.ids().first();
    QCOMPARE(labels.labelTrace(id), 40);
    QCOMPARE(labels.labelYPos(id), yPos);
    QCOMPARE(labels.labelColor(id) & 0xFFFFFFu, 0xFF0000u);
    QCOMPARE(int(labels.labelObjectType(id)), 0);
    QCOMPARE(added.size(), 1);
    QCOMPARE(added[0][0].toInt(), 40);
    QCOMPARE(added[0][1].value<QColor>(), QColor(255, 0, 0));
    QVERIFY(added[0][2].toString().isEmpty());
    QCOMPARE(changed.size(), 1);
}

void TestRenderArea::labelDialogEditsAndDeletes()
{
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    paint();
    LabelStore &labels = m_model->labels();
    // The arguments are text, trace, depth sample, colour and object type. The depth 21 is odd, as
    // labels of the first channel have it.
    labels.addLabel(QStringLiteral("Pipe"), 30, 21, 0xFF00FF00u, 0);
    const int id = labels.ids().first();

    // Editing with "Use depth" kept: the depth stays the label's own.
    QSignalSpy changedLabel(m_view, &RenderArea::changeLabel);
    answerModal([](QWidget *w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Edit label parameters"));
        w->findChild<QLineEdit *>(QStringLiteral("leLabelName"))->setText(QStringLiteral("Cable"));
        w->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
    });
    // Trace 31 is beside the label's trace 30 and sample 40 is far from its depth 21: an ordinary
    // label is found by trace alone, within a few traces.
    doubleClick(at(31, 40));
    QCOMPARE(labels.labelText(id), QStringLiteral("Cable"));
    QCOMPARE(labels.labelYPos(id), 21);
    QCOMPARE(changedLabel.size(), 1);
    QCOMPARE(changedLabel[0][0].toInt(), id);

    // Unchecking "Use depth" removes the depth.
    answerModal([](QWidget *w) {
        w->findChild<QCheckBox *>(QStringLiteral("ckUseDepth"))->setChecked(false);
        w->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
    });
    doubleClick(at(30, 10));
    QCOMPARE(labels.labelYPos(id), 0);

    // Cancel changes nothing.
    answerModal([](QWidget *w) {
        w->findChild<QLineEdit *>(QStringLiteral("leLabelName"))->setText(QStringLiteral("lost"));
        w->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
    });
    doubleClick(at(30, 10));
    QCOMPARE(labels.labelText(id), QStringLiteral("Cable"));

    // "Delete" answered No keeps the dialog open; Yes removes the label.
    QSignalSpy deleted(m_view, &RenderArea::deleteLabel);
    bool stillOpen = false;
    // Each answer arms the next one just before it triggers it. The form's Delete opens a message
    // box; No closes the box, which makes the form the active modal again. The third answer
    // receives that same form, proves it stayed open, and presses Delete once more, this time
    // answered with Yes.
    answerModal([this, &stillOpen](QWidget *w) {
        auto *form = w;
        answerModal([this, form, &stillOpen](QWidget *box) {
            qobject_cast<QMessageBox *>(box)->button(QMessageBox::No)->click();
            answerModal([this, form, &stillOpen](QWidget *again) {
                stillOpen = again == form;
                answerModal([](QWidget *box2) { qobject_cast<QMessageBox *>(box2)->button(QMessageBox::Yes)->click(); });
                form->findChild<QPushButton *>(QStringLiteral("btDelete"))->click();
            });
        });
        form->findChild<QPushButton *>(QStringLiteral("btDelete"))->click();
    });
    doubleClick(at(30, 10));
    // Set in the third answer, so this also proves that the chain of dialogs ran to that point.
    QVERIFY(stillOpen);
    QVERIFY(labels.ids().isEmpty());
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted[0][0].toInt(), id);

    // Shift asks for the new label first; with "Use depth" it takes the clicked sample, made odd.
    QSignalSpy added(m_view, &RenderArea::newLabel);
    // Runs on the form opened by Shift and a double click. "Use depth" starts unchecked, so the
    // label gets a depth only because the answer checks it: sample 12, stored as 13.
    answerModal([](QWidget *w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Append new label"));
        QVERIFY(!w->findChild<QCheckBox *>(QStringLiteral("ckUseDepth"))->isChecked());
        w->findChild<QLineEdit *>(QStringLiteral("leLabelName"))->setText(QStringLiteral("Void"));
        w->findChild<QCheckBox *>(QStringLiteral("ckUseDepth"))->setChecked(true);
        w->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
    });
    doubleClick(at(70, 12), Qt::ShiftModifier);
    QCOMPARE(labels.ids().size(), 1);
    const int fresh = labels.ids().first();
    QCOMPARE(labels.labelText(fresh), QStringLiteral("Void"));
    QCOMPARE(labels.labelYPos(fresh), 13);
    QCOMPARE(added.size(), 1);
    QCOMPARE(added[0][0].toInt(), 70);

    // Without "Use depth" the new label has none; the colour chosen is kept for the next one.
    answerModal([this](QWidget *w) {
        answerModal([this](QWidget *dialog) {
            auto *colours = qobject_cast<QColorDialog *>(dialog);
            QVERIFY(colours);
            QCOMPARE(colours->windowTitle(), QStringLiteral("Label's color"));
            colours->setCurrentColor(QColor(0, 0, 255));
            colours->accept();
            // Armed after the colour dialog is accepted: the label form becomes the active modal
            // again and still needs its Ok.
            answerModal([](QWidget *form) { form->findChild<QPushButton *>(QStringLiteral("btOk"))->click(); });
        });
        w->findChild<QPushButton *>(QStringLiteral("btColor"))->click();
    });
    doubleClick(at(90, 12), Qt::ShiftModifier);
    const int plain = labels.ids().last();
    QCOMPARE(labels.labelTrace(plain), 90);
    QCOMPARE(labels.labelYPos(plain), 0);
    QCOMPARE(labels.labelColor(plain), 0xFF0000FFu);
    // The view keeps the chosen colour as its own current label colour, so the next new label
    // starts from blue instead of red.
    QCOMPARE(m_view->labelColor(), 0xFF0000FFu);

    // A local object is taken only near its own depth.
    labels.addLabel(QStringLiteral("Box"), 10, 41, 0xFFFF0000u, 3);
    // Object type 3 at depth 41. The click at sample 10 is 31 samples off, the later one at sample
    // 38 only 3, which is near enough to open the form.
    const int object = labels.ids().last();
    doubleClick(at(10, 10)); // 31 samples away: nothing opens, nothing is added
    // Void, the blue label and Box. The missed click neither opened the object nor added a label
    // on the same spot.
    QCOMPARE(labels.ids().size(), 3);
    answerModal([this](QWidget *w) {
        QVERIFY(w->findChild<QCheckBox *>(QStringLiteral("ckLocalObject"))->isChecked());
        // The list has no entry for type 0, which means an ordinary label, so object type 3 shows
        // as index 2.
        QCOMPARE(w->findChild<QComboBox *>(QStringLiteral("cbLocalObjecjType"))->currentIndex(), 2);
        answerModal([](QWidget *box) { qobject_cast<QMessageBox *>(box)->button(QMessageBox::Yes)->click(); });
        w->findChild<QPushButton *>(QStringLiteral("btDelete"))->click();
    });
    doubleClick(at(10, 38));
    QVERIFY(!labels.contains(object));
}

// The notices column counts selectedAreasChanged. A single point is cleared silently, while two
// points are dropped with a notice even though no area results.
void TestRenderArea::areasNeedThreePoints_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("areas");
    QTest::addColumn<int>("notices");
    QTest::newRow("one point: cleared, no area") << 1 << 0 << 0;
    QTest::newRow("two points: dropped") << 2 << 0 << 1;
    QTest::newRow("three points: kept") << 3 << 1 << 1;
    QTest::newRow("four points: kept") << 4 << 1 << 1;
}

void TestRenderArea::areasNeedThreePoints()
{
    QFETCH(int, points);
    QFETCH(int, areas);
    QFETCH(int, notices);
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    paint();
    m_view->setAreaColor(qRgb(0, 0, 255));
    m_view->setAreaMode(true);
    const QList<QPoint> corners = {{10, 10}, {40, 10}, {40, 30}, {10, 30}};
    for (int i = 0; i < points; ++i)
        press(at(corners[i].x(), corners[i].y()));
    QCOMPARE(m_view->areaPoints().size(), points);
    // Created after the corners are placed, so only signals caused by the closing double click are
    // counted.
    QSignalSpy changed(m_view, &RenderArea::selectedAreasChanged);
    doubleClick(at(20, 20));
    QCOMPARE(m_model->areas().areaCount(0), areas);
    QCOMPARE(changed.size(), notices);
    QVERIFY(m_view->areaPoints().isEmpty());
    if (areas) {
        const RaArea area = m_model->areas().area(0, 0);
        // The outline is the clicked corners in click order; the point of the closing double click
        // is not added to it.
        QCOMPARE(area.outline, corners.mid(0, points));
        // The colour given to setAreaColor() serves as both border and fill of a new area, which
        // also starts filled.
        QCOMPARE(area.borderColour & 0xFFFFFFu, 0x0000FFu);
        QCOMPARE(area.fillColour & 0xFFFFFFu, 0x0000FFu);
        QVERIFY(area.filled);
    }
}

void TestRenderArea::areaDialogAndDeletion()
{
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    paint();
    AreaStore &areas = m_model->areas();
    // The area spans traces 10 to 40 and samples 10 to 30, so the clicks at (20, 20) fall inside
    // it.
    areas.addArea(0, {{10, 10}, {40, 10}, {40, 30}, {10, 30}}, 0xFF00FF00u, 0xFF00FF00u, QStringLiteral("old"));

    QSignalSpy changed(m_view, &RenderArea::selectedAreasChanged);
    answerModal([](QWidget *w) {
        auto *form = qobject_cast<AreasForm *>(w);
        QVERIFY(form);
        form->leDescription->setText(QStringLiteral("Cavity"));
        form->ckFilling->setChecked(false);
        form->btOk->click();
    });
    doubleClick(at(20, 20));
    QCOMPARE(areas.area(0, 0).description, QStringLiteral("Cavity"));
    QVERIFY(!areas.area(0, 0).filled);
    QCOMPARE(changed.size(), 1);
    // The description also serves as the tool tip inside the area, so the edit is visible without
    // opening the dialog again.
    QCOMPARE(m_view->toolTipText(at(20, 20)), QStringLiteral("Cavity"));
    QVERIFY(m_model->labels().ids().isEmpty()); // the area took the double click

    // Deletion asks first; No keeps the area, Yes removes it.
    m_view->setAreaDeleteMode(true);
    answerModal([](QWidget *w) { qobject_cast<QMessageBox *>(w)->button(QMessageBox::No)->click(); });
    press(at(20, 20));
    QCOMPARE(areas.areaCount(0), 1);
    answerModal([](QWidget *w) { qobject_cast<QMessageBox *>(w)->button(QMessageBox::Yes)->click(); });
    press(at(20, 20));
    QCOMPARE(areas.areaCount(0), 0);
    // One notice for the edit and one for the deletion; the deletion answered No sent none.
    QCOMPARE(changed.size(), 2);
}

// A step changes the zoom by 0.05, so ten steps lead from 1 to 0.5 and the remaining five must
// have no effect. Only the sign of the delta counts. Shift turns the wheel to the vertical zoom,
// and with Control held neither zoom changes. The comparisons are fuzzy because the steps add up
// in floating point.
void TestRenderArea::wheelZoomStopsAtHalf()
{
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    paint();
    for (int i = 0; i < 15; ++i)
        wheel(-120);
    QVERIFY(qFuzzyCompare(m_view->hZoom(), 0.5));
    wheel(960); // one step whatever the size of the delta
    QVERIFY(qFuzzyCompare(m_view->hZoom(), 0.55));
    wheel(-1, Qt::ShiftModifier);
    QVERIFY(qFuzzyCompare(m_view->vZoom(), 0.95));
    QVERIFY(qFuzzyCompare(m_view->hZoom(), 0.55));
    wheel(120, Qt::ControlModifier);
    wheel(120, Qt::ShiftModifier | Qt::ControlModifier);
    QVERIFY(qFuzzyCompare(m_view->vZoom(), 0.95));
    QVERIFY(qFuzzyCompare(m_view->hZoom(), 0.55));
}

void TestRenderArea::toolTips()
{
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    paint();
    const QPoint ruler(5, 100);
    // Five pixels above the bottom edge is in the margin below the picture, where the tip names
    // the horizontal scale.
    const QPoint margin(m_view->traceToX(50), m_view->height() - 5);
    // Sends the event Qt sends when the mouse rests, then reads what appeared on screen. An empty
    // result means that no tip is visible.
    auto shown = [this](const QPoint &pos) {
        QHelpEvent e(QEvent::ToolTip, pos, m_view->mapToGlobal(pos));
        QCoreApplication::sendEvent(m_view, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(shown(ruler), QStringLiteral("Time, ns"));
    press(ruler, Qt::RightButton);
    QCOMPARE(shown(ruler), QStringLiteral("Depth, m"));
    press(ruler, Qt::RightButton);
    QCOMPARE(m_view->toolTipText(ruler), QStringLiteral("Samples"));
    press(ruler, Qt::RightButton);
    // Three right clicks lead through depth and samples back to time, so the scale is 0 again and
    // the cycle has three steps.
    QCOMPARE(m_view->verticalScale(), 0);
    QCOMPARE(shown(margin), QStringLiteral("Distance, m"));
    press(margin, Qt::RightButton);
    QCOMPARE(shown(margin), QStringLiteral("Traces"));

    LabelStore &labels = m_model->labels();
    labels.addLabel(QString(), 20, 0, 0xFFFF0000u, 0);
    labels.addLabel(QStringLiteral("Well"), 22, 0, 0xFFFF0000u, 0);
    labels.addLabel(QStringLiteral("Rock"), 70, 31, 0xFFFF0000u, 2);
    // At trace 19 the label on trace 20 is nearer but has no text, so the search goes on to
    // "Well", 3 traces away. At trace 26 it is 4 away and no longer counts.
    QCOMPARE(shown(at(19, 40)), QStringLiteral("Well")); // the first label with a text within 3 traces
    QCOMPARE(m_view->toolTipText(at(26, 40)), QString());
    // An object has a wider reach than a plain label: 9 traces and 6 samples off still finds it.
    QCOMPARE(m_view->toolTipText(at(79, 25)), QStringLiteral("Rock"));
    QCOMPARE(m_view->toolTipText(at(79, 45)), QString()); // 14 samples off the object
    QCOMPARE(m_view->toolTipText(at(50, 40)), QString());
}

// The pen tool collects corners with the right button, while a left click adds its own corner and
// writes the line into the layer. A corner must lie to the right of the one before; others are
// ignored.
void TestRenderArea::penLine()
{
    fill(1, 100, 50, [](int, int, int) { return 1.f; });
    paint();
    startLayer(0, -1);
    LayerStore &layers = m_model->layers();
    m_view->setLDMode(true);
    m_view->setPenMode(true);
    QSignalSpy undo(m_view, &RenderArea::prepareUndoLD);

    press(at(10, 20)); // a single left click stores the first corner only
    QCOMPARE(m_view->penPoints().size(), 1);
    QCOMPARE(layers.layerPoint(0, 10, 0), -1);
    press(at(5, 30), Qt::RightButton); // not to the right of the last corner: ignored
    QCOMPARE(m_view->penPoints().size(), 1);
    press(at(20, 30), Qt::RightButton);
    press(at(15, 45)); // ignored as a corner, but the left click lays the two collected
    QVERIFY(m_view->penPoints().isEmpty());
    QCOMPARE(undo.size(), 1);
    QCOMPARE(undo[0], (QList<QVariant>{0, 0}));
    // From (10, 20) to (20, 30) the line falls one sample per trace, and both end traces are
    // written. The neighbours at 9 and 21 stay empty.
    for (int t = 10; t <= 20; ++t)
        QCOMPARE(layers.layerPoint(0, t, 0), 20 + (t - 10));
    QCOMPARE(layers.layerPoint(0, 9, 0), -1);
    QCOMPARE(layers.layerPoint(0, 21, 0), -1);

    // Three corners: one undo snapshot per segment; undo restores the state before the last one.
    press(at(40, 10), Qt::RightButton);
    press(at(50, 20), Qt::RightButton);
    press(at(60, 0));
    // One snapshot from the first line plus one for each of the two segments here.
    QCOMPARE(undo.size(), 3);
    // Interpolated along the segments: halfway from (40, 10) to (50, 20) is 15, and halfway from
    // (50, 20) to (60, 0) is 10.
    QCOMPARE(layers.layerPoint(0, 45, 0), 15);
    QCOMPARE(layers.layerPoint(0, 55, 0), 10);
    // Takes back the segment from 50 to 60 only, since the last snapshot was taken after the one
    // from 40 to 50 had been written.
    layers.undoLD(0, 0);
    QCOMPARE(layers.layerPoint(0, 55, 0), -1);
    QCOMPARE(layers.layerPoint(0, 45, 0), 15);
}

void TestRenderArea::trajectoryRightToLeft()
{
    fill(1, 100, 50, [](int, int, int) { return 1.f; });
    paint();
    startLayer(0, -1);
    m_view->setLDMode(true);
    m_view->setTrajectoryMode(true);
    QSignalSpy undo(m_view, &RenderArea::prepareUndoLD);
    // The drag is sent step by step, since the line buffer is filled while the button is held and
    // written into the layer on release. Trace 50 lies halfway between samples 30 and 20, hence
    // 25.
    QTest::mousePress(m_view, Qt::LeftButton, {}, at(60, 30));
    QTest::mouseMove(m_view, at(40, 20));
    QCOMPARE(m_view->lineBuffer()[50], 25);
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, at(40, 20));
    QCOMPARE(undo.size(), 1);
    const LayerStore &layers = m_model->layers();
    QCOMPARE(layers.layerPoint(0, 39, 0), -1);
    QCOMPARE(layers.layerPoint(0, 61, 0), -1);
    // The line loses half a sample per trace, so whole samples may differ from it by up to one.
    // Both ends of the drag, 40 and 60, belong to the line.
    for (int t = 40; t <= 60; ++t)
        QVERIFY2(qAbs(layers.layerPoint(0, t, 0) - (30 + (t - 60) / 2.0)) <= 1.0, qPrintable(QString::number(t)));
    // After the release the buffer keeps its size but holds -1 everywhere, so no preview remains
    // over the layer.
    QVERIFY(std::all_of(m_view->lineBuffer().begin(), m_view->lineBuffer().end(), [](int v) { return v == -1; }));
}

void TestRenderArea::cutAndDelete()
{
    fill(1, 100, 50, [](int, int, int) { return 1.f; });
    paint();
    startLayer(0, 25);
    m_view->setLDMode(true);
    m_view->setCutMode(true);
    QSignalSpy undo(m_view, &RenderArea::prepareUndoLD);
    // The click is 2 samples off the layer and still takes it. A left click sets the start of the
    // piece and a right click its end, which must lie to the right of the start and near the
    // layer.
    press(at(20, 27));
    QCOMPARE(m_view->selectionStart(), 20);
    press(at(10, 25), Qt::RightButton); // left of the start
    QCOMPARE(m_view->selectionEnd(), -1);
    press(at(40, 35), Qt::RightButton); // ten samples off the layer
    QCOMPARE(m_view->selectionEnd(), -1);
    QCOMPARE(m_view->markerTrace(), -1); // the cut tool takes the right click inside the images
    press(at(40, 23), Qt::RightButton);
    QCOMPARE(m_view->selectionEnd(), 40);
    // The buffer shows the selected piece, traces 20 to 40 with both ends, at the layer's own
    // samples and -1 outside. Selecting changes no layer, so no undo snapshot is asked for yet.
    QCOMPARE(m_view->lineBuffer()[19], -1);
    QCOMPARE(m_view->lineBuffer()[30], 25);
    QCOMPARE(m_view->lineBuffer()[41], -1);
    QCOMPARE(undo.size(), 0);
    m_view->deleteLayerSegment();
    QCOMPARE(undo.size(), 1);
    const LayerStore &layers = m_model->layers();
    QCOMPARE(layers.layerPoint(0, 19, 0), 25);
    QCOMPARE(layers.layerPoint(0, 20, 0), -1);
    QCOMPARE(layers.layerPoint(0, 40, 0), -1);
    QCOMPARE(layers.layerPoint(0, 41, 0), 25);
    QCOMPARE(m_view->selectionStart(), -1);
    m_view->deleteLayerSegment(); // no selection: nothing more
    QCOMPARE(undo.size(), 1);
    // The snapshot asked for by the deletion was taken through the connection made in
    // startLayer(), so the removed piece comes back.
    m_model->layers().undoLD(0, 0);
    QCOMPARE(layers.layerPoint(0, 30, 0), 25);
}

void TestRenderArea::snappingFollowsTheExtremum()
{
    // Every trace peaks at sample 30 and dips at sample 10.
    fill(1, 100, 50, [](int, int, int s) { return float(std::cos((s - 30) * 3.14159265 / 20.0)); });
    paint();
    // The last argument chooses the kind of extremum: 1 climbs to a maximum, -1 descends to a
    // minimum. Starts on both sides of the peak lead to 30, and from 14 the descent ends at 10.
    QCOMPARE(m_view->findLocalExtremum(0, 5, 24, 1), 30);
    QCOMPARE(m_view->findLocalExtremum(0, 5, 36, 1), 30);
    QCOMPARE(m_view->findLocalExtremum(0, 5, 14, -1), 10);
    QCOMPARE(m_view->findLocalExtremum(0, 5, 30, 1), 30); // already on the peak: stays
    startLayer(0, -1);
    m_view->setLDMode(true);
    m_view->setSnapToExtremum(true);
    m_view->setPenMode(true);
    // The corners are clicked at samples 26 and 34, on either side of the peak. Without snapping
    // the line would slope between them; with it the whole line lies at 30.
    press(at(10, 26), Qt::RightButton);
    press(at(30, 34));
    for (int t = 10; t <= 30; ++t)
        QCOMPARE(m_model->layers().layerPoint(0, t, 0), 30);
}

void TestRenderArea::bottomSample()
{
    fill(1, 100, 50, [](int, int, int) { return 1.f; });
    paint();
    LayerStore &layers = m_model->layers();
    QVERIFY(layers.addLayer(0));
    QVERIFY(layers.addLayer(0));
    // Only trace 50 gets points, so trace 20 has none although the channel has two layers. The
    // layer with the lower index is the deeper one, 30 against 12, which lets the order check
    // below tell index from depth.
    layers.setLayerPoint(0, 50, 0, 30);
    layers.setLayerPoint(0, 50, 1, 12);
    m_view->setKernMode(true);
    press(at(20, 10)); // no layer at this trace: nothing opens
    QVERIFY(!m_view->kernForm());
    press(at(50, 10));
    QVERIFY(m_view->kernForm());
    QCOMPARE(m_view->kernTrace(), 50);
    // Listed by layer index, whatever their depths.
    QCOMPARE(m_view->kernForm()->shownLayers(), (QList<int>{0, 1}));
    QSignalSpy colour(m_view, &RenderArea::layerColorChanged);
    // Stands in for a colour change made in the window; the view has to pass it on as its own
    // signal.
    emit m_view->kernForm()->colorChanged(1);
    QCOMPARE(colour.size(), 1);
    m_view->kernForm()->close();
    // Closing the window clears the remembered trace, and leaving the mode afterwards removes the
    // window itself.
    QCOMPARE(m_view->kernTrace(), -1);
    m_view->setKernMode(false);
    QVERIFY(!m_view->kernForm());
}

void TestRenderArea::toolsRefuseBothChannels_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("two rows") << 0;
    QTest::newRow("combined") << 3;
}

// With both channels on screen toolChannel() is -1, as there is no single channel to edit. Each
// tool is tried in turn with input that works in single-channel tests, and at the end neither
// channel may hold a layer point or an area, nor may an undo snapshot have been asked for.
void TestRenderArea::toolsRefuseBothChannels()
{
    QFETCH(int, mode);
    fill(2, 100, 50, [](int, int t, int s) { return float((t * 7 + s * 3) % 11 - 5); });
    vxApp()->m_shownChannel = mode;
    paint();
    // Both channels get a layer, so an edit cannot fail merely for want of one.
    QVERIFY(m_model->layers().addLayer(0));
    QVERIFY(m_model->layers().addLayer(1));
    QCOMPARE(m_view->toolChannel(), -1);
    QSignalSpy undo(m_view, &RenderArea::prepareUndoLD);
    m_view->setLDMode(true);
    QVERIFY(!m_view->setLDAutoMode(true));
    m_view->setPenMode(true);
    press(at(10, 10), Qt::RightButton);
    press(at(30, 12));
    m_view->setPenMode(false);
    m_view->setTrajectoryMode(true);
    QTest::mousePress(m_view, Qt::LeftButton, {}, at(40, 10));
    QTest::mouseMove(m_view, at(60, 12));
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, at(60, 12));
    m_view->setTrajectoryMode(false);
    m_view->setAreaMode(true);
    for (const QPoint &p : {QPoint(10, 10), QPoint(40, 10), QPoint(40, 20)})
        press(at(p.x(), p.y()));
    doubleClick(at(20, 15));
    m_view->setAreaMode(false);
    m_view->setKernMode(true);
    press(at(20, 15));
    QCOMPARE(undo.size(), 0);
    for (int c = 0; c < 2; ++c) {
        for (int t = 0; t < 100; ++t)
            QCOMPARE(m_model->layers().layerPoint(c, t, 0), -1);
        QCOMPARE(m_model->areas().areaCount(c), 0);
    }
    QVERIFY(!m_view->kernForm());
    // The analysis is refused by staying off; there is no return value to check as there is with
    // setLDAutoMode().
    m_view->setEnergyAnalysis(true);
    QVERIFY(!m_view->energyAnalysis());
}

void TestRenderArea::secondChannelAloneIsEdited()
{
    fill(2, 100, 50, [](int, int, int) { return 1.f; });
    // View mode 2 shows the second channel, which has index 1 in the stores and signals. The layer
    // on channel 0 is there to show that the line does not end up in the wrong channel.
    vxApp()->m_shownChannel = 2;
    paint();
    QVERIFY(m_model->layers().addLayer(0));
    startLayer(1, -1);
    QSignalSpy undo(m_view, &RenderArea::prepareUndoLD);
    m_view->setLDMode(true);
    m_view->setPenMode(true);
    press(at(10, 10), Qt::RightButton);
    press(at(20, 20));
    QCOMPARE(undo.size(), 1);
    QCOMPARE(undo[0][0].toInt(), 1);
    QCOMPARE(m_model->layers().layerPoint(1, 15, 0), 15);
    QCOMPARE(m_model->layers().layerPoint(0, 15, 0), -1);
}

void TestRenderArea::automaticLine()
{
    // A strong flat negative reflection at sample 30 in every trace, on a weak background: the
    // tracker follows minima.
    fill(1, 120, 128, [](int, int t, int s) {
        const double d = (s - 30) / 5.0;
        // A wavelet whose lowest point, -8000, lies at d = 0, which is sample 30, with a
        // background of at most 50. The background changes from trace to trace but is too weak to
        // move the minimum noticeably.
        return float(-8000.0 * (1.0 - 2.0 * d * d) * std::exp(-d * d) + 50.0 * std::sin(0.9 * s + 0.2 * t));
    });
    paint();
    startLayer(0, -1);
    m_view->setLDMode(true);
    m_view->setCurrentLayer(0);
    QVERIFY(m_view->setLDAutoMode(true));
    QVERIFY(m_view->autoLineMode());
    // A plain hover (no button held) reaches the view as a move event of its own.
    QMouseEvent hover(QEvent::MouseMove, QPointF(at(60, 31)), QPointF(m_view->mapToGlobal(at(60, 31))), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &hover);
    // The line may be filled some time after the hover, so this waits up to 3 seconds for more
    // than 50 of the 120 traces to be found.
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(m_view->lineBuffer().begin(), m_view->lineBuffer().end(),
                                           [](int v) { return v > 0; }) > 50, 3000);
    // A copy, taken before the cut below changes the buffer, to compare the frozen and the written
    // line with.
    const std::vector<int> line = m_view->lineBuffer();
    QVERIFY(qAbs(line[60] - 30) <= 2);

    // Shift + left cuts the line left of the click and freezes it.
    press(at(20, 31), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(m_view->lineBuffer()[19], -1);
    QCOMPARE(m_view->lineBuffer()[60], line[60]);

    QSignalSpy undo(m_view, &RenderArea::prepareUndoLD);
    // A plain left click writes the line as it stands into the layer. Trace 19 was cut off and
    // stays empty, and the whole line costs one undo snapshot.
    press(at(60, 31));
    QCOMPARE(undo.size(), 1);
    QCOMPARE(m_model->layers().layerPoint(0, 19, 0), -1);
    QCOMPARE(m_model->layers().layerPoint(0, 60, 0), line[60]);
    m_view->setLDMode(false);
    QVERIFY(m_view->lineBuffer().empty());
}

void TestRenderArea::arrowKeysStopAtTheEnds()
{
    fill(1, 30, 20, [](int, int, int) { return 0.f; });
    paint();
    QSignalSpy trace(m_view, &RenderArea::setVisData);
    m_view->shiftCurrentTrace(1); // no trace window open: nothing
    QCOMPARE(m_view->currentTrace(), 0);
    m_view->setTraceWindowsOpen(true);
    m_view->shiftCurrentTrace(-1);
    QCOMPARE(m_view->currentTrace(), 0);
    QCOMPARE(trace.size(), 0);
    // Forty steps over 30 traces: the first 29 reach the last trace and send a signal each, the
    // other 11 do nothing. The step left from trace 0 was silent in the same way.
    for (int i = 0; i < 40; ++i)
        m_view->shiftCurrentTrace(1);
    QCOMPARE(m_view->currentTrace(), 29);
    QCOMPARE(trace.size(), 29);
}

void TestRenderArea::measurement_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("second");
    QTest::addColumn<QString>("text");
    // 50 samples; Tall 100 ns for the first channel and 50 ns for the second, permittivity 4, no
    // shift: the first channel is 100 * 0.3 / (2 * 2) = 7.5 m deep, the second 3.75 m. The drag
    // goes from (10, 0) to (30, 25): 20 traces of 250 mm = 5 m, and half the depth.
    QTest::newRow("one channel") << 1 << 0 << false << QStringLiteral(" \u0394x=5.00 m, \u0394h=3.75 m ");
    QTest::newRow("both rows, upper") << 2 << 0 << false << QStringLiteral(" \u0394x=5.00 m, \u0394h=3.75 m ");
    // Half of 3.75 m is 1.875 m, shown with two decimals as 1.88.
    QTest::newRow("both rows, lower") << 2 << 0 << true << QStringLiteral(" \u0394x=5.00 m, \u0394h=1.88 m ");
    QTest::newRow("first alone") << 2 << 1 << false << QStringLiteral(" \u0394x=5.00 m, \u0394h=3.75 m ");
    QTest::newRow("second alone") << 2 << 2 << false << QStringLiteral(" \u0394x=5.00 m, \u0394h=1.88 m ");
}

void TestRenderArea::measurement()
{
    QFETCH(int, channels);
    QFETCH(int, mode);
    QFETCH(bool, second);
    QFETCH(QString, text);
    fill(channels, 100, 50, [](int, int, int) { return 0.f; });
    vxApp()->m_traceStep = 250; // mm between traces
    // Depths count from the zero-depth sample, so the shift is put at 0 to make the whole trace
    // length count as depth.
    vxApp()->m_channelShift[0] = vxApp()->m_channelShift[1] = 0;
    vxApp()->m_shownChannel = mode;
    paint();
    // With no tool active a left press inside the images starts a measurement. The text is read
    // while the button is still down, because the release ends it.
    QTest::mousePress(m_view, Qt::LeftButton, {}, at(10, 0, second));
    QVERIFY(m_view->isMeasuring());
    QTest::mouseMove(m_view, at(30, 25, second));
    QCOMPARE(m_view->measureText(), text);
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, at(30, 25, second));
    QVERIFY(!m_view->isMeasuring());
}

void TestRenderArea::pastePreviewMovesAlongTheSamples()
{
    // A flat layer at sample 20 on traces 0..89, pasted 10 samples lower: the preview lies at
    // sample 30 under every trace of the layer, and nowhere else.
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    LayerStore &layers = m_model->layers();
    QVERIFY(layers.addLayer(0));
    for (int t = 0; t < 90; ++t)
        layers.setLayerPoint(0, t, 0, 20);
    // Copying takes the layer as it is now; starting the paste then shows a preview at the given
    // offset. The layer itself must not move until the paste is carried out.
    layers.copyLayer(0, 0);
    layers.startLayerPaste(0);
    layers.setPasteOffset(10);
    const QImage img = paint();
    const quint32 magenta = 0xFF00FFu;
    // Near both ends and in the middle of the layer, so a preview shifted along the traces instead
    // of the samples would miss at least one of them.
    for (int t : {10, 50, 85}) {
        const QPoint moved = m_view->imageToWidget(QPoint(t, 30), false);
        QVERIFY2(rgb(img, moved.x(), moved.y()) == magenta, qPrintable(QString::number(t)));
        const QPoint source = m_view->imageToWidget(QPoint(t, 20), false);
        QCOMPARE(rgb(img, source.x(), source.y()), 0x00FF00u); // the layer itself, uncovered
    }
    // The layer ends at trace 89, so there is nothing to preview at trace 95.
    const QPoint beyond = m_view->imageToWidget(QPoint(95, 30), false);
    QVERIFY(rgb(img, beyond.x(), beyond.y()) != magenta);
}

void TestRenderArea::markerTraceInBothRows()
{
    fill(2, 100, 50, [](int, int, int) { return 0.f; });
    vxApp()->m_shownChannel = 0;
    vxApp()->m_channelShift[0] = vxApp()->m_channelShift[1] = 0;
    m_view->setMarkerTrace(50);
    const QImage img = paint();
    const int x = m_view->traceToX(50);
    const quint32 yellow = 0xFFFF00u;
    // Both rows share the same x for a trace, so only the vertical position differs between the
    // two passes.
    for (bool second : {false, true}) {
        const QPoint middle = m_view->imageToWidget(QPoint(50, 25), second);
        QVERIFY2(rgb(img, x, middle.y()) == yellow, second ? "lower row" : "upper row");
        // The depth scale beside the marker: its first tick (depth 0) runs from x - 5 to x - 1
        // on the row's top line.
        const int top = m_view->imageToWidget(QPoint(50, 0), second).y();
        for (int tx = x - 5; tx <= x - 1; ++tx)
            QVERIFY2(rgb(img, tx, top) == yellow, second ? "lower scale" : "upper scale");
    }
}

void TestRenderArea::locatorCurveTruncatesRealNumbers()
{
    // Row 1 of the 600-pixel view is H = 578 pixels tall. The first locator value 100 (factor 1)
    // lies at 578 - 100 * 578 / 32767 = 576.236..., truncated: 576. The other two are 0, at the
    // row's bottom edge under the margin.
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    CApplication *a = vxApp();
    a->settings()->setValue(QStringLiteral("TI_mul_1000"), QStringLiteral("1"));
    a->m_hasTiData = true;
    a->m_tiValues.assign(100, TiTraceValues{{100, 0, 0}});
    const QImage img = paint();
    // init() does not reset these two members, so they are cleared here to keep the curve out of
    // the tests that follow.
    a->m_hasTiData = false;
    a->m_tiValues.clear();
    // The arithmetic above holds only for this height.
    QCOMPARE(m_view->height(), 600);
    const int x = m_view->traceToX(50);
    // A two-pixel pen on y = 576 fills rows 575 and 576 (577 is the white margin's first row).
    QCOMPARE(rgb(img, x, 574), 0x7F7F7Fu);
    QCOMPARE(rgb(img, x, 575), 0xFFFF00u);
    QCOMPARE(rgb(img, x, 576), 0xFFFF00u);
}

void TestRenderArea::bottomSampleWindowLeftOfTheClick()
{
    // Wide enough that the window fits left of a click on its first position.
    fill(1, 700, 50, [](int, int, int) { return 1.f; });
    paint();
    LayerStore &layers = m_model->layers();
    QVERIFY(layers.addLayer(0));
    for (int t = 0; t < 700; ++t)
        layers.setLayerPoint(0, t, 0, 30);
    m_view->setKernMode(true);
    press(at(20, 10));
    KernForm *form = m_view->kernForm();
    QVERIFY(form);
    // A frame that covers the click, which lies too far left to fit it: moved to x + 50.
    const int x1 = at(20, 10).x();
    // The window's left edge goes to x1 - 100, over the click at x1. Trace 20 is close to the left
    // edge, so there is no room on that side and the window has to move to the right of the click.
    form->move(x1 - 100, form->y());
    press(at(20, 10));
    QCOMPARE(form->frameGeometry().left(), x1 + 50);
    // A click five pixels right of the frame: the right frame edge now ends 11 pixels left of it.
    const int x2 = form->frameGeometry().right() + 5;
    // Turns the pixel back into a trace, because the view reports the trace it took from the click
    // and not the pixel.
    const int trace2 = m_view->xToTrace(x2, true);
    press(QPoint(x2, at(trace2, 10).y()));
    QCOMPARE(m_view->kernTrace(), trace2);
    // The window moves only as far as needed to clear the click: its right edge goes from 5 to 11
    // pixels left of it.
    QCOMPARE(form->frameGeometry().right(), x2 - 11);
    m_view->setKernMode(false);
}

void TestRenderArea::trackingRefusesTracesBeyond16Bits()
{
    // Sample 35000 of a 40000-sample trace does not fit a 16-bit position: no tracking, and the
    // user is told why.
    fill(1, 3, 40000, [](int, int t, int s) { return float((s + t) % 50 - 25); });
    startLayer(0, -1);
    m_view->setLDMode(true);
    m_view->setCurrentLayer(0);
    QString shown;
    // The refusal is shown in a modal box that blocks setLDAutoMode(), so the answer is armed
    // first. It keeps the text and closes the box; the text must name both the trace length and
    // the limit.
    answerModal([&shown](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        shown = box->text();
        box->accept();
    });
    QVERIFY(!m_view->setLDAutoMode(true));
    QVERIFY(!m_view->autoLineMode());
    QVERIFY2(shown.contains(QLatin1String("40000")) && shown.contains(QLatin1String("32768")), qPrintable(shown));
    m_view->setLDMode(false);
}

void TestRenderArea::energyHighlight()
{
    // A strong reflector under traces 40..59 in a weak channel: the analysis tints it blue.
    fill(1, 100, 128, [](int, int t, int s) {
        // The background has amplitude 20. Between samples 50 and 80 of traces 40 to 59 a signal
        // of amplitude 3000 is added, so the energy there stands far above the threshold.
        float v = 20.f * std::sin(0.7f * s + 0.3f * t);
        if (t >= 40 && t < 60 && s >= 50 && s < 80)
            v += 3000.f * std::sin(0.9f * (s - 50));
        return v;
    });
    m_view->setEnergyThreshold(30);
    m_view->setEnergyAnalysis(true);
    QVERIFY(m_view->energyAnalysis());
    const QImage shot = paint();
    const QImage *img = m_view->channelImage(0);
    // The tint of palette index i is (i / 2, i / 2, min(i + 180, 255)).
    auto tinted = [](QRgb c) {
        const int r = qRed(c);
        return r == qGreen(c) && (qBlue(c) == qMin(2 * r + 180, 255) || qBlue(c) == qMin(2 * r + 181, 255));
    };
    QVERIFY(tinted(img->pixel(50, 65)));
    QVERIFY(!tinted(img->pixel(10, 65)));
    QVERIFY(!tinted(img->pixel(90, 110)));
    QVERIFY(m_view->isEnergyMarked(50, 65));
    QVERIFY(!m_view->isEnergyMarked(10, 65));
    QCOMPARE(img->pixel(50, 5) & 0xFFFFFFu, 0x0000FFu); // class 3 strip over the strong traces
    QCOMPARE(img->pixel(5, 5) & 0xFFFFFFu, 0xDCDCFFu);  // class 0 elsewhere
    // The channel image alone would not show that the tint reaches the screen, so the same sample
    // is also read from the grabbed widget.
    const QPoint onScreen = at(50, 65);
    QVERIFY(tinted(shot.pixel(onScreen)));

    // The highlight is only the tint and can be turned off while the analysis stays on. Ending the
    // analysis also drops the marks that isEnergyMarked() reports.
    m_view->setEnergyHighlight(false);
    paint();
    QVERIFY(!tinted(m_view->channelImage(0)->pixel(50, 65)));
    m_view->setEnergyAnalysis(false);
    QVERIFY(!m_view->isEnergyMarked(50, 65));
}

void TestRenderArea::smallDialogs()
{
    // The area dialog writes only when accepted.
    RaArea area;
    area.borderColour = 0xFF112233u;
    area.fillColour = 0xFF445566u;
    area.description = QStringLiteral("a");
    {
        AreasForm form(&area);
        QCOMPARE(form.windowTitle(), QStringLiteral("Area settings"));
        QCOMPARE(form.leDescription->maxLength(), 40);
        form.leDescription->setText(QStringLiteral("b"));
        form.ckFilling->setChecked(false);
        form.reject();
    }
    QCOMPARE(area.description, QStringLiteral("a"));
    QVERIFY(area.filled);
    {
        AreasForm form(&area);
        // Fifty characters go in and forty come out, because the line edit cuts text to its
        // maximum length even when set from code.
        form.leDescription->setText(QString(50, QLatin1Char('x')));
        form.ckFilling->setChecked(false);
        form.accept();
    }
    QCOMPARE(area.description, QString(40, QLatin1Char('x')));
    QVERIFY(!area.filled);
    QCOMPARE(area.borderColour, 0xFF112233u);

    // A colour swatch opens no dialog for a right click or while not selectable.
    ColorWidget swatch;
    swatch.setColor(0xFF00FF00u);
    QSignalSpy changed(&swatch, &ColorWidget::colorChanged);
    // The mouse events go to the viewport, where a scroll-area based widget receives them. If a
    // dialog opened here it would block the test, as no answerModal() is armed.
    QTest::mousePress(swatch.viewport(), Qt::RightButton);
    swatch.setSelectable(false);
    QTest::mousePress(swatch.viewport(), Qt::LeftButton);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(changed.size(), 0);
    QCOMPARE(swatch.color(), 0xFF00FF00u);

    // The layer choice lists every layer of the channel, the first selected.
    LayerStore &layers = m_model->layers();
    // Resets the layers of the store referred to above, so the three layers added next are the
    // only ones in the channel.
    fill(1, 10, 10, [](int, int, int) { return 0.f; });
    QVERIFY(layers.addLayer(0));
    QVERIFY(layers.addLayer(0));
    QVERIFY(layers.addLayer(0));
    LayerSelectForm select(layers, 0);
    QCOMPARE(select.findChildren<QRadioButton *>().size(), 3);
    QCOMPARE(select.selectedLayer(), 0);
    select.findChildren<QRadioButton *>().at(2)->setChecked(true);
    QCOMPARE(select.selectedLayer(), 2);
    // The swatches stand in layer order like the buttons, so the second one shows the colour of
    // layer 1.
    QCOMPARE(select.findChildren<ColorWidget *>().at(1)->color(), layers.layerColor(0, 1));
}

void TestRenderArea::colourDialogs()
{
    // Choosing a colour and then cancelling the area dialog leaves the record alone; a cancelled
    // colour dialog keeps the working colour.
    RaArea area;
    area.borderColour = 0xFF112233u;
    area.fillColour = 0xFF445566u;
    {
        AreasForm form(&area);
        answerModal([](QWidget *w) {
            auto *dialog = qobject_cast<QColorDialog *>(w);
            QVERIFY(dialog);
            dialog->setCurrentColor(QColor(1, 2, 3));
            dialog->accept();
        });
        form.btColorBClicked();
        // The form works on its own copy of the colours: the new border colour is visible here
        // although the record still has the old one.
        QCOMPARE(form.borderColour() & 0xFFFFFFu, 0x010203u);
        answerModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
        form.btColorFClicked();
        QCOMPARE(form.fillColour(), 0xFF445566u);
        form.reject();
    }
    QCOMPARE(area.borderColour, 0xFF112233u);
    {
        AreasForm form(&area);
        answerModal([](QWidget *w) {
            qobject_cast<QColorDialog *>(w)->setCurrentColor(QColor(9, 8, 7));
            qobject_cast<QColorDialog *>(w)->accept();
        });
        form.btColorFClicked();
        // Ok writes the working colours into the record. The border was not touched in this second
        // form, so it goes back unchanged.
        form.btOk->click();
    }
    QCOMPARE(area.fillColour & 0xFFFFFFu, 0x090807u);
    QCOMPARE(area.borderColour, 0xFF112233u);

    // A left click on a selectable swatch picks a colour and says so.
    ColorWidget swatch;
    QSignalSpy changed(&swatch, &ColorWidget::colorChanged);
    answerModal([](QWidget *w) {
        qobject_cast<QColorDialog *>(w)->setCurrentColor(QColor(200, 100, 50));
        qobject_cast<QColorDialog *>(w)->accept();
    });
    QTest::mousePress(swatch.viewport(), Qt::LeftButton);
    QCOMPARE(changed.size(), 1);
    // 200, 100 and 50 are 0xC8, 0x64 and 0x32. The alpha byte is masked off, since the dialog's
    // colour decides it.
    QCOMPARE(swatch.color() & 0xFFFFFFu, 0xC86432u);

    BaseWidget base;
    QSignalSpy resized(&base, &BaseWidget::widgetResized);
    base.resize(321, 123);
    base.show();
    // The signal may come only when the resize is delivered with the show, hence the polling.
    QTRY_VERIFY(!resized.isEmpty());
}

void TestRenderArea::pressBands()
{
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    vxApp()->m_photoIds = {7, 8};
    vxApp()->m_photoTraces[7] = 20;
    vxApp()->m_photoTraces[8] = 60;
    paint();
    // 32 pixels above the bottom edge is the height at which presses can hit photo marks.
    const int band = m_view->height() - 32;
    QSignalSpy photo(m_view, &RenderArea::showPhotoLabelWindow);
    QTest::mousePress(m_view, Qt::LeftButton, {}, QPoint(m_view->traceToX(60) + 4, band));
    QCOMPARE(photo.size(), 1);
    // The signal and the selection use the position in m_photoIds, so photo 8 is reported as 1.
    // The press is 4 pixels right of its trace and still hits the mark.
    QCOMPARE(photo[0][0].toInt(), 1);
    QCOMPARE(m_view->selectedPhotoLabel(), 1);
    QVERIFY(!m_view->isMeasuring());
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(m_view->traceToX(60) + 4, band));
    // A press in the band that hits no mark falls through to the measurement.
    QTest::mousePress(m_view, Qt::LeftButton, {}, QPoint(m_view->traceToX(40), band));
    QVERIFY(m_view->isMeasuring());
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(m_view->traceToX(40), band));

    // A press on a label's mark at the top ends there, with or without a voice note.
    LabelStore &labels = m_model->labels();
    labels.addLabel(QStringLiteral("Voice 1"), 30, 0, 0xFFFF0000u, 0);
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("note_1.wav"));
    // Voice notes are looked up by label id. Only the path is registered; no file is written to
    // the folder.
    vxApp()->m_soundLabelFiles[uint(labels.ids().first())] = wav;
    QTest::mousePress(m_view, Qt::LeftButton, {}, QPoint(m_view->traceToX(30) + 2, 10));
    QVERIFY(!m_view->isMeasuring());
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(m_view->traceToX(30) + 2, 10));
    // Belongs to the shared application object and is not reset by init().
    vxApp()->m_soundLabelFiles.clear();

    // With the trace window open a click picks the current trace and its sample.
    m_view->setTraceWindowsOpen(true);
    QSignalSpy trace(m_view, &RenderArea::setVisData);
    QSignalSpy sample(m_view, &RenderArea::setSampleNum);
    // The click reports both coordinates, each through its own signal: trace 45 and sample 17.
    press(at(45, 17));
    QCOMPARE(m_view->currentTrace(), 45);
    QCOMPARE(trace.last()[0].toInt(), 45);
    QCOMPARE(sample.last()[0].toInt(), 17);
}

void TestRenderArea::dragsAndPanning()
{
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    vxApp()->m_channelShift[0] = 10;
    paint();
    QSignalSpy scrolled(m_view, &RenderArea::scrollRenderArea);
    QTest::mousePress(m_view, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
    QTest::mouseMove(m_view, QPoint(90, 97));
    QTest::mouseRelease(m_view, Qt::LeftButton, Qt::ControlModifier, QPoint(90, 97));
    QCOMPARE(scrolled.size(), 1);
    // The arguments are start minus end, 100 - 90 and 100 - 97: dragging the picture left by 10
    // scrolls right by 10.
    QCOMPARE(scrolled[0], (QList<QVariant>{10, 3}));

    // The zero-depth mark in the depth ruler is dragged to a new sample.
    m_view->setVerticalScale(1);
    paint();
    // The zero-depth mark lies in the ruler at the height of sample 10, the shift set above. Trace
    // 0 serves only to get the y position.
    const QPoint mark(5, at(0, 10).y());
    QMouseEvent hover(QEvent::MouseMove, QPointF(mark), QPointF(m_view->mapToGlobal(mark)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    // The mark is gripped by hovering over it first, so a press without this move would not start
    // the drag.
    QCoreApplication::sendEvent(m_view, &hover);
    QSignalSpy pars(m_view, &RenderArea::parsChanged);
    // Leaving the ruler drops the grip: a press in the images measures instead.
    const QPoint inside = at(50, 10);
    QMouseEvent away(QEvent::MouseMove, QPointF(inside), QPointF(m_view->mapToGlobal(inside)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &away);
    QTest::mousePress(m_view, Qt::LeftButton, {}, inside);
    QVERIFY(m_view->isMeasuring());
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, inside);
    // Hovers again, since leaving the ruler released the grip.
    QCoreApplication::sendEvent(m_view, &hover);
    QTest::mousePress(m_view, Qt::LeftButton, {}, mark);
    QTest::mouseMove(m_view, QPoint(5, at(0, 20).y()));
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(5, at(0, 20).y()));
    // The shift follows the drag from sample 10 to 20, and the change of parameters is announced
    // once for the whole drag.
    QCOMPARE(vxApp()->m_channelShift[0], 20);
    QCOMPARE(pars.size(), 1);
    QVERIFY(!m_view->isMeasuring());
}

// With the pen and with the area tool alike, one call takes back only the newest point and leaves
// the earlier ones as they were.
void TestRenderArea::escapeRemovesTheLastPoint()
{
    fill(1, 100, 50, [](int, int, int) { return 1.f; });
    paint();
    m_view->setPenMode(true);
    press(at(10, 10), Qt::RightButton);
    press(at(20, 10), Qt::RightButton);
    m_view->removeLastPoint();
    QCOMPARE(m_view->penPoints(), (QList<QPoint>{QPoint(10, 10)}));
    m_view->setPenMode(false);
    m_view->setAreaMode(true);
    press(at(10, 10));
    press(at(30, 10));
    m_view->removeLastPoint();
    QCOMPARE(m_view->areaPoints(), (QList<QPoint>{QPoint(10, 10)}));
    // Switching the area tool keeps the outline being drawn.
    m_view->setAreaDeleteMode(false);
    QCOMPARE(m_view->areaPoints().size(), 1);
}

// Builds a throwaway folder with the configuration the application starts from, then the
// application, then the fixture. The order matters: the fixture's widgets need the application
// object, and as the last local it is destroyed before it.
int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_root = &root;
    QDir().mkpath(root.filePath(QStringLiteral("Modules")));
    QFile cfg(root.filePath(QStringLiteral("VX.cfg")));
    if (!cfg.open(QIODevice::WriteOnly))
        return 1;
    // The tests compare window titles, tool tips and other texts literally, so the language is
    // fixed to English before the application is built.
    cfg.write("Language=en\r\n");
    cfg.close();
    // Qt reads this while the application object is being constructed, so it has to be set
    // earlier. The offscreen platform lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application gets the program name alone, so it does not see the options meant for Qt
    // Test, which qExec() receives in full below. Both variables must outlive the application,
    // since Qt keeps a reference to the count and the pointer to the arguments.
    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{root.filePath(QStringLiteral("Modules")), QStringLiteral("/nonexistent/libboard.so"), QString()});
    TestRenderArea tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_renderarea.moc"
