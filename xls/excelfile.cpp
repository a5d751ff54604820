#include "excelfile.h"

#include "defaultinitallocator.h"
#include "hugepagememory.h"
#include "rkvalue.h"
#include "unicodetext.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_map>

namespace GExcel {

namespace {

// Whole blocks of huge pages for the record arena. Blocks given back are kept and handed out
// again: faulting in fresh memory costs more than building the records in it, and every sheet
// of a save (and every later save) asks for blocks of the same sizes.
class HugePageResource : public std::pmr::memory_resource
{
public:
    ~HugePageResource() override
    {
        for (const Block &b : m_blocks)
            HugePageMemory::release(b.data, b.bytes);
    }

private:
    struct Block
    {
        void *data = nullptr;
        size_t bytes = 0;
        bool inUse = false;
    };

    void *do_allocate(size_t bytes, size_t alignment) override
    {
        if (alignment > HugePageMemory::kPage)
            throw std::bad_alloc();
        const size_t wanted = std::max(bytes, size_t(HugePageMemory::kPage));
        Block *best = nullptr;
        for (Block &b : m_blocks)
            if (!b.inUse && b.bytes >= wanted && (!best || b.bytes < best->bytes))
                best = &b;
        if (best) {
            best->inUse = true;
            return best->data;
        }
        void *p = HugePageMemory::allocate(wanted);
        if (!p)
            throw std::bad_alloc();
        m_blocks.push_back({p, wanted, true});
        return p;
    }
    void do_deallocate(void *p, size_t, size_t) override
    {
        for (Block &b : m_blocks)
            if (b.data == p)
                b.inUse = false;
    }
    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override { return this == &other; }

    std::vector<Block> m_blocks;
};

} // namespace

using RowBlock = Worksheet::CellTable::RowBlock;
using CellBlock = RowBlock::CellBlock;

namespace {

constexpr char16_t kStreamName[] = u"Workbook";

} // namespace

ExcelFile::ExcelFile(int reserve) : m_reserveStep(std::max(reserve, 32)) {}

ExcelFile::~ExcelFile()
{
    m_document.close();
}

const Worksheet *ExcelFile::worksheet(int index) const
{
    return index >= 0 && index < sheetCount() ? &m_worksheets[size_t(index)] : nullptr;
}

void ExcelFile::rebuildHandles()
{
    m_sheets.clear();
    for (int i = 0; i < sheetCount(); ++i) {
        m_sheets.push_back(std::make_unique<ExcelSheet>(this, i));
        m_sheets.back()->loadCells();
    }
}

void ExcelFile::newWorkbook(int sheets)
{
    m_workbook = Workbook();
    m_worksheets.clear();
    m_workbook.addDefaultFormats();
    m_workbook.sheets.emplace_back();
    m_worksheets.emplace_back();
    rebuildHandles();
    for (int k = 1; k < sheets; ++k) {
        for (int n = sheetCount() + 1;; ++n) {
            if (addSheet("Sheet" + std::to_string(n), -1))
                break;
        }
    }
}

bool ExcelFile::nameTaken(const std::string &name) const
{
    for (const Workbook::BoundSheet &b : m_workbook.sheets) {
        if (!b.name.isWide() && b.name.text() == name)
            return true;
    }
    return false;
}

bool ExcelFile::nameUsable(const std::string &name)
{
    // The name's length goes into one byte and the format allows 31 characters; a longer
    // name would leave a workbook that readers reject.
    if (name.empty() || name.size() > kMaxSheetNameLength) {
        m_error = "Sheet name \"" + name + "\" is empty or longer than 31 characters";
        return false;
    }
    if (nameTaken(name)) {
        m_error = "Sheet name \"" + name + "\" is already in use";
        return false;
    }
    return true;
}

ExcelSheet *ExcelFile::addSheet(const std::string &name, int index)
{
    if (index < -1 || index > sheetCount()) {
        m_error = "Sheet position " + std::to_string(index) + " is out of range";
        return nullptr;
    }
    if (!nameUsable(name))
        return nullptr;
    const size_t at = index == -1 ? size_t(sheetCount()) : size_t(index);
    Workbook::BoundSheet bound;
    bound.name.setText(name);
    Worksheet sheet;
    sheet.window2.options &= uint16_t(~Worksheet::Window2::kSelected);
    m_workbook.sheets.insert(m_workbook.sheets.begin() + at, bound);
    m_worksheets.insert(m_worksheets.begin() + at, std::move(sheet));
    auto handle = std::make_unique<ExcelSheet>(this, int(at));
    ExcelSheet *result = handle.get();
    m_sheets.insert(m_sheets.begin() + at, std::move(handle));
    for (size_t i = at + 1; i < m_sheets.size(); ++i)
        m_sheets[i]->setIndex(int(i));
    result->loadCells();
    return result;
}

ExcelSheet *ExcelFile::sheetAt(int index)
{
    return index >= 0 && size_t(index) < m_sheets.size() ? m_sheets[size_t(index)].get() : nullptr;
}

bool ExcelFile::renameSheet(int index, const std::string &name)
{
    if (index < 0 || size_t(index) >= m_sheets.size()) {
        m_error = "Sheet " + std::to_string(index) + " does not exist";
        return false;
    }
    if (!nameUsable(name))
        return false;
    m_workbook.sheets[size_t(index)].name.setText(name);
    return true;
}

std::string ExcelFile::sheetName(int index) const
{
    if (index < 0 || size_t(index) >= m_workbook.sheets.size())
        return {};
    const ShortUnicodeString &name = m_workbook.sheets[size_t(index)].name;
    return name.isWide() ? std::string() : name.text();
}

bool ExcelFile::checkLimits()
{
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        const ExcelSheet &s = *m_sheets[i];
        if (s.rowCount() > kMaxRows || s.columnCount() > kMaxColumns) {
            m_error = "Sheet \"" + sheetName(int(i)) + "\" has " + std::to_string(s.rowCount())
                + " rows and " + std::to_string(s.columnCount())
                + " columns; a workbook sheet holds at most 65536 rows and 256 columns";
            return false;
        }
        // A longer text would not fit its 16-bit length field and garble every shared string.
        for (uint32_t r = 0; r < s.rowCount(); ++r) {
            for (uint32_t c = 0; c < s.columnCount(); ++c) {
                const ExcelCell &cell = *s.cell(r, c);
                const size_t length = cell.type() == ExcelCell::Text ? cell.text().size()
                                                                     : cell.wideText().size();
                if (length > kMaxTextLength) {
                    m_error = "Sheet \"" + sheetName(int(i)) + "\", row " + std::to_string(r + 1)
                        + ", column " + std::to_string(c + 1) + ": a text of " + std::to_string(length)
                        + " characters; a cell holds at most 32767";
                    return false;
                }
            }
        }
    }
    return true;
}

// The shared-string table as the cells take their strings, in sheet, row and column order: the
// first cell with a text adds it, later ones reuse its index. Keys point into the grids, which
// stay untouched while the records are built.
class ExcelFile::SharedStrings
{
public:
    explicit SharedStrings(Workbook::SharedStringTable &table) : m_table(table) {}

    // Counts the cell's text in the table, adding it when it is new.
    uint32_t add(const ExcelCell &cell)
    {
        ++m_table.totalCount;
        uint32_t index;
        if (cell.type() == ExcelCell::Text) {
            auto [it, added] = m_narrow.try_emplace(cell.text(), m_table.distinctCount);
            if (added) {
                m_table.strings.emplace_back().setText(cell.text());
                ++m_table.distinctCount;
            }
            index = it->second;
        } else {
            auto [it, added] = m_wide.try_emplace(cell.wideText(), m_table.distinctCount);
            if (added) {
                m_table.strings.emplace_back().setWideText(cell.wideText());
                ++m_table.distinctCount;
            }
            index = it->second;
        }
        if (m_recording)
            m_added.push_back(index);
        return index;
    }

    // Keeps the index of every cell added from now on, for replayFromStart; `cells` texts are
    // expected, so that neither the indexes nor the tables move as they fill.
    void record(size_t cells)
    {
        m_recording = true;
        m_added.reserve(cells);
        m_narrow.reserve(std::min<size_t>(cells, 1 << 16));
        m_wide.reserve(std::min<size_t>(cells, 1 << 16));
    }

    // A save adds every cell before it builds the records, since the whole table decides
    // where the sheets start; the records then take the indexes in the order they were added.
    void replayFromStart()
    {
        m_replaying = true;
        m_next = 0;
    }
    uint32_t indexOf(const ExcelCell &cell)
    {
        if (m_replaying)
            return m_added[m_next++];
        return add(cell);
    }

private:
    Workbook::SharedStringTable &m_table;
    std::unordered_map<std::string_view, uint32_t> m_narrow;
    std::unordered_map<std::u16string_view, uint32_t> m_wide;
    UnwrittenVector<uint32_t> m_added;
    size_t m_next = 0;
    bool m_recording = false;
    bool m_replaying = false;
};

void ExcelFile::startRecords()
{
    // The old records go before the arena that holds them.
    m_worksheets.clear();
    if (!m_hugePages)
        m_hugePages = std::make_unique<HugePageResource>();
    m_recordMemory = std::make_unique<std::pmr::monotonic_buffer_resource>(size_t(16) << 20, m_hugePages.get());
    m_worksheets.assign(m_sheets.size(), Worksheet());
    m_workbook.sst.clear();
}

void ExcelFile::buildSheetRecords()
{
    startRecords();
    SharedStrings strings(m_workbook.sst);
    for (size_t i = 0; i < m_sheets.size(); ++i)
        buildSheet(i, strings);
}

void ExcelFile::buildSheet(size_t i, SharedStrings &strings)
{
    const size_t step = size_t(m_reserveStep);
    const ExcelSheet &grid = *m_sheets[i];
    Worksheet &ws = m_worksheets[i];
    // Rows and columns beyond the format's 16-bit numbers are refused before saving.
    const uint32_t rowCount = grid.rowCount();
    const uint32_t width = grid.columnCount();
    ws.index.lastUsedRowPlus1 = rowCount;
    ws.dimensions.lastUsedRowPlus1 = rowCount;
    ws.dimensions.lastUsedColumnPlus1 = uint16_t(width);
    if (i > 0)
        ws.window2.options &= uint16_t(~Worksheet::Window2::kSelected);
    const size_t blockCount = (size_t(rowCount) + 31) / 32;
    ws.cellTable.blocks.reserve(blockCount);
    for (size_t b = 0; b < blockCount; ++b)
        ws.cellTable.blocks.emplace_back(m_recordMemory.get());

    uint32_t firstRow = std::numeric_limits<uint32_t>::max();
    uint32_t firstColumn = std::numeric_limits<uint32_t>::max();
    for (uint32_t r = 0; r < rowCount; ++r) {
        RowBlock &block = ws.cellTable.blocks[r / 32];
        const std::span<const ExcelCell> row = grid.row(r);
        bool rowStarted = false;
        uint32_t c = 0;
        while (c < width) {
            const ExcelCell &cell = row[c];
            if (cell.isEmpty()) {
                ++c;
                continue;
            }
            if (!rowStarted) {
                if (block.rows.empty()) // the arena does not take back what growing leaves
                    block.rows.reserve(std::min<size_t>(32, rowCount - r / 32 * 32));
                RowBlock::Row &rec = block.rows.emplace_back();
                rec.row = uint16_t(r);
                rec.firstColumn = 0;
                rec.lastColumnPlus1 = uint16_t(width);
                rec.height = 255;
                block.dbCell.rowOffsets.push_back(0);
                rowStarted = true;
                firstRow = std::min(firstRow, r);
            }
            firstColumn = std::min(firstColumn, c);
            if (block.cells.size() == block.cells.capacity()) {
                // Room in whole reserve steps for every filled cell of the block's rows (runs
                // need fewer holders), so a block's holders are placed once and never moved.
                size_t filled = 0;
                const uint32_t blockEnd = std::min(rowCount, (r / 32 + 1) * 32);
                for (uint32_t rr = r; rr < blockEnd; ++rr)
                    for (const ExcelCell &x : grid.row(rr))
                        filled += !x.isEmpty();
                const size_t wanted = block.cells.size() + std::max<size_t>(filled, 1);
                block.cells.reserve((wanted + step - 1) / step * step);
            }
            CellBlock &holder = block.cells.emplace_back();

            // RK and MULRK carry numbers only when they read back as the very value;
            // anything else goes into a NUMBER record of its own.
            auto rkOf = [](const ExcelCell &x) -> std::optional<uint32_t> {
                if (x.type() == ExcelCell::Integer)
                    return RkValue::fromInteger(x.integer());
                if (x.type() == ExcelCell::Double)
                    return RkValue::fromDouble(x.doubleValue());
                return std::nullopt;
            };
            switch (cell.type()) {
            case ExcelCell::Integer:
            case ExcelCell::Double: {
                const std::optional<uint32_t> rk = rkOf(cell);
                if (!rk) {
                    auto &num = holder.make<CellBlock::Number>();
                    num.row = uint16_t(r);
                    num.column = uint16_t(c);
                    num.value = cell.type() == ExcelCell::Integer ? double(cell.integer())
                                                                  : cell.doubleValue();
                    ++c;
                    break;
                }
                uint32_t end = c + 1;
                while (end < width && row[end].type() == cell.type() && rkOf(row[end]))
                    ++end;
                if (end - c == 1) {
                    auto &rec = holder.make<CellBlock::RK>();
                    rec.row = uint16_t(r);
                    rec.column = uint16_t(c);
                    rec.rk = *rk;
                } else {
                    auto &mul = holder.make<CellBlock::MulRK>();
                    mul.row = uint16_t(r);
                    mul.firstColumn = uint16_t(c);
                    mul.cells.reserve(end - c);
                    for (uint32_t k = c; k < end; ++k)
                        mul.cells.push_back({0, *rkOf(row[k])});
                }
                c = end;
                break;
            }
            case ExcelCell::Text:
            case ExcelCell::WideText: {
                auto &label = holder.make<CellBlock::LabelSST>();
                label.row = uint16_t(r);
                label.column = uint16_t(c);
                label.stringIndex = strings.indexOf(cell);
                ++c;
                break;
            }
            default:
                ++c;
                break;
            }
        }
    }
    if (firstRow == std::numeric_limits<uint32_t>::max()) {
        firstRow = 0;
        firstColumn = 0;
    }
    ws.index.firstUsedRow = firstRow;
    ws.dimensions.firstUsedRow = firstRow;
    ws.dimensions.firstUsedColumn = uint16_t(firstColumn);
    if (!ws.cellTable.blocks.empty())
        ws.index.dbCellPositions.assign(ws.cellTable.blocks.size(), 0);
}

void ExcelFile::fixOffsets()
{
    uint32_t position = m_workbook.recordSize();
    for (size_t i = 0; i < m_worksheets.size(); ++i) {
        m_workbook.sheets[i].position = position;
        position += m_worksheets[i].recordSize();
    }
    for (size_t i = 0; i < m_worksheets.size(); ++i)
        fixSheetOffsets(i);
}

void ExcelFile::fixSheetOffsets(size_t i)
{
    Worksheet &ws = m_worksheets[i];
    uint32_t p = m_workbook.sheets[i].position + ws.bof.recordSize() + ws.index.recordSize()
        + ws.dimensions.recordSize();
    for (size_t k = 0; k < ws.cellTable.blocks.size(); ++k) {
        RowBlock &block = ws.cellTable.blocks[k];
        const uint32_t rows = block.rowsSize();
        const uint32_t cells = block.cellsSize();
        p += rows + cells;
        ws.index.dbCellPositions[k] = p;
        block.dbCell.firstRowOffset = rows + cells;
        // First row: from the second ROW record to the first cell; each further row: the
        // size of the cell records of the row before it.
        size_t rowIndex = 0;
        uint32_t rowCells = 0;
        int currentRow = -1;
        for (CellBlock &holder : block.cells) {
            const int r = holder.row();
            if (r != currentRow) {
                if (currentRow >= 0) {
                    ++rowIndex;
                    if (rowIndex < block.dbCell.rowOffsets.size())
                        block.dbCell.rowOffsets[rowIndex] = uint16_t(rowCells);
                }
                currentRow = r;
                rowCells = 0;
            }
            rowCells += holder.recordSize();
        }
        if (!block.dbCell.rowOffsets.empty())
            block.dbCell.rowOffsets[0] = uint16_t(rows - 20);
        p += block.dbCell.recordSize();
    }
}

bool ExcelFile::save()
{
    if (!m_document.isOpen()) {
        m_error = "No workbook file is open";
        return false;
    }
    if (!checkLimits())
        return false;
    startRecords();
    // Where the sheets start depends on the shared strings, so the whole table comes first.
    SharedStrings strings(m_workbook.sst);
    auto isText = [](const ExcelCell &cell) { return cell.type() == ExcelCell::Text || cell.type() == ExcelCell::WideText; };
    size_t texts = 0;
    for (const std::unique_ptr<ExcelSheet> &grid : m_sheets)
        for (uint32_t r = 0; r < grid->rowCount(); ++r)
            texts += size_t(std::count_if(grid->row(r).begin(), grid->row(r).end(), isText));
    strings.record(texts);
    for (const std::unique_ptr<ExcelSheet> &grid : m_sheets)
        for (uint32_t r = 0; r < grid->rowCount(); ++r)
            for (const ExcelCell &cell : grid->row(r))
                if (isText(cell))
                    strings.add(cell);
    strings.replayFromStart();

    // Room for the longest stream the grids can make (a cell record takes at most 18 bytes, a
    // row 20, a block of 32 rows 8 + 64 in DBCELL and 4 in INDEX, a sheet 200 besides); only
    // what the records take is ever touched.
    const uint64_t globals = m_workbook.recordSize();
    uint64_t bound = globals;
    for (const std::unique_ptr<ExcelSheet> &grid : m_sheets) {
        const uint64_t rows = grid->rowCount();
        bound += 200 + rows * (20 + 18 * uint64_t(grid->columnCount())) + (rows + 31) / 32 * 76;
    }
    bound = std::min<uint64_t>(bound, std::numeric_limits<uint32_t>::max());
    const size_t bytes = std::max<size_t>(size_t(bound), 1);
    std::unique_ptr<uint8_t[], HugePageMemory::Free> stream(static_cast<uint8_t *>(HugePageMemory::allocate(bytes)),
                                                            HugePageMemory::Free{bytes});
    if (!stream) {
        m_error = "No memory for a workbook of " + std::to_string(bound) + " bytes";
        return false;
    }

    // One sheet at a time: its records are built, placed, written into the stream and let go,
    // and the next sheet's holders take the same arena blocks.
    uint64_t total = globals;
    for (size_t i = 0; i < m_worksheets.size(); ++i) {
        buildSheet(i, strings);
        Worksheet &ws = m_worksheets[i];
        const uint32_t size = ws.recordSize();
        if (total + size <= std::numeric_limits<uint32_t>::max()) {
            m_workbook.sheets[i].position = uint32_t(total);
            fixSheetOffsets(i);
            std::memset(stream.get() + total, 0, size);
            ws.writeTo(stream.get() + total);
        }
        total += size;
        ws.cellTable.blocks = {};
        m_recordMemory->release();
    }
    if (total > std::numeric_limits<uint32_t>::max()) {
        m_error = "The workbook needs " + std::to_string(total)
            + " bytes; the format holds at most 4 GB";
        return false;
    }
    std::memset(stream.get(), 0, size_t(globals));
    m_workbook.writeTo(stream.get());
    const int result = m_document.writeStream(kStreamName, stream.get(), uint32_t(total));
    if (result != CompoundDocument::Ok) {
        m_error = "The workbook could not be written (error " + std::to_string(result) + ")";
        return false;
    }
    return true;
}

bool ExcelFile::saveAs(const std::string &utf8Path)
{
    if (!checkLimits())
        return false;
    m_document.close();
    if (!m_document.create(UnicodeText::pathFromUtf8(utf8Path))) {
        m_error = "Cannot create the file " + utf8Path;
        return false;
    }
    const int result = m_document.makeStream(std::u16string(kStreamName));
    if (result != CompoundDocument::Ok) {
        m_error = "Cannot create the workbook stream in " + utf8Path;
        return false;
    }
    return save();
}

} // namespace GExcel
