#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

// Storage of values that grow at the back. After the fact, the tracker keeps every line of a
// radargram, so these arrays reach millions of values; a vector that doubles copies all of them
// into fresh memory each time, and fresh memory is slow to touch for the first time. Here a
// small block lives in the C heap (grown with realloc), and from largeBytes on a block is a
// mapping of its own grown with mremap, which moves its pages instead of copying them: the
// values are written once.
namespace growing_block {

constexpr std::size_t largeBytes = std::size_t(1) << 16;
constexpr std::size_t pageBytes = 4096;

// Blocks of largeBytes or more are mappings, smaller ones come from the C heap.
inline bool mapped(std::size_t bytes)
{
    return bytes >= largeBytes;
}

// A block of at least `bytes` (rounded up to whole pages for a mapping) holding the first `used`
// bytes of block p of pBytes; bytes receives the size got. With owned unset p is not the heap's
// (a buffer inside the owner): it is copied and left alone. Throws std::bad_alloc.
[[gnu::noinline]] inline void *grow(void *p, std::size_t pBytes, std::size_t used, std::size_t &bytes, bool owned)
{
    if (!mapped(bytes)) {
        void *q = owned ? std::realloc(p, bytes) : std::malloc(bytes);
        if (!q)
            throw std::bad_alloc();
        if (!owned && used > 0)
            std::memcpy(q, p, used);
        return q;
    }
    bytes = (bytes + pageBytes - 1) / pageBytes * pageBytes;
    void *q = MAP_FAILED;
    if (owned && mapped(pBytes)) {
        q = ::mremap(p, pBytes, bytes, MREMAP_MAYMOVE);
    } else {
        q = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (q != MAP_FAILED) {
            if (used > 0)
                std::memcpy(q, p, used);
            if (owned)
                std::free(p);
        }
    }
    if (q == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_POPULATE_WRITE
    // The pages to come are written soon, one by one: faulting them in one call is far cheaper
    // than a fault each (on a virtual machine a fault costs tens of microseconds).
    const std::size_t from = used / pageBytes * pageBytes;
    if (bytes > from)
        ::madvise(static_cast<char *>(q) + from, bytes - from, MADV_POPULATE_WRITE);
#endif
    return q;
}

// Gives back a block that grow returned, of the bytes it reported.
inline void release(void *p, std::size_t bytes)
{
    if (mapped(bytes))
        ::munmap(p, bytes);
    else
        std::free(p);
}

} // namespace growing_block

// Values of a trivially copyable type that grow at the back, in a growing_block.
template<typename T>
class GrowingArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowingArray() = default;
    GrowingArray(const GrowingArray &other)
    {
        reserve(other.m_size);
        if (other.m_size > 0)
            std::memcpy(m_data, other.m_data, other.m_size * sizeof(T));
        m_size = other.m_size;
    }
    GrowingArray &operator=(const GrowingArray &other)
    {
        if (this != &other) {
            GrowingArray copy(other);
            swap(copy);
        }
        return *this;
    }
    GrowingArray(GrowingArray &&other) noexcept { swap(other); }
    GrowingArray &operator=(GrowingArray &&other) noexcept
    {
        swap(other);
        return *this;
    }
    ~GrowingArray() { release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T *begin() { return m_data; }
    T *end() { return m_data + m_size; }
    const T *begin() const { return m_data; }
    const T *end() const { return m_data + m_size; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }
    const T &back() const { return m_data[m_size - 1]; }

    void reserve(std::size_t n)
    {
        if (n > m_capacity)
            grow(n);
    }
    void push_back(T v)
    {
        if (m_size == m_capacity) [[unlikely]]
            grow(m_capacity < 8 ? 8 : m_capacity * 2);
        m_data[m_size++] = v;
    }
    void pop_back() { --m_size; }
    // Shrinking only keeps the first n values; growing leaves the new values undefined.
    void resize(std::size_t n)
    {
        reserve(n);
        m_size = n;
    }
    void clear() { m_size = 0; }
    void release()
    {
        if (m_data)
            growing_block::release(m_data, m_capacity * sizeof(T));
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
    }

private:
    void swap(GrowingArray &other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    void grow(std::size_t capacity)
    {
        std::size_t bytes = capacity * sizeof(T);
        m_data = static_cast<T *>(
            growing_block::grow(m_data, m_capacity * sizeof(T), m_size * sizeof(T), bytes, m_data != nullptr));
        m_capacity = bytes / sizeof(T);
    }

    T *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0; // values; a mapping's whole pages
};
