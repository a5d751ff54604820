#pragma once

#include "endswithtest.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

// A suite folder of its own for one run of the map viewer: the settings "VX.cfg" at its root,
// a copy of the program in "Modules" (the program finds its files from its own folder).
struct MapViewerSuite
{
    QTemporaryDir dir;

    QString modules() const { return dir.filePath(QStringLiteral("Modules")); }
    QString program() const { return modules() + QStringLiteral("/VX_MapViewer"); }
    QString file(const QString &name) const { return modules() + QLatin1Char('/') + name; }

    bool prepare(const QByteArray &settings)
    {
        if (!QDir().mkpath(modules()))
            return false;
        QFile::remove(program());
        if (!QFile::copy(QStringLiteral(VX_MAPVIEWER), program()))
            return false;
        QFile cfg(dir.filePath(QStringLiteral("VX.cfg")));
        return cfg.open(QIODevice::WriteOnly) && cfg.write(settings) == settings.size();
    }
    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString log() const { return QString::fromUtf8(read(QStringLiteral("VX_MapViewer.log"))); }

    void start(QProcess &process, const QStringList &arguments, int stubPort)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VX_MAP_SERVER"), QStringLiteral("http://127.0.0.1:%1").arg(stubPort));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endWithTest(process);
        process.start(program(), arguments);
    }
};

// The caller's messages, written here from the message layouts: a signed code byte, then
// big-endian fields; FILETIME values as two 32-bit halves, low first.
namespace LinkBytes {

inline QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

inline QByteArray beDouble(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    QByteArray b(8, '\0');
    qToBigEndian(bits, b.data());
    return b;
}

inline QByteArray time(quint64 fileTime)
{
    return be32(quint32(fileTime)) + be32(quint32(fileTime >> 32));
}

inline QByteArray point(quint64 fileTime, double latitude, double longitude)
{
    return QByteArray(1, '\x03') + time(fileTime) + beDouble(latitude) + beDouble(longitude);
}

inline QByteArray selection(quint64 start, quint64 end)
{
    return QByteArray(1, '\x02') + time(start) + time(end);
}

inline QByteArray marker(quint64 fileTime)
{
    return QByteArray(1, '\x05') + time(fileTime);
}

inline QByteArray label(quint64 fileTime, quint32 colour, qint32 count, const QByteArray &text)
{
    return QByteArray(1, '\x04') + time(fileTime) + be32(colour) + be32(quint32(count)) + text;
}

} // namespace LinkBytes
