#pragma once

// What the harnesses share: the libFuzzer entry points, a scratch folder made once per process
// (in memory where /dev/shm exists) and the input written there as a file, since the readers
// take paths.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace Fuzz {

inline QTemporaryDir &scratch()
{
    static std::unique_ptr<QTemporaryDir> dir = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        return std::make_unique<QTemporaryDir>(base + QStringLiteral("/vxfuzz-XXXXXX"));
    }();
    return *dir;
}

inline QString path(const QString &name)
{
    return scratch().filePath(name);
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Writes `data` to `name` in the scratch folder and returns its path.
inline QString writeFile(const QString &name, const QByteArray &data)
{
    const QString p = path(name);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
    return p;
}

inline QString writeFile(const QString &name, const uint8_t *data, size_t size)
{
    return writeFile(name, bytes(data, size));
}

// Empties a folder of the scratch area (what a reader wrote on the way).
inline void clearFolder(const QString &name)
{
    QDir d(path(name));
    d.removeRecursively();
    QDir().mkpath(path(name));
}

// Splits an input into two parts at its first occurrence of `separator` (all of it the first part
// when there is none).
inline std::pair<QByteArray, QByteArray> split(const QByteArray &all, const QByteArray &separator)
{
    const qsizetype at = all.indexOf(separator);
    if (at < 0)
        return {all, QByteArray()};
    return {all.left(at), all.mid(at + separator.size())};
}

} // namespace Fuzz
