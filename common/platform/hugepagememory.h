#pragma once

#include <cstddef>

// Memory for large sample buffers backed by transparent huge pages where the kernel offers
// them: a 2 MB page needs one fault and one TLB entry where 4 KB pages need 512, which is most
// of the cost of filling a fresh buffer of hundreds of megabytes.
class HugePageMemory
{
public:
    static constexpr std::size_t kPage = std::size_t(2) << 20;

    // Marks the whole 2 MB pages inside [p, p + bytes) for huge pages; harmless where the
    // kernel has none.
    static void advise(void *p, std::size_t bytes);
    // Uninitialised memory; a block of at least a quarter of a huge page is mapped as whole huge pages,
    // aligned and advised, and nothing of it is written until the caller writes it.
    // Null when the memory cannot be had.
    static void *allocate(std::size_t bytes) noexcept;
    // Gives back what allocate(bytes) returned (the same bytes).
    static void release(void *p, std::size_t bytes) noexcept;

    // Deleter for a std::unique_ptr that owns such a block.
    struct Free
    {
        std::size_t bytes = 0;
        template <typename T>
        void operator()(T *p) const noexcept
        {
            release(p, bytes);
        }
    };
};
