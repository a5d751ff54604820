#pragma once

#include "excelcell.h"

#include <cstdint>
#include <vector>

namespace GExcel {

class ExcelFile;

// A sheet handle: a rectangular grid of cells that grows as cells are asked for. The grid is
// turned into worksheet records at every save.
class ExcelSheet
{
public:
    // The last row and column a workbook sheet can hold (65,536 rows, 256 columns): the grid is
    // dense, so a cell far beyond them would allocate without bound for a file that could never
    // be saved.
    static constexpr uint32_t kMaxRow = 0xFFFF;
    static constexpr uint32_t kMaxColumn = 0xFF;

    ExcelSheet(ExcelFile *owner, int index);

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
    const std::vector<std::vector<ExcelCell>> &rows() const { return m_rows; }

    // Sets the grid from the owner's records of this sheet.
    void loadCells();

private:
    ExcelFile *m_owner;
    int m_index;
    uint32_t m_rowCount = 0;
    uint32_t m_columnCount = 0;
    std::vector<std::vector<ExcelCell>> m_rows;
};

} // namespace GExcel
