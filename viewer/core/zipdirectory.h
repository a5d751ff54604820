#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

// What a ZIP archive says it holds, read from its central directory (ZIP64 records included)
// and each entry's local header, without unpacking anything: an archive can be judged by the
// sizes and methods of its entries before a single byte of it is written out.
class ZipDirectory
{
public:
    struct Entry
    {
        QByteArray name;
        quint16 flags = 0;   // general purpose bits of the central header
        quint16 method = 0;  // 0: stored
        quint16 localMethod = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint64 localHeaderOffset = 0;
        quint64 dataOffset = 0; // first byte of the entry's data, after its local header

        bool encrypted() const { return flags & 1u; }
    };

    // Reads the directory of the archive at `path`; false, with the reason in errorString(),
    // when the file cannot be read, is no ZIP archive, spans several disks, or a record points
    // outside the file.
    bool read(const QString &path);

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
