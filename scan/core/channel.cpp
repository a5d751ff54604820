/*
 * Puts little-endian numbers together from single bytes of a datagram and turns datagrams into log
 * text. Each reader asks fits() before it touches a byte, so a field that lies partly outside
 * gives 0 as a whole and not a partial value.
 */
#include "channel.h"

namespace {

bool fits(const QByteArray &array, qsizetype offset, qsizetype width)
{
    return offset >= 0 && offset + width <= array.size();
}

} // namespace

quint8 CChannel::readU8(const QByteArray &array, qsizetype offset)
{
    return fits(array, offset, 1) ? quint8(array[offset]) : 0;
}

quint16 CChannel::readU16(const QByteArray &array, qsizetype offset)
{
    if (!fits(array, offset, 2))
        return 0;
    // Each byte passes through quint8 first, because a plain char may be signed: the bytes 34 12
    // give 0x1234.
    return quint16(quint8(array[offset]) | (quint8(array[offset + 1]) << 8));
}

qint32 CChannel::readU32(const QByteArray &array, qsizetype offset)
{
    if (!fits(array, offset, 4))
        return 0;
    const quint32 v = quint32(quint8(array[offset])) | (quint32(quint8(array[offset + 1])) << 8)
                      | (quint32(quint8(array[offset + 2])) << 16)
                      | (quint32(quint8(array[offset + 3])) << 24);
    return qint32(v);
}

QString CChannel::hexDump(const QByteArray &array)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    // Room for three characters per byte, plus a line break and indent per 20 bytes.
    text.reserve(array.size() * 3 + (array.size() / 20) * 24);
    for (qsizetype i = 0; i < array.size(); ++i) {
        const auto b = quint8(array[i]);
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0x0F]);
        if ((i + 1) % 20 == 0) {
            text += QLatin1String("\r\n");
            text += QString(22, QLatin1Char(' '));
        } else {
            text += QLatin1Char(' ');
        }
    }
    return text;
}
