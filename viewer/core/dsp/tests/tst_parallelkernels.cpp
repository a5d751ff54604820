// The trace kernels give the same samples on one thread and on every thread of the machine,
// also for trace counts that no chunk size divides; a cancel stops every thread; the band-pass
// through the spectrum equals the direct sum within 1e-5 of the largest sample; the
// position-major kernels give, bit for bit, what their trace-major counterparts give; a block
// turned around lands value for value at its transposed place.

#include "bandpassfilter.h"
#include "parallelfor.h"
#include "positionmajor.h"
#include "testchannels.h"
#include "tracefilters.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <limits>
#include <thread>
#include <vector>

namespace {

using Kernel = std::function<void(std::vector<float> &channel, int traces, int samples)>;

// The channel after the kernel, run with the given number of threads.
std::vector<float> runWith(int threads, const Kernel &kernel, const std::vector<float> &input, int traces,
                           int samples)
{
    vxdsp::ParallelFor::setThreadCount(threads);
    std::vector<float> channel = input;
    kernel(channel, traces, samples);
    vxdsp::ParallelFor::setThreadCount(0);
    return channel;
}

bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

const std::vector<double> &taps(int count)
{
    static std::vector<double> h32 = vxdsp::BandPassFilter::design(0.02, 0.2, 32);
    static std::vector<double> h128 = vxdsp::BandPassFilter::design(0.02, 0.2, 128);
    return count == 32 ? h32 : h128;
}

// The low-pass of the energy analysis along one run of n values (convolveFir's first n outputs).
std::vector<float> firstOutputs(const std::vector<float> &x, const std::vector<float> &h)
{
    const std::size_t n = x.size(), m = h.size();
    std::vector<float> in(n + m, 0.0f), hh(n + m, 0.0f), out(n + m, 0.0f);
    std::copy(x.begin(), x.end(), in.begin());
    std::copy(h.begin(), h.end(), hh.begin());
    vxdsp::convolveFir(in.data(), int(n), hh.data(), int(m), out.data());
    out.resize(n);
    return out;
}

// A trace-major kernel and its position-major form: each fills `out` (as large as the channel,
// already holding what the caller put there) from the channel.
struct KernelPair
{
    std::function<void(const std::vector<float> &x, std::vector<float> &out, int traces, int samples)> traceMajor;
    std::function<void(const std::vector<float> &x, std::vector<float> &out, int traces, int samples)> positionMajor;
    float before = -1.0f; // what `out` holds before the kernel
};

// Samples over some sixty binary orders of magnitude: sums of them round even in double
// precision, so a change in the order of the additions shows in the result.
std::vector<float> wideChannel(int traces, int samples, unsigned seed)
{
    std::vector<float> v = randomChannel(traces, samples, seed);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (float &x : v)
        x = std::ldexp(x, exponent(gen));
    return v;
}

std::vector<float> transposed(const std::vector<float> &v, int rows, int cols)
{
    std::vector<float> t(v.size());
    vxdsp::transpose(v.data(), t.data(), rows, cols);
    return t;
}

} // namespace

Q_DECLARE_METATYPE(Kernel)
Q_DECLARE_METATYPE(KernelPair)

class TestParallelKernels : public QObject
{
    Q_OBJECT

private slots:
    void everyIndexOnceInChunks_data();
    void everyIndexOnceInChunks();
    void cancelStopsEveryThread();
    void sameOnOneAndAllThreads_data();
    void sameOnOneAndAllThreads();
    void spectrumEqualsDirectSum_data();
    void spectrumEqualsDirectSum();
    void positionMajorEqualsTraceMajor_data();
    void positionMajorEqualsTraceMajor();
    void boxPassesEqualOneByOne_data();
    void boxPassesEqualOneByOne();
    void integerMaximum_data();
    void integerMaximum();
    void transposeBlockMovesEveryValue_data();
    void transposeBlockMovesEveryValue();
};

void TestParallelKernels::everyIndexOnceInChunks_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("grain");
    for (int threads : {1, 0})
        for (qint64 count : {1, 7, 50001})
            for (qint64 grain : {1, 64, 100000})
                QTest::addRow("%s, %lld in %lld", threads == 1 ? "one thread" : "all threads", count, grain)
                    << threads << count << grain;
}

void TestParallelKernels::everyIndexOnceInChunks()
{
    QFETCH(int, threads);
    QFETCH(qint64, count);
    QFETCH(qint64, grain);
    vxdsp::ParallelFor::setThreadCount(threads);
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
    std::atomic<bool> badChunk{false};
    const auto caller = std::this_thread::get_id();
    bool otherThread = false;
    bool backwards = false;
    qint64 lastDone = -1;
    const bool finished = vxdsp::ParallelFor::run(
        count, grain,
        [&](std::int64_t begin, std::int64_t end) {
            if (begin < 0 || end > count || end - begin > grain || end <= begin || begin % grain != 0)
                badChunk = true;
            for (std::int64_t i = begin; i < end; ++i)
                ++seen[static_cast<std::size_t>(i)];
        },
        [&](std::int64_t done) {
            otherThread = otherThread || std::this_thread::get_id() != caller;
            backwards = backwards || done < lastDone;
            lastDone = done;
            return true;
        });
    vxdsp::ParallelFor::setThreadCount(0);
    QVERIFY(finished);
    QVERIFY(!badChunk);
    QVERIFY(!otherThread); // progress only ever on the calling thread
    QVERIFY(!backwards);
    QCOMPARE(lastDone, count);
    for (const auto &s : seen)
        QCOMPARE(s.load(), 1);
}

void TestParallelKernels::cancelStopsEveryThread()
{
    // A cancel from the progress receiver: no chunk starts afterwards, on any thread.
    const qint64 count = 4000;
    std::atomic<qint64> started{0};
    std::atomic<bool> cancelled{false};
    std::atomic<qint64> startedAfterCancel{0};
    const bool finished = vxdsp::ParallelFor::run(
        count, 1,
        [&](std::int64_t, std::int64_t) {
            if (cancelled)
                ++startedAfterCancel;
            ++started;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        },
        [&](std::int64_t done) {
            if (done > 0)
                cancelled = true;
            return !cancelled;
        },
        1);
    QVERIFY(!finished);
    QVERIFY(started < count);
    // Chunks that had already fetched their index when the flag went up may still begin.
    QVERIFY(startedAfterCancel <= vxdsp::ParallelFor::threadCount());
}

void TestParallelKernels::sameOnOneAndAllThreads_data()
{
    QTest::addColumn<Kernel>("kernel");
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");

    const QList<QPair<const char *, Kernel>> kernels = {
        {"average subtraction",
         [](std::vector<float> &c, int t, int s) { vxdsp::subtractRunningAverage(c.data(), c.data(), t, s, 9, 80); }},
        {"envelope", [](std::vector<float> &c, int t, int s) { vxdsp::amplitudeEnvelope(c.data(), c.data(), t, s); }},
        {"smoothing 5 x 5 in place",
         [](std::vector<float> &c, int t, int s) { vxdsp::boxFilter2D(c.data(), c.data(), t, s, 5); }},
        {"smoothing 2 x 2 in place",
         [](std::vector<float> &c, int t, int s) { vxdsp::boxFilter2D(c.data(), c.data(), t, s, 2); }},
        {"smoothing 11 x 11 in place",
         [](std::vector<float> &c, int t, int s) { vxdsp::boxFilter2D(c.data(), c.data(), t, s, 11); }},
        {"smoothing into another buffer",
         [](std::vector<float> &c, int t, int s) {
             std::vector<float> out(c.size(), -1.0f);
             vxdsp::boxFilter2D(c.data(), out.data(), t, s, 5);
             c = out;
         }},
        {"band-pass direct",
         [](std::vector<float> &c, int t, int s) {
             vxdsp::BandPassFilter::filterChannel(taps(32), c.data(), t, s, {},
                                                  vxdsp::BandPassFilter::Method::Direct);
         }},
        {"band-pass spectrum",
         [](std::vector<float> &c, int t, int s) {
             vxdsp::BandPassFilter::filterChannel(taps(128), c.data(), t, s, {},
                                                  vxdsp::BandPassFilter::Method::Spectrum);
         }},
    };
    for (const auto &k : kernels)
        for (int traces : {1, 7, 50001})
            QTest::addRow("%s, %d traces", k.first, traces) << k.second << traces << 72;
    // Long enough traces for the running average to be split into slices of positions.
    for (int traces : {7, 5001})
        QTest::addRow("average subtraction, %d traces of 300 samples", traces) << kernels[0].second << traces << 300;
}

void TestParallelKernels::sameOnOneAndAllThreads()
{
    QFETCH(Kernel, kernel);
    QFETCH(int, traces);
    QFETCH(int, samples);
    const std::vector<float> input = randomChannel(traces, samples, 7u + unsigned(traces));
    const std::vector<float> one = runWith(1, kernel, input, traces, samples);
    const std::vector<float> all = runWith(0, kernel, input, traces, samples);
    QVERIFY(sameBits(one, all));
    if (traces > 11)
        QVERIFY(!sameBits(one, input)); // the kernel did change the samples
}

void TestParallelKernels::spectrumEqualsDirectSum_data()
{
    QTest::addColumn<int>("tapCount");
    QTest::addColumn<int>("samples");
    // Traces shorter than the filter, one transform per trace, and traces cut into blocks.
    QTest::newRow("128 taps, 40 samples") << 128 << 40;
    QTest::newRow("128 taps, 512 samples") << 128 << 512;
    QTest::newRow("32 taps, 333 samples") << 32 << 333;
    QTest::newRow("128 taps, 9000 samples") << 128 << 9000;
    QTest::newRow("1 tap, 64 samples") << 1 << 64;
}

void TestParallelKernels::spectrumEqualsDirectSum()
{
    QFETCH(int, tapCount);
    QFETCH(int, samples);
    const int traces = 9;
    const std::vector<double> h = vxdsp::BandPassFilter::design(0.03, 0.25, tapCount);
    std::vector<float> direct = randomChannel(traces, samples, 3u);
    // A spike far above the rest: the tolerance is relative to the largest sample.
    direct[static_cast<std::size_t>(samples) / 2] = 60000.0f;
    std::vector<float> spectrum = direct;
    QVERIFY(vxdsp::BandPassFilter::filterChannel(h, direct.data(), traces, samples, {},
                                                 vxdsp::BandPassFilter::Method::Direct));
    QVERIFY(vxdsp::BandPassFilter::filterChannel(h, spectrum.data(), traces, samples, {},
                                                 vxdsp::BandPassFilter::Method::Spectrum));
    double largest = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < direct.size(); ++i) {
        largest = std::max(largest, std::fabs(double(direct[i])));
        worst = std::max(worst, std::fabs(double(direct[i]) - spectrum[i]));
    }
    QVERIFY(largest > 0.0);
    QVERIFY2(worst <= 1e-5 * largest, qPrintable(QString::number(worst / largest)));
}

void TestParallelKernels::positionMajorEqualsTraceMajor_data()
{
    QTest::addColumn<KernelPair>("kernel");
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");

    auto taps = [](int count) {
        std::vector<float> h(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k)
            h[static_cast<std::size_t>(k)] = std::sin(1.3f * float(k) + 0.4f) / float(k + 1);
        return h;
    };
    QList<QPair<QByteArray, KernelPair>> kernels;
    for (int size : {1, 2, 5, 11}) {
        kernels.append({"box " + QByteArray::number(size),
                        {[size](const std::vector<float> &x, std::vector<float> &out, int t, int s) {
                             vxdsp::boxFilter2D(x.data(), out.data(), t, s, size);
                         },
                         [size](const std::vector<float> &x, std::vector<float> &out, int t, int s) {
                             vxdsp::boxFilterPositionMajor(x.data(), out.data(), t, s, size);
                         }}});
        // Whatever the buffer held, after the border is cleared it equals a smoothing into zeros.
        kernels.append({"box " + QByteArray::number(size) + " into a cleared border",
                        {[size](const std::vector<float> &x, std::vector<float> &out, int t, int s) {
                             std::fill(out.begin(), out.end(), 0.0f);
                             vxdsp::boxFilter2D(x.data(), out.data(), t, s, size);
                         },
                         [size](const std::vector<float> &x, std::vector<float> &out, int t, int s) {
                             vxdsp::clearBoxBorder(out.data(), t, s, size);
                             vxdsp::boxFilterPositionMajor(x.data(), out.data(), t, s, size);
                         },
                         7.0f}});
    }
    for (int count : {128, 7}) {
        const std::vector<float> h = taps(count);
        kernels.append({"low-pass along traces, " + QByteArray::number(count) + " taps",
                        {[h](const std::vector<float> &x, std::vector<float> &out, int t, int s) {
                             for (int i = 0; i < t; ++i) {
                                 const auto row = x.begin() + std::ptrdiff_t(i) * s;
                                 const std::vector<float> y = firstOutputs(std::vector<float>(row, row + s), h);
                                 std::copy(y.begin(), y.end(), out.begin() + std::ptrdiff_t(i) * s);
                             }
                         },
                         [h](const std::vector<float> &x, std::vector<float> &out, int t, int s) {
                             vxdsp::lowPassAlongTraces(x.data(), out.data(), t, s, h.data(), int(h.size()));
                         }}});
        kernels.append({"low-pass across traces, " + QByteArray::number(count) + " taps",
                        {[h](const std::vector<float> &x, std::vector<float> &out, int t, int s) {
                             std::vector<float> column(static_cast<std::size_t>(t));
                             for (int j = 0; j < s; ++j) {
                                 for (int i = 0; i < t; ++i)
                                     column[std::size_t(i)] = x[std::size_t(i) * s + j];
                                 const std::vector<float> y = firstOutputs(column, h);
                                 for (int i = 0; i < t; ++i)
                                     out[std::size_t(i) * s + j] = y[std::size_t(i)];
                             }
                         },
                         [h](const std::vector<float> &x, std::vector<float> &out, int t, int s) {
                             out = x;
                             vxdsp::lowPassAcrossTraces(out.data(), t, s, h.data(), int(h.size()));
                         }}});
    }
    // Trace counts below, at and past the kernels' vector blocks (64 and 128 traces), none of
    // them a multiple; sample counts below the box size and below the tap count.
    const QList<QPair<int, int>> sizes = {{1, 24}, {7, 5}, {69, 3}, {130, 72}, {1001, 200}, {50001, 24}};
    for (const auto &k : kernels)
        for (const auto &size : sizes)
            QTest::addRow("%s, %d x %d", k.first.constData(), size.first, size.second)
                << k.second << size.first << size.second;
}

void TestParallelKernels::positionMajorEqualsTraceMajor()
{
    QFETCH(KernelPair, kernel);
    QFETCH(int, traces);
    QFETCH(int, samples);
    const std::vector<float> x = wideChannel(traces, samples, 11u + unsigned(traces));
    std::vector<float> want(x.size(), kernel.before);
    kernel.traceMajor(x, want, traces, samples);
    const std::vector<float> xT = transposed(x, traces, samples);
    for (int threads : {1, 0}) {
        vxdsp::ParallelFor::setThreadCount(threads);
        std::vector<float> outT(x.size(), kernel.before);
        kernel.positionMajor(xT, outT, traces, samples);
        vxdsp::ParallelFor::setThreadCount(0);
        QVERIFY2(sameBits(transposed(outT, samples, traces), want), threads == 1 ? "one thread" : "all threads");
    }
}

void TestParallelKernels::boxPassesEqualOneByOne_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("passes");
    // The energy analysis's smoothing (5 x 5, 21 passes) over many tiles of traces; pass counts
    // that split into several rounds, an even count, one pass; channels narrower than a tile
    // and than the filter; samples fewer than the filter needs for a second step.
    QTest::newRow("21 passes, 1100 traces") << 1100 << 40 << 5 << 21;
    QTest::newRow("45 passes in rounds") << 700 << 12 << 5 << 45;
    QTest::newRow("even count") << 530 << 9 << 5 << 4;
    QTest::newRow("one pass") << 300 << 17 << 5 << 1;
    QTest::newRow("narrow channel") << 40 << 30 << 5 << 11;
    QTest::newRow("three traces more than the filter") << 8 << 20 << 5 << 3;
    QTest::newRow("filter as wide as the channel") << 5 << 20 << 5 << 3;
    QTest::newRow("size 4") << 600 << 25 << 4 << 9;
    QTest::newRow("size 2") << 333 << 6 << 2 << 7;
    QTest::newRow("few samples") << 400 << 6 << 5 << 5;
}

// The passes run together on tiles leave in the last pass's buffer, bit for bit, what the passes
// one after another over the whole channel leave there, whatever both buffers held before.
void TestParallelKernels::boxPassesEqualOneByOne()
{
    QFETCH(int, traces);
    QFETCH(int, samples);
    QFETCH(int, size);
    QFETCH(int, passes);
    const std::vector<float> a0 = wideChannel(samples, traces, 5u + unsigned(passes));
    const std::vector<float> b0 = wideChannel(samples, traces, 9u + unsigned(traces));
    std::vector<float> a = a0, b = b0;
    for (int i = 0; i < passes; ++i) {
        if (i % 2 == 0)
            vxdsp::boxFilterPositionMajor(a.data(), b.data(), traces, samples, size);
        else
            vxdsp::boxFilterPositionMajor(b.data(), a.data(), traces, samples, size);
    }
    const std::vector<float> &want = passes % 2 == 1 ? b : a;
    for (int threads : {1, 0}) {
        vxdsp::ParallelFor::setThreadCount(threads);
        std::vector<float> ta = a0, tb = b0;
        QVERIFY(vxdsp::boxFilterPassesPositionMajor(ta.data(), tb.data(), traces, samples, size, passes));
        vxdsp::ParallelFor::setThreadCount(0);
        QVERIFY2(sameBits(passes % 2 == 1 ? tb : ta, want), threads == 1 ? "one thread" : "all threads");
    }
}

void TestParallelKernels::integerMaximum_data()
{
    QTest::addColumn<std::vector<float>>("values");
    QTest::addColumn<qint64>("expected");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("nothing") << std::vector<float>{} << qint64(0);
    QTest::newRow("negative largest, truncated") << std::vector<float>{2.5f, -3.75f, 1.0f} << qint64(3);
    QTest::newRow("NaN passed over") << std::vector<float>{nan, 5.9f, -1.0f, nan} << qint64(5);
    QTest::newRow("beyond 32 bits") << std::vector<float>{8589934592.0f, -3.0f} << Q_INT64_C(8589934592);
    QTest::newRow("infinite saturates")
        << std::vector<float>{1.0f, -std::numeric_limits<float>::infinity()} << std::numeric_limits<qint64>::max();
    QTest::newRow("2^63 saturates") << std::vector<float>{9.2233720368547758e18f} << std::numeric_limits<qint64>::max();
    // Many chunks: the largest in the last, short one; NaN and a near miss elsewhere.
    std::vector<float> many(200001, 0.5f);
    many[7] = nan;
    many[65536] = -123456.5f;
    many[200000] = -123457.75f;
    QTest::newRow("largest in the last chunk") << many << qint64(123457);
    many[200000] = 1.0f;
    QTest::newRow("largest at a chunk start") << many << qint64(123456);
}

void TestParallelKernels::integerMaximum()
{
    QFETCH(std::vector<float>, values);
    QFETCH(qint64, expected);
    for (int threads : {1, 0}) {
        vxdsp::ParallelFor::setThreadCount(threads);
        const qint64 got = vxdsp::integerMaximum(values.data(), qint64(values.size()));
        vxdsp::ParallelFor::setThreadCount(0);
        QCOMPARE(got, expected);
    }
}

void TestParallelKernels::transposeBlockMovesEveryValue_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<bool>("scaled");
    // Whole 8 x 8 blocks, rows or columns past them, fewer than one block either way.
    const QList<QPair<int, int>> sizes = {{8, 8}, {64, 16}, {13, 40}, {40, 13}, {3, 5}, {1, 1}, {29, 31}};
    for (const auto &size : sizes)
        for (bool scaled : {false, true})
            QTest::addRow("%d x %d%s", size.first, size.second, scaled ? ", scaled rows" : "")
                << size.first << size.second << scaled;
}

// A block taken from inside larger arrays lands, scaled by its row's factor, at its transposed
// place; nothing outside the block is written.
void TestParallelKernels::transposeBlockMovesEveryValue()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(bool, scaled);
    const std::size_t srcStride = std::size_t(cols) + 5, dstStride = std::size_t(rows) + 3;
    std::vector<float> src((std::size_t(rows) + 2) * srcStride);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = float(i) * 0.37f - 11.0f;
    std::vector<float> scale(std::size_t(rows) + 1);
    for (std::size_t r = 0; r < scale.size(); ++r)
        scale[r] = 1.0f + 0.1f * float(r);
    const float untouched = -7.5f;
    std::vector<float> dst((std::size_t(cols) + 2) * dstStride, untouched);
    const std::size_t srcAt = srcStride + 2, dstAt = dstStride + 1; // one row and a few columns in
    vxdsp::transposeBlock(src.data() + srcAt, srcStride, dst.data() + dstAt, dstStride, rows, cols,
                          scaled ? scale.data() + 1 : nullptr);
    std::vector<float> want(dst.size(), untouched);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const float v = src[srcAt + std::size_t(r) * srcStride + std::size_t(c)];
            want[dstAt + std::size_t(c) * dstStride + std::size_t(r)] = scaled ? scale[std::size_t(r) + 1] * v : v;
        }
    QVERIFY(sameBits(dst, want));
}

QTEST_GUILESS_MAIN(TestParallelKernels)
#include "tst_parallelkernels.moc"
