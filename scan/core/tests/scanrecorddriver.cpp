// Runs the acquisition program's application object in a prepared suite tree against a radar
// unit on 127.0.0.1 and plays a list of operator actions, for the recording tests, which run
// it as a child process (one application object per process; the viewer's loader, which reads
// the result back, has an application object of its own).
//
//   scanrecorddriver ROOT PORT ACTIONS [FSIZE] -- program arguments...
//
// ACTIONS, comma-separated: "start" and "stop" (the record key), "wait:MS" (events run),
// "block:MS" (the GUI thread sleeps), "traces:N" (events run until the file holds N records),
// "shot" (prints the screenshot name), "drain" (waits up to 10 s for packed folders to go),
// "cap:N" (records per file), "voice:N" (voice-note action N), "photocam" (the photo camera is
// started, as the scan window does after it is built), "photo" (the photo key), "status:ID=V"
// (status table entry ID set to V, as the direction key Ctrl+F9 sets entry 24), "touch:PATH"
// (an empty file made at PATH, a cue for a simulator that waits for it), "folder:PATH" (a folder
// made at PATH in place of any file there, so that a file of that name cannot be made), "gone:PATH" (events
// run until PATH is gone, up to 30 s), "stall:PATH" (the polling thread stands still, as a reader
// that falls behind on a loaded machine, until the unit has sent more than the poller can hold:
// PATH is the unit's trace log), "mover:PATH" (the file mover program at PATH is copied into the
// folder of the file being written and run there while the recording goes on; prints "MOVER
// <line>" for each line it prints), "crash" (the process is killed, SIGKILL, where it stands),
// "killatfile" (from here on the kernel kills the process at the first file it makes, before
// the file is there: "killatfile,start" kills a recording's start right after its folder is made).
// With FSIZE the process may write files of at most that many bytes.
// Prints "FILE <record path>" when a file is begun (the file open when the signal arrives) and
// "SHOWN <text>" for every message.
#include "gpr2writer.h"
#include "killatcall.h"
#include "pollingthread.h"
#include "scanapplication.h"
#include "statustable.h"
#include "unitstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void runEvents(int ms, const std::function<bool()> &done = {})
{
    QElapsedTimer t;
    t.start();
    // The events the last action posted (the new file's name among them) run even when the
    // condition already holds: on a busy machine the polling thread may write a backlog of
    // traces before this thread looks.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while (t.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    const quint16 port = quint16(QByteArray(argv[2]).toUInt());
    const QStringList actions = QString::fromLocal8Bit(argv[3]).split(QLatin1Char(','), Qt::SkipEmptyParts);
    int next = 4;
    if (QByteArray(argv[next]) != "--") {
        rlimit limit{rlim_t(QByteArray(argv[next]).toULongLong()), rlim_t(QByteArray(argv[next]).toULongLong())};
        // Past the limit a write fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        ++next;
    }
    ++next;
    QList<QByteArray> arguments{QByteArray(argv[0])};
    for (int i = next; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    std::vector<char *> appArgv;
    for (QByteArray &a : arguments)
        appArgv.push_back(a.data());
    appArgv.push_back(nullptr);
    int appArgc = int(arguments.size());

    QDir::setCurrent(root + QStringLiteral("/work"));
    int result = 0;
    {
        CApplication app(appArgc, appArgv.data(),
                         CApplication::Environment{root + QStringLiteral("/Modules"), QString(),
                                                   root + QStringLiteral("/power"), port, 0});
        // The polling thread changes the file at the cap under the file-writing lock.
        QObject::connect(&app, &CApplication::newGprFile, &app, [&app] {
            const RecordingLock::Urgent lock(app.m_fileLock);
            if (app.writer())
                say(QStringLiteral("FILE ") + app.writer()->fileName());
        }, Qt::QueuedConnection);
        QObject::connect(&app, &CApplication::showErrorMessage, &app, [](const QString &t) { say(QStringLiteral("SHOWN ") + t); });
        runEvents(15000, [&app] {
            return app.m_pollingStarted.load() && app.m_radarInitialised.load()
                   && app.statusTable().value(5) == QLatin1String("1");
        });
        if (!app.m_radarInitialised.load()) {
            say(QStringLiteral("NO UNIT"));
            result = 4;
        }
        for (const QString &action : actions) {
            const QString value = action.section(QLatin1Char(':'), 1);
            if (action == QLatin1String("start") || action == QLatin1String("stop")) {
                app.startStopRecording();
            } else if (action.startsWith(QLatin1String("wait:"))) {
                runEvents(value.toInt());
            } else if (action.startsWith(QLatin1String("block:"))) {
                QThread::msleep(value.toULong());
            } else if (action.startsWith(QLatin1String("stall:"))) {
                QMetaObject::invokeMethod(app.pollingThread(), [value] {
                    UnitTraceLog log(value);
                    stallWhileTheUnitSends(log, datagramsPastWhatIsHeld());
                }, Qt::QueuedConnection);
            } else if (action.startsWith(QLatin1String("traces:"))) {
                runEvents(30000, [&app, &value] { return app.tracesCount() >= value.toInt(); });
            } else if (action.startsWith(QLatin1String("cap:"))) {
                app.recorder()->setTraceCap(value.toInt());
            } else if (action == QLatin1String("shot")) {
                // Saved as the window would save it, so the next name moves on.
                const QString shot = app.screenshotFileName();
                say(QStringLiteral("SHOT ") + shot);
                QFile(shot).open(QIODevice::WriteOnly);
            } else if (action.startsWith(QLatin1String("voice:"))) {
                app.voiceLabel(value.toInt());
            } else if (action == QLatin1String("photocam")) {
                app.startPhotoCamera();
            } else if (action.startsWith(QLatin1String("status:"))) {
                app.statusTable().setValue(value.section(QLatin1Char('='), 0, 0).toInt(), value.section(QLatin1Char('='), 1));
            } else if (action == QLatin1String("photo")) {
                say(app.savePhotoLabel() ? QStringLiteral("PHOTO") : QStringLiteral("NO PHOTO"));
            } else if (action.startsWith(QLatin1String("touch:"))) {
                QFile(value).open(QIODevice::WriteOnly);
            } else if (action.startsWith(QLatin1String("folder:"))) {
                // The name of a file the program makes (again) taken by a folder.
                QFile::remove(value);
                QDir().mkpath(value);
            } else if (action.startsWith(QLatin1String("gone:"))) {
                runEvents(30000, [&value] { return !QFileInfo::exists(value); });
            } else if (action.startsWith(QLatin1String("mover:"))) {
                QString folder;
                {
                    const RecordingLock::Urgent lock(app.m_fileLock);
                    if (app.writer())
                        folder = QFileInfo(app.writer()->fileName()).absolutePath();
                }
                const QString mover = folder + QStringLiteral("/FileMover");
                QProcess run;
                if (folder.isEmpty() || !QFile::copy(value, mover)) {
                    say(QStringLiteral("MOVER NOT RUN"));
                    continue;
                }
                run.start(mover, {});
                if (!run.waitForStarted(60000)) {
                    say(QStringLiteral("MOVER NOT RUN"));
                    continue;
                }
                // The events run between the looks may already take the mover's end, after
                // which waitForFinished() answers false for good: its state says it too.
                runEvents(180000, [&run] { return run.state() == QProcess::NotRunning || run.waitForFinished(0); });
                for (const QString &line : QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    say(QStringLiteral("MOVER ") + line);
            } else if (action == QLatin1String("crash")) {
                std::raise(SIGKILL);
            } else if (action == QLatin1String("killatfile")) {
                if (!KillAtCall::install(KillAtCall::fileCreations(), true)) {
                    say(QStringLiteral("NO KILL AT FILE"));
                    result = 5;
                    break;
                }
            } else if (action == QLatin1String("drain")) {
                runEvents(10000, [&app] { return app.pendingFolders().isEmpty(); });
            }
        }
        runEvents(100);
    }
    say(QStringLiteral("END"));
    return result;
}
