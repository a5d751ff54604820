/*
 * Writes and reads the 16-byte body of a BOF record as little-endian fields; the two methods must
 * keep the same field order, since nothing in the bytes names a field.
 */
#include "bof.h"

#include "bytes.h"

namespace GExcel {

using namespace Bytes;

BOF::BOF(uint16_t type) : Record(kCode, 16), type(type) {}

void BOF::serializeData(uint8_t *out)
{
    put16(out, version);
    put16(out + 2, type);
    put16(out + 4, build);
    put16(out + 6, year);
    put32(out + 8, historyFlags);
    put32(out + 12, lowestVersion);
}

bool BOF::parseData()
{
    return parseFixed(16, [this](Cursor &in) {
        version = in.u16();
        type = in.u16();
        build = in.u16();
        year = in.u16();
        historyFlags = in.u32();
        lowestVersion = in.u32();
    });
}

} // namespace GExcel
