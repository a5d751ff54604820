// Times CApplication::computeSection on a synthetic 2,000 x 512 radargram ("DeltaT" 10 ns of a
// 100 ns trace: windows of 51 samples, transforms of 64) and, in the same run, the same
// computation in NumPy (attributes_numpy.py). Options: [traces] [--no-numpy].
#include "quantyxapplication.h"
#include "quantyxsettings.h"
#include "quantyxtestfiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    // Only the program name is passed on to the application object, so the trace count and
    // --no-numpy are read from argv by the loop below.
    int appArgc = 1;
    CApplication app(appArgc, argv, folder.path());
    const QStringList args = app.arguments();
    int traces = 2000;
    bool numpy = true;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--no-numpy")
            numpy = false;
        else
            traces = std::atoi(argv[i]);
    }
    const int samples = 512;

    TestRadargram r = TestRadargram::make(traces, samples, [](int t, int s) {
        // The data depend only on t and s, so each run times the same input. The sine repeats
        // about every 10.5 samples (2 pi / 0.6) and has decayed to about 0.13 of its strength at
        // sample 511; the integer pattern adds 0 to 16.
        float v = 3000.f * std::sin(0.6f * s + 0.01f * t) * std::exp(-0.004f * s) + float((s * 7 + t * 13) % 17);
        // A stronger reflection in traces 201 to 259 of each block of 500, at samples 201 to 259:
        // four such patches in 2,000 traces.
        if (t % 500 > 200 && t % 500 < 260 && s > 200 && s < 260)
            v += 5000.f * std::sin(0.8f * s);
        return v;
    });
    r.timeRange = 100;
    const QString path = folder.filePath(QStringLiteral("bench.gpr2"));
    if (!r.write(path) || !app.loadRadargram(path)) {
        std::fprintf(stderr, "cannot write or load %s\n", qPrintable(path));
        return 1;
    }
    app.settings()->setDeltaT(10);
    app.settings()->setAvWinSize(10);

    QElapsedTimer timer;
    timer.start();
    app.computeSection();
    const double ours = timer.nsecsElapsed() / 1e9;
    std::printf("quantyx 2D run %d x %d, DeltaT 10 of 100 ns: %.3f s (%s)\n", traces, samples, ours,
                app.resultsReady ? "complete" : "stopped");

    if (numpy) {
        QProcess py;
        py.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VX_BENCH_SOURCE_DIR "/attributes_numpy.py"), path, QStringLiteral("10"),
                  QStringLiteral("10"), folder.filePath(QStringLiteral("numpy.f8"))});
        if (!py.waitForFinished(-1) || py.exitCode() != 0) {
            std::fprintf(stderr, "NumPy run failed\n");
            return 1;
        }
        // The time is the number the script prints, not the life of the process.
        const double theirs = QByteArray(py.readAllStandardOutput()).trimmed().toDouble();
        // The NumPy sections against ours: the largest difference relative to each section's range.
        QFile f(folder.filePath(QStringLiteral("numpy.f8")));
        double worst = 0;
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray b = f.readAll();
            const size_t n = size_t(traces) * samples;
            // The file must hold nine sections of n doubles: for 2,000 x 512, 9 * 1,024,000 * 8 =
            // 73,728,000 bytes.
            for (size_t k = 0; k < 9 && b.size() >= qsizetype(9 * n * 8); ++k) {
                const double scale = qMax(std::abs(app.sectionMax[k]), std::abs(app.sectionMin[k]));
                for (size_t i = 0; i < n; ++i) {
                    const double want = qFromLittleEndian<double>(b.constData() + 8 * (k * n + i));
                    // A section that is zero throughout has no range to divide by, so its
                    // difference counts as it is.
                    const double d = std::abs(app.sections[k][i] - want) / (scale > 0 ? scale : 1);
                    // A NaN compares false with everything, so it needs its own test; once worst
                    // is NaN, no ordinary difference replaces it and it reaches the printout.
                    if (d > worst || std::isnan(d))
                        worst = d;
                }
            }
        }
        std::printf("numpy (sliding_window_view, rfft, Pearson) same run: %.3f s; quantyx %.1f x faster; "
                    "largest difference %.2g of a section's range\n",
                    theirs, theirs / ours, worst);
    }
    return 0;
}
