// SEG-Y import throughput: a 100,000-trace, 1,024-sample little-endian IEEE SEG-Y file is read
// and converted into the radargram's samples by CFileSEGY, and read whole by python3-segyio in
// the same run; then the radargram is written as a .gpr2 through the radargram writer, and the
// whole import (read, convert, write) is timed once more end to end.
//
// Usage: bench_foreign [traces] [samples] [folder]   (defaults 100000 1024, the temp folder)

#include "filesegy.h"
#include "foreignhost.h"
#include "gpr2writer.h"
#include "radargramimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Measures SEG-Y import on a synthetic file whose content follows from trace and sample number, so
// a reader's result can be checked and not just timed. makeSegy writes that file, main times both
// readers on it, and the samples left from the last CFileSEGY round feed the timed .gpr2 write.
// The full import then starts from the file again, with this host class standing in for the
// program: progress and log calls do nothing, errors go to stderr, and the working folder is the
// temporary one. A failed step of our own ends the run with exit code 1, while a failed Python run
// only leaves its figures unset.
class QuietHost : public ForeignHost
{
public:
    explicit QuietHost(QString root) : root(std::move(root)) {}
    void writeDebugLog(const QString &) override {}
    void writeErrorLog(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void showProgressBar(int, int, bool, const QString &, bool) override {}
    // Clearing the flag on each call tells the caller to carry on, so an import is not cancelled
    // from here.
    void setProgressValue(int, bool &cancel) override { cancel = false; }
    void hideProgressBar() override {}
    void setWaitCursor() override {}
    void restoreCursor() override {}
    double epsilon() const override { return 5.0; }
    QDateTime fileTimeToDateTime(quint64) override { return QDateTime(); }
    quint64 dateTimeToFileTime(const QDateTime &) override { return 0; }
    QString workRoot(QString *) override { return root; }
    QString root;
};

bool makeSegy(const QString &path, int traces, int samples)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // 3,200 bytes of text header and 400 of binary header, zero except for the sample interval
    // (1,000 µs), the samples per trace and format code 5, IEEE float.
    QByteArray head(3600, '\0');
    qToLittleEndian<qint16>(1000, head.data() + 3216);
    qToLittleEndian<quint16>(quint16(samples), head.data() + 3220);
    qToLittleEndian<qint16>(5, head.data() + 3224);
    if (f.write(head) != head.size())
        return false;
    // A trace is a 240-byte header and 4 bytes per sample: 4,336 bytes at 1,024 samples, so the
    // default file has 3,600 + 100,000 * 4,336 = 433,603,600 bytes. The qsizetype keeps the
    // products below in 64 bits on a 64-bit system.
    const qsizetype stride = 240 + 4 * qsizetype(samples);
    const int perBlock = 1024;
    QByteArray block(stride * perBlock, '\0');
    for (int t0 = 0; t0 < traces; t0 += perBlock) {
        // The last block may be short: 100,000 traces are 97 full blocks and one of 672, and only
        // n * stride bytes of the buffer are written.
        const int n = qMin(perBlock, traces - t0);
        for (int k = 0; k < n; ++k) {
            char *h = block.data() + k * stride;
            qToLittleEndian<qint32>(t0 + k + 1, h);
            qToLittleEndian<qint32>(t0 + k, h + 80);
            qToLittleEndian<qint16>(qint16(samples), h + 114);
            float *s = reinterpret_cast<float *>(h + 240);
            // A ramp from -1000 to 999 that starts one step later in each trace. These whole
            // numbers are exact in a float, which lets main compare with != after reading.
            for (int i = 0; i < samples; ++i)
                s[i] = float((t0 + k + i) % 2000) - 1000.0f;
        }
        if (f.write(block.constData(), n * stride) != n * stride)
            return false;
    }
    // On the disk before anything is timed: no reader competes with the write-back.
    return f.flush() && ::fsync(f.handle()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int traces = args.size() > 1 ? args[1].toInt() : 100000;
    const int samples = args.size() > 2 ? args[2].toInt() : 1024;
    // The folder and all files in it are removed when dir goes out of scope, on the early returns
    // too. Its place decides which disk is measured.
    QTemporaryDir dir(args.size() > 3 ? QDir(args[3]).filePath(QStringLiteral("bench-XXXXXX")) : QString());
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("bench.sgy"));
    if (!makeSegy(path, traces, samples)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("SEG-Y file: %d traces x %d samples, %.1f MB\n", traces, samples, QFileInfo(path).size() / 1e6);

    // Each reader runs twice, alternating, and keeps its better time: both find the file in the
    // same state of the page cache.
    double pythonSeconds = 1e30;
    double oursSeconds = 1e30;
    QByteArray pyShape;
    std::vector<float> radargram;
    QElapsedTimer timer;
    for (int round = 0; round < 2; ++round) {
        QProcess python;
        // The script takes its own time after the imports, so starting the interpreter and loading
        // segyio are not counted. It prints two words, the seconds and the array's shape.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, time, segyio\n"
                                     "t = time.perf_counter()\n"
                                     "with segyio.open(sys.argv[1], ignore_geometry=True, endian='little') as f:\n"
                                     "    d = f.trace.raw[:]\n"
                                     "print(time.perf_counter() - t, '%dx%d' % d.shape)\n"),
                      path});
        python.waitForFinished(-1);
        const QList<QByteArray> py = python.readAllStandardOutput().trimmed().split(' ');
        // Without Python or segyio the output is not two words. The round is then skipped, and
        // pythonSeconds keeps its 1e30 if no round succeeds.
        if (py.size() == 2) {
            pythonSeconds = qMin(pythonSeconds, py[0].toDouble());
            pyShape = py[1];
        }

        // Frees the previous round's samples before the clock starts, so both rounds have to
        // allocate the memory anew.
        radargram = std::vector<float>();
        timer.start();
        {
            // The block ends before the time is taken, so closing the reader counts. The check
            // covers the size and sample 5 of the last trace: for trace 99,999 that is 100,004 %
            // 2000 - 1000 = -996.
            CFileSEGY segy(path);
            if (!segy.moveSamplesTo(radargram) || radargram.size() != size_t(traces) * size_t(samples)
                || radargram[size_t(traces - 1) * size_t(samples) + 5] != float((traces - 1 + 5) % 2000) - 1000.0f)
                return 1;
        }
        oursSeconds = qMin(oursSeconds, timer.nsecsElapsed() / 1e9);
    }

    timer.restart();
    {
        CGpr2Writer writer(dir.filePath(QStringLiteral("written")), QString(), samples, 10, 0, QDateTime(), true);
        writer.setWriteMode(CGpr2Writer::WriteMode::Bulk);
        if (!writer.begin(2, 0, 1.0f))
            return 1;
        GprTraceHeader h;
        h.channel = 1;
        for (int t = 0; t < traces; ++t) {
            // A fresh time stamp for each trace, so its cost is part of the measured write.
            h.time = CGpr2Writer::currentFileTime();
            if (!writer.writeTrace(h, radargram.data() + size_t(t) * size_t(samples), samples))
                return 1;
        }
        if (!writer.finish())
            return 1;
    }
    const double writeSeconds = timer.nsecsElapsed() / 1e9;
    // Gives back the samples, about 410 MB at the default size, before the full import allocates
    // its own.
    radargram = std::vector<float>();

    QuietHost host(dir.path());
    timer.restart();
    const QString imported = CRadargramImport(host).importSEGY(path);
    const double importSeconds = timer.nsecsElapsed() / 1e9;

    std::printf("read + convert to radargram samples (CFileSEGY): %8.3f s\n", oursSeconds);
    std::printf("python3-segyio, all traces (trace.raw[:]):       %8.3f s  (%s)\n", pythonSeconds,
                pyShape.constData());
    std::printf("write the .gpr2 (CGpr2Writer):                   %8.3f s\n", writeSeconds);
    std::printf("whole SEG-Y import (read, convert, write):       %8.3f s  %s (%.1f MB)\n", importSeconds,
                imported.isEmpty() ? "FAILED" : "", QFileInfo(imported).size() / 1e6);
    std::printf("ours / segyio: %.2f\n", pythonSeconds > 0 ? oursSeconds / pythonSeconds : 0.0);
    return imported.isEmpty() ? 1 : 0;
}
