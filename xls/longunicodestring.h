#pragma once

#include "bytes.h"

#include <cstdint>
#include <string>

namespace GExcel {

// The long text form of STYLE names and shared strings: 2-byte character count, option byte
// (bit 0: 16-bit characters; bit 2: extension block; bit 3: rich-text runs), run count and
// extension size when flagged, the characters, then runs and extension. Only count, option
// byte and characters are ever written; runs and extensions are stepped over on reading.
class LongUnicodeString
{
public:
    static constexpr uint8_t kWide = 0x01;
    static constexpr uint8_t kExtension = 0x04;
    static constexpr uint8_t kRichText = 0x08;

    LongUnicodeString() = default;

    void setText(const std::string &text);
    void setWideText(const std::u16string &text);
    bool isWide() const { return m_option & kWide; }
    const std::string &text() const { return m_text; }
    const std::u16string &wideText() const { return m_wideText; }
    uint8_t option() const { return m_option; }
    uint16_t runCount() const { return m_runs; }
    uint32_t extensionSize() const { return m_extension; }

    uint32_t characterCount() const;
    // Bytes the characters take (1 or 2 each).
    uint32_t characterBytes() const;
    // Bytes written: 3-byte header plus the characters.
    uint32_t byteSize() const { return 3 + characterBytes(); }
    uint32_t writeTo(uint8_t *out) const;
    // Writes the 3-byte header only; the characters follow through characterByte().
    void writeHeader(uint8_t *out) const;
    uint8_t characterByte(uint32_t index) const;
    bool readFrom(Bytes::Cursor &in);

    // Builds the string from its parts as a reader meets them.
    void setParts(uint8_t option, uint16_t runs, uint32_t extension, std::string text,
                  std::u16string wideText);

private:
    uint8_t m_option = 0;
    uint16_t m_runs = 0;
    uint32_t m_extension = 0;
    std::string m_text;
    std::u16string m_wideText;
};

} // namespace GExcel
