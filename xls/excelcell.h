#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace GExcel {

// One cell of a sheet grid: empty, a 32-bit integer, a double, 8-bit text or 16-bit text.
class ExcelCell
{
public:
    enum Type { Undefined = 0, Integer = 1, Double = 2, Text = 3, WideText = 4 };

    int type() const { return int(m_value.index()); }
    bool isEmpty() const { return type() == Undefined; }
    int32_t integer() const;
    double doubleValue() const;
    const std::string &text() const;
    const std::u16string &wideText() const;

    void setInteger(int32_t value);
    void setDouble(double value);
    // An empty text clears the cell.
    void setText(const std::string &text);
    void setWideText(const std::u16string &text);
    void clear();

private:
    std::variant<std::monostate, int32_t, double, std::string, std::u16string> m_value;
};

} // namespace GExcel
