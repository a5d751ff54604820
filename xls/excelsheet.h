#pragma once

#include "excelcell.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace GExcel {

class ExcelFile;

// A sheet handle: a rectangular grid of cells that grows as cells are asked for. The grid is
// turned into worksheet records at every save.
//
// The cells lie row by row in blocks of about 2 MB of huge pages: a sheet of millions of cells
// fills in a fraction of the time a heap block per row took, most of which went to faulting
// in fresh memory 4 KB at a time. Rows are padded to a width that doubles as columns are
// added, so that a grid filled column by column is not moved for every new column.
class ExcelSheet
{
public:
    // The last row and column a workbook sheet can hold (65,536 rows, 256 columns): the grid is
    // dense, so a cell far beyond them would allocate without bound for a file that could never
    // be saved.
    static constexpr uint32_t kMaxRow = 0xFFFF;
    static constexpr uint32_t kMaxColumn = 0xFF;

    ExcelSheet(ExcelFile *owner, int index);
    ~ExcelSheet();
    ExcelSheet(const ExcelSheet &) = delete;
    ExcelSheet &operator=(const ExcelSheet &) = delete;

    // The cell at row and col, growing the grid to reach it; null, with the owner's lastError()
    // saying why, when row > 65535 or col > 255. The pointer stays valid until the grid grows
    // again.
    ExcelCell *cellAt(uint32_t row, uint32_t col);
    // The cell when it lies inside the grid, else null; never grows the grid.
    const ExcelCell *cell(uint32_t row, uint32_t col) const;

    ExcelFile *owner() const { return m_owner; }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    uint32_t rowCount() const { return m_rowCount; }
    uint32_t columnCount() const { return m_columnCount; }
    // The columnCount() cells of row `row` (< rowCount()).
    std::span<const ExcelCell> row(uint32_t row) const { return {slot(row, 0), m_columnCount}; }

    // Sets the grid from the owner's records of this sheet.
    void loadCells();

private:
    struct Block
    {
        ExcelCell *cells = nullptr; // m_stride per row
        uint32_t rows = 0;          // rows it has room for
    };
    ExcelCell *slot(uint32_t row, uint32_t col) const
    {
        return m_blocks[row / m_rowsPerBlock].cells + std::size_t(row % m_rowsPerBlock) * m_stride + col;
    }
    // Adds empty rows up to `rows`.
    void addRows(uint32_t rows);
    // Pads every row to `stride` cells.
    void widen(uint32_t stride);
    // Destroys every cell and gives back the blocks.
    void release();

    ExcelFile *m_owner;
    int m_index;
    uint32_t m_rowCount = 0;
    uint32_t m_columnCount = 0;
    uint32_t m_stride = 0;
    uint32_t m_rowsPerBlock = 1;
    std::vector<Block> m_blocks;
};

} // namespace GExcel
