#include "excelsheet.h"

#include "excelfile.h"
#include "rkvalue.h"

#include <string>

namespace GExcel {

using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;

ExcelSheet::ExcelSheet(ExcelFile *owner, int index) : m_owner(owner), m_index(index) {}

ExcelCell *ExcelSheet::cellAt(uint32_t row, uint32_t col)
{
    if (row > kMaxRow || col > kMaxColumn) {
        if (m_owner)
            m_owner->m_error = "Cell row " + std::to_string(row + uint64_t(1)) + ", column "
                + std::to_string(col + uint64_t(1)) + " lies beyond the 65536 rows and 256 columns of a sheet";
        return nullptr;
    }
    if (col >= m_columnCount) {
        m_columnCount = col + 1;
        for (auto &r : m_rows)
            r.resize(m_columnCount);
    }
    if (row >= m_rowCount) {
        m_rowCount = row + 1;
        m_rows.resize(m_rowCount, std::vector<ExcelCell>(m_columnCount));
    }
    return &m_rows[row][col];
}

const ExcelCell *ExcelSheet::cell(uint32_t row, uint32_t col) const
{
    if (row >= m_rowCount || col >= m_columnCount)
        return nullptr;
    return &m_rows[row][col];
}

void ExcelSheet::loadCells()
{
    const Worksheet *sheet = m_owner ? m_owner->worksheet(m_index) : nullptr;
    if (!sheet)
        return;
    const Workbook::SharedStringTable &sst = m_owner->workbook().sst;
    m_rowCount = std::min<uint32_t>(sheet->dimensions.lastUsedRowPlus1, kMaxRow + 1);
    m_columnCount = std::min<uint32_t>(sheet->dimensions.lastUsedColumnPlus1, kMaxColumn + 1);
    m_rows.assign(m_rowCount, std::vector<ExcelCell>(m_columnCount));

    auto at = [this](uint32_t row, uint32_t col) -> ExcelCell * {
        return row < m_rowCount && col < m_columnCount ? &m_rows[row][col] : nullptr;
    };
    auto setRk = [](ExcelCell *cell, uint32_t rk) {
        if (!cell)
            return;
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
