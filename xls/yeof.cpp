/*
 * Builds a record without payload; parsing accepts any content and resets the size to zero.
 */
#include "yeof.h"

namespace GExcel {

YEOF::YEOF() : Record(kCode, 0) {}

bool YEOF::parseData()
{
    m_dataSize = 0;
    return true;
}

} // namespace GExcel
