// Processing kernels on a 50,000 x 512 channel: band-pass next to NumPy's convolution of the
// same traces with the same taps, and the whole-channel steps as time per million samples next
// to one copy of the channel (the memory-bandwidth floor).
//
// usage: bench_processing [traces [samples]]

#include "aperturesynthesis.h"
#include "bandpassfilter.h"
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
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best of `repeats` runs; prepare (not timed) runs before each.
double seconds(const std::function<void()> &work, int repeats = 3, const std::function<void()> &prepare = {})
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        if (prepare)
            prepare();
        const auto t0 = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

void report(const char *name, double s, double samples, double floor)
{
    const double perMillion = s / (samples / 1e6) * 1e3;
    std::printf("%-34s %9.3f s  %9.3f ms per million samples  %8.1f x the copy\n", name, s, perMillion,
                floor > 0 ? s / floor : 0.0);
}

template <typename T>
void put(QByteArray &h, int offset, T v)
{
    std::memcpy(h.data() + offset, &v, sizeof v);
}

} // namespace

int main(int argc, char **argv)
{
    const int traces = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int samples = argc > 2 ? std::atoi(argv[2]) : 512;
    const std::size_t count = static_cast<std::size_t>(traces) * samples;
    const double n = static_cast<double>(count);
    std::printf("channel: %d traces x %d samples (%.1f MB)\n", traces, samples, n * 4 / 1e6);

    std::vector<float> original(count);
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 800.0f);
    for (std::size_t i = 0; i < count; ++i)
        original[i] = noise(gen) + 6000.0f * std::sin(0.09f * static_cast<float>(i % samples));
    std::vector<float> work(count);

    // The floor: one copy of the channel.
    const double copy = seconds([&] { std::memcpy(work.data(), original.data(), count * sizeof(float)); }, 5);
    report("copy of the channel", copy, n, copy);

    auto fresh = [&] { std::memcpy(work.data(), original.data(), count * sizeof(float)); };

    double s;
    s = seconds([&] { vxdsp::amplitudeEnvelope(work.data(), work.data(), traces, samples); }, 3, fresh);
    report("amplitude envelope", s, n, copy);
    s = seconds([&] { vxdsp::subtractRunningAverage(work.data(), work.data(), traces, samples, 50, 100); }, 3, fresh);
    report("average subtraction (W=50)", s, n, copy);
    s = seconds([&] { vxdsp::boxFilter2D(work.data(), work.data(), traces, samples, 3); }, 3, fresh);
    report("smoothing (3 x 3)", s, n, copy);

    // Band-pass, 64 taps, every trace.
    const std::vector<double> h = vxdsp::BandPassFilter::design(0.02, 0.2, 64);
    s = seconds(
        [&] {
            vxdsp::BandPassFilter filter(h, samples);
            for (int t = 0; t < traces; ++t)
                filter.firFilterTrace(t, work.data());
        },
        3, fresh);
    report("band-pass (64 taps)", s, n, copy);
    const std::vector<float> ours = work;

    QTemporaryDir dir;
    QFile ch(dir.filePath("channel")), tp(dir.filePath("taps"));
    if (ch.open(QIODevice::WriteOnly) && tp.open(QIODevice::WriteOnly)) {
        ch.write(reinterpret_cast<const char *>(original.data()), static_cast<qint64>(count * sizeof(float)));
        tp.write(reinterpret_cast<const char *>(h.data()), static_cast<qint64>(h.size() * sizeof(double)));
        ch.close();
        tp.close();
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VX_BENCH_SOURCE_DIR "/numpy_bandpass.py"), ch.fileName(), tp.fileName(),
                  QString::number(traces), QString::number(samples), dir.filePath("out")});
        if (py.waitForFinished(-1) && py.exitCode() == 0) {
            const double np = py.readAllStandardOutput().trimmed().toDouble();
            report("NumPy np.convolve, same taps", np, n, copy);
            std::printf("%-34s %9.2f x faster than NumPy\n", "band-pass", np / s);
            QFile out(dir.filePath("out"));
            if (out.open(QIODevice::ReadOnly)) {
                const QByteArray b = out.readAll();
                const float *r = reinterpret_cast<const float *>(b.constData());
                double worst = 0, scale = 0;
                for (std::size_t i = 0; i < count && static_cast<qsizetype>(i * 4) < b.size(); ++i) {
                    worst = std::max(worst, std::fabs(static_cast<double>(r[i]) - ours[i]));
                    scale = std::max(scale, std::fabs(static_cast<double>(r[i])));
                }
                std::printf("%-34s %9.2e of the largest sample\n", "largest difference to NumPy", worst / scale);
            }
        } else {
            std::printf("NumPy comparison not run: %s\n", py.readAllStandardError().constData());
        }
    }

    // Aperture synthesis with a common field geometry: 50 ns, permittivity 9, 50 mm steps.
    QByteArray header(focusgram::header::kSize, '\0');
    put<qint32>(header, focusgram::header::kTraces, traces);
    put<qint32>(header, focusgram::header::kSamples, samples);
    put<quint32>(header, focusgram::header::kTimeRange, 50u);
    put<float>(header, focusgram::header::kPermittivity, 9.0f);
    put<qint32>(header, focusgram::header::kStep, 50);
    put<quint32>(header, focusgram::header::kBase, 100u);
    QByteArray copyOfHeader = header;
    s = seconds([&] { focusgram::focus(work.data(), traces, samples, reinterpret_cast<unsigned char *>(copyOfHeader.data())); },
                1, [&] { fresh(); copyOfHeader = header; });
    report("aperture synthesis", s, n, copy);
    return 0;
}
