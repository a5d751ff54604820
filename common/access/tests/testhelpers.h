#pragma once

// Small helpers shared by the tests of the libraries and programs that read and write radargram files.
#include "logsink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Writes a whole file, making its folder first.
inline bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A whole file's bytes; empty when it cannot be read.
inline QByteArray readTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The free memory that the kernel files under `procRoot` report.
inline void setFakeFreeMemory(const QString &procRoot, quint64 bytes)
{
    writeTestFile(procRoot + QStringLiteral("/meminfo"), QStringLiteral("MemAvailable: %1 kB\n").arg(bytes / 1024).toLatin1());
}

// A temporary suite tree for one application object under `root`: "VX.cfg" with the debug log
// on, kernel files without an address-space limit reporting `freeBytes`, the program folder
// "Modules" (returned) and a "tmp" folder for the archives' work folders.
inline QString prepareSuiteTree(const QString &root, quint64 freeBytes)
{
    writeTestFile(root + QStringLiteral("/VX.cfg"), "DebugLog=Yes\r\nLanguage=en\r\n");
    writeTestFile(root + QStringLiteral("/proc/self/limits"), "Max address space  unlimited  unlimited  bytes\n");
    writeTestFile(root + QStringLiteral("/proc/self/status"), "VmSize:\t1024 kB\n");
    setFakeFreeMemory(root + QStringLiteral("/proc"), freeBytes);
    const QString modules = root + QStringLiteral("/Modules");
    QDir().mkpath(modules);
    QDir().mkpath(root + QStringLiteral("/tmp"));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return modules;
}
