/*
 * Turns the records of one worksheet into bytes and reads them back field by field. Each record
 * class pairs a serializeData with a parseData that must agree on order and width, and those with
 * a variable tail work out dataSize from their container. Cell records are held one at a time in a
 * CellBlock, which picks the class from the record code when reading and hands size and write
 * calls to whatever it holds. Sizing and writing walk the same tree, from sheet to cell table to
 * row blocks to cells, so a change to one walk needs the same change in the other. The write calls
 * take no buffer length, so the caller must provide room for recordSize() bytes first.
 */
#include "worksheet.h"

#include <cstring>

namespace GExcel {

using namespace Bytes;

using RowBlock = Worksheet::CellTable::RowBlock;
using CellBlock = RowBlock::CellBlock;
using Formula = CellBlock::Formula;

// ---------------------------------------------------------------- INDEX

Worksheet::Index::Index() : Record(kCode, 20), dbCellPositions(1, 0) {}

// The size follows the list on each call: 16 fixed bytes plus 4 per position. The single position
// set by the constructor gives 20, the size passed to Record there.
uint32_t Worksheet::Index::dataSize()
{
    m_dataSize = 16 + 4 * uint32_t(dbCellPositions.size());
    return m_dataSize;
}

void Worksheet::Index::serializeData(uint8_t *out)
{
    put32(out, reserved1);
    put32(out + 4, firstUsedRow);
    put32(out + 8, lastUsedRowPlus1);
    put32(out + 12, reserved2);
    uint8_t *p = out + 16;
    for (uint32_t pos : dbCellPositions) {
        put32(p, pos);
        p += 4;
    }
}

bool Worksheet::Index::parseData()
{
    Cursor in(rawData().data(), rawData().size());
    reserved1 = in.u32();
    firstUsedRow = in.u32();
    lastUsedRowPlus1 = in.u32();
    reserved2 = in.u32();
    // The positions are whatever the record holds behind its fixed fields.
    dbCellPositions.assign(in.remaining() / 4, 0);
    // The list was sized from the bytes left over, so this loop cannot run past the payload; 1 to
    // 3 spare bytes at the end are ignored. A short result can therefore only come from the fixed
    // fields.
    for (uint32_t &pos : dbCellPositions)
        pos = in.u32();
    return !in.isShort();
}

// ---------------------------------------------------------------- DIMENSIONS

Worksheet::Dimensions::Dimensions() : Record(kCode, 14) {}

void Worksheet::Dimensions::serializeData(uint8_t *out)
{
    put32(out, firstUsedRow);
    put32(out + 4, lastUsedRowPlus1);
    put16(out + 8, firstUsedColumn);
    put16(out + 10, lastUsedColumnPlus1);
    put16(out + 12, reserved);
}

bool Worksheet::Dimensions::parseData()
{
    // The reads take 4 + 4 + 2 + 2 + 2 = 14 bytes, the size given to the constructor. The cursor
    // moves on with each read, so the order here must stay that of serializeData.
    return parseFixed(14, [this](Cursor &in) {
        firstUsedRow = in.u32();
        lastUsedRowPlus1 = in.u32();
        firstUsedColumn = in.u16();
        lastUsedColumnPlus1 = in.u16();
        reserved = in.u16();
    });
}

// ---------------------------------------------------------------- WINDOW2

Worksheet::Window2::Window2() : Record(kCode, 18) {}

void Worksheet::Window2::serializeData(uint8_t *out)
{
    put16(out, options);
    put16(out + 2, firstVisibleRow);
    put16(out + 4, firstVisibleColumn);
    put16(out + 6, gridColourIndex);
    put16(out + 8, reserved1);
    put16(out + 10, pageBreakZoom);
    put16(out + 12, normalZoom);
    put32(out + 14, reserved2);
}

bool Worksheet::Window2::parseData()
{
    return parseFixed(18, [this](Cursor &in) {
        options = in.u16();
        firstVisibleRow = in.u16();
        firstVisibleColumn = in.u16();
        gridColourIndex = in.u16();
        reserved1 = in.u16();
        pageBreakZoom = in.u16();
        normalZoom = in.u16();
        reserved2 = in.u32();
    });
}

// ---------------------------------------------------------------- ROW

RowBlock::Row::Row() : Record(kCode, 16) {}

void RowBlock::Row::serializeData(uint8_t *out)
{
    put16(out, row);
    put16(out + 2, firstColumn);
    put16(out + 4, lastColumnPlus1);
    put16(out + 6, height);
    put16(out + 8, reserved1);
    put16(out + 10, reserved2);
    put32(out + 12, options);
}

bool RowBlock::Row::parseData()
{
    return parseFixed(16, [this](Cursor &in) {
        row = in.u16();
        firstColumn = in.u16();
        lastColumnPlus1 = in.u16();
        height = in.u16();
        reserved1 = in.u16();
        reserved2 = in.u16();
        options = in.u32();
    });
}

// ---------------------------------------------------------------- DBCELL

RowBlock::DBCell::DBCell() : Record(kCode, 4) {}

// Four bytes for the first row offset and two per entry, so three row offsets make 10 bytes.
uint32_t RowBlock::DBCell::dataSize()
{
    m_dataSize = 4 + 2 * uint32_t(rowOffsets.size());
    return m_dataSize;
}

void RowBlock::DBCell::serializeData(uint8_t *out)
{
    put32(out, firstRowOffset);
    uint8_t *p = out + 4;
    for (uint16_t off : rowOffsets) {
        put16(p, off);
        p += 2;
    }
}

bool RowBlock::DBCell::parseData()
{
    Cursor in(rawData().data(), rawData().size());
    firstRowOffset = in.u32();
    // The record carries no count of its own; the entry count is taken from what is left after the
    // first field. A 10-byte payload leaves 6 bytes, hence 3 offsets, and an odd last byte is
    // dropped.
    rowOffsets.assign(in.remaining() / 2, 0);
    for (uint16_t &off : rowOffsets)
        off = in.u16();
    return !in.isShort();
}

// ---------------------------------------------------------------- cell records

void CellBlock::CellRecord::putCell(uint8_t *out) const
{
    // These six bytes open every record derived from CellRecord, which is why the fields of the
    // subclasses start at offset 6.
    put16(out, row);
    put16(out + 2, column);
    put16(out + 4, xf);
}

// Leaves the cursor at offset 6, so it has to run before a subclass reads its own fields.
void CellBlock::CellRecord::getCell(Cursor &in)
{
    row = in.u16();
    column = in.u16();
    xf = in.u16();
}

CellBlock::Blank::Blank() : CellRecord(kCode, 6) {}

void CellBlock::Blank::serializeData(uint8_t *out)
{
    putCell(out);
}

bool CellBlock::Blank::parseData()
{
    return parseFixed(6, [this](Cursor &in) {
        getCell(in);
    });
}

CellBlock::BoolErr::BoolErr() : CellRecord(kCode, 8) {}

void CellBlock::BoolErr::serializeData(uint8_t *out)
{
    putCell(out);
    put8(out + 6, value);
    put8(out + 7, isError);
}

bool CellBlock::BoolErr::parseData()
{
    return parseFixed(8, [this](Cursor &in) {
        getCell(in);
        value = in.u8();
        isError = in.u8();
    });
}

CellBlock::LabelSST::LabelSST() : CellRecord(kCode, 10) {}

void CellBlock::LabelSST::serializeData(uint8_t *out)
{
    putCell(out);
    put32(out + 6, stringIndex);
}

bool CellBlock::LabelSST::parseData()
{
    return parseFixed(10, [this](Cursor &in) {
        getCell(in);
        stringIndex = in.u32();
    });
}

CellBlock::Number::Number() : CellRecord(kCode, 14) {}

void CellBlock::Number::serializeData(uint8_t *out)
{
    putCell(out);
    putDouble(out + 6, value);
}

bool CellBlock::Number::parseData()
{
    return parseFixed(14, [this](Cursor &in) {
        getCell(in);
        value = in.f64();
    });
}

CellBlock::RK::RK() : CellRecord(kCode, 10) {}

void CellBlock::RK::serializeData(uint8_t *out)
{
    putCell(out);
    put32(out + 6, rk);
}

bool CellBlock::RK::parseData()
{
    return parseFixed(10, [this](Cursor &in) {
        getCell(in);
        rk = in.u32();
    });
}

CellBlock::MulBlank::MulBlank() : Record(kCode, 6) {}

// The six fixed bytes are row, first column and last column, two each; every blank cell adds a
// two-byte format index. Three cells make 12 bytes.
uint32_t CellBlock::MulBlank::dataSize()
{
    m_dataSize = 6 + 2 * uint32_t(xfs.size());
    return m_dataSize;
}

void CellBlock::MulBlank::serializeData(uint8_t *out)
{
    put16(out, row);
    put16(out + 2, firstColumn);
    uint8_t *p = out + 4;
    for (uint16_t xf : xfs) {
        put16(p, xf);
        p += 2;
    }
    // The last column sits behind the list, so its offset depends on the number of cells; p
    // already points there after the loop.
    put16(p, lastColumn());
}

bool CellBlock::MulBlank::parseData()
{
    // Checked before anything else because the last column is read at size() - 2, which would wrap
    // round for a payload under two bytes.
    if (rawData().size() < 6)
        return false;
    Cursor in(rawData().data(), rawData().size());
    row = in.u16();
    firstColumn = in.u16();
    // Read from the end of the payload ahead of the list, since the number of cells follows from
    // it.
    const uint16_t last = get16(rawData().data() + rawData().size() - 2);
    // Columns 2 to 4 mean 3 cells and need 6 + 2 * 3 = 12 bytes; a shorter payload is refused, a
    // longer one accepted. Testing the order of the columns first keeps the subtraction from going
    // negative. At least one cell is required, so a bare 6-byte payload fails here. On refusal row
    // and firstColumn have already been overwritten, while xfs keeps its old content.
    if (last < firstColumn || 6 + 2 * size_t(last - firstColumn + 1) > rawData().size())
        return false;
    xfs.assign(size_t(last - firstColumn + 1), 0);
    for (uint16_t &xf : xfs)
        xf = in.u16();
    return true;
}

CellBlock::MulRK::MulRK() : Record(kCode, 6) {}

// Same frame as MulBlank, but each cell takes six bytes: a two-byte format index and a four-byte
// value. Two cells make 18 bytes.
uint32_t CellBlock::MulRK::dataSize()
{
    m_dataSize = 6 + 6 * uint32_t(cells.size());
    return m_dataSize;
}

void CellBlock::MulRK::serializeData(uint8_t *out)
{
    put16(out, row);
    put16(out + 2, firstColumn);
    uint8_t *p = out + 4;
    for (const Cell &c : cells) {
        put16(p, c.xf);
        put32(p + 2, c.rk);
        p += 6;
    }
    put16(p, lastColumn());
}

bool CellBlock::MulRK::parseData()
{
    if (rawData().size() < 6)
        return false;
    Cursor in(rawData().data(), rawData().size());
    row = in.u16();
    firstColumn = in.u16();
    const uint16_t last = get16(rawData().data() + rawData().size() - 2);
    // Same test as in MulBlank with six bytes per cell: columns 1 to 2 need 6 + 6 * 2 = 18 bytes.
    // It must pass before cells is resized, because the loop below does not check for a short
    // read.
    if (last < firstColumn || 6 + 6 * size_t(last - firstColumn + 1) > rawData().size())
        return false;
    cells.assign(size_t(last - firstColumn + 1), Cell{});
    for (Cell &c : cells) {
        c.xf = in.u16();
        c.rk = in.u32();
    }
    return true;
}

// ---------------------------------------------------------------- FORMULA and its followers

Formula::Array::Array() : RangeRecord(kCode, 12) {}

uint32_t Formula::Array::dataSize()
{
    m_dataSize = 12 + uint32_t(formula.size());
    return m_dataSize;
}

void Formula::Array::serializeData(uint8_t *out)
{
    put16(out, firstRow);
    put16(out + 2, lastRow);
    put8(out + 4, firstColumn);
    put8(out + 5, lastColumn);
    put16(out + 6, options);
    put32(out + 8, reserved);
    // An empty container may return a null data(), and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!formula.empty())
        std::memcpy(out + 12, formula.data(), formula.size());
}

bool Formula::Array::parseData()
{
    Cursor in(rawData().data(), rawData().size());
    firstRow = in.u16();
    lastRow = in.u16();
    firstColumn = in.u8();
    lastColumn = in.u8();
    options = in.u16();
    reserved = in.u32();
    // The fixed fields must be known to be complete before the rest of the payload is taken as
    // formula.
    if (in.isShort())
        return false;
    // The formula bytes are copied as they are, without being decoded, so writing the record puts
    // the same bytes back. An empty rest is accepted and gives an empty formula.
    formula.assign(in.here(), in.here() + in.remaining());
    return true;
}

// The code is a parameter so that ShrFmla1 can reuse this layout, sizing and parsing under a
// record code of its own.
Formula::ShrFmla::ShrFmla(uint16_t code) : RangeRecord(code, 8) {}

uint32_t Formula::ShrFmla::dataSize()
{
    m_dataSize = 8 + uint32_t(formula.size());
    return m_dataSize;
}

void Formula::ShrFmla::serializeData(uint8_t *out)
{
    put16(out, firstRow);
    put16(out + 2, lastRow);
    put8(out + 4, firstColumn);
    put8(out + 5, lastColumn);
    put16(out + 6, reservedAndUseCount);
    if (!formula.empty())
        std::memcpy(out + 8, formula.data(), formula.size());
}

bool Formula::ShrFmla::parseData()
{
    Cursor in(rawData().data(), rawData().size());
    firstRow = in.u16();
    lastRow = in.u16();
    firstColumn = in.u8();
    lastColumn = in.u8();
    reservedAndUseCount = in.u16();
    if (in.isShort())
        return false;
    formula.assign(in.here(), in.here() + in.remaining());
    return true;
}

Formula::ShrFmla1::ShrFmla1() : ShrFmla(kCode) {}

Formula::Table::Table() : RangeRecord(kCode, 16) {}

void Formula::Table::serializeData(uint8_t *out)
{
    put16(out, firstRow);
    put16(out + 2, lastRow);
    put8(out + 4, firstColumn);
    put8(out + 5, lastColumn);
    put16(out + 6, options);
    put16(out + 8, inputRow);
    put16(out + 10, inputColumn);
    put16(out + 12, secondInputRow);
    put16(out + 14, secondInputColumn);
}

bool Formula::Table::parseData()
{
    // Unlike Array and ShrFmla, this record has no formula tail, so its 16 bytes are fixed and
    // dataSize is not overridden.
    return parseFixed(16, [this](Cursor &in) {
        firstRow = in.u16();
        lastRow = in.u16();
        firstColumn = in.u8();
        lastColumn = in.u8();
        options = in.u16();
        inputRow = in.u16();
        inputColumn = in.u16();
        secondInputRow = in.u16();
        secondInputColumn = in.u16();
    });
}

Formula::String::String() : Record(kCode, 0) {}

uint32_t Formula::String::dataSize()
{
    m_dataSize = 2 * uint32_t(text.size());
    return m_dataSize;
}

void Formula::String::serializeData(uint8_t *out)
{
    for (size_t i = 0; i < text.size(); ++i)
        put16(out + 2 * i, text[i]);
}

bool Formula::String::parseData()
{
    text.resize(rawData().size() / 2);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(get16(rawData().data() + 2 * i));
    return true;
}

Formula::Formula() : CellRecord(kCode, 18) {}

// Covers the FORMULA record alone: 6 bytes of cell head, 8 of result, 2 of options and 4 less 2 of
// reserved, 18 in all, plus the formula bytes. Records that follow it are added in recordSize.
uint32_t Formula::dataSize()
{
    m_dataSize = 18 + uint32_t(formula.size());
    return m_dataSize;
}

void Formula::serializeData(uint8_t *out)
{
    putCell(out);
    put64(out + 6, result);
    put16(out + 14, options);
    put16(out + 16, reserved);
    if (!formula.empty())
        std::memcpy(out + 18, formula.data(), formula.size());
}

bool Formula::parseData()
{
    Cursor in(rawData().data(), rawData().size());
    getCell(in);
    result = in.u64();
    options = in.u16();
    reserved = in.u16();
    if (in.isShort())
        return false;
    formula.assign(in.here(), in.here() + in.remaining());
    return true;
}

// Maps the stored code to the member that holds the follower, so at most one of the four is in
// use. Other codes, kNone among them, give null, which the callers take as no follower. A new
// follower type needs a case here and in the test in readFrom.
Record *Formula::subRecord()
{
    switch (subRecordCode) {
    case Table::kCode: return &table;
    case ShrFmla::kCode: return &shrFmla;
    case Array::kCode: return &array;
    case ShrFmla1::kCode: return &shrFmla1;
    default: return nullptr;
    }
}

// Counts the formula together with its followers, so a CellBlock sees them as one cell. The
// conditions must match those in writeTo, or the space reserved will differ from the bytes
// written.
uint32_t Formula::recordSize()
{
    uint32_t size = Record::recordSize();
    if (Record *sub = subRecord())
        size += sub->recordSize();
    if (!string.text.empty())
        size += string.recordSize();
    m_recordSize = size;
    return size;
}

// The follower goes directly behind the formula and the string last, the order in which readFrom
// looks for them. An empty text writes no string record at all.
uint32_t Formula::writeTo(uint8_t *buffer)
{
    uint32_t n = Record::writeTo(buffer);
    if (Record *sub = subRecord())
        n += sub->writeTo(buffer + n);
    if (!string.text.empty())
        n += string.writeTo(buffer + n);
    m_recordSize = n;
    return n;
}

// Consumes the formula and the followers found right behind it, and returns the total number of
// bytes. Zero means failure, also when the formula itself was good but a follower could not be
// read.
uint32_t Formula::readFrom(const uint8_t *buffer, size_t available)
{
    uint32_t n = Record::readFrom(buffer, available);
    if (n == 0)
        return 0;
    // Clears what an earlier read may have left, so a formula without a follower does not write
    // out an old one.
    subRecordCode = kNone;
    // Peeking at the next code needs two bytes beyond those consumed; at the end of the buffer the
    // formula simply has no follower.
    if (available >= size_t(n) + 2) {
        const uint16_t next = get16(buffer + n);
        if (next == Table::kCode || next == ShrFmla::kCode || next == Array::kCode
            || next == ShrFmla1::kCode) {
            // Has to be set before the next line, because subRecord() chooses the member by this
            // code. The four codes tested above are exactly its cases, so the pointer is not null.
            subRecordCode = next;
            const uint32_t m = subRecord()->readFrom(buffer + n, available - n);
            if (m == 0)
                return 0;
            n += m;
        }
    }
    // An old text would otherwise be written behind a formula that has none, since writeTo goes by
    // whether the text is empty.
    string.text.clear();
    if (available >= size_t(n) + 2 && get16(buffer + n) == String::kCode) {
        const uint32_t m = string.readFrom(buffer + n, available - n);
        if (m == 0)
            return 0;
        n += m;
    }
    m_recordSize = n;
    return n;
}

// ---------------------------------------------------------------- cell holder

CellBlock::CellBlock() = default;

// Written by hand because a Formula is held through a unique_ptr, which cannot be copied. The work
// is left to the assignment operator.
CellBlock::CellBlock(const CellBlock &other) : m_code(other.m_code)
{
    *this = other;
}

CellBlock &CellBlock::operator=(const CellBlock &other)
{
    if (this == &other)
        return *this;
    m_code = other.m_code;
    // Makes a deep copy, so the two holders never share a Formula. The pointer is dereferenced
    // unchecked: a holder in this state must own a Formula.
    if (const auto *f = std::get_if<std::unique_ptr<Formula>>(&other.m_record))
        m_record = std::make_unique<Formula>(**f);
    else
        std::visit(
            [this](const auto &r) {
                using T = std::decay_t<decltype(r)>;
                // The visitor is compiled for every alternative, and copying a unique_ptr would
                // not compile. That case is handled by the branch above, so it is left out here.
                if constexpr (!std::is_same_v<T, std::unique_ptr<Formula>>)
                    m_record = r;
            },
            other.m_record);
    return *this;
}

// Gives the held record as its base class, or null when the holder is empty. The pointer refers to
// storage owned by the holder and is no longer valid once another record is put in.
Record *CellBlock::active()
{
    return std::visit(
        [](auto &r) -> Record * {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<T, std::unique_ptr<Formula>>)
                return r.get();
            else
                return &r;
        },
        m_record);
}

const Record *CellBlock::active() const
{
    // Reuses the overload above; the cast does no harm because active() changes nothing and the
    // result is const again.
    return const_cast<CellBlock *>(this)->active();
}

uint32_t CellBlock::recordSize()
{
    Record *r = active();
    return r ? r->recordSize() : 0;
}

uint32_t CellBlock::writeTo(uint8_t *buffer)
{
    Record *r = active();
    return r ? r->writeTo(buffer) : 0;
}

// An empty holder answers 0, which cannot be told apart from a cell that really is in row 0.
uint16_t CellBlock::row() const
{
    return std::visit(
        [](const auto &r) -> uint16_t {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, std::unique_ptr<Formula>>)
                return r->row;
            else
                return r.row;
        },
        m_record);
}

// For the two multi-cell records this is the leftmost column only: a MulRK over columns 3 to 5
// answers 3. As with row(), an empty holder answers 0.
uint16_t CellBlock::column() const
{
    return std::visit(
        [](const auto &r) -> uint16_t {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, std::unique_ptr<Formula>>)
                return r->column;
            else if constexpr (std::is_same_v<T, MulRK> || std::is_same_v<T, MulBlank>)
                return r.firstColumn;
            else
                return r.column;
        },
        m_record);
}

uint32_t CellBlock::readFrom(const uint8_t *buffer, size_t available)
{
    // A record starts with a two-byte code and a two-byte length, so anything shorter cannot be
    // one.
    if (available < 4)
        return 0;
    Record *r = nullptr;
    switch (get16(buffer)) {
    case Formula::kCode: r = &make<Formula>(); break;
    case MulRK::kCode: r = &make<MulRK>(); break;
    case MulBlank::kCode: r = &make<MulBlank>(); break;
    case LabelSST::kCode: r = &make<LabelSST>(); break;
    case Blank::kCode: r = &make<Blank>(); break;
    case Number::kCode: r = &make<Number>(); break;
    case BoolErr::kCode: r = &make<BoolErr>(); break;
    case RK::kCode: r = &make<RK>(); break;
    // A code that is not a cell's returns before make is called, so the holder keeps what it had.
    // This differs from a failed read, which empties it.
    default: return 0;
    }
    const uint32_t n = r->readFrom(buffer, available);
    // Code and record are reset together, so a half-read cell is not left behind to be sized or
    // written. After this r must not be used, as the record it points to is gone.
    if (n == 0) {
        m_code = kNone;
        m_record = std::monostate{};
    }
    return n;
}

// ---------------------------------------------------------------- row blocks, cell table, sheet

uint32_t RowBlock::rowsSize()
{
    uint32_t size = 0;
    for (Row &r : rows)
        size += r.recordSize();
    return size;
}

uint32_t RowBlock::cellsSize()
{
    uint32_t size = 0;
    for (CellBlock &c : cells)
        size += c.recordSize();
    return size;
}

// The DBCELL is counted even when the block has no rows or cells, just as writeTo always writes
// it.
uint32_t RowBlock::recordSize()
{
    return rowsSize() + cellsSize() + dbCell.recordSize();
}

// All rows of the block come first, then all its cells, then the DBCELL. The cells go out in list
// order; nothing here sorts them or matches them to the rows.
uint32_t RowBlock::writeTo(uint8_t *buffer)
{
    uint8_t *p = buffer;
    for (Row &r : rows)
        p += r.writeTo(p);
    for (CellBlock &c : cells)
        p += c.writeTo(p);
    p += dbCell.writeTo(p);
    return uint32_t(p - buffer);
}

uint32_t Worksheet::CellTable::recordSize()
{
    uint32_t size = 0;
    for (RowBlock &b : blocks)
        size += b.recordSize();
    return size;
}

uint32_t Worksheet::CellTable::writeTo(uint8_t *buffer)
{
    uint8_t *p = buffer;
    for (RowBlock &b : blocks)
        p += b.writeTo(p);
    return uint32_t(p - buffer);
}

Worksheet::Worksheet() = default;

// Adds up the same six parts that writeTo puts out. The size of INDEX grows by 4 bytes per
// position, so the number of positions must be settled before stream offsets behind it are worked
// out.
uint32_t Worksheet::recordSize()
{
    return bof.recordSize() + index.recordSize() + dimensions.recordSize()
        + cellTable.recordSize() + window2.recordSize() + eof.recordSize();
}

uint32_t Worksheet::writeTo(uint8_t *buffer)
{
    uint8_t *p = buffer;
    p += bof.writeTo(p);
    // INDEX precedes the cell table and goes out with the positions it holds at this moment, so
    // they must be filled in before the call. The same goes for the offsets in each DBCELL.
    p += index.writeTo(p);
    p += dimensions.writeTo(p);
    p += cellTable.writeTo(p);
    p += window2.writeTo(p);
    p += eof.writeTo(p);
    return uint32_t(p - buffer);
}

} // namespace GExcel
