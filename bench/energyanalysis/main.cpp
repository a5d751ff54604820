// Times CEnergyAnalyzer on a synthetic 50,000 x 512 channel (or the trace count given), best of
// three runs of one analyzer, with the viewer's default settings (smoothing factor 2, no filter
// across traces) and with the filter, on one thread and on eight, against anchors measured in
// the same run: a copy of the channel into memory already touched, and the memory-pass floor,
// the time the analysis's passes over the channel take when each goes at the pace of that copy
// (a copy reads the channel once and writes it once: two passes). The anchor of the same work is
// a NumPy/SciPy model of the same passes (energy_numpy.py) on the same channel in the same run,
// once per setting; it prints the maximum it finds beside its time. --no-numpy leaves it out.
#include "energyanalyzer.h"
#include "parallelfor.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Reads and writes of the whole channel in one analysis with a filter along the traces only:
// sums over traces 1 + mean removal, envelope and reordering 2 + smoothing about 2.2 (its tiles
// read a little more than their own traces) + low-pass 2 + maximum 1 + gain and reordering 2 +
// background sums 1 + background removal and maximum 2. The filter across the traces adds 2.
constexpr double kPasses = 13.2;
// The same count before the passes were fused.
constexpr double kFormerPasses = 27;
// Seconds of the NumPy model on the channel (-1 when it did not run), and the maximum it found.
double numpyModel(const QString &channel, int traces, int samples, bool horizontal, long long &maximum)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VX_BENCH_SOURCE_DIR "/energy_numpy.py"), channel, QString::number(traces),
              QString::number(samples), horizontal ? QStringLiteral("1") : QStringLiteral("0")});
    if (!py.waitForFinished(-1) || py.exitCode() != 0) {
        std::printf("energy_numpy.py not run: %s\n", py.readAllStandardError().constData());
        return -1;
    }
    const QList<QByteArray> words = py.readAllStandardOutput().trimmed().split(' ');
    maximum = words.value(1).toLongLong();
    return words.value(0).toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool withNumpy = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-numpy") == 0) {
            withNumpy = false;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    const int traces = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int samples = 512;
    const std::size_t total = std::size_t(traces) * samples;
    std::vector<float> x(total);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s) {
            float v = 300.f * std::sin(0.6f * s + 0.01f * t) * std::exp(-0.005f * s);
            if (t % 1000 > 400 && t % 1000 < 480 && s > 200 && s < 260)
                v += 5000.f * std::sin(0.8f * s);
            x[std::size_t(t) * samples + s] = v;
        }

    QTemporaryDir dir;
    const QString channel = dir.filePath(QStringLiteral("channel"));
    if (withNumpy) {
        QFile f(channel);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(reinterpret_cast<const char *>(x.data()), qint64(total * sizeof(float))) != qint64(total * sizeof(float))) {
            std::fprintf(stderr, "cannot write the channel for the NumPy model\n");
            return 1;
        }
    }

    std::vector<float> copy(total, 1.0f);
    double copyS = -1;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        std::memcpy(copy.data(), x.data(), total * sizeof(float));
        const double s = timer.nsecsElapsed() / 1e9;
        copyS = copyS < 0 ? s : std::min(copyS, s);
    }
    std::printf("channel %d x %d (%.0f MB): copy %.1f ms; memory-pass floor %.1f passes %.1f ms (former %.0f "
                "passes %.1f ms)\n",
                traces, samples, total * 4 / 1e6, copyS * 1e3, kPasses, copyS * kPasses / 2 * 1e3, kFormerPasses,
                copyS * kFormerPasses / 2 * 1e3);

    for (bool horizontal : {false, true}) {
        double best[2] = {-1, -1};
        long long maximum = 0;
        const int counts[2] = {1, 8};
        for (int i = 0; i < 2; ++i) {
            vxdsp::ParallelFor::setThreadCount(counts[i]);
            CEnergyAnalyzer analyzer;
            for (int run = 0; run < 3; ++run) {
                QElapsedTimer timer;
                timer.start();
                analyzer.analyze(x.data(), traces, samples, horizontal, 2, false);
                const double s = timer.nsecsElapsed() / 1e9;
                maximum = analyzer.maximum();
                if (best[i] < 0 || s < best[i])
                    best[i] = s;
            }
        }
        vxdsp::ParallelFor::setThreadCount(0);
        if (withNumpy) {
            long long numpyMaximum = 0;
            const double numpyS = numpyModel(channel, traces, samples, horizontal, numpyMaximum);
            if (numpyS > 0)
                std::printf("smooth factor 2, %s: NumPy model of the same passes %.3f s (maximum %lld): 8 threads take "
                            "1 / %.1f of it, 1 thread 1 / %.1f\n",
                            horizontal ? "filter across traces" : "along traces only", numpyS, numpyMaximum,
                            numpyS / best[1], numpyS / best[0]);
        }
        const double floorS = copyS * (kPasses + (horizontal ? 2 : 0)) / 2;
        std::printf("smooth factor 2, %s: 1 thread %.3f s, 8 threads %.3f s (%.1f x the copy, %.2f x the floor), "
                    "speed-up 1 -> 8 threads %.2f x, maximum %lld\n",
                    horizontal ? "filter across traces" : "along traces only", best[0], best[1], best[1] / copyS,
                    best[1] / floorS, best[0] / best[1], maximum);
    }
    return 0;
}
