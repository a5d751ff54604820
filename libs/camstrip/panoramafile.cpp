#include "panoramafile.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <QDebug>

#include <zlib.h>

#include <cstring>
#include <limits>

namespace {

constexpr int kHeaderSize = 16;
constexpr int kRecordSize = 24;
// Deflate cannot shrink data by more than about 1032:1; a record that claims more is damaged, and
// refusing it keeps a hostile file from making us allocate gigabytes.
constexpr qint64 kMaxDeflateRatio = 1040;

void putInt(char *at, qint32 v) { qToLittleEndian<qint32>(v, at); }
qint32 getInt(const char *at) { return qFromLittleEndian<qint32>(at); }

// One zlib stream state for a whole file: setting one up per strip costs more than the strip itself.
class Inflater
{
public:
    Inflater() { m_ok = inflateInit(&m_z) == Z_OK; }
    ~Inflater()
    {
        if (m_ok)
            inflateEnd(&m_z);
    }
    // True when in is one complete zlib stream of exactly outLen bytes.
    bool inflateAll(const char *in, qint64 inLen, uchar *out, qint64 outLen)
    {
        if (!m_ok || inflateReset(&m_z) != Z_OK)
            return false;
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
        m_z.avail_in = uInt(inLen);
        m_z.next_out = out;
        m_z.avail_out = uInt(outLen);
        return inflate(&m_z, Z_FINISH) == Z_STREAM_END && qint64(m_z.total_out) == outLen;
    }

private:
    z_stream m_z{};
    bool m_ok = false;
};

class Deflater
{
public:
    Deflater() { m_ok = deflateInit(&m_z, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~Deflater()
    {
        if (m_ok)
            deflateEnd(&m_z);
    }
    // The same stream zlib's compress() makes; false when it does not fit outCapacity.
    bool deflateAll(const uchar *in, qint64 inLen, char *out, qint64 outCapacity, qint64 &outLen)
    {
        if (!m_ok || deflateReset(&m_z) != Z_OK)
            return false;
        m_z.next_in = const_cast<Bytef *>(in);
        m_z.avail_in = uInt(inLen);
        m_z.next_out = reinterpret_cast<Bytef *>(out);
        m_z.avail_out = uInt(outCapacity);
        if (deflate(&m_z, Z_FINISH) != Z_STREAM_END)
            return false;
        outLen = qint64(m_z.total_out);
        return true;
    }

private:
    z_stream m_z{};
    bool m_ok = false;
};

int damaged(const QString &path, int strip, const char *why)
{
    qWarning("Camstrip: %s: strip %d %s", qPrintable(path), strip, why);
    return PanoramaFile::Truncated;
}

} // namespace

int PanoramaFile::read(const QString &path, StripList &strips)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Camstrip: cannot open the panorama file %s", qPrintable(path));
        return CannotOpen;
    }
    char header[kHeaderSize];
    if (file.read(header, kHeaderSize) != kHeaderSize) {
        qWarning("Camstrip: the panorama file %s is shorter than its header", qPrintable(path));
        return ShortHeader;
    }
    const qint32 count = getInt(header);
    const qint32 height = getInt(header + 4);
    const qint32 depth = getInt(header + 8);
    const qint32 channels = getInt(header + 12);
    if (count <= 0)
        return Ok;
    // The library only makes 8-bit three-channel strips, and callers read them as such.
    if (height <= 0 || depth != 8 || channels != 3)
        return damaged(path, 0, "follows a header with an unusable image format");

    const qint64 fileSize = file.size();
    Inflater inflater;
    QByteArray packed;
    for (qint32 i = 0; i < count; ++i) {
        char rec[kRecordSize];
        if (file.read(rec, kRecordSize) != kRecordSize)
            return damaged(path, i, "record is incomplete");
        const qint32 x = getInt(rec);
        const qint32 y = getInt(rec + 4);
        const qint32 trace = getInt(rec + 8);
        const qint32 width = getInt(rec + 12);
        const qint32 raw = getInt(rec + 16);
        const qint32 compressed = getInt(rec + 20);
        if (width <= 0)
            return damaged(path, i, "has no width");
        // A row and the height each fit in 32 bits, their product not always in 63; a row too long
        // for the height to fit in a raw size of 32 bits can never match it.
        const qint64 row = (qint64(width) * channels + 3) & ~qint64(3);
        if (row > std::numeric_limits<qint32>::max() / height || qint64(raw) != row * height)
            return damaged(path, i, "raw size does not match its image");
        const qint64 expected = row * height;
        if (compressed <= 0 || compressed > fileSize - file.pos())
            return damaged(path, i, "compressed data are incomplete");
        if (expected > qint64(compressed) * kMaxDeflateRatio + 64)
            return damaged(path, i, "compressed data are too short for its image");

        packed.resize(compressed);
        if (file.read(packed.data(), compressed) != compressed)
            return damaged(path, i, "compressed data are incomplete");

        cv::Mat image = PanoramaStrip::paddedImage(width, height, channels);
        if (!inflater.inflateAll(packed.constData(), compressed, image.data, expected))
            return damaged(path, i, "pixel data do not decompress to its image");
        strips.push_back(PanoramaStrip{trace, x, y, std::move(image)});
    }
    return Ok;
}

bool PanoramaFile::write(const QString &path, const StripList &strips, QString *reason)
{
    if (strips.empty())
        return true;
    QSaveFile file(path);
    file.setDirectWriteFallback(true); // a folder that takes no temporary file still gets the panorama
    // The first failure names the reason: cancelling the write replaces the file's own error text.
    const auto fail = [&](const QString &why) {
        file.cancelWriting();
        qWarning("Camstrip: cannot write the panorama file %s: %s", qPrintable(path), qPrintable(why));
        if (reason)
            *reason = why;
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // A short write (the disk filled up inside it) reports no error of its own: writing on
    // meets the system's reason.
    const auto writeAll = [&file](const char *data, qint64 size) {
        while (size > 0) {
            const qint64 written = file.write(data, size);
            if (written <= 0)
                return false;
            data += written;
            size -= written;
        }
        return true;
    };
    const cv::Mat &first = strips.front().image;
    char header[kHeaderSize];
    putInt(header, qint32(strips.size()));
    putInt(header + 4, first.rows);
    putInt(header + 8, 8);
    putInt(header + 12, first.channels());
    if (!writeAll(header, kHeaderSize))
        return fail(file.errorString());

    Deflater deflater;
    QByteArray block;
    for (const PanoramaStrip &s : strips) {
        const uLong raw = uLong(PanoramaStrip::bufferSize(s.image));
        const qint64 capacity = qint64(compressBound(raw));
        block.resize(kRecordSize + qsizetype(capacity));
        qint64 packedLen = 0;
        if (!deflater.deflateAll(s.image.data, qint64(raw), block.data() + kRecordSize, capacity, packedLen))
            return fail(QStringLiteral("a strip cannot be compressed"));
        putInt(block.data(), s.x);
        putInt(block.data() + 4, s.y);
        putInt(block.data() + 8, s.trace);
        putInt(block.data() + 12, s.image.cols);
        putInt(block.data() + 16, qint32(raw));
        putInt(block.data() + 20, qint32(packedLen));
        if (!writeAll(block.constData(), kRecordSize + qint64(packedLen)))
            return fail(file.errorString());
    }
    // Buffered bytes fail only at the flush, which commit() does not report (Qt 6.4); a flush
    // cut short by the disk filling up, like a short write, reports the reason only when tried again.
    if (!file.flush() && !file.flush())
        return fail(file.errorString());
    if (!file.commit()) {
        const QString why = file.errorString();
        qWarning("Camstrip: cannot write the panorama file %s: %s", qPrintable(path), qPrintable(why));
        if (reason)
            *reason = why;
        return false;
    }
    return true;
}
