// The trace kernels give the same samples on one thread and on every thread of the machine,
// also for trace counts that no chunk size divides; a cancel stops every thread; the band-pass
// through the spectrum equals the direct sum within 1e-5 of the largest sample.

#include "bandpassfilter.h"
#include "parallelfor.h"
#include "testchannels.h"
#include "tracefilters.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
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

} // namespace

Q_DECLARE_METATYPE(Kernel)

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

QTEST_GUILESS_MAIN(TestParallelKernels)
#include "tst_parallelkernels.moc"
