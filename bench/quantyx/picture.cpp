// Times the rebuild of the radargram and attribute images of Quantyx's picture for 100,000
// traces of 512 samples (the "2D" mode with a computed section): the first rebuild, which
// creates both images, and a second one after a brightness change, which refills them; and, in
// the same run, a plain lookup of the same samples in a 256-entry colour table.
// Option: [traces].
#include "quantyxapplication.h"
#include "quantyxsettings.h"
#include "parallelfor.h"
#include "renderarea.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    int appArgc = 1;
    CApplication app(appArgc, argv, folder.path());
    const int traces = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int samples = 512;
    const size_t total = size_t(traces) * samples;
    app.traceCount = traces;
    app.samples = samples;
    app.timeRange = 100;
    app.displayTraces.resize(total);
    app.sections[0].resize(total);
    for (size_t i = 0; i < total; ++i) {
        app.displayTraces[i] = float(1000.0 * std::sin(0.37 * double(i % samples) + 0.001 * double(i / samples)));
        app.sections[0][i] = std::fabs(app.displayTraces[i]) + double(i % 97);
    }
    app.displayMax = 1000.f;
    app.displayMin = -1000.f;
    app.sectionMin[0] = 0.0;
    app.sectionMax[0] = 1096.0;
    app.resultsReady = true;
    app.settings()->setProcMode(1);
    app.settings()->setPlotMode(0);
    RenderArea picture;
    QElapsedTimer clock;
    clock.start();
    picture.rebuild();
    const double first = clock.nsecsElapsed() / 1e9;
    picture.brightness += 10;
    clock.restart();
    picture.rebuild();
    const double again = clock.nsecsElapsed() / 1e9;
    vxdsp::ParallelFor::setThreadCount(1);
    picture.brightness += 10;
    clock.restart();
    picture.rebuild();
    const double oneThread = clock.nsecsElapsed() / 1e9;
    vxdsp::ParallelFor::setThreadCount(0);

    std::array<QRgb, 256> table;
    for (int l = 0; l < 256; ++l)
        table[l] = qRgb(l, 255 - l, l / 2);
    std::vector<QRgb> out(total);
    clock.restart();
    for (size_t i = 0; i < total; ++i)
        out[i] = table[std::clamp(int(app.displayTraces[i] * 0.1f + 127.f), 0, 255)];
    const double plain = clock.nsecsElapsed() / 1e9;
    std::printf("quantyx picture rebuild %d x %d (radargram and colour section): first %.3f s, again %.3f s, "
                "again on one thread %.3f s (%d threads)\n",
                traces, samples, first, again, oneThread, vxdsp::ParallelFor::threadCount());
    std::printf("plain 256-entry lookup of the same samples, same run: %.3f s (first rebuild %.1f x, again %.1f x "
                "the lookup; check %u)\n",
                plain, first / plain, again / plain, unsigned(out[total / 2] & 0xff));
    return picture.radargramImage().width() == traces ? 0 : 1;
}
