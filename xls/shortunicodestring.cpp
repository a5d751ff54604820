/*
 * Stores a short text in one of two forms and converts it to and from its bytes. The setters
 * switch m_wide and empty the other string, and byteSize(), writeTo() and readFrom() follow that
 * flag.
 */
#include "shortunicodestring.h"

namespace GExcel {

using namespace Bytes;

void ShortUnicodeString::setText(const std::string &text)
{
    m_text = text;
    // Swapping with a temporary also releases the memory, which clear() need not do.
    std::u16string().swap(m_wideText);
    m_wide = false;
}

void ShortUnicodeString::setWideText(const std::u16string &text)
{
    m_wideText = text;
    std::string().swap(m_text);
    m_wide = true;
}

uint32_t ShortUnicodeString::byteSize() const
{
    return 2 + (m_wide ? 2 * uint32_t(m_wideText.size()) : uint32_t(m_text.size()));
}

uint32_t ShortUnicodeString::writeTo(uint8_t *out) const
{
    uint8_t *p = out;
    put8(p++, uint8_t(m_wide ? m_wideText.size() : m_text.size()));
    put8(p++, m_wide ? 1 : 0);
    p = m_wide ? putChars(p, m_wideText) : putChars(p, m_text);
    return uint32_t(p - out);
}

// The stored text is replaced even when the data run short; the return value alone tells.
bool ShortUnicodeString::readFrom(Cursor &in)
{
    const uint8_t count = in.u8();
    const uint8_t option = in.u8();
    if (option & 1) {
        std::u16string s;
        s.reserve(count);
        for (int i = 0; i < count; ++i)
            s.push_back(char16_t(in.u16()));
        setWideText(s);
    } else {
        std::string s;
        s.reserve(count);
        for (int i = 0; i < count; ++i)
            s.push_back(char(in.u8()));
        setText(s);
    }
    return !in.isShort();
}

} // namespace GExcel
