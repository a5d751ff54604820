#include "gpsfix.h"

#include <QList>

namespace {

// ddmm.mmmm or dddmm.mmmm; an empty or malformed field reads as 0.
double degreesFromField(const QByteArray &field)
{
    bool ok = false;
    const double v = field.toDouble(&ok);
    if (!ok)
        return 0.0;
    const double degrees = double(qint64(v / 100.0));
    return degrees + (v - degrees * 100.0) / 60.0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool GpsFix::checksumMatches(const QByteArray &sentence)
{
    const qsizetype star = sentence.indexOf('*');
    if (star < 0 || star + 2 >= sentence.size())
        return false;
    const int high = hexDigit(sentence.at(star + 1));
    const int low = hexDigit(sentence.at(star + 2));
    if (high < 0 || low < 0)
        return false;
    unsigned char sum = 0;
    for (qsizetype i = 0; i < star; ++i)
        sum ^= static_cast<unsigned char>(sentence.at(i));
    return sum == ((high << 4) | low);
}

bool GpsFix::parseGgaSentence(QByteArray &buffer)
{
    const QList<QByteArray> pieces = buffer.split('$');
    bool result = false;
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        const QByteArray &piece = pieces.at(i);
        if (!piece.startsWith("GPGGA"))
            continue;
        if (!checksumMatches(piece))
            continue;
        const QByteArray body = piece.left(piece.indexOf('*'));
        const QList<QByteArray> fields = body.split(',');
        if (fields.size() < 8)
            continue;
        bool qualityOk = false;
        const int quality = fields.at(6).toInt(&qualityOk);
        if (!qualityOk || quality <= 0) {
            valid = false;
            result = true;
            break;
        }
        latitude = degreesFromField(fields.at(2));
        if (fields.at(3) == "S")
            latitude = -latitude;
        longitude = degreesFromField(fields.at(4));
        if (fields.at(5) == "W")
            longitude = -longitude;
        valid = true;
        satellites = fields.at(7).toInt();
        result = !fields.at(7).isEmpty();
        break;
    }

    const QByteArray &last = pieces.constLast();
    if (last.isEmpty() || last.size() + 1 > kMaxPending)
        buffer.clear();
    else
        buffer = '$' + last;
    return result;
}
