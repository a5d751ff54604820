#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <limits>
#include <vector>

class QFile;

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
    const QString &errorString() const { return m_error; }

private:
    bool fail(const QString &reason);

    std::vector<Entry> m_entries;
    quint64 m_archiveSize = 0;
    quint64 m_directoryOffset = 0;
    QString m_error;
};
