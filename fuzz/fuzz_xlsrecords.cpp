// The spreadsheet records: the input read as a record stream, each record by the class of its
// code (cell records through the cell holder), and every record read written back again.
#include "bof.h"
#include "fuzzsupport.h"
#include "workbook.h"
#include "worksheet.h"
#include "yeof.h"

#include <vector>

using namespace GExcel;

namespace {

using RowBlock = Worksheet::CellTable::RowBlock;
using CellBlock = RowBlock::CellBlock;

template <typename R> uint32_t roundTrip(const uint8_t *at, size_t available)
{
    R record;
    const uint32_t used = record.readFrom(at, available);
    if (used == 0)
        return 0;
    std::vector<uint8_t> out(record.recordSize());
    record.writeTo(out.data());
    return used;
}

uint32_t readOne(const uint8_t *at, size_t available)
{
    switch (uint16_t(at[0] | (at[1] << 8))) {
    case BOF::kCode: return roundTrip<BOF>(at, available);
    case YEOF::kCode: return roundTrip<YEOF>(at, available);
    case Workbook::Window1::kCode: return roundTrip<Workbook::Window1>(at, available);
    case Workbook::Font::kCode: return roundTrip<Workbook::Font>(at, available);
    case Workbook::XF::kCode: return roundTrip<Workbook::XF>(at, available);
    case Workbook::Style::kCode: return roundTrip<Workbook::Style>(at, available);
    case Workbook::BoundSheet::kCode: return roundTrip<Workbook::BoundSheet>(at, available);
    case Workbook::SharedStringTable::kCode: return roundTrip<Workbook::SharedStringTable>(at, available);
    case Workbook::ExtSST::kCode: return roundTrip<Workbook::ExtSST>(at, available);
    case Worksheet::Index::kCode: return roundTrip<Worksheet::Index>(at, available);
    case Worksheet::Dimensions::kCode: return roundTrip<Worksheet::Dimensions>(at, available);
    case Worksheet::Window2::kCode: return roundTrip<Worksheet::Window2>(at, available);
    case RowBlock::Row::kCode: return roundTrip<RowBlock::Row>(at, available);
    case RowBlock::DBCell::kCode: return roundTrip<RowBlock::DBCell>(at, available);
    default: break;
    }
    if (const uint32_t used = roundTrip<CellBlock>(at, available))
        return used;
    return roundTrip<Record>(at, available);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t at = 0;
    while (at + 4 <= size) {
        const uint32_t used = readOne(data + at, size - at);
        // A record that does not read is stepped over by its header's length.
        at += used ? used : 4 + size_t(data[at + 2] | (data[at + 3] << 8));
    }
    return 0;
}
