#pragma once

#include "bytes.h"

#include <cstdint>
#include <string>

namespace GExcel {

// The short text form of FONT and BOUNDSHEET names: 1-byte character count, option byte
// (bit 0: 16-bit characters), the characters. Holds either the 8-bit or the 16-bit form.
class ShortUnicodeString
{
public:
    ShortUnicodeString() = default;

    void setText(const std::string &text);
    void setWideText(const std::u16string &text);
    bool isWide() const { return m_wide; }
    const std::string &text() const { return m_text; }
    const std::u16string &wideText() const { return m_wideText; }

    uint32_t byteSize() const;
    uint32_t writeTo(uint8_t *out) const;
    bool readFrom(Bytes::Cursor &in);

private:
    bool m_wide = false;
    std::string m_text;
    std::u16string m_wideText;
};

} // namespace GExcel
