#include "attributekernels.h"

#include <QTest>

#include <cmath>
#include <vector>

namespace K = AttributeKernels;

class TestAttributeKernels : public QObject
{
    Q_OBJECT
private slots:
    void geometry_data();
    void geometry();
    void amplitude_data();
    void amplitude();
    void silentWindow();
    void spectrumOfCosine();
    void qFactorEdges();
    void runningMean_data();
    void runningMean();
    void runningMeanKeepsNaNLocal();
    void rangeSkipsNaN();
};

void TestAttributeKernels::geometry_data()
{
    QTest::addColumn<int>("deltaT");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("timeRange");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("fftSize");

    // 10 ns of a 100 ns trace of 512 samples: 51.2 samples, truncated.
    QTest::newRow("10 ns of 100 ns, 512 samples") << 10 << 512 << 100 << 51 << 64;
    QTest::newRow("exactly a power of two") << 16 << 512 << 128 << 64 << 64;
    QTest::newRow("two samples give n 2") << 1 << 200 << 100 << 2 << 2;
    QTest::newRow("under one sample is 0") << 1 << 50 << 100 << 0 << 2;
    QTest::newRow("zero is 0 (a one-sample window)") << 0 << 512 << 100 << 0 << 2;
    QTest::newRow("negative window is 0") << -10 << 512 << 100 << 0 << 2;
    QTest::newRow("wider than the trace is the trace") << 1000 << 512 << 100 << 512 << 512;
    QTest::newRow("largest setting stays the trace") << 2147483647 << 300 << 100 << 300 << 512;
}

void TestAttributeKernels::geometry()
{
    QFETCH(int, deltaT);
    QFETCH(int, samples);
    QFETCH(int, timeRange);
    QFETCH(int, length);
    QFETCH(int, fftSize);
    const K::WindowGeometry g = K::windowGeometry(deltaT, samples, timeRange);
    QCOMPARE(g.length, length);
    QCOMPARE(g.fftSize, fftSize);
    QCOMPARE(g.sampleInterval, double(timeRange) / samples);
    QCOMPARE(g.frequencyStep, 1.0 / (double(timeRange) / samples * fftSize));
}

void TestAttributeKernels::amplitude_data()
{
    QTest::addColumn<std::vector<float>>("trace");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<int>("index");

    const std::vector<float> trace{5.0f, -8.0f, -3.0f, -4.0f, -3.0f, 9.0f};
    QTest::newRow("whole trace") << trace << 0 << 5 << 9.0f << 5;
    // Every sample of this window lies below the trace's overall minimum plus nothing: the
    // maximum is found inside the window, not taken from a starting value outside it.
    QTest::newRow("window below zero") << trace << 1 << 4 << -3.0f << 2;
    QTest::newRow("first of equal maxima") << trace << 2 << 4 << -3.0f << 2;
    QTest::newRow("one sample") << trace << 3 << 3 << -4.0f << 3;
}

void TestAttributeKernels::amplitude()
{
    QFETCH(std::vector<float>, trace);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(float, maximum);
    QFETCH(int, index);
    const double dt = 0.25;
    double tmax = -1.0;
    double energy = -1.0;
    QCOMPARE(K::windowAmplitude(trace.data(), start, end, dt, tmax, energy), maximum);
    QCOMPARE(tmax, dt * index);
    double sum = 0.0;
    for (int s = start; s <= end; ++s)
        sum += double(trace[size_t(s)]) * trace[size_t(s)];
    QCOMPARE(energy, sum * dt * 1e-9);
}

void TestAttributeKernels::silentWindow()
{
    // A window of zeros, or no window at all, has no spectrum: Sn and Fsv divide 0 by 0 and so
    // does Sn / Fsv; the other measures are those of the first line.
    const std::vector<float> zeros(16, 0.0f);
    K::SpectrumTransform t(16);
    std::vector<double> lines(16, -1.0);
    for (int count : {12, 0}) {
        t.transform(zeros.data(), count, lines.data());
        const K::SpectralAttributes a = K::spectralAttributes(lines.data(), 8, 0.5);
        QVERIFY(std::isnan(a.sn));
        QVERIFY(std::isnan(a.fsv));
        QCOMPARE(a.qFactor, 0.0);
        QCOMPARE(a.smax, 0.0);
        QCOMPARE(a.fmax, 0.5);
        QVERIFY(std::isnan(a.snPerFsv));
    }
}

void TestAttributeKernels::spectrumOfCosine()
{
    // 3 cycles of amplitude 2 in 16 samples: |X_3| = 2 * 16 / 2 = 16, every other line 0;
    // the constant 1 gives |X_0| = 16. The transform is unnormalised.
    std::vector<float> x(16);
    for (int m = 0; m < 16; ++m)
        x[size_t(m)] = float(1.0 + 2.0 * std::cos(2.0 * M_PI * 3 * m / 16));
    K::SpectrumTransform t(16);
    std::vector<double> lines(16);
    t.transform(x.data(), 16, lines.data());
    for (int k = 0; k < 8; ++k)
        QVERIFY2(std::abs(lines[size_t(k)] - (k == 0 || k == 3 ? 16.0 : 0.0)) < 1e-5, qPrintable(QString::number(k)));
    // Fewer values than n: the rest is zeros. One sample of 5 gives 5 on every line.
    const float five = 5.0f;
    t.transform(&five, 1, lines.data());
    for (int k = 0; k < 8; ++k)
        QCOMPARE(lines[size_t(k)], 5.0);
}

void TestAttributeKernels::qFactorEdges()
{
    // Lines 1, 4, 10, 8, 2, 1 with df 0.5: Smax 10 at line 2, threshold 7. Below: line 1 (4).
    // Above: line 4 (2). flo = 2 * 0.5, fhi = 5 * 0.5, fmax = 3 * 0.5 -> Q = 1.5 / 1.5 = 1.
    const double lines[] = {1, 4, 10, 8, 2, 1};
    const K::SpectralAttributes a = K::spectralAttributes(lines, 6, 0.5);
    QCOMPARE(a.smax, 10.0);
    QCOMPARE(a.fmax, 1.5);
    QCOMPARE(a.qFactor, 1.0);
    QCOMPARE(a.sn, 26.0 / 10.0);
    const double weighted = 0.5 * (1 * 1 + 2 * 4 + 3 * 10 + 4 * 8 + 5 * 2 + 6 * 1);
    QCOMPARE(a.fsv, weighted / 26.0);
    QCOMPARE(a.snPerFsv, a.sn / a.fsv);

    // A peak with no line under the threshold above it: the upper edge is n/2.
    const double rising[] = {1, 2, 9, 9};
    const K::SpectralAttributes b = K::spectralAttributes(rising, 4, 1.0);
    QCOMPARE(b.fmax, 3.0);                     // the first of equal lines
    QCOMPARE(b.qFactor, 3.0 / ((4 + 1) - (1 + 1)));
}

void TestAttributeKernels::runningMean_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<std::vector<double>>("expected");

    // Trace t holds t * t in both of its two samples.
    QTest::newRow("1 leaves it") << 1 << std::vector<double>{0, 1, 4, 9, 16, 25};
    // Mean of traces 0-3 into trace 2, of traces 1-4 into trace 3; the last two keep theirs.
    QTest::newRow("4") << 4 << std::vector<double>{0, 1, 3.5, 7.5, 16, 25};
    QTest::newRow("3") << 3 << std::vector<double>{0, 1, 5.0 / 3, 14.0 / 3, 29.0 / 3, 25};
    // Wider than the six traces: narrowed to six, whose mean is never stored.
    QTest::newRow("wider than the traces") << 40 << std::vector<double>{0, 1, 4, 9, 16, 25};
}

void TestAttributeKernels::runningMean()
{
    QFETCH(int, window);
    QFETCH(std::vector<double>, expected);
    std::vector<double> section;
    for (int t = 0; t < 6; ++t)
        section.insert(section.end(), 2, double(t * t));
    K::averageAlongTraces(section.data(), 6, 2, window);
    for (int t = 0; t < 6; ++t) {
        QVERIFY2(std::abs(section[size_t(2 * t)] - expected[size_t(t)]) < 1e-12, qPrintable(QString::number(t)));
        QCOMPARE(section[size_t(2 * t + 1)], section[size_t(2 * t)]);
    }
}

void TestAttributeKernels::runningMeanKeepsNaNLocal()
{
    // Trace t holds t; trace 2 is not a number. With w = 3 trace l - 1 gets the mean of traces
    // l - 3 .. l - 1 (l = 3 .. 7): those holding trace 2 are not a number, the later ones are
    // plain means again.
    std::vector<double> section{0, 1, std::nan(""), 3, 4, 5, 6, 7};
    K::averageAlongTraces(section.data(), 8, 1, 3);
    QCOMPARE(section[0], 0.0);
    QCOMPARE(section[1], 1.0);
    QVERIFY(std::isnan(section[2]));
    QVERIFY(std::isnan(section[3]));
    QVERIFY(std::isnan(section[4]));
    QVERIFY(std::abs(section[5] - 4.0) < 1e-12);
    QVERIFY(std::abs(section[6] - 5.0) < 1e-12);
    QCOMPARE(section[7], 7.0);
}

void TestAttributeKernels::rangeSkipsNaN()
{
    const double values[] = {std::nan(""), 3, -2, std::nan(""), 7};
    double lo = 0;
    double hi = 0;
    K::sectionRange(values, 5, lo, hi);
    QCOMPARE(lo, -2.0);
    QCOMPARE(hi, 7.0);
    const double none[] = {std::nan("")};
    K::sectionRange(none, 1, lo, hi);
    QCOMPARE(lo, 0.0);
    QCOMPARE(hi, 0.0);
}

QTEST_APPLESS_MAIN(TestAttributeKernels)
#include "tst_attributekernels.moc"
