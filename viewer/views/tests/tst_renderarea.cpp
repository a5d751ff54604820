// The radargram view over a radargram filled directly into the application object.
#include "application.h"
#include "layerhost.h"
#include "layermodel.h"
#include "renderarea.h"
#include "settingsfile.h"

#include <QDir>
#include <QFile>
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
    int channelCount() const override { return vxApp()->m_channelCount; }
    int traceCount() const override { return vxApp()->m_traceCount; }
    int sampleCount() const override { return vxApp()->m_sampleCount; }
    int channelTall(int c) const override { return vxApp()->channelTall(c, true); }
    int channelShift(int c) const override { return vxApp()->m_channelShift[c]; }
    float epsilon() const override { return vxApp()->m_epsilon; }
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
    void writeDebugLog(const QString &) override {}
};

quint32 rgb(const QImage &img, int x, int y)
{
    return img.pixel(x, y) & 0xFFFFFFu;
}

} // namespace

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
    void rulerFollowsTheLongestScaleText();
    void laterLabelOnATraceWins();
    void photoLabelMarks();
    void layersAndEnergyStrip();

private:
    void fill(int channels, int traces, int samples, const std::function<float(int, int, int)> &value);
    QImage paint();

    std::unique_ptr<QWidget> m_viewport;
    RenderArea *m_view = nullptr;
    ViewHost m_host;
    std::unique_ptr<LayerModel> m_model;
};

void TestRenderArea::init()
{
    CApplication *a = vxApp();
    a->releaseSampleBuffers();
    a->m_traceCount = 0;
    a->m_sampleCount = 0;
    a->m_channelCount = 1;
    a->m_shownChannel = 0;
    a->m_photoIds.clear();
    a->m_photoTraces.clear();
    a->m_tracesPerInterval = -1;
    a->settings()->setRadarBrightness(1, 50);
    a->settings()->setRadarContrast(1, 0);
    m_viewport = std::make_unique<QWidget>();
    m_viewport->resize(800, 600);
    m_view = new RenderArea(m_viewport.get());
    m_model = std::make_unique<LayerModel>(&m_host);
    m_view->setLayerModel(m_model.get());
}

void TestRenderArea::fill(int channels, int traces, int samples, const std::function<float(int, int, int)> &value)
{
    CApplication *a = vxApp();
    a->m_channelCount = channels;
    a->m_tall[0] = 100;
    a->m_tall[1] = channels == 2 ? 50 : 0;
    a->m_epsilon = 4.0f;
    QVERIFY(a->allocateSampleBuffers(traces, samples));
    for (int c = 0; c < channels; ++c) {
        float mx = -1e9f, mn = 1e9f;
        for (int t = 0; t < traces; ++t)
            for (int s = 0; s < samples; ++s) {
                const float v = value(c, t, s);
                a->m_viewData[c][size_t(t) * samples + s] = v;
                mx = std::max(mx, v);
                mn = std::min(mn, v);
            }
        // A flat test channel still gets a bipolar range, so zero shows as the centre grey.
        a->m_viewMax[c] = std::max(mx, 1.f);
        a->m_viewMin[c] = std::min(mn, -1.f);
    }
    m_model->layers().resetForRadargram();
    m_view->rebuildImage();
}

QImage TestRenderArea::paint()
{
    // The first paint sizes the view to the zoom; the second shows the final layout.
    m_view->grab();
    return m_view->grab().toImage();
}

void TestRenderArea::noDataPaintsGrey()
{
    const QImage img = paint();
    QCOMPARE(rgb(img, 5, 5), 0x7F7F7Fu);
    QCOMPARE(rgb(img, img.width() - 1, img.height() - 1), 0x7F7F7Fu);
    QVERIFY(!m_view->channelImage(0));
}

void TestRenderArea::imagesFollowPaletteBrightnessAndContrast()
{
    // Without a palette file the table is the grey ramp, so a pixel shows its palette index.
    fill(1, 40, 30, [](int, int t, int s) { return s < 10 ? 0.f : (s < 20 ? 10.f : -10.f) * (t == 0 ? 1.f : 0.5f); });
    paint();
    const QImage *img = m_view->channelImage(0);
    QVERIFY(img);
    QCOMPARE(img->size(), QSize(40, 30));
    QCOMPARE(rgb(*img, 0, 5), 0x7F7F7Fu);  // zero at the centre
    QCOMPARE(rgb(*img, 0, 15), 0xFFFFFFu); // channel maximum
    QCOMPARE(rgb(*img, 0, 25), 0x000000u); // channel minimum

    vxApp()->settings()->setRadarBrightness(1, 80);
    m_view->rebuildImage();
    paint();
    QCOMPARE(rgb(*m_view->channelImage(0), 0, 5), 0x9D9D9Du); // 157

    // Per-trace normalisation lifts the weaker traces to the full range.
    vxApp()->settings()->setRadarBrightness(1, 50);
    m_view->setNormalizeTraces(true);
    paint();
    QCOMPARE(rgb(*m_view->channelImage(0), 5, 15), 0xFFFFFFu);
}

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
    fill(channels, 100, 50, [](int c, int t, int s) { return float((c + 1) * (s - t % 7)); });
    vxApp()->m_shownChannel = mode;
    QSignalSpy spy(m_view, &RenderArea::imSizeChanged);
    const QImage shot = paint();
    // Set VX_SNAPSHOT_DIR to look at the modes by eye.
    if (qEnvironmentVariableIsSet("VX_SNAPSHOT_DIR"))
        shot.save(QStringLiteral("%1/mode%2_ch%3.png").arg(qEnvironmentVariable("VX_SNAPSHOT_DIR")).arg(mode).arg(channels));
    QVERIFY(!spy.isEmpty());
    const QList<QVariant> last = spy.last();
    QCOMPARE((QList<int>{last[0].toInt(), last[1].toInt(), last[2].toInt(), last[3].toInt()}), rows);
}

void TestRenderArea::coordinateMapping()
{
    fill(2, 200, 100, [](int, int t, int s) { return float(t - s); });
    vxApp()->m_shownChannel = 0;
    paint();
    const int ruler = m_view->rulerWidth();
    QCOMPARE(m_view->width(), 200 + ruler);
    // Image point -> widget -> image point comes back, in both rows.
    for (const QPoint &pt : {QPoint(0, 1), QPoint(57, 33), QPoint(199, 99)}) {
        for (bool second : {false, true}) {
            bool secondBack = false;
            const QPoint back = m_view->widgetToImage(m_view->imageToWidget(pt, second), &secondBack);
            QCOMPARE(secondBack, second);
            QCOMPARE(back.x(), pt.x());
            QVERIFY(qAbs(back.y() - pt.y()) <= 1);
        }
    }
    QCOMPARE(m_view->traceToX(0), ruler);
    QCOMPARE(m_view->xToTrace(m_view->traceToX(120), true), 120);
    QCOMPARE(m_view->xToTrace(120, false), 120);
    QVERIFY(m_view->isInsideImages(m_view->imageToWidget(QPoint(10, 10), false)));
    QVERIFY(!m_view->isInsideImages(QPoint(ruler - 5, 10)));
}

void TestRenderArea::rulerFollowsTheLongestScaleText()
{
    // 12.5 m of depth needs more room than 512 samples.
    fill(1, 50, 512, [](int, int t, int s) { return float((t + s) % 5); });
    vxApp()->m_tall[0] = 250;
    vxApp()->m_epsilon = 9.0f;
    vxApp()->m_channelShift[0] = 0;
    m_view->setVerticalScale(2);
    paint();
    const int samplesRuler = m_view->rulerWidth();
    m_view->setVerticalScale(1);
    paint();
    QVERIFY(m_view->rulerWidth() > samplesRuler);
}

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
    QCOMPARE(rgb(paint(), x, 200), 0x7F7F7Fu);
}

void TestRenderArea::photoLabelMarks()
{
    fill(1, 100, 50, [](int, int, int) { return 0.f; });
    vxApp()->m_photoIds = {7};
    vxApp()->m_photoTraces[7] = 60;
    QImage img = paint();
    const int x = m_view->traceToX(60);
    QCOMPARE(rgb(img, x, img.height() - 35), 0x00FF00u);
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
    const QPoint at = m_view->imageToWidget(QPoint(50, 25), false);
    QCOMPARE(rgb(img, at.x(), at.y()), 0x00FF00u); // Qt green line of the layer

    auto energy = std::make_shared<RenderArea::EnergyResults>();
    energy->energy.assign(100 * 50, 0.f);
    energy->classes.assign(100, 3);
    energy->maximum = 100;
    m_view->setEnergyResults(energy);
    m_view->setEnergyThreshold(100);
    paint();
    QCOMPARE(rgb(*m_view->channelImage(0), 10, 5), 0x0000FFu); // class 3 strip in rows 3..9
    QCOMPARE(rgb(*m_view->channelImage(0), 10, 20), 0x7F7F7Fu);
    QVERIFY(!m_view->isEnergyMarked(10, 20));
    m_view->setEnergyAnalysis(false);
    paint();
    QCOMPARE(rgb(*m_view->channelImage(0), 10, 5), 0x7F7F7Fu);
}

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
    cfg.write("Language=en\r\n");
    cfg.close();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{root.filePath(QStringLiteral("Modules")), QStringLiteral("/nonexistent/libboard.so"), QString()});
    TestRenderArea tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_renderarea.moc"
