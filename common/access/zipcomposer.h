#pragma once

#include "zipdirectory.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFile;

// A ZIP archive put together from the entries of others. Each entry's local record (its header,
// its data and any data descriptor after them, as ZipDirectory::Entry bounds it) is copied byte
// for byte as it lies in its archive: an entry nobody unpacked keeps its data, its method and its
// name's bytes, whatever tool wrote it and whatever its name means. Only the central directory is
// written anew: each entry's record as its own archive holds it, with the offset of its local
// header changed to where it lies now. An offset past what 32 bits count goes into the record's
// ZIP64 field (added where it had none), and the end records get their ZIP64 pair once the
// directory lies or reaches that far or counts 65,535 entries or more, so an archive beyond
// 4 GiB is written as zip and unzip write and read one.
class ZipComposer
{
public:
    // Writes into `out`, which must be open for writing and empty.
    explicit ZipComposer(QFile &out);
    ZipComposer(const ZipComposer &) = delete;
    ZipComposer &operator=(const ZipComposer &) = delete;

    // Appends `entry` of the archive open in `from` (read by a ZipDirectory). False, with the
    // reason in errorString(), when its record cannot be read or written.
    bool add(QFile &from, const ZipDirectory::Entry &entry);
    // Writes the central directory and the end records, with `comment` as the archive's comment.
    bool finish(const QByteArray &comment = QByteArray());

    // What went wrong: for a record that could not be read, the archive and the reason; for a
    // write, the system's reason alone (writeFailed()).
    const QString &errorString() const { return m_error; }
    bool writeFailed() const { return m_writeFailed; }

    // Sets the local header's offset in the central record `record` to `offset`; false when the
    // record is damaged or its extra field cannot take a ZIP64 value.
    static bool relocate(QByteArray &record, quint64 offset);
    // The end records of a central directory of `count` entries and `size` bytes at `offset`:
    // the ZIP64 end record and its locator first when they are needed.
    static QByteArray endRecords(quint64 count, quint64 offset, quint64 size, const QByteArray &comment);

private:
    bool write(const QByteArray &bytes);

    QFile &m_out;
    quint64 m_position = 0;
    quint64 m_count = 0;
    QByteArray m_directory;
    QString m_error;
    bool m_writeFailed = false;
};
