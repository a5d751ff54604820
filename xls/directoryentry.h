#pragma once

#include <cstdint>
#include <string>

namespace GExcel {

// One 128-byte directory entry of a compound document.
class DirectoryEntry
{
public:
    static constexpr uint32_t kNoStream = 0xFFFFFFFF;
    static constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
    static constexpr uint8_t kStorage = 1;
    static constexpr uint8_t kStream = 2;
    static constexpr uint8_t kRoot = 5;
    static constexpr size_t kMaxNameLength = 31;
    static constexpr size_t kSize = 128;

    DirectoryEntry() = default;

    const std::u16string &name() const { return m_name; }
    // Sets the name and the name size ((characters + 1) x 2); the caller keeps it within 31.
    void setName(const std::u16string &name);
    uint16_t nameSize() const { return m_nameSize; }

    // Directory order: shorter names first, names of equal length by their code units.
    static int compareNames(const std::u16string &a, const std::u16string &b);

    void writeTo(uint8_t *out) const;

    uint8_t type = kStorage;
    uint8_t colour = 1;
    uint32_t leftSibling = kNoStream;
    uint32_t rightSibling = kNoStream;
    uint32_t child = kNoStream;
    uint32_t firstSector = kEndOfChain;
    uint32_t size = 0;

private:
    std::u16string m_name;
    uint16_t m_nameSize = 0;
};

} // namespace GExcel
