/*
 * Turns the section markers into a packed byte array and back. Reading keeps just the records that
 * fit the current trace count, and writing leaves out positions without a marker.
 */
#include "markerfile.h"

#include "plainfile.h"
#include "replacingfile.h"

#include <QFile>
#include <QtEndian>

MarkerFile::Found MarkerFile::read(const QString &path, int traceCount, QList<Record> *records, QString *error)
{
    records->clear();
    QFile file;
    QString why;
    if (!PlainFile::openForReading(file, path, &why)) {
        // The name is tested after the open has failed, so a missing file is told apart from one
        // that refuses to open.
        if (!PlainFile::exists(path))
            return Found::Absent;
        if (error)
            *error = why;
        return Found::Unreadable;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return Found::Unreadable;
    }
    // Integer division gives whole records: 20 bytes make 2, and the last 4 are not looked at.
    const qsizetype count = bytes.size() / 8;
    for (qsizetype k = 0; k < count; ++k) {
        const char *p = bytes.constData() + k * 8;
        const Record record{qFromBigEndian<qint32>(p), qFromBigEndian<qint32>(p + 4)};
        if (record.index >= 0 && record.index < traceCount)
            records->append(record);
    }
    return Found::Read;
}

bool MarkerFile::write(const QString &path, const QList<int> &kinds, QString *error)
{
    QByteArray bytes;
    for (qsizetype index = 0; index < kinds.size(); ++index) {
        if (kinds.at(index) == 0)
            continue;
        char record[8];
        qToBigEndian<qint32>(kinds.at(index), record);
        qToBigEndian<qint32>(qint32(index), record + 4);
        bytes.append(record, 8);
    }
    ReplacingFile file(path, ReplacingFile::Links::Refuse);
    if (!file.open() || file.file().write(bytes) != bytes.size() || !file.commit()) {
        // The reason is taken before cancel(), from the inner file when the wrapper has none.
        if (error)
            *error = file.errorString().isEmpty() ? file.file().errorString() : file.errorString();
        file.cancel();
        return false;
    }
    return true;
}
