/*
 * Holds a text as either 8-bit or 16-bit characters and converts it to and from its record bytes.
 * Bit 0 of the option byte decides which of the two strings counts, so the setters change both
 * together. A record writer can take the whole text at once, or the header followed by single
 * bytes when it has to break the characters up.
 */
#include "longunicodestring.h"

#include <utility>

namespace GExcel {

using namespace Bytes;

void LongUnicodeString::setText(const std::string &text)
{
    m_text = text;
    // Swapping with an empty string gives back the memory, which clear() need not do.
    std::u16string().swap(m_wideText);
    m_option = 0;
    m_runs = 0;
    m_extension = 0;
}

void LongUnicodeString::setWideText(const std::u16string &text)
{
    m_wideText = text;
    std::string().swap(m_text);
    m_option = kWide;
    m_runs = 0;
    m_extension = 0;
}

// Nothing is checked: bit 0 of option must agree with the string that is filled, or the text reads
// as empty.
void LongUnicodeString::setParts(uint8_t option, uint16_t runs, uint32_t extension,
                                 std::string text, std::u16string wideText)
{
    m_option = option;
    m_runs = runs;
    m_extension = extension;
    m_text = std::move(text);
    m_wideText = std::move(wideText);
}

uint32_t LongUnicodeString::characterCount() const
{
    return uint32_t(isWide() ? m_wideText.size() : m_text.size());
}

uint32_t LongUnicodeString::characterBytes() const
{
    return isWide() ? 2 * uint32_t(m_wideText.size()) : uint32_t(m_text.size());
}

void LongUnicodeString::writeHeader(uint8_t *out) const
{
    put16(out, uint16_t(characterCount()));
    // Runs and extensions are never written, so their flags must not be either.
    put8(out + 2, m_option & kWide);
}

// Wide characters go out low byte first: for "AB", index 2 gives 0x42 and index 3 gives 0. The
// index must be below characterBytes().
uint8_t LongUnicodeString::characterByte(uint32_t index) const
{
    if (!isWide())
        return uint8_t(m_text[index]);
    const char16_t c = m_wideText[index / 2];
    return (index & 1) ? uint8_t(c >> 8) : uint8_t(c);
}

uint32_t LongUnicodeString::writeTo(uint8_t *out) const
{
    writeHeader(out);
    const uint8_t *end = isWide() ? putChars(out + 3, m_wideText) : putChars(out + 3, m_text);
    return uint32_t(end - out);
}

bool LongUnicodeString::readFrom(Cursor &in)
{
    const uint16_t count = in.u16();
    const uint8_t option = in.u8();
    const uint16_t runs = (option & kRichText) ? in.u16() : 0;
    const uint32_t extension = (option & kExtension) ? in.u32() : 0;
    std::string text;
    std::u16string wide;
    if (option & kWide) {
        wide.reserve(count);
        // Stopping once the input is short keeps a large count in a cut-off record from adding
        // characters that were not there.
        for (uint32_t i = 0; i < count && !in.isShort(); ++i)
            wide.push_back(char16_t(in.u16()));
    } else {
        text.reserve(count);
        for (uint32_t i = 0; i < count && !in.isShort(); ++i)
            text.push_back(char(in.u8()));
    }
    // A formatting run takes 4 bytes. Skipping runs and extension leaves the cursor at the next
    // string.
    in.skip(4 * size_t(runs));
    in.skip(extension);
    setParts(option, runs, extension, std::move(text), std::move(wide));
    return !in.isShort();
}

} // namespace GExcel
