#include "bytereader.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

ByteReader::ByteReader(QFile &file) : bytes(nullptr), total(0)
{
    const qint64 fileSize = file.size();
    if (fileSize <= 0)
        return;
    if (uchar *mapped = file.map(0, fileSize)) {
        bytes = mapped;
        total = fileSize;
        return;
    }
    held = file.readAll();
    bytes = reinterpret_cast<const uchar *>(held.constData());
    total = held.size();
}

void ByteReader::readRaw(void *out, int count)
{
    std::memset(out, 0, size_t(count));
    const qint64 available = qMin<qint64>(count, remaining());
    if (available < count)
        overrun = true;
    if (available > 0)
        std::memcpy(out, bytes + pos, size_t(available));
    pos = qMin(total, pos + count);
}

qint8 ByteReader::readInt8()
{
    return qint8(readUInt8());
}

quint8 ByteReader::readUInt8()
{
    quint8 v;
    readRaw(&v, 1);
    return v;
}

qint32 ByteReader::readInt32()
{
    return qint32(readUInt32());
}

quint32 ByteReader::readUInt32()
{
    uchar raw[4];
    readRaw(raw, 4);
    return qFromLittleEndian<quint32>(raw);
}

double ByteReader::readDouble()
{
    uchar raw[8];
    readRaw(raw, 8);
    return qFromLittleEndian<double>(raw);
}

QByteArray ByteReader::readBytes(qint64 count)
{
    const qint64 available = qBound<qint64>(0, count, remaining());
    if (available < count)
        overrun = true;
    QByteArray out(reinterpret_cast<const char *>(bytes + pos), available);
    skip(count);
    return out;
}

void ByteReader::skip(qint64 count)
{
    if (count > 0)
        pos = count > total - pos ? total : pos + count;
}
