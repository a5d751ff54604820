#pragma once

#include "gpr_line.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The memory of the lines of one area. A radargram tracked after the fact makes about ten lines
// a trace and keeps them all, while the growing points of the lines come and go in the C heap;
// taking each new line from malloc then costs more and more as that heap fills with freed
// blocks of every size (at 300,000 traces a line cost over a microsecond). Lines here are
// carved from slabs of their own, and a line given back (joined into another, or dropped)
// takes the next new one.
class LineStore
{
public:
    LineStore() = default;
    LineStore(const LineStore &) = delete;
    LineStore &operator=(const LineStore &) = delete;
    // The lines still out must be given back (or be dead) first: the slabs go with the store.
    ~LineStore() = default;

    template <typename... Args>
    GPR_Line *make(Args &&...args)
    {
        return ::new (place()) GPR_Line(std::forward<Args>(args)...);
    }
    // Destroys a line made here and keeps its memory for the next one.
    void destroy(GPR_Line *line)
    {
        line->~GPR_Line();
        m_free.push_back(line);
    }
    // Keeps the memory of a line already destroyed.
    void reuse(GPR_Line *deadLine) { m_free.push_back(deadLine); }

private:
    static constexpr std::size_t kSlabLines = 4096;
    struct alignas(GPR_Line) Slot
    {
        unsigned char bytes[sizeof(GPR_Line)];
    };
    void *place()
    {
        if (!m_free.empty()) {
            void *p = m_free.back();
            m_free.pop_back();
            return p;
        }
        if (m_slabs.empty() || m_used == kSlabLines) {
            m_slabs.push_back(std::make_unique_for_overwrite<Slot[]>(kSlabLines));
            m_used = 0;
        }
        return &m_slabs.back()[m_used++];
    }

    std::vector<std::unique_ptr<Slot[]>> m_slabs;
    std::size_t m_used = 0;
    std::vector<void *> m_free;
};
