/*
 * Converts the global records of a workbook stream between their fields and BIFF bytes. For each
 * record type dataSize() works out the length where it varies, serializeData() writes the fields
 * at fixed offsets and parseData() reads them back in the same order. The string table is the
 * involved one: its dataSize() also decides where the data is cut into pieces, and serializeData()
 * relies on those cuts. Workbook itself strings the records together, with recordSize() and
 * writeTo() going through the same members in the same order.
 */
#include "workbook.h"

#include "bytes.h"

#include <cstring>

namespace GExcel {

using namespace Bytes;

// ---------------------------------------------------------------- WINDOW1

Workbook::Window1::Window1() : Record(kCode, 18) {}

// The offsets must add up to the 18 bytes given to the constructor and follow the order in which
// parseData() reads.
void Workbook::Window1::serializeData(uint8_t *out)
{
    put16(out, horizontalPosition);
    put16(out + 2, verticalPosition);
    put16(out + 4, width);
    put16(out + 6, height);
    put16(out + 8, options);
    put16(out + 10, activeSheet);
    put16(out + 12, firstVisibleTab);
    put16(out + 14, selectedSheets);
    put16(out + 16, tabBarWidthRatio);
}

bool Workbook::Window1::parseData()
{
    return parseFixed(18, [this](Cursor &in) {
        horizontalPosition = in.u16();
        verticalPosition = in.u16();
        width = in.u16();
        height = in.u16();
        options = in.u16();
        activeSheet = in.u16();
        firstVisibleTab = in.u16();
        selectedSheets = in.u16();
        tabBarWidthRatio = in.u16();
    });
}

// ---------------------------------------------------------------- FONT

Workbook::Font::Font() : Record(kCode, 0)
{
    name.setWideText(u"Arial");
    recordSize();
}

// 14 fixed bytes plus the name. Arial as 16-bit text takes 2 + 10 bytes, so the default font has
// 26 bytes of data, 30 with the record header.
uint32_t Workbook::Font::dataSize()
{
    m_dataSize = 14 + name.byteSize();
    return m_dataSize;
}

void Workbook::Font::serializeData(uint8_t *out)
{
    put16(out, height);
    put16(out + 2, options);
    put16(out + 4, colourIndex);
    put16(out + 6, weight);
    put16(out + 8, escapement);
    put8(out + 10, underline);
    put8(out + 11, family);
    put8(out + 12, characterSet);
    put8(out + 13, reserved);
    name.writeTo(out + 14);
}

bool Workbook::Font::parseData()
{
    Cursor in(rawData().data(), rawData().size());
    height = in.u16();
    options = in.u16();
    colourIndex = in.u16();
    weight = in.u16();
    escapement = in.u16();
    underline = in.u8();
    family = in.u8();
    characterSet = in.u8();
    reserved = in.u8();
    return name.readFrom(in);
}

// ---------------------------------------------------------------- XF

Workbook::XF::XF() : Record(kCode, 20) {}

void Workbook::XF::serializeData(uint8_t *out)
{
    put16(out, fontIndex);
    put16(out + 2, formatIndex);
    put16(out + 4, protectionAndType);
    put8(out + 6, alignment);
    put8(out + 7, rotation);
    put8(out + 8, textProperties);
    put8(out + 9, usedAttributes);
    put32(out + 10, borderLines);
    put32(out + 14, borderColours);
    put16(out + 18, fill);
}

bool Workbook::XF::parseData()
{
    return parseFixed(20, [this](Cursor &in) {
        fontIndex = in.u16();
        formatIndex = in.u16();
        protectionAndType = in.u16();
        alignment = in.u8();
        rotation = in.u8();
        textProperties = in.u8();
        usedAttributes = in.u8();
        borderLines = in.u32();
        borderColours = in.u32();
        fill = in.u16();
    });
}

// ---------------------------------------------------------------- STYLE

Workbook::Style::Style() : Record(kCode, 4) {}

// A built-in style has two one-byte fields where a user-defined one has its name, so the length
// depends on the kind. serializeData() and parseData() branch on the same test and have to stay in
// step with it.
uint32_t Workbook::Style::dataSize()
{
    m_dataSize = isBuiltIn() ? 4 : 2 + name.byteSize();
    return m_dataSize;
}

void Workbook::Style::serializeData(uint8_t *out)
{
    put16(out, xfField);
    if (isBuiltIn()) {
        put8(out + 2, styleId);
        put8(out + 3, outlineLevel);
    } else {
        name.writeTo(out + 2);
    }
}

bool Workbook::Style::parseData()
{
    Cursor in(rawData().data(), rawData().size());
    // Comes before isBuiltIn(), since the top bit of this field marks a built-in style in BIFF.
    xfField = in.u16();
    if (isBuiltIn()) {
        styleId = in.u8();
        outlineLevel = in.u8();
        return !in.isShort();
    }
    return name.readFrom(in);
}

// ---------------------------------------------------------------- BOUNDSHEET

Workbook::BoundSheet::BoundSheet() : Record(kCode, 0)
{
    name.setText("Sheet1");
    recordSize();
}

// The length depends on the name alone, not on position, so sheet positions can be filled in after
// all sizes are known.
uint32_t Workbook::BoundSheet::dataSize()
{
    m_dataSize = 6 + name.byteSize();
    return m_dataSize;
}

void Workbook::BoundSheet::serializeData(uint8_t *out)
{
    put32(out, position);
    put8(out + 4, visibility);
    put8(out + 5, sheetType);
    name.writeTo(out + 6);
}

bool Workbook::BoundSheet::parseData()
{
    Cursor in(rawData().data(), rawData().size());
    position = in.u32();
    visibility = in.u8();
    sheetType = in.u8();
    return name.readFrom(in);
}

// ---------------------------------------------------------------- SST

Workbook::SharedStringTable::SharedStringTable() : Record(kCode, 8) {}

void Workbook::SharedStringTable::clear()
{
    totalCount = 0;
    distinctCount = 0;
    strings.clear();
    // The cuts belong to the strings just dropped and would not fit the next ones.
    pieces().clear();
}

uint32_t Workbook::SharedStringTable::dataSize()
{
    // Lays the strings out over pieces of at most 8224 bytes. A string that does not fit
    // is cut between characters; each further piece of it starts with its option byte. A
    // piece with fewer than 12 bytes left is closed, and the next string starts a new one.
    // A string that fills its piece exactly, or whose rest fills the last piece exactly, ends
    // there: an empty piece holding only a repeated option byte would make readers take that
    // byte for the next string's header.
    constexpr uint64_t kPiece = kMaxPieceSize;
    // The two counts at the front take 8 bytes. Sizes are summed in 64 bits and narrowed only at
    // the end. Offsets count data bytes alone, without the headers of the CONTINUE records that
    // carry the further pieces.
    uint64_t size = 8;
    uint64_t end = kPiece;
    pieces().clear();
    for (const LongUnicodeString &s : strings) {
        const uint64_t chars = s.characterBytes();
        const bool wide = s.isWide();
        // 3 bytes of header, the character count and the option byte, then the characters. A
        // string that ends right at the piece's end still fits.
        if (size + 3 + chars <= end) {
            size += 3 + chars;
            continue;
        }
        // With size 8215 and end 8224 only 9 bytes are left, so the next piece starts at 8215. The
        // string may fit there whole; if not, it goes on to be cut like any other.
        if (end - size < 12) {
            pieces().push_back(uint32_t(size));
            end = size + kPiece;
            if (size + 3 + chars <= end) {
                size += 3 + chars;
                continue;
            }
        }
        // The 3 header bytes are odd, so an even room would split a 16-bit character. Room for 20
        // bytes shrinks to 19: the header and 8 whole characters.
        if (wide && (end - size) % 2 == 0)
            end -= 1;
        pieces().push_back(uint32_t(end));
        // An 8-bit string of 10000 characters at offset 8 would end at 10011. Cut at 8224 it
        // leaves a rest of 1787, and with the repeated option byte the size becomes 8224 + 1 +
        // 1787 = 10012.
        uint64_t rest = size + 3 + chars - end;
        size = end;
        uint64_t pieceStart = end;
        // One byte of each further piece goes to the option byte. Of the 8223 left, 16-bit text
        // can use only an even number.
        const uint64_t capacity = wide ? 8222 : 8223;
        while (rest > capacity) {
            size += 1 + capacity;
            rest -= capacity;
            pieces().push_back(uint32_t(size));
            pieceStart = size;
        }
        size += 1 + rest;
        // The next string may use what remains of the last piece, which is measured from where
        // that piece began.
        end = pieceStart + kPiece;
    }
    m_dataSize = uint32_t(size);
    return m_dataSize;
}

// Writes the layout that dataSize() worked out, so dataSize() must have run since the strings last
// changed. pos and the piece starts are offsets into the same data, and piece points to the first
// start not yet passed.
void Workbook::SharedStringTable::serializeData(uint8_t *out)
{
    put32(out, totalCount);
    put32(out + 4, distinctCount);
    size_t pos = 8;
    size_t piece = 0;
    const std::vector<uint32_t> &starts = pieceStarts();
    const size_t pieceCount = starts.size();
    for (const LongUnicodeString &s : strings) {
        while (piece < pieceCount && starts[piece] <= pos)
            ++piece; // this string opens a new piece whole
        s.writeHeader(out + pos);
        pos += 3;
        const uint32_t bytes = s.characterBytes();
        uint32_t done = 0;
        while (done < bytes) {
            // Reached only while characters are still to be written. The repeated option byte
            // carries just the width; the other flags belong to the string's header.
            if (piece < pieceCount && starts[piece] == pos) {
                out[pos++] = s.option() & LongUnicodeString::kWide;
                ++piece;
                continue;
            }
            size_t chunk = bytes - done;
            // Stops the copy at the next piece, so that its option byte can go in before the
            // characters continue.
            if (piece < pieceCount && starts[piece] - pos < chunk)
                chunk = starts[piece] - pos;
            if (!s.isWide()) {
                std::memcpy(out + pos, s.text().data() + done, chunk);
            } else {
                // characterByte() is asked by byte number, not by character, so done counts bytes
                // for both widths.
                for (size_t i = 0; i < chunk; ++i)
                    out[pos + i] = s.characterByte(uint32_t(done + i));
            }
            pos += chunk;
            done += uint32_t(chunk);
        }
    }
}

// Rebuilds the strings from the joined data and the piece starts. Data that ends too early returns
// false and leaves the strings read so far in the table. As each string needs at least 3 bytes, a
// distinctCount that is too high ends the same way.
bool Workbook::SharedStringTable::parseData()
{
    const uint8_t *data = rawData().data();
    const size_t size = rawData().size();
    if (size < 8)
        return false;
    totalCount = get32(data);
    distinctCount = get32(data + 4);
    strings.clear();
    size_t pos = 8;
    size_t piece = 0;
    auto nextBoundary = [&]() -> size_t {
        return piece < pieces().size() ? pieces()[piece] : size;
    };
    for (uint32_t n = 0; n < distinctCount; ++n) {
        // Passes the starts that lie at or before this string, including those crossed while
        // skipping formatting runs. Here a new piece opens with a string header, not with an
        // option byte.
        while (piece < pieces().size() && pieces()[piece] <= pos)
            ++piece;
        if (pos + 3 > size)
            return false;
        const uint16_t count = get16(data + pos);
        const uint8_t option = data[pos + 2];
        pos += 3;
        uint16_t runs = 0;
        uint32_t extension = 0;
        if (option & LongUnicodeString::kRichText) {
            if (pos + 2 > size)
                return false;
            runs = get16(data + pos);
            pos += 2;
        }
        if (option & LongUnicodeString::kExtension) {
            if (pos + 4 > size)
                return false;
            extension = get32(data + pos);
            pos += 4;
        }
        // Characters that go on in a further piece follow that piece's own option byte,
        // which may change the width. A string that met 16-bit characters anywhere is kept
        // as 16-bit text; 8-bit characters widen without loss.
        bool wide = option & LongUnicodeString::kWide;
        bool anyWide = wide;
        std::u16string chars;
        chars.reserve(count);
        while (chars.size() < count) {
            if (pos >= size)
                return false;
            if (piece < pieces().size() && pieces()[piece] == pos) {
                wide = data[pos] & LongUnicodeString::kWide;
                anyWide = anyWide || wide;
                ++pos;
                ++piece;
                continue;
            }
            const size_t limit = nextBoundary();
            if (wide) {
                // A 16-bit character must lie whole inside its piece.
                if (pos + 2 > limit)
                    return false;
                chars.push_back(char16_t(get16(data + pos)));
                pos += 2;
            } else {
                chars.push_back(char16_t(data[pos]));
                pos += 1;
            }
        }
        // Formatting runs of 4 bytes each and the extension data follow the characters. They are
        // stepped over; only their sizes are passed to setParts().
        pos += 4 * size_t(runs) + extension;
        if (pos > size)
            return false;
        std::string narrow;
        if (anyWide) {
            strings.emplace_back();
            // The string may have begun as 8-bit text, so the wide flag is added to the option
            // byte to match the stored characters.
            strings.back().setParts(option | LongUnicodeString::kWide, runs, extension, {},
                                    std::move(chars));
        } else {
            // No piece was wide, so each character came from a single byte and the narrowing loses
            // nothing.
            narrow.reserve(chars.size());
            for (char16_t c : chars)
                narrow.push_back(char(c));
            strings.emplace_back();
            strings.back().setParts(option, runs, extension, std::move(narrow), {});
        }
    }
    m_dataSize = uint32_t(size);
    return true;
}

// ---------------------------------------------------------------- EXTSST

Workbook::ExtSST::ExtSST() : Record(kCode, 2) {}

uint32_t Workbook::ExtSST::dataSize()
{
    m_dataSize = 2 + 8 * uint32_t(buckets.size());
    return m_dataSize;
}

void Workbook::ExtSST::serializeData(uint8_t *out)
{
    put16(out, stringsPerBucket);
    uint8_t *p = out + 2;
    for (const Bucket &b : buckets) {
        put32(p, b.position);
        put16(p + 4, b.offset);
        put16(p + 6, b.reserved);
        p += 8;
    }
}

bool Workbook::ExtSST::parseData()
{
    Cursor in(rawData().data(), rawData().size());
    stringsPerBucket = in.u16();
    // The bucket count is not stored but follows from the length: 18 bytes give (18 - 2) / 8 = 2.
    // The test for 2 bytes keeps the unsigned subtraction from wrapping on shorter data.
    buckets.assign(rawData().size() >= 2 ? (rawData().size() - 2) / 8 : 0, Bucket{});
    for (Bucket &b : buckets) {
        b.position = in.u32();
        b.offset = in.u16();
        b.reserved = in.u16();
    }
    return !in.isShort();
}

// ---------------------------------------------------------------- record set

Workbook::Workbook() = default;

// Replaces the lists, so a repeated call does not add to them. The defaults take 4 * 30 + 21 * 24
// + 6 * 8 = 672 bytes in the stream.
void Workbook::addDefaultFormats()
{
    fonts.assign(4, Font());
    xfs.assign(21, XF());
    styles.assign(6, Style());
}

// The loops take references because sizing a record can update it: dataSize() stores the length,
// and for the string table the cuts as well.
uint32_t Workbook::recordSize()
{
    uint32_t size = bof.recordSize() + window1.recordSize();
    for (Font &f : fonts)
        size += f.recordSize();
    for (XF &x : xfs)
        size += x.recordSize();
    for (Style &s : styles)
        size += s.recordSize();
    for (BoundSheet &b : sheets)
        size += b.recordSize();
    size += sst.recordSize();
    size += eof.recordSize();
    return size;
}

// Writes no bounds checks of its own: the buffer must hold at least recordSize() bytes, and the
// positions in the BOUNDSHEET records must be set by now. Returns the number of bytes written. A
// record type added here has to be added to recordSize() too, or the sheet positions behind it
// shift.
uint32_t Workbook::writeTo(uint8_t *buffer)
{
    uint8_t *p = buffer;
    p += bof.writeTo(p);
    p += window1.writeTo(p);
    for (Font &f : fonts)
        p += f.writeTo(p);
    for (XF &x : xfs)
        p += x.writeTo(p);
    for (Style &s : styles)
        p += s.writeTo(p);
    for (BoundSheet &b : sheets)
        p += b.writeTo(p);
    p += sst.writeTo(p);
    p += eof.writeTo(p);
    return uint32_t(p - buffer);
}

} // namespace GExcel
