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
    static constexpr uint32_t kMaxRow = 0x100000;
    static constexpr uint32_t kMaxColumn = 0x4000;

    ExcelSheet(ExcelFile *owner, int index);

    // The cell at row and col, growing the grid to reach it; null when row > 0x100000 or
    // col > 0x4000. The pointer stays valid until the grid grows again.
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
