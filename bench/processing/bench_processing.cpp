// Processing kernels on a 50,000 x 512 channel, each on one thread and on every thread of the
// machine, with the speed-up; band-pass next to NumPy's np.convolve (64 taps) and SciPy's
// fftconvolve (128 taps) of the same traces; the tap count from which the band-pass through
// the spectrum beats the direct sum; aperture synthesis with its products per second.
//
// usage: bench_processing [traces [samples]]
// On a shared machine the all-thread figures (and so the speed-ups) come out low: run it with
// the machine otherwise idle.

#include "aperturesynthesis.h"
#include "bandpassfilter.h"
#include "parallelfor.h"
#include "signalaligner.h"
#include "tracefilters.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best of `repeats` runs; prepare (not timed) runs before each.
double seconds(const std::function<void()> &work, int repeats = 3, const std::function<void()> &prepare = {})
{
    // Starts above what a real run takes, so the first run replaces it. With repeats at 0 no work
    // runs and 1e30 comes back.
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        if (prepare)
            prepare();
        // The clock starts after prepare, so restoring the input costs nothing in the figure. The
        // minimum is kept because other load on the machine can only lengthen a run.
        const auto t0 = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Best times in seconds from one scaling() call, kept so that main can set them beside the Python
// baselines later.
struct Scaling
{
    double one;
    double all;
};

// One thread, then every thread.
Scaling scaling(const char *name, const std::function<void()> &work, const std::function<void()> &prepare, int repeats = 3)
{
    vxdsp::ParallelFor::setThreadCount(1);
    const double one = seconds(work, repeats, prepare);
    // The thread count is shared state that outlives this call. Setting 0 lifts the limit of one,
    // and it stays lifted for whatever runs next.
    vxdsp::ParallelFor::setThreadCount(0);
    const double all = seconds(work, repeats, prepare);
    // The speed-up is one / all: 0.80 s against 0.10 s prints 8.00 x.
    std::printf("%-36s 1 thread %8.3f s   %2d threads %8.3f s   speed-up %5.2f x\n", name, one,
                vxdsp::ParallelFor::threadCount(), all, one / all);
    return {one, all};
}

// Copies v into the header in the machine's byte order, with no alignment demand on offset. The
// explicit type at the call fixes how many bytes are written, and offset plus that size must lie
// within h.
template <typename T>
void put(QByteArray &h, int offset, T v)
{
    std::memcpy(h.data() + offset, &v, sizeof v);
}

// Runs a Python baseline on the channel; returns its seconds (or -1) and the largest difference
// of its result to ours relative to the largest sample.
double python(const char *script, const QTemporaryDir &dir, const std::vector<float> &original,
              const std::vector<double> &h, int traces, int samples, const std::vector<float> &ours, double &difference)
{
    QFile ch(dir.filePath("channel")), tp(dir.filePath("taps"));
    if (!ch.open(QIODevice::WriteOnly) || !tp.open(QIODevice::WriteOnly))
        return -1;
    // The script gets bare arrays without any header: 4-byte floats for the channel, 8-byte
    // doubles for the taps. Their shape travels only in the traces and samples arguments.
    ch.write(reinterpret_cast<const char *>(original.data()), static_cast<qint64>(original.size() * sizeof(float)));
    tp.write(reinterpret_cast<const char *>(h.data()), static_cast<qint64>(h.size() * sizeof(double)));
    // Closing flushes Qt's write buffer. Both files must be complete on disk before the script
    // starts reading them.
    ch.close();
    tp.close();
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VX_BENCH_SOURCE_DIR "/") + QString::fromLatin1(script), ch.fileName(), tp.fileName(),
              QString::number(traces), QString::number(samples), dir.filePath("out")});
    // -1 waits without a time limit. A Python that cannot be started also ends up here; difference
    // then keeps the caller's value, and the -1 returned makes main leave out the comparison line.
    if (!py.waitForFinished(-1) || py.exitCode() != 0) {
        std::printf("%s not run: %s\n", script, py.readAllStandardError().constData());
        return -1;
    }
    const double s = py.readAllStandardOutput().trimmed().toDouble();
    QFile out(dir.filePath("out"));
    // Stays -1 when the script succeeded but its result file cannot be opened.
    difference = -1;
    if (out.open(QIODevice::ReadOnly)) {
        const QByteArray b = out.readAll();
        const float *r = reinterpret_cast<const float *>(b.constData());
        double worst = 0, scale = 0;
        // i * 4 is the byte offset of sample i, so a result shorter than ours is compared only as
        // far as it reaches.
        for (std::size_t i = 0; i < ours.size() && static_cast<qsizetype>(i * 4) < b.size(); ++i) {
            worst = std::max(worst, std::fabs(static_cast<double>(r[i]) - ours[i]));
            scale = std::max(scale, std::fabs(static_cast<double>(r[i])));
        }
        // The scale is the largest magnitude in Python's result, not in ours: a worst deviation of
        // 0.6 against a peak of 6000 gives 1e-4. An all-zero result gives 0 instead of a division
        // by zero.
        difference = scale > 0 ? worst / scale : 0;
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    const int traces = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int samples = argc > 2 ? std::atoi(argv[2]) : 512;
    // The cast comes before the multiplication so that the product is formed in size_t rather than
    // int. The defaults give 25,600,000 samples, 102.4 MB as floats.
    const std::size_t count = static_cast<std::size_t>(traces) * samples;
    const double n = static_cast<double>(count);
    std::printf("channel: %d traces x %d samples (%.1f MB), %d hardware threads\n", traces, samples, n * 4 / 1e6,
                vxdsp::ParallelFor::machineThreads());

    std::vector<float> original(count);
    // The fixed seed gives the same noise on each run, so timings and differences can be compared
    // between runs.
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 800.0f);
    for (std::size_t i = 0; i < count; ++i)
        original[i] = noise(gen) + 6000.0f * std::sin(0.09f * static_cast<float>(i % samples));
    std::vector<float> work(count);
    // Takes the output of the 5 x 5 smoothing, and later holds the second channel for aperture
    // synthesis.
    std::vector<float> other(count);

    const double copy = seconds([&] { std::memcpy(work.data(), original.data(), count * sizeof(float)); }, 5);
    std::printf("%-36s %8.3f s (the memory-bandwidth floor)\n", "copy of the channel", copy);

    // Most kernels below overwrite work, so each repeat needs the original back; otherwise the
    // second repeat would time already processed data.
    auto fresh = [&] { std::memcpy(work.data(), original.data(), count * sizeof(float)); };

    scaling("amplitude envelope", [&] { vxdsp::amplitudeEnvelope(work.data(), work.data(), traces, samples); }, fresh);
    scaling("average subtraction (W=50)",
            [&] { vxdsp::subtractRunningAverage(work.data(), work.data(), traces, samples, 50, 100); }, fresh);
    scaling("smoothing 3 x 3 in place (chain)", [&] { vxdsp::boxFilter2D(work.data(), work.data(), traces, samples, 3); },
            fresh);
    scaling("smoothing 5 x 5 into another buffer",
            [&] { vxdsp::boxFilter2D(work.data(), other.data(), traces, samples, 5); }, fresh);
    scaling("signal equalization", [&] {
        // A copy of trace 10, counted from 0 (samples 5120 to 5631 at 512 per trace), so the
        // channel needs at least 11 traces. It must be a copy because the loop rewrites trace 10
        // in place while other threads still read the reference.
        const std::vector<float> reference(work.begin() + 10 * samples, work.begin() + 11 * samples);
        vxdsp::ParallelFor::run(traces, 64, [&](std::int64_t b, std::int64_t e) {
            // Declared inside the range function, so threads working on different ranges share no
            // aligner.
            vxdsp::CSignalAligner aligner;
            for (std::int64_t t = b; t < e; ++t)
                aligner.alignTrace(reference.data(), work.data() + t * samples, samples, -1, 0.001f);
        });
    }, fresh, 1);

    using Method = vxdsp::BandPassFilter::Method;
    const std::vector<double> h64 = vxdsp::BandPassFilter::design(0.02, 0.2, 64);
    const std::vector<double> h128 = vxdsp::BandPassFilter::design(0.02, 0.2, 128);
    const Scaling direct64 = scaling("band-pass 64 taps, direct",
            [&] { vxdsp::BandPassFilter::filterChannel(h64, work.data(), traces, samples, {}, Method::Direct); }, fresh);
    // fresh runs before a repeat and not after it, so work still holds the last filtered result
    // here. The copy must be taken before the next measurement overwrites it.
    const std::vector<float> ours64 = work;
    scaling("band-pass 128 taps, direct",
            [&] { vxdsp::BandPassFilter::filterChannel(h128, work.data(), traces, samples, {}, Method::Direct); }, fresh);
    scaling("band-pass 128 taps, spectrum",
            [&] { vxdsp::BandPassFilter::filterChannel(h128, work.data(), traces, samples, {}, Method::Spectrum); }, fresh);
    // Result of the explicit spectrum run. The SciPy difference is measured against this copy,
    // while the times printed beside it come from chosen128.
    const std::vector<float> ours128 = work;
    // The method the program chooses for 128 taps, as the filter command runs it.
    const Scaling chosen128 = scaling("band-pass 128 taps, as chosen",
            [&] { vxdsp::BandPassFilter::filterChannel(h128, work.data(), traces, samples); }, fresh);

    // Both Python runs share this folder; the second replaces the channel and taps files of the
    // first. The folder goes when main returns.
    QTemporaryDir dir;
    double diff = 0;
    const double np = python("numpy_bandpass.py", dir, original, h64, traces, samples, ours64, diff);
    // The anchors run on one thread: set beside the program's one thread as well as all of them.
    const int threads = vxdsp::ParallelFor::threadCount();
    if (np > 0)
        std::printf("%-36s %8.3f s (one thread), largest difference %.2e of the largest sample; ours direct: "
                    "%d threads %.3f s, %.1f x faster; 1 thread %.3f s, %.1f x faster\n",
                    "NumPy np.convolve, 64 taps", np, diff, threads, direct64.all, np / direct64.all, direct64.one,
                    np / direct64.one);
    const double sp = python("scipy_fftconvolve.py", dir, original, h128, traces, samples, ours128, diff);
    if (sp > 0)
        std::printf("%-36s %8.3f s (one thread), largest difference %.2e; ours as chosen: %d threads %.3f s, "
                    "%.1f x faster; 1 thread %.3f s, %.1f x faster\n",
                    "SciPy fftconvolve, 128 taps", sp, diff, threads, chosen128.all, sp / chosen128.all, chosen128.one,
                    sp / chosen128.one);

    // Where the spectrum starts to win, one thread, on a tenth of the channel.
    {
        vxdsp::ParallelFor::setThreadCount(1);
        // At least one trace, since 5 / 10 would give 0. The default 50,000 traces give 5,000.
        const int part = std::max(1, traces / 10);
        std::printf("band-pass crossover (%d traces, 1 thread):", part);
        for (int taps : {8, 16, 24, 32, 48, 64, 96, 128}) {
            const std::vector<double> h = vxdsp::BandPassFilter::design(0.02, 0.2, taps);
            const double direct = seconds(
                [&] { vxdsp::BandPassFilter::filterChannel(h, work.data(), part, samples, {}, Method::Direct); }, 3, fresh);
            const double spectrum = seconds(
                [&] { vxdsp::BandPassFilter::filterChannel(h, work.data(), part, samples, {}, Method::Spectrum); }, 3, fresh);
            // Above 1 the spectrum is faster: 0.30 s direct against 0.20 s prints 1.50.
            std::printf("  %d: %.2f", taps, direct / spectrum);
        }
        std::printf("  (direct time / spectrum time; in use from %d taps)\n", vxdsp::BandPassFilter::kFftTaps);
        // Without this the aperture synthesis below would still run under the limit of one thread.
        vxdsp::ParallelFor::setThreadCount(0);
    }

    // Aperture synthesis with a common field geometry: 50 ns, permittivity 9, 50 mm steps.
    QByteArray header(focusgram::header::kSize, '\0');
    put<qint32>(header, focusgram::header::kTraces, traces);
    put<qint32>(header, focusgram::header::kSamples, samples);
    put<quint32>(header, focusgram::header::kTimeRange, 50u);
    put<float>(header, focusgram::header::kPermittivity, 9.0f);
    put<qint32>(header, focusgram::header::kStep, 50);
    put<quint32>(header, focusgram::header::kBase, 100u);
    // focus takes a writable header, so each channel has its own and header stays the untouched
    // template, copied back before a run.
    QByteArray h1 = header, h2 = header;
    std::uint64_t products = 0;
    // A single repeat, so the product count and the time it is divided into belong to the same
    // run.
    const double one = seconds(
        [&] { focusgram::focus(work.data(), traces, samples, reinterpret_cast<unsigned char *>(h1.data()), &products); },
        1, [&] { fresh(); h1 = header; });
    std::printf("%-36s %8.3f s, %.3g weighted products, %.2f billion per second\n", "aperture synthesis, 1 channel",
                one, double(products), double(products) / one / 1e9);
    const double both = seconds(
        [&] {
            // The two calls run at once on separate sample buffers and separate headers, so
            // neither writes into the other's data.
            std::thread second([&] {
                focusgram::focus(other.data(), traces, samples, reinterpret_cast<unsigned char *>(h2.data()));
            });
            focusgram::focus(work.data(), traces, samples, reinterpret_cast<unsigned char *>(h1.data()));
            // Joining inside the timed work makes the figure cover the slower channel. A
            // std::thread destroyed while still joinable would end the program.
            second.join();
        },
        1, [&] { fresh(); std::memcpy(other.data(), original.data(), count * sizeof(float)); h1 = header; h2 = header; });
    // Twice the single-channel time stands for running them in turn: 3 s for one and 4 s for both
    // gives 6 / 4 = 1.50 x.
    std::printf("%-36s %8.3f s (one after the other %.3f s: %.2f x)\n", "aperture synthesis, 2 channels at once", both,
                2 * one, 2 * one / both);
    // Also 0 when a Python baseline could not run; that shows only in the printed text.
    return 0;
}
