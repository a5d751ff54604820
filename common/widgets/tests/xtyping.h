#pragma once

// Text typed into another program's field through the X server (xdotool), as a user types it,
// and read back from the field before the test goes on.
//
// A typing program starved by a busy machine may hold a key past the server's auto-repeat delay
// between its press and its release: the server then repeats it ("t40" arrived as "t4000000").
// The typing is done with the server's auto-repeat off, and what the field holds is read back
// (selected whole, copied, and read from the clipboard by an independent client) and typed
// again while it differs.
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace XTyping {

// Generous: the machine may run three times more than it has processors for.
inline constexpr int kDeadlineMs = 60000;
inline constexpr int kTries = 3;

// Runs a program to its end; its output, trimmed of nothing (a field's text may end in blanks).
inline QString run(const QString &program, const QStringList &arguments, bool *ok = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    const bool ended = p.waitForFinished(kDeadlineMs);
    if (!ended) {
        p.kill();
        p.waitForFinished(kDeadlineMs);
    }
    if (ok)
        *ok = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The keyboard and clipboard client beside this header (Debian's python3 through Xlib).
inline QString keyboard(const QStringList &arguments, bool *ok = nullptr)
{
    return run(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(VX_SOURCE_DIR "/common/widgets/tests/xkeyboard.py")} + arguments, ok);
}

// Sets the server's auto-repeat of every key; whether it was on before, in *wasOn.
inline bool setAutoRepeat(bool on, bool *wasOn = nullptr)
{
    bool ok = false;
    const QString before = keyboard({QStringLiteral("repeat"), on ? QStringLiteral("on") : QStringLiteral("off")}, &ok).trimmed();
    if (wasOn)
        *wasOn = before == QLatin1String("on");
    return ok;
}

// What the focused field of `window` holds: selected whole and copied by the program, read from
// the clipboard once the program has copied it. Null when nothing came within the deadline.
inline QString fieldText(const QString &xdotool, const QString &window)
{
    bool ok = false;
    keyboard({QStringLiteral("clipboard"), QStringLiteral("clear")}, &ok);
    if (!ok)
        return QString();
    run(xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, &ok);
    if (ok)
        run(xdotool, {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}, &ok);
    if (!ok)
        return QString();
    // The clipboard has no owner until the program has taken the keys: the first text read is
    // the field's.
    QDeadlineTimer deadline(kDeadlineMs);
    do {
        const QString text = keyboard({QStringLiteral("clipboard"), QStringLiteral("read")}, &ok);
        if (ok)
            return text.isNull() ? QStringLiteral("") : text;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return QString();
}

// Types `text` into the focused field of `window` in place of what it holds, and reads it back;
// typed again while the field holds anything else. True once it holds exactly `text`; else
// *held says what it held at the last look (null: nothing could be read).
inline bool typeInto(const QString &xdotool, const QString &window, const QString &text, QString *held = nullptr)
{
    bool repeating = false;
    if (!setAutoRepeat(false, &repeating))
        return false;
    QString got;
    for (int attempt = 0; attempt < kTries && got != text; ++attempt) {
        bool ok = false;
        run(xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, &ok);
        if (ok)
            run(xdotool, {QStringLiteral("key"), QStringLiteral("ctrl+a")}, &ok);
        if (ok)
            run(xdotool, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}, &ok);
        got = ok ? fieldText(xdotool, window) : QString();
        if (got != text)
            qWarning("typed \"%s\" into window %s: the field held \"%s\"", qPrintable(text), qPrintable(window),
                     got.isNull() ? "(nothing read)" : qPrintable(got));
    }
    if (repeating)
        setAutoRepeat(true);
    if (held)
        *held = got;
    return got == text;
}

} // namespace XTyping
