#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <limits>
#include <vector>

class QFile;

// The ZIP records' signatures and fixed sizes, and the values of a 32- or 16-bit field that say
// its value is in the entry's ZIP64 extra block (id 1) or the ZIP64 end record.
namespace ZipLayout {
inline constexpr quint32 kEndSignature = 0x06054b50;
inline constexpr quint32 kEnd64Signature = 0x06064b50;
inline constexpr quint32 kEnd64LocatorSignature = 0x07064b50;
inline constexpr quint32 kCentralSignature = 0x02014b50;
inline constexpr quint32 kLocalSignature = 0x04034b50;
inline constexpr qint64 kEndSize = 22;
inline constexpr qint64 kEnd64Size = 56;
inline constexpr qint64 kLocatorSize = 20;
inline constexpr qint64 kCentralSize = 46;
inline constexpr qint64 kLocalSize = 30;
inline constexpr quint16 kZip64ExtraId = 0x0001;
inline constexpr quint32 kWide32 = 0xFFFFFFFFu;
inline constexpr quint16 kWide16 = 0xFFFFu;
} // namespace ZipLayout

// What a ZIP archive says it holds, read from its central directory (ZIP64 records included)
// and each entry's local header, without unpacking anything: an archive can be judged by the
// sizes and methods of its entries before a single byte of it is written out.
//
// The archive is read as Info-ZIP unzip reads it, and whatever unzip would read differently is
// refused rather than guessed at: the end record is the last one in the file; the ZIP64 records
// count only when they agree with it; the central directory ends exactly where the end records
// begin (unzip moves every offset by any gap) and holds exactly the entries announced (unzip
// reads on past a count that wrapped at 65,536); each local header agrees with its directory
// entry on method and, unless a data descriptor follows the data, on checksum and sizes.
class ZipDirectory
{
public:
    struct Entry
    {
        QByteArray name;
        quint16 madeBy = 0;  // version made by: the high byte names the system that wrote the entry
        quint16 flags = 0;   // general purpose bits of the central header
        quint16 localFlags = 0;
        quint16 method = 0;  // 0: stored
        quint32 crc = 0;
        quint32 externalAttributes = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint64 localHeaderOffset = 0;
        quint64 dataOffset = 0; // first byte of the entry's data, after its local header
        // Where the entry's local record ends: the next entry's local header, or the central
        // directory after the last one. Its header, data and any data descriptor lie before it.
        quint64 recordEnd = 0;
        // The entry's record in the central directory, as the archive holds it (name, extra
        // field and comment included).
        QByteArray centralRecord;

        // Bit 0 marks traditional encryption, bit 6 strong encryption; either header may say so.
        bool encrypted() const { return ((flags | localFlags) & 0x41u) != 0; }
        // A folder: by its name, or by the attributes of the system that wrote it.
        bool isFolder() const;
        // Written on a Unix system with a file type other than a regular file (link, folder,
        // pipe, device, socket).
        bool isSpecialUnixFile() const;
    };

    // Reads the directory of the archive at `path`, or of the archive open in `file`; false,
    // with the reason in errorString(), when the file cannot be read, is no ZIP archive, spans
    // several disks, or is read differently by unzip (see above), or announces more than
    // `maxEntries` entries (refused before any of them is read).
    bool read(const QString &path, quint64 maxEntries = std::numeric_limits<quint64>::max());
    bool read(QFile &file, quint64 maxEntries = std::numeric_limits<quint64>::max());

    const std::vector<Entry> &entries() const { return m_entries; }
    quint64 archiveSize() const { return m_archiveSize; }
    // Where the central directory starts: every entry's data must end before it.
    quint64 directoryOffset() const { return m_directoryOffset; }
    // The archive's comment, after its end of central directory.
    const QByteArray &comment() const { return m_comment; }
    const QString &errorString() const { return m_error; }

private:
    bool fail(const QString &reason);

    std::vector<Entry> m_entries;
    quint64 m_archiveSize = 0;
    quint64 m_directoryOffset = 0;
    QByteArray m_comment;
    QString m_error;
};
