// Loads a demo radargram of 2 channels x 50,000 traces x 512 samples (made by vx_demogen) with
// CApplication::loadRD, and reads the same file into a new buffer with one read call; both with
// a warm cache, best of several runs, and into a huge-page buffer in 8 MB reads. Loading should
// be at least as fast as the one read and within 2 x of the huge-page read.
// The page-cache read is the same file read in 8 MB blocks into one buffer touched before, the
// cost of the bytes alone; loading (which has to fill new memory) should stay within 2 x of it.
// The anchor of the whole load is `cat FILE > /dev/null` of the same file from the page cache,
// timed in each run before the load: the same bytes read by another program.
// Then saves it with CApplication::saveRD in place after a change to one trace and after a
// change to every trace, and under a new name (each written through to the disk), beside `cp`
// of the file followed by an fsync of the copy.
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
#include <QThread>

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

// `cp SOURCE TARGET` by the system's own program, then the copy flushed to the disk with
// fsync: seconds for both; -1 when either failed.
double copySyncSeconds(const QString &source, const QString &target)
{
    QElapsedTimer timer;
    timer.start();
    QProcess cp;
    cp.start(QStringLiteral("/bin/cp"), {source, target});
    if (!cp.waitForFinished(600000) || cp.exitStatus() != QProcess::NormalExit || cp.exitCode() != 0)
        return -1;
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced ? timer.nsecsElapsed() / 1e9 : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Options first: a wrong one ends the program before it has made anything to remove.
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("traces"), QStringLiteral("Traces per channel."), QStringLiteral("N"), QStringLiteral("50000")});
    parser.addOption({QStringLiteral("threads"), QStringLiteral("Threads a load may use (0: all cores)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each."), QStringLiteral("N"), QStringLiteral("5")});
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(args)) {
        std::fprintf(stderr, "%s\nusage: bench_radargramload [--traces N] [--runs N] [--threads N]\n",
                     qPrintable(parser.errorText()));
        return 2;
    }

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
    ::sync(); // the new files written back now, not during a timed step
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
    // Saves of few changes (one sample of one trace) and of every trace changed, in place, are
    // set beside `cp FILE COPY` followed by an fsync of the copy: the least a crash-safe save of
    // the whole file can cost. Runs of each kind alternate, so a busy moment of a shared machine
    // falls on all of them alike; best and median are given.
    const QString other = root.filePath(QStringLiteral("bench-copy.gpr2"));
    const QString copy = root.filePath(QStringLiteral("cp-copy.gpr2"));
    std::vector<double> fewChanged, allChanged, saveAs, cps;
    // A save that replaces a file lets go of the old one after its end, and the disk then frees
    // its blocks (told of each where the file system discards them): left a moment for that, so
    // that it does not fall on the step that follows, as the copy's own removal does not either.
    const auto settle = [] { QThread::msleep(300); };
    for (int r = 0; r < runs; ++r) {
        const QString current = app.m_fileName;
        settle();
        cps.push_back(copySyncSeconds(current, copy));
        QFile::remove(copy);

        app.m_data[0][size_t(r % app.m_traceCount) * size_t(app.m_sampleCount)] += 1.0f;
        settle();
        QElapsedTimer timer;
        timer.start();
        if (!app.saveRD(QString(), true))
            return 1;
        fewChanged.push_back(timer.nsecsElapsed() / 1e9);

        for (int c = 0; c < app.m_channelCount; ++c)
            for (int t = 0; t < app.m_traceCount; ++t)
                app.m_data[c][size_t(t) * size_t(app.m_sampleCount)] += 1.0f;
        settle();
        timer.start();
        if (!app.saveRD(QString(), true))
            return 1;
        allChanged.push_back(timer.nsecsElapsed() / 1e9);

        settle();
        timer.start();
        if (!app.saveRD(current == file ? other : file, true))
            return 1;
        saveAs.push_back(timer.nsecsElapsed() / 1e9);
    }
    auto row = [&](const char *name, const std::vector<double> &v) {
        const double best = *std::min_element(v.begin(), v.end());
        std::printf("%-38s: %8.3f s best, %8.3f s median, %8.3f s worst  %6.0f MB/s\n", name, best, median(v),
                    *std::max_element(v.begin(), v.end()), megabytes / best);
    };
    row("cp FILE COPY + fsync COPY", cps);
    row("save in place, one trace changed", fewChanged);
    row("save in place, every trace changed", allChanged);
    row("save as", saveAs);
    std::printf("save in place / cp+fsync (medians): one trace %.2f x, every trace %.2f x\n",
                median(fewChanged) / median(cps), median(allChanged) / median(cps));
    return 0;
}
