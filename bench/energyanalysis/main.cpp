// Times CEnergyAnalyzer on a synthetic 10,000 x 512 channel, best of three runs, with the
// viewer's default settings (smoothing factor 2, no filter across traces) and with the filter.
#include "energyanalyzer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int traces = 10000;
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
        qint64 best = -1;
        int maximum = 0;
        for (int run = 0; run < 3; ++run) {
            CEnergyAnalyzer analyzer;
            QElapsedTimer timer;
            timer.start();
            analyzer.analyze(x.data(), traces, samples, horizontal, 2, false);
            const qint64 ms = timer.elapsed();
            maximum = analyzer.maximum();
            if (best < 0 || ms < best)
                best = ms;
        }
        std::printf("energy analysis %d x %d, smooth factor 2, %s: best of 3 %lld ms (%.3f ms per trace), maximum %d\n",
                    traces, samples, horizontal ? "filter across traces" : "along traces only", (long long)best,
                    double(best) / traces, maximum);
    }
    return 0;
}
