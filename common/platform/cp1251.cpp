/*
 * Converts between UTF-16 text and single bytes through one table for the upper half of the code
 * page; bytes below 0x80 map to themselves. Encoding searches that table backwards in encodeOne,
 * which encode, encodeChar and unencodable share, while decoding indexes it directly.
 */
#include "cp1251.h"

#include <array>

namespace {

// Code points of the bytes 0x80..0xFF; 0 marks the one unassigned byte (0x98).
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0..0xFF: А..я in order
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F};

// Returns 0 both for U+0000 and for a character without a byte, so callers must look at the input
// to tell them apart. Where char is signed, upper bytes are negative: test against 0, not for
// greater than 0.
char encodeOne(char16_t u)
{
    if (u < 0x80)
        return char(u);
    // The main Cyrillic letters are contiguous, so U+0416 becomes 0xC0 + 6 = 0xC6 without a
    // search.
    if (u >= 0x0410 && u <= 0x044F)
        return char(0xC0 + (u - 0x0410));
    // Only the first 64 entries need searching, as the range above covers the rest. U+0401 sits at
    // index 40 and gives 0xA8.
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == u && u != 0)
            return char(0x80 + i);
    return 0;
}

} // namespace

namespace Cp1251 {

char encodeChar(QChar c)
{
    return encodeOne(c.unicode());
}

QChar decodeChar(unsigned char byte)
{
    if (byte < 0x80)
        return QChar(byte);
    const char16_t u = kHigh[byte - 0x80];
    // Byte 0x98 becomes the replacement character, which encode() turns into '?', so that byte
    // does not survive a round trip.
    return u ? QChar(u) : QChar(0xFFFD);
}

QByteArray encode(const QString &text)
{
    QByteArray out;
    // One byte per UTF-16 unit, so a surrogate pair comes out as two question marks.
    out.resize(text.size());
    char *dst = out.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const char b = encodeOne(u);
        *dst++ = (b == 0 && u != 0) ? '?' : b;
    }
    return out;
}

QString unencodable(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() == 0 || encodeOne(c.unicode()) != 0)
            continue;
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QStringView character = QStringView(text).mid(i, length);
        if (!out.contains(character))
            out += character;
        // Steps over the low half of a pair, which would otherwise be reported again by itself.
        i += length - 1;
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (char b : bytes)
        *dst++ = decodeChar(static_cast<unsigned char>(b));
    return out;
}

QString decodeField(const char *data, int size)
{
    int n = 0;
    // The size is tested before the byte is read, so a full field without a NUL is not overrun.
    while (n < size && data[n] != '\0')
        ++n;
    // Wraps the caller's bytes without copying; decode() builds its own string before the wrapper
    // goes.
    return decode(QByteArray::fromRawData(data, n));
}

} // namespace Cp1251
