#pragma once

// Runs a NumPy reference script under Debian's /usr/bin/python3 on float32 arrays that the
// test writes into a temporary folder, and reads the script's float32 result back.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace pyref {

inline bool available()
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import numpy, scipy")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool writeFloats(const QString &path, const std::vector<float> &v)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const qint64 bytes = static_cast<qint64>(v.size() * sizeof(float));
    return f.write(reinterpret_cast<const char *>(v.data()), bytes) == bytes;
}

template <typename T>
inline std::vector<T> readArray(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    std::vector<T> v(static_cast<std::size_t>(b.size()) / sizeof(T));
    memcpy(v.data(), b.constData(), v.size() * sizeof(T));
    return v;
}

// Runs script (in the test's source folder) with the arguments; the script's error output is
// shown on failure.
inline bool run(const QString &script, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(VX_TEST_SOURCE_DIR "/") + script} + args);
    if (!p.waitForFinished(120000)) {
        qWarning() << "reference script did not finish:" << script;
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << p.readAll();
        return false;
    }
    return true;
}

} // namespace pyref
