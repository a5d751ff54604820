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
    m_recordSize = framedSize(dataSize(), m_pieces);
    return m_recordSize;
}

void Record::serializeData(uint8_t *out)
{
    if (!m_data.empty())
        std::memcpy(out, m_data.data(), std::min<size_t>(m_data.size(), m_dataSize));
}

bool Record::parseData()
{
    return true;
}

uint32_t Record::writeTo(uint8_t *buffer)
{
    const uint32_t n = dataSize();
    if (m_pieces.empty() && n <= kMaxPieceSize) {
        put16(buffer, m_code);
        put16(buffer + 2, uint16_t(n));
        serializeData(buffer + 4);
        m_recordSize = n + 4;
        return m_recordSize;
    }
    std::vector<uint8_t> bytes(n, 0);
    serializeData(bytes.data());
    m_data.swap(bytes);
    m_recordSize = framedSize(n, m_pieces);
    return frame(buffer);
}

uint32_t Record::frame(uint8_t *buffer) const
{
    uint8_t *p = buffer;
    const uint32_t n = uint32_t(m_data.size());
    auto piece = [&](uint32_t from, uint32_t to) {
        put16(p, uint16_t(to - from));
        std::memcpy(p + 2, m_data.data() + from, to - from);
        p += 2 + (to - from);
    };
    put16(p, m_code);
    p += 2;
    if (m_pieces.empty()) {
        uint32_t off = 0;
        while (n - off > kMaxPieceSize) {
            piece(off, off + kMaxPieceSize);
            off += kMaxPieceSize;
            put16(p, kContinueCode);
            p += 2;
        }
        piece(off, n);
    } else {
        uint32_t from = 0;
        for (uint32_t start : m_pieces) {
            piece(from, start);
            put16(p, kContinueCode);
            p += 2;
            from = start;
        }
        piece(from, n);
    }
    return uint32_t(p - buffer);
}

uint32_t Record::readFrom(const uint8_t *buffer, size_t available)
{
    if (available < 4)
        return 0;
    const uint16_t code = get16(buffer);
    uint32_t length = get16(buffer + 2);
    if (available < 4 + size_t(length))
        return 0;
    m_code = code;
    m_data.assign(buffer + 4, buffer + 4 + length);
    m_pieces.clear();
    uint32_t consumed = 4 + length;
    while (available >= size_t(consumed) + 4 && get16(buffer + consumed) == kContinueCode) {
        length = get16(buffer + consumed + 2);
        if (available < size_t(consumed) + 4 + length)
            return 0;
        m_pieces.push_back(uint32_t(m_data.size()));
        m_data.insert(m_data.end(), buffer + consumed + 4, buffer + consumed + 4 + length);
        consumed += 4 + length;
    }
    m_dataSize = uint32_t(m_data.size());
    m_recordSize = consumed;
    return parseData() ? consumed : 0;
}

} // namespace GExcel
