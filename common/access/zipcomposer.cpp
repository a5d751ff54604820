/*
 * Copies local records into the output one after another while their central records, pointed at
 * the new places, gather in memory; these and the end records are written last. The running count
 * of bytes written ties the steps together: it is the offset given to the next local header and,
 * once the entries are in, the offset of the directory. So entries are added first and the
 * directory is finished once. After a failure the output may hold part of a record and is not
 * rolled back.
 */
#include "zipcomposer.h"

#include "replacingfile.h"

#include <QFile>
#include <QtEndian>

using namespace ZipLayout;

namespace {

// "Version needed to extract" of an entry with ZIP64 fields, and of the ZIP64 end record.
constexpr quint16 kZip64Version = 45;
// Records are copied through a buffer of this size.
constexpr qint64 kChunk = qint64(4) << 20;

// T sets the field's width and is named at each call: append<quint16>(bytes, 0) adds two bytes,
// where a deduced int would add four.
template <typename T>
void append(QByteArray &bytes, T value)
{
    char raw[sizeof(T)];
    qToLittleEndian<T>(value, raw);
    bytes.append(raw, qsizetype(sizeof(T)));
}

// Checks no bounds: callers make sure that the field lies inside the bytes.
template <typename T>
T at(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

template <typename T>
void put(QByteArray &bytes, qsizetype offset, T value)
{
    qToLittleEndian<T>(value, bytes.data() + offset);
}

} // namespace

ZipComposer::ZipComposer(QFile &out)
    : m_out(out)
{
}

// A short write counts as failed and does not move m_position, which then no longer matches the
// file.
bool ZipComposer::write(const QByteArray &bytes)
{
    if (m_out.write(bytes) == bytes.size()) {
        m_position += quint64(bytes.size());
        return true;
    }
    m_writeFailed = true;
    m_error = ReplacingFile::failureReason(m_out);
    return false;
}

bool ZipComposer::add(QFile &from, const ZipDirectory::Entry &entry)
{
    // Works on a copy, as relocate() may lengthen the record. It runs before any byte is copied,
    // so a damaged record adds nothing to the output, and m_position is still where the local
    // header will land.
    QByteArray record = entry.centralRecord;
    if (entry.recordEnd < entry.localHeaderOffset || !relocate(record, m_position)) {
        m_error = QStringLiteral("%1 cannot be read: the record of entry %2 is damaged")
                      .arg(from.fileName(), QString::fromUtf8(entry.name));
        return false;
    }
    if (!from.seek(qint64(entry.localHeaderOffset))) {
        m_error = QStringLiteral("%1 cannot be read: %2").arg(from.fileName(), from.errorString());
        return false;
    }
    quint64 left = entry.recordEnd - entry.localHeaderOffset;
    while (left > 0) {
        // A read may give less than asked, so the loop counts what came: a 10 MiB record usually
        // goes as 4, 4 and 2 MiB.
        const QByteArray chunk = from.read(qint64(qMin<quint64>(left, quint64(kChunk))));
        if (chunk.isEmpty()) {
            m_error = QStringLiteral("%1 cannot be read: %2")
                          .arg(from.fileName(), from.error() != QFileDevice::NoError ? from.errorString()
                                                                                      : QStringLiteral("it ends before its entries"));
            return false;
        }
        if (!write(chunk))
            return false;
        left -= quint64(chunk.size());
    }
    // Joined only after the whole local record is written, so the directory never names a partial
    // one.
    m_directory += record;
    ++m_count;
    return true;
}

bool ZipComposer::finish(const QByteArray &comment)
{
    // Taken before the directory is written, since write() moves m_position.
    const quint64 offset = m_position;
    return write(m_directory) && write(endRecords(m_count, offset, quint64(m_directory.size()), comment));
}

bool ZipComposer::relocate(QByteArray &record, quint64 offset)
{
    if (record.size() < kCentralSize)
        return false;
    const quint16 nameLength = at<quint16>(record, 28);
    const quint16 extraLength = at<quint16>(record, 30);
    const qsizetype extraStart = kCentralSize + nameLength;
    if (extraStart + extraLength > record.size())
        return false;
    const quint32 offset32 = at<quint32>(record, 42);
    // An offset of exactly all ones cannot stay narrow: it would read as the ZIP64 marker.
    if (offset32 != kWide32 && offset < kWide32) {
        put<quint32>(record, 42, quint32(offset));
        return true;
    }
    // The ZIP64 values stand, in this order, for the size, the compressed size, the offset and
    // the disk, each only where its own field holds all ones: the offset is the value after the
    // sizes that do.
    const int index = (at<quint32>(record, 24) == kWide32) + (at<quint32>(record, 20) == kWide32);
    qsizetype block = -1;
    for (qsizetype p = extraStart; p + 4 <= extraStart + extraLength;) {
        const qsizetype length = at<quint16>(record, p + 2);
        if (p + 4 + length > extraStart + extraLength)
            return false;
        if (at<quint16>(record, p) == kZip64ExtraId) {
            block = p;
            break;
        }
        p += 4 + length;
    }
    // With both sizes wide, index is 2 and the offset stands 20 bytes into the block: 4 of header,
    // 16 of sizes.
    const qsizetype valueAt = block < 0 ? -1 : block + 4 + 8 * index;
    if (offset32 == kWide32) {
        // It has its 64-bit offset already.
        if (block < 0 || valueAt + 8 > block + 4 + at<quint16>(record, block + 2))
            return false;
        // Stays wide even when the new offset is small, so the values after it keep their places.
        put<quint64>(record, valueAt, offset);
        return true;
    }
    QByteArray value;
    append<quint64>(value, offset);
    qsizetype added = 8;
    if (block >= 0) {
        if (valueAt > block + 4 + at<quint16>(record, block + 2) || at<quint16>(record, block + 2) > kWide16 - 8)
            return false;
        // Inserting here keeps a disk number that follows behind the offset, as readers take the
        // values by order.
        record.insert(valueAt, value);
        put<quint16>(record, block + 2, quint16(at<quint16>(record, block + 2) + 8));
    } else {
        QByteArray header;
        append<quint16>(header, kZip64ExtraId);
        append<quint16>(header, 8);
        record.insert(extraStart, header + value);
        added = 12;
    }
    // On false the record has already grown, so the caller must drop it.
    if (extraLength + added > kWide16)
        return false;
    put<quint16>(record, 30, quint16(extraLength + added));
    put<quint32>(record, 42, kWide32);
    // The version needed counts in its low byte; the high byte names the system.
    const quint16 needed = at<quint16>(record, 6);
    // For example 0x0314 (version 20) becomes 0x032D (version 45), the system byte kept.
    if ((needed & 0xFFu) < kZip64Version)
        put<quint16>(record, 6, quint16((needed & 0xFF00u) | kZip64Version));
    return true;
}

QByteArray ZipComposer::endRecords(quint64 count, quint64 offset, quint64 size, const QByteArray &comment)
{
    QByteArray bytes;
    if (count >= kWide16 || offset >= kWide32 || size >= kWide32) {
        // The ZIP64 record starts right where the directory ends, so these bytes must directly
        // follow it.
        const quint64 end64 = offset + size;
        append<quint32>(bytes, kEnd64Signature);
        append<quint64>(bytes, quint64(kEnd64Size - 12)); // the size of the rest of this record
        append<quint16>(bytes, kZip64Version);
        append<quint16>(bytes, kZip64Version);
        append<quint32>(bytes, 0); // this disk
        append<quint32>(bytes, 0); // the directory's disk
        append<quint64>(bytes, count);
        append<quint64>(bytes, count);
        append<quint64>(bytes, size);
        append<quint64>(bytes, offset);
        append<quint32>(bytes, kEnd64LocatorSignature);
        append<quint32>(bytes, 0);
        append<quint64>(bytes, end64);
        append<quint32>(bytes, 1); // disks in all
    }
    append<quint32>(bytes, kEndSignature);
    append<quint16>(bytes, 0);
    append<quint16>(bytes, 0);
    // Each field is capped on its own: 70,000 entries give 65,535 here, while a small size and
    // offset keep their true values, which ZipDirectory::read() compares with the ZIP64 ones.
    append<quint16>(bytes, quint16(qMin<quint64>(count, kWide16)));
    append<quint16>(bytes, quint16(qMin<quint64>(count, kWide16)));
    append<quint32>(bytes, quint32(qMin<quint64>(size, kWide32)));
    append<quint32>(bytes, quint32(qMin<quint64>(offset, kWide32)));
    append<quint16>(bytes, quint16(comment.size()));
    return bytes + comment;
}
