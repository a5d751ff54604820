// What a viewer user waits for on a large radargram (two channels of 512 samples, made by
// vx_demogen with its companion files), each timed to the screen and set beside an anchor
// measured in the same run. "To the screen" is the moment the X server's screen took the picture
// it then kept (ScreenWatch reads the whole screen over and over from a thread of its own); the
// time of the log line the radargram view writes at the end of its paint is printed beside it.
//  - "VX_Viewer FILE": from starting the real program (a copy in a temporary suite tree, with the
//    debug log on) to the painted radargram on the screen, against `cat FILE > /dev/null` from
//    the page cache; with the program's peak resident memory against the file's size at the log
//    line and once the gained copy the load left to be made after the picture is whole (the log
//    line the program writes then), and the log's steps of the median run;
//  - File > Open, in this process with the viewer's own window, through the menu command and its
//    file dialog: the file chosen in the dialog, then from the dialog's accept (what Return
//    does) to the new radargram on the screen, again against cat. Two files of each size with
//    different ground take turns, so that every open changes the picture;
//  - energy analysis switched on and off (one channel shown): from the toggle to the final
//    screen, against the analysis itself (the time the view logs for it).
// Each is run --runs times (3); the best and the median are printed. Under an X server (xvfb-run
// -a, started here when there is no --offscreen) the program draws as on a screen; --offscreen
// has no screen to watch and times to the log line only.
//
//   bench_viewerwaits [--traces 10000,50000,200000] [--runs N] [--offscreen] [--no-open]
#include "application.h"
#include "catseconds.h"
#include "mainwindow.h"
#include "renderarea.h"
#include "screenwatch.h"
#include "underxvfb.h"

#include <QAction>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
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

// The screen holds its final picture once it has not changed for this long.
constexpr double kStillSeconds = 1.0;
// Before an action is timed the screen has settled for this long, so that no earlier change is
// taken for one of the action's.
constexpr double kSettledSeconds = 0.3;

// Waits until the screen has not changed for `seconds`, running this process's events when it
// has a window to draw; true at once without a screen to watch.
bool waitForStillScreen(const ScreenWatch *watch, double seconds, bool events)
{
    QElapsedTimer deadline;
    deadline.start();
    while (watch && deadline.elapsed() < 600000) {
        if (watch->stillFor() >= seconds)
            return true;
        if (events)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        else
            QThread::msleep(2);
    }
    return !watch;
}

struct ProgramRun
{
    // To the log line, and to the final screen (-1 without a screen).
    double seconds = -1;
    double screenSeconds = -1;
    std::vector<double> screenChanges;
    double peakMB = -1;
    // Peak resident memory once the whole gained copy is made (the program's peak).
    double donePeakMB = -1;
    QStringList log;
    int start = 0;
};

// Starts the program on `file` and waits for the painted radargram on the screen.
ProgramRun runProgram(const QString &root, const QString &file, const QString &platform, ScreenWatch *watch)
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
    waitForStillScreen(watch, kSettledSeconds, false);
    if (watch)
        watch->restart();
    run.start = QTime::currentTime().msecsSinceStartOfDay();
    viewer.start(root + QStringLiteral("/Modules/VX_Viewer"), {file});
    if (!viewer.waitForStarted(60000))
        return run;
    QElapsedTimer deadline;
    deadline.start();
    bool copyMade = false;
    while (deadline.elapsed() < 600000 && viewer.state() == QProcess::Running) {
        const QStringList lines = logLines(log);
        const int painted = timeOf(lines, kPainted);
        if (painted >= 0 && run.seconds < 0) {
            run.peakMB = peakMegabytes(viewer.processId());
            run.seconds = sinceStart(painted, run.start) / 1000.0;
            run.log = lines;
        }
        // A small radargram's copy is made with its picture: no line then.
        if (run.seconds >= 0 && !copyMade
            && (timeOf(lines, kCopyMade) >= 0 || deadline.elapsed() > 1000 * (30 + run.seconds))) {
            copyMade = true;
            run.donePeakMB = peakMegabytes(viewer.processId());
            run.log = lines;
        }
        if (copyMade && (!watch || watch->stillFor() >= kStillSeconds)) {
            if (watch) {
                run.screenSeconds = watch->lastChange();
                run.screenChanges = watch->changeTimes();
            }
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

// File > Open as a user goes through it: the menu command opens its dialog; once the dialog is
// on the screen the file is chosen in it and, with the screen settled, the dialog is accepted
// (what Return does), which loads the file before the command returns. `acceptedMs` gets the
// time of day of the accept; false when no dialog came.
bool openThroughDialog(QAction *open, const QString &file, ScreenWatch *watch, int &acceptedMs)
{
    bool chosen = false;
    bool accepted = false;
    QElapsedTimer sinceChosen;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (!chosen) {
            dialog->selectFile(file);
            chosen = true;
            sinceChosen.start();
            return;
        }
        // The dialog goes to the file's folder on its own time: a user reads it before Return.
        if (sinceChosen.elapsed() < 300 || (watch && watch->stillFor() < kSettledSeconds))
            return;
        if (!accepted) {
            accepted = true;
            if (watch)
                watch->restart();
            acceptedMs = QTime::currentTime().msecsSinceStartOfDay();
        }
        // Again while it stays open: the command returns only when it is gone.
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, as its Open button calls it
    });
    driver.start();
    // The command runs the dialog's own event loop: the driver acts from inside it.
    QTimer::singleShot(0, open, &QAction::trigger);
    QElapsedTimer deadline;
    deadline.start();
    while (!accepted && deadline.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return accepted;
}

// The log's steps of a run, each from the start of the program.
void printSteps(const QStringList &log, int start, const std::vector<double> &screenChanges)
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
    if (!screenChanges.empty()) {
        std::printf("  screen changed at");
        for (double t : screenChanges)
            std::printf(" %.3f", t);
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
    // A blinking text cursor in the file dialog would keep the screen from ever settling.
    QGuiApplication::styleHints()->setCursorFlashTime(0);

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
    const bool withOpen = !parser.isSet(QStringLiteral("no-open"));

    std::unique_ptr<ScreenWatch> screen;
    if (onXvfb) {
        screen = std::make_unique<ScreenWatch>();
        if (!screen->valid()) {
            std::fprintf(stderr, "bench_viewerwaits: cannot read the X server's screen\n");
            return 1;
        }
    }
    ScreenWatch *watch = screen.get();
    const char *to = watch ? "screen" : "log line";

    std::vector<int> sizes;
    for (const QString &s : parser.value(QStringLiteral("traces")).split(QLatin1Char(',')))
        if (s.toInt() > 0)
            sizes.push_back(s.toInt());
    // Of each size the survey the program starts on and, for File > Open, one of other ground.
    QStringList files, others;
    for (int traces : sizes) {
        for (int seed : {7, 8}) {
            if (seed == 8 && !withOpen)
                continue;
            const QString file = data.filePath(QStringLiteral("survey%1_%2.gpr2").arg(traces).arg(seed));
            QProcess gen;
            gen.start(QStringLiteral(VX_DEMOGEN),
                      {QStringLiteral("--out"), file, QStringLiteral("--channels"), QStringLiteral("2"),
                       QStringLiteral("--traces"), QString::number(traces), QStringLiteral("--samples"),
                       QStringLiteral("512"), QStringLiteral("--seed"), QString::number(seed)});
            if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
                std::fprintf(stderr, "bench_viewerwaits: vx_demogen failed: %s\n", gen.readAllStandardError().constData());
                return 1;
            }
            (seed == 7 ? files : others) << file;
            catSeconds(file); // into the page cache
        }
    }

    std::printf("VX_Viewer FILE (%s) to the painted radargram on the %s, 2 channels x 512 samples, %d runs: "
                "best / median\n",
                qPrintable(platform), to, runs);
    std::printf("  %8s %8s %17s %17s %17s %15s %13s %13s\n", "traces", "file MB", "cat s", "screen s", "log line s",
                "x cat", "peak x file", "at the end");
    for (size_t k = 0; k < sizes.size(); ++k) {
        const double fileMB = QFileInfo(files[int(k)]).size() / 1e6;
        Figures cat, picture, logged, ratio, peak, donePeak;
        std::vector<ProgramRun> done;
        for (int r = 0; r < runs; ++r) {
            const double c = catSeconds(files[int(k)]);
            ProgramRun run = runProgram(program.path(), files[int(k)], platform, watch);
            if (run.seconds < 0 || (watch && run.screenSeconds < 0)) {
                std::fprintf(stderr, "bench_viewerwaits: the program painted no radargram\n");
                return 1;
            }
            const double s = watch ? run.screenSeconds : run.seconds;
            cat.add(c);
            picture.add(s);
            logged.add(run.seconds);
            ratio.add(s / c);
            peak.add(run.peakMB / fileMB);
            donePeak.add(qMax(run.peakMB, run.donePeakMB) / fileMB);
            done.push_back(std::move(run));
        }
        std::printf("  %8d %8.1f %8.3f / %6.3f %8.3f / %6.3f %8.3f / %6.3f %6.1f / %6.1f %5.2f / %5.2f %5.2f / %5.2f\n",
                    sizes[k], fileMB, cat.best(), cat.median(), picture.best(), picture.median(), logged.best(),
                    logged.median(), ratio.best(), ratio.median(), peak.best(), peak.median(), donePeak.best(),
                    donePeak.median());
        std::sort(done.begin(), done.end(), [](const ProgramRun &a, const ProgramRun &b) { return a.seconds < b.seconds; });
        printSteps(done[done.size() / 2].log, done[done.size() / 2].start, done[done.size() / 2].screenChanges);
        std::fflush(stdout);
    }
    if (!withOpen)
        return 0;

    CMainWindow window;
    window.showMaximized();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    waitForStillScreen(watch, kSettledSeconds, true);
    const QString log = own.path() + QStringLiteral("/Modules/VX_Viewer.log");
    QAction *open = window.action(QStringLiteral("openAct"));
    if (!open) {
        std::fprintf(stderr, "bench_viewerwaits: no File > Open action\n");
        return 1;
    }

    std::printf("File > Open (this process's window%s) to the painted radargram on the %s, %d runs: best / median\n",
                onXvfb ? ", through its dialog: from the dialog's accept" : ": from the call", to, runs);
    std::printf("  %8s %17s %17s %17s %15s\n", "traces", "cat s", "open s", "log line s", "x cat");
    QString shown;
    for (size_t k = 0; k < sizes.size(); ++k) {
        Figures cat, opened, logged, ratio;
        QStringList lastLog;
        int lastStart = 0;
        std::vector<double> lastChanges;
        for (int r = 0; r < runs; ++r) {
            // Never the radargram on the screen: an open that leaves the picture as it was could
            // not be seen.
            const QString file = shown == files[int(k)] ? others[int(k)] : files[int(k)];
            const double c = catSeconds(file);
            const QStringList earlier = logLines(log);
            const int before = countOf(earlier, kPainted);
            int start = 0;
            if (onXvfb) {
                waitForStillScreen(watch, kSettledSeconds, true);
                if (!openThroughDialog(open, file, watch, start)) {
                    std::fprintf(stderr, "bench_viewerwaits: File > Open showed no dialog\n");
                    return 1;
                }
            } else {
                start = QTime::currentTime().msecsSinceStartOfDay();
                window.openFileAndRefresh(file);
            }
            const int painted = waitForLogLine(log, kPainted, before);
            if (painted < 0 || !window.renderArea()->isVisible() || !waitForStillScreen(watch, kStillSeconds, true)
                || (watch && watch->changes() == 0)) {
                std::fprintf(stderr, "bench_viewerwaits: File > Open painted no radargram\n");
                return 1;
            }
            shown = file;
            const double l = sinceStart(painted, start) / 1000.0;
            const double s = watch ? watch->lastChange() : l;
            cat.add(c);
            opened.add(s);
            logged.add(l);
            ratio.add(s / c);
            lastLog = logLines(log).mid(earlier.size());
            lastStart = start;
            if (watch)
                lastChanges = watch->changeTimes();
        }
        std::printf("  %8d %8.3f / %6.3f %8.3f / %6.3f %8.3f / %6.3f %6.1f / %6.1f\n", sizes[k], cat.best(), cat.median(),
                    opened.best(), opened.median(), logged.best(), logged.median(), ratio.best(), ratio.median());
        printSteps(lastLog, lastStart, lastChanges);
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
    std::printf("energy analysis of %d traces x 512 samples switched on and off, to the repainted radargram on the "
                "%s, %d runs: best / median\n",
                sizes.back(), to, runs);
    std::printf("  %17s %17s %17s %15s %17s %17s %15s\n", "analysis s", "on s", "on, log line s", "x analysis", "off s",
                "off, log line s", "x analysis");
    Figures analysis, on, onLogged, onRatio, off, offLogged, offRatio;
    std::vector<double> changes[2];
    for (int r = 0; r < runs; ++r) {
        for (bool switchOn : {true, false}) {
            waitForStillScreen(watch, kSettledSeconds, true);
            const int before = countOf(logLines(log), kPainted);
            if (watch)
                watch->restart();
            const int start = QTime::currentTime().msecsSinceStartOfDay();
            energy->trigger();
            const int painted = waitForLogLine(log, kPainted, before);
            if (painted < 0 || energy->isChecked() != switchOn || !waitForStillScreen(watch, kStillSeconds, true)
                || (watch && watch->changes() == 0)) {
                std::fprintf(stderr, "bench_viewerwaits: energy analysis did not switch\n");
                return 1;
            }
            const double l = sinceStart(painted, start) / 1000.0;
            const double s = watch ? watch->lastChange() : l;
            if (watch)
                changes[switchOn ? 1 : 0] = watch->changeTimes();
            if (switchOn) {
                const double a = lastAnalysisSeconds(log);
                analysis.add(a);
                on.add(s);
                onLogged.add(l);
                onRatio.add(s / a);
            } else {
                off.add(s);
                offLogged.add(l);
                offRatio.add(s / analysis.values.back());
            }
        }
    }
    std::printf("  %8.3f / %6.3f %8.3f / %6.3f %8.3f / %6.3f %6.2f / %6.2f %8.3f / %6.3f %8.3f / %6.3f %6.2f / %6.2f\n",
                analysis.best(), analysis.median(), on.best(), on.median(), onLogged.best(), onLogged.median(),
                onRatio.best(), onRatio.median(), off.best(), off.median(), offLogged.best(), offLogged.median(),
                offRatio.best(), offRatio.median());
    for (bool switchOn : {true, false}) {
        if (changes[switchOn ? 1 : 0].empty())
            continue;
        std::printf("    last run %s: screen changed at", switchOn ? "on" : "off");
        for (double t : changes[switchOn ? 1 : 0])
            std::printf(" %.3f", t);
        std::printf("\n");
    }
    if (watch)
        std::printf("the screen was read every %.1f ms (the last such period): a time to the screen is late by at most "
                    "that\n",
                    watch->period() * 1000);
    return 0;
}
