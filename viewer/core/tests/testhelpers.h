#pragma once

// Small helpers shared by the viewer core's tests.
#include "logsink.h"

#include <QProcess>
#include <QStringList>

// Collects the debug and error lines a module writes through a LogSink.
struct LogRecorder
{
    QStringList debug;
    QStringList error;
    LogSink sink()
    {
        return LogSink{[this](const QString &t) { debug << t; }, [this](const QString &t) { error << t; }};
    }
};

// An archive made by the real zip program from files of `folder` (stored, not compressed, unless
// `compress`).
inline bool makeZip(const QString &folder, const QString &zipPath, const QStringList &files, bool compress = false)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QStringList args{QStringLiteral("-q"), zipPath};
    if (!compress)
        args.prepend(QStringLiteral("-0"));
    p.start(QStringLiteral("zip"), args + files);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
