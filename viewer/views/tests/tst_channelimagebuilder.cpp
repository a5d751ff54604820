/*
 * Checks how a channel of radargram samples becomes palette-coloured pixels, first through the
 * static functions of ChannelImageBuilder and then through ChannelImageWindow, which keeps a
 * picture of only a stretch of traces. Input is stored trace after trace while pictures are stored
 * sample row after sample row, so the expected positions swap the two indices. A grey palette lets
 * a test read a palette index straight back from a pixel. The window tests take a picture of the
 * whole channel as their reference and follow the order reset, cover, image. The thread test
 * switches the ParallelFor thread count, which outlives the call, and so has to put it back.
 */
#include "channelimagebuilder.h"
#include "channelimagewindow.h"
#include "parallelfor.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Palette entry i is i in every component, so a pixel tells its palette index.
std::vector<quint32> greyPalette()
{
    std::vector<quint32> pal(256);
    // Multiplying by 0x010101 copies i into red, green and blue without a carry, as i stays below
    // 256: entry 127 is 0xFF7F7F7F, with alpha left at 0xFF.
    for (int i = 0; i < 256; ++i)
        pal[i] = 0xFF000000u + quint32(i) * 0x010101u;
    return pal;
}

// Reads the blue byte, which equals the palette index only for untinted pixels. An energy tint
// sets blue to 255, and class colours do not come from the palette.
int indexOf(quint32 px) { return int(px & 0xFF); }

} // namespace

// Qt Test runs the private slots in the order of declaration and pairs each test with its rows by
// the suffix _data, so the two names must change together. Q_OBJECT in a .cpp file is also why the
// .moc file is included at the end.
class TestChannelImageBuilder : public QObject
{
    Q_OBJECT

private slots:
    void indices_data();
    void indices();
    void layoutRowsAreSamples();
    void perTraceNormalisation();
    void energyTint_data();
    void energyTint();
    void energyOfConstantChannel();
    void sameOnOneAndAllThreads_data();
    void sameOnOneAndAllThreads();
    void windowIsThePictureOfItsTraces_data();
    void windowIsThePictureOfItsTraces();
    void windowIsBuiltAgainOnlyWhenLeft();
    void windowKeepsTheSettingsOfItsReset();
    void channelWithoutSamplesIsGrey();
};

void TestChannelImageBuilder::indices_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<float>("maxValue");
    QTest::addColumn<float>("minValue");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("index");

    // With limits of 10 and -10 the centre is 127.5, cut to 127, and 10 reaches 255. Half way up
    // is 127.5 + 63.75 = 191.25, so 191.
    QTest::newRow("zero at the centre") << 50 << 0 << 10.f << -10.f << 0.f << 127;
    QTest::newRow("channel maximum") << 50 << 0 << 10.f << -10.f << 10.f << 255;
    QTest::newRow("channel minimum") << 50 << 0 << 10.f << -10.f << -10.f << 0;
    QTest::newRow("half way up") << 50 << 0 << 10.f << -10.f << 5.f << 191;
    // Brightness shifts the centre by one index per step: 80 is 30 above the neutral 50, and 127
    // becomes 157.
    QTest::newRow("brighter") << 80 << 0 << 10.f << -10.f << 0.f << 157;
    // Contrast 100 stretches values a hundredfold: 1 goes far past the top and must clamp to 255,
    // while 0.05 lands on 191, where 5 lands at contrast 0.
    QTest::newRow("contrast 100: small value clamps") << 50 << 100 << 10.f << -10.f << 1.f << 255;
    QTest::newRow("contrast 100: tiny value spreads") << 50 << 100 << 10.f << -10.f << 0.05f << 191;
    // Zero measured against a limit of zero has no usable ratio, so the result is pinned to index
    // 0 rather than the centre.
    QTest::newRow("zero in a channel whose maximum is 0") << 50 << 0 << 0.f << -10.f << 0.f << 0;
    // NaN compares false with everything and converting it to an integer is undefined in C++, so
    // it needs a fixed index of its own.
    QTest::newRow("NaN sample") << 50 << 0 << 10.f << -10.f << std::numeric_limits<float>::quiet_NaN() << 0;
}

void TestChannelImageBuilder::indices()
{
    QFETCH(int, brightness);
    QFETCH(int, contrast);
    QFETCH(float, maxValue);
    QFETCH(float, minValue);
    QFETCH(float, value);
    QFETCH(int, index);
    double up, down, centre;
    // The factors are worked out once from settings and channel limits, then applied per value.
    // Positive and negative values have separate factors, as the two limits may differ in size.
    ChannelImageBuilder::scaleFactors(brightness, contrast, maxValue, minValue, up, down, centre);
    QCOMPARE(ChannelImageBuilder::paletteIndex(value, up, down, centre), index);
}

void TestChannelImageBuilder::layoutRowsAreSamples()
{
    // 37 traces (not a multiple of the block), 5 samples: value = trace - sample.
    const int traces = 37, samples = 5;
    std::vector<float> data(traces * samples);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            data[t * samples + s] = float(t - s);
    const auto pal = greyPalette();
    ChannelImageBuilder::Params p;
    p.samples = data.data();
    p.traceCount = traces;
    p.sampleCount = samples;
    // The true extremes of trace - sample: 36 - 0 at the top and 0 - 4 at the bottom. They are
    // unequal on purpose, so mixing up the two scales would show.
    p.channelMax = 36.f;
    p.channelMin = -4.f;
    p.palette = pal.data();
    // The stride counts pixels, not bytes. Three more than the 37 traces leaves padding in each
    // row, and the fill value shows whether a build writes into it.
    const qsizetype stride = 40;
    std::vector<quint32> px(stride * samples, 0xDEADBEEF);
    ChannelImageBuilder::build(p, px.data(), stride);

    double up, down, centre;
    // The parameters above leave brightness and contrast unset, so using 50 and 0 here also pins
    // those as the defaults.
    ChannelImageBuilder::scaleFactors(50, 0, 36.f, -4.f, up, down, centre);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            QCOMPARE(indexOf(px[s * stride + t]), ChannelImageBuilder::paletteIndex(float(t - s), up, down, centre));
    // Padding past the last trace is left alone.
    QCOMPARE(px[stride - 1], 0xDEADBEEFu);
}

void TestChannelImageBuilder::perTraceNormalisation()
{
    // Trace 0 spans -1..1, trace 1 spans -100..100, trace 2 is all zero.
    std::vector<float> data{-1.f, 0.f, 1.f, -100.f, 0.f, 100.f, 0.f, 0.f, 0.f};
    const auto pal = greyPalette();
    ChannelImageBuilder::Params p;
    p.samples = data.data();
    p.traceCount = 3;
    p.sampleCount = 3;
    p.channelMax = 100.f;
    p.channelMin = -100.f;
    p.palette = pal.data();
    p.normalizeTraces = true;
    std::vector<quint32> px(9);
    ChannelImageBuilder::build(p, px.data(), 3);
    // Pixels are addressed as row * 3 + trace. Trace 0 reaches 255 with a value of only 1 because
    // its own range replaces the channel's -100..100.
    QCOMPARE(indexOf(px[2 * 3 + 0]), 255); // trace 0's own maximum
    QCOMPARE(indexOf(px[0 * 3 + 0]), 0);
    QCOMPARE(indexOf(px[2 * 3 + 1]), 255);
    QCOMPARE(indexOf(px[1 * 3 + 2]), 0); // all-zero trace: index 0, not the centre

    p.normalizeTraces = false;
    ChannelImageBuilder::build(p, px.data(), 3);
    QCOMPARE(indexOf(px[2 * 3 + 0]), 128); // 1/100 of the channel's range above the centre
}

void TestChannelImageBuilder::energyTint_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<float>("energy");
    QTest::addColumn<bool>("tinted");
    // maximum 100 -> half maximum 50
    QTest::newRow("threshold 0 tints everything") << 0 << 0.f << true;
    // The limit is the threshold's percentage of half the maximum and is inclusive: at 100 percent
    // it is 50, so 50 is tinted and 49 is not. At 50 percent it is 25, which separates 24 from 26.
    QTest::newRow("threshold 100, energy at half maximum") << 100 << 50.f << true;
    QTest::newRow("threshold 100, energy below half maximum") << 100 << 49.f << false;
    QTest::newRow("threshold 50, energy just below a quarter") << 50 << 24.f << false;
    QTest::newRow("threshold 50, energy 26") << 50 << 26.f << true;
}

void TestChannelImageBuilder::energyTint()
{
    QFETCH(int, threshold);
    QFETCH(float, energy);
    QFETCH(bool, tinted);
    const int samples = 12;
    std::vector<float> data(samples, 0.f);
    std::vector<float> en(samples, energy);
    const quint8 cls[1] = {2};
    const auto pal = greyPalette();
    ChannelImageBuilder::Energy e;
    e.values = en.data();
    e.classes = cls;
    e.maximum = 100;
    e.thresholdPercent = threshold;
    ChannelImageBuilder::Params p;
    p.samples = data.data();
    p.traceCount = 1;
    p.sampleCount = samples;
    p.channelMax = 1.f;
    p.channelMin = -1.f;
    p.palette = pal.data();
    p.energy = &e;
    std::vector<quint32> px(samples);
    ChannelImageBuilder::build(p, px.data(), 1);
    // Samples are all zero, so the palette gives grey 127. The tint halves red and green (127 / 2
    // = 63) and sets blue to full.
    const quint32 tint = 0xFF000000u | (63u << 16) | (63u << 8) | 255u; // index 127
    // Comparing the equality with the flag checks both directions: a tinted row must match and an
    // untinted one must not. Rows 0 and 11 lie outside the band of class colour.
    QCOMPARE(px[0] == tint, tinted);
    QCOMPARE(px[11] == tint, tinted);
    // The class colour covers these middle rows whatever the threshold, so it must win over the
    // tint.
    for (int s = 3; s <= 9; ++s)
        QCOMPARE(px[s], ChannelImageBuilder::energyClassColour(2));
}

void TestChannelImageBuilder::energyOfConstantChannel()
{
    // A maximum of 0 or 1 would make the half maximum 0; the tint must still be defined.
    for (int maximum : {0, 1}) {
        std::vector<float> data(4, 0.f), en(4, 0.f);
        const quint8 cls[1] = {9};
        const auto pal = greyPalette();
        // Aggregate initialisation depends on the order of Energy's fields: a field inserted or
        // moved in that struct changes what these values mean.
        ChannelImageBuilder::Energy e{en.data(), cls, maximum, 100, true};
        ChannelImageBuilder::Params p;
        p.samples = data.data();
        p.traceCount = 1;
        p.sampleCount = 4;
        p.channelMax = 1.f;
        p.channelMin = -1.f;
        p.palette = pal.data();
        p.energy = &e;
        std::vector<quint32> px(4);
        ChannelImageBuilder::build(p, px.data(), 1);
        // Blue at 127 means plain grey: a tint would have made it 255. Energy 0 must therefore not
        // count as reaching the limit here.
        QCOMPARE(indexOf(px[0]), 127);
        QCOMPARE(px[3], 0xFF000000u); // unknown class: black
    }
}

void TestChannelImageBuilder::sameOnOneAndAllThreads_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<bool>("withEnergy");
    QTest::addColumn<bool>("normalize");
    // Normalisation is switched on exactly when energy is off, so each trace count gives two rows,
    // not four. One and 7 traces are tiny inputs, and 50001 gives 1200024 samples to share out.
    for (int traces : {1, 7, 50001})
        for (bool withEnergy : {false, true})
            QTest::addRow("%d traces%s", traces, withEnergy ? ", energy" : "") << traces << withEnergy << !withEnergy;
}

void TestChannelImageBuilder::sameOnOneAndAllThreads()
{
    // Blocks of traces go to different threads; every pixel must come out as on one thread.
    QFETCH(int, traces);
    QFETCH(bool, withEnergy);
    QFETCH(bool, normalize);
    const int samples = 24;
    std::vector<float> data(size_t(traces) * samples);
    std::vector<float> en(data.size());
    std::vector<quint8> cls(static_cast<size_t>(traces));
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = float(900.0 * std::sin(0.37 * double(i)));
        en[i] = float(i % 97);
    }
    for (int t = 0; t < traces; ++t)
        cls[size_t(t)] = quint8(t % 4);
    const auto pal = greyPalette();
    ChannelImageBuilder::Energy e;
    e.values = en.data();
    e.classes = cls.data();
    e.maximum = 120;
    ChannelImageBuilder::Params p;
    p.samples = data.data();
    p.traceCount = traces;
    p.sampleCount = samples;
    p.channelMax = 900.f;
    p.channelMin = -900.f;
    p.normalizeTraces = normalize;
    p.palette = pal.data();
    p.energy = withEnergy ? &e : nullptr;
    const qsizetype stride = traces + 3;
    // Both buffers start at zero, padding included, so they can be compared whole.
    std::vector<quint32> one(size_t(stride) * samples, 0u), all(one.size(), 0u);
    vxdsp::ParallelFor::setThreadCount(1);
    ChannelImageBuilder::build(p, one.data(), stride);
    // Put back before the checks, because a failing QVERIFY returns at once and would leave later
    // tests on one thread.
    vxdsp::ParallelFor::setThreadCount(0);
    ChannelImageBuilder::build(p, all.data(), stride);
    QVERIFY(one == all);
    // Equal buffers could both be missing the same pixel. A written pixel has alpha 0xFF, so it
    // cannot still be zero.
    QVERIFY(one[size_t(samples - 1) * stride + traces - 1] != 0u); // the last pixel was written
}

namespace {

// A channel with energy values and classes, and the builder's parameters over it.
struct Channel
{
    // Keep this order of members: energy is sized from data, so data must be initialised first.
    // Since p and e point into the vectors and p may point to e, a copied Channel would still
    // refer to the original's storage.
    int traces = 0;
    int samples = 0;
    std::vector<float> data, energy;
    std::vector<quint8> classes;
    std::vector<quint32> palette = greyPalette();
    ChannelImageBuilder::Energy e;
    ChannelImageBuilder::Params p;

    Channel(int traceCount, int sampleCount, bool withEnergy, bool normalize)
        : traces(traceCount)
        , samples(sampleCount)
        , data(size_t(traceCount) * sampleCount)
        , energy(data.size())
        , classes(size_t(traceCount))
    {
        for (size_t i = 0; i < data.size(); ++i) {
            // The factor runs from 1 to 5, so values reach up to about 3500 and some pass the
            // limits of 3000, which brings clamping into the comparison.
            data[i] = float(700.0 * std::sin(0.29 * double(i)) * (1.0 + double(i % 5)));
            energy[i] = float(i % 89);
        }
        // Classes change every three traces, so a window that read them from the wrong first trace
        // would show wrong colours.
        for (int t = 0; t < traces; ++t)
            classes[size_t(t)] = quint8((t / 3) % 4);
        e.values = energy.data();
        e.classes = classes.data();
        e.maximum = 100;
        // Forty percent of half the maximum is 20, and energies run from 0 to 88, so both tinted
        // and untinted pixels occur.
        e.thresholdPercent = 40;
        p.samples = data.data();
        p.traceCount = traces;
        p.sampleCount = samples;
        p.channelMax = 3000.f;
        p.channelMin = -3000.f;
        p.brightness = 60;
        p.contrast = 10;
        p.normalizeTraces = normalize;
        p.palette = palette.data();
        p.energy = withEnergy ? &e : nullptr;
    }

    // The whole channel as one picture, row by row.
    std::vector<quint32> whole() const
    {
        std::vector<quint32> px(size_t(traces) * samples);
        ChannelImageBuilder::build(p, px.data(), traces);
        return px;
    }
};

} // namespace

void TestChannelImageBuilder::windowIsThePictureOfItsTraces_data()
{
    QTest::addColumn<bool>("withEnergy");
    QTest::addColumn<bool>("normalize");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("windowFirst");
    QTest::addColumn<int>("windowCount");
    // The last trace is exclusive and the margin is added on both sides, then cut to the channel's
    // 173 traces: 40 - 20 = 20 up to 60 + 20 = 80 gives 60 traces, while 150 - 30 = 120 up to 173
    // gives 53.
    QTest::newRow("middle") << false << false << 40 << 60 << 20 << 20 << 60;
    QTest::newRow("at the start") << false << false << 0 << 10 << 10 << 0 << 20;
    QTest::newRow("at the end") << false << true << 150 << 173 << 30 << 120 << 53;
    QTest::newRow("energy in the middle") << true << false << 77 << 101 << 5 << 72 << 34;
    QTest::newRow("energy, whole channel") << true << true << 0 << 173 << 0 << 0 << 173;
}

void TestChannelImageBuilder::windowIsThePictureOfItsTraces()
{
    // A window of traces is the same columns of the picture of the whole channel: sample rows,
    // energy values and classes, and per-trace scaling all taken at the window's traces.
    QFETCH(bool, withEnergy);
    QFETCH(bool, normalize);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, margin);
    QFETCH(int, windowFirst);
    QFETCH(int, windowCount);
    const Channel c(173, 19, withEnergy, normalize);
    const std::vector<quint32> whole = c.whole();
    ChannelImageWindow window;
    window.reset(c.p);
    // A reset only stores the parameters; the picture is built by the first cover.
    QVERIFY(!window.image());
    QVERIFY(window.cover(first, last, margin));
    QVERIFY(window.covers(first, last));
    QCOMPARE(window.firstTrace(), windowFirst);
    QCOMPARE(window.count(), windowCount);
    const QImage *img = window.image();
    QVERIFY(img);
    QCOMPARE(img->size(), QSize(windowCount, c.samples));
    for (int s = 0; s < c.samples; ++s)
        for (int x = 0; x < windowCount; ++x)
            QCOMPARE(quint32(img->pixel(x, s)), whole[size_t(s) * c.traces + windowFirst + x]);
}

void TestChannelImageBuilder::windowIsBuiltAgainOnlyWhenLeft()
{
    Channel c(1000, 8, false, false);
    ChannelImageWindow window;
    window.reset(c.p);
    QVERIFY(window.cover(400, 500, 100));
    // The window now holds traces 300 to 599.
    QCOMPARE(window.firstTrace(), 300);
    // Inside the window nothing is built: a change of the samples does not show.
    const QImage before = window.image()->copy();
    // Assigning the same number of elements reuses the storage, so the sample pointer in c.p stays
    // valid.
    c.data.assign(c.data.size(), 2900.f);
    // With its margin this request would span 210 to 690, but only the traces asked for must lie
    // inside the window.
    QVERIFY(window.cover(310, 590, 100));
    QCOMPARE(window.firstTrace(), 300);
    QVERIFY(*window.image() == before);
    // Leaving it builds a new one around the traces asked for, from the samples as they are now.
    QVERIFY(window.cover(590, 610, 100));
    QCOMPARE(window.firstTrace(), 490);
    QCOMPARE(window.count(), 220);
    QCOMPARE(quint32(window.image()->pixel(0, 3)), c.whole()[3 * 1000 + 490]);
    QCOMPARE(indexOf(window.image()->pixel(0, 3)), 255);
    // A reset drops the window.
    window.reset(c.p);
    QVERIFY(!window.image());
    QVERIFY(!window.covers(590, 610));
}

void TestChannelImageBuilder::windowKeepsTheSettingsOfItsReset()
{
    // What the caller hands over is copied: its palette and energy settings may change or go.
    Channel c(50, 6, true, false);
    const std::vector<quint32> whole = c.whole();
    ChannelImageWindow window;
    {
        std::vector<quint32> palette = c.palette;
        ChannelImageBuilder::Energy energy = c.e;
        ChannelImageBuilder::Params p = c.p;
        p.palette = palette.data();
        p.energy = &energy;
        window.reset(p);
        // Overwritten in place and then destroyed at the end of the block, before anything is
        // built. A window holding on to the caller's palette or energy settings would give other
        // colours than the reference. The energy values and classes still belong to c.
        palette.assign(256, 0xFF123456u);
        energy.thresholdPercent = 0;
    }
    QVERIFY(window.cover(10, 20, 0));
    for (int s = 0; s < c.samples; ++s)
        for (int x = 0; x < 10; ++x)
            QCOMPARE(quint32(window.image()->pixel(x, s)), whole[size_t(s) * c.traces + 10 + x]);
}

void TestChannelImageBuilder::channelWithoutSamplesIsGrey()
{
    Channel c(30, 4, false, false);
    c.p.samples = nullptr;
    ChannelImageWindow window;
    QVERIFY(!window.cover(0, 5, 0)); // nothing to build before a reset
    window.reset(c.p);
    QVERIFY(window.cover(0, 5, 0));
    // Missing samples still count as covered. The grey is fixed at 0x7F although this channel's
    // brightness of 60 would put zero above index 127.
    for (int s = 0; s < c.samples; ++s)
        for (int x = 0; x < 5; ++x)
            QCOMPARE(window.image()->pixel(x, s), 0xFF7F7F7Fu);
}

// No GUI application is needed, as QImage works without one, so the test runs without a display.
QTEST_GUILESS_MAIN(TestChannelImageBuilder)
#include "tst_channelimagebuilder.moc"
