/*
 * Reads, writes, inserts and removes 512-byte blocks of one file through a single std::fstream.
 * Block calls go through seekTo(), which compares the wanted offset with m_pos and leaves the
 * stream alone when they match; m_posKnown is cleared where that record stops being reliable.
 * Failed seeks and writes go through fail(), which keeps the first errno and clears the stream, so
 * later success of the stream itself says nothing about earlier errors: m_failed does.
 */
#include "sectorfile.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace GExcel {

namespace {
constexpr size_t kStreamBuffer = 1 << 20;
}

SectorFile::SectorFile() : m_buffer(new char[kStreamBuffer]) {}

SectorFile::~SectorFile()
{
    // Members are destroyed in reverse order, m_buffer before m_file, so the stream has to write
    // out and let go of its buffer here.
    close();
}

bool SectorFile::fail()
{
    // The stream says only that it failed; the system's reason is still in errno.
    if (!m_failed)
        m_errno = errno;
    m_failed = true;
    m_posKnown = false;
    m_file.clear();
    return false;
}

bool SectorFile::create(const std::filesystem::path &path)
{
    close();
    {
        // An fstream opened for both reading and writing does not create a missing file, so this
        // stream makes it and closes at the end of the block.
        std::ofstream truncate(path, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!truncate.is_open())
            return false;
    }
    return open(path, std::ios::in | std::ios::out | std::ios::binary);
}

bool SectorFile::open(const std::filesystem::path &path, std::ios::openmode mode)
{
    close();
    if (!(mode & (std::ios::in | std::ios::out)))
        return false;
    m_file.rdbuf()->pubsetbuf(m_buffer.get(), kStreamBuffer);
    m_file.open(path, mode | std::ios::binary);
    if (!m_file.is_open()) {
        m_file.clear();
        return false;
    }
    m_path = path;
    m_mode = mode;
    m_file.seekg(0, std::ios::end);
    const std::streamoff size = m_file.tellg();
    m_file.clear();
    const uint64_t bytes = size > 0 ? uint64_t(size) : 0;
    // Rounds up: 1025 bytes count as 3 blocks.
    m_blocks = uint32_t((bytes + kSectorSize - 1) / kSectorSize);
    m_posKnown = false;
    m_failed = false;
    m_errno = 0;
    return true;
}

// m_errno stays as it is, so systemError() still gives the reason after a close; the next
// successful open() resets it.
void SectorFile::close()
{
    if (m_file.is_open())
        m_file.close();
    m_file.clear();
    m_path.clear();
    m_blocks = 0;
    m_pos = 0;
    m_posKnown = false;
    m_writing = false;
    m_failed = false;
}

bool SectorFile::seekTo(uint64_t pos)
{
    // A seek drops the stream's buffer; skip it when the stream already stands there.
    if (m_posKnown && m_pos == pos)
        return true;
    // A file stream has one position for both directions, so seekp() serves reads too.
    m_file.seekp(std::streamoff(pos));
    if (!m_file)
        return fail();
    m_pos = pos;
    m_posKnown = true;
    return true;
}

bool SectorFile::readSector(uint32_t n, uint8_t *buffer)
{
    if (!m_file.is_open() || !(m_mode & std::ios::in) || n >= m_blocks)
        return false;
    // Switching from writing to reading needs a real seek.
    if (m_writing) {
        m_posKnown = false;
        m_writing = false;
    }
    if (!seekTo(uint64_t(n) * kSectorSize))
        return false;
    m_file.read(reinterpret_cast<char *>(buffer), kSectorSize);
    const std::streamsize got = m_file.gcount();
    if (got < std::streamsize(kSectorSize)) {
        // The last block of a file may be short; the rest reads as zeros.
        std::fill(buffer + std::max<std::streamsize>(got, 0), buffer + kSectorSize, 0);
        // Without this the end-of-file state would make the next seek or read fail.
        m_file.clear();
        m_posKnown = false;
        return got > 0;
    }
    m_pos += kSectorSize;
    return true;
}

bool SectorFile::writeSector(uint32_t n, const uint8_t *buffer)
{
    if (!m_file.is_open() || !(m_mode & std::ios::out))
        return false;
    if (!m_writing) {
        m_posKnown = false;
        m_writing = true;
    }
    if (!seekTo(uint64_t(n) * kSectorSize))
        return false;
    m_file.write(reinterpret_cast<const char *>(buffer), kSectorSize);
    if (!m_file)
        return fail();
    m_pos += kSectorSize;
    m_blocks = std::max(m_blocks, n + 1);
    return true;
}

bool SectorFile::insertSector(uint32_t n, const uint8_t *buffer)
{
    if (n >= m_blocks)
        return writeSector(n, buffer);
    uint8_t block[kSectorSize];
    // Copies from the top down so that no block is overwritten before it is read: with 5 blocks
    // and n = 3, block 4 goes to 5 and 3 to 4.
    for (uint32_t b = m_blocks; b-- > n;) {
        if (!readSector(b, block) || !writeSector(b + 1, block))
            return fail();
    }
    return writeSector(n, buffer);
}

bool SectorFile::eraseSectors(std::vector<uint32_t> blocks)
{
    if (!m_file.is_open())
        return false;
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    while (!blocks.empty() && blocks.back() >= m_blocks)
        blocks.pop_back();
    if (blocks.empty())
        return true;
    uint8_t block[kSectorSize];
    uint32_t to = blocks.front();
    size_t next = 0;
    // As to never passes from, unread blocks stay intact. Erasing 1 and 3 of 6 blocks moves 2 to
    // 1, 4 to 2 and 5 to 3, leaving to = 4.
    for (uint32_t from = blocks.front(); from < m_blocks; ++from) {
        if (next < blocks.size() && blocks[next] == from) {
            ++next;
            continue;
        }
        if (!readSector(from, block) || !writeSector(to, block))
            return fail();
        ++to;
    }
    // Bytes still in the buffer could lengthen the file again if they were written after the cut.
    if (!flush())
        return false;
    std::error_code ec;
    std::filesystem::resize_file(m_path, uint64_t(to) * kSectorSize, ec);
    if (ec)
        return fail();
    m_blocks = to;
    m_posKnown = false;
    return true;
}

bool SectorFile::flush()
{
    if (!m_file.is_open())
        return false;
    m_file.flush();
    if (!m_file)
        fail();
    return !m_failed;
}

} // namespace GExcel
