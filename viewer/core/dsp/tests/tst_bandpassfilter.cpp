/*
 * Tests the band-pass design and the filtering of traces, partly against a NumPy/SciPy script and
 * partly against results that can be worked out by hand. initTestCase finds out whether Python can
 * be used, and the two reference tests skip themselves if not; the remaining tests need no script.
 * The reference tests exchange arrays with the script through files in a temporary folder.
 * Filtering overwrites its input, so a test that needs the original saves or copies it beforehand.
 */
#include "bandpassfilter.h"
#include "pythonreference.h"
#include "testchannels.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <random>
#include <vector>

namespace {

QString num(double v)
{
    // 17 significant digits bring a double back unchanged, so the script works with exactly the
    // same borders as the C++ code.
    return QString::number(v, 'g', 17);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name.
class TestBandPassFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void coefficientsMatchReference_data();
    void coefficientsMatchReference();
    void filteredTracesMatchReference_data();
    void filteredTracesMatchReference();
    void firstCoefficientWindow();
    void fullBandKeepsTrace();
    void equalBordersGiveSilence();
    void impulseLandsWhereTheFilterAlignsIt_data();
    void impulseLandsWhereTheFilterAlignsIt();

private:
    bool havePython = false;
};

void TestBandPassFilter::initTestCase()
{
    // Qt calls this slot once before the tests, so the Python process for the check is started
    // only once.
    havePython = pyref::available();
}

void TestBandPassFilter::coefficientsMatchReference_data()
{
    QTest::addColumn<double>("f1");
    QTest::addColumn<double>("f2");
    QTest::addColumn<int>("taps");

    // Borders are fractions of the sampling rate, 0.5 being the top of the band. The rows also
    // cover swapped borders and an odd length.
    QTest::newRow("32 taps") << 0.05 << 0.2 << 32;
    QTest::newRow("64 taps") << 0.1 << 0.3 << 64;
    QTest::newRow("128 taps full band") << 0.0 << 0.5 << 128;
    QTest::newRow("borders swapped") << 0.3 << 0.1 << 64;
    QTest::newRow("odd length") << 0.1 << 0.25 << 7;
}

void TestBandPassFilter::coefficientsMatchReference()
{
    if (!havePython)
        QSKIP("/usr/bin/python3 with numpy/scipy is not available");
    QFETCH(double, f1);
    QFETCH(double, f2);
    QFETCH(int, taps);

    QTemporaryDir dir;
    QVERIFY(pyref::run("reference_bandpass.py", {"design", num(f1), num(f2), QString::number(taps),
                                                 dir.filePath("h")}));
    const std::vector<double> want = pyref::readArray<double>(dir.filePath("h"));
    const std::vector<double> got = vxdsp::BandPassFilter::design(f1, f2, taps);
    // readArray returns an empty vector when the file cannot be opened; comparing sizes first
    // turns that into a failure here and keeps the loop within both arrays.
    QCOMPARE(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        QVERIFY2(std::fabs(got[i] - want[i]) <= 1e-14,
                 qPrintable(QStringLiteral("i=%1 got %2 want %3").arg(i).arg(got[i]).arg(want[i])));
}

void TestBandPassFilter::filteredTracesMatchReference_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("f1");
    QTest::addColumn<double>("f2");
    QTest::addColumn<int>("taps");

    QTest::newRow("64 taps, 512 samples") << 20 << 512 << 0.02 << 0.15 << 64;
    QTest::newRow("odd 7 taps") << 10 << 100 << 0.1 << 0.4 << 7;
    // Here 20 samples meet 64 taps, so no output has the whole filter inside the trace.
    QTest::newRow("trace shorter than filter") << 6 << 20 << 0.05 << 0.3 << 64;
    QTest::newRow("40,000 samples, 128 taps") << 2 << 40000 << 0.01 << 0.2 << 128;
    QTest::newRow("32,767 samples, 32 taps") << 2 << 32767 << 0.05 << 0.45 << 32;
}

void TestBandPassFilter::filteredTracesMatchReference()
{
    if (!havePython)
        QSKIP("/usr/bin/python3 with numpy/scipy is not available");
    QFETCH(int, traces);
    QFETCH(int, samples);
    QFETCH(double, f1);
    QFETCH(double, f2);
    QFETCH(int, taps);

    QTemporaryDir dir;
    // The seed depends on the row alone, so a failure can be repeated with the same data.
    std::vector<float> x = randomChannel(traces, samples, static_cast<unsigned>(samples + taps));
    QVERIFY(pyref::writeFloats(dir.filePath("in"), x));
    QVERIFY(pyref::run("reference_bandpass.py",
                       {"filter", dir.filePath("in"), dir.filePath("out"), QString::number(traces),
                        QString::number(samples), num(f1), num(f2), QString::number(taps)}));
    const std::vector<float> want = pyref::readArray<float>(dir.filePath("out"));
    QCOMPARE(want.size(), x.size());

    vxdsp::BandPassFilter filter(vxdsp::BandPassFilter::design(f1, f2, taps), samples);
    // The pointer is to the start of the channel for every call; t selects the trace, which is
    // filtered in place.
    for (int t = 0; t < traces; ++t)
        filter.firFilterTrace(t, x.data());

    // The tolerance follows the largest reference value, so samples near zero are not held to a
    // relative error of their own: a peak of 5000 allows 0.05.
    float scale = 0;
    for (float v : want)
        scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < x.size(); ++i)
        QVERIFY2(std::fabs(x[i] - want[i]) <= 1e-5f * scale,
                 qPrintable(QStringLiteral("i=%1 got %2 want %3").arg(i).arg(x[i]).arg(want[i])));
}

void TestBandPassFilter::firstCoefficientWindow()
{
    const std::vector<double> h = vxdsp::BandPassFilter::design(0.0, 0.1, 64);
    // Coefficient 0 of 64 lies 32 samples before the centre. Dividing it by the ideal response
    // there leaves the window weight, about 0.087. The pi constants are deliberately single
    // precision: double values would shift the quotient by far more than 1e-12.
    const float k = -32.0f;
    const double ideal = std::sin(0.1 * k * 6.2831854820251465f) * (1.0 / (k * 3.1415927410125732f));
    QVERIFY(std::fabs(h[0] / ideal - (0.5434782608695652 - 0.4565217391304348)) < 1e-12);
    // At the centre k is 0 and the quotient above has no value; its limit is twice the border,
    // here 0.2, with a window weight of 1.
    QCOMPARE(h[32], 2.0 * 0.1);
}

void TestBandPassFilter::fullBandKeepsTrace()
{
    const int samples = 300;
    std::vector<float> x = randomChannel(1, samples, 1);
    const std::vector<float> before = x;
    vxdsp::BandPassFilter filter(vxdsp::BandPassFilter::design(0.0, 0.5, 64), samples);
    QCOMPARE(filter.coefficients()[32], 1.0);
    filter.firFilterTrace(0, x.data());
    // With an even length the centre coefficient meets x[j + 1]: the trace comes out one
    // sample earlier, otherwise nearly unchanged.
    for (int i = 0; i + 1 < samples; ++i)
        QVERIFY2(std::fabs(x[i] - before[i + 1]) <= 1e-3f * (1.0f + std::fabs(before[i + 1])),
                 qPrintable(QStringLiteral("i=%1 got %2 want %3").arg(i).arg(x[i]).arg(before[i + 1])));

    // An odd length is centred: the same band keeps the trace in place.
    std::vector<float> y = before;
    // 65 taps have their centre at index 32 with 32 coefficients on either side, so no shift
    // arises.
    vxdsp::BandPassFilter odd(vxdsp::BandPassFilter::design(0.0, 0.5, 65), samples);
    odd.firFilterTrace(0, y.data());
    for (int i = 0; i < samples; ++i)
        QVERIFY(std::fabs(y[i] - before[i]) <= 1e-3f * (1.0f + std::fabs(before[i])));
}

void TestBandPassFilter::equalBordersGiveSilence()
{
    std::vector<float> x = randomChannel(3, 80, 2);
    const std::vector<double> h = vxdsp::BandPassFilter::design(0.2, 0.2, 32);
    // QCOMPARE on floating-point values is relative, so against 0 only an exact zero passes.
    for (double c : h)
        QCOMPARE(c, 0.0);
    vxdsp::BandPassFilter filter(h, 80);
    for (int t = 0; t < 3; ++t)
        filter.firFilterTrace(t, x.data());
    for (float v : x)
        QCOMPARE(v, 0.0f);
}

void TestBandPassFilter::impulseLandsWhereTheFilterAlignsIt_data()
{
    QTest::addColumn<int>("taps");
    QTest::newRow("even length: x[j + k + 1]") << 8;
    QTest::newRow("odd length: centred") << 7;
    QTest::newRow("one tap") << 1;
}

void TestBandPassFilter::impulseLandsWhereTheFilterAlignsIt()
{
    QFETCH(int, taps);
    const int samples = 40, p = 20;
    std::vector<float> x(samples, 0.0f);
    x[p] = 1.0f;
    std::vector<double> h(static_cast<std::size_t>(taps));
    // Rising, distinct values show a reversed filter as well as a misplaced one.
    for (int i = 0; i < taps; ++i)
        h[i] = i + 1;
    vxdsp::BandPassFilter filter(h, samples);
    filter.firFilterTrace(0, x.data());
    // Output j = sum over i of h[i] * x[j + i + 1 - ceil(taps / 2)].
    const int lead = (taps + 1) / 2;
    for (int j = 0; j < samples; ++j) {
        // Solves j + i + 1 - lead = p for i, the one coefficient that meets the impulse. With 8
        // taps lead is 4 and i = 23 - j, so outputs 16 .. 23 hold 8 down to 1; with 7 taps outputs
        // 17 .. 23 hold 7 down to 1, centred on 20.
        const int i = p - j - 1 + lead;
        const float want = (i >= 0 && i < taps) ? static_cast<float>(h[i]) : 0.0f;
        QCOMPARE(x[j], want);
    }
}

// No display is needed, as only a core application is created. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBandPassFilter)
#include "tst_bandpassfilter.moc"
