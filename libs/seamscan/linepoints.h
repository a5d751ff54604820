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
// GrowingArray, which does not copy them again and again as they grow.
class LinePoints
{
public:
    using value_type = int16_t;

    LinePoints() = default;
    LinePoints(std::initializer_list<int16_t> values)
    {
        m_v.reserve(values.size());
        for (const int16_t v : values)
            m_v.push_back(v);
    }

    std::size_t size() const { return m_v.size() - m_first; }
    bool empty() const { return m_v.size() == m_first; }
    void reserve(std::size_t n) { m_v.reserve(m_first + n); }

    int16_t &operator[](std::size_t i) { return m_v[m_first + i]; }
    int16_t operator[](std::size_t i) const { return m_v[m_first + i]; }
    int16_t back() const { return m_v.back(); }
    int16_t front() const { return m_v[m_first]; }
    const int16_t *data() const { return m_v.data() + m_first; }
    const int16_t *begin() const { return data(); }
    const int16_t *end() const { return m_v.end(); }

    void push_back(int16_t v) { m_v.push_back(v); }
    void pop_back() { m_v.pop_back(); }
    void pop_front()
    {
        ++m_first;
        if (m_first == m_v.size()) {
            m_v.clear();
            m_first = 0;
        } else if (m_first >= 64 && m_first >= m_v.size() - m_first) {
            const std::size_t live = m_v.size() - m_first;
            std::memmove(m_v.data(), m_v.data() + m_first, live * sizeof(int16_t));
            m_v.resize(live);
            m_first = 0;
        }
    }

    // Values held, the dropped head included (never more than twice the live ones plus 64).
    std::size_t storedCount() const { return m_v.size(); }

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
    GrowingArray<int16_t> m_v;
    std::size_t m_first = 0;
};
