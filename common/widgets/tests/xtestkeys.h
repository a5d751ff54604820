#pragma once

// Keys sent to the X server through XTEST (xdotool), as a keyboard sends them: the server, with
// its own auto-repeat, decides what the window is given.
#include <QProcess>
#include <QStringList>
#include <QTest>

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
