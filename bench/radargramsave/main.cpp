// Saves a demo radargram of 2 channels x 50,000 traces x 512 samples (made by vx_demogen) with
// CApplication::saveRD in place and under a new name, and copies the same file with one read and
// one write call; warm cache, best of several runs. Both saves should stay near the copy's rate.
//
//   bench_radargramsave [--traces N] [--runs N]
#include "application.h"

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
#include <unistd.h>

namespace {

// Holds the whole file in one buffer and returns the seconds from before the opens to after both
// closes, or -1 when an open, the full-length read or write, or the sync fails. main looks only at
// the sign, because best() times the call from outside.
double copyWholeFile(const QString &from, const QString &to)
{
    QElapsedTimer timer;
    timer.start();
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0)
        return -1;
    // The offset at the end is the file size. The seek back to the start is needed, or the read
    // would begin at the end and return 0 bytes.
    const off_t size = ::lseek(in, 0, SEEK_END);
    ::lseek(in, 0, SEEK_SET);
    // Plain new[] leaves the bytes uninitialised, where std::make_unique would first zero the
    // whole buffer inside the timed part.
    std::unique_ptr<char[]> buffer(new char[size_t(size)]);
    // A short count is a failure, and each step runs only if the one before it succeeded. The
    // fsync is part of the measured time, so the rate includes flushing the copy to storage.
    const bool copied = ::read(in, buffer.get(), size_t(size)) == size && ::write(out, buffer.get(), size_t(size)) == size
        && ::fsync(out) == 0;
    ::close(in);
    ::close(out);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return copied ? seconds : -1;
}

// Returns the shortest wall-clock time of the runs in seconds: 0.30, 0.25 and 0.28 give 0.25. The
// first step that returns false ends the series with -1, so a result below zero means failure.
template <typename F>
double best(int runs, F &&step)
{
    double fastest = 1e9;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        if (!step())
            return -1;
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e9);
    }
    return fastest;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared before the application, so it is destroyed after it and the folder is removed last.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QString modules = root.filePath(QStringLiteral("Modules"));
    QDir().mkpath(modules);
    QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
    // Qt picks its platform plugin while the application object is constructed, so this must be
    // set before that; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &title, const QString &text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    });
    // Qt keeps references to argc and argv, so both locals must outlive app. Only the program name
    // goes in; the benchmark's own options are parsed separately below.
    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv, CApplication::Environment{modules, QStringLiteral("/nonexistent"), QString()});

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("traces"), QStringLiteral("Traces per channel."), QStringLiteral("N"), QStringLiteral("50000")});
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
    // Allows ten minutes, since QProcess waits only 30 seconds by default. A generator that cannot
    // be started also ends up here.
    if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
        std::fprintf(stderr, "vx_demogen failed: %s\n", gen.readAllStandardError().constData());
        return 1;
    }
    if (!app.loadRD(file)) {
        std::fprintf(stderr, "loading failed\n");
        return 1;
    }
    const double megabytes = QFileInfo(file).size() / 1e6;
    // Text that is no number converts to 0, which is raised to 1, so best() runs its step at least
    // once.
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());
    const QString copy = root.filePath(QStringLiteral("copy.gpr2"));
    const QString other = root.filePath(QStringLiteral("other.gpr2"));

    const double copied = best(runs, [&] { return copyWholeFile(file, copy) >= 0; });
    const double inPlace = best(runs, [&] { return app.saveRD(QString(), true); });
    // Each run saves the radargram under the other name, so every run is a save as.
    bool toOther = true;
    // Five runs write other, file, other, file, other. The flag flips after each attempt, and
    // best() stops at the first failed one.
    const double saveAs = best(runs, [&] {
        const bool saved = app.saveRD(toOther ? other : file, true);
        toOther = !toOther;
        return saved;
    });
    if (inPlace < 0 || saveAs < 0) {
        std::fprintf(stderr, "saving failed\n");
        return 1;
    }
    std::printf("file %.1f MB, %d traces x 2 channels x 512 samples\n", megabytes, app.m_traceCount);
    std::printf("read + write : %8.3f s  %8.0f MB/s\n", copied, megabytes / copied);
    // The file size cancels out of the percentage: a copy of 0.20 s against a save of 0.25 s gives
    // 80 %.
    std::printf("save in place: %8.3f s  %8.0f MB/s  (%.0f %% of the copy rate)\n", inPlace, megabytes / inPlace,
                100.0 * copied / inPlace);
    std::printf("save as      : %8.3f s  %8.0f MB/s  (%.0f %% of the copy rate)\n", saveAs, megabytes / saveAs,
                100.0 * copied / saveAs);
    return 0;
}
