/*
 * Keeps a directory entry's name in step with its stored byte size, orders names for the
 * directory, and lays the entry out as a fixed 128-byte record.
 */
#include "directoryentry.h"

#include "bytes.h"

#include <cstring>

namespace GExcel {

using namespace Bytes;

void DirectoryEntry::setName(const std::u16string &name)
{
    m_name = name.substr(0, kMaxNameLength);
    // Counts bytes including the terminating null: 31 characters give 64, exactly filling the name
    // field.
    m_nameSize = uint16_t((m_name.size() + 1) * 2);
}

int DirectoryEntry::compareNames(const std::u16string &a, const std::u16string &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return uint16_t(a[i]) < uint16_t(b[i]) ? -1 : 1;
    }
    return 0;
}

void DirectoryEntry::writeTo(uint8_t *out) const
{
    // Clearing first supplies the name's terminator and zeroes the bytes no field below sets.
    std::memset(out, 0, kSize);
    for (size_t i = 0; i < m_name.size(); ++i)
        put16(out + 2 * i, m_name[i]);
    put16(out + 64, m_nameSize);
    put8(out + 66, type);
    put8(out + 67, colour);
    put32(out + 68, leftSibling);
    put32(out + 72, rightSibling);
    put32(out + 76, child);
    put32(out + 116, firstSector);
    put32(out + 120, size);
}

} // namespace GExcel
