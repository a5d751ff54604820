#pragma once

#include <QByteArray>
#include <QtGlobal>

class QFile;

// Little-endian reading over a file's bytes held in memory, for the companion files that other
// programs (and damaged disks) hand us. Reading past the end never fails: the missing bytes read
// as zero, which is how short layer and area files have always been taken. Callers ask remaining()
// before they trust a count from the file, so a damaged count never makes them allocate or loop
// beyond what the file can hold.
class ByteReader
{
public:
    ByteReader(const uchar *data, qint64 size) : bytes(data), total(size) {}
    // The whole of an open file: mapped when the file system allows it, read in one block when not.
    // The file must stay open while the reader is used.
    explicit ByteReader(QFile &file);

    qint64 position() const { return pos; }
    qint64 size() const { return total; }
    qint64 remaining() const { return pos < total ? total - pos : 0; }
    bool atEnd() const { return pos >= total; }
    // Some value was read, wholly or partly, from beyond the end.
    bool ranPastEnd() const { return overrun; }

    qint8 readInt8();
    quint8 readUInt8();
    qint32 readInt32();
    quint32 readUInt32();
    double readDouble();
    // Up to `count` bytes, fewer when the file ends first.
    QByteArray readBytes(qint64 count);
    void skip(qint64 count);
    // The next `count` bytes in place when the file still holds them all; null otherwise.
    const uchar *peek(qint64 count) const { return count <= remaining() ? bytes + pos : nullptr; }
    // Back to a position already passed; the past-end mark stays.
    void seek(qint64 position) { pos = qBound<qint64>(0, position, total); }

private:
    void readRaw(void *out, int count);

    QByteArray held;
    const uchar *bytes;
    qint64 total;
    qint64 pos = 0;
    bool overrun = false;
};
