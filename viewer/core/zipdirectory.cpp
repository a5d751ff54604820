/*
 * Works backwards from the end of the archive: the end record gives the place of the central
 * directory, a ZIP64 record may replace those values, and each directory entry then leads to its
 * local header. Each offset and length taken from the file is checked against a limit already
 * established before it is used to read. The first check that fails ends the reading through
 * fail(), which empties the entry list, so a caller never sees a partial list.
 */
#include "zipdirectory.h"

#include "plainfile.h"

#include <QFile>
#include <QtEndian>

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kEnd64Signature = 0x06064b50;
constexpr quint32 kEnd64LocatorSignature = 0x07064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
// These sizes cover the fixed part of each record; names, extra fields and comments follow it and
// are added from the lengths it holds.
constexpr qint64 kEndSize = 22;
constexpr qint64 kEnd64Size = 56;
constexpr qint64 kLocatorSize = 20;
constexpr qint64 kCentralSize = 46;
constexpr qint64 kLocalSize = 30;
constexpr qint64 kMaxComment = 0xFFFF;
constexpr quint16 kZip64ExtraId = 0x0001;

template <typename T>
T le(const char *p)
{
    // Reads through an untyped pointer, so the value need not be aligned and comes out the same on
    // a big-endian host.
    return qFromLittleEndian<T>(p);
}

// Reads exactly `size` bytes at `offset`; false when the file ends before them.
bool readAt(QFile &file, qint64 offset, qint64 size, QByteArray &out)
{
    // Seeking past the end of a file can succeed, so the length check after the read is what
    // catches an offset beyond it.
    if (offset < 0 || !file.seek(offset))
        return false;
    out = file.read(size);
    return out.size() == size;
}

// The 64-bit values of a ZIP64 extra field stand only for the 32-bit fields that hold all ones,
// in this order.
bool applyZip64Extra(const QByteArray &extra, ZipDirectory::Entry &entry, bool wideSize, bool wideCompressed,
                     bool wideOffset)
{
    qint64 at = 0;
    // An extra field is a chain of blocks, each with a two-byte id, a two-byte length and its
    // content. Fewer than four bytes left over cannot start a block and are ignored.
    while (at + 4 <= extra.size()) {
        const quint16 id = le<quint16>(extra.constData() + at);
        const quint16 length = le<quint16>(extra.constData() + at + 2);
        const qint64 end = at + 4 + length;
        if (end > extra.size())
            return false;
        if (id == kZip64ExtraId) {
            qint64 field = at + 4;
            // Moves on only when a whole value fits inside this block, so a short block fails
            // instead of reading into the next one.
            auto take = [&](quint64 &value) {
                if (field + 8 > end)
                    return false;
                value = le<quint64>(extra.constData() + field);
                field += 8;
                return true;
            };
            // A field that is not wide takes up no place in the block. With size and offset wide
            // but not the compressed size, the size is read from bytes 4 to 11 of the block and
            // the offset from bytes 12 to 19.
            return (!wideSize || take(entry.size)) && (!wideCompressed || take(entry.compressedSize))
                   && (!wideOffset || take(entry.localHeaderOffset));
        }
        at = end;
    }
    // With no ZIP64 block the entry is good only if none of its fields needed one.
    return !wideSize && !wideCompressed && !wideOffset;
}

} // namespace

bool ZipDirectory::fail(const QString &reason)
{
    // Returns false so that a check can end read() in one statement. The archive size and
    // directory offset found so far are kept.
    m_error = reason;
    m_entries.clear();
    return false;
}

bool ZipDirectory::read(const QString &path)
{
    // Everything from an earlier call is dropped first, so one object can read several archives in
    // turn.
    m_entries.clear();
    m_error.clear();
    m_archiveSize = 0;
    m_directoryOffset = 0;
    QFile file;
    QString reason;
    if (!PlainFile::openForReading(file, path, &reason))
        return fail(reason);
    const qint64 fileSize = file.size();
    m_archiveSize = quint64(qMax<qint64>(0, fileSize));
    if (fileSize < kEndSize)
        return fail(QStringLiteral("too short for a ZIP archive"));

    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    const qint64 tailStart = qMax<qint64>(0, fileSize - kEndSize - kMaxComment);
    QByteArray tail;
    if (!readAt(file, tailStart, fileSize - tailStart, tail))
        return fail(file.errorString());
    qint64 end = -1;
    // Searches from the back, so the last fitting record wins. A signature counts only if its
    // announced comment fits in the file: with a 10-byte comment at the very end, the record is
    // found 32 bytes before the end.
    for (qint64 at = tail.size() - kEndSize; at >= 0; --at) {
        if (le<quint32>(tail.constData() + at) == kEndSignature
            && at + kEndSize + le<quint16>(tail.constData() + at + 20) <= tail.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return fail(QStringLiteral("no end of central directory: not a ZIP archive"));
    const char *e = tail.constData() + end;
    const qint64 endOffset = tailStart + end;
    // Held in 64 bits from the start because the ZIP64 record may replace them with wider values.
    quint64 diskNumber = le<quint16>(e + 4);
    quint64 directoryDisk = le<quint16>(e + 6);
    quint64 entriesOnDisk = le<quint16>(e + 8);
    quint64 entryCount = le<quint16>(e + 10);
    quint64 directorySize = le<quint32>(e + 12);
    quint64 directoryOffset = le<quint32>(e + 16);
    // The directory must end at or before this point: the end record, or the ZIP64 end record when
    // there is one.
    qint64 recordsEnd = endOffset;

    // A ZIP64 end record, found through the locator just before the end record.
    QByteArray locator;
    if (endOffset >= kLocatorSize && readAt(file, endOffset - kLocatorSize, kLocatorSize, locator)
        && le<quint32>(locator.constData()) == kEnd64LocatorSignature) {
        const quint64 end64Offset = le<quint64>(locator.constData() + 8);
        QByteArray end64;
        // The first comparison keeps the unsigned subtraction in the second from wrapping.
        // Together they make the 56 bytes fit before the locator and keep the cast to qint64 in
        // range.
        if (end64Offset > quint64(endOffset - kLocatorSize) || quint64(endOffset - kLocatorSize) - end64Offset < quint64(kEnd64Size)
            || !readAt(file, qint64(end64Offset), kEnd64Size, end64) || le<quint32>(end64.constData()) != kEnd64Signature)
            return fail(QStringLiteral("damaged ZIP64 end of central directory"));
        const char *z = end64.constData();
        diskNumber = le<quint32>(z + 16);
        directoryDisk = le<quint32>(z + 20);
        entriesOnDisk = le<quint64>(z + 24);
        entryCount = le<quint64>(z + 32);
        directorySize = le<quint64>(z + 40);
        directoryOffset = le<quint64>(z + 48);
        recordsEnd = qint64(end64Offset);
    }
    if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != entryCount)
        return fail(QStringLiteral("the archive spans several disks"));
    // Subtracts rather than adding offset and size, since the sum of two 64-bit values from the
    // file could wrap round and pass.
    if (directoryOffset > quint64(recordsEnd) || directorySize > quint64(recordsEnd) - directoryOffset)
        return fail(QStringLiteral("the central directory lies outside the archive"));
    // Each entry takes at least 46 bytes, so a directory of 100 bytes can hold two at most. This
    // must come before the reserve below, which would otherwise ask for memory by an unchecked
    // count.
    if (entryCount > directorySize / kCentralSize)
        return fail(QStringLiteral("%1 entries announced, the central directory holds at most %2")
                        .arg(entryCount)
                        .arg(directorySize / kCentralSize));
    m_directoryOffset = directoryOffset;

    QByteArray directory;
    if (!readAt(file, qint64(directoryOffset), qint64(directorySize), directory))
        return fail(QStringLiteral("the central directory cannot be read"));
    m_entries.reserve(size_t(entryCount));
    qint64 at = 0;
    for (quint64 n = 0; n < entryCount; ++n) {
        if (at + kCentralSize > directory.size() || le<quint32>(directory.constData() + at) != kCentralSignature)
            return fail(QStringLiteral("central directory entry %1 is damaged").arg(n));
        const char *c = directory.constData() + at;
        Entry entry;
        entry.flags = le<quint16>(c + 8);
        entry.method = le<quint16>(c + 10);
        const quint32 compressed = le<quint32>(c + 20);
        const quint32 size = le<quint32>(c + 24);
        const quint16 nameLength = le<quint16>(c + 28);
        const quint16 extraLength = le<quint16>(c + 30);
        const quint16 commentLength = le<quint16>(c + 32);
        const quint32 localOffset = le<quint32>(c + 42);
        // The name, extra field and comment follow the fixed part in this order; the sum also
        // gives the start of the next entry.
        const qint64 next = at + kCentralSize + nameLength + extraLength + commentLength;
        if (next > directory.size())
            return fail(QStringLiteral("central directory entry %1 runs past the directory").arg(n));
        entry.name = directory.mid(at + kCentralSize, nameLength);
        entry.compressedSize = compressed;
        entry.size = size;
        entry.localHeaderOffset = localOffset;
        // The 32-bit values set above stand unless they are all ones; then the extra field must
        // supply the real ones.
        if (!applyZip64Extra(directory.mid(at + kCentralSize + nameLength, extraLength), entry, size == 0xFFFFFFFFu,
                             compressed == 0xFFFFFFFFu, localOffset == 0xFFFFFFFFu))
            return fail(QStringLiteral("damaged ZIP64 sizes of entry %1").arg(QString::fromUtf8(entry.name)));
        at = next;

        QByteArray local;
        // Uses the offset after the ZIP64 step; the bound also keeps its cast to qint64 in range.
        if (entry.localHeaderOffset > directoryOffset
            || !readAt(file, qint64(entry.localHeaderOffset), kLocalSize, local)
            || le<quint32>(local.constData()) != kLocalSignature)
            return fail(QStringLiteral("no local header for entry %1").arg(QString::fromUtf8(entry.name)));
        entry.localMethod = le<quint16>(local.constData() + 8);
        // The lengths come from the local header, whose extra field may differ from the central
        // one. An entry at offset 0 with a 5-byte name and no extra field has its data at 35.
        entry.dataOffset = entry.localHeaderOffset + quint64(kLocalSize) + le<quint16>(local.constData() + 26)
                           + le<quint16>(local.constData() + 28);
        if (entry.dataOffset > directoryOffset || entry.compressedSize > directoryOffset - entry.dataOffset)
            return fail(QStringLiteral("the data of entry %1 runs past the archive's content").arg(QString::fromUtf8(entry.name)));
        m_entries.push_back(std::move(entry));
    }
    return true;
}
