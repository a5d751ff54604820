// Energy analysis of synthetic channels: classes, maximum, progress and cancel, and the
// background step when no trace is weak.
#include "energyanalyzer.h"
#include "parallelfor.h"
#include "positionmajor.h"
#include "tracefilters.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

// A channel of weak, slightly varying echoes with a strong buried reflector under traces
// [strongFrom, strongTo).
std::vector<float> syntheticChannel(int traces, int samples, int strongFrom, int strongTo)
{
    std::vector<float> x(size_t(traces) * samples);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s) {
            float v = 20.f * std::sin(0.7f * s + 0.3f * t) * std::exp(-0.01f * s);
            if (t >= strongFrom && t < strongTo && s >= 100 && s < 140)
                v += 3000.f * std::sin(0.9f * (s - 100));
            x[size_t(t) * samples + s] = v;
        }
    return x;
}

// The analysis as a sequence of whole-channel steps, each kernel on its own over the channel:
// the mean trace removed, the envelope, the smoothing passes, the low-pass along (and across)
// the traces, the depth gain, then the classes, background and maximum.
EnergyResults stepByStep(const float *x, int T, int S, bool horizontal, int smoothFactor)
{
    const size_t total = size_t(T) * S;
    EnergyResults r;
    r.energy.resize(total);
    r.classes.assign(size_t(T), 0);
    std::vector<float> work(total);
    std::vector<double> mean(size_t(S), 0.0);
    vxdsp::sumOverTraces(x, T, S, nullptr, mean.data());
    for (double &m : mean)
        m /= T;
    for (size_t t = 0; t < size_t(T); ++t)
        for (size_t s = 0; s < size_t(S); ++s) {
            const float v = x[t * S + s];
            const float d = float(double(v) - mean[s]);
            work[t * S + s] = std::fabs(v) < std::fabs(d) ? v : d;
        }
    vxdsp::amplitudeEnvelope(work.data(), work.data(), T, S);
    vxdsp::transpose(work.data(), r.energy.data(), T, S);
    vxdsp::clearBoxBorder(work.data(), T, S, 5);
    for (int i = 0; i < 10 * smoothFactor + 1; ++i) {
        if (i % 2 == 0)
            vxdsp::boxFilterPositionMajor(r.energy.data(), work.data(), T, S, 5);
        else
            vxdsp::boxFilterPositionMajor(work.data(), r.energy.data(), T, S, 5);
    }
    std::vector<float> h(static_cast<size_t>(128));
    h[0] = 0.4f;
    for (int k = 1; k < 128; ++k)
        h[size_t(k)] = float(float(std::sin(float(k) * 6.283185307179586 * 0.20000000298023224)) / (float(k) * 3.141592653589793));
    vxdsp::lowPassAlongTraces(work.data(), r.energy.data(), T, S, h.data(), 128);
    if (horizontal)
        vxdsp::lowPassAcrossTraces(r.energy.data(), T, S, h.data(), 128);
    const qint64 K = vxdsp::integerMaximum(r.energy.data(), qint64(total));
    std::vector<float> gain(static_cast<size_t>(S));
    for (int s = 0; s < S; ++s)
        gain[size_t(s)] = float((1.0 - std::exp(-0.002 * s)) * double(K) + 1.0);
    vxdsp::transpose(r.energy.data(), work.data(), S, T, gain.data());
    std::copy(work.begin(), work.end(), r.energy.begin());
    CEnergyAnalyzer::classify(r.energy.data(), r.classes.data(), T, S, r.maximum);
    return r;
}

} // namespace

class TestEnergyAnalyzer : public QObject
{
    Q_OBJECT

private slots:
    void constantChannelHasNoEnergy();
    void strongTracesGetHighClasses();
    void smoothFactorChangesTheResult();
    void progressSteps_data();
    void progressSteps();
    void cancelLeavesNoResults_data();
    void cancelLeavesNoResults();
    void classThresholdsAreStrict();
    void everyTraceStrongKeepsTheEnergy();
    void maximumBeyond32Bits();
    void noRadargramNoAnalysis();
    void sameOnOneAndAllThreads_data();
    void sameOnOneAndAllThreads();
    void sameAsStepByStep_data();
    void sameAsStepByStep();
};

void TestEnergyAnalyzer::constantChannelHasNoEnergy()
{
    const std::vector<float> x(size_t(30) * 64, 7.5f);
    CEnergyAnalyzer analyzer;
    analyzer.analyze(x.data(), 30, 64, true, 2, false);
    QVERIFY(analyzer.isValid());
    QCOMPARE(analyzer.maximum(), qint64(0));
    const auto results = analyzer.results();
    QVERIFY(results);
    QVERIFY(std::all_of(results->energy.begin(), results->energy.end(), [](float v) { return v == 0.f; }));
    QVERIFY(std::all_of(results->classes.begin(), results->classes.end(), [](quint8 c) { return c == 0; }));
}

void TestEnergyAnalyzer::strongTracesGetHighClasses()
{
    const int T = 120, S = 256;
    const std::vector<float> x = syntheticChannel(T, S, 50, 70);
    CEnergyAnalyzer analyzer;
    analyzer.analyze(x.data(), T, S, false, 2, false);
    QVERIFY(analyzer.isValid());
    const quint8 *classes = analyzer.classes();
    for (int t = 54; t < 66; ++t)
        QVERIFY2(classes[t] == 3, qPrintable(QString::number(t)));
    for (int t : {0, 10, 30, 90, 119})
        QCOMPARE(classes[t], quint8(0));

    // The maximum is the largest magnitude of the final energy, truncated.
    const float *e = analyzer.energy();
    float largest = 0;
    for (size_t i = 0; i < size_t(T) * S; ++i)
        largest = std::max(largest, std::fabs(e[i]));
    QCOMPARE(analyzer.maximum(), qint64(largest));
    QVERIFY(analyzer.maximum() > 0);
    // The reflector stands out: the energy inside it is far above the weak traces' at that depth.
    QVERIFY(e[size_t(60) * S + 120] > 0.5f * analyzer.maximum());
    QVERIFY(std::fabs(e[size_t(10) * S + 120]) < 0.1f * analyzer.maximum());
}

void TestEnergyAnalyzer::smoothFactorChangesTheResult()
{
    const int T = 60, S = 200;
    const std::vector<float> x = syntheticChannel(T, S, 20, 30);
    CEnergyAnalyzer one, many;
    one.analyze(x.data(), T, S, false, 0, false);
    many.analyze(x.data(), T, S, false, 2, false);
    QVERIFY(one.isValid() && many.isValid());
    QVERIFY(!std::equal(one.energy(), one.energy() + T * S, many.energy()));
    // A second run on the same channel gives the same result.
    CEnergyAnalyzer again;
    again.analyze(x.data(), T, S, false, 0, false);
    QVERIFY(std::equal(one.energy(), one.energy() + T * S, again.energy()));
    QCOMPARE(again.maximum(), one.maximum());
}

void TestEnergyAnalyzer::progressSteps_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("traces");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<bool>("waitCursorOnly");
    QTest::newRow("along traces only") << false << 40 << QList<int>{1, 2, 4} << true;
    QTest::newRow("across traces too") << true << 100 << QList<int>{1, 2, 3, 4} << false;
}

void TestEnergyAnalyzer::progressSteps()
{
    QFETCH(bool, horizontal);
    QFETCH(int, traces);
    QFETCH(QList<int>, values);
    QFETCH(bool, waitCursorOnly);
    const std::vector<float> x = syntheticChannel(traces, 64, 5, 10);
    CEnergyAnalyzer analyzer;
    QSignalSpy shown(&analyzer, &CEnergyAnalyzer::showProgressBar);
    QSignalSpy hidden(&analyzer, &CEnergyAnalyzer::hideProgressBar);
    QList<int> seen;
    connect(&analyzer, &CEnergyAnalyzer::setProgressValue, this, [&](int v, bool &) { seen << v; });
    analyzer.analyze(x.data(), traces, 64, horizontal, 1, true);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0][0].toInt(), 0);
    QCOMPARE(shown[0][1].toInt(), 5);
    QCOMPARE(shown[0][2].toBool(), true);
    QCOMPARE(shown[0][3].toString(), QStringLiteral("Energy analyzing"));
    QCOMPARE(shown[0][4].toBool(), waitCursorOnly);
    QCOMPARE(seen, values);
    QCOMPARE(hidden.size(), 1);
    QVERIFY(analyzer.isValid());
}

void TestEnergyAnalyzer::cancelLeavesNoResults_data()
{
    QTest::addColumn<int>("cancelAt");
    QTest::newRow("after the background") << 1;
    QTest::newRow("after the smoothing") << 2;
    QTest::newRow("after the low-pass") << 3;
    QTest::newRow("after the last filter") << 4;
}

void TestEnergyAnalyzer::cancelLeavesNoResults()
{
    QFETCH(int, cancelAt);
    const std::vector<float> x = syntheticChannel(30, 64, 5, 10);
    CEnergyAnalyzer analyzer;
    analyzer.analyze(x.data(), 30, 64, true, 0, false);
    QVERIFY(analyzer.isValid());
    QSignalSpy hidden(&analyzer, &CEnergyAnalyzer::hideProgressBar);
    connect(&analyzer, &CEnergyAnalyzer::setProgressValue, this, [&](int v, bool &cancel) { cancel = v == cancelAt; });
    analyzer.analyze(x.data(), 30, 64, true, 0, true);
    QVERIFY(!analyzer.isValid());
    QVERIFY(!analyzer.results());
    QCOMPARE(hidden.size(), 1);
    analyzer.clear();
    QVERIFY(!analyzer.energy());
}

void TestEnergyAnalyzer::classThresholdsAreStrict()
{
    // Nine traces of energy 4 and one of 9: the mean is 4.5, so 9 is exactly twice the mean and
    // gets class 2, not 3. The first two traces keep their class through the smoothing.
    std::vector<float> energy = {9, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    std::vector<quint8> classes(10, 0);
    qint64 maximum = -1;
    CEnergyAnalyzer::classify(energy.data(), classes.data(), 10, 1, maximum);
    QCOMPARE(classes[0], quint8(2));
    QCOMPARE(classes[1], quint8(0));
    // Trace 0 is strong (above 1.4 x mean), the nine others are the background (mean 4).
    QCOMPARE(energy[0], 5.f);
    QCOMPARE(energy[5], 0.f);
    QCOMPARE(maximum, qint64(5));

    // Four traces or fewer: the smoothing has nothing to do.
    std::vector<float> few = {10, 1, 1, 1};
    std::vector<quint8> fewClasses(4, 0);
    CEnergyAnalyzer::classify(few.data(), fewClasses.data(), 4, 1, maximum);
    QCOMPARE(fewClasses, (std::vector<quint8>{3, 0, 0, 0}));
}

void TestEnergyAnalyzer::everyTraceStrongKeepsTheEnergy()
{
    // Negative trace energies make every trace count as strong; no background is left to average,
    // so nothing is subtracted (no division by zero, no NaN).
    std::vector<float> energy(size_t(6) * 3, -2.f);
    std::vector<quint8> classes(6, 0);
    qint64 maximum = -1;
    CEnergyAnalyzer::classify(energy.data(), classes.data(), 6, 3, maximum);
    QVERIFY(std::all_of(energy.begin(), energy.end(), [](float v) { return v == -2.f; }));
    QCOMPARE(maximum, qint64(2));
    QVERIFY(std::all_of(classes.begin(), classes.end(), [](quint8 c) { return c == 3; }));
}

void TestEnergyAnalyzer::maximumBeyond32Bits()
{
    // Two traces of one sample, 2^33 and 0: the mean is 2^32, so the first is strong and the
    // second (0) is the whole background. The maximum is 2^33 = 8589934592, beyond any int.
    std::vector<float> energy = {8589934592.f, 0.f};
    std::vector<quint8> classes(2, 0);
    qint64 maximum = -1;
    CEnergyAnalyzer::classify(energy.data(), classes.data(), 2, 1, maximum);
    QCOMPARE(maximum, Q_INT64_C(8589934592));
    QCOMPARE(classes[0], quint8(2)); // exactly twice the mean: class 2, not 3

    // A whole analysis at amplitude 3e5: the energies pass 2^31 (about 4e9 here) and the maximum
    // follows them.
    const int T = 60, S = 128;
    std::vector<float> x(size_t(T) * S);
    for (int t = 0; t < T; ++t)
        for (int s = 0; s < S; ++s)
            x[size_t(t) * S + s] = (t >= 20 && t < 30 && s >= 40 && s < 80) ? 3e5f * std::sin(0.9f * (s - 40))
                                                                              : 20.f * std::sin(0.7f * s + 0.3f * t);
    CEnergyAnalyzer analyzer;
    analyzer.analyze(x.data(), T, S, false, 0, false);
    QVERIFY(analyzer.isValid());
    double largest = 0;
    for (size_t i = 0; i < size_t(T) * S; ++i)
        largest = std::max(largest, std::fabs(double(analyzer.energy()[i])));
    QVERIFY2(largest > 2147483647.0, qPrintable(QString::number(largest)));
    QCOMPARE(analyzer.maximum(), qint64(largest));
}

void TestEnergyAnalyzer::noRadargramNoAnalysis()
{
    CEnergyAnalyzer analyzer;
    analyzer.analyze(0, false, 2, false); // no application object holds a radargram here
    QVERIFY(!analyzer.isValid());
    analyzer.analyze(nullptr, 10, 10, false, 2, false);
    QVERIFY(!analyzer.isValid());
}

void TestEnergyAnalyzer::sameOnOneAndAllThreads_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("horizontal");
    // Trace counts below, past and far past the blocks of traces the kernels work on together
    // (64 and 128), none a multiple of them; sample counts below and above the 128 filter taps.
    const QList<QPair<int, int>> sizes = {{1, 24}, {7, 24}, {50001, 24}, {130, 200}, {1001, 64}};
    for (const auto &size : sizes)
        for (bool horizontal : {false, true})
            QTest::addRow("%d x %d%s", size.first, size.second, horizontal ? ", across traces" : "")
                << size.first << size.second << horizontal;
}

void TestEnergyAnalyzer::sameOnOneAndAllThreads()
{
    QFETCH(int, traces);
    QFETCH(int, samples);
    QFETCH(bool, horizontal);
    const std::vector<float> x = syntheticChannel(traces, samples, traces / 3, traces / 2);
    CEnergyAnalyzer one, all;
    vxdsp::ParallelFor::setThreadCount(1);
    one.analyze(x.data(), traces, samples, horizontal, 1, false);
    vxdsp::ParallelFor::setThreadCount(0);
    all.analyze(x.data(), traces, samples, horizontal, 1, false);
    QVERIFY(one.isValid() && all.isValid());
    QCOMPARE(all.maximum(), one.maximum());
    QVERIFY(std::memcmp(one.energy(), all.energy(), size_t(traces) * samples * sizeof(float)) == 0);
    QVERIFY(std::memcmp(one.classes(), all.classes(), size_t(traces)) == 0);
}

void TestEnergyAnalyzer::sameAsStepByStep_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("smoothFactor");
    // Many tiles of traces and a strong stretch; the default smoothing and more passes than
    // one round of the tiled smoothing takes; channels narrower than the smoothing window.
    QTest::newRow("default smoothing") << 3001 << 96 << false << 2;
    QTest::newRow("across traces") << 1300 << 160 << true << 2;
    QTest::newRow("no smoothing") << 700 << 64 << false << 0;
    QTest::newRow("five rounds of smoothing") << 900 << 40 << false << 5;
    QTest::newRow("three traces") << 3 << 50 << true << 2;
    QTest::newRow("six traces") << 6 << 30 << false << 1;
}

// The analysis gives, bit for bit, what its steps give run one after another over the channel.
void TestEnergyAnalyzer::sameAsStepByStep()
{
    QFETCH(int, traces);
    QFETCH(int, samples);
    QFETCH(bool, horizontal);
    QFETCH(int, smoothFactor);
    const std::vector<float> x = syntheticChannel(traces, samples, traces / 4, traces / 3);
    const EnergyResults want = stepByStep(x.data(), traces, samples, horizontal, smoothFactor);
    for (int threads : {1, 0}) {
        vxdsp::ParallelFor::setThreadCount(threads);
        CEnergyAnalyzer analyzer;
        analyzer.analyze(x.data(), traces, samples, horizontal, smoothFactor, false);
        vxdsp::ParallelFor::setThreadCount(0);
        QVERIFY(analyzer.isValid());
        QCOMPARE(analyzer.maximum(), want.maximum);
        QVERIFY(std::memcmp(analyzer.energy(), want.energy.data(), want.energy.size() * sizeof(float)) == 0);
        QVERIFY(std::memcmp(analyzer.classes(), want.classes.data(), want.classes.size()) == 0);
    }
}

QTEST_MAIN(TestEnergyAnalyzer)
#include "tst_energyanalyzer.moc"
