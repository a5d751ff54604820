#pragma once

#include "record.h"

namespace GExcel {

// Beginning of a record block: the workbook globals (type 0x0005) or a worksheet (0x0010).
class BOF : public Record
{
public:
    static constexpr uint16_t kCode = 0x0809;
    static constexpr uint16_t kWorkbookGlobals = 0x0005;
    static constexpr uint16_t kWorksheet = 0x0010;

    explicit BOF(uint16_t type = kWorkbookGlobals);

    uint16_t version = 0x0600;
    uint16_t type;
    uint16_t build = 0x19A0;
    uint16_t year = 0x07CD;
    uint32_t historyFlags = 0xC0C9;
    uint32_t lowestVersion = 0x0306;

protected:
    void serializeData(uint8_t *out) override;
    bool parseData() override;
};

} // namespace GExcel
