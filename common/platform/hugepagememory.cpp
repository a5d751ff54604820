#include "hugepagememory.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

void HugePageMemory::advise(void *p, std::size_t bytes)
{
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

void *HugePageMemory::allocate(std::size_t bytes) noexcept
{
    if (bytes < kPage)
        return ::operator new(bytes == 0 ? 1 : bytes, std::nothrow);
    void *p = ::operator new(bytes, std::align_val_t(kPage), std::nothrow);
    if (p)
        advise(p, bytes);
    return p;
}

void HugePageMemory::release(void *p, std::size_t bytes) noexcept
{
    if (!p)
        return;
    if (bytes < kPage)
        ::operator delete(p);
    else
        ::operator delete(p, std::align_val_t(kPage));
}
