#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Base of the radar channel objects: bounded little-endian readers over a datagram (a field
// that does not fit reads as 0, so a short or hostile datagram never reads past its end) and
// the hexadecimal dump that the logs use for datagrams.
class CChannel : public QObject
{
    Q_OBJECT

public:
    explicit CChannel(QObject *parent = nullptr) : QObject(parent) {}

    static quint8 readU8(const QByteArray &array, qsizetype offset);
    static quint16 readU16(const QByteArray &array, qsizetype offset);
    // The 32 bits as a signed value; callers that need the unsigned number cast it back.
    static qint32 readU32(const QByteArray &array, qsizetype offset);

    // Upper-case byte pairs separated by blanks; every 20th byte is followed by a line break
    // and 22 blanks so that continuation lines stand under the log line's prefix.
    static QString hexDump(const QByteArray &array);
};
