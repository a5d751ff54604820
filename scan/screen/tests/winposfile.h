#pragma once

// "WinPos.dat" as the tests write and read it, independently of the program's own code:
// big-endian 32-bit integers, and Python's struct module reading a file back.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

inline QByteArray bigEndian(const QList<qint32> &values)
{
    QByteArray bytes;
    for (qint32 v : values)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((quint32(v) >> shift) & 0xff));
    return bytes;
}

// The twelve values of the file, space-separated, as struct.unpack('>12i') reads them.
inline QByteArray unpackWithPython(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import struct,sys; print(*struct.unpack('>12i', open(sys.argv[1],'rb').read()))"), path});
    if (!python.waitForFinished(30000))
        return QByteArray();
    return python.readAllStandardOutput().trimmed();
}
