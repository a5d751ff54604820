// The checked geometry of a radargram file: well-formed headers give their records' places,
// hostile ones (counts that overflow 64 bits, negative or absurd numbers, cut files) a fault,
// before any reader sizes anything from them.
#include "gprgeometry.h"

#include <QtTest>

#include <algorithm>
#include <limits>

// Lets the fault enum travel through QVariant, which the test tables use for their values. It has
// to stand at global scope and before the first table that names the type.
Q_DECLARE_METATYPE(GprGeometry::Fault)

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// 1536 + 4S, 44 + 4S.
constexpr qint64 start(qint64 samples) { return 1536 + 4 * samples; }
// Expected sizes are worked out here rather than taken from the code under test, so a changed
// layout constant there shows up as a failure. With 64 samples version 2 gives 44 + 256 = 300
// bytes, any other version 36 + 256 = 292.
constexpr qint64 record(qint64 samples, int version = 2) { return (version == 2 ? 44 : 36) + 4 * samples; }

} // namespace

class TestGprGeometry : public QObject
{
    Q_OBJECT

private slots:
    void headers_data();
    void headers();
    void blocks_data();
    void blocks();
};

// The expected columns keep apart what the header claims and what the file holds: tracesPerChannel
// and recordsEnd follow from traceCount, recordsInFile from fileSize. With 64 samples the records
// start at 1536 + 256 = 1792, so ten of 300 bytes end at 4792.
void TestGprGeometry::headers_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("twoChannels");
    QTest::addColumn<int>("traceCount");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("endIsCreation");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<GprGeometry::Fault>("fault");
    QTest::addColumn<qint64>("tracesPerChannel");
    QTest::addColumn<qint64>("recordsInFile");
    QTest::addColumn<qint64>("recordsEnd");
    QTest::addColumn<bool>("unfinished");

    using F = GprGeometry::Fault;
    const qint64 ten = start(64) + 10 * record(64);
    // 100 bytes follow the last record: 4 for an empty photo block and 2 * 48 for labels. Dividing
    // into whole records drops them, 3100 / 300 = 10; a tail of 300 bytes or more would be counted
    // as further records.
    QTest::newRow("ten records, photo block and labels after them")
        << 2 << false << 10 << 64 << false << ten + 4 + 2 * 48 << F::None << qint64(10) << qint64(10) << ten << false;
    QTest::newRow("records end where the file ends") << 2 << false << 10 << 64 << false << ten << F::None << qint64(10)
                                                     << qint64(10) << ten << false;
    QTest::newRow("two channels share the records") << 2 << true << 10 << 64 << false << ten << F::None << qint64(5)
                                                    << qint64(10) << ten << false;
    // Nine records over two channels give 9 / 2 = 4 whole traces each, yet recordsEnd still
    // includes the ninth: 1792 + 9 * 300 = 4492. recordsInFile stays 10 because it is not capped
    // by the header's count.
    QTest::newRow("odd count of two channels") << 2 << true << 9 << 64 << false << ten << F::None << qint64(4) << qint64(10)
                                               << start(64) + 9 * record(64) << false;
    const qint64 v1 = start(64) + 10 * record(64, 1);
    QTest::newRow("version 1 records are shorter") << 1 << false << 10 << 64 << false << v1 << F::None << qint64(10)
                                                   << qint64(10) << v1 << false;
    // 4791 - 1792 = 2999 bytes hold 9 whole records, while recordsEnd keeps the 4792 that the
    // header asks for. That one byte of difference is the fault.
    QTest::newRow("cut one byte short") << 2 << false << 10 << 64 << false << ten - 1 << F::RecordsBeyondFile << qint64(10)
                                        << qint64(9) << ten << false;
    // Without a positive sample count there is no meaningful place or size for records, so
    // recordsInFile and recordsEnd are both 0, while tracesPerChannel still comes from the header.
    QTest::newRow("no samples") << 2 << false << 10 << 0 << false << ten << F::NoSamples << qint64(10) << qint64(0)
                                << qint64(0) << false;
    QTest::newRow("negative samples") << 2 << false << 10 << -1 << false << ten << F::NoSamples << qint64(10) << qint64(0)
                                      << qint64(0) << false;
    QTest::newRow("samples INT_MIN") << 2 << false << 10 << std::numeric_limits<int>::min() << false << ten << F::NoSamples
                                     << qint64(10) << qint64(0) << qint64(0) << false;
    // A negative count comes back as its unsigned 32-bit value, -5 as 4294967291, alongside the
    // fault. recordsEnd is kMax although 4294967291 * 300 would fit in 64 bits, so a caller
    // comparing it with a file size still sees it as beyond the end.
    QTest::newRow("negative record count") << 2 << false << -5 << 64 << false << ten << F::NegativeRecords
                                           << qint64(0xFFFFFFFBu) << qint64(10) << kMax << false;
    // INT_MIN read as unsigned is 2^31, and halving it for two channels gives 2^30. Halving before
    // the conversion would give a negative number.
    QTest::newRow("record count INT_MIN, two channels") << 2 << true << std::numeric_limits<int>::min() << 64 << false << ten
                                                        << F::NegativeRecords << qint64(0x40000000) << qint64(10) << kMax << false;
    // INT_MAX records of 2^30 samples: the size sum passes 2^63.
    QTest::newRow("INT_MAX records of 2^30 samples") << 2 << false << std::numeric_limits<int>::max() << (1 << 30) << false
                                                     << qint64(416) << F::RecordsBeyondFile << qint64(0x7FFFFFFF) << qint64(0)
                                                     << kMax << false;
    // 1.5e9 records of 1.6e9 samples: the product passes 2^63 by itself.
    QTest::newRow("record bytes beyond 64 bits") << 2 << false << 1500000000 << 0x60000000 << false << qint64(10695)
                                                 << F::RecordsBeyondFile << qint64(1500000000) << qint64(0) << kMax << false;
    // A record here takes about 2^33 bytes and the file has about 2^62, so some 537 million whole
    // records fit. Subtracting and dividing finds that number within 64 bits, where multiplying by
    // the claimed count would overflow.
    QTest::newRow("INT_MAX records and samples") << 2 << true << std::numeric_limits<int>::max()
                                                 << std::numeric_limits<int>::max() << false << kMax / 2
                                                 << F::RecordsBeyondFile << qint64(0x3FFFFFFF)
                                                 << (kMax / 2 - start(0x7FFFFFFF)) / record(0x7FFFFFFF) << kMax << false;
    // Just past 2^32 bytes: sizes are never worked out in 32 bits.
    const qint64 big = start(1000000) + 1100 * record(1000000);
    QTest::newRow("records past 4 GiB") << 2 << false << 1100 << 1000000 << false << big << F::None << qint64(1100)
                                        << qint64(1100) << big << false;
    // The header still says 0 records, so the count comes from the size: 1000 / 300 = 3, with 100
    // bytes of a partial record dropped. tracesPerChannel stays 0, which is why an unfinished file
    // has to be read by recordsInFile.
    QTest::newRow("unfinished recording counted from its size")
        << 2 << false << 0 << 64 << true << start(64) + 3 * record(64) + 100 << F::None << qint64(0) << qint64(3)
        << start(64) << true;
    // Even no records cannot start past the end of the file.
    QTest::newRow("unfinished recording inside its gain curve") << 2 << true << 0 << 64 << true << qint64(1600) << F::RecordsBeyondFile
                                                                << qint64(0) << qint64(0) << start(64) << true;
    // The records would start at 1536 + 2^32, far beyond the 416 bytes present, so the start alone
    // is enough for the fault.
    QTest::newRow("unfinished recording of 2^30 samples") << 2 << false << 0 << (1 << 30) << true << qint64(416) << F::RecordsBeyondFile
                                                          << qint64(0) << qint64(0) << start(1 << 30) << true;
    // An end time that differs from the creation time makes zero records a real answer: the size
    // has room for 10, but unfinished stays false and recordsEnd stays at the start, 1792.
    QTest::newRow("finished without records") << 2 << false << 0 << 64 << false << ten << F::None << qint64(0) << qint64(10)
                                              << start(64) << false;
    // Equal times and no records mark a recording as unfinished in version 2 alone. The shorter
    // record still applies to the count: 3000 / 292 = 10.
    QTest::newRow("version 1 is never unfinished") << 1 << false << 0 << 64 << true << ten << F::None << qint64(0)
                                                   << (ten - start(64)) / record(64, 1) << start(64) << false;
}

void TestGprGeometry::headers()
{
    QFETCH(int, version);
    QFETCH(bool, twoChannels);
    QFETCH(int, traceCount);
    QFETCH(int, samples);
    QFETCH(bool, endIsCreation);
    QFETCH(qint64, fileSize);

    GprFileHeader h;
    h.magic = GprLayout::kMagic;
    h.version = version;
    h.flags = twoChannels ? GprLayout::kFlagTwoChannels : 0;
    h.traceCount = traceCount;
    h.samples = samples;
    // Rows whose file ends right after the records expect no fault despite these two labels: room
    // for labels is a separate question, put to labelsFitAt.
    h.labelCount = 2;
    h.creationTime = 0x01D2030405060708ULL;
    h.endTime = endIsCreation ? h.creationTime : h.creationTime + 1;

    const GprGeometry g = GprGeometry::of(h, fileSize);
    QTEST(g.fault, "fault");
    QCOMPARE(g.fits(), g.fault == GprGeometry::Fault::None);
    QCOMPARE(g.channels, twoChannels ? 2 : 1);
    QTEST(g.tracesPerChannel, "tracesPerChannel");
    QTEST(g.recordsInFile, "recordsInFile");
    QTEST(g.recordsEnd(), "recordsEnd");
    QTEST(g.unfinished, "unfinished");
    // Rows with zero or negative samples expect NoSamples, and their dataStart and recordSize are
    // left unchecked because the formulas above mean nothing for them.
    if (samples > 0) {
        QCOMPARE(g.dataStart, start(samples));
        QCOMPARE(g.recordSize, record(samples, version));
    }
    // What fits lies within the file, and so does everything sized from it.
    if (g.fits())
        QVERIFY(g.recordsEnd() <= fileSize);
    // This has to hold for faulty headers too, since recordsInFile counts what is really there.
    // The zero case is let through first because dataStart itself may lie past the end, as with
    // 1792 in a file of 1600 bytes.
    QVERIFY(g.recordsInFile == 0 || g.dataStart + g.recordsInFile * g.recordSize <= fileSize);
}

// "fits" is about the items alone; "photosFit" also needs the 4-byte size word behind them. At
// offset 10000 zero items fit, but the word would end at 10004, so the two answers differ.
void TestGprGeometry::blocks_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("each");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<bool>("photosFit");

    // The file is 10000 bytes long.
    QTest::newRow("nothing at the end") << qint64(10000) << qint64(0) << qint64(24) << true << false;
    // 41 * 24 = 984 bytes end at 9984, and the size word at 9988, both within 10000. One more
    // record would end at 10008.
    QTest::newRow("up to the end") << qint64(9000) << qint64(41) << qint64(24) << true << true;
    QTest::newRow("one byte past the end") << qint64(9000) << qint64(42) << qint64(24) << false << false;
    QTest::newRow("negative count") << qint64(100) << qint64(-1) << qint64(24) << false << false;
    // The one row with the 48-byte size of a label record, and INT_MIN still fits the header's
    // 32-bit labelCount, so this row also reaches labelsFitAt.
    QTest::newRow("count INT_MIN") << qint64(100) << qint64(std::numeric_limits<int>::min()) << qint64(48) << false << false;
    QTest::newRow("negative size") << qint64(100) << qint64(1) << qint64(-5) << false << false;
    QTest::newRow("negative offset") << qint64(-100) << qint64(1) << qint64(24) << false << false;
    // Here the product overflows before the offset is added; in the next row the product is a mere
    // 24 and adding it to the offset overflows. A check that guards one step would miss the other.
    QTest::newRow("product beyond 64 bits") << qint64(100) << kMax / 2 << qint64(24) << false << false;
    QTest::newRow("sum beyond 64 bits") << kMax - 10 << qint64(1) << qint64(24) << false << false;
}

void TestGprGeometry::blocks()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, count);
    QFETCH(qint64, each);

    GprFileHeader h;
    h.version = 2;
    h.samples = 64;
    h.traceCount = 1;
    // The header stores the label count in 32 bits, so larger test counts are clamped. labelsFitAt
    // takes its count from the header, not as an argument, hence the later check that the clamp
    // changed nothing.
    h.labelCount = qint32(std::clamp<qint64>(count, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    const GprGeometry g = GprGeometry::of(h, 10000);
    QTEST(g.fitsAt(offset, count, each), "fits");
    // Photo records are 24 bytes and a size word of 4 follows them.
    if (each == GprPhotoRecord::kSize)
        QTEST(g.photoRecordsFitAt(offset, count), "photosFit");
    if (each == GprLabelRecord::kSize && h.labelCount == count)
        QTEST(g.labelsFitAt(offset), "fits");
}

QTEST_GUILESS_MAIN(TestGprGeometry)
#include "tst_gprgeometry.moc"
