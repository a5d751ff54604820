#include "hugepagememory.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace {

// Blocks from this size on are mapped as whole huge pages; a smaller one comes from malloc.
constexpr std::size_t kMappedFrom = HugePageMemory::kPage / 4;

// The whole huge pages that hold `bytes`; 0 when that does not fit in a size.
std::size_t mappedSize(std::size_t bytes)
{
    const std::size_t k = HugePageMemory::kPage;
    return bytes > std::size_t(-1) - 2 * k ? 0 : (bytes + k - 1) & ~(k - 1);
}

} // namespace

void HugePageMemory::advise(void *p, std::size_t bytes)
{
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

void *HugePageMemory::allocate(std::size_t bytes) noexcept
{
    if (bytes < kMappedFrom)
        return ::operator new(bytes == 0 ? 1 : bytes, std::nothrow);
    // Mapped here rather than taken from malloc, which writes its bookkeeping into the block's
    // first page: on a virtual machine the first write to a new mapping, and giving back one
    // that was written, each cost about a millisecond, and the undo ring alone reserves ten
    // blocks it may never touch. Whole huge pages, aligned, so that the tail is one too; from
    // a quarter of a huge page on, one huge page faults in faster than the 4 KB pages the block
    // needs (each of those costs tens of microseconds here).
    const std::size_t size = mappedSize(bytes);
    if (size == 0)
        return nullptr;
    void *mapped = ::mmap(nullptr, size + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t begin = (base + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = base + size + kPage;
    if (begin > base)
        ::munmap(mapped, begin - base);
    if (end > begin + size)
        ::munmap(reinterpret_cast<void *>(begin + size), end - (begin + size));
    ::madvise(reinterpret_cast<void *>(begin), size, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(begin);
}

void HugePageMemory::release(void *p, std::size_t bytes) noexcept
{
    if (!p)
        return;
    if (bytes < kMappedFrom)
        ::operator delete(p);
    else
        ::munmap(p, mappedSize(bytes));
}
