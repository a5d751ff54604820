#pragma once

#include <filesystem>
#include <string>

// Text conversions that never depend on the C locale.
namespace GExcel::UnicodeText {

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string fromUtf8(const std::string &utf8);
// A file path given as UTF-8 bytes.
std::filesystem::path pathFromUtf8(const std::string &utf8);

} // namespace GExcel::UnicodeText
