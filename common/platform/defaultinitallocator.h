#pragma once

#include "hugepagememory.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// An allocator that leaves new elements of a trivial type uninitialised, in memory backed by
// huge pages when it is large. Meant for sample and per-trace arrays that are always written
// whole before they are read: zero-filling hundreds of megabytes first (or faulting them in
// 4 KB at a time) would cost as much as reading the file they come from.
template <typename T>
struct DefaultInitAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() noexcept = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        void *p = HugePageMemory::allocate(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t n) noexcept { HugePageMemory::release(p, n * sizeof(T)); }
    template <typename U>
    void construct(U *p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

// A vector whose resize() leaves new elements of a trivial type unwritten.
template <typename T>
using UnwrittenVector = std::vector<T, DefaultInitAllocator<T>>;
