// Layer file writing and reading for a long profile: traces x layers boundaries, reported as
// milliseconds and megabytes per second. Arguments: [traces] [layers].

#include "ldtfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

// Builds synthetic layers in memory, writes them to one file with LdtFile and reads that file
// back, timing the two calls separately. The read is given the same trace and sample counts as the
// written frame, and its result is checked before any speed is printed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int traces = argc > 1 ? atoi(argv[1]) : 1000000;
    const int layerCount = argc > 2 ? atoi(argv[2]) : 5;
    const int samples = 512;

    QList<LdLayer> layers;
    for (int i = 0; i < layerCount; ++i) {
        LdLayer layer;
        layer.points.resize(traces);
        // Every 97th trace has no point (-1). Otherwise layer 0 runs from 40 to 69 and layer 1
        // from 120 to 149; the default five layers end at 389, within the 512 samples.
        for (int t = 0; t < traces; ++t)
            layer.points[t] = (t % 97 == 0) ? -1 : 40 + 80 * i + (t / 50 + i) % 30;
        layer.permittivity = 4.0 + i;
        layer.colour = 0xFF00FF00u + quint32(i);
        layer.description = QStringLiteral("layer %1").arg(i);
        layers.append(layer);
    }
    LdtFile::Frame frame;
    frame.traceCount = traces;
    frame.sampleCount = samples;
    frame.timeRange = 100;
    frame.shift = 20;
    frame.epsilon = 9.0;
    frame.radargramName = QStringLiteral("bench.gpr2");

    QTemporaryDir dir;
    const QString path = dir.filePath("bench.ldt");
    QElapsedTimer clock;
    clock.start();
    QString error;
    if (LdtFile::write(path, frame, layers, &error) != LdtFile::WriteResult::Ok) {
        std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
        return 1;
    }
    const double writeMs = clock.nsecsElapsed() / 1e6;
    // Taken between the two timed parts, so the size lookup counts in neither.
    const double megabytes = QFileInfo(path).size() / 1e6;

    clock.restart();
    LdtFile::Contents contents;
    QStringList damage;
    LdtFile::read(path, traces, samples, &contents, &damage);
    const double readMs = clock.nsecsElapsed() / 1e6;
    // A wrong layer count or a single damage line fails the run. The point values themselves are
    // not compared.
    if (contents.layers.size() != layerCount || !damage.isEmpty()) {
        std::fprintf(stderr, "read back %d layers, %d damage lines\n", int(contents.layers.size()),
                     int(damage.size()));
        return 1;
    }
    // Megabytes are millions of bytes, and MB per ms times 1000 gives MB/s: 20 MB in 50 ms is 400
    // MB/s.
    std::printf("ldt %d traces x %d layers, %.1f MB: write %.1f ms (%.0f MB/s), read %.1f ms (%.0f MB/s)\n",
                traces, layerCount, megabytes, writeMs, megabytes / writeMs * 1000, readMs,
                megabytes / readMs * 1000);
    return 0;
}
