/*
 * Builds a compound document, a small file system of storages and streams inside one file, and
 * keeps its tables in memory. makeEntry and writeStream change the tables and end in saveAll,
 * which writes directory, mini FAT, FAT, DIFAT and header again. Freed sectors are cut out of the
 * file and all higher ones move down, so a sector number held across a removal must be lowered
 * too. Small streams live in `m_miniStream`, which is stored as the root entry's chain. A failed
 * write sets `m_failed`, which stays set until close().
 */
#include "compounddocument.h"

#include "bytes.h"
#include "unicodetext.h"

#include <algorithm>
#include <cstring>

namespace GExcel {

using namespace Bytes;

namespace {

constexpr uint32_t kSector = SectorFile::kSectorSize;
constexpr uint32_t kMiniSector = 64;
constexpr uint32_t kEntriesPerSector = kSector / 4;
// The last entry of a DIFAT sector links to the next DIFAT sector, so one fewer is left for FAT
// sectors.
constexpr uint32_t kDifatEntries = kEntriesPerSector - 1;

bool isLink(uint32_t v)
{
    // The values from 0xFFFFFFFA up are marks such as free or end of chain, not sector numbers.
    return v < 0xFFFFFFFA;
}

// x lowered by the number of removed sectors below it (sorted list).
uint32_t lowered(uint32_t x, const std::vector<uint32_t> &removed)
{
    if (!isLink(x))
        return x;
    // With sectors 2 and 5 removed, 3 becomes 2 and 7 becomes 5. The result has a meaning only for
    // an x that is not itself in the list.
    return x - uint32_t(std::lower_bound(removed.begin(), removed.end(), x) - removed.begin());
}

bool isRemoved(uint32_t x, const std::vector<uint32_t> &removed)
{
    return std::binary_search(removed.begin(), removed.end(), x);
}

// The first free entry of an allocation table at or after the hint, which moves along.
uint32_t firstFreeIn(const std::vector<uint32_t> &table, size_t &hint)
{
    // Entries before the hint are known to be in use, so code that frees an entry has to set the
    // hint back. After a failed search it stands at the table's end, which is where growth adds
    // new entries.
    for (size_t i = hint; i < table.size(); ++i) {
        if (table[i] == CompoundDocument::kFree) {
            hint = i;
            return uint32_t(i);
        }
    }
    hint = table.size();
    return CompoundDocument::kFree;
}

std::vector<uint32_t> chainIn(const std::vector<uint32_t> &table, uint32_t first)
{
    std::vector<uint32_t> chain;
    // The length test ends the walk if the links form a ring.
    for (uint32_t s = first; isLink(s) && s < table.size() && chain.size() <= table.size(); s = table[s])
        chain.push_back(s);
    return chain;
}

// Takes the removed (sorted) sectors out of an allocation table: links into them go on to
// their successors, links above them move down, their entries go and free ones fill the end.
void closeUp(std::vector<uint32_t> &table, const std::vector<uint32_t> &removed)
{
    // This pass works in the old numbers and must be complete before entries move. With 1 -> 2 ->
    // 3 and sector 2 removed, entry 1 first points to 3, and the second pass lowers that to 2.
    for (size_t i = 0; i < table.size(); ++i) {
        uint32_t v = table[i];
        for (size_t guard = 0; isLink(v) && v < table.size() && isRemoved(v, removed) && guard <= removed.size();
             ++guard)
            v = table[v];
        table[i] = v;
    }
    std::vector<uint32_t> kept;
    kept.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        if (!isRemoved(uint32_t(i), removed))
            kept.push_back(lowered(table[i], removed));
    }
    // The table keeps its length, so it still fills whole sectors; giving up a sector is left to
    // the shrinking code.
    kept.resize(table.size(), CompoundDocument::kFree);
    table.swap(kept);
}

} // namespace

CompoundDocument::CompoundDocument() = default;

CompoundDocument::~CompoundDocument()
{
    close();
}

void CompoundDocument::close()
{
    m_file.close();
    m_open = false;
    m_failed = false;
    m_fat.clear();
    m_miniFat.clear();
    m_fatSectors.clear();
    m_difatSectors.clear();
    m_firstDirectorySector = 1;
    m_firstMiniFatSector = kEndOfChain;
    m_miniFatSectorCount = 0;
    m_entries.clear();
    m_miniStream.clear();
    m_root.reset();
    // This and the stack only point into the tree that `m_root` has just deleted.
    m_current = nullptr;
    m_stack.clear();
    m_freeHint = 0;
    m_miniFreeHint = 0;
}

bool CompoundDocument::create(const std::filesystem::path &path)
{
    close();
    if (!m_file.create(path))
        return false;
    m_open = true;

    // Sector 0 holds the FAT and sector 1 the directory. In the file each lies one block further
    // on, because the header takes block 0.
    m_fat.assign(kEntriesPerSector, kFree);
    m_fat[0] = kFatSector;
    m_fat[1] = kEndOfChain;
    m_fatSectors = {0};
    m_firstDirectorySector = 1;

    DirectoryEntry root;
    root.setName(u"Root Entry");
    root.type = DirectoryEntry::kRoot;
    m_entries = {root};
    m_root = std::make_unique<Node>();
    m_current = m_root.get();

    // Header, FAT and directory in file order.
    writeHeader();
    std::vector<uint8_t> fat(kSector);
    for (uint32_t i = 0; i < kEntriesPerSector; ++i)
        put32(fat.data() + 4 * i, m_fat[i]);
    writeBlock(0, fat.data());
    if (!saveAll()) {
        close();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- entries and paths

int CompoundDocument::makeStream(const std::u16string &path)
{
    return makeEntry(path, DirectoryEntry::kStream);
}

int CompoundDocument::makeStream(const std::string &utf8Path)
{
    return makeStream(UnicodeText::fromUtf8(utf8Path));
}

int CompoundDocument::makeStorage(const std::u16string &path)
{
    return makeEntry(path, DirectoryEntry::kStorage);
}

int CompoundDocument::makeStorage(const std::string &utf8Path)
{
    return makeStorage(UnicodeText::fromUtf8(utf8Path));
}

CompoundDocument::Node *CompoundDocument::childNamed(Node *storage, const std::u16string &name) const
{
    for (const auto &child : storage->children) {
        if (m_entries[child->index].name() == name)
            return child.get();
    }
    return nullptr;
}

// Walks the path part by part; a leading backslash starts at the root. Empty parts and "." change
// nothing, and ".." at the root stays there, so an empty path returns `from`. A missing part gives
// null.
CompoundDocument::Node *CompoundDocument::resolve(const std::u16string &path, Node *from) const
{
    Node *node = from;
    size_t pos = 0;
    if (!path.empty() && path[0] == u'\\') {
        node = m_root.get();
        pos = 1;
    }
    while (node && pos <= path.size()) {
        size_t end = path.find(u'\\', pos);
        if (end == std::u16string::npos)
            end = path.size();
        const std::u16string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == u".")
            continue;
        if (part == u"..") {
            if (node->parent)
                node = node->parent;
            continue;
        }
        // A stream can be the end of a path but has nothing below it.
        if (m_entries[node->index].type == DirectoryEntry::kStream)
            return nullptr;
        node = childNamed(node, part);
    }
    return node;
}

// Creates one entry, first making the missing storages on its path by calling itself: for "A\B\C"
// it makes "A", then "A\B", then the last entry. Each level saves the file. Storages made on the
// way stay even if the last name is then refused.
int CompoundDocument::makeEntry(const std::u16string &path, uint8_t type)
{
    if (!m_open)
        return WriteFailed;
    // From here on each return has to go through restore(), so that the caller's current storage
    // comes back and the stack stays level across the recursion.
    m_stack.push_back(m_current);
    auto restore = [this](int result) {
        m_current = m_stack.back();
        m_stack.pop_back();
        return result;
    };

    std::u16string rest = path;
    if (!rest.empty() && rest[0] == u'\\') {
        m_current = m_root.get();
        rest.erase(0, 1);
    }
    const size_t cut = rest.rfind(u'\\');
    std::u16string name = rest;
    if (cut != std::u16string::npos) {
        const std::u16string storage = rest.substr(0, cut);
        name = rest.substr(cut + 1);
        Node *target = resolve(storage, m_current);
        if (!target) {
            const int made = makeEntry(storage, DirectoryEntry::kStorage);
            if (made != Ok)
                return restore(made);
            target = resolve(storage, m_current);
        }
        if (!target || m_entries[target->index].type == DirectoryEntry::kStream)
            return restore(NoSuchEntry);
        m_current = target;
    }

    // An empty name (an empty path, or one ending in a backslash) is no valid entry name.
    if (name.empty() || name.size() > DirectoryEntry::kMaxNameLength)
        return restore(BadName);
    if (childNamed(m_current, name))
        return restore(NameExists);

    DirectoryEntry entry;
    entry.setName(name);
    entry.type = type;

    // The entries after the root are kept sorted by name across all storages. With "A" and "C" at
    // 1 and 2, a new "B" takes place 2 and "C" moves to 3.
    uint32_t place = uint32_t(m_entries.size());
    for (uint32_t i = 1; i < m_entries.size(); ++i) {
        if (DirectoryEntry::compareNames(m_entries[i].name(), name) >= 0) {
            place = i;
            break;
        }
    }
    // Nodes and entries refer to each other by index, so all references at or above the place move
    // up before the insertion. Afterwards the new entry could not be told from the one it
    // displaced.
    shiftIndices(m_root.get(), place);
    for (DirectoryEntry &e : m_entries) {
        for (uint32_t *link : {&e.leftSibling, &e.rightSibling, &e.child}) {
            if (*link != DirectoryEntry::kNoStream && *link >= place)
                ++*link;
        }
    }
    m_entries.insert(m_entries.begin() + place, entry);

    auto node = std::make_unique<Node>();
    node->parent = m_current;
    node->index = place;
    auto &children = m_current->children;
    // Children stay in index order, which is also name order; relink depends on it to build a
    // valid search tree.
    auto at = std::find_if(children.begin(), children.end(),
                           [place](const std::unique_ptr<Node> &c) { return c->index > place; });
    children.insert(at, std::move(node));
    relink(m_current);

    restore(Ok);
    return saveAll() ? Ok : WriteFailed;
}

void CompoundDocument::shiftIndices(Node *node, uint32_t place)
{
    if (node != m_root.get() && node->index >= place)
        ++node->index;
    for (const auto &child : node->children)
        shiftIndices(child.get(), place);
}

void CompoundDocument::relink(Node *storage)
{
    // The middle child is the root of the siblings' tree, with a chain of smaller names to
    // its left and a chain of larger names to its right; every entry stays black.
    const auto &c = storage->children;
    const size_t n = c.size();
    const size_t m = n / 2;
    // With five children 0 to 4 the storage points to 2; 2 links left to 1 and right to 3, 1 links
    // left to 0, and 3 links right to 4. A single child is the tree's root with no siblings.
    m_entries[storage->index].child = n ? c[m]->index : DirectoryEntry::kNoStream;
    for (const auto &child : c) {
        DirectoryEntry &e = m_entries[child->index];
        e.leftSibling = DirectoryEntry::kNoStream;
        e.rightSibling = DirectoryEntry::kNoStream;
        e.colour = 1;
    }
    for (size_t i = 1; i <= m && i < n; ++i)
        m_entries[c[i]->index].leftSibling = c[i - 1]->index;
    if (m + 1 < n)
        m_entries[c[m]->index].rightSibling = c[m + 1]->index;
    for (size_t j = m + 1; j + 1 < n; ++j)
        m_entries[c[j]->index].rightSibling = c[j + 1]->index;
}

// ---------------------------------------------------------------- streams

int CompoundDocument::writeStream(const std::string &utf8Path, const uint8_t *data, uint32_t size)
{
    return writeStream(UnicodeText::fromUtf8(utf8Path), data, size);
}

// Replaces the whole content of an existing stream; it does not create one. The size decides where
// the data goes: below the cutoff into mini sectors, otherwise into sectors of its own.
int CompoundDocument::writeStream(const std::u16string &path, const uint8_t *data, uint32_t size)
{
    if (!m_open)
        return WriteFailed;
    Node *node = resolve(path, m_current);
    if (!node || m_entries[node->index].type != DirectoryEntry::kStream)
        return NoSuchEntry;
    const uint32_t index = node->index;

    const uint32_t current = m_entries[index].size;
    // A stream that crosses the cutoff changes tables, so its old chain is given back completely.
    // The entry is emptied first, because `firstSector` would otherwise be read as a number of the
    // wrong table while sectors are renumbered.
    if (current < kMiniStreamCutoff && size >= kMiniStreamCutoff) {
        const uint32_t first = m_entries[index].firstSector;
        m_entries[index].firstSector = kEndOfChain;
        m_entries[index].size = 0;
        removeMiniSectors(miniChainOf(first));
    } else if (current >= kMiniStreamCutoff && size < kMiniStreamCutoff) {
        const uint32_t first = m_entries[index].firstSector;
        m_entries[index].firstSector = kEndOfChain;
        m_entries[index].size = 0;
        freeSectors(chainOf(first));
    }

    uint32_t first;
    if (size >= kMiniStreamCutoff)
        first = writeChain(m_entries[index].firstSector, data, size);
    else
        first = writeMiniChain(m_entries[index].firstSector, data, size);
    // Set only after the write: removals during it tell from the entry's old size which table
    // `firstSector` belongs to.
    m_entries[index].firstSector = first;
    m_entries[index].size = size;
    return saveAll() ? Ok : WriteFailed;
}

// ---------------------------------------------------------------- regular sectors

uint32_t CompoundDocument::firstFree()
{
    return firstFreeIn(m_fat, m_freeHint);
}

void CompoundDocument::growFat()
{
    static const std::vector<uint8_t> unused(kSector, 0xFF);
    // The new FAT sector is the first one that its own entries describe. A full table of 128
    // entries puts it at sector 128 and grows to 256 entries.
    const uint32_t sector = uint32_t(m_fat.size());
    m_fat.resize(m_fat.size() + kEntriesPerSector, kFree);
    m_fat[sector] = kFatSector;
    m_fatSectors.push_back(sector);
    if (!m_file.insertSector(sector + 1, unused.data()))
        m_failed = true;
    // The header lists 109 FAT sectors; the rest go to DIFAT sectors of 127 each.
    if (m_fatSectors.size() > kHeaderFatSlots + kDifatEntries * m_difatSectors.size()) {
        // The 110th FAT sector is the first to need this. A free entry is certain to exist, since
        // the table has just grown.
        const uint32_t difat = firstFree();
        m_fat[difat] = kDifatSector;
        m_difatSectors.push_back(difat);
        if (!m_file.insertSector(difat + 1, unused.data()))
            m_failed = true;
    }
}

uint32_t CompoundDocument::takeSector()
{
    uint32_t sector = firstFree();
    if (sector == kFree) {
        growFat();
        sector = firstFree();
    }
    // Marks the sector as used and as the end of a chain; the caller links it to its predecessor.
    // Taking a sector never renumbers others, so callers may keep their numbers across this call.
    m_fat[sector] = kEndOfChain;
    return sector;
}

std::vector<uint32_t> CompoundDocument::chainOf(uint32_t first) const
{
    return chainIn(m_fat, first);
}

bool CompoundDocument::writeBlock(uint32_t sector, const uint8_t *data)
{
    if (!m_file.writeSector(sector + 1, data)) {
        // Most callers ignore the result; the flag carries the failure on to saveAll.
        m_failed = true;
        return false;
    }
    return true;
}

// Writes the data over an existing chain, which is cut or extended to fit, and returns its first
// sector. 1300 bytes need three sectors of 512, the last with 276 bytes and zeros after them. Size
// 0 frees the chain.
uint32_t CompoundDocument::writeChain(uint32_t first, const uint8_t *data, uint64_t size)
{
    if (size == 0 && !isLink(first))
        return kEndOfChain;
    // Freeing the chain's tail moves sector numbers down, this chain's first sector included.
    m_pinned.push_back(&first);
    std::vector<uint32_t> chain = chainOf(first);
    const size_t needed = size_t((size + kSector - 1) / kSector);
    if (chain.size() > needed) {
        std::vector<uint32_t> rest(chain.begin() + needed, chain.end());
        if (needed > 0)
            m_fat[chain[needed - 1]] = kEndOfChain;
        else
            first = kEndOfChain;
        freeSectors(rest);
        // The removal has renumbered sectors, so the numbers read before it no longer hold.
        chain = chainOf(first);
    }
    uint8_t last[kSector];
    for (size_t i = 0; i < needed; ++i) {
        uint32_t sector;
        if (i < chain.size()) {
            sector = chain[i];
        } else {
            sector = takeSector();
            if (i == 0)
                first = sector;
            else
                m_fat[chain[i - 1]] = sector;
            chain.push_back(sector);
        }
        const uint64_t offset = uint64_t(i) * kSector;
        if (offset + kSector <= size) {
            writeBlock(sector, data + offset);
        } else {
            std::memset(last, 0, kSector);
            std::memcpy(last, data + offset, size_t(size - offset));
            writeBlock(sector, last);
        }
    }
    // The pinned address is that of a parameter and must be off the list before the method
    // returns.
    m_pinned.pop_back();
    return needed ? first : kEndOfChain;
}

void CompoundDocument::removeSectors(std::vector<uint32_t> removed)
{
    // closeUp, lowered and isRemoved all search this list by halving, so it has to be sorted, and
    // a duplicate would lower numbers twice.
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    if (removed.empty())
        return;

    closeUp(m_fat, removed);
    m_freeHint = 0;
    // Each sector number kept outside the FAT is lowered here. A new field that holds one has to
    // be added, or it will point to the wrong sector after the next removal.
    for (uint32_t &s : m_fatSectors)
        s = lowered(s, removed);
    for (uint32_t &s : m_difatSectors)
        s = lowered(s, removed);
    m_firstMiniFatSector = lowered(m_firstMiniFatSector, removed);
    m_firstDirectorySector = lowered(m_firstDirectorySector, removed);
    for (uint32_t *pinned : m_pinned)
        *pinned = lowered(*pinned, removed);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        DirectoryEntry &e = m_entries[i];
        // The root and the large streams start at regular sectors. Small streams keep a mini
        // sector number in the same field, which this removal must not touch.
        const bool regular = e.type == DirectoryEntry::kRoot
            || (e.type == DirectoryEntry::kStream && e.size >= kMiniStreamCutoff);
        if (regular)
            e.firstSector = lowered(e.firstSector, removed);
    }


    std::vector<uint32_t> blocks;
    blocks.reserve(removed.size());
    for (uint32_t s : removed)
        blocks.push_back(s + 1);
    if (!m_file.eraseSectors(blocks))
        m_failed = true;
}

void CompoundDocument::freeSectors(const std::vector<uint32_t> &sectors)
{
    removeSectors(sectors);
    shrinkFat();
}

void CompoundDocument::shrinkFat()
{
    // A FAT with a whole sector of free entries at its end gives that sector up, and a DIFAT
    // sector that lists no FAT sector any more goes too.
    while (m_fatSectors.size() > 1) {
        // Free entries form one run at the table's end, because removal puts them there and taking
        // uses the lowest first. So the distance from the first free one to the end is their
        // number.
        const uint32_t free = firstFree();
        if (free == kFree || m_fat.size() - free < kEntriesPerSector)
            break;
        const uint32_t last = m_fatSectors.back();
        m_fatSectors.pop_back();
        m_fat.resize(m_fat.size() - kEntriesPerSector);
        std::vector<uint32_t> gone{last};
        // The last DIFAT sector goes when the header and the other DIFAT sectors can list all that
        // remains, for example when the FAT is back to 109 sectors.
        if (!m_difatSectors.empty()
            && m_fatSectors.size() <= kHeaderFatSlots + kDifatEntries * (m_difatSectors.size() - 1)) {
            gone.push_back(m_difatSectors.back());
            m_difatSectors.pop_back();
        }
        removeSectors(gone);
    }
}

// ---------------------------------------------------------------- mini sectors

uint32_t CompoundDocument::firstFreeMini()
{
    return firstFreeIn(m_miniFat, m_miniFreeHint);
}

uint32_t CompoundDocument::takeMiniSector()
{
    uint32_t mini = firstFreeMini();
    if (mini == kFree) {
        // The sector is only reserved here; saveAll fills it from `m_miniFat`. It adds 128
        // entries, enough for 8192 bytes of small streams.
        const uint32_t sector = takeSector();
        if (m_firstMiniFatSector == kEndOfChain) {
            m_firstMiniFatSector = sector;
        } else {
            // Further mini FAT sectors are chained behind the first one.
            const std::vector<uint32_t> chain = chainOf(m_firstMiniFatSector);
            m_fat[chain.back()] = sector;
        }
        ++m_miniFatSectorCount;
        m_miniFat.resize(m_miniFat.size() + kEntriesPerSector, kFree);
        mini = firstFreeMini();
    }
    m_miniFat[mini] = kEndOfChain;
    return mini;
}

std::vector<uint32_t> CompoundDocument::miniChainOf(uint32_t first) const
{
    return chainIn(m_miniFat, first);
}

void CompoundDocument::storeMiniStream()
{
    DirectoryEntry &root = m_entries[0];
    // Writes the whole mini stream, so the root's size must already match the buffer. At size 0
    // the chain is freed and the root is left without a first sector.
    root.firstSector = writeChain(root.firstSector, m_miniStream.data(), root.size);
}

uint32_t CompoundDocument::writeMiniChain(uint32_t first, const uint8_t *data, uint32_t size)
{
    DirectoryEntry &root = m_entries[0];
    // The first small stream starts the mini stream with one zeroed sector, which has room for
    // eight mini sectors.
    if (root.firstSector == kEndOfChain && size > 0) {
        static const std::vector<uint8_t> zeros(kSector, 0);
        const uint32_t sector = takeSector();
        writeBlock(sector, zeros.data());
        m_entries[0].firstSector = sector;
        m_entries[0].size = kSector;
        m_miniStream.assign(kSector, 0);
    }
    std::vector<uint32_t> chain = miniChainOf(first);
    const size_t needed = (size + kMiniSector - 1) / kMiniSector;
    if (chain.size() > needed) {
        std::vector<uint32_t> rest(chain.begin() + needed, chain.end());
        if (needed > 0)
            m_miniFat[chain[needed - 1]] = kEndOfChain;
        else
            first = kEndOfChain;
        // The list must be sorted for lowered() below. removeMiniSectors adjusts the directory
        // entries but not this local `first`, so that is done here, and the chain is read again in
        // the new numbers.
        std::sort(rest.begin(), rest.end());
        removeMiniSectors(rest);
        first = lowered(first, rest);
        chain = miniChainOf(first);
    }
    while (chain.size() < needed) {
        const uint32_t mini = takeMiniSector();
        if (chain.empty())
            first = mini;
        else
            m_miniFat[chain.back()] = mini;
        chain.push_back(mini);
        // The buffer grows only as far as the highest mini sector in use: number 8 needs 576
        // bytes, more than the initial 512.
        if (uint64_t(mini + 1) * kMiniSector > m_miniStream.size()) {
            m_miniStream.resize(size_t(mini + 1) * kMiniSector, 0);
            m_entries[0].size = uint32_t(m_miniStream.size());
        }
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        const size_t offset = i * kMiniSector;
        // The chain now has exactly the length the size needs, so this difference stays above
        // zero; 100 bytes are copied as 64 and 36.
        const size_t n = std::min<size_t>(kMiniSector, size - offset);
        std::memcpy(m_miniStream.data() + size_t(chain[i]) * kMiniSector, data + offset, n);
    }
    if (m_entries[0].firstSector != kEndOfChain || !m_miniStream.empty())
        storeMiniStream();
    return chain.empty() ? kEndOfChain : first;
}

void CompoundDocument::removeMiniSectors(std::vector<uint32_t> removed)
{
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    if (removed.empty())
        return;

    std::vector<uint8_t> stream;
    stream.reserve(m_miniStream.size());
    // The kept blocks are copied together in order, so each one's position in the buffer matches
    // its lowered number in the mini FAT.
    const size_t blocks = m_miniStream.size() / kMiniSector;
    for (size_t b = 0; b < blocks; ++b) {
        if (!isRemoved(uint32_t(b), removed))
            stream.insert(stream.end(), m_miniStream.begin() + b * kMiniSector,
                          m_miniStream.begin() + (b + 1) * kMiniSector);
    }
    m_miniStream.swap(stream);
    m_entries[0].size = uint32_t(m_miniStream.size());

    closeUp(m_miniFat, removed);
    m_miniFreeHint = 0;
    // Small streams start at a mini sector: their first sectors move down as well.
    for (size_t i = 1; i < m_entries.size(); ++i) {
        DirectoryEntry &e = m_entries[i];
        if (e.type == DirectoryEntry::kStream && e.size < kMiniStreamCutoff)
            e.firstSector = lowered(e.firstSector, removed);
    }

    while (m_miniFatSectorCount > 0) {
        const uint32_t free = firstFreeMini();
        if (free == kFree || m_miniFat.size() - free < kEntriesPerSector)
            break;
        m_miniFat.resize(m_miniFat.size() - kEntriesPerSector);
        // Read anew in each round, because freeSectors below may renumber the mini FAT's own
        // sectors.
        std::vector<uint32_t> chain = chainOf(m_firstMiniFatSector);
        const uint32_t last = chain.back();
        chain.pop_back();
        --m_miniFatSectorCount;
        if (chain.empty())
            m_firstMiniFatSector = kEndOfChain;
        else
            m_fat[chain.back()] = kEndOfChain;
        freeSectors({last});
    }
    // Without a mini FAT nothing can live in the mini stream: what is left of it (the unused
    // tail of its first sector) goes too, so that the root and the tables agree.
    if (m_miniFatSectorCount == 0) {
        m_miniStream.clear();
        m_entries[0].size = 0;
    }
    // Comes last, when buffer and root size are final, so the root's chain is cut to the length
    // that is still needed.
    storeMiniStream();
}

// ---------------------------------------------------------------- tables and header

void CompoundDocument::writeHeader()
{
    uint8_t h[kSector];
    std::memset(h, 0, kSector);
    static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h, signature, 8);
    put16(h + 0x18, 0x003B);
    put16(h + 0x1A, 0x0003);
    put16(h + 0x1C, 0xFFFE);
    // Sector sizes are stored as powers of two: 9 stands for 512 and the 6 after it for 64. They
    // have to agree with `kSector` and `kMiniSector`.
    put16(h + 0x1E, 9);
    put16(h + 0x20, 6);
    put32(h + 0x28, 0);
    put32(h + 0x2C, uint32_t(m_fatSectors.size()));
    put32(h + 0x30, m_firstDirectorySector);
    put32(h + 0x34, 0);
    put32(h + 0x38, kMiniStreamCutoff);
    put32(h + 0x3C, m_firstMiniFatSector);
    put32(h + 0x40, m_miniFatSectorCount);
    put32(h + 0x44, m_difatSectors.empty() ? kEndOfChain : m_difatSectors.front());
    put32(h + 0x48, uint32_t(m_difatSectors.size()));
    // The 109 slots fill the header exactly to its end: 76 + 4 * 109 = 512.
    for (uint32_t i = 0; i < kHeaderFatSlots; ++i)
        put32(h + 0x4C + 4 * i, i < m_fatSectors.size() ? m_fatSectors[i] : kFree);
    if (!m_file.writeSector(0, h))
        m_failed = true;
}

bool CompoundDocument::saveAll()
{
    // The directory first: when it grows it takes sectors, which the FAT written after it
    // then records.
    const size_t dirSectors = (m_entries.size() + 3) / 4;
    // Four entries fit a sector, so five take two sectors; the unused places stay zero.
    std::vector<uint8_t> directory(dirSectors * kSector, 0);
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i].writeTo(directory.data() + i * DirectoryEntry::kSize);
    // The buffer already holds the entries' first sectors, so this write must not free and
    // renumber any. It does not, because entries are only ever added while a document is open.
    m_firstDirectorySector = writeChain(m_firstDirectorySector, directory.data(), directory.size());
    shrinkFat();

    uint8_t block[kSector];
    const std::vector<uint32_t> miniFatChain = chainOf(m_firstMiniFatSector);
    for (size_t i = 0; i < miniFatChain.size(); ++i) {
        for (uint32_t k = 0; k < kEntriesPerSector; ++k) {
            // Sector i of the chain holds the table's entries from 128 * i on, so the chain's
            // order is the table's order.
            const size_t e = i * kEntriesPerSector + k;
            put32(block + 4 * k, e < m_miniFat.size() ? m_miniFat[e] : kFree);
        }
        writeBlock(miniFatChain[i], block);
    }
    for (size_t i = 0; i < m_fatSectors.size(); ++i) {
        for (uint32_t k = 0; k < kEntriesPerSector; ++k) {
            const size_t e = i * kEntriesPerSector + k;
            put32(block + 4 * k, e < m_fat.size() ? m_fat[e] : kFree);
        }
        writeBlock(m_fatSectors[i], block);
    }
    for (size_t d = 0; d < m_difatSectors.size(); ++d) {
        for (uint32_t k = 0; k < kDifatEntries; ++k) {
            // Continues where the header's list stops: the first DIFAT sector starts at FAT sector
            // index 109, the second at 236.
            const size_t slot = kHeaderFatSlots + d * kDifatEntries + k;
            put32(block + 4 * k, slot < m_fatSectors.size() ? m_fatSectors[slot] : kFree);
        }
        put32(block + 4 * kDifatEntries,
              d + 1 < m_difatSectors.size() ? m_difatSectors[d + 1] : kEndOfChain);
        writeBlock(m_difatSectors[d], block);
    }
    writeHeader();
    if (!m_file.flush())
        m_failed = true;
    // Covers every write since the document was created, not just this save, so after one failure
    // later calls report failure as well.
    return !m_failed;
}

} // namespace GExcel
