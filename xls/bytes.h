#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Little-endian byte access, one byte at a time, so the written bytes never depend on the
// host's byte order.
namespace GExcel::Bytes {

inline void put8(uint8_t *p, uint8_t v) { p[0] = v; }
inline void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void put64(uint8_t *p, uint64_t v)
{
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}
inline void putDouble(uint8_t *p, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    put64(p, u);
}

// Text characters as they stand: 1 byte each, or 2 bytes each little-endian. Return the end.
inline uint8_t *putChars(uint8_t *p, const std::string &s)
{
    if (!s.empty())
        std::memcpy(p, s.data(), s.size());
    return p + s.size();
}
inline uint8_t *putChars(uint8_t *p, const std::u16string &s)
{
    for (char16_t c : s) {
        put16(p, c);
        p += 2;
    }
    return p;
}

inline uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get64(const uint8_t *p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }
inline double getDouble(const uint8_t *p)
{
    const uint64_t u = get64(p);
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Reads fields out of a record's data; reading past the end yields zeros and marks the cursor
// short, so a damaged record never reads outside its bytes.
class Cursor
{
public:
    Cursor(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool has(size_t n) const { return m_pos + n <= m_size; }
    size_t pos() const { return m_pos; }
    size_t remaining() const { return m_size - m_pos; }
    bool isShort() const { return m_short; }
    const uint8_t *here() const { return m_data + m_pos; }
    void skip(size_t n)
    {
        if (!has(n)) {
            m_short = true;
            m_pos = m_size;
            return;
        }
        m_pos += n;
    }
    uint8_t u8() { return has(1) ? m_data[m_pos++] : fail<uint8_t>(1); }
    uint16_t u16() { return take<uint16_t>(2, get16); }
    uint32_t u32() { return take<uint32_t>(4, get32); }
    uint64_t u64() { return take<uint64_t>(8, get64); }
    double f64()
    {
        const uint64_t u = u64();
        double v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }

private:
    template <typename T> T fail(size_t)
    {
        m_short = true;
        m_pos = m_size;
        return T(0);
    }
    template <typename T, typename F> T take(size_t n, F getter)
    {
        if (!has(n))
            return fail<T>(n);
        const T v = getter(m_data + m_pos);
        m_pos += n;
        return v;
    }

    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_short = false;
};

} // namespace GExcel::Bytes
