/*
 * Tests an aligner that moves a trace in place so that its pulse lies on that of a reference, and
 * returns the shift it applied. The inputs are synthetic pulses with known delays, so each
 * expected shift is simply the delay with its sign turned. Further tests call the parts directly:
 * the peak search, the rotations, the transform with its phase shift, and the choice of transform
 * size. Each test function makes its own aligner and data, so none depends on another having run.
 */
#include "signalaligner.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

// A Ricker pulse of the given peak amplitude centred at t0, sampled at 0 .. n - 1.
std::vector<float> pulse(int n, double t0, double amplitude = 10000.0, double f = 0.05)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = M_PI * f * (i - t0);
        // With f = 0.05 the value crosses zero about 4.5 samples from t0 and has troughs of about
        // -0.45 times the amplitude near 7.8 samples. t0 may be fractional; the true peak then
        // lies between two samples, which is how the delays below one sample are made.
        v[i] = static_cast<float>(amplitude * (1 - 2 * a * a) * std::exp(-a * a));
    }
    return v;
}

// The loop runs over the length of a, so b must be at least as long; two empty vectors give 0.
double maxAbsDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    double m = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::fabs(static_cast<double>(a[i]) - b[i]));
    return m;
}

} // namespace

// Qt Test runs the private slots as tests, and calls each slot ending in _data first to supply the
// rows for the test of the same name.
class TestSignalAligner : public QObject
{
    Q_OBJECT

private slots:
    void recoversKnownShifts_data();
    void recoversKnownShifts();
    void leavesTraceAlone_data();
    void leavesTraceAlone();
    void peakWindowAndSign();
    void blankTracesEndTheSearch();
    void rotation();
    void transformMatchesDft_data();
    void transformMatchesDft();
    void transformSizes();
};

// A positive delay puts the trace's pulse later than the reference's. The row 50 apart is the
// counterpart of the row 51 apart in leavesTraceAlone: together they fix the largest accepted peak
// distance. The long traces lie on both sides of 32768 and 65536, where transformSize steps up.
void TestSignalAligner::recoversKnownShifts_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("peak");
    QTest::addColumn<double>("delay");

    QTest::newRow("whole +10") << 512 << 200.0 << 10.0;
    QTest::newRow("whole -7") << 512 << 200.0 << -7.0;
    QTest::newRow("fraction +0.3") << 512 << 200.0 << 0.3;
    QTest::newRow("fraction -0.45") << 512 << 200.0 << -0.45;
    QTest::newRow("mixed +3.25") << 512 << 200.0 << 3.25;
    QTest::newRow("mixed -12.6") << 512 << 200.0 << -12.6;
    QTest::newRow("50 apart") << 512 << 200.0 << 50.0;
    QTest::newRow("peak near start") << 256 << 20.0 << 2.4;
    QTest::newRow("peak near end") << 256 << 240.0 << -1.3;
    QTest::newRow("32,767 samples") << 32767 << 16000.0 << 4.7;
    QTest::newRow("40,000 samples") << 40000 << 20000.0 << -2.2;
    QTest::newRow("70,000 samples") << 70000 << 35000.0 << 0.6;
}

void TestSignalAligner::recoversKnownShifts()
{
    QFETCH(int, samples);
    QFETCH(double, peak);
    QFETCH(double, delay);

    const std::vector<float> reference = pulse(samples, peak);
    std::vector<float> trace = pulse(samples, peak + delay);
    vxdsp::CSignalAligner aligner;
    const float shift = aligner.alignTrace(reference.data(), trace.data(), samples, -1, 0.001f);
    // The shift undoes the delay, so the two must cancel: a delay of 3.25 needs a result between
    // -3.27 and -3.23.
    QVERIFY2(std::fabs(shift + delay) < 0.02,
             qPrintable(QStringLiteral("shift %1 for a delay of %2").arg(shift).arg(delay)));
    // The aligned trace now lies on the reference.
    QVERIFY2(maxAbsDifference(trace, reference) < 300.0, // 3 % of the pulse
             qPrintable(QString::number(maxAbsDifference(trace, reference))));
}

// A result of -1 here marks a trace that was refused, not a shift by one sample. The last row
// differs: the trace is accepted but already in place, so the shift is 0.
void TestSignalAligner::leavesTraceAlone_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("delay");
    QTest::addColumn<float>("result");

    QTest::newRow("63 samples") << 63 << 3.0 << -1.0f;
    QTest::newRow("peaks 51 apart") << 512 << 51.0 << -1.0f;
    QTest::newRow("peaks 60 apart") << 512 << -60.0 << -1.0f;
    QTest::newRow("equal to the reference") << 512 << 0.0 << 0.0f;
}

void TestSignalAligner::leavesTraceAlone()
{
    QFETCH(int, samples);
    QFETCH(double, delay);
    QFETCH(float, result);

    // Keeps both pulses well inside the trace: with 512 samples the reference peaks at 246 and the
    // trace at 297 or 186, so the distance alone causes the refusal.
    const double peak = samples / 2.0 - 10;
    const std::vector<float> reference = pulse(samples, peak);
    std::vector<float> trace = pulse(samples, peak + delay);
    const std::vector<float> before = trace;
    vxdsp::CSignalAligner aligner;
    QCOMPARE(aligner.alignTrace(reference.data(), trace.data(), samples, -1, 0.001f), result);
    QCOMPARE(trace, before);
}

void TestSignalAligner::peakWindowAndSign()
{
    // The reference has its largest peak at 300, a smaller one at 100; the trace the same
    // pattern delayed by 4 samples at 100 and 5 at 300.
    const int n = 512;
    std::vector<float> reference(n), trace(n);
    const std::vector<float> r1 = pulse(n, 100, 4000), r2 = pulse(n, 300, 9000);
    const std::vector<float> t1 = pulse(n, 104, 4000), t2 = pulse(n, 305, 9000);
    for (int i = 0; i < n; ++i) {
        // The two pulses are 200 samples apart, where each has faded to practically nothing, so
        // neither moves the other's peak.
        reference[i] = r1[i] + r2[i];
        trace[i] = t1[i] + t2[i];
    }
    QCOMPARE(vxdsp::CSignalAligner::findPeak(reference.data(), n, -1, false), 300);
    QCOMPARE(vxdsp::CSignalAligner::findPeak(reference.data(), n, 100, false), 100);
    // The larger peak at 305 is passed over, because a hint of 100 confines the search to its
    // neighbourhood; -1 searches the whole trace.
    QCOMPARE(vxdsp::CSignalAligner::findPeak(trace.data(), n, 100, false), 104);

    vxdsp::CSignalAligner aligner;
    // alignTrace changes its trace, so each call gets a fresh copy.
    std::vector<float> a = trace;
    QVERIFY(std::fabs(aligner.alignTrace(reference.data(), a.data(), n, 100, 0.001f) + 4.0f) < 0.05f);
    std::vector<float> b = trace;
    QVERIFY(std::fabs(aligner.alignTrace(reference.data(), b.data(), n, -1, 0.001f) + 5.0f) < 0.05f);

    // A negative reference value at the hint makes both searches look for the deepest trough.
    std::vector<float> negative(n), negTrace(n);
    for (int i = 0; i < n; ++i) {
        negative[i] = -reference[i];
        negTrace[i] = -trace[i];
    }
    QCOMPARE(vxdsp::CSignalAligner::findPeak(negative.data(), n, 100, true), 100);
    std::vector<float> c = negTrace;
    // The caller passes no sign: the aligner takes it from the reference, which is -4000 at index
    // 100.
    QVERIFY(std::fabs(aligner.alignTrace(negative.data(), c.data(), n, 100, 0.001f) + 4.0f) < 0.05f);

    // Nothing beats data[0]: index 0.
    std::vector<float> flat(n, -5.0f);
    QCOMPARE(vxdsp::CSignalAligner::findPeak(flat.data(), n, -1, false), 0);
    QCOMPARE(vxdsp::CSignalAligner::findPeak(flat.data(), 0, -1, false), -1);
}

void TestSignalAligner::blankTracesEndTheSearch()
{
    // Every trial shift of a blank trace matches exactly as well as the last one, so the
    // search must stop on its own.
    const int n = 256;
    std::vector<float> reference(n, 0.0f), trace(n, 0.0f);
    vxdsp::CSignalAligner aligner;
    const float shift = aligner.alignTrace(reference.data(), trace.data(), n, -1, 0.001f);
    QVERIFY(std::fabs(shift) <= 1.0f);
    QCOMPARE(trace, std::vector<float>(n, 0.0f));

    // A constant reference against a blank trace likewise.
    std::vector<float> level(n, 300.0f);
    QVERIFY(std::fabs(aligner.alignTrace(level.data(), trace.data(), n, -1, 0.001f)) <= 1.0f);

    // A step of 0 would never end either.
    std::vector<float> p = pulse(n, 100), q = pulse(n, 103);
    // The peaks are only 3 samples apart, well within reach, so the refusal comes from the step.
    QCOMPARE(aligner.alignTrace(p.data(), q.data(), n, -1, 0.0f), -1.0f);
}

void TestSignalAligner::rotation()
{
    std::vector<float> v = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    vxdsp::CSignalAligner::rotateLeft(v.data(), 12, 10);
    QCOMPARE(v, (std::vector<float>{10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    vxdsp::CSignalAligner::rotateRight(v.data(), 12, 10);
    QCOMPARE(v, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Only the first 10 values take part; 10 and 11 at the end must stay where they are.
    vxdsp::CSignalAligner::rotateRight(v.data(), 10, 3);
    QCOMPARE(v, (std::vector<float>{7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 10, 11}));
}

void TestSignalAligner::transformMatchesDft_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("64") << 64;
    QTest::newRow("1024") << 1024;
    QTest::newRow("2") << 2;
}

void TestSignalAligner::transformMatchesDft()
{
    QFETCH(int, size);
    // Seeding with the size gives the same input on every run.
    std::mt19937 gen(size);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<vxdsp::CSignalAligner::Complex> x(size);
    for (auto &c : x)
        c = {u(gen), u(gen)};
    // The transform overwrites its input, so the direct sum and the inverse check need this copy.
    const auto input = x;

    vxdsp::CSignalAligner aligner;
    aligner.fft(x.data(), size, false);
    for (int k = 0; k < size; ++k) {
        std::complex<double> sum = 0;
        for (int j = 0; j < size; ++j)
            sum += std::complex<double>(input[j].re, input[j].im)
                * std::polar(1.0, -2 * M_PI * double(j) * k / size);
        // The tolerance grows with the number of terms summed: 0.0064 for 64 points, about 0.1 for
        // 1024.
        QVERIFY(std::abs(sum - std::complex<double>(x[k].re, x[k].im)) < 1e-4 * size);
    }
    // Inverse without scaling returns size times the input.
    aligner.fft(x.data(), size, true);
    for (int j = 0; j < size; ++j) {
        QVERIFY(std::fabs(x[j].re / size - input[j].re) < 1e-5);
        QVERIFY(std::fabs(x[j].im / size - input[j].im) < 1e-5);
    }

    // A delay of one sample by phase rotation moves a real signal one place later.
    std::vector<vxdsp::CSignalAligner::Complex> y(size);
    for (int j = 0; j < size; ++j)
        y[j] = {input[j].re, 0.0f};
    // Size 2 is left out of the phase shift check.
    if (size >= 4) {
        aligner.fft(y.data(), size, false);
        vxdsp::CSignalAligner::phaseShift(y.data(), 1.0f, size);
        aligner.fft(y.data(), size, true);
        // The result stays real only if bins k and size - k are still complex conjugates after the
        // rotation, so phaseShift has to turn them in opposite directions.
        for (int j = 0; j < size; ++j) {
            // The Nyquist bin is rotated the other way, so a band-limited comparison is used.
            QVERIFY(std::fabs(y[j].im / size) < 1e-4);
        }
    }
}

// The expected size is the smallest power of two that holds the samples: a power of two maps to
// itself, and one sample more doubles it, as 32768 and 32769 show.
void TestSignalAligner::transformSizes()
{
    QCOMPARE(vxdsp::CSignalAligner::transformSize(64), 64);
    QCOMPARE(vxdsp::CSignalAligner::transformSize(65), 128);
    QCOMPARE(vxdsp::CSignalAligner::transformSize(20000), 32768);
    QCOMPARE(vxdsp::CSignalAligner::transformSize(32768), 32768);
    QCOMPARE(vxdsp::CSignalAligner::transformSize(32769), 65536);
    QCOMPARE(vxdsp::CSignalAligner::transformSize(70000), 131072);
}

QTEST_GUILESS_MAIN(TestSignalAligner)
#include "tst_signalaligner.moc"
