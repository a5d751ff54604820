/*
 * Checks the whole-channel filters of vxdsp in two ways: against small hand-worked cases and plain
 * definitions computed here, and against arrays produced by reference_tracefilters.py. A reference
 * test writes a random channel to a temporary directory, runs the script on it, reads the result
 * back, then filters the same channel in place and looks for the first differing value. Whether
 * Python can be used is found once before the tests run, and the reference tests are skipped
 * without it. Further tests check that refused sizes leave the buffer alone and that samples
 * outside a filter's region keep their old values.
 */
#include "tracefilters.h"
#include "pythonreference.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <random>
#include <vector>

using Trace = std::vector<float>;
// Lets a table column hold a whole Trace, so addColumn and QFETCH can carry float vectors.
Q_DECLARE_METATYPE(Trace)

namespace {

// Noise of standard deviation 1000 in trace-major layout, repeatable for a given seed. The
// reference reads these same values from a file, so both sides agree even if another standard
// library draws a different sequence.
std::vector<float> randomChannel(int traces, int samples, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    std::vector<float> v(static_cast<std::size_t>(traces) * samples);
    // Rounding to sixteenths gives values with few fraction bits: 3.14 becomes 50.24, then 50,
    // then 3.125.
    for (float &x : v)
        x = std::round(noise(gen) * 16.0f) / 16.0f;
    return v;
}

// Returns the index of the first unequal element, -1 when the vectors match and -2 when their
// lengths differ. There is no tolerance.
int firstDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size())
        return -2;
    // The negated equality makes a NaN count as a difference, even against another NaN; 0 and -0
    // count as equal.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return static_cast<int>(i);
    return -1;
}

} // namespace

// Qt Test calls the private slots by name: initTestCase first, and each _data slot before its
// test, which then runs once per table row.
class TestTraceFilters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void runningAverageRules_data();
    void runningAverageRules();
    void runningAverageReference_data();
    void runningAverageReference();
    void runningAverageRefusesEmptyWindow();

    void envelopeRules_data();
    void envelopeRules();
    void envelopeReference();

    void boxFilterWritesOnlyItsRegion();
    void boxFilterInPlaceReference_data();
    void boxFilterInPlaceReference();
    void boxFilterRefusesBadSizes_data();
    void boxFilterRefusesBadSizes();

    void convolveFirExample();
    void convolveFirSumsInOrder_data();
    void convolveFirSumsInOrder();

private:
    bool havePython = false;
};

void TestTraceFilters::initTestCase()
{
    havePython = pyref::available();
}

void TestTraceFilters::runningAverageRules_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("accuracy");
    QTest::addColumn<double>("c");

    // With a window of one the mean is the sample itself, so full removal leaves zeros.
    QTest::newRow("full removal W=1") << 1 << 100 << 1.0;
    QTest::newRow("accuracy 0 copies") << 3 << 0 << 0.0;
    QTest::newRow("accuracy 150 acts as 100") << 3 << 150 << 1.0;
    QTest::newRow("accuracy -20 acts as 0") << 3 << -20 << 0.0;
    QTest::newRow("W=3 half accuracy") << 3 << 50 << 0.5;
}

void TestTraceFilters::runningAverageRules()
{
    QFETCH(int, window);
    QFETCH(int, accuracy);
    QFETCH(double, c);

    const int traces = 6, samples = 4;
    std::vector<float> x(traces * samples);
    // The quadratic term makes the means of neighbouring windows differ. At s = 0 the traces hold
    // 2, 6, 12, 20, 30, 42; with W = 3 and c = 0.5, trace 3 becomes 20 - 0.5 * (6 + 12 + 20) / 3,
    // about 13.667.
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            x[t * samples + s] = static_cast<float>((t + 1) * (t + 2) + s * 7);

    std::vector<float> out(x.size(), -99.0f);
    QVERIFY(vxdsp::subtractRunningAverage(x.data(), out.data(), traces, samples, window, accuracy));

    // Expected from the definition: the trailing mean of up to W traces ending at t.
    for (int t = 0; t < traces; ++t) {
        for (int s = 0; s < samples; ++s) {
            const int first = std::max(0, t - window + 1);
            const int from = t < window ? 0 : first;
            double sum = 0;
            for (int q = from; q <= t; ++q)
                sum += x[q * samples + s];
            const double mean = sum / (t - from + 1);
            const double expected = x[t * samples + s] - c * mean;
            // The filter keeps each sample divided by the window as a float, so thirds are rounded
            // and the check needs a tolerance. The 1 + keeps it above zero where the expected
            // value is 0.
            QVERIFY2(std::fabs(out[t * samples + s] - expected) <= 1e-4 * (1 + std::fabs(expected)),
                     qPrintable(QStringLiteral("t=%1 s=%2 got %3 want %4")
                                    .arg(t).arg(s).arg(out[t * samples + s]).arg(expected)));
        }
    }
    // With c = 0 nothing is subtracted, so the output must equal the input exactly.
    if (c == 0.0)
        QCOMPARE(out, x);
}

void TestTraceFilters::runningAverageReference_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("accuracy");

    // 17 samples are two runs of eight lanes plus one scalar sample, so both loops of averageRow
    // are compared.
    QTest::newRow("W=1") << 30 << 17 << 1 << 100;
    QTest::newRow("W=5 80%") << 60 << 33 << 5 << 80;
    // The window never fills here, so each trace loses the mean of all traces up to itself.
    QTest::newRow("W above traces") << 12 << 9 << 40 << 100;
    // The ring wraps after traces 50 and 100, so old quotients are replaced more than once.
    QTest::newRow("W=50 default") << 140 << 24 << 50 << 100;
    // The ring is limited to the 20 traces present; sized by the window it would need 2000000000
    // slots per sample position.
    QTest::newRow("W far beyond the traces") << 20 << 16 << 2000000000 << 100;
}

void TestTraceFilters::runningAverageReference()
{
    if (!havePython)
        QSKIP("/usr/bin/python3 with numpy is not available");
    QFETCH(int, traces);
    QFETCH(int, samples);
    QFETCH(int, window);
    QFETCH(int, accuracy);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<float> x = randomChannel(traces, samples, 11u + window);
    QVERIFY(pyref::writeFloats(dir.filePath("in"), x));
    QVERIFY(pyref::run("reference_tracefilters.py",
                       {"avg", dir.filePath("in"), dir.filePath("out"), QString::number(traces),
                        QString::number(samples), QString::number(window), QString::number(accuracy)}));
    const std::vector<float> want = pyref::readArray<float>(dir.filePath("out"));

    // In place, as the viewer runs it.
    QVERIFY(vxdsp::subtractRunningAverage(x.data(), x.data(), traces, samples, window, accuracy));
    QCOMPARE(firstDifference(x, want), -1);
}

void TestTraceFilters::runningAverageRefusesEmptyWindow()
{
    std::vector<float> x = randomChannel(5, 8, 3);
    const std::vector<float> before = x;
    QVERIFY(!vxdsp::subtractRunningAverage(x.data(), x.data(), 5, 8, 0, 100));
    QVERIFY(!vxdsp::subtractRunningAverage(x.data(), x.data(), 5, 8, -3, 100));
    QCOMPARE(x, before);
}

void TestTraceFilters::envelopeRules_data()
{
    QTest::addColumn<Trace>("input");
    QTest::addColumn<Trace>("expected");

    // The peaks 5 at index 1 and 8 at index 4 give a slope of 1, hence 6 and 7 between them. The
    // final -1 ends a rise but the last sample is never a peak.
    QTest::newRow("two peaks joined") << Trace{0, 5, 0, 0, 8, 0, 0, -1} << Trace{0, 5, 6, 7, 8, 0, 0, -1};
    QTest::newRow("only growing |x|") << Trace{0, -1, 2, -3, 4, 5} << Trace{0, -1, 2, -3, 4, 5};
    QTest::newRow("one peak") << Trace{1, 3, -9, 2, 2, 4} << Trace{1, 3, -9, 2, 2, 4};
    // The trace counts as rising before sample 0, so 4 followed by 1 is a peak. The line to 6 at
    // index 3 has slope 2/3, and the peak itself loses its sign.
    QTest::newRow("sample 0 peak, signs kept outside") << Trace{-4, 1, -2, 6, 3, -7}
                                                       << Trace{4, static_cast<float>(4.0 + (2.0 / 3.0) * 1),
                                                                static_cast<float>(4.0 + (2.0 / 3.0) * 2), 6, 3, -7};
    // The line starts at index 1, the first sample of the plateau, with slope (5 - 2) / 4 = 0.75.
    // Starting at index 2 would give slope 1 and other values.
    QTest::newRow("plateau first sample") << Trace{0, 2, 2, 0, 0, 5, 1} << Trace{0, 2, 2.75f, 3.5f, 4.25f, 5, 1};
    QTest::newRow("three peaks") << Trace{0, -4, 0, 0, 0, 8, 0, 2, 0}
                                 << Trace{0, 4, 5, 6, 7, 8, 5, 2, 0};
}

void TestTraceFilters::envelopeRules()
{
    QFETCH(Trace, input);
    QFETCH(Trace, expected);
    Trace x = input;
    QVERIFY(vxdsp::amplitudeEnvelope(x.data(), x.data(), 1, static_cast<int>(x.size())));
    QCOMPARE(x, expected);

    // Out of place the unwritten samples keep what the destination held.
    Trace dst(input.size(), 42.0f);
    QVERIFY(vxdsp::amplitudeEnvelope(input.data(), dst.data(), 1, static_cast<int>(input.size())));
    // A sample may still hold 42 only where the expected value equals the input; anywhere else it
    // must have been written.
    for (std::size_t j = 0; j < input.size(); ++j)
        if (expected[j] != input[j] || dst[j] != 42.0f)
            QCOMPARE(dst[j], expected[j]);
}

void TestTraceFilters::envelopeReference()
{
    if (!havePython)
        QSKIP("/usr/bin/python3 with numpy is not available");
    const int traces = 25, samples = 130;
    QTemporaryDir dir;
    std::vector<float> x = randomChannel(traces, samples, 5);
    // A few traces with repeated values, so plateaus and equal neighbours occur.
    for (int s = 0; s < samples; ++s) {
        x[s] = static_cast<float>((s / 4) % 3);
        // Equal peaks of 7 at samples 1, 6, 11 and so on give flat segments that overwrite the
        // zeros between them.
        x[samples + s] = static_cast<float>(s % 5 == 0 ? 0 : 7);
    }
    QVERIFY(pyref::writeFloats(dir.filePath("in"), x));
    QVERIFY(pyref::run("reference_tracefilters.py", {"env", dir.filePath("in"), dir.filePath("out"),
                                                     QString::number(traces), QString::number(samples)}));
    const std::vector<float> want = pyref::readArray<float>(dir.filePath("out"));
    QVERIFY(vxdsp::amplitudeEnvelope(x.data(), x.data(), traces, samples));
    QCOMPARE(firstDifference(x, want), -1);
}

void TestTraceFilters::boxFilterWritesOnlyItsRegion()
{
    const int rows = 10, cols = 10;
    std::vector<float> src(rows * cols, 1.0f);
    std::vector<float> dst(rows * cols, -5.0f);
    QVERIFY(vxdsp::boxFilter2D(src.data(), dst.data(), rows, cols, 3));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // Ten rows less the size give seven bands, written from row 3 / 2 = 1 on, and columns
            // follow the same rule. Row and column 8 stay untouched although a window centred
            // there would still fit.
            const bool inside = r >= 1 && r <= 7 && c >= 1 && c <= 7;
            QCOMPARE(dst[r * cols + c], inside ? 1.0f : -5.0f);
        }
    }

    // rows <= size: nothing written
    std::vector<float> small(3 * 6, 2.0f);
    std::vector<float> out(small.size(), 0.0f);
    // Having no band to process still counts as success, unlike a bad size.
    QVERIFY(vxdsp::boxFilter2D(small.data(), out.data(), 3, 6, 3));
    QCOMPARE(out, std::vector<float>(small.size(), 0.0f));
}

void TestTraceFilters::boxFilterInPlaceReference_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("size");

    // Nine bands make two interleaved groups of four and one band run alone in boxBands.
    QTest::newRow("3 on 12x20") << 12 << 20 << 3;
    QTest::newRow("4 on 15x16") << 15 << 16 << 4;
    QTest::newRow("5 on 9x11") << 9 << 11 << 5;
    QTest::newRow("1 on 6x7") << 6 << 7 << 1;
    // A window as wide as the row has a single step, so only column 2 is written.
    QTest::newRow("size = row length") << 8 << 5 << 5;
    QTest::newRow("3 on 41x30") << 41 << 30 << 3;
    QTest::newRow("6 on 33x25") << 33 << 25 << 6;
    QTest::newRow("7 on 30x40") << 30 << 40 << 7;
    QTest::newRow("2 on 19x9") << 19 << 9 << 2;
}

void TestTraceFilters::boxFilterInPlaceReference()
{
    if (!havePython)
        QSKIP("/usr/bin/python3 with numpy is not available");
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, size);

    QTemporaryDir dir;
    std::vector<float> x = randomChannel(rows, cols, 17u + size);
    QVERIFY(pyref::writeFloats(dir.filePath("in"), x));
    QVERIFY(pyref::run("reference_tracefilters.py", {"box", dir.filePath("in"), dir.filePath("out"),
                                                     QString::number(rows), QString::number(cols),
                                                     QString::number(size)}));
    const std::vector<float> want = pyref::readArray<float>(dir.filePath("out"));
    // In place, later bands read rows that earlier ones wrote. If the interleaved bands read a row
    // too early or too late, the values would differ from the reference.
    QVERIFY(vxdsp::boxFilter2D(x.data(), x.data(), rows, cols, size));
    QCOMPARE(firstDifference(x, want), -1);
}

void TestTraceFilters::boxFilterRefusesBadSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -2;
    QTest::newRow("wider than a row") << 9;
}

void TestTraceFilters::boxFilterRefusesBadSizes()
{
    QFETCH(int, size);
    std::vector<float> x = randomChannel(20, 8, 9);
    const std::vector<float> before = x;
    QVERIFY(!vxdsp::boxFilter2D(x.data(), x.data(), 20, 8, size));
    QCOMPARE(x, before);
}

void TestTraceFilters::convolveFirExample()
{
    const float x[4] = {1, 2, 0, 0};
    const float h[4] = {1, 1, 0, 0};
    float out[4] = {-1, -1, -1, -1};
    // The second output is 1 * 1 + 2 * 1 = 3. The fourth has no overlapping terms and must be
    // written as 0, replacing the -1.
    vxdsp::convolveFir(x, 2, h, 2, out);
    QCOMPARE(out[0], 1.0f);
    QCOMPARE(out[1], 3.0f);
    QCOMPARE(out[2], 2.0f);
    QCOMPARE(out[3], 0.0f);
}

void TestTraceFilters::convolveFirSumsInOrder_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("m");
    // Outputs 127 to 511 have all 128 terms: 24 tiles of 16 and one left for the edge sum.
    QTest::newRow("trace longer than the filter") << 512 << 128;
    // No output has all its terms inside the trace, so the tiled loop never runs.
    QTest::newRow("filter longer than the trace") << 40 << 128;
    QTest::newRow("lengths no tile divides") << 333 << 7;
    QTest::newRow("one tap") << 50 << 1;
}

void TestTraceFilters::convolveFirSumsInOrder()
{
    // Every output is the single-precision sum of its products in ascending trace index, as a
    // plain double loop that rounds after each step gives it, whatever the blocking inside.
    QFETCH(int, n);
    QFETCH(int, m);
    std::vector<float> x(size_t(n + m), 0.0f), h(size_t(n + m), 0.0f), out(size_t(n + m), -1.0f);
    for (int j = 0; j < n; ++j)
        x[size_t(j)] = float(std::sin(0.61 * j) * 1000.0 + j % 7);
    for (int k = 0; k < m; ++k)
        h[size_t(k)] = float(std::cos(0.37 * k) / (k + 1));
    vxdsp::convolveFir(x.data(), n, h.data(), m, out.data());
    for (int i = 0; i < n + m; ++i) {
        float acc = 0.0f;
        for (int j = 0; j < n; ++j) {
            if (i - j < 0 || i - j >= m)
                continue;
            // Going through a volatile float rounds the product first, so the compiler cannot fuse
            // it with the addition into one rounding.
            const volatile float product = x[size_t(j)] * h[size_t(i - j)];
            acc = float(double(acc) + double(product));
        }
        QCOMPARE(out[size_t(i)], acc);
    }
}

// Runs without a display. The moc output is included below because the Q_OBJECT class is defined
// in a source file.
QTEST_GUILESS_MAIN(TestTraceFilters)
#include "tst_tracefilters.moc"
