#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A small reader written for the tests, apart from the writer's own code: takes a stream out of a
// compound document file (FAT from the header and DIFAT sectors, directory, mini stream) and
// walks the BIFF records of a workbook stream.
class XlsProbe
{
public:
    struct Record
    {
        quint16 code = 0;
        quint32 offset = 0; // stream offset of the record header
        QByteArray data;
    };

    static QByteArray readStream(const QString &file, const QString &name, QString *error);
    static QList<Record> records(const QByteArray &stream);

    static quint16 u16(const QByteArray &b, qsizetype at);
    static quint32 u32(const QByteArray &b, qsizetype at);
};
