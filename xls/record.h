#pragma once

#include "bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace GExcel {

// One BIFF8 record: its code, its data and the sizes that place it in the stream.
//
// Sizes are worked out before anything is written so that a caller can allocate the whole
// stream once and let every record serialise straight into it: ask recordSize() first (it also
// settles the piece list), then writeTo() a buffer of at least that many bytes. Records longer
// than 8224 data bytes travel as the record plus CONTINUE pieces, cut every 8224 bytes or, when
// the piece list is set (shared strings), at the listed data offsets.
class Record
{
public:
    static constexpr uint16_t kContinueCode = 0x003C;
    static constexpr uint32_t kMaxPieceSize = 8224;

    explicit Record(uint16_t code = 0, uint32_t dataSize = 0);
    virtual ~Record();
    Record(const Record &other);
    Record &operator=(const Record &other);
    Record(Record &&) noexcept = default;
    Record &operator=(Record &&) noexcept = default;

    // Parses the record that starts at `buffer` together with the CONTINUE records directly
    // behind it. Returns the stream bytes consumed, or 0 when the record does not fit into
    // `available` bytes or its data are too short for its fields.
    virtual uint32_t readFrom(const uint8_t *buffer, size_t available);
    // Serialises the record with its headers; returns the bytes written (= recordSize()).
    virtual uint32_t writeTo(uint8_t *buffer);
    virtual uint32_t dataSize();
    virtual uint32_t recordSize();

    uint16_t code() const { return m_code; }
    // The data as last read (writing serialises straight into the caller's buffer when the
    // record is one piece, and keeps the data here only when it has to be cut).
    const std::vector<uint8_t> &data() const;
    const std::vector<uint32_t> &pieceStarts() const;

    // Stream bytes that `dataSize` data bytes take with the given piece list.
    static uint32_t framedSize(uint32_t dataSize, const std::vector<uint32_t> &pieces);

protected:
    // Writes exactly dataSize() bytes of fields. The base copies the data as read.
    virtual void serializeData(uint8_t *out);
    // Takes the fields out of rawData() after a read; false when the data are too short.
    virtual bool parseData();

    // Parses a record of fixed size: `read` takes the fields from a cursor over the data.
    template <typename Read> bool parseFixed(uint32_t size, Read read)
    {
        const std::vector<uint8_t> &bytes = data();
        Bytes::Cursor in(bytes.data(), bytes.size());
        read(in);
        m_dataSize = size;
        return !in.isShort();
    }

    // The stored data and piece list, made on first use: most records never need them, and
    // a sheet holds millions of records.
    std::vector<uint8_t> &rawData();
    std::vector<uint32_t> &pieces();

    uint16_t m_code;
    uint32_t m_dataSize;
    uint32_t m_recordSize;

private:
    struct Stored
    {
        std::vector<uint8_t> data;
        std::vector<uint32_t> pieces;
    };

    uint32_t frame(uint8_t *buffer) const;

    std::unique_ptr<Stored> m_stored;
};

} // namespace GExcel
