#pragma once

#include "gpr_line.h"
#include "growingarray.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>


// The memory of the lines of one area. A radargram tracked after the fact makes about ten lines
// a trace and keeps them all, while the growing points of the lines come and go in the C heap;
// taking each new line from malloc then costs more and more as that heap fills with freed
// blocks of every size (at 300,000 traces a line cost over a microsecond). Lines here are
// carved from slabs of their own, and a line given back (joined into another, or dropped)
// takes the next new one. A slab is a 2 MB huge page where the kernel offers them: the lines
// being followed lie all over the millions kept, and a page-table walk for each of them on
// every trace would cost more as the recording grows.
class LineStore
{
public:
    LineStore() = default;
    LineStore(const LineStore &) = delete;
    LineStore &operator=(const LineStore &) = delete;
    // The lines still out must be given back (or be dead) first: the slabs go with the store.
    ~LineStore()
    {
        for (void *slab : m_slabs)
            growing_block::hugeRelease(slab, kSlabBytes);
    }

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
    static constexpr std::size_t kSlabBytes = std::size_t(2) << 20;
    static constexpr std::size_t kSlot = (sizeof(GPR_Line) + alignof(GPR_Line) - 1) / alignof(GPR_Line) * alignof(GPR_Line);
    static constexpr std::size_t kSlabLines = kSlabBytes / kSlot;
    void *place()
    {
        if (!m_free.empty()) {
            void *p = m_free.back();
            m_free.pop_back();
            return p;
        }
        if (m_slabs.empty() || m_used == kSlabLines) {
            m_slabs.push_back(newSlab());
            m_used = 0;
        }
        return static_cast<unsigned char *>(m_slabs.back()) + kSlot * m_used++;
    }
    // A slab aligned on its size, so that it can be one huge page.
    static void *newSlab() { return growing_block::hugeMapping(kSlabBytes); }

    std::vector<void *> m_slabs;
    std::size_t m_used = 0;
    std::vector<void *> m_free;
};
