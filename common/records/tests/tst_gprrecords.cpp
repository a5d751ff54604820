/*
 * Checks the byte-level form of the radargram structures: file header, trace header, label record
 * and photo block, along with the layout arithmetic around them. Most tests fill a structure, turn
 * it into bytes, compare those at fixed offsets and then read them back, so an error made alike in
 * writing and reading still shows. A shared header with telling values in its fields serves the
 * header tests. The photo block is also fed damaged bytes, which it must refuse while leaving its
 * output empty.
 */
#include "gprrecords.h"
#include "littleendian.h"

#include <QBuffer>
#include <QtTest>

#include <cstring>

namespace {

// Builds the damaged count, size and offset words. The cast to unsigned makes the shifts well
// defined for negative values: -8 becomes F8 FF FF FF.
QByteArray le32(qint32 v)
{
    QByteArray b(4, 0);
    for (int k = 0; k < 4; ++k)
        b[k] = char((quint32(v) >> (8 * k)) & 0xFF);
    return b;
}

// Fields get values that tell them apart, so two swapped fields or one shifted by a few bytes fail
// a comparison in headerOffsets. Changing a value here means changing the literal expected there.
GprFileHeader distinctHeader()
{
    GprFileHeader h;
    h.magic = GprLayout::kMagic;
    h.version = 2;
    // Many of the integer fields without a use here simply hold their own byte offset, so a
    // misplaced one tells where it belongs.
    h.reserved8 = 8;
    h.reserved12 = 12;
    h.reserved16 = 16;
    h.flags = GprLayout::kFlagTwoChannels | GprLayout::kFlagTiValues;
    h.traceCount = 123456;
    h.samples = 511;
    h.labelCount = 7;
    h.timeRange = 400;
    h.epsilon = 6.25f;
    h.step = 50;
    // The low half is negative on purpose: joining the halves with a sign-extended low word would
    // wipe out the high one.
    h.startValueLow = -2;
    h.startValueHigh = 0x01020304;
    h.startLongitude = 37.625;
    h.startLatitude = -55.75;
    h.reserved72 = 1.5;
    h.creationTime = 0x01D2030405060708ULL;
    // One more than the creation time, so the header counts as finished and the two neighbouring
    // times cannot be confused.
    h.endTime = 0x01D2030405060709ULL;
    h.antennaBase = 241;
    h.reserved100 = 100;
    h.signalStart = -1;
    h.constant108 = 2000.0f;
    h.gainScale = 33000.5f;
    h.reserved116 = 116;
    h.reserved120 = 120;
    h.constant124 = 300;
    h.constant128 = 301;
    h.recordingMode = 2;
    h.channelInfo = 136;
    // 808 packs both channel values above three zero bits: 808 / 8 = 101, whose low five bits are
    // 5 for the first channel and whose rest, 101 / 32, is 3 for the second.
    h.channelValues = (3 * 32 + 5) * 8;
    GprText::store(h.antennaName, "ANT-03", 40);
    GprText::store(h.operatorName, "\xC8\xE2\xE0\xED", 39);  // "Иван" in Windows-1251
    GprText::store(h.objectName, "road", 39);
    GprText::store(h.description[0], "one", 39);
    GprText::store(h.description[1], "two", 39);
    // Fills all 40 bytes and leaves no room for a terminator, the edge case that headerRoundTrip
    // decodes.
    GprText::store(h.description[2], QByteArray(40, 'x'), 40);
    for (int k = 0; k < 6; ++k)
        h.reserved384[k] = 384 + 4 * k;
    h.startCourse = -18000;
    for (int k = 0; k < 6; ++k)
        h.reserved410[k] = quint8(0xA0 + k);
    return h;
}

} // namespace

class TestGprRecords : public QObject
{
    Q_OBJECT

private slots:
    void headerOffsets();
    void headerRoundTrip();
    void headerHelpers();
    void traceHeaderLayout_data();
    void traceHeaderLayout();
    void traceHeaderWords();
    void labelRecord();
    void photoRecordBytes();
    void photoBlockRoundTrip();
    void photoBlockHostile_data();
    void photoBlockHostile();
    void layoutHelpers_data();
    void layoutHelpers();
    void courseEncoding_data();
    void courseEncoding();
};

// Offsets are written as literals so that the file format itself is pinned: reordering or resizing
// a field fails here even if writing and reading still agree.
void TestGprRecords::headerOffsets()
{
    const QByteArray b = distinctHeader().toBytes();
    QCOMPARE(b.size(), 416);
    QCOMPARE(le<quint32>(b, 0), 0xFEDCBA98u);
    // The raw bytes pin the byte order without relying on le, which the other numeric comparisons
    // go through.
    QCOMPARE(b.left(4), QByteArray("\x98\xBA\xDC\xFE", 4));
    QCOMPARE(le<qint32>(b, 4), 2);
    QCOMPARE(le<qint32>(b, 8), 8);
    QCOMPARE(le<qint32>(b, 12), 12);
    QCOMPARE(le<qint32>(b, 16), 16);
    QCOMPARE(le<qint32>(b, 20), 0x200400);
    QCOMPARE(le<qint32>(b, 24), 123456);
    QCOMPARE(le<qint32>(b, 28), 511);
    QCOMPARE(le<qint32>(b, 32), 7);
    QCOMPARE(le<qint32>(b, 36), 400);
    QCOMPARE(le<float>(b, 40), 6.25f);
    QCOMPARE(le<qint32>(b, 44), 50);
    QCOMPARE(le<qint32>(b, 48), -2);
    QCOMPARE(le<qint32>(b, 52), 0x01020304);
    QCOMPARE(le<double>(b, 56), 37.625);
    QCOMPARE(le<double>(b, 64), -55.75);
    QCOMPARE(le<double>(b, 72), 1.5);
    QCOMPARE(le<quint64>(b, 80), 0x01D2030405060708ULL);
    QCOMPARE(le<quint64>(b, 88), 0x01D2030405060709ULL);
    QCOMPARE(le<qint32>(b, 96), 241);
    QCOMPARE(le<qint32>(b, 100), 100);
    QCOMPARE(le<qint32>(b, 104), -1);
    QCOMPARE(le<float>(b, 108), 2000.0f);
    QCOMPARE(le<float>(b, 112), 33000.5f);
    QCOMPARE(le<qint32>(b, 116), 116);
    QCOMPARE(le<qint32>(b, 120), 120);
    QCOMPARE(le<qint32>(b, 124), 300);
    QCOMPARE(le<qint32>(b, 128), 301);
    QCOMPARE(le<qint32>(b, 132), 2);
    QCOMPARE(le<qint32>(b, 136), 136);
    QCOMPARE(le<qint32>(b, 140), (3 * 32 + 5) * 8);
    // Padding the expected text to 40 bytes also checks that the rest of the field is zero, not
    // leftover memory.
    QCOMPARE(b.mid(144, 40), QByteArray("ANT-03").leftJustified(40, '\0'));
    QCOMPARE(b.mid(184, 40), QByteArray("\xC8\xE2\xE0\xED").leftJustified(40, '\0'));
    QCOMPARE(b.mid(224, 40), QByteArray("road").leftJustified(40, '\0'));
    QCOMPARE(b.mid(264, 40), QByteArray("one").leftJustified(40, '\0'));
    QCOMPARE(b.mid(304, 40), QByteArray("two").leftJustified(40, '\0'));
    QCOMPARE(b.mid(344, 40), QByteArray(40, 'x'));
    for (int k = 0; k < 6; ++k)
        QCOMPARE(le<qint32>(b, 384 + 4 * k), 384 + 4 * k);
    // A 16-bit field: 408 + 2 + 6 reserved bytes end exactly at 416. The value is what
    // encodeCourse gives for 180.00 degrees.
    QCOMPARE(le<qint16>(b, 408), qint16(-18000));
    QCOMPARE(b.mid(410, 6), QByteArray("\xA0\xA1\xA2\xA3\xA4\xA5", 6));
}

void TestGprRecords::headerRoundTrip()
{
    const GprFileHeader h = distinctHeader();
    const QByteArray b = h.toBytes();
    const auto back = GprFileHeader::parse(b);
    QVERIFY(back.has_value());
    // Comparing the bytes written again covers the whole header at once: a field that parse drops
    // or misplaces changes the second output.
    QCOMPARE(back->toBytes(), b);
    // The low word -2 must enter as FFFFFFFE without its sign spreading, leaving 01020304 intact
    // above it.
    QCOMPARE(back->startValue(), qint64(0x01020304FFFFFFFELL));
    QCOMPARE(back->firstChannelValue(), 5);
    QCOMPARE(back->secondChannelValue(), 3);
    QCOMPARE(GprText::decode(back->operatorName), QStringLiteral("Иван"));
    // A field filled to the last byte has no terminator: the text is the whole field.
    QCOMPARE(GprText::decode(back->description[2]), QString(40, QLatin1Char('x')));

    // Too short to be a header.
    QVERIFY(!GprFileHeader::parse(b.left(415)).has_value());
}

// One header is changed step by step, so the order of the checks matters. Being unfinished takes
// three things together: version 2, no traces, and an end time equal to the creation time; each is
// shown to be needed.
void TestGprRecords::headerHelpers()
{
    GprFileHeader h = distinctHeader();
    QVERIFY(h.hasMagic());
    QVERIFY(h.twoChannels());
    QVERIFY(h.hasTiValues());
    QCOMPARE(h.traceHeaderSize(), 44);
    // With 511 samples the data starts at 1536 + 2044 = 3580, and a version 2 record takes 44 +
    // 2044 = 2088 bytes.
    QCOMPARE(h.dataOffset(), qint64(1536 + 4 * 511));
    QCOMPARE(h.recordSize(), qint64(44 + 4 * 511));
    QVERIFY(!h.isUnfinished());
    h.traceCount = 0;
    QVERIFY(!h.isUnfinished());  // end time differs from creation time
    h.endTime = h.creationTime;
    QVERIFY(h.isUnfinished());
    // Any version other than 2 is a version-1 file: shorter records, never "unfinished".
    h.version = 3;
    QCOMPARE(h.traceHeaderSize(), 36);
    QCOMPARE(h.recordSize(), qint64(36 + 4 * 511));
    QVERIFY(!h.isUnfinished());
    h.flags = 0;
    h.magic = 0x12345678;
    QVERIFY(!h.twoChannels());
    QVERIFY(!h.hasMagic());
}

void TestGprRecords::traceHeaderLayout_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("size");
    QTest::newRow("version 2") << 2 << 44;
    QTest::newRow("version 1") << 1 << 36;
    QTest::newRow("version 0 reads as 1") << 0 << 36;
}

// The same trace header is written in both versions. The version has to be passed both ways,
// because the bytes themselves carry no mark of it.
void TestGprRecords::traceHeaderLayout()
{
    QFETCH(int, version);
    QFETCH(int, size);
    GprTraceHeader t;
    t.time = 0x0102030405060708ULL;
    t.distance = -9;
    t.x = 3;
    t.y = 4;
    t.z = 5;
    t.channel = 2;
    t.labelId = 7;
    t.labelWord = 0x00110022;
    t.photoId = 9;
    t.tiWord = 10;
    const QByteArray b = t.toBytes(version);
    QCOMPARE(b.size(), size);
    QCOMPARE(le<quint32>(b, 0), 0x05060708u);  // FILETIME low word first
    QCOMPARE(le<quint32>(b, 4), 0x01020304u);
    const qint32 words[] = {-9, 3, 4, 5, 2, 7, 0x00110022, 9, 10};
    // Two words of time come first, so 44 / 4 - 2 = 9 words remain in version 2 and 36 / 4 - 2 = 7
    // in version 1, which stops before photoId and tiWord.
    for (int k = 0; k < size / 4 - 2; ++k)
        QCOMPARE(le<qint32>(b, 8 + 4 * k), words[k]);

    const GprTraceHeader back = GprTraceHeader::fromBytes(b.constData(), version);
    QCOMPARE(back.toBytes(version), b);
    // Version 1 has no place for these two fields, so they must come back as 0 rather than be read
    // from the samples behind the shorter header.
    QCOMPARE(back.photoId, version == 2 ? 9 : 0);
    QCOMPARE(back.tiWord, version == 2 ? 10 : 0);
}

void TestGprRecords::traceHeaderWords()
{
    GprTraceHeader t;
    // The first value shares labelWord with the label position, and the other two share tiWord.
    // Setting the position afterwards proves that it leaves the upper half alone: 300 is 012C,
    // giving FFFF012C. The set top bits would expose sign extension.
    t.setTiValues(0xFFFF, 0x8001, 0x1234);
    t.setLabelPosition(300);
    QCOMPARE(t.labelPosition(), 300);
    QCOMPARE(t.ti1(), quint16(0xFFFF));
    QCOMPARE(t.ti2(), quint16(0x8001));
    QCOMPARE(t.ti3(), quint16(0x1234));
    QCOMPARE(quint32(t.labelWord), 0xFFFF012Cu);
    QCOMPARE(quint32(t.tiWord), 0x80011234u);
    t.tiWord = 0x7;
    QCOMPARE(t.markerCode(), 3);

    // Pairs of stored channel and expected number: 1 and 11 mean the first channel, 2 and 22 the
    // second, and the other values tried give 0, including 12 and -1.
    const int cases[][2] = {{1, 1}, {2, 2}, {11, 1}, {22, 2}, {0, 0}, {3, 0}, {12, 0}, {-1, 0}};
    for (const auto &c : cases) {
        t.channel = c[0];
        QCOMPARE(t.channelNumber(), c[1]);
    }
}

void TestGprRecords::labelRecord()
{
    GprLabelRecord r;
    r.id = 2;
    // The colour field doubles as storage for two numbers: 400 * 256 + 26 = 102426 is read back as
    // a time range of 400 and an antenna type of 26.
    r.colour = (400 << 8) | 26;
    // The text is 40 bytes long, one more than is kept. The Z must be cut off, because the last
    // byte of the record, 8 + 39 = 47, holds the object type and would otherwise read as one.
    GprText::store(r.text, QByteArray(39, 'a') + 'Z', GprLabelRecord::kMaxTextBytes);
    const QByteArray b = r.toBytes();
    QCOMPARE(b.size(), 48);
    QCOMPARE(le<qint32>(b, 0), 2);
    QCOMPARE(le<qint32>(b, 4), (400 << 8) | 26);
    QCOMPARE(b.mid(8, 39), QByteArray(39, 'a'));
    QCOMPARE(b.at(47), '\0');

    const GprLabelRecord back = GprLabelRecord::fromBytes(b.constData());
    QCOMPARE(back.objectType(), 0);
    QCOMPARE(back.textString(), QString(39, QLatin1Char('a')));
    QCOMPARE(back.timeRangeValue(), 400);
    QCOMPARE(back.antennaTypeValue(), 26);

    // A layer object written by the viewer carries its type in byte 39.
    QByteArray obj = b;
    obj[47] = 4;
    QCOMPARE(GprLabelRecord::fromBytes(obj.constData()).objectType(), 4);
}

void TestGprRecords::photoRecordBytes()
{
    GprPhotoRecord r;
    r.id = 3;
    r.encoder = GprPhotoRecord::kJpegEncoder;
    r.offset = 0x10203;
    const QByteArray b = r.toBytes();
    // The record is 4 bytes of id, 16 of encoder and 4 of offset, 24 in all. The offset 0x10203
    // ends up as 03 02 01 00.
    QCOMPARE(b.toHex(), QByteArray("03000000" "01f47c55" "041a" "d311" "9a730000f81ef32e" "03020100"));
    const GprPhotoRecord back = GprPhotoRecord::fromBytes(b.constData());
    QCOMPARE(back.id, 3);
    QVERIFY(back.encoder == GprPhotoRecord::kJpegEncoder);
    QCOMPARE(back.offset, 0x10203);
}

void TestGprRecords::photoBlockRoundTrip()
{
    GprPhotoBlock empty;
    // With no records the block is its zero count and nothing more: the image size word is left
    // out as well, so a reader must not look for one.
    QCOMPARE(empty.toBytes(), QByteArray(4, '\0'));

    GprPhotoBlock block;
    block.jpegData = QByteArray("AAAAABBB");
    block.records = {{1, GprPhotoRecord::kJpegEncoder, 0}, {2, GprPhotoRecord::kJpegEncoder, 5}};
    QByteArray bytes = block.toBytes();
    // Count, two records, size word and images make 4 + 48 + 4 + 8 = 64 bytes, which puts the size
    // word at 52 and the images at 56.
    QCOMPARE(bytes.size(), 4 + 2 * 24 + 4 + 8);
    QCOMPARE(le<qint32>(bytes, 0), 2);
    QCOMPARE(le<qint32>(bytes, 52), 8);
    QCOMPARE(bytes.mid(56), QByteArray("AAAAABBB"));

    // Labels follow the block in a file: the reader must stop right after it.
    bytes += "tail";
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    GprPhotoBlock back;
    QString error;
    QVERIFY2(GprPhotoBlock::readFrom(buf, &back, &error), qPrintable(error));
    QCOMPARE(buf.pos(), qint64(bytes.size() - 4));
    QCOMPARE(back.records.size(), 2);
    // Records store no length: an image runs to the next record's offset, here 0 to 5, and the
    // last one to the end of the data, 5 to 8. An index past the last record gives an empty array.
    QCOMPARE(back.image(0), QByteArray("AAAAA"));
    QCOMPARE(back.image(1), QByteArray("BBB"));
    QCOMPARE(back.image(2), QByteArray());
    QCOMPARE(back.indexOfId(2), 1);
    QCOMPARE(back.indexOfId(5), -1);

    QByteArray zero(4, '\0');
    QBuffer zb(&zero);
    zb.open(QIODevice::ReadOnly);
    // The target still holds two records from the read before, so this also shows that a
    // successful read replaces old contents. The error argument may be omitted.
    QVERIFY(GprPhotoBlock::readFrom(zb, &back));
    QVERIFY(back.records.isEmpty());
}

// Most rows damage one valid block of 64 bytes in a single place, so each refusal can be traced to
// that place. Its records start at 4 and 28, its size word at 52 and its images at 56.
void TestGprRecords::photoBlockHostile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    GprPhotoBlock good;
    good.jpegData = QByteArray("AAAAABBB");
    good.records = {{1, GprPhotoRecord::kJpegEncoder, 0}, {2, GprPhotoRecord::kJpegEncoder, 5}};
    const QByteArray ok = good.toBytes();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("count cut") << QByteArray("\x01\x00", 2);
    QTest::newRow("negative count") << le32(-1) + QByteArray(100, '\0');
    QTest::newRow("huge count") << le32(0x7FFFFFFF) + QByteArray(100, '\0');
    // 30 bytes end two bytes into the second record, although the count promises both in full.
    QTest::newRow("records cut") << ok.left(30);
    QTest::newRow("size missing") << ok.left(52);
    QTest::newRow("images cut") << ok.left(ok.size() - 1);
    QByteArray bigSize = ok;
    bigSize.replace(52, 4, le32(1 << 30));
    QTest::newRow("size beyond file") << bigSize;
    QByteArray negSize = ok;
    negSize.replace(52, 4, le32(-8));
    QTest::newRow("negative size") << negSize;
    QByteArray badOffset = ok;
    // The second record's offset field sits at 4 + 24 + 20 = 48. The images have 8 bytes, so an
    // offset of 9 lies outside them.
    badOffset.replace(4 + 24 + 20, 4, le32(9));
    QTest::newRow("offset past images") << badOffset;
    QByteArray backwards = ok;
    // Both offsets lie within the 8 image bytes, but the first image would run from 6 to 5, a
    // length of -1.
    backwards.replace(4 + 20, 4, le32(6));
    QTest::newRow("offsets backwards") << backwards;
}

void TestGprRecords::photoBlockHostile()
{
    QFETCH(QByteArray, bytes);
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    GprPhotoBlock block;
    // Old data is planted so that the checks below prove a failed read empties the block; a caller
    // that ignores the result finds no leftover images.
    block.jpegData = "stale";
    QString error;
    QVERIFY(!GprPhotoBlock::readFrom(buf, &block, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(block.records.isEmpty());
    QVERIFY(block.jpegData.isEmpty());
}

void TestGprRecords::layoutHelpers_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("version");
    QTest::addColumn<qint64>("records");
    // The start is 3580 for 511 samples, and the literals 2088 and 2080 below are the record sizes
    // of versions 2 and 1.
    const qint64 d511 = 1536 + 4 * 511;
    QTest::newRow("six records") << d511 + 6 * 2088 << 511 << 2 << qint64(6);
    QTest::newRow("half record dropped") << d511 + 6 * 2088 + 1000 << 511 << 2 << qint64(6);
    QTest::newRow("no records") << d511 << 511 << 2 << qint64(0);
    // 2000 - 3580 is negative, and the count has to be held at 0 rather than follow it.
    QTest::newRow("inside gain curve") << qint64(2000) << 511 << 2 << qint64(0);
    QTest::newRow("version 1 records") << d511 + 4 * 2080 << 511 << 1 << qint64(4);
    QTest::newRow("zero samples") << qint64(100000) << 0 << 2 << qint64(0);
    QTest::newRow("negative samples") << qint64(100000) << -5 << 2 << qint64(0);
}

void TestGprRecords::layoutHelpers()
{
    QFETCH(qint64, fileSize);
    QFETCH(int, samples);
    QFETCH(int, version);
    QFETCH(qint64, records);
    QCOMPARE(GprLayout::recordCountFromFileSize(fileSize, samples, version), records);
    // The palette runs from white at 0 to black at 255, with equal components: entry 1 is 255 - 1
    // = FE in each. These checks do not depend on the row.
    QCOMPARE(GprLayout::colourEntry(0), 0xFFFFFFu);
    QCOMPARE(GprLayout::colourEntry(255), 0u);
    QCOMPARE(GprLayout::colourEntry(1), 0xFEFEFEu);
}

void TestGprRecords::courseEncoding_data()
{
    QTest::addColumn<int>("hundredths");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("179.99") << 17999 << 17999;
    // A signed 16-bit field cannot hold 35999, so courses from 180.00 degrees up are stored less a
    // full turn: 18000 - 36000 = -18000. Exactly 180 already falls on the negative side.
    QTest::newRow("180.00") << 18000 << -18000;
    QTest::newRow("180.01") << 18001 << -17999;
    QTest::newRow("359.99") << 35999 << -1;
    // A value already negative must pass through unchanged, so encoding a stored course again does
    // no harm.
    QTest::newRow("negative stays") << -500 << -500;
}

void TestGprRecords::courseEncoding()
{
    QFETCH(int, hundredths);
    QFETCH(int, stored);
    QCOMPARE(int(GprLayout::encodeCourse(hundredths)), stored);
}

QTEST_GUILESS_MAIN(TestGprRecords)
#include "tst_gprrecords.moc"
