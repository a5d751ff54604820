#pragma once

#include <QByteArray>
#include <QtGlobal>

class QFile;

// Little-endian reading over a file's bytes, for the companion files that other programs (and
// damaged disks) hand us. Reading past the end never fails: the missing bytes read as zero, which
// is how short layer and area files have always been taken. Callers ask remaining() before they
// trust a count from the file, so a damaged count never makes them allocate or loop beyond what
// the file can hold.
class ByteReader
{
public:
    ByteReader(const uchar *data, qint64 size) : bytes(data), held(size), total(size) {}
    // The whole of an open file, read through a window of a few megabytes as the reader moves:
    // copying from the page cache into one reused buffer costs a fraction of mapping a file of
    // tens of megabytes page by page, or of filling a fresh buffer of its size. Bytes the file
    // no longer holds when they are read (it shrank) read as zero. The file must stay open
    // while the reader is used.
    explicit ByteReader(QFile &file);
    ~ByteReader();

    ByteReader(const ByteReader &) = delete;
    ByteReader &operator=(const ByteReader &) = delete;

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
    // The next `count` bytes in place when the file still holds them all; null otherwise. Valid
    // until the next read, skip or seek.
    const uchar *peek(qint64 count) { return count <= remaining() ? at(count) : nullptr; }
    // Back to a position already passed; the past-end mark stays.
    void seek(qint64 position) { pos = qBound<qint64>(0, position, total); }

private:
    void readRaw(void *out, int count);
    // The `count` bytes at the position (within the file), brought into the window if need be.
    const uchar *at(qint64 count);

    const uchar *bytes = nullptr;
    // The window holds `held` bytes from file offset `base`; from memory it is the whole.
    qint64 base = 0;
    qint64 held = 0;
    qint64 total = 0;
    qint64 pos = 0;
    bool overrun = false;
    int fd = -1;
    QByteArray whole;
    uchar *window = nullptr;
    qint64 windowBytes = 0;
};
