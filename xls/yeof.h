#pragma once

#include "record.h"

namespace GExcel {

// End of a record block (EOF); no data.
class YEOF : public Record
{
public:
    static constexpr uint16_t kCode = 0x000A;
    YEOF();

protected:
    bool parseData() override;
};

} // namespace GExcel
