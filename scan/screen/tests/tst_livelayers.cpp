// Road-layer tracking in the live radargram with the real layer tracker on two-layer traces made
// here: the tracked points, the tints and points in grabs of the view, the bound editing with
// its saving to the road-layer store, and the results handed to the application object.
//
// Geometry of the fixture: 100 samples over 50 ns (2 samples per ns), velocity 5 cm/ns, channel 1
// with 100 samples too. Areas from the store: 5..25 ns (samples 10..50) and 28..45 ns (56..90).
#include "scantestapp.h"

#include "companionnames.h"
#include "gainprofile.h"
#include "ldtfile.h"
#include "abchannel.h"
#include "livelayers.h"
#include "livetrace.h"
#include "liverenderarea.h"
#include "settingsfile.h"
#include "statustable.h"
#include "unitanswer.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

namespace {

constexpr int kSamples = 100;
constexpr int kTimeRange = 50;
constexpr double kVelocity = 5.0;

CApplication *app() { return scanApp(); }

LiveLayers::Geometry geometry(int)
{
    return LiveLayers::Geometry{kSamples, kTimeRange, kSamples, kVelocity};
}

// A trace with two reflections: a bell at each layer, positive or (sign -1) negative.
QByteArray layerTrace(double p0, double p1, int sign = 1)
{
    QByteArray d(26 + 2 * kSamples + 6, '\0');
    for (int i = 0; i < kSamples; ++i) {
        double v = 0;
        for (double p : {p0, p1}) {
            const double x = (i - p) / 1.2;
            v += sign * 12000.0 * std::exp(-x * x);
        }
        qToLittleEndian<qint16>(qint16(std::lround(v)), d.data() + 26 + 2 * i);
    }
    return d;
}

double firstLayer(int t) { return 30 + t / 10.0; }
double secondLayer(int t) { return 70 - t / 12.0; }

void setLd(const QString &key, const QString &value) { app()->ldSettings()->setValue(key, value); }

QString ldFile()
{
    QFile f(g_tree->path(QStringLiteral("VX_LD.cfg")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestLiveLayers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keySuffixes_data();
    void keySuffixes();
    void conversions_data();
    void conversions();
    void pointsFollowLayers_data();
    void pointsFollowLayers();
    void tintsInGrab_data();
    void tintsInGrab();
    void combinedModeFeedsWithoutColour();
    void layerFilesAsTheViewerPairsThem();
    void boundOrderKept_data();
    void boundOrderKept();
    void clickInsideBothAreas();
    void dragBoundAndSave();
    void escapeAppliesAndSaves();
    void wheelSelectionLapses();
    void unknownTimeRangeStartsNoTracker();
    void layerKeysMoveLayer();

private:
    void make(int mode);
    // Feeds traces 0 .. count - 1 of the drifting layers to the shown view index.
    void feed(int count, int viewIndex);
    int shown() const { return app()->viewMode() == 2 ? 1 : 0; }

    std::unique_ptr<RenderArea> view;
};

void TestLiveLayers::init()
{
    SettingsFile *s = app()->settings();
    for (int c = 1; c <= 2; ++c) {
        s->setRadarBrightness(c, 50);
        s->setRadarContrast(c, 0);
    }
    s->setValue(QStringLiteral("WriteMode"), QStringLiteral("0"));
    for (int m = 0; m < 2; ++m) {
        app()->gainProfile(m)->m_type = 0;
        app()->gainProfile(m)->m_slope = 0;
        ++app()->gainProfile(m)->m_changeCount;
    }
    app()->statusTable().setValue(24, QStringLiteral("0"));
    for (int n = 1; n <= 2; ++n) {
        setLd(QStringLiteral("UpTop%1").arg(n), QStringLiteral("5"));
        setLd(QStringLiteral("UpBottom%1").arg(n), QStringLiteral("25"));
        setLd(QStringLiteral("BottomTop%1").arg(n), QStringLiteral("28"));
        setLd(QStringLiteral("BottomBottom%1").arg(n), QStringLiteral("45"));
    }
    setLd(QStringLiteral("OnMaximum"), QStringLiteral("Yes"));
    setLd(QStringLiteral("Global"), QStringLiteral("Yes"));
    setLd(QStringLiteral("MinThick"), QStringLiteral("10"));
    setLd(QStringLiteral("MaxThick"), QStringLiteral("200"));
    app()->m_layerRecording.store(true);
    app()->statusTable().setValue(22, QStringLiteral("1"));
    app()->setViewMode(1);
}

void TestLiveLayers::cleanup()
{
    view.reset();
    app()->m_layerRecording.store(false);
}

void TestLiveLayers::make(int mode)
{
    app()->statusTable().setValue(22, QString::number(mode));
    app()->setViewMode(mode);
    view = std::make_unique<RenderArea>(nullptr, ScanTestTree::channels());
    view->layers()->setGeometrySource(geometry);
    view->resize(100, 420);  // 400 rows for 100 samples
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->resetImages(true);
    view->createLayersDetector();
    QVERIFY(view->layers()->isOn());
}

void TestLiveLayers::feed(int count, int viewIndex)
{
    for (int t = 0; t < count; ++t)
        view->addTrace(layerTrace(firstLayer(t), secondLayer(t)), viewIndex);
}

void TestLiveLayers::keySuffixes_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("viewIndex");
    QTest::addColumn<int>("suffix");
    QTest::addColumn<int>("channel");
    QTest::newRow("two channels, view 0") << 2 << 0 << 2 << 2;
    QTest::newRow("two channels, view 1") << 2 << 1 << 1 << 1;
    QTest::newRow("one channel, view 0") << 1 << 0 << 1 << 1;
    QTest::newRow("one channel, view 1") << 1 << 1 << 2 << 1;
}

void TestLiveLayers::keySuffixes()
{
    QFETCH(int, channels);
    QFETCH(int, viewIndex);
    QFETCH(int, suffix);
    QFETCH(int, channel);
    QCOMPARE(LiveLayers::suffixOf(channels, viewIndex), suffix);
    QCOMPARE(LiveLayers::channelOf(channels, viewIndex), channel);
}

void TestLiveLayers::conversions_data()
{
    QTest::addColumn<int>("timeRange");
    QTest::addColumn<double>("velocity");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("depthMm");
    QTest::addColumn<double>("centimetres");
    QTest::addColumn<int>("thicknessSamples");
    // 50 ns x 30 / 100 x 5 cm/ns x 10 = 750 mm; 100 / 50 x (25 cm / 5) = 10 samples.
    QTest::newRow("fixture") << 50 << 5.0 << 30 << 750 << 25.0 << 10;
    // An unknown time range and a velocity of 0 give no depth and no thickness.
    QTest::newRow("time range 0") << 0 << 5.0 << 30 << 0 << 25.0 << 0;
    QTest::newRow("velocity 0") << 50 << 0.0 << 30 << 0 << 25.0 << 0;
}

void TestLiveLayers::conversions()
{
    QFETCH(int, timeRange);
    QFETCH(double, velocity);
    QFETCH(int, samples);
    QFETCH(int, depthMm);
    QFETCH(double, centimetres);
    QFETCH(int, thicknessSamples);
    const LiveLayers::Geometry g{kSamples, timeRange, kSamples, velocity};
    QCOMPARE(LiveLayers::samplesToDepthMm(samples, g), depthMm);
    QCOMPARE(LiveLayers::thicknessToSamples(centimetres, g), thicknessSamples);
}

void TestLiveLayers::pointsFollowLayers_data()
{
    QTest::addColumn<QString>("onMaximum");
    QTest::addColumn<int>("sign");
    // The store's choice reaches both areas: beside a maximum reflection the nearest minimum
    // lies where the bell meets the zero line, about five samples away.
    QTest::newRow("maxima, positive reflections") << "Yes" << 1;
    QTest::newRow("minima, negative reflections") << "No" << -1;
}

void TestLiveLayers::pointsFollowLayers()
{
    QFETCH(QString, onMaximum);
    QFETCH(int, sign);
    setLd(QStringLiteral("OnMaximum"), onMaximum);
    make(1);
    const int m = shown();
    // The store's bounds in samples.
    QCOMPARE(view->layers()->bound(m, LiveLayers::UpTop), 10);
    QCOMPARE(view->layers()->bound(m, LiveLayers::UpBottom), 50);
    QCOMPARE(view->layers()->bound(m, LiveLayers::BottomTop), 56);
    QCOMPARE(view->layers()->bound(m, LiveLayers::BottomBottom), 90);
    // The operator puts each layer on its reflection with a click (row = 4 x sample).
    view->addTrace(layerTrace(firstLayer(0), secondLayer(0), sign), m);
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 4 * 30));
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 4 * 70));
    QCOMPARE(view->layers()->userCoord(m, 0), 30);
    QCOMPARE(view->layers()->userCoord(m, 1), 70);
    int followed = 0;
    LdtLayerValues recorded;
    for (int t = 0; t < 120; ++t) {
        const QByteArray trace = layerTrace(firstLayer(t), secondLayer(t), sign);
        view->addTrace(trace, m);
        // The recording's own tracking, set up and corrected alike, follows the same traces.
        recorded = app()->layerTracking().track(m, trace, LiveTrace::kTrailerBytes);
        const int *p = view->layers()->layerPoints(m);
        if (t < 5)
            continue;  // the tracker settles on its lines
        QVERIFY2(std::abs(p[0] - firstLayer(t)) <= 3, qPrintable(QStringLiteral("trace %1: %2").arg(t).arg(p[0])));
        QVERIFY2(std::abs(p[1] - secondLayer(t)) <= 3, qPrintable(QStringLiteral("trace %1: %2").arg(t).arg(p[1])));
        QCOMPARE(recorded.sample1, p[0]);
        QCOMPARE(recorded.sample2, p[1]);
        ++followed;
    }
    QVERIFY(followed > 0);
    // The six values the recording takes of the last trace.
    const int *p = view->layers()->layerPoints(m);
    const LdtLayerValues &r = recorded;
    const auto depth = [](int s) { return int(50 * (s / 100.0) * 5 * 10); };
    QCOMPARE(r.sample1, p[0]);
    QCOMPARE(r.sample2, p[1]);
    QCOMPARE(r.depth1, depth(p[0]));
    QCOMPARE(r.depth2, depth(p[1]));
    QCOMPARE(r.thickness1, std::abs(depth(p[1]) - depth(p[0])));
    QCOMPARE(r.thickness2, std::abs(2500 - depth(p[1])));
}

void TestLiveLayers::tintsInGrab_data()
{
    QTest::addColumn<QString>("minThick");
    QTest::addColumn<QString>("maxThick");
    QTest::addColumn<bool>("inside");
    // About 38 samples between the layers; 1 cm is 0.4 samples.
    QTest::newRow("inside 10..200 cm") << "10" << "200" << true;
    QTest::newRow("thinner than 50 cm allowed") << "10" << "50" << false;
    QTest::newRow("thicker than 150 cm asked") << "150" << "200" << false;
}

void TestLiveLayers::tintsInGrab()
{
    QFETCH(QString, minThick);
    QFETCH(QString, maxThick);
    QFETCH(bool, inside);
    setLd(QStringLiteral("MinThick"), minThick);
    setLd(QStringLiteral("MaxThick"), maxThick);
    make(1);
    feed(20, shown());
    const int *p = view->layers()->layerPoints(shown());
    QVERIFY(p[0] > 0 && p[1] > 0);
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int x = 98;
    const double ratio = 99.0 / 399.0;
    const auto rowOf = [&](double sample) { return int(sample / ratio); };
    // Between the layers, away from the label and the peaks (sample 55): mid grey tinted.
    const QRgb band = image.pixel(x, rowOf(58));
    QCOMPARE(qRed(band), inside ? 127 : 177);
    QCOMPARE(qGreen(band), inside ? 177 : 127);
    QCOMPARE(qBlue(band), 127);
    // Inside an area, outside the band: lightened by 40.
    QCOMPARE(image.pixel(x, rowOf(20)), qRgb(167, 167, 167));
    QCOMPARE(image.pixel(x, rowOf(80)), qRgb(167, 167, 167));
    // Outside both areas: untinted.
    QCOMPARE(image.pixel(x, rowOf(95)), qRgb(127, 127, 127));
    // The layer points, three rows each.
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(image.pixel(x, int(p[0] / ratio + k)), qRgb(0, 255, 0));
        QCOMPARE(image.pixel(x, int(p[1] / ratio + k)), qRgb(0, 255, 0));
    }
}

void TestLiveLayers::combinedModeFeedsWithoutColour()
{
    if (ScanTestTree::channels() == 1)
        QSKIP("the combined mode needs two channels");
    make(3);
    for (int t = 0; t < 20; ++t) {
        view->addTrace(layerTrace(firstLayer(t), secondLayer(t)), 0);
        view->addTrace(layerTrace(firstLayer(t), secondLayer(t)), 1);
    }
    // Both trackers were fed.
    QVERIFY(view->layers()->layerPoints(0)[0] > 0);
    QVERIFY(view->layers()->layerPoints(1)[0] > 0);
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // No tint, no point, no bound line anywhere in the newest column.
    for (int y = 0; y < 400; ++y) {
        const QRgb c = image.pixel(98, y);
        QVERIFY2(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c), qPrintable(QStringLiteral("row %1").arg(y)));
    }
}

void TestLiveLayers::layerFilesAsTheViewerPairsThem()
{
    // The live view gets channel 2 as view index 0 and channel 1 as view index 1, their layers
    // at different depths here. The recording hands each set over channel 1 first and writes a
    // layer record after each channel's trace record, tracking the set's trace of the channel
    // the view index shows. The viewer shows the records of channel 2 as its channel index 0
    // and reads that index's layers from the file it names for index 0.
    const int channels = ScanTestTree::channels();
    setLd(QStringLiteral("ReportOn"), QStringLiteral("No"));
    make(0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString radargram = dir.filePath(QStringLiteral("X.gpr2"));
    app()->createLayerFiles(radargram);
    struct Layers
    {
        int upper, lower;
    };
    const Layers ofView[2] = {{40, 80}, {24, 62}};  // view index 0 (channel 2), view index 1 (channel 1)
    constexpr int kTraces = 30;
    // The radar unit's answer holding a trace of the view's.
    const auto deliver = [](int number, const QByteArray &trace) {
        QList<qint16> samples;
        for (int k = 0; k < LiveTrace::sampleCount(trace); ++k)
            samples << LiveTrace::sample(trace, k);
        CABChannel *ch = app()->channel(number);
        QByteArray request;
        ch->prepareCommand10(request);
        return ch->parseAnswer(UnitAnswer::traceAnswer(samples));
    };
    for (int t = 0; t < kTraces; ++t) {
        const QByteArray second = layerTrace(ofView[0].upper, ofView[0].lower);
        const QByteArray first = layerTrace(ofView[channels == 2 ? 1 : 0].upper, ofView[channels == 2 ? 1 : 0].lower);
        if (channels == 2) {
            view->addTrace(first, 1);
            QVERIFY(deliver(2, second));
        }
        view->addTrace(second, 0);
        QVERIFY(deliver(1, first));
        for (int c = 0; c < channels; ++c)
            app()->writeLayerRecord(c, 0.05 * t);
    }
    app()->closeLayerFiles();
    for (int index = 0; index < channels; ++index) {
        const QString name = CompanionNames::layerFileName(radargram, channels, index);
        LdtFile::Contents contents;
        QStringList damage;
        QCOMPARE(LdtFile::read(name, kTraces, kSamples, &contents, &damage), LdtFile::ReadResult::Ok);
        QVERIFY2(damage.isEmpty(), qPrintable(damage.join(QLatin1Char('\n'))));
        QCOMPARE(contents.layers.size(), 2);
        // The viewer's channel index 0 is the live view's index 0 in both cases.
        const Layers want = ofView[index];
        for (int t = 5; t < kTraces; ++t) {  // the trackers settle on their lines first
            const int upper = contents.layers[0].points.value(t);
            const int lower = contents.layers[1].points.value(t);
            QVERIFY2(std::abs(upper - want.upper) <= 2 && std::abs(lower - want.lower) <= 2,
                     qPrintable(QStringLiteral("%1, trace %2: %3 and %4 for the layers at %5 and %6")
                                    .arg(QFileInfo(name).fileName()).arg(t).arg(upper).arg(lower)
                                    .arg(want.upper).arg(want.lower)));
        }
    }
}

void TestLiveLayers::boundOrderKept_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QList<int>>("expected");
    // Start: 10, 50, 56, 90 with S1 = 100.
    QTest::newRow("UpTop below 0") << 0 << -30 << QList<int>{0, 50, 56, 90};
    QTest::newRow("UpTop into UpBottom") << 0 << 60 << QList<int>{45, 50, 56, 90};
    QTest::newRow("UpBottom up to UpTop") << 1 << -60 << QList<int>{10, 15, 56, 90};
    QTest::newRow("UpBottom down to BottomTop") << 1 << 20 << QList<int>{10, 51, 56, 90};
    QTest::newRow("BottomTop up") << 2 << -20 << QList<int>{10, 50, 55, 90};
    QTest::newRow("BottomTop down") << 2 << 40 << QList<int>{10, 50, 85, 90};
    QTest::newRow("BottomBottom past the samples") << 3 << 40 << QList<int>{10, 50, 56, 100};
    QTest::newRow("BottomBottom up") << 3 << -50 << QList<int>{10, 50, 56, 61};
}

void TestLiveLayers::boundOrderKept()
{
    QFETCH(int, bound);
    QFETCH(int, delta);
    QFETCH(QList<int>, expected);
    make(1);
    LiveLayers *l = view->layers();
    // Select with the wheel (each downward step selects the next bound), then edit.
    for (int i = 0; i <= bound; ++i)
        QVERIFY(l->wheel(-120, 1));
    QCOMPARE(l->boundIndex(), bound);
    l->applyBoundEditing(false);
    QVERIFY(l->boundEditing());
    l->moveBound(1, delta);
    QList<int> got;
    for (int b = 0; b < 4; ++b)
        got << l->bound(shown(), b);
    QCOMPARE(got, expected);
}

void TestLiveLayers::clickInsideBothAreas()
{
    // Overlapping areas: 10..60 and 40..90.
    const int n = LiveLayers::suffixOf(ScanTestTree::channels(), 0);
    setLd(QStringLiteral("UpBottom%1").arg(n), QStringLiteral("30"));
    setLd(QStringLiteral("BottomTop%1").arg(n), QStringLiteral("20"));
    make(1);
    LiveLayers *l = view->layers();
    // Row 200 of 400 is sample 50, inside both and away from every bound line.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 200), QPointF(50, 200), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view.get(), &press);
    QVERIFY(!press.isAccepted());
    QCOMPARE(l->userCoord(0, 0), 50);
    QCOMPARE(l->userCoord(0, 1), 50);
    QCOMPARE(l->boundIndex(), -1);
    // The next trace hands both to the tracker, once.
    view->addTrace(layerTrace(30, 70), 0);
    QCOMPARE(l->userCoord(0, 0), -1);
    QCOMPARE(l->userCoord(0, 1), -1);
}

void TestLiveLayers::dragBoundAndSave()
{
    make(1);
    LiveLayers *l = view->layers();
    const int n = LiveLayers::suffixOf(ScanTestTree::channels(), 0);
    // UpBottom (sample 50) lies on row 200; a press 3 rows below still hits it.
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 203));
    QCOMPARE(l->boundIndex(), int(LiveLayers::UpBottom));
    QVERIFY(l->boundDragging());
    // Down by 40 rows: trunc(100 x 243/400) - trunc(100 x 203/400) = 10 samples, held at
    // BottomTop - 5 = 51; then up by 80 rows: 20 samples.
    QTest::mouseMove(view.get(), QPoint(50, 243));
    QCOMPARE(l->bound(0, LiveLayers::UpBottom), 51);
    QTest::mouseMove(view.get(), QPoint(50, 163));
    QCOMPARE(l->bound(0, LiveLayers::UpBottom), 31);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 163));
    QCOMPARE(l->boundIndex(), -1);
    QVERIFY(!l->boundEditing());
    QVERIFY(!l->boundDragging());
    // Saved in ns: trunc(50 x 31 / 100) = 15.
    QCOMPARE(l->bound(0, LiveLayers::UpBottom), 31);
    QVERIFY2(ldFile().contains(QStringLiteral("UpBottom%1=15").arg(n)), qPrintable(ldFile()));
}

void TestLiveLayers::escapeAppliesAndSaves()
{
    make(1);
    LiveLayers *l = view->layers();
    const int n = LiveLayers::suffixOf(ScanTestTree::channels(), 0);
    QVERIFY(l->wheel(120, 1));  // upward: from none to BottomBottom
    QCOMPARE(l->boundIndex(), int(LiveLayers::BottomBottom));
    l->applyBoundEditing(false);             // Return: start editing
    for (int i = 0; i < 4; ++i)
        l->wheel(-120, 1);                   // four samples further down
    QCOMPARE(l->bound(0, LiveLayers::BottomBottom), 94);
    l->applyBoundEditing(true);              // Escape still applies
    QCOMPARE(l->boundIndex(), -1);
    QVERIFY2(ldFile().contains(QStringLiteral("BottomBottom%1=47").arg(n)), qPrintable(ldFile()));
    // With two channels the other view index saves under the other suffix, with its own bounds.
    if (ScanTestTree::channels() == 2)
        QVERIFY2(ldFile().contains(QStringLiteral("BottomBottom1=45")), qPrintable(ldFile()));
}

void TestLiveLayers::wheelSelectionLapses()
{
    make(1);
    LiveLayers *l = view->layers();
    QVERIFY(l->wheel(-120, 1));
    QCOMPARE(l->boundIndex(), 0);
    QVERIFY(l->selectionTimer()->isActive());
    QCOMPARE(l->selectionTimer()->interval(), LiveLayers::kSelectionLapseMs);
    l->resetBoundEditTimerSlot();
    QCOMPARE(l->boundIndex(), -1);
    // A selection being edited does not lapse.
    l->wheel(-120, 1);
    l->applyBoundEditing(false);
    l->resetBoundEditTimerSlot();
    QCOMPARE(l->boundIndex(), 0);
    // Outside modes 1 and 2 the wheel is not the bounds'.
    QVERIFY(!l->wheel(-120, 0));
    QVERIFY(!l->wheel(-120, 3));
}

void TestLiveLayers::unknownTimeRangeStartsNoTracker()
{
    app()->statusTable().setValue(22, QStringLiteral("1"));
    view = std::make_unique<RenderArea>(nullptr, ScanTestTree::channels());
    int timeRange = 0;
    view->layers()->setGeometrySource([&](int) { return LiveLayers::Geometry{kSamples, timeRange, kSamples, kVelocity}; });
    view->resize(100, 420);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->createLayersDetector();
    QVERIFY(!view->layers()->isOn());
    QVERIFY(g_tree->logText().contains(QStringLiteral("Layers detector waits for the time range of channel")));
    view->addTrace(layerTrace(30, 70), 0);
    QVERIFY(!view->layers()->isOn());
    // Once the channel knows its time range the next trace starts the trackers.
    timeRange = kTimeRange;
    view->addTrace(layerTrace(30, 70), 0);
    QVERIFY(view->layers()->isOn());
    view->deleteLayersDetector();
    QVERIFY(!view->layers()->isOn());
}

void TestLiveLayers::layerKeysMoveLayer()
{
    make(1);
    LiveLayers *l = view->layers();
    feed(10, 0);
    // A request is used by the next trace of its view index and then cleared: a second trace
    // with no request leaves the tracker where it is.
    l->requestDown(0, 0);
    view->addTrace(layerTrace(firstLayer(10), secondLayer(10)), 0);
    const int after = l->layerPoints(0)[0];
    view->addTrace(layerTrace(firstLayer(11), secondLayer(11)), 0);
    QVERIFY(std::abs(l->layerPoints(0)[0] - after) <= 3);
}

VX_SCAN_TEST_MAIN(TestLiveLayers, "ActiveProfile=3\r\nEpsilon=9\r\n")
#include "tst_livelayers.moc"
