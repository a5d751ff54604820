#pragma once

// The system calls of a program run under strace (-y, long strings, -o FILE): which folder each
// changes and which it flushes, and where strace put a fault (-e inject=...). Shared by the tests
// that show a program flushing every folder whose names it changed before the step that depends
// on them, and what the program does when such a flush fails.

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace tracedcalls {

// One system call of a run traced by strace (-y, long strings): its name, the paths it gives in
// quotes, the file of its descriptor (as -y names it), and whether strace put its fault there.
struct TracedCall
{
    QString name;
    QStringList paths;
    QString descriptor;
    bool succeeded = false;
    bool injected = false;
};

inline QList<TracedCall> tracedCalls(const QString &trace)
{
    static const QRegularExpression line(QStringLiteral("^(\\w+)\\((.*)\\)\\s+=\\s+(-?\\d+)"));
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    static const QRegularExpression descriptor(QStringLiteral("^\\d+<([^>]*)>"));
    QList<TracedCall> calls;
    QFile file(trace);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    for (const QString &text : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        TracedCall call;
        call.name = m.captured(1);
        for (auto it = quoted.globalMatch(m.captured(2)); it.hasNext();)
            call.paths << it.next().captured(1);
        call.descriptor = descriptor.match(m.captured(2)).captured(1);
        call.succeeded = m.captured(3) == QLatin1String("0");
        call.injected = text.endsWith(QLatin1String("(INJECTED)"));
        calls << call;
    }
    return calls;
}

// The folder whose names a call changes (a name made, moved in or removed), empty for one that
// changes none.
inline QString folderChanged(const TracedCall &call)
{
    static const QStringList making{QStringLiteral("mkdir"), QStringLiteral("mkdirat"), QStringLiteral("rename"),
                                    QStringLiteral("renameat"), QStringLiteral("renameat2"), QStringLiteral("link"),
                                    QStringLiteral("linkat"), QStringLiteral("unlink"), QStringLiteral("unlinkat"),
                                    QStringLiteral("rmdir")};
    if (!call.succeeded || !making.contains(call.name) || call.paths.isEmpty())
        return QString();
    return QFileInfo(call.paths.last()).absolutePath();
}

// Whether `call` flushes `folder`.
inline bool flushes(const TracedCall &call, const QString &folder)
{
    return (call.name == QLatin1String("fsync") || call.name == QLatin1String("fdatasync")) && call.descriptor == folder;
}

} // namespace tracedcalls
