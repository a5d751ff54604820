/*
 * Models one sheet as a tree of record objects that convert to and from raw bytes. The record
 * classes derive from Record and supply their own serializeData() and parseData(); those whose
 * length follows a vector or string also override dataSize(). Cells are held as CellBlock values,
 * a tagged variant filled by make<T>() or readFrom() and looked at through get<T>(). Worksheet,
 * CellTable, RowBlock and CellBlock are not records themselves, but offer recordSize() and
 * writeTo() at each level of the tree. writeTo() is given no buffer length, so the caller must
 * provide at least recordSize() bytes first.
 */
#pragma once

#include "bof.h"
#include "bytes.h"
#include "record.h"
#include "yeof.h"

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <variant>
#include <vector>

namespace GExcel {

// One sheet's record set, in stream order: BOF, INDEX, DIMENSIONS, the cell table (row blocks
// of up to 32 rows, each ROW records, cell records and a DBCELL), WINDOW2 and EOF. The sheet's
// record classes are nested where they sit in the sheet.
class Worksheet
{
public:
    // The payload has 16 bytes of fixed fields plus 4 for each DBCELL position, so dataSize() is
    // overridden to follow the vector. A sheet with four row blocks has four positions and 32
    // payload bytes.
    class Index : public Record
    {
    public:
        static constexpr uint16_t kCode = 0x020B;
        Index();
        uint32_t dataSize() override;
        uint32_t reserved1 = 0;
        uint32_t firstUsedRow = 0;
        // Exclusive end of the used rows: rows 0 to 9 in use give 0 and 10, and equal values mean
        // an empty range. Row numbers are 16-bit in the cell records, so the end can reach 65536,
        // which needs the wider type.
        uint32_t lastUsedRowPlus1 = 0;
        uint32_t reserved2 = 0;
        std::vector<uint32_t> dbCellPositions;

    protected:
        void serializeData(uint8_t *out) override;
        bool parseData() override;
    };

    // Rows and columns are both half-open ranges, so the zero defaults describe a sheet with no
    // cells. Cells in B3:D7 give rows 2 and 7, columns 1 and 4.
    class Dimensions : public Record
    {
    public:
        static constexpr uint16_t kCode = 0x0200;
        Dimensions();
        uint32_t firstUsedRow = 0;
        uint32_t lastUsedRowPlus1 = 0;
        uint16_t firstUsedColumn = 0;
        uint16_t lastUsedColumnPlus1 = 0;
        uint16_t reserved = 0;

    protected:
        void serializeData(uint8_t *out) override;
        bool parseData() override;
    };

    class Window2 : public Record
    {
    public:
        static constexpr uint16_t kCode = 0x023E;
        // Mask for a bit in options that is already on in the default: 0x06B6 & 0x0200 is 0x0200.
        // A sheet that is not selected must have it cleared, which leaves 0x04B6.
        static constexpr uint16_t kSelected = 0x0200;
        Window2();
        uint16_t options = 0x06B6;
        uint16_t firstVisibleRow = 0;
        uint16_t firstVisibleColumn = 0;
        uint16_t gridColourIndex = 64;
        uint16_t reserved1 = 0;
        uint16_t pageBreakZoom = 0;
        uint16_t normalZoom = 0;
        uint32_t reserved2 = 0;

    protected:
        void serializeData(uint8_t *out) override;
        bool parseData() override;
    };

    // Holds the row blocks in stream order. It has no header of its own in the stream, so its size
    // is purely that of its blocks.
    class CellTable
    {
    public:
        // A group of up to 32 rows, laid out as all its ROW records, then all its cell records,
        // then one DBCELL. The DBCELL holds offsets to the records before it, so a change to rows
        // or cells makes those offsets stale.
        class RowBlock
        {
        public:
            class Row : public Record
            {
            public:
                static constexpr uint16_t kCode = 0x0208;
                Row();
                uint16_t row = 0;
                uint16_t firstColumn = 0;
                // Exclusive end, as in Dimensions: cells in columns 2 to 5 give firstColumn 2 and
                // lastColumnPlus1 6.
                uint16_t lastColumnPlus1 = 0;
                uint16_t height = 0;
                uint16_t reserved1 = 0;
                uint16_t reserved2 = 0;
                uint32_t options = 0;

            protected:
                void serializeData(uint8_t *out) override;
                bool parseData() override;
            };

            // The row offsets are 16-bit and vary in number with the rows of the block, hence the
            // dataSize() override.
            class DBCell : public Record
            {
            public:
                static constexpr uint16_t kCode = 0x00D7;
                DBCell();
                uint32_t dataSize() override;
                uint32_t firstRowOffset = 0;
                std::vector<uint16_t> rowOffsets;

            protected:
                void serializeData(uint8_t *out) override;
                bool parseData() override;
            };

            // One cell of a row block: the code of the active record and that record.
            class CellBlock
            {
            public:
                // Marks "no record", both for an empty cell block and for a formula with nothing
                // after it. It must stay different from every kCode that can be stored in those
                // places.
                static constexpr uint16_t kNone = 0xFFFF;

                // Base of the records that address one cell.
                class CellRecord : public Record
                {
                public:
                    CellRecord(uint16_t code, uint32_t dataSize) : Record(code, dataSize) {}
                    uint16_t row = 0;
                    uint16_t column = 0;
                    uint16_t xf = 0;

                protected:
                    void putCell(uint8_t *out) const;
                    // Takes the cursor by reference, so the bytes read here are consumed and the
                    // caller can go on with the fields that follow the cell address.
                    void getCell(Bytes::Cursor &in);
                };

                class Blank : public CellRecord
                {
                public:
                    static constexpr uint16_t kCode = 0x0201;
                    Blank();

                protected:
                    void serializeData(uint8_t *out) override;
                    bool parseData() override;
                };

                // One byte serves two purposes: isError tells whether value is an error code or a
                // boolean, so value must not be interpreted without it.
                class BoolErr : public CellRecord
                {
                public:
                    static constexpr uint16_t kCode = 0x0205;
                    BoolErr();
                    uint8_t value = 0;
                    uint8_t isError = 0;

                protected:
                    void serializeData(uint8_t *out) override;
                    bool parseData() override;
                };

                // Holds only an index into the workbook's shared string table. The text is not
                // here, so the index has meaning only with the table it was made for.
                class LabelSST : public CellRecord
                {
                public:
                    static constexpr uint16_t kCode = 0x00FD;
                    LabelSST();
                    uint32_t stringIndex = 0;

                protected:
                    void serializeData(uint8_t *out) override;
                    bool parseData() override;
                };

                class Number : public CellRecord
                {
                public:
                    static constexpr uint16_t kCode = 0x0203;
                    Number();
                    double value = 0;

                protected:
                    void serializeData(uint8_t *out) override;
                    bool parseData() override;
                };

                class RK : public CellRecord
                {
                public:
                    static constexpr uint16_t kCode = 0x027E;
                    RK();
                    uint32_t rk = 0;

                protected:
                    void serializeData(uint8_t *out) override;
                    bool parseData() override;
                };

                // Blank cells side by side in one row, one xfs entry per column. It is not a
                // CellRecord because it has no single xf.
                class MulBlank : public Record
                {
                public:
                    static constexpr uint16_t kCode = 0x00BE;
                    MulBlank();
                    uint32_t dataSize() override;
                    // Inclusive, derived from the vector rather than stored: firstColumn 3 with
                    // four entries gives 6. The vector must not be empty, since firstColumn 0 with
                    // no entries wraps to 65535.
                    uint16_t lastColumn() const { return uint16_t(firstColumn + xfs.size() - 1); }
                    uint16_t row = 0;
                    uint16_t firstColumn = 0;
                    std::vector<uint16_t> xfs;

                protected:
                    void serializeData(uint8_t *out) override;
                    bool parseData() override;
                };

                class MulRK : public Record
                {
                public:
                    static constexpr uint16_t kCode = 0x00BD;
                    // Takes 6 bytes in the stream, but alignment usually makes the struct 8 bytes
                    // in memory. Stream sizes must therefore not be computed with sizeof, nor the
                    // array copied as one block.
                    struct Cell
                    {
                        uint16_t xf = 0;
                        uint32_t rk = 0;
                    };
                    MulRK();
                    uint32_t dataSize() override;
                    // Same rule as in MulBlank: inclusive, and meaningful only when cells is not
                    // empty.
                    uint16_t lastColumn() const { return uint16_t(firstColumn + cells.size() - 1); }
                    uint16_t row = 0;
                    uint16_t firstColumn = 0;
                    std::vector<Cell> cells;

                protected:
                    void serializeData(uint8_t *out) override;
                    bool parseData() override;
                };

                // FORMULA with the records that may follow it. Never produced from a grid; it
                // is kept so that such records read back and write out unchanged.
                class Formula : public CellRecord
                {
                public:
                    static constexpr uint16_t kCode = 0x0006;

                    // Fields shared by ARRAY, SHRFMLA and TABLE: the cell range they cover.
                    class RangeRecord : public Record
                    {
                    public:
                        // The code is passed in because this class has no kCode; each derived
                        // record supplies its own. Columns are single bytes here, unlike the
                        // 16-bit columns of the cell records, so a range cannot go beyond column
                        // 255.
                        RangeRecord(uint16_t code, uint32_t dataSize) : Record(code, dataSize) {}
                        uint16_t firstRow = 0;
                        uint16_t lastRow = 0;
                        uint8_t firstColumn = 0;
                        uint8_t lastColumn = 0;
                    };

                    class Array : public RangeRecord
                    {
                    public:
                        static constexpr uint16_t kCode = 0x0221;
                        Array();
                        uint32_t dataSize() override;
                        uint16_t options = 0;
                        uint32_t reserved = 0;
                        std::vector<uint8_t> formula;

                    protected:
                        void serializeData(uint8_t *out) override;
                        bool parseData() override;
                    };

                    class ShrFmla : public RangeRecord
                    {
                    public:
                        static constexpr uint16_t kCode = 0x00BC;
                        // The code is a parameter so that a derived class can reuse this layout
                        // and parsing under a different record code.
                        explicit ShrFmla(uint16_t code = kCode);
                        uint32_t dataSize() override;
                        uint16_t reservedAndUseCount = 0;
                        std::vector<uint8_t> formula;

                    protected:
                        void serializeData(uint8_t *out) override;
                        bool parseData() override;
                    };

                    // Shares all fields and serialization with ShrFmla. Its kCode hides the
                    // inherited one, so code that names the type gets 0x04BC rather than 0x00BC.
                    class ShrFmla1 : public ShrFmla
                    {
                    public:
                        static constexpr uint16_t kCode = 0x04BC;
                        ShrFmla1();
                    };

                    class Table : public RangeRecord
                    {
                    public:
                        static constexpr uint16_t kCode = 0x0036;
                        Table();
                        uint16_t options = 0;
                        uint16_t inputRow = 0;
                        uint16_t inputColumn = 0;
                        uint16_t secondInputRow = 0;
                        uint16_t secondInputColumn = 0;

                    protected:
                        void serializeData(uint8_t *out) override;
                        bool parseData() override;
                    };

                    // Carries the text result of a formula, which does not fit in the 8 result
                    // bytes.
                    class String : public Record
                    {
                    public:
                        static constexpr uint16_t kCode = 0x0207;
                        String();
                        uint32_t dataSize() override;
                        std::u16string text;

                    protected:
                        void serializeData(uint8_t *out) override;
                        bool parseData() override;
                    };

                    Formula();
                    // The whole-record functions are overridden, not just the payload ones,
                    // because one Formula can span two records in the stream. dataSize() is still
                    // the FORMULA payload alone, while recordSize() has to match everything
                    // writeTo() puts out.
                    uint32_t readFrom(const uint8_t *buffer, size_t available) override;
                    uint32_t writeTo(uint8_t *buffer) override;
                    uint32_t dataSize() override;
                    uint32_t recordSize() override;

                    uint64_t result = 0; // the 8 result bytes as they stand
                    uint16_t options = 0;
                    uint16_t reserved = 0;
                    std::vector<uint8_t> formula;
                    // Selects which of the five members below belongs to this formula; kNone means
                    // no record follows. Setting one of those members without setting this code
                    // leaves it unselected.
                    uint16_t subRecordCode = kNone;
                    Array array;
                    ShrFmla shrFmla;
                    ShrFmla1 shrFmla1;
                    Table table;
                    String string;

                protected:
                    void serializeData(uint8_t *out) override;
                    bool parseData() override;

                private:
                    Record *subRecord();
                };

                CellBlock();
                // Written by hand because the variant holds a unique_ptr, which cannot be copied
                // and would delete the default copy operations.
                CellBlock(const CellBlock &other);
                CellBlock &operator=(const CellBlock &other);
                // Being noexcept lets a vector move cells instead of copying them when it grows. A
                // moved-from block keeps its old code, and if it held a Formula its pointer is
                // null, so assign to it or call make() before using it again.
                CellBlock(CellBlock &&) noexcept = default;
                CellBlock &operator=(CellBlock &&) noexcept = default;

                uint16_t code() const { return m_code; }
                // Makes the record of type T the active one, with its construction values.
                template <typename T> T &make();
                // The active record when it is of type T, else null.
                template <typename T> T *get();
                // T must be one of the record types of the variant, or the call does not compile.
                template <typename T> const T *get() const;

                uint32_t recordSize();
                uint32_t writeTo(uint8_t *buffer);
                // Parses one cell record (with what follows a FORMULA); 0 when the code is not
                // a cell record or the record is damaged.
                uint32_t readFrom(const uint8_t *buffer, size_t available);
                // The cell's row and column; the first column for MULRK and MULBLANK.
                uint16_t row() const;
                // A MULRK or MULBLANK covers further columns to the right; use lastColumn() on the
                // record itself to find where it ends.
                uint16_t column() const;

            private:
                using Active = std::variant<std::monostate, Blank, BoolErr, LabelSST, MulBlank,
                                            MulRK, Number, RK, std::unique_ptr<Formula>>;
                // Gives a single Record pointer whichever alternative is held, including a Formula
                // that sits behind its unique_ptr.
                Record *active();
                const Record *active() const;

                // Kept beside the variant and must agree with it; make() sets both together. The
                // defaults match too: kNone with std::monostate.
                uint16_t m_code = kNone;
                // A variant is as large as its largest alternative. Formula embeds five further
                // records, so it is held by pointer to keep the other cells small.
                Active m_record;
            };

            RowBlock() = default;
            // Cell holders from `memory` (a save builds millions of them at once).
            explicit RowBlock(std::pmr::memory_resource *memory) : rows(memory), cells(memory) {}

            uint32_t recordSize();
            uint32_t writeTo(uint8_t *buffer);
            // Stream bytes of the ROW records, and of the cell records.
            uint32_t rowsSize();
            uint32_t cellsSize();

            // The memory resource given to the constructor must outlive both vectors. It serves
            // only their element arrays: vectors inside a record and Formula objects still come
            // from the ordinary heap. A ROW has 16 payload bytes and a 4-byte header, so a full
            // block of 32 rows has 640 bytes of them.
            std::pmr::vector<Row> rows;
            // One flat list for all rows of the block, with each entry carrying its own row
            // number. An entry may stand for several columns, so the length is a count of records,
            // not of cells.
            std::pmr::vector<CellBlock> cells;
            DBCell dbCell;
        };

        uint32_t recordSize();
        uint32_t writeTo(uint8_t *buffer);

        // With every row in use, 70 rows need three blocks, of 32, 32 and 6 rows.
        std::vector<RowBlock> blocks;
    };

    Worksheet();

    uint32_t recordSize();
    uint32_t writeTo(uint8_t *buffer);

    // The members from here on are declared in the order in which their records stand in the
    // stream.
    BOF bof{BOF::kWorksheet};
    Index index;
    Dimensions dimensions;
    CellTable cellTable;
    Window2 window2;
    YEOF eof;
};

// Destroys the previous record even when it has the same type, so no old field values survive. The
// returned reference is valid until the next make() or assignment. Moving the block also leaves it
// behind, except for a Formula, whose heap object keeps its address.
template <typename T> T &Worksheet::CellTable::RowBlock::CellBlock::make()
{
    m_code = T::kCode;
    // Both branches return the record itself, so callers need not know that a Formula is held by
    // pointer.
    if constexpr (std::is_same_v<T, Formula>)
        return *m_record.template emplace<std::unique_ptr<Formula>>(std::make_unique<Formula>());
    else
        return m_record.template emplace<T>();
}

template <typename T> T *Worksheet::CellTable::RowBlock::CellBlock::get()
{
    // The check is on the variant's held type, not on m_code. For a Formula a null result can also
    // come from a moved-from block, whose pointer is empty.
    if constexpr (std::is_same_v<T, Formula>) {
        auto *p = std::get_if<std::unique_ptr<Formula>>(&m_record);
        return p ? p->get() : nullptr;
    } else {
        return std::get_if<T>(&m_record);
    }
}

template <typename T> const T *Worksheet::CellTable::RowBlock::CellBlock::get() const
{
    // Casting away const selects the non-const overload, which avoids calling this one again. That
    // overload changes nothing, and the result becomes pointer-to-const on return.
    return const_cast<CellBlock *>(this)->get<T>();
}

} // namespace GExcel
