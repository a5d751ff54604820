#pragma once

// Helpers of the launcher's tests: a temporary suite tree with a program copied into its root,
// a stand-in for "ip" that records its arguments instead of touching the network, and the log
// read back as lines.
#include "testhelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// The log's lines without their "dd.MM.yy hh:mm:ss.zzz " stamps.
inline QStringList logLines(const QString &path)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QStringList lines = QString::fromLatin1(readTestFile(path)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        line.remove(stamp);
    return lines;
}

// A folder holding an executable "ip" that appends its arguments to "ip.calls" beside it, writes
// FAKE_IP_MESSAGE to its error output and ends with FAKE_IP_EXIT (0 when unset).
inline QString makeFakeIp(const QString &folder)
{
    QDir().mkpath(folder);
    const QString script = folder + QStringLiteral("/ip");
    writeTestFile(script, "#!/bin/sh\n"
                          "echo \"$*\" >> \"$(dirname \"$0\")/ip.calls\"\n"
                          "[ -n \"$FAKE_IP_MESSAGE\" ] && echo \"$FAKE_IP_MESSAGE\" >&2\n"
                          "exit ${FAKE_IP_EXIT:-0}\n");
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return folder;
}

// The running IPv4 adapters other than loopback, as the system's own tool lists them (read only).
inline QStringList ipv4AdaptersUp(bool *ok)
{
    QProcess ip;
    ip.start(QStringLiteral("/bin/ip"), {QStringLiteral("-4"), QStringLiteral("-o"), QStringLiteral("addr"),
                                         QStringLiteral("show"), QStringLiteral("up")});
    *ok = ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    QStringList names;
    const QStringList lines = QString::fromLocal8Bit(ip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // "2: eth0    inet 10.0.0.5/24 ..."
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 2)
            continue;
        const QString name = fields.at(1).section(QLatin1Char('@'), 0, 0);
        if (name != QLatin1String("lo") && !names.contains(name))
            names << name;
    }
    names.sort();
    return names;
}

// Every file under `root` with its bytes, for comparing a tree before and after.
inline QMap<QString, QByteArray> treeSnapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        files.insert(relative, QFileInfo(path).isDir() ? QByteArray("<dir>") : readTestFile(path));
    }
    return files;
}

// The parent side of a test program that runs as a copy of itself at the root of a temporary
// suite tree named `suiteName` (the launcher finds its files beside its program file, and an
// application object exists once per process). The copy's environment names the tree in
// `rootVariable`, the temporary folder as TMPDIR and the offscreen platform; `prepare` fills
// the tree and changes the environment as the tests need. Returns the copy's exit code, or 2
// when something failed on the way.
using SuiteTreePreparation = std::function<bool(const QString &suite, const QString &temp, QProcessEnvironment &env)>;

inline int runCopyInSuiteTree(int argc, char **argv, const char *rootVariable, const QString &suiteName,
                              const SuiteTreePreparation &prepare)
{
    QCoreApplication parent(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    const QString suite = QFileInfo(dir.path()).canonicalFilePath() + QLatin1Char('/') + suiteName;
    const QString program = QCoreApplication::applicationFilePath();
    const QString copy = suite + QLatin1Char('/') + QFileInfo(program).fileName();
    if (!QDir().mkpath(suite + QStringLiteral("/Modules")) || !QFile::copy(program, copy))
        return 2;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(rootVariable), suite);
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!prepare(suite, dir.path(), env))
        return 2;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setWorkingDirectory(dir.path());
    child.start(copy, QCoreApplication::arguments().mid(1));
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit)
        return 2;
    return child.exitCode();
}
