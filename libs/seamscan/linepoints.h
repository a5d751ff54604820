#pragma once

#include "growingarray.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// The per-trace values of a tracked line. Besides growing at the back, a line of the real-time
// tracker loses its first value on every trace once it is long, so the front is dropped by
// moving an offset; the dead head is reclaimed in one move once it is as long as the live part,
// which keeps both the cost of a drop and the memory of a line bounded by its live length.
// After the fact a line may grow to the length of the whole radargram: the values are kept in a
// growing_block, which does not copy them again and again as they grow. Most lines never grow
// past a dozen values: those are kept inside the object, which costs neither a heap block nor
// a trip to the allocator (a radargram makes about ten lines per trace).
class LinePoints
{
public:
    using value_type = int16_t;

    LinePoints() = default;
    LinePoints(std::initializer_list<int16_t> values)
    {
        reserve(values.size());
        for (const int16_t v : values)
            push_back(v);
    }
    // A copy holds the live values alone.
    LinePoints(const LinePoints &other)
    {
        reserve(other.size());
        if (!other.empty())
            std::memcpy(m_data, other.data(), other.size() * sizeof(int16_t));
        m_size = static_cast<uint32_t>(other.size());
    }
    LinePoints &operator=(const LinePoints &other)
    {
        if (this != &other) {
            m_size = 0;
            m_first = 0;
            reserve(other.size());
            if (!other.empty())
                std::memmove(m_data, other.data(), other.size() * sizeof(int16_t));
            m_size = static_cast<uint32_t>(other.size());
        }
        return *this;
    }
    ~LinePoints()
    {
        if (m_data != m_inline)
            growing_block::release(m_data, std::size_t(m_capacity) * sizeof(int16_t));
    }

    std::size_t size() const { return m_size - m_first; }
    bool empty() const { return m_size == m_first; }
    void reserve(std::size_t n)
    {
        if (m_first + n > m_capacity)
            grow(m_first + n);
    }

    int16_t &operator[](std::size_t i) { return m_data[m_first + i]; }
    int16_t operator[](std::size_t i) const { return m_data[m_first + i]; }
    int16_t back() const { return m_data[m_size - 1]; }
    // The value k places before the last.
    int16_t fromBack(std::size_t k) const { return m_data[m_size - 1 - k]; }
    int16_t front() const { return m_data[m_first]; }
    const int16_t *data() const { return m_data + m_first; }
    const int16_t *begin() const { return data(); }
    const int16_t *end() const { return m_data + m_size; }

    void push_back(int16_t v)
    {
        if (m_size == m_capacity) [[unlikely]]
            grow(std::size_t(m_capacity) * 2);
        m_data[m_size++] = v;
    }
    // Appends n values at once.
    void append(const int16_t *values, std::size_t n)
    {
        if (n == 0)
            return;
        if (m_size + n > m_capacity)
            grow(std::max(std::size_t(m_capacity) * 2, std::size_t(m_size) + n));
        std::memcpy(m_data + m_size, values, n * sizeof(int16_t));
        m_size += static_cast<uint32_t>(n);
    }
    void pop_back() { --m_size; }
    void pop_front()
    {
        ++m_first;
        if (m_first == m_size) {
            m_size = 0;
            m_first = 0;
        } else if (m_first >= 64 && m_first >= m_size - m_first) {
            const uint32_t live = m_size - m_first;
            std::memmove(m_data, m_data + m_first, live * sizeof(int16_t));
            m_size = live;
            m_first = 0;
        }
    }

    // Values held, the dropped head included (never more than twice the live ones plus 64).
    std::size_t storedCount() const { return m_size; }

    std::vector<int16_t> toVector() const { return std::vector<int16_t>(begin(), end()); }

    friend bool operator==(const LinePoints &a, const LinePoints &b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const LinePoints &a, const std::vector<int16_t> &b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const std::vector<int16_t> &a, const LinePoints &b) { return b == a; }

private:
    static constexpr uint32_t inlineCount = 12;

    void grow(std::size_t capacity)
    {
        if (capacity > UINT32_MAX)
            throw std::bad_alloc();
        std::size_t bytes = capacity * sizeof(int16_t);
        const bool owned = m_data != m_inline;
        m_data = static_cast<int16_t *>(growing_block::grow(m_data, std::size_t(m_capacity) * sizeof(int16_t),
                                                            std::size_t(m_size) * sizeof(int16_t), bytes, owned));
        m_capacity = static_cast<uint32_t>(bytes / sizeof(int16_t));
    }

    int16_t *m_data = m_inline; // m_inline while the values fit in it
    uint32_t m_size = 0;        // values held, the dropped head included
    uint32_t m_capacity = inlineCount;
    uint32_t m_first = 0; // values dropped at the front
    int16_t m_inline[inlineCount];
};
