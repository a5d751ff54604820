#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Storage of values that grow at the back. After the fact, the tracker keeps every line of a
// radargram, so these arrays reach millions of values; a vector that doubles copies all of them
// into fresh memory each time, and fresh memory is slow to touch for the first time. Blocks up
// to pooledMax come from a pool of chunks cut into blocks of one size class, huge pages once a
// class holds many, and go back to it as lines come and go: on a virtual machine every page
// fault, page-table move and TLB flush is a trap, and the 4 KB pages of the C heap or of
// small mappings each cost one, so that storing the growing lines of a long channel cost more
// and more per trace. Larger blocks are mappings of their own grown with mremap, which moves
// their pages instead of copying them.
namespace growing_block {

constexpr std::size_t pooledMax = std::size_t(1) << 18;
constexpr int pooledClasses = 27; // 32 bytes .. pooledMax
constexpr std::size_t pageBytes = 4096;
constexpr std::size_t hugeBytes = std::size_t(2) << 20;

// Blocks above pooledMax are mappings, the others come from the pool.
inline bool mapped(std::size_t bytes)
{
    return bytes > pooledMax;
}
inline bool pooled(std::size_t bytes)
{
    return bytes <= pooledMax;
}

// Huge-page memory of the program's allocator (HugePageMemory) for bytes, a multiple of
// hugeBytes. Throws std::bad_alloc.
void *hugeMapping(std::size_t bytes);
// Gives back what hugeMapping(bytes) returned.
void hugeRelease(void *p, std::size_t bytes);
// A block of the pool of at least bytes (at most pooledMax); bytes receives the size of
// its class. Safe from any thread. Throws std::bad_alloc.
void *poolTake(std::size_t &bytes);
// Gives back a block of poolTake, of the bytes it reported.
void poolGive(void *p, std::size_t bytes);
// Blocks taken and not given back, and bytes the pool holds in its pages (for the tests).
std::size_t poolBlocksOut();
std::size_t poolBytesHeld();

// A block of at least `bytes` (rounded up to its class in the pool, to whole pages for a
// mapping) holding the first `used` bytes of block p of pBytes; bytes receives the size got.
// With owned unset p is not one of these blocks (a buffer inside the owner): it is copied and
// left alone. Throws std::bad_alloc.
[[gnu::noinline]] void *grow(void *p, std::size_t pBytes, std::size_t used, std::size_t &bytes, bool owned);

// Gives back a block that grow returned, of the bytes it reported.
void release(void *p, std::size_t bytes);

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
