/*
 * Stores and reads a cell's single value; the variant's active alternative is also the cell's
 * type, so setters change both and getters never convert.
 */
#include "excelcell.h"

namespace GExcel {

int32_t ExcelCell::integer() const
{
    const auto *v = std::get_if<int32_t>(&m_value);
    // A cell holding the double 5.0 gives 0 here, not 5.
    return v ? *v : 0;
}

double ExcelCell::doubleValue() const
{
    const auto *v = std::get_if<double>(&m_value);
    return v ? *v : 0.0;
}

const std::string &ExcelCell::text() const
{
    // Static, so the returned reference outlives the call when the cell holds no 8-bit text.
    static const std::string empty;
    const auto *v = std::get_if<std::string>(&m_value);
    return v ? *v : empty;
}

const std::u16string &ExcelCell::wideText() const
{
    static const std::u16string empty;
    const auto *v = std::get_if<std::u16string>(&m_value);
    return v ? *v : empty;
}

void ExcelCell::setInteger(int32_t value)
{
    m_value = value;
}

void ExcelCell::setDouble(double value)
{
    m_value = value;
}

void ExcelCell::setText(const std::string &text)
{
    if (text.empty())
        clear();
    else
        m_value = text;
}

void ExcelCell::setWideText(const std::u16string &text)
{
    // Clearing makes the cell Undefined, so buildSheet skips it and adds no shared string.
    if (text.empty())
        clear();
    else
        m_value = text;
}

void ExcelCell::clear()
{
    m_value = std::monostate{};
}

} // namespace GExcel
