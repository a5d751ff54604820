/*
 * Turns a receiver's raw bytes into a position. The parser splits the caller's buffer at each '$',
 * tries the GPGGA pieces from newest to oldest and stores the first usable one in the object's
 * fields. A piece has to pass the checksum, the field conversion and the range test before any
 * coordinate is written, so a rejected sentence leaves the previous fix untouched.
 */
#include "gpsfix.h"

#include <QList>

#include <cmath>
#include <optional>

namespace {

// ddmm.mmmm or dddmm.mmmm into degrees; an empty field reads as 0. A field that is not a finite
// number of at most `maxDegrees` whole degrees is no position at all: nullopt (the caller checks
// the degrees with the minutes).
std::optional<double> degreesFromField(const QByteArray &field, double maxDegrees)
{
    if (field.isEmpty())
        return 0.0;
    bool ok = false;
    const double v = field.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0.0 || v >= (maxDegrees + 1.0) * 100.0)
        return std::nullopt;
    // For 4807.038, trunc(48.07038) gives 48 degrees, and the remaining 7.038 minutes add 0.1173.
    const double degrees = std::trunc(v / 100.0);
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
    // Both hex digits must have arrived; a sentence cut off behind the star fails here.
    if (star < 0 || star + 2 >= sentence.size())
        return false;
    const int high = hexDigit(sentence.at(star + 1));
    const int low = hexDigit(sentence.at(star + 2));
    if (high < 0 || low < 0)
        return false;
    unsigned char sum = 0;
    // The '$' is already split off, so the XOR covers exactly the characters before the star.
    for (qsizetype i = 0; i < star; ++i)
        sum ^= static_cast<unsigned char>(sentence.at(i));
    return sum == ((high << 4) | low);
}

bool GpsFix::isPosition(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0
           && std::fabs(longitude) <= 180.0;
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
        // Quality 0 or an unreadable one still returns true, so that the caller learns of the lost
        // fix; the old coordinates stay, and older pieces are not tried.
        if (!qualityOk || quality <= 0) {
            valid = false;
            result = true;
            break;
        }
        // A field that holds no number in range (garbage behind a right checksum) makes the
        // whole sentence unusable, like a wrong checksum.
        const std::optional<double> lat = degreesFromField(fields.at(2), 90.0);
        const std::optional<double> lon = degreesFromField(fields.at(4), 180.0);
        bool satellitesOk = true;
        const int count = fields.at(7).isEmpty() ? 0 : fields.at(7).toInt(&satellitesOk);
        if (!lat || !lon || !satellitesOk || count < 0)
            continue;
        const double newLatitude = fields.at(3) == "S" ? -*lat : *lat;
        const double newLongitude = fields.at(5) == "W" ? -*lon : *lon;
        if (!isPosition(newLatitude, newLongitude))
            continue;
        latitude = newLatitude;
        longitude = newLongitude;
        valid = true;
        satellites = count;
        // With an empty satellite field the position is stored with count 0, yet the result is
        // false.
        result = !fields.at(7).isEmpty();
        break;
    }

    // The tail gets its '$' back so that the next bytes can complete it, unless it exceeds
    // kMaxPending. Dropping a lone '$' loses nothing, since the first piece is examined too.
    const QByteArray &last = pieces.constLast();
    if (last.isEmpty() || last.size() + 1 > kMaxPending)
        buffer.clear();
    else
        buffer = '$' + last;
    return result;
}
