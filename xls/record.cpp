/*
 * Turns a record into bytes and back, splitting data too long for one record into CONTINUE records
 * and joining them again on reading. Reading gathers the data into one buffer, notes where each
 * CONTINUE began and then calls parseData. Writing asks dataSize and serializeData for the content
 * and cuts it at the noted places while they still fit, otherwise at every kMaxPieceSize bytes.
 * Storage for bytes and piece starts is made on first need, so a record without them stays small.
 */
#include "record.h"

#include "bytes.h"

#include <algorithm>
#include <cstring>

namespace GExcel {

using namespace Bytes;

Record::Record(uint16_t code, uint32_t dataSize)
    : m_code(code), m_dataSize(dataSize), m_recordSize(dataSize + 4)
{
}

Record::~Record() = default;

Record::Record(const Record &other)
    : m_code(other.m_code), m_dataSize(other.m_dataSize), m_recordSize(other.m_recordSize),
      m_stored(other.m_stored ? std::make_unique<Stored>(*other.m_stored) : nullptr)
{
}

Record &Record::operator=(const Record &other)
{
    if (this != &other) {
        m_code = other.m_code;
        m_dataSize = other.m_dataSize;
        m_recordSize = other.m_recordSize;
        m_stored = other.m_stored ? std::make_unique<Stored>(*other.m_stored) : nullptr;
    }
    return *this;
}

// Reading must not create storage, so a record that has none hands out a shared empty vector;
// rawData() is the call that creates it.
const std::vector<uint8_t> &Record::data() const
{
    static const std::vector<uint8_t> none;
    return m_stored ? m_stored->data : none;
}

const std::vector<uint32_t> &Record::pieceStarts() const
{
    static const std::vector<uint32_t> none;
    return m_stored ? m_stored->pieces : none;
}

std::vector<uint8_t> &Record::rawData()
{
    if (!m_stored)
        m_stored = std::make_unique<Stored>();
    return m_stored->data;
}

std::vector<uint32_t> &Record::pieces()
{
    if (!m_stored)
        m_stored = std::make_unique<Stored>();
    return m_stored->pieces;
}

namespace {

// The piece list kept from a read frames `n` data bytes only while it still fits them: starts in
// order within the data and no piece longer than a CONTINUE record carries. A record whose fields
// were re-sized since (or a class with a size of its own) is cut at the usual places instead.
const std::vector<uint32_t> &framing(const std::vector<uint32_t> &starts, uint32_t n)
{
    static const std::vector<uint32_t> none;
    uint32_t from = 0;
    // Starts 10 and 30 suit 40 data bytes, giving pieces of 10, 20 and 10, but are refused for 25
    // bytes because 30 lies past the end. Equal starts are allowed and stand for an empty piece.
    for (uint32_t start : starts) {
        if (start < from || start > n || start - from > Record::kMaxPieceSize)
            return none;
        from = start;
    }
    return n - from > Record::kMaxPieceSize ? none : starts;
}

} // namespace

// Each piece costs a 4-byte header. Rounding up gives two pieces for kMaxPieceSize + 1 bytes, and
// the minimum of one covers a record without data. A piece list holds only the starts after the
// first, hence the added one.
uint32_t Record::framedSize(uint32_t dataSize, const std::vector<uint32_t> &pieces)
{
    uint32_t count;
    if (pieces.empty())
        count = std::max<uint32_t>(1, (dataSize + kMaxPieceSize - 1) / kMaxPieceSize);
    else
        count = uint32_t(pieces.size()) + 1;
    return dataSize + 4 * count;
}

uint32_t Record::dataSize()
{
    return m_dataSize;
}

uint32_t Record::recordSize()
{
    const uint32_t n = dataSize();
    m_recordSize = framedSize(n, framing(pieceStarts(), n));
    return m_recordSize;
}

void Record::serializeData(uint8_t *out)
{
    // Copies no more than m_dataSize bytes; when fewer are stored, the rest of out is left as it
    // was.
    const std::vector<uint8_t> &bytes = data();
    if (!bytes.empty())
        std::memcpy(out, bytes.data(), std::min<size_t>(bytes.size(), m_dataSize));
}

bool Record::parseData()
{
    return true;
}

uint32_t Record::writeTo(uint8_t *buffer)
{
    const uint32_t n = dataSize();
    // The common case writes straight into the buffer, without a temporary copy or storage of its
    // own.
    if (pieceStarts().empty() && n <= kMaxPieceSize) {
        put16(buffer, m_code);
        put16(buffer + 2, uint16_t(n));
        serializeData(buffer + 4);
        m_recordSize = n + 4;
        return m_recordSize;
    }
    // The data is first built in a separate, zeroed buffer because serializeData may read the
    // stored bytes. Only then does it replace them, as frame() cuts up what is stored.
    std::vector<uint8_t> bytes(n, 0);
    serializeData(bytes.data());
    rawData().swap(bytes);
    m_recordSize = framedSize(n, framing(pieceStarts(), n));
    return frame(buffer);
}

uint32_t Record::frame(uint8_t *buffer) const
{
    uint8_t *p = buffer;
    const std::vector<uint8_t> &bytes = data();
    const uint32_t n = uint32_t(bytes.size());
    const std::vector<uint32_t> &starts = framing(pieceStarts(), n);
    // Writes length and bytes only; the record code must already stand before them. An empty piece
    // skips the copy, since the vector may have no memory to point to.
    auto piece = [&](uint32_t from, uint32_t to) {
        put16(p, uint16_t(to - from));
        if (to > from)
            std::memcpy(p + 2, bytes.data() + from, to - from);
        p += 2 + (to - from);
    };
    put16(p, m_code);
    p += 2;
    if (starts.empty()) {
        uint32_t off = 0;
        // The comparison is strict so that data of exactly two full pieces ends with the second
        // and no empty CONTINUE follows.
        while (n - off > kMaxPieceSize) {
            piece(off, off + kMaxPieceSize);
            off += kMaxPieceSize;
            put16(p, kContinueCode);
            p += 2;
        }
        piece(off, n);
    } else {
        uint32_t from = 0;
        for (uint32_t start : starts) {
            piece(from, start);
            put16(p, kContinueCode);
            p += 2;
            from = start;
        }
        piece(from, n);
    }
    return uint32_t(p - buffer);
}

// Returns the bytes consumed, CONTINUE records included, or 0 when the input is cut short or
// parseData refuses it. Except when the first record itself is incomplete, a 0 can leave the
// record already changed.
uint32_t Record::readFrom(const uint8_t *buffer, size_t available)
{
    if (available < 4)
        return 0;
    const uint16_t code = get16(buffer);
    uint32_t length = get16(buffer + 2);
    if (available < 4 + size_t(length))
        return 0;
    m_code = code;
    std::vector<uint8_t> &bytes = rawData();
    std::vector<uint32_t> &starts = pieces();
    bytes.assign(buffer + 4, buffer + 4 + length);
    starts.clear();
    uint32_t consumed = 4 + length;
    // A record of 100 bytes followed by a CONTINUE of 20 yields 120 data bytes, a single start at
    // 100 and 128 bytes consumed.
    while (available >= size_t(consumed) + 4 && get16(buffer + consumed) == kContinueCode) {
        length = get16(buffer + consumed + 2);
        if (available < size_t(consumed) + 4 + length)
            return 0;
        starts.push_back(uint32_t(bytes.size()));
        bytes.insert(bytes.end(), buffer + consumed + 4, buffer + consumed + 4 + length);
        consumed += 4 + length;
    }
    m_dataSize = uint32_t(bytes.size());
    m_recordSize = consumed;
    if (!parseData())
        return 0;
    // A class of a fixed size keeps only its own fields: the pieces of the read framed other data.
    if (m_dataSize != bytes.size())
        starts.clear();
    return consumed;
}

} // namespace GExcel
