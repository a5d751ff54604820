#pragma once

// What a program killed in the middle of saving a radargram leaves beside it, made the way such a
// program makes it: a forked copy of the test saves through the real PatchJournal (and
// ReplacingFile) and dies by SIGKILL at the chosen point, or stays alive holding its journal.
// Shared by the tests that start the suite's readers of radargrams on such a file, with what they
// need to run those programs: their log read as it grows, and their message boxes answered
// through the X server (xdotool) as a user answers them.

#include "patchjournal.h"
#include "replacingfile.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace unfinishedsave {

enum class Leftover {
    // A patch journal sealed and half of the new bytes written over the file: mixed on the disk.
    PatchCutShort,
    // The new file complete beside the old one, not renamed over it yet.
    ReplacementNotRenamed,
    // The new file renamed over the old one, the journal not removed yet.
    ReplacementRenamed,
    // Another program is saving now: its journal is there and locked.
    SaveRunning,
};

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program saving `path` from its old content to `newContent`. Killed (SIGKILL) where the kind
// says, or, for SaveRunning, alive and holding its journal until end().
class Saver
{
public:
    Saver() = default;
    Saver(const Saver &) = delete;
    Saver &operator=(const Saver &) = delete;
    ~Saver() { end(); }

    // Empty when the leftover is in place, else what went wrong.
    QString leave(Leftover kind, const QString &path, const QByteArray &newContent)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return QStringLiteral("pipe: %1").arg(qt_error_string(errno));
        const pid_t pid = ::fork();
        if (pid < 0)
            return QStringLiteral("fork: %1").arg(qt_error_string(errno));
        if (pid == 0) {
            ::close(ready[0]);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::_exit(save(kind, path, newContent, ready[1]));
        }
        ::close(ready[1]);
        m_pid = pid;
        if (kind == Leftover::SaveRunning) {
            char byte = 0;
            const bool running = ::read(ready[0], &byte, 1) == 1;
            ::close(ready[0]);
            return running ? QString() : QStringLiteral("the saving program ended early");
        }
        ::close(ready[0]);
        const int status = reap();
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
            return QStringLiteral("the saving program did not die where it should (status %1)").arg(status);
        return QString();
    }

    // Kills a saver that still runs.
    void end()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        reap();
    }

private:
    int reap()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

    // The forked saver. Exit codes other than death by SIGKILL tell which step failed.
    static int save(Leftover kind, const QString &path, const QByteArray &newContent, int readyPipe)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return 2;
        const QByteArray old = file.readAll();
        if (kind == Leftover::PatchCutShort || kind == Leftover::SaveRunning) {
            PatchJournal journal(path);
            if (!journal.begin(PatchJournal::Kind::Patch, old.size()) || !journal.keep(0, old.constData(), old.size())
                || !journal.seal())
                return 3;
            if (kind == Leftover::SaveRunning) {
                const char byte = 'r';
                if (::write(readyPipe, &byte, 1) != 1)
                    return 4;
                for (;;)
                    ::pause();
            }
            const QByteArray half = newContent.left(newContent.size() / 2);
            if (!file.seek(0) || file.write(half) != half.size() || !file.flush())
                return 5;
            ::raise(SIGKILL);
        }
        ReplacingFile out(path);
        if (!out.open() || out.file().write(newContent) != newContent.size())
            return 6;
        PatchJournal journal(out.finalPath());
        if (!journal.begin(PatchJournal::Kind::Replace, old.size(), QFileInfo(out.file().fileName()).fileName())
            || !journal.seal())
            return 7;
        if (kind == Leftover::ReplacementRenamed && !out.commit())
            return 8;
        ::raise(SIGKILL);
        return 9;
    }

    pid_t m_pid = -1;
};

// A program's log as it grows: true once it holds `text`.
inline bool waitForLog(const QString &logPath, const QString &text, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (QString::fromLatin1(readBytes(logPath)).contains(text))
            return true;
        QTest::qWait(50);
    } while (!deadline.hasExpired());
    return false;
}

inline QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Presses Return in the message box titled `title` that the program `pid` shows on this X
// display, as a user does; true once the box is gone.
inline bool answerBox(qint64 pid, const QString &title, int timeoutMs = 60000)
{
    // Every condition must hold (xdotool takes any one by default).
    const QStringList search{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                             QString::number(pid), QStringLiteral("--name"),
                             QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')};
    QDeadlineTimer deadline(timeoutMs);
    bool pressed = false;
    do {
        const QString window = run(QStringLiteral("xdotool"), search).section(QLatin1Char('\n'), 0, 0);
        if (window.isEmpty() && pressed)
            return true;
        if (!window.isEmpty()) {
            run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
            pressed = true;
        }
        QTest::qWait(200);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace unfinishedsave
