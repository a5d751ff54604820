#pragma once

// Keys sent to the X server through XTEST (xdotool), as a keyboard sends them: the server, with
// its own auto-repeat, decides what the window is given.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <unistd.h>

// The X server the test runs on (cmake/xvfbtest starts it beside the test, so it is the test's
// sibling), for a test that takes it away as a crash would; 0 when there is none.
inline pid_t testXServer()
{
    const QString parent = QString::number(::getppid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0 || !stat.left(close).endsWith("(Xvfb"))
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && QString::fromLatin1(fields[1]) == parent)
            return pid_t(entry.toInt());
    }
    return 0;
}

inline bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// A key held for two seconds: about 34 repeats at the server's 660 ms delay and 40 ms interval,
// handled by the test's own event loop as they come.
inline bool holdKey(const QString &key)
{
    if (!xdotool({QStringLiteral("keydown"), key}))
        return false;
    QTest::qWait(2000);
    return xdotool({QStringLiteral("keyup"), key});
}

inline bool tapKey(const QString &key)
{
    return xdotool({QStringLiteral("key"), key});
}

// Key and button events that reach the X server together, in one batch of XTEST requests sent
// with one flush, as a quick double press can: "+Escape" presses Escape, "-Escape" lets it go,
// "+Button1" and "-Button1" do so with the left button where the pointer is. Sent by Debian's
// python3 through Xlib and libXtst (xdotool's own libraries), an independent sender.
inline bool sendTogether(const QStringList &events)
{
    static const char script[] =
        "import ctypes, sys\n"
        "x = ctypes.CDLL('libX11.so.6')\n"
        "t = ctypes.CDLL('libXtst.so.6')\n"
        "x.XOpenDisplay.restype = ctypes.c_void_p\n"
        "x.XStringToKeysym.restype = ctypes.c_ulong\n"
        "d = ctypes.c_void_p(x.XOpenDisplay(None))\n"
        "if not d: sys.exit(2)\n"
        "def code(name):\n"
        "    if name.startswith('Button') and name[6:].isdigit(): return int(name[6:])\n"
        "    return x.XKeysymToKeycode(d, ctypes.c_ulong(x.XStringToKeysym(name.encode())))\n"
        "codes = [code(e[1:]) for e in sys.argv[1:]]\n"
        "if not all(codes): sys.exit(3)\n"
        "for e, c in zip(sys.argv[1:], codes):\n"
        "    fake = t.XTestFakeButtonEvent if e[1:].startswith('Button') else t.XTestFakeKeyEvent\n"
        "    fake(d, c, int(e[0] == '+'), ctypes.c_ulong(0))\n"
        "x.XSync(d, 0)\n"
        "x.XCloseDisplay(d)\n";
    return QProcess::execute(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + events) == 0;
}

// Clicks of the left button where the pointer is, `times` of them in one batch: the server
// stamps them all at once, so that a double-click stays one however long the sender waits for
// the processor between its clicks on a loaded machine.
inline bool clickTogether(int times)
{
    QStringList events;
    for (int i = 0; i < times; ++i)
        events << QStringLiteral("+Button1") << QStringLiteral("-Button1");
    return sendTogether(events);
}

// The windows of an X server (that of `env`) as xdotool finds them, and which of them has the
// keyboard. A key goes where the keyboard is, and on a busy machine a window is shown, and its
// program has logged its opening, some time before it takes the focus: a key sent between goes
// to the window under it.
class XFocus
{
public:
    explicit XFocus(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                    const QString &xdotool = QStringLiteral("xdotool"))
        : m_env(env), m_xdotool(xdotool)
    {
    }

    // The visible windows xdotool finds so (their ids).
    QStringList windows(const QStringList &search) const
    {
        return output(QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + search)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList programWindows(qint64 pid) const { return windows({QStringLiteral("--pid"), QString::number(pid)}); }
    bool focusedAmong(const QStringList &ids) const
    {
        const QString focus = output({QStringLiteral("getwindowfocus")});
        return !focus.isEmpty() && ids.contains(focus);
    }
    // A window of the program has the keyboard.
    bool programFocused(qint64 pid) const { return focusedAmong(programWindows(pid)); }
    // A window of the program that `before` (its windows then) did not hold has the keyboard.
    bool newWindowFocused(qint64 pid, const QStringList &before) const
    {
        QStringList shown = programWindows(pid);
        for (const QString &id : before)
            shown.removeAll(id);
        return focusedAmong(shown);
    }
    // A window whose name matches `pattern` has the keyboard.
    bool namedFocused(const QString &pattern) const { return focusedAmong(windows({QStringLiteral("--name"), pattern})); }

private:
    QString output(const QStringList &arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(m_xdotool, arguments);
        if (!p.waitForFinished(30000))
            return QString();
        return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    }

    QProcessEnvironment m_env;
    QString m_xdotool;
};
