// What a viewer user waits for on a large radargram (two channels of 512 samples, made by
// vx_demogen with its companion files), each timed whole and set beside an anchor measured in the
// same run:
//  - "VX_Viewer FILE": from starting the real program (a copy in a temporary suite tree, with the
//    debug log on) to the log line the radargram view writes when it has painted the radargram,
//    against `cat FILE > /dev/null` from the page cache; with the program's peak resident memory
//    against the file's size at that moment and once the gained copy the load left to be made
//    after the picture is whole (the log line the program writes then), and the log's steps of
//    the median run;
//  - File > Open, in this process with the viewer's own window (what the menu command does after
//    its dialog): from the call to the painted radargram, again against cat;
//  - energy analysis switched on and off (one channel shown): from the toggle to the repainted
//    radargram, against the analysis itself (the time the view logs for it).
// Each is run --runs times (3); the best and the median are printed. Under an X server (xvfb-run
// -a, started here when there is no --offscreen) the program draws as on a screen.
//
//   bench_viewerwaits [--traces 10000,50000,200000] [--runs N] [--offscreen] [--no-open]
#include "application.h"
#include "catseconds.h"
#include "mainwindow.h"
#include "renderarea.h"
#include "underxvfb.h"

#include <QAction>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

const QString kPainted = QStringLiteral("Radargram painted");
// Written when the gained copy a load left to be made after the first picture is complete.
const QString kCopyMade = QStringLiteral("Gained copy made");

struct Figures
{
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double best() const { return values.empty() ? -1 : *std::min_element(values.begin(), values.end()); }
    double median() const
    {
        if (values.empty())
            return -1;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// Milliseconds since midnight of a log line ("dd.MM.yy hh:mm:ss.zzz text"); -1 when it has none.
int lineTime(const QString &line)
{
    const QTime t = QTime::fromString(line.mid(9, 12), QStringLiteral("hh:mm:ss.zzz"));
    return t.isValid() ? t.msecsSinceStartOfDay() : -1;
}

int sinceStart(int ms, int start)
{
    int d = ms - start;
    if (d < -43200000)
        d += 86400000; // past midnight
    return d;
}

QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The time of the first line from `from` on that holds `text`; -1 when none does.
int timeOf(const QStringList &lines, const QString &text, int from = 0)
{
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].contains(text))
            return lineTime(lines[i]);
    return -1;
}

int countOf(const QStringList &lines, const QString &text)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(text); }));
}

// Peak resident memory of a process in MB, from /proc; -1 when it cannot be read.
double peakMegabytes(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024 / 1e6;
    return -1;
}

// A suite tree the program can run from: its own copy of VX_Viewer (the program finds its files
// beside itself), links to the palettes, libraries and resources of the build, and a settings
// file with the debug log on and a language chosen (without one the first start saves the
// settings, which a user's later starts do not).
bool makeSuite(const QString &root)
{
    const QString modules = root + QStringLiteral("/Modules");
    if (!QDir().mkpath(modules))
        return false;
    QFile cfg(root + QStringLiteral("/VX.cfg"));
    if (!cfg.open(QIODevice::WriteOnly) || cfg.write("DebugLog=Yes\r\nLanguage=en\r\n") < 0)
        return false;
    cfg.close();
    const QDir built(QStringLiteral(VX_MODULES_DIR));
    for (const QFileInfo &info : built.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString name = info.fileName();
        if (name == QLatin1String("VX_Viewer") || name.endsWith(QLatin1String(".log"))
            || name.endsWith(QLatin1String(".cfg")) || name == QLatin1String("DataStorage"))
            continue;
        if (!QFile::link(info.absoluteFilePath(), modules + QLatin1Char('/') + name))
            return false;
    }
    QFile::link(QStringLiteral(VX_SUITE_DIR "/VX_Main.rcc"), root + QStringLiteral("/VX_Main.rcc"));
    return QFile::copy(built.filePath(QStringLiteral("VX_Viewer")), modules + QStringLiteral("/VX_Viewer"));
}

struct ProgramRun
{
    double seconds = -1;
    double peakMB = -1;
    // Peak resident memory once the whole gained copy is made (the program's peak).
    double donePeakMB = -1;
    QStringList log;
    int start = 0;
};

// Starts the program on `file` and waits for the painted radargram.
ProgramRun runProgram(const QString &root, const QString &file, const QString &platform)
{
    ProgramRun run;
    const QString log = root + QStringLiteral("/Modules/VX_Viewer.log");
    QFile::remove(log);
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    QDir().mkpath(root + QStringLiteral("/tmp"));
    viewer.setProcessEnvironment(env);
    viewer.setWorkingDirectory(root + QStringLiteral("/tmp"));
    viewer.setStandardOutputFile(QProcess::nullDevice());
    viewer.setStandardErrorFile(QProcess::nullDevice());
    run.start = QTime::currentTime().msecsSinceStartOfDay();
    viewer.start(root + QStringLiteral("/Modules/VX_Viewer"), {file});
    if (!viewer.waitForStarted(60000))
        return run;
    QElapsedTimer deadline;
    deadline.start();
    while (deadline.elapsed() < 600000 && viewer.state() == QProcess::Running) {
        const QStringList lines = logLines(log);
        const int painted = timeOf(lines, kPainted);
        if (painted >= 0 && run.seconds < 0) {
            run.peakMB = peakMegabytes(viewer.processId());
            run.seconds = sinceStart(painted, run.start) / 1000.0;
            run.log = lines;
        }
        // A small radargram's copy is made with its picture: no line then.
        if (run.seconds >= 0 && (timeOf(lines, kCopyMade) >= 0 || deadline.elapsed() > 1000 * (30 + run.seconds))) {
            run.donePeakMB = peakMegabytes(viewer.processId());
            run.log = lines;
            break;
        }
        QThread::msleep(2);
    }
    viewer.terminate();
    if (!viewer.waitForFinished(60000)) {
        viewer.kill();
        viewer.waitForFinished(10000);
    }
    return run;
}

// The log's steps of a run, each from the start of the program.
void printSteps(const QStringList &log, int start)
{
    const struct
    {
        const char *text;
        const char *name;
    } steps[] = {{"Load file:", "load starts"},
                 {"Undo depth:", "traces read"},
                 {"Gain profile loaded", "companions read"},
                 {"SPP pos[", "gain starts"},
                 {"Try to recreate images", "images asked for"},
                 {"Create image:", "images built"},
                 {"Radargram painted", "painted"},
                 {"Gained copy made", "gained copy made"}};
    std::printf("    steps of one run (s from the start):");
    for (const auto &s : steps) {
        const int t = timeOf(log, QString::fromLatin1(s.text));
        if (t >= 0)
            std::printf("  %s %.3f", s.name, sinceStart(t, start) / 1000.0);
    }
    std::printf("\n");
}

// Runs events until the log holds more than `before` lines with `text`; the time of the last one.
int waitForLogLine(const QString &log, const QString &text, int before)
{
    QElapsedTimer deadline;
    deadline.start();
    while (deadline.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QStringList lines = logLines(log);
        if (countOf(lines, text) > before) {
            for (int i = lines.size() - 1; i >= 0; --i)
                if (lines[i].contains(text))
                    return lineTime(lines[i]);
        }
    }
    return -1;
}

double lastAnalysisSeconds(const QString &log)
{
    static const QRegularExpression analysed(QStringLiteral("Energy analyze: (\\d+) mc"));
    const QStringList lines = logLines(log);
    for (int i = lines.size() - 1; i >= 0; --i) {
        const QRegularExpressionMatch m = analysed.match(lines[i]);
        if (m.hasMatch())
            return m.captured(1).toDouble() / 1000.0;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    bool offscreen = false;
    for (int i = 1; i < argc; ++i)
        offscreen = offscreen || std::strcmp(argv[i], "--offscreen") == 0;
    if (!offscreen && !underXvfb(argc, argv, "1920x1080x24"))
        return 1;
    const bool onXvfb = argc >= 2 && std::strcmp(argv[1], "--under-xvfb") == 0;
    const QString platform = onXvfb ? QStringLiteral("xcb") : QStringLiteral("offscreen");
    qputenv("QT_QPA_PLATFORM", platform.toLatin1());

    // This process's own viewer (File > Open, energy analysis) lives in a suite tree of its own.
    QTemporaryDir own;
    QTemporaryDir program;
    QTemporaryDir data;
    if (!own.isValid() || !program.isValid() || !data.isValid() || !makeSuite(own.path()) || !makeSuite(program.path())) {
        std::fprintf(stderr, "bench_viewerwaits: cannot make the suite trees\n");
        return 1;
    }
    qputenv("VX_SUSI_LIBRARY", "/nonexistent/libSUSI-4.00.so");
    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{own.path() + QStringLiteral("/Modules"),
                                               QStringLiteral("/nonexistent/libSUSI-4.00.so"), QString()});
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &title, const QString &text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    });

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("traces"), QStringLiteral("Trace counts per channel."), QStringLiteral("LIST"),
                      QStringLiteral("10000,50000,200000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each."), QStringLiteral("N"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("offscreen"), QStringLiteral("No X server.")});
    parser.addOption({QStringLiteral("under-xvfb"), QStringLiteral("Started by xvfb-run.")});
    parser.addOption({QStringLiteral("no-open"), QStringLiteral("Only the program from its command line.")});
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    parser.process(args);
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());

    std::vector<int> sizes;
    for (const QString &s : parser.value(QStringLiteral("traces")).split(QLatin1Char(',')))
        if (s.toInt() > 0)
            sizes.push_back(s.toInt());
    QStringList files;
    for (int traces : sizes) {
        const QString file = data.filePath(QStringLiteral("survey%1.gpr2").arg(traces));
        QProcess gen;
        gen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), file, QStringLiteral("--channels"),
                                               QStringLiteral("2"), QStringLiteral("--traces"), QString::number(traces),
                                               QStringLiteral("--samples"), QStringLiteral("512"),
                                               QStringLiteral("--seed"), QStringLiteral("7")});
        if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
            std::fprintf(stderr, "bench_viewerwaits: vx_demogen failed: %s\n", gen.readAllStandardError().constData());
            return 1;
        }
        files << file;
        catSeconds(file); // into the page cache
    }

    std::printf("VX_Viewer FILE (%s) to the painted radargram, 2 channels x 512 samples, %d runs: best / median\n",
                qPrintable(platform), runs);
    std::printf("  %8s %8s %17s %17s %15s %13s %13s\n", "traces", "file MB", "cat s", "program s", "x cat",
                "peak x file", "at the end");
    for (size_t k = 0; k < sizes.size(); ++k) {
        const double fileMB = QFileInfo(files[int(k)]).size() / 1e6;
        Figures cat, picture, ratio, peak, donePeak;
        std::vector<ProgramRun> done;
        for (int r = 0; r < runs; ++r) {
            const double c = catSeconds(files[int(k)]);
            ProgramRun run = runProgram(program.path(), files[int(k)], platform);
            if (run.seconds < 0) {
                std::fprintf(stderr, "bench_viewerwaits: the program painted no radargram\n");
                return 1;
            }
            cat.add(c);
            picture.add(run.seconds);
            ratio.add(run.seconds / c);
            peak.add(run.peakMB / fileMB);
            donePeak.add(qMax(run.peakMB, run.donePeakMB) / fileMB);
            done.push_back(std::move(run));
        }
        std::printf("  %8d %8.1f %8.3f / %6.3f %8.3f / %6.3f %6.1f / %6.1f %5.2f / %5.2f %5.2f / %5.2f\n", sizes[k],
                    fileMB, cat.best(), cat.median(), picture.best(), picture.median(), ratio.best(), ratio.median(),
                    peak.best(), peak.median(), donePeak.best(), donePeak.median());
        std::sort(done.begin(), done.end(), [](const ProgramRun &a, const ProgramRun &b) { return a.seconds < b.seconds; });
        printSteps(done[done.size() / 2].log, done[done.size() / 2].start);
        std::fflush(stdout);
    }
    if (parser.isSet(QStringLiteral("no-open")))
        return 0;

    CMainWindow window;
    window.showMaximized();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QString log = own.path() + QStringLiteral("/Modules/VX_Viewer.log");

    std::printf("File > Open (this process's window) to the painted radargram, %d runs: best / median\n", runs);
    std::printf("  %8s %17s %17s %15s\n", "traces", "cat s", "open s", "x cat");
    for (size_t k = 0; k < sizes.size(); ++k) {
        Figures cat, open, ratio;
        QStringList lastLog;
        int lastStart = 0;
        for (int r = 0; r < runs; ++r) {
            const double c = catSeconds(files[int(k)]);
            const QStringList earlier = logLines(log);
            const int before = countOf(earlier, kPainted);
            const int start = QTime::currentTime().msecsSinceStartOfDay();
            window.openFileAndRefresh(files[int(k)]);
            const int painted = waitForLogLine(log, kPainted, before);
            if (painted < 0 || !window.renderArea()->isVisible()) {
                std::fprintf(stderr, "bench_viewerwaits: File > Open painted no radargram\n");
                return 1;
            }
            const double s = sinceStart(painted, start) / 1000.0;
            cat.add(c);
            open.add(s);
            ratio.add(s / c);
            lastLog = logLines(log).mid(earlier.size());
            lastStart = start;
        }
        std::printf("  %8d %8.3f / %6.3f %8.3f / %6.3f %6.1f / %6.1f\n", sizes[k], cat.best(), cat.median(), open.best(),
                    open.median(), ratio.best(), ratio.median());
        printSteps(lastLog, lastStart);
        std::fflush(stdout);
    }

    // The largest radargram is open: one channel shown, energy analysis on and off.
    QAction *oneChannel = window.action(QStringLiteral("viewMode1Act"));
    QAction *energy = window.action(QStringLiteral("eaAct"));
    if (!oneChannel || !energy) {
        std::fprintf(stderr, "bench_viewerwaits: no view-mode or energy-analysis action\n");
        return 1;
    }
    oneChannel->trigger();
    waitForLogLine(log, kPainted, countOf(logLines(log), kPainted));
    std::printf("energy analysis of %d traces x 512 samples switched on and off, to the repainted radargram, %d runs: "
                "best / median\n",
                sizes.back(), runs);
    std::printf("  %17s %17s %15s %17s %15s\n", "analysis s", "on s", "x analysis", "off s", "x analysis");
    Figures analysis, on, onRatio, off, offRatio;
    for (int r = 0; r < runs; ++r) {
        for (bool switchOn : {true, false}) {
            const int before = countOf(logLines(log), kPainted);
            const int start = QTime::currentTime().msecsSinceStartOfDay();
            energy->trigger();
            const int painted = waitForLogLine(log, kPainted, before);
            if (painted < 0 || energy->isChecked() != switchOn) {
                std::fprintf(stderr, "bench_viewerwaits: energy analysis did not switch\n");
                return 1;
            }
            const double s = sinceStart(painted, start) / 1000.0;
            if (switchOn) {
                const double a = lastAnalysisSeconds(log);
                analysis.add(a);
                on.add(s);
                onRatio.add(s / a);
            } else {
                off.add(s);
                offRatio.add(s / analysis.values.back());
            }
        }
    }
    std::printf("  %8.3f / %6.3f %8.3f / %6.3f %6.2f / %6.2f %8.3f / %6.3f %6.2f / %6.2f\n", analysis.best(),
                analysis.median(), on.best(), on.median(), onRatio.best(), onRatio.median(), off.best(), off.median(),
                offRatio.best(), offRatio.median());
    return 0;
}
