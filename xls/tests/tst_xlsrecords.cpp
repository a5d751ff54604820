/*
 * Tests single records of the .xls stream in memory: their exact bytes, their sizes, how long data
 * is split into CONTINUE pieces, and how numbers are packed. The usual path is to fill a record,
 * turn it into bytes with written(), compare these or their piece lengths, and read them into a
 * second record. Sizes are checked apart from the bytes because written() allocates its buffer
 * from recordSize(). Later tests feed in hand-written bytes, both unusual but valid framing and
 * damaged input, for which readFrom must return 0.
 */
#include "bof.h"
#include "rkvalue.h"
#include "workbook.h"
#include "worksheet.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using namespace GExcel;
using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;
using Formula = CellBlock::Formula;
using SST = Workbook::SharedStringTable;

namespace {

// Returns the record as it would stand in the stream, with its 4-byte header and any CONTINUE
// headers. The buffer is sized by recordSize(), so that must never be less than what writeTo
// writes. The result is cut to the count writeTo returns, so a size that was too large shows up as
// a shorter array.
QByteArray written(Record &r)
{
    QByteArray out(int(r.recordSize()), '\0');
    const uint32_t n = r.writeTo(reinterpret_cast<uint8_t *>(out.data()));
    out.resize(int(n));
    return out;
}

// Reads a little-endian 16-bit value. The casts to quint8 keep bytes above 0x7F from being
// sign-extended. The caller must make sure that at + 1 is inside the array.
quint16 u16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

// The CONTINUE pieces of a framed record: the data length of every piece in order.
QList<int> pieceLengths(const QByteArray &framed)
{
    // Every piece has a 4-byte header, code then length. The code of the first is not checked;
    // after it the walk goes on only while CONTINUE headers follow. Pieces of 3, 2 and 1 bytes
    // followed by another record give 3, 2, 1.
    QList<int> out;
    int at = 0;
    while (at + 4 <= framed.size()) {
        const int len = u16(framed, at + 2);
        out << len;
        at += 4 + len;
        if (at + 4 <= framed.size() && u16(framed, at) != Record::kContinueCode)
            break;
    }
    return out;
}

} // namespace

// For a test with a _data partner, Qt Test first runs the partner to fill a table and then the
// test once per row, where QFETCH takes the columns by name. Column names and types must therefore
// match in both.
class TestXlsRecords : public QObject
{
    Q_OBJECT

private slots:
    void bofBytes();
    void recordSizes();
    void continueFraming_data();
    void continueFraming();
    void readJoinsContinuePieces();
    void rewrittenRecordsFrameTheirOwnData_data();
    void rewrittenRecordsFrameTheirOwnData();
    void sharedStringPieces_data();
    void sharedStringPieces();
    void rkEncoding_data();
    void rkEncoding();
    void rkNeverLosesDigits();
    void formulaWithFollowers();
    void damagedRecordsAreRefused();
};

// Fixes the byte layout of the record that opens a stream. After code 0x0809 and length 16 come
// version 0x0600 and the stream type, 5 for the globals and 0x10 for a worksheet.
void TestXlsRecords::bofBytes()
{
    BOF globals(BOF::kWorkbookGlobals);
    QCOMPARE(written(globals).toHex(' '),
             QByteArray("09 08 10 00 00 06 05 00 a0 19 cd 07 c9 c0 00 00 06 03 00 00"));
    BOF sheet(BOF::kWorksheet);
    QCOMPARE(written(sheet).mid(4, 4).toHex(' '), QByteArray("00 06 10 00"));

    BOF back;
    const QByteArray bytes = written(sheet);
    // The return value counts the header too: 4 + 16 = 20.
    QCOMPARE(back.readFrom(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 20u);
    QCOMPARE(back.type, BOF::kWorksheet);
    QCOMPARE(back.historyFlags, 0xC0C9u);
}

// Checks fixed and computed sizes on records in their default state. dataSize() leaves out the
// 4-byte header and recordSize() includes it.
void TestXlsRecords::recordSizes()
{
    Workbook::Font font;
    QCOMPARE(font.dataSize(), 26u);
    QCOMPARE(font.recordSize(), 30u);
    // Skips the header and 14 bytes of fixed fields. The rest is the name: length 5, a flag of 1
    // for 16-bit text, and "Arial" in 10 bytes, so 14 + 2 + 10 = 26.
    QCOMPARE(written(font).mid(18).toHex(' '), QByteArray("05 01 41 00 72 00 69 00 61 00 6c 00"));

    Workbook::BoundSheet sheet;
    QCOMPARE(sheet.dataSize(), 14u);
    QCOMPARE(sheet.recordSize(), 18u);
    // The explicit length of 8 is needed because the literal contains a zero byte, the flag for
    // 8-bit text, where a plain C string would end.
    QCOMPARE(written(sheet).mid(10), QByteArray("\x06\x00Sheet1", 8));

    SST sst;
    // An empty table still has its two 4-byte counts.
    QCOMPARE(sst.dataSize(), 8u);
    QCOMPARE(sst.recordSize(), 12u);

    CellBlock::MulRK mulrk;
    mulrk.cells.resize(3);
    // Row, first column and last column take 2 bytes each and each cell takes 6, so 6 + 3 * 6 =
    // 24. MulBlank has 2 bytes per cell, so 6 + 3 * 2 = 12.
    QCOMPARE(mulrk.dataSize(), 24u);
    CellBlock::MulBlank mulblank;
    mulblank.xfs.resize(3);
    QCOMPARE(mulblank.dataSize(), 12u);
    mulblank.firstColumn = 4;
    const QByteArray mb = written(mulblank);
    // The last column is not stored in the object but worked out when writing: 4 + 3 - 1 = 6. It
    // is the final field of the record.
    QCOMPARE(u16(mb, mb.size() - 2), quint16(6)); // last column

    Workbook::Style style;
    QCOMPARE(written(style).toHex(' '), QByteArray("93 02 04 00 00 80 00 ff"));
    QCOMPARE(Workbook::XF().recordSize(), 24u);
    QCOMPARE(Workbook::Window1().recordSize(), 22u);
    QCOMPARE(Worksheet::Window2().recordSize(), 22u);
    QCOMPARE(Worksheet::Index().recordSize(), 24u);
}

// A piece carries at most 8224 data bytes. The rows sit at that limit, one byte past it, and
// across two full pieces with a rest.
void TestXlsRecords::continueFraming_data()
{
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("one piece") << 8224 << QList<int>{8224};
    QTest::newRow("one byte over") << 8225 << QList<int>{8224, 1};
    QTest::newRow("three pieces") << 2 * 8224 + 100 << QList<int>{8224, 8224, 100};
}

void TestXlsRecords::continueFraming()
{
    QFETCH(int, dataSize);
    QFETCH(QList<int>, pieces);
    Formula f; // 18 fixed bytes, then formula bytes copied unchanged
    // The 18 fixed bytes count towards dataSize, so the formula takes up the rest.
    f.formula.resize(size_t(dataSize - 18));
    // The pattern repeats every 256 bytes, and 8224 is not a multiple of that, so a byte lost or
    // added at a piece border does not go unnoticed.
    for (size_t i = 0; i < f.formula.size(); ++i)
        f.formula[i] = uint8_t(i * 7);
    // Each piece adds its own 4-byte header. For 16548 bytes in three pieces the record takes
    // 16560.
    QCOMPARE(f.recordSize(), uint32_t(dataSize + 4 * pieces.size()));
    const QByteArray bytes = written(f);
    QCOMPARE(bytes.size(), dataSize + 4 * int(pieces.size()));
    QCOMPARE(u16(bytes, 0), quint16(0x0006));
    QCOMPARE(pieceLengths(bytes), pieces);

    Formula back;
    QCOMPARE(back.readFrom(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())),
             uint32_t(bytes.size()));
    QVERIFY(back.formula == f.formula);
}

// The three pieces take 7 + 6 + 5 = 18 bytes. The record after them must be neither consumed nor
// joined to the data.
void TestXlsRecords::readJoinsContinuePieces()
{
    const QByteArray bytes = QByteArray::fromHex("3412 0300 616263 3c00 0200 6465 3c00 0100 66 0a00 0000");
    Record r;
    QCOMPARE(r.readFrom(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 18u);
    QCOMPARE(r.code(), quint16(0x1234));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.data().data()), int(r.data().size())),
             QByteArray("abcdef"));
    // Piece starts are offsets into the joined data. The first piece always starts at 0 and is not
    // listed, so lengths 3, 2 and 1 give 3 and 5.
    QCOMPARE(r.pieceStarts(), (std::vector<uint32_t>{3, 5}));
    QCOMPARE(r.recordSize(), 18u);
    // Written back along the same pieces.
    QCOMPARE(written(r), bytes.left(18));
}

// Rows pair the bytes read with the bytes expected on writing. The old piece borders may be kept
// only if they still cover exactly the data that the record writes now.
void TestXlsRecords::rewrittenRecordsFrameTheirOwnData_data()
{
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("rewritten");
    // A BOF read in two pieces is written back as the 16 bytes it holds, in one piece.
    QTest::newRow("fixed record read in pieces")
        << QByteArray::fromHex("0908 1000 0006 0500 a019 cd07 c9c0 0000 0603 0000 3c00 0400 01020304")
        << QByteArray::fromHex("0908 1000 0006 0500 a019 cd07 c9c0 0000 0603 0000");
    // The first piece alone has 20 bytes, more than the 16 a BOF keeps. The surplus and the
    // CONTINUE are dropped on writing.
    QTest::newRow("fixed record read longer, in pieces")
        << QByteArray::fromHex("0908 1400 0006 0500 a019 cd07 c9c0 0000 0603 0000 01020304 3c00 0100 ff")
        << QByteArray::fromHex("0908 1000 0006 0500 a019 cd07 c9c0 0000 0603 0000");
    // Pieces that frame exactly the record's own bytes stay as they were read.
    const QByteArray own = QByteArray::fromHex("0908 0400 0006 0500 3c00 0c00 a019 cd07 c9c0 0000 0603 0000");
    QTest::newRow("fixed record in pieces of its own size") << own << own;
    // Nothing but empty pieces.
    QTest::newRow("empty pieces") << QByteArray::fromHex("3412 0000 3c00 0000 3c00 0000")
                                  << QByteArray::fromHex("3412 0000 3c00 0000 3c00 0000");
}

void TestXlsRecords::rewrittenRecordsFrameTheirOwnData()
{
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, rewritten);
    std::unique_ptr<Record> r;
    // Only a BOF gives up bytes it does not know. A plain Record keeps its data as read, so the
    // type has to follow the code in the input.
    if (u16(read, 0) == BOF::kCode)
        r = std::make_unique<BOF>();
    else
        r = std::make_unique<Record>();
    // The return value covers all the input, including bytes that will not be written back, since
    // a reader needs it to find the next record.
    QCOMPARE(r->readFrom(reinterpret_cast<const uint8_t *>(read.constData()), size_t(read.size())),
             uint32_t(read.size()));
    QCOMPARE(r->recordSize(), uint32_t(rewritten.size()));
    QCOMPARE(written(*r), rewritten);
}

// The expected dataSize counts the option byte repeated where a string is cut but not the CONTINUE
// headers, so it equals the sum of the pieces. Each string takes a 3-byte header plus its
// characters, and the table starts with 8 bytes of counts.
void TestXlsRecords::sharedStringPieces_data()
{
    QTest::addColumn<QList<int>>("narrowLengths"); // 8-bit strings first
    QTest::addColumn<int>("wideLength");           // then one 16-bit string (0: none)
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<QList<int>>("continuationFirstBytes"); // first data byte of each CONTINUE

    // 100 bytes of room are even for 16-bit text: the piece ends one byte early (48
    // characters), and the rest follows the option byte 0x01.
    QTest::newRow("16-bit cut between characters")
        << QList<int>{8113} << 100 << 8328 << QList<int>{8223, 105} << QList<int>{0x01};
    // Eleven bytes left: the next string opens a new piece whole, header first.
    QTest::newRow("fewer than 12 bytes left")
        << QList<int>{8202, 20} << 0 << 8236 << QList<int>{8213, 23} << QList<int>{20};
    // A string that fills its new piece exactly stays whole there.
    QTest::newRow("string fills a piece exactly")
        << QList<int>{8202, 8221, 1} << 0 << 16441 << QList<int>{8213, 8224, 4} << QList<int>{0x1D, 0x01};
    // The rest of a cut string that fills the last piece exactly ends the string.
    QTest::newRow("8-bit rest fills a piece exactly")
        << QList<int>{16436, 2} << 0 << 16453 << QList<int>{8224, 8224, 5} << QList<int>{0x00, 0x02};
    // After 8 + 3 bytes there is room for 4106 characters, and the piece ends at 8223. The other
    // 4111 take 8222 bytes plus the option byte, again 8223, the most a piece of 16-bit text can
    // hold.
    QTest::newRow("16-bit rest fills a piece exactly")
        << QList<int>{} << 8217 << 16446 << QList<int>{8223, 8223} << QList<int>{0x01};
}

// Builds the table from the lengths in the row, checks where it is cut, and reads it back to see
// that cut strings are joined again without the option bytes.
void TestXlsRecords::sharedStringPieces()
{
    QFETCH(QList<int>, narrowLengths);
    QFETCH(int, wideLength);
    QFETCH(int, dataSize);
    QFETCH(QList<int>, pieces);
    QFETCH(QList<int>, continuationFirstBytes);

    SST sst;
    for (int i = 0; i < narrowLengths.size(); ++i) {
        // The offset i makes neighbouring strings start with different letters, so mixed-up
        // strings would show.
        std::string s(size_t(narrowLengths[i]), 'a');
        for (size_t k = 0; k < s.size(); ++k)
            s[k] = char('a' + (k + size_t(i)) % 26);
        sst.strings.emplace_back().setText(s);
    }
    if (wideLength) {
        std::u16string w(size_t(wideLength), u'\u0416');
        for (size_t k = 0; k < w.size(); ++k)
            w[k] = char16_t(0x0410 + k % 32);
        sst.strings.emplace_back().setWideText(w);
    }
    // Both counts are set by hand, as strings are added straight to the vector. Each string counts
    // as used once.
    sst.totalCount = sst.distinctCount = uint32_t(sst.strings.size());
    QCOMPARE(sst.dataSize(), uint32_t(dataSize));
    const QByteArray bytes = written(sst);
    QCOMPARE(pieceLengths(bytes), pieces);
    // Points at the header of the first CONTINUE, after the record's own header and first piece.
    // Its first data byte, 4 further on, tells the two kinds of cut apart: an option byte (0 or 1)
    // inside a string, or the low byte of the length where a new string starts. For 8221 = 0x201D
    // that is 0x1D.
    int at = 4 + pieces[0];
    for (int k = 1; k < pieces.size(); ++k) {
        QCOMPARE(u16(bytes, at), Record::kContinueCode);
        QCOMPARE(int(quint8(bytes[at + 4])), continuationFirstBytes[k - 1]);
        at += 4 + pieces[k];
    }

    SST back;
    QCOMPARE(back.readFrom(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())),
             uint32_t(bytes.size()));
    QCOMPARE(back.strings.size(), sst.strings.size());
    for (size_t i = 0; i < sst.strings.size(); ++i) {
        // The width is compared as well, since a string read back with the same characters but the
        // other width would be written differently.
        QCOMPARE(back.strings[i].isWide(), sst.strings[i].isWide());
        QVERIFY(back.strings[i].text() == sst.strings[i].text());
        QVERIFY(back.strings[i].wideText() == sst.strings[i].wideText());
    }
}

// An RK value is 32 bits wide: bit 0 says the number was multiplied by 100, bit 1 that the upper
// 30 bits are a signed integer. Without bit 1 they are the top bits of a double. Rows that are not
// packed expect an empty result.
void TestXlsRecords::rkEncoding_data()
{
    QTest::addColumn<bool>("integer");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("packed");
    QTest::addColumn<uint>("rk"); // checked when not 0

    // 5 shifted left by two is 20, and the integer bit makes it 22.
    QTest::newRow("integer 5") << true << 5.0 << true << 22u;
    QTest::newRow("integer 1") << true << 1.0 << true << 6u;
    QTest::newRow("integer -1") << true << -1.0 << true << 0xFFFFFFFEu;
    QTest::newRow("integer 2^29-1") << true << double((1 << 29) - 1) << true << 0u;
    QTest::newRow("integer -2^29") << true << double(-(1 << 29)) << true << 0u;
    QTest::newRow("integer 2^29 wraps") << true << double(1 << 29) << false << 0u;
    QTest::newRow("integer -2^29-1 wraps") << true << double(-(1 << 29) - 1) << false << 0u;
    QTest::newRow("integer 2^31-1") << true << 2147483647.0 << false << 0u;
    // 2.5 is stored as 250.0, whose upper half is 0x406F4000, with bit 0 set. 3.0 is stored as it
    // stands, with both flag bits clear.
    QTest::newRow("double 2.5") << false << 2.5 << true << 0x406F4001u;
    QTest::newRow("double 3.0") << false << 3.0 << true << 0x40080000u;
    QTest::newRow("double -0.75") << false << -0.75 << true << 0u;
    QTest::newRow("double 2.125 has three decimals") << false << 2.125 << false << 0u;
    // Times 100 this is 600025, an odd number that needs 19 mantissa bits after the leading one,
    // while the packed form keeps 18.
    QTest::newRow("double 6000.25 needs more mantissa") << false << 6000.25 << false << 0u;
    QTest::newRow("double 123456.78") << false << 123456.78 << false << 0u;
    QTest::newRow("double 1e10 beyond the test") << false << 1e10 << false << 0u;
    QTest::newRow("double NaN") << false << std::nan("") << false << 0u;
    QTest::newRow("double infinity") << false << std::numeric_limits<double>::infinity() << false << 0u;
}

// Runs one value through the integer or the double encoder. The table holds both kinds as double,
// so integers are cast back first.
void TestXlsRecords::rkEncoding()
{
    QFETCH(bool, integer);
    QFETCH(double, value);
    QFETCH(bool, packed);
    QFETCH(uint, rk);
    const std::optional<uint32_t> got =
        integer ? RkValue::fromInteger(int32_t(int64_t(value))) : RkValue::fromDouble(value);
    QCOMPARE(got.has_value(), packed);
    // With nothing packed there is nothing to decode, so NaN and infinity do not reach the
    // comparisons below.
    if (!got)
        return;
    if (rk)
        QCOMPARE(*got, uint32_t(rk));
    if (integer) {
        QVERIFY(RkValue::isInteger(*got));
        QCOMPARE(double(RkValue::integerValue(*got)), value);
    }
    // Both ways of decoding must give the value back, whichever of them a reader uses.
    QCOMPARE(RkValue::toDouble(*got), value);
    QCOMPARE(RkValue::toDoubleDividing(*got), value);
}

void TestXlsRecords::rkNeverLosesDigits()
{
    // Two-decimal amounts of every size: whatever gets packed must read back unchanged.
    std::mt19937 gen(14);
    // The generator has a fixed seed, so a failure can be repeated with the same standard library.
    std::uniform_int_distribution<int> cents(-20000000, 20000000);
    int packed = 0;
    for (int i = 0; i < 200000; ++i) {
        // Every third value is a whole number and the others have two decimals. All are then
        // divided by 1, 2, 4 or 8, which adds digits beyond the second decimal: 12345 with i = 1
        // gives 123.45 / 2 = 61.725.
        const double v = cents(gen) / (i % 3 == 0 ? 1.0 : 100.0) / double(1 << (i % 4));
        if (const auto rk = RkValue::fromDouble(v)) {
            ++packed;
            QCOMPARE(RkValue::toDoubleDividing(*rk), v);
            QCOMPARE(RkValue::toDouble(*rk), v);
        }
    }
    // Without this count an encoder that refused every value would pass the loop.
    QVERIFY(packed > 1000); // the form stays in use where it is exact
}

// A formula cell can be followed by a shared formula record and by a string record with its text
// result. Formula writes and reads them as one unit, and CellBlock must pick the Formula type from
// the code.
void TestXlsRecords::formulaWithFollowers()
{
    Formula f;
    f.row = 3;
    f.column = 2;
    // In BIFF8 a result whose top 16 bits are 0xFFFF is not a number, and a zero type byte means
    // that the text follows in a record of its own.
    f.result = 0xFFFF000000000000ull;
    f.formula = {1, 2, 3};
    f.subRecordCode = Formula::ShrFmla::kCode;
    f.shrFmla.firstRow = 3;
    f.shrFmla.lastRow = 9;
    f.shrFmla.formula = {7, 7};
    f.string.text = u"ok";
    // The size covers the formula and both followers: 25 + 14 + 8 = 47.
    QCOMPARE(f.recordSize(), (18u + 3 + 4) + (8u + 2 + 4) + (4u + 4));
    // Another record header is added so that the read must stop after the string by itself, not
    // because the input ends.
    const QByteArray bytes = written(f) + QByteArray::fromHex("0a000000");

    CellBlock holder;
    QCOMPARE(holder.readFrom(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())),
             f.recordSize());
    QCOMPARE(holder.code(), Formula::kCode);
    const Formula *back = holder.get<Formula>();
    QVERIFY(back);
    QCOMPARE(back->row, quint16(3));
    QCOMPARE(back->subRecordCode, Formula::ShrFmla::kCode);
    QCOMPARE(back->shrFmla.lastRow, quint16(9));
    QVERIFY(back->shrFmla.formula == f.shrFmla.formula);
    QVERIFY(back->string.text == u"ok");
    CellBlock copy = holder; // value semantics: the copy owns its own record
    // Different addresses show that the copy does not share its record with holder. The size check
    // then shows that the followers were copied too.
    QVERIFY(copy.get<Formula>() != back);
    QCOMPARE(copy.get<Formula>()->recordSize(), f.recordSize());
}

// A return value of 0 means that nothing was accepted. Each input breaks one rule: a length beyond
// the input, too little data for the type, or counts that contradict the data.
void TestXlsRecords::damagedRecordsAreRefused()
{
    auto read = [](Record &r, const QByteArray &b) {
        return r.readFrom(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()));
    };
    Record any;
    // Two bytes are not even a whole header.
    QCOMPARE(read(any, QByteArray::fromHex("0908")), 0u);
    QCOMPARE(read(any, QByteArray::fromHex("0908 1000 0006")), 0u);             // data cut short
    QCOMPARE(read(any, QByteArray::fromHex("fc00 0100 00 3c00 0500 0102")), 0u); // CONTINUE cut short
    BOF bof;
    QCOMPARE(read(bof, QByteArray::fromHex("0908 0400 00060500")), 0u);          // too short for a BOF
    SST sst;
    // The data after the counts is 3 bytes, enough for one empty string and not for 1000. The
    // count has to be checked against what is there.
    QCOMPARE(read(sst, QByteArray::fromHex("fc00 0b00 01000000 e8030000 010000")), 0u); // 1000 strings promised
    QCOMPARE(read(sst, QByteArray::fromHex("fc00 0c00 01000000 01000000 ff0000 41")), 0u); // 255 chars promised
    CellBlock::MulRK mulrk;
    // First column 5 and last column 2 would give a negative number of cells, although the record
    // has the length of one with a single cell.
    QCOMPARE(read(mulrk, QByteArray::fromHex("bd00 0c00 0000 0500 0000 00000000 0200")), 0u); // last < first
    CellBlock holder;
    const QByteArray unknown = QByteArray::fromHex("3412 0000");
    // The framing is valid and a plain Record would take it, but CellBlock accepts only codes of
    // cell records and stays at kNone.
    QCOMPARE(holder.readFrom(reinterpret_cast<const uint8_t *>(unknown.constData()), 4), 0u);
    QCOMPARE(holder.code(), CellBlock::kNone);
}

// Needs no application object, since these tests only work on bytes in memory.
QTEST_APPLESS_MAIN(TestXlsRecords)
#include "tst_xlsrecords.moc"
