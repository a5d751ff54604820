#include "bytereader.h"

#include "hugepagememory.h"
#include "wholeio.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <new>


namespace {

// Bytes the window holds at most (one huge page); a longer read grows it.
constexpr qint64 kWindowBytes = qint64(HugePageMemory::kPage);

} // namespace

ByteReader::ByteReader(QFile &file)
{
    const qint64 fileSize = file.size();
    if (fileSize <= 0)
        return;
    fd = file.handle();
    if (fd < 0) { // not a file of the file system: read whole
        whole = file.readAll();
        bytes = reinterpret_cast<const uchar *>(whole.constData());
        held = total = whole.size();
        return;
    }
    total = fileSize;
}

ByteReader::~ByteReader()
{
    HugePageMemory::release(window, size_t(windowBytes));
}

const uchar *ByteReader::at(qint64 count)
{
    if (pos >= base && pos + count <= base + held)
        return bytes + (pos - base);
    // Only a file reader gets here: memory holds every byte it has.
    static const uchar nothing = 0;
    if (count == 0)
        return &nothing;
    const qint64 want = qMin(qMax(count, kWindowBytes), total - pos);
    if (want > windowBytes) {
        HugePageMemory::release(window, size_t(windowBytes));
        windowBytes = 0;
        window = static_cast<uchar *>(HugePageMemory::allocate(size_t(want)));
        if (!window)
            throw std::bad_alloc();
        windowBytes = want;
    }
    // What the file holds of the window; the rest (it shrank, or a read failed) reads as zero.
    qint64 got = 0;
    int error = 0;
    WholeIo::readAt(fd, reinterpret_cast<char *>(window), want, pos, &error, &got);
    std::memset(window + got, 0, size_t(want - got));
    bytes = window;
    base = pos;
    held = want;
    return bytes;
}

void ByteReader::readRaw(void *out, int count)
{
    std::memset(out, 0, size_t(count));
    const qint64 available = qMin<qint64>(count, remaining());
    if (available < count)
        overrun = true;
    if (available > 0)
        std::memcpy(out, at(available), size_t(available));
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
    QByteArray out(reinterpret_cast<const char *>(at(available)), available);
    skip(count);
    return out;
}

void ByteReader::skip(qint64 count)
{
    if (count > 0)
        pos = count > total - pos ? total : pos + count;
}
