#include "zipdirectory.h"

#include "plainfile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <numeric>

using namespace ZipLayout;

namespace {

constexpr qint64 kMaxComment = 0xFFFF;
constexpr quint16 kDataDescriptorFlag = 0x0008;

// Systems an entry may be written on (high byte of "version made by").
constexpr int kHostFat = 0;
constexpr int kHostUnix = 3;
constexpr int kHostHpfs = 6;
constexpr int kHostNtfs = 11;
constexpr int kHostVfat = 14;
constexpr int kHostDarwin = 19;

template <typename T>
T le(const char *p)
{
    return qFromLittleEndian<T>(p);
}

// Reads exactly `size` bytes at `offset`; false when the file ends before them.
bool readAt(QFile &file, qint64 offset, qint64 size, QByteArray &out)
{
    if (offset < 0 || !file.seek(offset))
        return false;
    out = file.read(size);
    return out.size() == size;
}

// The 64-bit values of the first ZIP64 block of an extra field, in their order; false when the
// extra field is damaged. No block gives no values.
bool zip64Values(const QByteArray &extra, std::vector<quint64> &values)
{
    values.clear();
    qint64 at = 0;
    while (at + 4 <= extra.size()) {
        const quint16 id = le<quint16>(extra.constData() + at);
        const quint16 length = le<quint16>(extra.constData() + at + 2);
        const qint64 end = at + 4 + length;
        if (end > extra.size())
            return false;
        if (id == kZip64ExtraId) {
            for (qint64 field = at + 4; field + 8 <= end; field += 8)
                values.push_back(le<quint64>(extra.constData() + field));
            return true;
        }
        at = end;
    }
    return true;
}

// Takes the next ZIP64 value for a field whose 32-bit value is all ones.
bool takeWide(const std::vector<quint64> &values, size_t &next, quint64 &field)
{
    if (next >= values.size())
        return false;
    field = values[next++];
    return true;
}

} // namespace

bool ZipDirectory::Entry::isFolder() const
{
    const int host = madeBy >> 8;
    if (name.endsWith('/'))
        return true;
    if (host == kHostUnix || host == kHostDarwin)
        return ((externalAttributes >> 16) & 0170000u) == 0040000u;
    const bool dosAttributes = host == kHostFat || host == kHostHpfs || host == kHostNtfs || host == kHostVfat;
    return dosAttributes && (externalAttributes & 0x10u);
}

bool ZipDirectory::Entry::isSpecialUnixFile() const
{
    const int host = madeBy >> 8;
    if (host != kHostUnix && host != kHostDarwin)
        return false;
    const quint32 type = (externalAttributes >> 16) & 0170000u;
    return type != 0 && type != 0100000u;
}

bool ZipDirectory::fail(const QString &reason)
{
    m_error = reason;
    m_entries.clear();
    m_comment.clear();
    return false;
}

bool ZipDirectory::read(const QString &path, quint64 maxEntries)
{
    QFile file;
    QString reason;
    if (!PlainFile::openForReading(file, path, &reason)) {
        m_entries.clear();
        m_archiveSize = 0;
        m_directoryOffset = 0;
        return fail(reason);
    }
    return read(file, maxEntries);
}

bool ZipDirectory::read(QFile &file, quint64 maxEntries)
{
    m_entries.clear();
    m_error.clear();
    m_comment.clear();
    m_archiveSize = 0;
    m_directoryOffset = 0;
    const qint64 fileSize = file.size();
    m_archiveSize = quint64(qMax<qint64>(0, fileSize));
    if (fileSize < kEndSize)
        return fail(QStringLiteral("too short for a ZIP archive"));

    // The end record sits in the last 22 bytes plus at most a 64 KiB comment. unzip takes the
    // last signature it finds, whatever its comment length says: so do we, and a comment that
    // runs past the end of the file is damage, not a reason to look further back.
    const qint64 tailStart = qMax<qint64>(0, fileSize - kEndSize - kMaxComment);
    QByteArray tail;
    if (!readAt(file, tailStart, fileSize - tailStart, tail))
        return fail(file.errorString());
    qint64 end = -1;
    for (qint64 at = tail.size() - kEndSize; at >= 0; --at) {
        if (le<quint32>(tail.constData() + at) == kEndSignature) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return fail(QStringLiteral("no end of central directory: not a ZIP archive"));
    const char *e = tail.constData() + end;
    if (end + kEndSize + le<quint16>(e + 20) > tail.size())
        return fail(QStringLiteral("the comment of the end of central directory runs past the end of the file"));
    const qint64 endOffset = tailStart + end;
    m_comment = tail.mid(end + kEndSize, le<quint16>(e + 20));
    const quint16 diskNumber32 = le<quint16>(e + 4);
    const quint16 directoryDisk32 = le<quint16>(e + 6);
    const quint16 entriesOnDisk32 = le<quint16>(e + 8);
    const quint16 entryCount32 = le<quint16>(e + 10);
    const quint32 directorySize32 = le<quint32>(e + 12);
    const quint32 directoryOffset32 = le<quint32>(e + 16);
    quint64 diskNumber = diskNumber32;
    quint64 directoryDisk = directoryDisk32;
    quint64 entriesOnDisk = entriesOnDisk32;
    quint64 entryCount = entryCount32;
    quint64 directorySize = directorySize32;
    quint64 directoryOffset = directoryOffset32;
    qint64 recordsEnd = endOffset;

    // A ZIP64 end record, found through the locator just before the end record. unzip ignores
    // the ZIP64 records when they disagree with the end record anywhere the latter does not
    // hold all ones, and then reads another directory than theirs: such an archive is refused.
    QByteArray locator;
    if (endOffset >= kLocatorSize && readAt(file, endOffset - kLocatorSize, kLocatorSize, locator)
        && le<quint32>(locator.constData()) == kEnd64LocatorSignature) {
        const quint32 end64Disk = le<quint32>(locator.constData() + 4);
        const quint64 end64Offset = le<quint64>(locator.constData() + 8);
        const quint32 totalDisks = le<quint32>(locator.constData() + 16);
        if (end64Disk != 0 || totalDisks != 1)
            return fail(QStringLiteral("the ZIP64 locator names several disks"));
        QByteArray end64;
        if (end64Offset > quint64(endOffset - kLocatorSize) || quint64(endOffset - kLocatorSize) - end64Offset < quint64(kEnd64Size)
            || !readAt(file, qint64(end64Offset), kEnd64Size, end64) || le<quint32>(end64.constData()) != kEnd64Signature)
            return fail(QStringLiteral("damaged ZIP64 end of central directory"));
        const char *z = end64.constData();
        const quint64 diskNumber64 = le<quint32>(z + 16);
        const quint64 directoryDisk64 = le<quint32>(z + 20);
        const quint64 entriesOnDisk64 = le<quint64>(z + 24);
        const quint64 entryCount64 = le<quint64>(z + 32);
        const quint64 directorySize64 = le<quint64>(z + 40);
        const quint64 directoryOffset64 = le<quint64>(z + 48);
        auto agrees = [](quint64 narrow, quint64 allOnes, quint64 wide) { return narrow == allOnes || narrow == wide; };
        if (diskNumber64 != end64Disk || !agrees(diskNumber32, kWide16, diskNumber64)
            || !agrees(directoryDisk32, kWide16, directoryDisk64) || !agrees(entriesOnDisk32, kWide16, entriesOnDisk64)
            || !agrees(entryCount32, kWide16, entryCount64) || !agrees(directorySize32, kWide32, directorySize64)
            || !agrees(directoryOffset32, kWide32, directoryOffset64))
            return fail(QStringLiteral("the ZIP64 end of central directory contradicts the end of central directory"));
        diskNumber = diskNumber64;
        directoryDisk = directoryDisk64;
        entriesOnDisk = entriesOnDisk64;
        entryCount = entryCount64;
        directorySize = directorySize64;
        directoryOffset = directoryOffset64;
        recordsEnd = qint64(end64Offset);
    }
    if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != entryCount)
        return fail(QStringLiteral("the archive spans several disks"));
    if (directoryOffset > quint64(recordsEnd) || directorySize > quint64(recordsEnd) - directoryOffset)
        return fail(QStringLiteral("the central directory lies outside the archive"));
    // unzip takes any gap between the directory and the end records for bytes put before the
    // archive and moves every offset by it.
    if (directoryOffset + directorySize != quint64(recordsEnd))
        return fail(QStringLiteral("the central directory does not end where the end of central directory begins"));
    if (entryCount > directorySize / kCentralSize)
        return fail(QStringLiteral("%1 entries announced, the central directory holds at most %2")
                        .arg(entryCount)
                        .arg(directorySize / kCentralSize));
    if (entryCount > maxEntries)
        return fail(QStringLiteral("the archive holds %1 entries, more than the %2 allowed").arg(entryCount).arg(maxEntries));
    m_directoryOffset = directoryOffset;

    QByteArray directory;
    if (!readAt(file, qint64(directoryOffset), qint64(directorySize), directory))
        return fail(QStringLiteral("the central directory cannot be read"));
    m_entries.reserve(size_t(entryCount));
    qint64 at = 0;
    std::vector<quint64> wide;
    for (quint64 n = 0; n < entryCount; ++n) {
        if (at + kCentralSize > directory.size() || le<quint32>(directory.constData() + at) != kCentralSignature)
            return fail(QStringLiteral("central directory entry %1 is damaged").arg(n));
        const char *c = directory.constData() + at;
        Entry entry;
        entry.madeBy = le<quint16>(c + 4);
        entry.flags = le<quint16>(c + 8);
        entry.method = le<quint16>(c + 10);
        entry.crc = le<quint32>(c + 16);
        const quint32 compressed = le<quint32>(c + 20);
        const quint32 size = le<quint32>(c + 24);
        const quint16 nameLength = le<quint16>(c + 28);
        const quint16 extraLength = le<quint16>(c + 30);
        const quint16 commentLength = le<quint16>(c + 32);
        const quint16 diskStart = le<quint16>(c + 34);
        entry.externalAttributes = le<quint32>(c + 38);
        const quint32 localOffset = le<quint32>(c + 42);
        const qint64 next = at + kCentralSize + nameLength + extraLength + commentLength;
        if (next > directory.size())
            return fail(QStringLiteral("central directory entry %1 runs past the directory").arg(n));
        entry.name = directory.mid(at + kCentralSize, nameLength);
        entry.centralRecord = directory.mid(at, next - at);
        const QString name = QString::fromUtf8(entry.name);
        entry.compressedSize = compressed;
        entry.size = size;
        entry.localHeaderOffset = localOffset;
        quint64 disk = diskStart;
        // The 64-bit values stand, in this order, for the fields that hold all ones.
        size_t taken = 0;
        if (!zip64Values(directory.mid(at + kCentralSize + nameLength, extraLength), wide)
            || (size == kWide32 && !takeWide(wide, taken, entry.size))
            || (compressed == kWide32 && !takeWide(wide, taken, entry.compressedSize))
            || (localOffset == kWide32 && !takeWide(wide, taken, entry.localHeaderOffset))
            || (diskStart == kWide16 && !takeWide(wide, taken, disk)))
            return fail(QStringLiteral("damaged ZIP64 sizes of entry %1").arg(name));
        if (disk != 0)
            return fail(QStringLiteral("the archive spans several disks"));
        at = next;

        QByteArray local;
        if (entry.localHeaderOffset > directoryOffset || directoryOffset - entry.localHeaderOffset < quint64(kLocalSize)
            || !readAt(file, qint64(entry.localHeaderOffset), kLocalSize, local)
            || le<quint32>(local.constData()) != kLocalSignature)
            return fail(QStringLiteral("no local header for entry %1").arg(name));
        const char *l = local.constData();
        entry.localFlags = le<quint16>(l + 6);
        const quint16 localMethod = le<quint16>(l + 8);
        const quint32 localCrc = le<quint32>(l + 14);
        const quint32 localCompressed = le<quint32>(l + 18);
        const quint32 localSize = le<quint32>(l + 22);
        const quint16 localNameLength = le<quint16>(l + 26);
        const quint16 localExtraLength = le<quint16>(l + 28);
        entry.dataOffset = entry.localHeaderOffset + quint64(kLocalSize) + localNameLength + localExtraLength;
        if (entry.dataOffset > directoryOffset || entry.compressedSize > directoryOffset - entry.dataOffset)
            return fail(QStringLiteral("the data of entry %1 runs past the archive's content").arg(name));

        // unzip unpacks by the local header: it has to say what the directory says.
        const QString contradicts = QStringLiteral("the local header of entry %1 contradicts the central directory").arg(name);
        if (localMethod != entry.method)
            return fail(contradicts);
        QByteArray localExtra;
        if (!readAt(file, qint64(entry.localHeaderOffset + kLocalSize + localNameLength), localExtraLength, localExtra)
            || !zip64Values(localExtra, wide))
            return fail(contradicts);
        // ZIP64 sizes of the local header count wherever either header holds all ones there.
        quint64 localSize64 = localSize;
        quint64 localCompressed64 = localCompressed;
        taken = 0;
        if (((size == kWide32 || localSize == kWide32) && takeWide(wide, taken, localSize64) && localSize64 != entry.size)
            || ((compressed == kWide32 || localCompressed == kWide32) && takeWide(wide, taken, localCompressed64)
                && localCompressed64 != entry.compressedSize))
            return fail(contradicts);
        // Without a data descriptor the local checksum and sizes are the ones unpacked by.
        if (!(entry.localFlags & kDataDescriptorFlag)
            && (localCrc != entry.crc || localSize64 != entry.size || localCompressed64 != entry.compressedSize))
            return fail(contradicts);
        m_entries.push_back(std::move(entry));
    }
    // unzip reads on as long as directory entries follow: a count that wrapped at 65,536 hides
    // the rest from us.
    if (at != directory.size())
        return fail(QStringLiteral("the central directory holds more than the %1 entries announced").arg(entryCount));
    // Each local record reaches to the next one in the file, the last to the directory.
    std::vector<size_t> byOffset(m_entries.size());
    std::iota(byOffset.begin(), byOffset.end(), size_t(0));
    std::stable_sort(byOffset.begin(), byOffset.end(), [this](size_t a, size_t b) {
        return m_entries[a].localHeaderOffset < m_entries[b].localHeaderOffset;
    });
    for (size_t i = 0; i < byOffset.size(); ++i) {
        m_entries[byOffset[i]].recordEnd =
            i + 1 < byOffset.size() ? m_entries[byOffset[i + 1]].localHeaderOffset : directoryOffset;
    }
    return true;
}
