// Times CEnergyAnalyzer on a synthetic 100,000 x 512 channel (or the trace count given), best of
// three runs, with the viewer's default settings (smoothing factor 2, no filter across traces)
// and with the filter, on one thread and on every thread of the machine.
#include "energyanalyzer.h"
#include "parallelfor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int traces = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int samples = 512;
    std::vector<float> x(size_t(traces) * samples);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s) {
            float v = 300.f * std::sin(0.6f * s + 0.01f * t) * std::exp(-0.005f * s);
            if (t % 1000 > 400 && t % 1000 < 480 && s > 200 && s < 260)
                v += 5000.f * std::sin(0.8f * s);
            x[size_t(t) * samples + s] = v;
        }

    for (bool horizontal : {false, true}) {
        double best[2] = {-1, -1};
        int maximum = 0;
        for (int threads : {1, 0}) {
            vxdsp::ParallelFor::setThreadCount(threads);
            for (int run = 0; run < (threads == 1 ? 1 : 3); ++run) {
                CEnergyAnalyzer analyzer;
                QElapsedTimer timer;
                timer.start();
                analyzer.analyze(x.data(), traces, samples, horizontal, 2, false);
                const double s = timer.nsecsElapsed() / 1e9;
                maximum = analyzer.maximum();
                double &b = best[threads == 1 ? 0 : 1];
                if (b < 0 || s < b)
                    b = s;
            }
        }
        std::printf("energy analysis %d x %d, smooth factor 2, %s: 1 thread %.3f s, %d threads %.3f s, "
                    "speed-up %.2f x, maximum %d\n",
                    traces, samples, horizontal ? "filter across traces" : "along traces only", best[0],
                    vxdsp::ParallelFor::threadCount(), best[1], best[0] / best[1], maximum);
    }
    return 0;
}
