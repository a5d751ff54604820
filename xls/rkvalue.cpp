#include "rkvalue.h"

#include <cmath>
#include <cstring>

namespace GExcel {

namespace {

uint32_t upperBits(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return uint32_t(u >> 32);
}

double fromUpperBits(uint32_t upper)
{
    const uint64_t u = uint64_t(upper) << 32;
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

} // namespace

std::optional<uint32_t> RkValue::fromInteger(int32_t value)
{
    constexpr int32_t kMin = -(1 << 29);
    constexpr int32_t kMax = (1 << 29) - 1;
    if (value < kMin || value > kMax)
        return std::nullopt;
    return (uint32_t(value) << 2) | 2u;
}

bool RkValue::hasTwoDecimals(double value)
{
    // The test truncates to 32-bit integers; beyond their range the conversion is undefined,
    // so such values never pass.
    if (!std::isfinite(value) || std::fabs(value * 10000.0) >= 2147483647.0)
        return false;
    return int64_t(int32_t(value * 100)) * 100 == int64_t(int32_t(value * 10000));
}

std::optional<uint32_t> RkValue::fromDouble(double value)
{
    if (!hasTwoDecimals(value))
        return std::nullopt;
    uint32_t rk;
    if (int32_t(value) * 100 == int32_t(value * 100))
        rk = upperBits(value) & ~3u;
    else
        rk = (upperBits(value * 100) & ~3u) | 1u;
    // Only the upper 30 bits survive; a value that needs more of its mantissa must not lose it.
    if (toDouble(rk) != value || toDoubleDividing(rk) != value)
        return std::nullopt;
    return rk;
}

double RkValue::toDouble(uint32_t rk)
{
    double v = isInteger(rk) ? double(integerValue(rk)) : fromUpperBits(rk & ~3u);
    if (rk & 1)
        v = isInteger(rk) ? v / 100 : v * 0.01;
    return v;
}

double RkValue::toDoubleDividing(uint32_t rk)
{
    const double v = isInteger(rk) ? double(integerValue(rk)) : fromUpperBits(rk & ~3u);
    return (rk & 1) ? v / 100.0 : v;
}

} // namespace GExcel
