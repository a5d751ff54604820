/*
 * Keeps a sheet's cells in a dense grid of row blocks and fills it either one cell at a time or
 * from the owner's worksheet records. A request for a cell first widens the rows if the column
 * lies past the stride, then adds rows, since the number of rows in a block follows from the
 * stride. The cells of the first m_rowCount rows are constructed across the whole stride, padding
 * included, while room past them is raw memory. Moving and destroying cells relies on that split.
 */
#include "excelsheet.h"

#include "excelfile.h"
#include "hugepagememory.h"
#include "rkvalue.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace GExcel {

using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;

namespace {

// Cells per block: what fits in one huge page.
constexpr std::size_t kBlockCells = HugePageMemory::kPage / sizeof(GExcel::ExcelCell);

// Memory for `rows` rows of `stride` cells, none of them made yet; null when there is none.
GExcel::ExcelCell *allocateRows(uint32_t rows, uint32_t stride)
{
    return static_cast<GExcel::ExcelCell *>(HugePageMemory::allocate(std::size_t(rows) * stride * sizeof(GExcel::ExcelCell)));
}

// The byte count is worked out again from rows and stride, so both must be the values the block
// was allocated with. No destructor runs here; callers destroy the cells first.
void releaseRows(GExcel::ExcelCell *cells, uint32_t rows, uint32_t stride)
{
    HugePageMemory::release(cells, std::size_t(rows) * stride * sizeof(GExcel::ExcelCell));
}

} // namespace

ExcelSheet::ExcelSheet(ExcelFile *owner, int index) : m_owner(owner), m_index(index) {}

ExcelSheet::~ExcelSheet()
{
    release();
}

void ExcelSheet::release()
{
    // Rows from m_rowCount on were never constructed, so they must not be destroyed. m_stride
    // still has to be the one the blocks were made with.
    for (uint32_t r = 0; r < m_rowCount; ++r)
        std::destroy_n(slot(r, 0), m_stride);
    for (const Block &b : m_blocks)
        releaseRows(b.cells, b.rows, m_stride);
    m_blocks.clear();
    m_rowCount = 0;
}

void ExcelSheet::addRows(uint32_t rows)
{
    while (m_rowCount < rows) {
        const std::size_t block = m_rowCount / m_rowsPerBlock;
        const uint32_t inBlock = m_rowCount % m_rowsPerBlock;
        // Either a further block is due or the current one is full and gets replaced by a larger
        // one. With 1000 rows per block, asking for 20 rows makes room for 20, and asking for a
        // 21st makes room for 40.
        if (block == m_blocks.size() || inBlock == m_blocks[block].rows) {
            // The first block grows by doubling (most sheets are small); later ones are whole.
            const uint32_t room = block == 0 ? std::min(m_rowsPerBlock, std::max({16u, 2 * inBlock, rows}))
                                             : m_rowsPerBlock;
            ExcelCell *cells = allocateRows(room, m_stride);
            if (!cells)
                throw std::bad_alloc();
            if (block < m_blocks.size()) {
                Block &b = m_blocks[block];
                // A block is replaced only when full, so these rows are all it held. Moved-from
                // cells are still objects and are destroyed before their memory goes.
                const std::size_t made = std::size_t(inBlock) * m_stride;
                std::uninitialized_move_n(b.cells, made, cells);
                std::destroy_n(b.cells, made);
                releaseRows(b.cells, b.rows, m_stride);
                b = Block{cells, room};
            } else {
                m_blocks.push_back(Block{cells, room});
            }
        }
        const uint32_t upTo = std::min(rows, uint32_t(block * m_rowsPerBlock) + m_blocks[block].rows);
        std::uninitialized_default_construct_n(slot(m_rowCount, 0), std::size_t(upTo - m_rowCount) * m_stride);
        m_rowCount = upTo;
    }
}

// Moves the grid into new blocks of longer rows and constructs the added padding. The stride must
// not be below m_stride, or the padding count would wrap. The last block gets room for just the
// rows left, so addRows replaces it when the sheet grows.
void ExcelSheet::widen(uint32_t stride)
{
    const uint32_t rows = m_rowCount;
    const uint32_t perBlock = uint32_t(std::max<std::size_t>(1, kBlockCells / stride));
    std::vector<Block> blocks;
    for (uint32_t r = 0; r < rows; r += perBlock) {
        const uint32_t n = std::min(perBlock, rows - r);
        ExcelCell *cells = allocateRows(n, stride);
        if (!cells) {
            for (const Block &b : blocks) {
                std::destroy_n(b.cells, std::size_t(b.rows) * stride);
                releaseRows(b.cells, b.rows, stride);
            }
            throw std::bad_alloc();
        }
        for (uint32_t k = 0; k < n; ++k) {
            ExcelCell *to = cells + std::size_t(k) * stride;
            std::uninitialized_move_n(slot(r + k, 0), m_stride, to);
            std::uninitialized_default_construct_n(to + m_stride, stride - m_stride);
        }
        blocks.push_back(Block{cells, n});
    }
    // slot and release work with the old stride and block size, so the fields change only after
    // this call. It also zeroes m_rowCount, which is why the count was saved in rows.
    release();
    m_blocks = std::move(blocks);
    m_stride = stride;
    m_rowsPerBlock = perBlock;
    m_rowCount = rows;
}

ExcelCell *ExcelSheet::cellAt(uint32_t row, uint32_t col)
{
    if (row > kMaxRow || col > kMaxColumn) {
        // The sums are 64-bit so that row 4294967295 is reported as 4294967296 and not as 0.
        if (m_owner)
            m_owner->m_error = "Cell row " + std::to_string(row + uint64_t(1)) + ", column "
                + std::to_string(col + uint64_t(1)) + " lies beyond the 65536 rows and 256 columns of a sheet";
        return nullptr;
    }
    // Column 5 with a stride of 4 widens to 8. With a stride of 200, column 200 gives 256, as the
    // cap cuts the doubled 400.
    if (col >= m_stride)
        widen(std::min(kMaxColumn + 1, std::max(col + 1, 2 * m_stride)));
    m_columnCount = std::max(m_columnCount, col + 1);
    if (row >= m_rowCount)
        addRows(row + 1);
    return slot(row, col);
}

const ExcelCell *ExcelSheet::cell(uint32_t row, uint32_t col) const
{
    // The test is against m_columnCount and not the stride, which keeps padding cells out of
    // reach.
    if (row >= m_rowCount || col >= m_columnCount)
        return nullptr;
    return slot(row, col);
}

void ExcelSheet::loadCells()
{
    const Worksheet *sheet = m_owner ? m_owner->worksheet(m_index) : nullptr;
    if (!sheet)
        return;
    const Workbook::SharedStringTable &sst = m_owner->workbook().sst;
    release();
    m_columnCount = std::min<uint32_t>(sheet->dimensions.lastUsedColumnPlus1, kMaxColumn + 1);
    m_stride = m_columnCount;
    m_rowsPerBlock = uint32_t(std::max<std::size_t>(1, kBlockCells / std::max(1u, m_stride)));
    addRows(std::min<uint32_t>(sheet->dimensions.lastUsedRowPlus1, kMaxRow + 1));

    // Records outside the sheet's stated dimensions are dropped here; they never grow the grid.
    auto at = [this](uint32_t row, uint32_t col) -> ExcelCell * {
        return row < m_rowCount && col < m_columnCount ? slot(row, col) : nullptr;
    };
    auto setRk = [](ExcelCell *cell, uint32_t rk) {
        if (!cell)
            return;
        // Bit 0 of an RK number marks a value stored times 100, so the integer 1234 with that bit
        // means 12.34 and must become a double.
        if (RkValue::isInteger(rk) && !(rk & 1))
            cell->setInteger(RkValue::integerValue(rk));
        else
            cell->setDouble(RkValue::toDouble(rk));
    };
    for (const auto &block : sheet->cellTable.blocks) {
        for (const CellBlock &holder : block.cells) {
            if (const auto *rk = holder.get<CellBlock::RK>()) {
                setRk(at(rk->row, rk->column), rk->rk);
            } else if (const auto *mul = holder.get<CellBlock::MulRK>()) {
                for (size_t i = 0; i < mul->cells.size(); ++i)
                    setRk(at(mul->row, uint32_t(mul->firstColumn + i)), mul->cells[i].rk);
            } else if (const auto *num = holder.get<CellBlock::Number>()) {
                if (ExcelCell *c = at(num->row, num->column))
                    c->setDouble(num->value);
            } else if (const auto *b = holder.get<CellBlock::BoolErr>()) {
                // Booleans come back as integers, and an error value leaves its cell unset.
                if (ExcelCell *c = at(b->row, b->column); c && b->isError == 0)
                    c->setInteger(b->value);
            } else if (const auto *label = holder.get<CellBlock::LabelSST>()) {
                ExcelCell *c = at(label->row, label->column);
                if (c && label->stringIndex < sst.strings.size()) {
                    const LongUnicodeString &s = sst.strings[label->stringIndex];
                    if (s.isWide())
                        c->setWideText(s.wideText());
                    else
                        c->setText(s.text());
                }
            }
        }
    }
}

} // namespace GExcel
