#include "growingarray.h"

#include "hugepagememory.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <mutex>

#include <sys/mman.h>

namespace growing_block {

namespace {

// Size classes 32, 48, 64, 96, ... 192, 256 KB: a line's values double from 48 bytes on, an
// index's from a power of two, so both fill their class.
constexpr int minShift = 5;

int classOf(std::size_t bytes, std::size_t &classBytes)
{
    int k = static_cast<int>(std::bit_width(bytes > 1 ? bytes - 1 : 1)); // 2^k >= bytes > 2^(k-1)
    if (k <= minShift) {
        classBytes = std::size_t(1) << minShift;
        return 0;
    }
    const std::size_t threeQuarters = std::size_t(3) << (k - 2);
    if (threeQuarters >= bytes) {
        classBytes = threeQuarters;
        return 2 * (k - minShift) - 1;
    }
    classBytes = std::size_t(1) << k;
    return 2 * (k - minShift);
}

std::size_t classBytesOf(int c)
{
    return c % 2 == 0 ? std::size_t(1) << (minShift + c / 2) : std::size_t(3) << ((c + 1) / 2 + minShift - 2);
}

struct FreeBlock
{
    FreeBlock *prev;
    FreeBlock *next;
};

struct Chunk
{
    char *base = nullptr;
    std::size_t bytes = 0;
    uint32_t live = 0;
    int cls = 0;
};

// Chunks are aligned on 64 KB; the chunk of a block is found by the 64 KB granule it lies in,
// through a table of two levels over the 47 bits of user addresses (the second level made as
// needed, in zeroed memory that costs nothing until written).
constexpr int granuleShift = 16;
constexpr std::size_t granuleBytes = std::size_t(1) << granuleShift;
constexpr int lowBits = 15;
Chunk **g_granules[std::size_t(1) << (47 - granuleShift - lowBits)];

Chunk *&granule(std::uintptr_t address)
{
    const std::uintptr_t g = address >> granuleShift;
    Chunk **&low = g_granules[(g >> lowBits) & ((std::uintptr_t(1) << (47 - granuleShift - lowBits)) - 1)];
    if (!low) {
        low = static_cast<Chunk **>(std::calloc(std::size_t(1) << lowBits, sizeof(Chunk *)));
        if (!low)
            throw std::bad_alloc();
    }
    return low[g & ((std::uintptr_t(1) << lowBits) - 1)];
}

void *alignedMapping(std::size_t bytes, std::size_t align)
{
    void *mapped = ::mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t begin = (base + align - 1) & ~(align - 1);
    if (begin > base)
        ::munmap(mapped, begin - base);
    if (base + bytes + align > begin + bytes)
        ::munmap(reinterpret_cast<void *>(begin + bytes), base + bytes + align - (begin + bytes));
    return reinterpret_cast<void *>(begin);
}

// Chunks of memory cut into blocks of one class. The first chunks of a class are small, so
// that a tracker that keeps few lines (the real-time one) holds little; the next ones grow
// fourfold up to a huge page (below that, every 4 KB page costs a fault). A chunk whose
// blocks are all back is unmapped, but for one per class kept for the next blocks (a line
// given back is mostly followed by a new one of its size).
struct Pool
{
    std::mutex mutex;
    FreeBlock *free[pooledClasses] = {};
    uint32_t emptyChunks[pooledClasses] = {};
    uint32_t heldChunks[pooledClasses] = {};
    std::size_t out = 0;
    std::size_t held = 0;

    static Chunk *chunkOf(const void *p) { return granule(reinterpret_cast<std::uintptr_t>(p)); }
    void push(int c, void *p)
    {
        auto *b = static_cast<FreeBlock *>(p);
        b->prev = nullptr;
        b->next = free[c];
        if (free[c])
            free[c]->prev = b;
        free[c] = b;
    }
    void unlink(int c, FreeBlock *b)
    {
        if (b->prev)
            b->prev->next = b->next;
        else
            free[c] = b->next;
        if (b->next)
            b->next->prev = b->prev;
    }
    void newChunk(int c)
    {
        const std::size_t size = classBytesOf(c);
        std::size_t bytes = granuleBytes;
        if (heldChunks[c] < 8)
            bytes <<= 2 * heldChunks[c];
        bytes = std::min(std::max(bytes, std::bit_ceil(8 * size)), hugeBytes);
        char *base = static_cast<char *>(bytes == hugeBytes ? hugeMapping(hugeBytes) : alignedMapping(bytes, granuleBytes));
        auto *chunk = new Chunk{base, bytes, 0, c};
        for (std::size_t g = 0; g < bytes; g += granuleBytes)
            granule(reinterpret_cast<std::uintptr_t>(base + g)) = chunk;
        ++emptyChunks[c];
        ++heldChunks[c];
        held += bytes;
        // Pushed from the last block on, so that blocks are taken in address order.
        for (std::size_t n = bytes / size; n-- > 0;)
            push(c, base + n * size);
    }
    void *take(int c)
    {
        if (!free[c])
            newChunk(c);
        FreeBlock *b = free[c];
        unlink(c, b);
        if (chunkOf(b)->live++ == 0)
            --emptyChunks[c];
        ++out;
        return b;
    }
    void give(int c, void *p)
    {
        push(c, p);
        --out;
        Chunk *chunk = chunkOf(p);
        if (--chunk->live > 0)
            return;
        if (emptyChunks[c] == 0) {
            ++emptyChunks[c];
            return;
        }
        const std::size_t size = classBytesOf(c);
        for (std::size_t n = 0; n < chunk->bytes / size; ++n)
            unlink(c, reinterpret_cast<FreeBlock *>(chunk->base + n * size));
        for (std::size_t g = 0; g < chunk->bytes; g += granuleBytes)
            granule(reinterpret_cast<std::uintptr_t>(chunk->base + g)) = nullptr;
        --heldChunks[c];
        held -= chunk->bytes;
        if (chunk->bytes == hugeBytes)
            hugeRelease(chunk->base, chunk->bytes);
        else
            ::munmap(chunk->base, chunk->bytes);
        delete chunk;
    }
};

// Never destroyed: blocks may come back while the program ends.
Pool &pool()
{
    static Pool *const p = new Pool;
    return *p;
}

} // namespace

void *hugeMapping(std::size_t bytes)
{
    void *p = HugePageMemory::allocate(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void hugeRelease(void *p, std::size_t bytes)
{
    HugePageMemory::release(p, bytes);
}

void *poolTake(std::size_t &bytes)
{
    const int c = classOf(bytes, bytes);
    Pool &p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    return p.take(c);
}

void poolGive(void *block, std::size_t bytes)
{
    std::size_t classBytes = 0;
    const int c = classOf(bytes, classBytes);
    Pool &p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    p.give(c, block);
}

std::size_t poolBlocksOut()
{
    Pool &p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    return p.out;
}

std::size_t poolBytesHeld()
{
    Pool &p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    return p.held;
}

void *grow(void *p, std::size_t pBytes, std::size_t used, std::size_t &bytes, bool owned)
{
    if (pooled(bytes)) {
        void *q = poolTake(bytes);
        if (used > 0)
            std::memcpy(q, p, used);
        if (owned)
            release(p, pBytes);
        return q;
    }
    bytes = (bytes + pageBytes - 1) / pageBytes * pageBytes;
    void *q = MAP_FAILED;
    std::size_t from = 0; // the pages to come, to be faulted in at once
    const bool moved = owned && mapped(pBytes);
    if (moved) {
        q = ::mremap(p, pBytes, bytes, MREMAP_MAYMOVE);
        from = used / pageBytes * pageBytes;
    } else {
        q = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (q == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_POPULATE_WRITE
    // The pages to come are written soon, one by one (those of a fresh mapping by the copy
    // below): faulting them in one call is far cheaper than a fault each (on a virtual machine
    // a fault costs tens of microseconds).
    if (bytes > from)
        ::madvise(static_cast<char *>(q) + from, bytes - from, MADV_POPULATE_WRITE);
#endif
    if (!moved && used > 0)
        std::memcpy(q, p, used);
    if (!moved && owned)
        release(p, pBytes);
    return q;
}

void release(void *p, std::size_t bytes)
{
    if (mapped(bytes))
        ::munmap(p, bytes);
    else
        poolGive(p, bytes);
}

} // namespace growing_block
