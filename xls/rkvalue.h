#pragma once

#include <cstdint>
#include <optional>

namespace GExcel {

// The 4-byte RK number of RK and MULRK records: bit 1 set for a 30-bit signed integer, clear
// for the upper 30 bits of an IEEE double; bit 0 set when the value is to be divided by 100.
class RkValue
{
public:
    // value x 4 + 2, when the integer fits the 30 bits.
    static std::optional<uint32_t> fromInteger(int32_t value);
    // The RK of a double that passes the two-decimals test: the upper bits of the value, or of
    // the value times 100 with bit 0 set when the value has a fraction of hundredths. Only
    // when every reader gets the value back exactly; otherwise the caller writes a NUMBER.
    static std::optional<uint32_t> fromDouble(double value);
    // (int)(v x 100) x 100 == (int)(v x 10000); false for values too large for the test.
    static bool hasTwoDecimals(double value);

    static bool isInteger(uint32_t rk) { return rk & 2; }
    static int32_t integerValue(uint32_t rk) { return int32_t(rk) >> 2; }
    // The value as this module reads it back (times 0.01 when bit 0 is set).
    static double toDouble(uint32_t rk);
    // The value as spreadsheet programs read it back (divided by 100 when bit 0 is set).
    static double toDoubleDividing(uint32_t rk);
};

} // namespace GExcel
