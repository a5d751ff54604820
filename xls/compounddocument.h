#pragma once

#include "directoryentry.h"
#include "sectorfile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace GExcel {

// Named streams in an OLE compound document file (version 3: 512-byte sectors, 64-byte mini
// sectors, streams under 4096 bytes in the mini stream). Every operation writes the header,
// the allocation tables and the directory through before it returns.
//
// Sectors are taken in file order: the first free FAT entry, and when there is none the FAT
// grows by a sector placed at the number equal to the FAT's length (0, 128, 256, ...). Past 109
// FAT sectors the header cannot list them all; the list goes on in DIFAT sectors, each taken as
// the free sector right behind the FAT sector that needs it. Freed sectors are cut out of the
// file and every sector number above them moves down, so the file never keeps holes.
//
// Paths use the backslash: a leading backslash starts at the root, "." is the current
// storage, ".." its parent. Names are compared exactly.
class CompoundDocument
{
public:
    enum Result {
        Ok = 1,
        NoSuchEntry = -4,
        BadName = -5,     // longer than 31 characters, or empty
        NameExists = -6,
        WriteFailed = -7, // the file is not open, or a write to it failed
    };

    static constexpr uint32_t kFree = 0xFFFFFFFF;
    static constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
    static constexpr uint32_t kFatSector = 0xFFFFFFFD;
    static constexpr uint32_t kDifatSector = 0xFFFFFFFC;
    static constexpr uint32_t kMiniStreamCutoff = 4096;
    static constexpr uint32_t kHeaderFatSlots = 109;

    CompoundDocument();
    ~CompoundDocument();
    CompoundDocument(const CompoundDocument &) = delete;
    CompoundDocument &operator=(const CompoundDocument &) = delete;

    // Creates (truncates) the file and writes an empty document; false when the file cannot
    // be created or written.
    bool create(const std::filesystem::path &path);
    bool isOpen() const { return m_open; }
    void close();
    // The system's error number of the first failed write, 0 when unknown.
    int systemError() const { return m_file.systemError(); }

    int makeStream(const std::u16string &path);
    int makeStream(const std::string &utf8Path);
    int makeStorage(const std::u16string &path);
    int makeStorage(const std::string &utf8Path);
    int writeStream(const std::u16string &path, const uint8_t *data, uint32_t size);
    int writeStream(const std::string &utf8Path, const uint8_t *data, uint32_t size);

private:
    struct Node
    {
        Node *parent = nullptr;
        uint32_t index = 0;
        std::vector<std::unique_ptr<Node>> children;
    };

    int makeEntry(const std::u16string &path, uint8_t type);
    Node *resolve(const std::u16string &path, Node *from) const;
    Node *childNamed(Node *storage, const std::u16string &name) const;
    void relink(Node *storage);
    void shiftIndices(Node *node, uint32_t place);

    uint32_t firstFree();
    uint32_t takeSector();
    void growFat();
    std::vector<uint32_t> chainOf(uint32_t first) const;
    uint32_t writeChain(uint32_t first, const uint8_t *data, uint64_t size);
    void freeSectors(const std::vector<uint32_t> &sectors);
    void removeSectors(std::vector<uint32_t> sectors);
    void shrinkFat();

    uint32_t firstFreeMini();
    uint32_t takeMiniSector();
    std::vector<uint32_t> miniChainOf(uint32_t first) const;
    uint32_t writeMiniChain(uint32_t first, const uint8_t *data, uint32_t size);
    void removeMiniSectors(std::vector<uint32_t> sectors);
    void storeMiniStream();

    bool writeBlock(uint32_t sector, const uint8_t *data);
    bool saveAll();
    void writeHeader();

    SectorFile m_file;
    bool m_open = false;
    bool m_failed = false;
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_miniFat;
    std::vector<uint32_t> m_fatSectors;
    std::vector<uint32_t> m_difatSectors;
    uint32_t m_firstDirectorySector = 1;
    uint32_t m_firstMiniFatSector = kEndOfChain;
    uint32_t m_miniFatSectorCount = 0;
    std::vector<DirectoryEntry> m_entries;
    std::vector<uint8_t> m_miniStream;
    std::unique_ptr<Node> m_root;
    Node *m_current = nullptr;
    std::vector<Node *> m_stack;
    std::vector<uint32_t *> m_pinned; // sector numbers held by callers while sectors move
    size_t m_freeHint = 0;
    size_t m_miniFreeHint = 0;
};

} // namespace GExcel
