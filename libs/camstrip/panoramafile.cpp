#include "panoramafile.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <QDebug>

#include <zlib.h>

#include <cstring>

namespace {

constexpr int kHeaderSize = 16;
constexpr int kRecordSize = 24;
// Deflate cannot shrink data by more than about 1032:1; a record that claims more is damaged, and
// refusing it keeps a hostile file from making us allocate gigabytes.
constexpr qint64 kMaxDeflateRatio = 1040;

void putInt(char *at, qint32 v) { qToLittleEndian<qint32>(v, at); }
qint32 getInt(const char *at) { return qFromLittleEndian<qint32>(at); }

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
        const qint64 expected = ((qint64(width) * channels + 3) & ~qint64(3)) * height;
        if (qint64(raw) != expected)
            return damaged(path, i, "raw size does not match its image");
        if (compressed <= 0 || compressed > file.size() - file.pos())
            return damaged(path, i, "compressed data are incomplete");
        if (expected > qint64(compressed) * kMaxDeflateRatio + 64)
            return damaged(path, i, "compressed data are too short for its image");

        packed.resize(compressed);
        if (file.read(packed.data(), compressed) != compressed)
            return damaged(path, i, "compressed data are incomplete");

        cv::Mat image = PanoramaStrip::paddedImage(width, height, channels);
        uLongf outLen = uLongf(expected);
        const int z = uncompress(image.data, &outLen, reinterpret_cast<const Bytef *>(packed.constData()),
                                 uLong(compressed));
        if (z != Z_OK || outLen != uLongf(expected))
            return damaged(path, i, "pixel data do not decompress to its image");
        strips.push_back(PanoramaStrip{trace, x, y, std::move(image)});
    }
    return Ok;
}

bool PanoramaFile::write(const QString &path, const StripList &strips)
{
    if (strips.empty())
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Camstrip: cannot create the panorama file %s", qPrintable(path));
        return false;
    }
    const cv::Mat &first = strips.front().image;
    char header[kHeaderSize];
    putInt(header, qint32(strips.size()));
    putInt(header + 4, first.rows);
    putInt(header + 8, 8);
    putInt(header + 12, first.channels());
    file.write(header, kHeaderSize);

    QByteArray block;
    for (const PanoramaStrip &s : strips) {
        const uLong raw = uLong(PanoramaStrip::bufferSize(s.image));
        block.resize(kRecordSize + qsizetype(compressBound(raw)));
        uLongf packedLen = compressBound(raw);
        if (compress(reinterpret_cast<Bytef *>(block.data() + kRecordSize), &packedLen, s.image.data, raw) != Z_OK) {
            qWarning("Camstrip: cannot compress a strip for %s", qPrintable(path));
            file.cancelWriting();
            return false;
        }
        putInt(block.data(), s.x);
        putInt(block.data() + 4, s.y);
        putInt(block.data() + 8, s.trace);
        putInt(block.data() + 12, s.image.cols);
        putInt(block.data() + 16, qint32(raw));
        putInt(block.data() + 20, qint32(packedLen));
        file.write(block.constData(), kRecordSize + qint64(packedLen));
    }
    if (!file.commit()) {
        qWarning("Camstrip: cannot write the panorama file %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}
