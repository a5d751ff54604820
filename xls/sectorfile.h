#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace GExcel {

// Block I/O on a compound document file: block n is the 512 bytes at n x 512 (the header is
// block 0). One buffered stream stays open for the document's lifetime; consecutive blocks are
// written without seeking, so writing a long stream costs large sequential writes. The first
// failed read or write is remembered until close(), so the document can report it.
class SectorFile
{
public:
    static constexpr uint32_t kSectorSize = 512;

    SectorFile();
    ~SectorFile();
    SectorFile(const SectorFile &) = delete;
    SectorFile &operator=(const SectorFile &) = delete;

    // Creates (truncates) the file and opens it for reading and writing.
    bool create(const std::filesystem::path &path);
    bool open(const std::filesystem::path &path, std::ios::openmode mode);
    void close();

    bool isOpen() const { return m_file.is_open(); }
    bool failed() const { return m_failed; }
    // The system's error number of the first failure (ENOSPC on a full disk), 0 when unknown.
    int systemError() const { return m_errno; }
    uint32_t blockCount() const { return m_blocks; }
    uint64_t fileSize() const { return uint64_t(m_blocks) * kSectorSize; }

    bool readSector(uint32_t n, uint8_t *buffer);
    bool writeSector(uint32_t n, const uint8_t *buffer);
    // Puts a block at n, moving the blocks from n on up by one.
    bool insertSector(uint32_t n, const uint8_t *buffer);
    // Removes the listed blocks; the blocks behind each close up, the file gets shorter.
    bool eraseSectors(std::vector<uint32_t> blocks);
    // Pushes buffered bytes to the file; false when any write so far has failed.
    bool flush();

private:
    bool seekTo(uint64_t pos);
    bool fail();

    std::fstream m_file;
    std::unique_ptr<char[]> m_buffer;
    std::filesystem::path m_path;
    std::ios::openmode m_mode{};
    uint32_t m_blocks = 0;
    uint64_t m_pos = 0;
    bool m_posKnown = false;
    bool m_writing = false;
    bool m_failed = false;
    int m_errno = 0;
};

} // namespace GExcel
