// The demo survey as a new user first sees it: opened in the main window, its gain profiles lift
// the deepest reflector out of the noise, its layers and its area are drawn, and its photo label
// loads whatever the channel count.
#include "application.h"
#include "gainprofile.h"
#include "layermodel.h"
#include "mainwindow.h"
#include "renderarea.h"
#include "surveymodel.h"
#include "viewertestapp.h"

#include <QAction>
#include <QImage>

#include <algorithm>
#include <cmath>

using namespace ViewerTest;

namespace {

constexpr int kTraces = 1200;
constexpr int kSamples = 512;
// The generator and the SurveyModel in deepestReflectorStandsOut() must share this seed and the
// trace count; otherwise the model describes another ground than the picture shows.
constexpr int kSeed = 1;

// The generator's channel c is the viewer's channel index 1 - c in a two-channel file.
int generatorChannel(int index) { return 1 - index; }

// Lets the window lay the view out at its final size.
void settle(QWidget *view)
{
    // Starts out as an invalid size, so the first round always waits. The loop ends once the size
    // has held through a 20 ms wait, after three rounds at the least and 50 at the most, about a
    // second.
    QSize last;
    for (int i = 0; i < 50 && (last != view->size() || i < 3); ++i) {
        last = view->size();
        QTest::qWait(20);
    }
}

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values: 10, 20, 30, 40 gives 30. An empty list gives 0.
double median(std::vector<int> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

// Each window test opens the same generated two-channel file in a window of its own; the photo
// label test generates a small file per channel count and loads it without a window.
class TestDemoSurvey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void photoLabelWhateverTheChannelCount_data();
    void photoLabelWhateverTheChannelCount();
    void companionsComeWithTheFile();
    void deepestReflectorStandsOut_data();
    void deepestReflectorStandsOut();
    void layersAndAreaAreDrawn();

private:
    // Shows the window at a fixed size and opens m_file through the open action and its file
    // dialog.
    void openInWindow(CMainWindow &window);

    QTemporaryDir m_dir;
    QString m_file;
};

void TestDemoSurvey::initTestCase()
{
    m_file = demoRadargram(m_dir.filePath(QStringLiteral("demo.gpr2")), 2, kTraces, kSamples, kSeed);
    QVERIFY(!m_file.isEmpty());
}

void TestDemoSurvey::openInWindow(CMainWindow &window)
{
    window.resize(1400, 900);
    window.show();
    DialogAnswers answers;
    answers.file(QStringLiteral("Radarogramm loading"), m_file);
    window.action(QStringLiteral("openAct"))->trigger();
    QVERIFY(answers.waitDone());
    QCOMPARE(vxApp()->m_traceCount, kTraces);
}

void TestDemoSurvey::photoLabelWhateverTheChannelCount_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("one channel") << 1;
    QTest::newRow("two channels") << 2;
}

void TestDemoSurvey::photoLabelWhateverTheChannelCount()
{
    QFETCH(int, channels);
    // The channel count is part of the name, so the two rows do not share a file.
    const QString path = demoRadargram(m_dir.filePath(QStringLiteral("photo%1.gpr2").arg(channels)), channels, 300, 64);
    QVERIFY(!path.isEmpty());
    CApplication *a = vxApp();
    QVERIFY(a->loadRD(path));
    QCOMPARE(a->m_channelCount, channels);
    QCOMPARE(a->m_photoIds.size(), 1);
    const int id = a->m_photoIds.first();
    // The label is expected three fifths along the radargram: 300 * 3 / 5 = trace 180.
    QCOMPARE(a->photoLabelTrace(quint16(id)), quint16(300 * 3 / 5));
    const QImage photo = a->photoLabelImage(id);
    QCOMPARE(photo.size(), QSize(160, 120));
}

void TestDemoSurvey::companionsComeWithTheFile()
{
    CMainWindow window;
    openInWindow(window);
    CApplication *a = vxApp();
    for (int index = 0; index < 2; ++index) {
        QCOMPARE(a->gainProfile(index)->type(), 1);
        QCOMPARE(a->layerModel().layers().layerCount(index), 2);
        QCOMPARE(a->layerModel().areas().areas(index).size(), 1);
    }
    // The gain curve rises with depth: the deep channel needs more at its last sample.
    const double deep = a->gainProfile(0)->gainAt(kSamples - 1, kSamples);
    const double shallow = a->gainProfile(1)->gainAt(kSamples - 1, kSamples);
    QVERIFY2(deep > 10.0 && shallow > 10.0, qPrintable(QStringLiteral("%1 %2").arg(deep).arg(shallow)));
    // No lift at the first sample: the gain starts at 1 and passes 10 only further down.
    QCOMPARE(a->gainProfile(0)->gainAt(0, kSamples), 1.0);
}

void TestDemoSurvey::deepestReflectorStandsOut_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("deep channel (first)") << 0;
    QTest::newRow("shallow channel (second)") << 1;
}

void TestDemoSurvey::deepestReflectorStandsOut()
{
    QFETCH(int, index);
    CMainWindow window;
    openInWindow(window);
    // The slot is called by its name, so a renamed slot makes invokeMethod return false and fails
    // here, not at compile time.
    QVERIFY(QMetaObject::invokeMethod(&window, index == 0 ? "setViewMode1" : "setViewMode2"));
    RenderArea *view = window.renderArea();
    settle(view);
    // Everything drawn over the radargram is switched off before the grab, since its colours would
    // count as grey levels below.
    view->setShowLayers(false);
    view->setShowAreas(false);
    view->setShowLabels(false);
    view->setShowPhotoLabels(false);
    const QImage image = view->grab().toImage();

    // Where the ground's interfaces lie; the deepest one the trace holds whole, with room for
    // the rows beneath it.
    const int c = generatorChannel(index);
    // Recomputes the ground from the generator's own parameters, so the expected depths do not
    // depend on the picture under test. The step is turned from millimetres into metres.
    SurveyModel model(kSeed, kTraces, SurveyModel::kDemoStepMm / 1000.0, SurveyModel::kDemoVelocity);
    model.prepare(c, SurveyModel::demoChannel(c, kSamples));
    const int hw = model.waveletHalfWidth(c);
    // The last interface to qualify wins, which relies on their numbers rising with depth. -1
    // means that none did.
    int deepest = -1;
    for (int k = 0; k < model.interfaceCount(); ++k) {
        bool inside = true;
        for (int t = 0; t < kTraces && inside; ++t) {
            const double s = model.interfaceSample(c, k, t);
            // An interface must stay clear of the direct wave and of the trace's end in every
            // trace. The rows compared below reach hw + 6 samples under it: with hw = 6 the limit
            // is 498, and 498 + 12 = 510 still lies within 512 samples.
            inside = s > model.directSample(c) + 3 * hw && s < kSamples - hw - 8;
        }
        if (inside)
            deepest = k;
    }
    QVERIFY2(deepest >= 0, "no interface lies inside the trace");

    // The grey of empty ground: the median of the channel's picture.
    std::vector<int> all;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (view->isInsideImages(QPoint(x, y)))
                all.push_back(qGray(image.pixel(x, y)));
    const double ground = median(all);
    // How far the pixel showing this sample is from the ground's grey. A real result is never
    // negative, so -1 marks a point outside the picture.
    auto deviation = [&](int x, int trace, double sample) {
        const int y = view->imageToWidget(QPoint(trace, int(std::lround(sample))), false).y();
        if (y < 0 || y >= image.height() || !view->isInsideImages(QPoint(x, y)))
            return -1.0;
        return std::abs(qGray(image.pixel(x, y)) - ground);
    };

    double along = 0, around = 0;
    int alongCount = 0, aroundCount = 0;
    for (int x = 0; x < image.width(); ++x) {
        const int trace = view->xToTrace(x, true);
        if (trace < 0 || trace >= kTraces || !view->isInsideImages(QPoint(x, view->height() / 2)))
            continue;
        const double s = model.interfaceSample(c, deepest, trace);
        double peak = -1;
        // Takes the strongest of three neighbouring samples, so a rounding error of one row does
        // not miss the line.
        for (int d = -1; d <= 1; ++d)
            peak = std::max(peak, deviation(x, trace, s + d));
        if (peak < 0)
            continue;
        along += peak;
        ++alongCount;
        // Rows beyond the wavelet on both sides, leaving out any that another interface reaches.
        for (int side : {-1, 1}) {
            // Five rows on each side, so a column adds up to ten values to the surroundings.
            for (int o = hw + 2; o <= hw + 6; ++o) {
                const double at = s + side * o;
                bool clear = true;
                for (int k = 0; k < model.interfaceCount() && clear; ++k)
                    clear = k == deepest || std::abs(model.interfaceSample(c, k, trace) - at) > hw + 1;
                // A row within reach of another interface gets -1, like one outside the picture,
                // and is left out of the mean.
                const double v = clear ? deviation(x, trace, at) : -1;
                if (v >= 0) {
                    around += v;
                    ++aroundCount;
                }
            }
        }
    }
    // The means say something only if the reflector was measured in more than half of the
    // picture's columns.
    QVERIFY(alongCount > image.width() / 2);
    QVERIFY(aroundCount > 0);
    along /= alongCount;
    around /= aroundCount;
    // The floor of 0.5 prevents a division by zero when the surroundings are perfectly even: 20
    // levels against 0 give 40.
    const double contrast = along / std::max(around, 0.5);
    qInfo("interface %d of %d: %.1f grey levels along it, %.1f around, contrast %.2f", deepest,
          model.interfaceCount(), along, around, contrast);
    QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("contrast %1").arg(contrast)));
    // Contrast alone is not enough: 3 levels against 0.5 give 6, although such a line is hardly
    // visible.
    QVERIFY2(along >= 20.0, qPrintable(QStringLiteral("%1 grey levels").arg(along)));
}

void TestDemoSurvey::layersAndAreaAreDrawn()
{
    CMainWindow window;
    openInWindow(window);
    QVERIFY(QMetaObject::invokeMethod(&window, "setViewMode1"));
    RenderArea *view = window.renderArea();
    settle(view);
    view->setShowLabels(false);
    view->setShowPhotoLabels(false);
    view->setShowLayers(true);
    view->setShowAreas(true);
    // Two grabs of the same view, with and without layers and areas: pixels that differ belong to
    // them.
    const QImage shown = view->grab().toImage();
    view->setShowLayers(false);
    view->setShowAreas(false);
    const QImage hidden = view->grab().toImage();

    CApplication *a = vxApp();
    const LayerStore &layers = a->layerModel().layers();
    // Looks at the 5 x 5 pixels around the point, which allows for rounding to the widget. The
    // contains() test comes first because pixel() needs a position inside the image.
    auto changedNear = [&](QPoint p) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                if (shown.rect().contains(q) && shown.pixel(q) != hidden.pixel(q))
                    return true;
            }
        return false;
    };
    for (int layer = 0; layer < 2; ++layer) {
        int columns = 0, drawn = 0;
        for (int x = 0; x < shown.width(); x += 7) {
            const int trace = view->xToTrace(x, true);
            if (trace < 0 || trace >= kTraces || !view->isInsideImages(QPoint(x, view->height() / 2)))
                continue;
            // Channel 0, the one that setViewMode1 shows; the layer must have a point at each
            // trace visited.
            const int sample = layers.layerPoint(0, trace, layer);
            QVERIFY(sample > 0);
            ++columns;
            drawn += changedNear(view->imageToWidget(QPoint(trace, sample), false)) ? 1 : 0;
        }
        QVERIFY(columns > 20);
        // Nine columns in ten, in whole numbers: 45 of 50 passes as 450 >= 450, 44 does not.
        QVERIFY2(drawn * 10 >= columns * 9, qPrintable(QStringLiteral("layer %1: %2 of %3").arg(layer).arg(drawn).arg(columns)));
    }

    // The outline's border colour along its edges.
    QCOMPARE(a->layerModel().areas().areas(0).size(), 1);
    const RaArea area = a->layerModel().areas().areas(0).first();
    const QRgb border = area.borderColour;
    int points = 0, bordered = 0;
    for (qsizetype i = 0; i < area.outline.size(); ++i) {
        const QPoint from = view->imageToWidget(area.outline[i], false);
        // The remainder leads from the last corner back to the first, so the closing edge is
        // checked too.
        const QPoint to = view->imageToWidget(area.outline[(i + 1) % area.outline.size()], false);
        for (int step = 1; step < 8; ++step) {
            // Seven points inside each edge, without the corners. Multiplying before dividing
            // keeps the precision, as the division rounds to whole pixels: a third step along 20
            // pixels is 60 / 8, rounded to 8, where three steps of 20 / 8, rounded to 3, would
            // give 9.
            const QPoint p = from + (to - from) * step / 8;
            if (!shown.rect().contains(p) || !view->isInsideImages(p))
                continue;
            ++points;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const QPoint q = p + QPoint(dx, dy);
                    // Only red, green and blue are compared; the alpha of a grabbed pixel need not
                    // match that of the stored colour.
                    found = shown.rect().contains(q) && (shown.pixel(q) & 0xFFFFFF) == (border & 0xFFFFFF);
                }
            bordered += found ? 1 : 0;
        }
    }
    QVERIFY2(points > 40, qPrintable(QString::number(points)));
    QVERIFY2(bordered * 10 >= points * 9, qPrintable(QStringLiteral("%1 of %2").arg(bordered).arg(points)));
}

int main(int argc, char **argv)
{
    return run<TestDemoSurvey>(argc, argv);
}

#include "tst_demosurvey.moc"
