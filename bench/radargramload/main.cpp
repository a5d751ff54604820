// Loads a demo radargram of 2 channels x 50,000 traces x 512 samples (made by vx_demogen) with
// CApplication::loadRD, and reads the same file into a new buffer with one read call; both with
// a warm cache, best of several runs, and into a huge-page buffer in 8 MB reads. Loading should
// be at least as fast as the one read and within 2 x of the huge-page read.
// The page-cache read is the same file read in 8 MB blocks into one buffer touched before, the
// cost of the bytes alone; loading (which has to fill new memory) should stay within 2 x of it.
// The anchor of the whole load is `cat FILE > /dev/null` of the same file from the page cache,
// timed in each run before the load: the same bytes read by another program.
// Then saves it with CApplication::saveRD in place and under a new name (each written through
// to the disk), for comparison with the read, and in place once more after a change to every
// trace (every block of records is rewritten, its old bytes kept to take the save back).
//
//   bench_radargramload [--traces N] [--runs N] [--threads N]
#include "application.h"
#include "catseconds.h"
#include "pagecacheread.h"
#include "parallelfor.h"
#include "undoring.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {

// Opens the file for reading and gives its size; -1 when it cannot be opened.
int openSized(const QString &path, off_t &size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        size = ::lseek(fd, 0, SEEK_END);
        ::lseek(fd, 0, SEEK_SET);
    }
    return fd;
}

double readWholeFile(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    off_t size = 0;
    const int fd = openSized(path, size);
    if (fd < 0)
        return -1;
    std::unique_ptr<char[]> buffer(new char[size_t(size)]);
    const ssize_t n = ::read(fd, buffer.get(), size_t(size));
    ::close(fd);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return n == size ? seconds : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QString modules = root.filePath(QStringLiteral("Modules"));
    QDir().mkpath(modules);
    QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &title, const QString &text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    });
    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv, CApplication::Environment{modules, QStringLiteral("/nonexistent"), QString()});

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("traces"), QStringLiteral("Traces per channel."), QStringLiteral("N"), QStringLiteral("50000")});
    parser.addOption({QStringLiteral("threads"), QStringLiteral("Threads a load may use (0: all cores)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each."), QStringLiteral("N"), QStringLiteral("5")});
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    parser.process(args);

    const QString file = root.filePath(QStringLiteral("bench.gpr2"));
    QProcess gen;
    gen.start(QStringLiteral(VX_DEMOGEN),
              {QStringLiteral("--out"), file, QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--traces"),
               parser.value(QStringLiteral("traces")), QStringLiteral("--samples"), QStringLiteral("512"),
               QStringLiteral("--seed"), QStringLiteral("7")});
    if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
        std::fprintf(stderr, "vx_demogen failed: %s\n", gen.readAllStandardError().constData());
        return 1;
    }
    const double megabytes = QFileInfo(file).size() / 1e6;
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());
    vxdsp::ParallelFor::setThreadCount(parser.value(QStringLiteral("threads")).toInt());

    if (qEnvironmentVariableIsSet("BENCH_NO_GPS"))
        QFile::remove(root.filePath(QStringLiteral("bench.gps")));
    readWholeFile(file); // warm the cache
    const size_t fileBytes = size_t(QFileInfo(file).size());
    const std::unique_ptr<char, HugePageMemory::Free> touched(static_cast<char *>(HugePageMemory::allocate(fileBytes)),
                                                              HugePageMemory::Free{fileBytes});
    if (!touched || readIntoHugePages(file, touched.get()) < 0)
        return 1;
    double bestRead = 1e9, bestHuge = 1e9;
    std::vector<double> loads, cached, cats;
    for (int r = 0; r < runs; ++r) {
        cats.push_back(catSeconds(file));
        bestRead = std::min(bestRead, readWholeFile(file));
        bestHuge = std::min(bestHuge, readIntoHugePages(file));
        cached.push_back(readIntoHugePages(file, touched.get()));
        QElapsedTimer timer;
        timer.start();
        if (!app.loadRD(file)) {
            std::fprintf(stderr, "loading failed\n");
            return 1;
        }
        loads.push_back(timer.nsecsElapsed() / 1e9);
    }
    const double bestLoad = *std::min_element(loads.begin(), loads.end());
    const double bestCached = *std::min_element(cached.begin(), cached.end());
    std::printf("file %.1f MB, %d traces x 2 channels x 512 samples, undo depth %d, %d threads\n", megabytes,
                app.m_traceCount, app.undoRing().depth(), vxdsp::ParallelFor::threadCount());
    std::printf("one read call : %8.3f s  %8.0f MB/s\n", bestRead, megabytes / bestRead);
    std::printf("huge-page 8 MB: %8.3f s  %8.0f MB/s\n", bestHuge, megabytes / bestHuge);
    std::printf("page cache    : %8.3f s  %8.0f MB/s  (8 MB reads into a buffer touched before; median %.3f s)\n",
                bestCached, megabytes / bestCached, median(cached));
    std::printf("loadRD        : %8.3f s  %8.0f MB/s  (%.0f %% of the read rate, %.2f x the huge-page read time; "
                "median %.3f s)\n",
                bestLoad, megabytes / bestLoad, 100.0 * bestRead / bestLoad, bestLoad / bestHuge, median(loads));
    std::printf("cat FILE      : %8.3f s  (from the page cache, one process; median %.3f s)\n",
                *std::min_element(cats.begin(), cats.end()), median(cats));
    std::printf("loadRD / cat: %.2f x (best), %.2f x (median)\n", bestLoad / *std::min_element(cats.begin(), cats.end()),
                median(loads) / median(cats));
    std::printf("loadRD / page cache: %.2f x (best), %.2f x (median)\n", bestLoad / bestCached,
                median(loads) / median(cached));

    // Every save as goes to the name the radargram does not have, so each run writes a new file.
    const QString other = root.filePath(QStringLiteral("bench-copy.gpr2"));
    double bestInPlace = 1e9, bestSaveAs = 1e9;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        if (!app.saveRD(QString(), true))
            return 1;
        bestInPlace = std::min(bestInPlace, timer.nsecsElapsed() / 1e9);
        timer.start();
        if (!app.saveRD(app.m_fileName == file ? other : file, true))
            return 1;
        bestSaveAs = std::min(bestSaveAs, timer.nsecsElapsed() / 1e9);
    }
    double bestChanged = 1e9;
    for (int r = 0; r < runs; ++r) {
        for (int c = 0; c < app.m_channelCount; ++c)
            for (int t = 0; t < app.m_traceCount; ++t)
                app.m_data[c][size_t(t) * size_t(app.m_sampleCount)] += 1.0f;
        QElapsedTimer timer;
        timer.start();
        if (!app.saveRD(QString(), true))
            return 1;
        bestChanged = std::min(bestChanged, timer.nsecsElapsed() / 1e9);
    }
    std::printf("save in place : %8.3f s  %8.0f MB/s\n", bestInPlace, megabytes / bestInPlace);
    std::printf("save as       : %8.3f s  %8.0f MB/s\n", bestSaveAs, megabytes / bestSaveAs);
    std::printf("save in place, every trace changed: %8.3f s  %8.0f MB/s\n", bestChanged, megabytes / bestChanged);
    return 0;
}
