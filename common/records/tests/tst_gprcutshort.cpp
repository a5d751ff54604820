// What every reader makes of a radargram whose header counts no trace: a version-2 recording
// never finished is restored from its whole records (whole positions of every channel), anything
// else is empty; the restored header counts those records and no label.
#include "cutshortrecording.h"

#include <QtTest>

#include <limits>

namespace {

qint64 start(qint32 samples) { return GprLayout::dataOffset(samples); }
qint64 record(qint32 samples, int version = 2) { return GprLayout::recordSize(samples, version); }

} // namespace

class TestGprCutShort : public QObject
{
    Q_OBJECT

private slots:
    void files_data();
    void files();
    void restoredHeader();
};

void TestGprCutShort::files_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("twoChannels");
    QTest::addColumn<bool>("endIsCreation");
    QTest::addColumn<int>("samples");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<bool>("unfinished");
    QTest::addColumn<qint64>("records");
    QTest::addColumn<bool>("restorable");

    QTest::newRow("one channel, whole records") << 2 << false << true << 8 << start(8) + 5 * record(8) << true << qint64(5) << true;
    QTest::newRow("one channel, part of a record after them")
        << 2 << false << true << 8 << start(8) + 5 * record(8) + 7 << true << qint64(5) << true;
    QTest::newRow("two channels, one channel's record of the last position")
        << 2 << true << true << 8 << start(8) + 7 * record(8) << true << qint64(6) << true;
    QTest::newRow("two channels, one record only") << 2 << true << true << 8 << start(8) + record(8) << true << qint64(0) << false;
    QTest::newRow("header and gain curve only") << 2 << false << true << 8 << start(8) << true << qint64(0) << false;
    QTest::newRow("shorter than the header") << 2 << false << true << 8 << qint64(100) << true << qint64(0) << false;
    // Finished with no trace: empty, never restored.
    QTest::newRow("finished, no trace") << 2 << false << false << 8 << start(8) + 5 * record(8) << false << qint64(0) << false;
    QTest::newRow("version 1") << 1 << false << true << 8 << start(8) + 5 * record(8, 1) << false << qint64(0) << false;
    QTest::newRow("no samples") << 2 << false << true << 0 << start(0) + 5 * record(0) << false << qint64(0) << false;
    // More positions than a reader counts in an int.
    QTest::newRow("beyond an int of positions")
        << 2 << false << true << 1 << start(1) + (qint64(std::numeric_limits<int>::max()) + 1) * record(1) << true
        << qint64(std::numeric_limits<int>::max()) + 1 << false;
}

void TestGprCutShort::files()
{
    QFETCH(int, version);
    QFETCH(bool, twoChannels);
    QFETCH(bool, endIsCreation);
    QFETCH(int, samples);
    QFETCH(qint64, fileSize);
    QFETCH(bool, unfinished);
    QFETCH(qint64, records);
    QFETCH(bool, restorable);

    GprFileHeader h;
    h.magic = GprLayout::kMagic;
    h.version = version;
    h.flags = twoChannels ? GprLayout::kFlagTwoChannels : 0;
    h.samples = samples;
    h.creationTime = 133000000000000000ULL;
    h.endTime = endIsCreation ? h.creationTime : h.creationTime + 1;
    const CutShortRecording cut = CutShortRecording::of(h, GprGeometry::of(h, fileSize));
    QCOMPARE(cut.unfinished, unfinished);
    QCOMPARE(cut.records, records);
    QCOMPARE(cut.tracesPerChannel, records / (twoChannels ? 2 : 1));
    QCOMPARE(cut.restorable(), restorable);
}

void TestGprCutShort::restoredHeader()
{
    GprFileHeader h;
    h.magic = GprLayout::kMagic;
    h.version = 2;
    h.flags = GprLayout::kFlagTwoChannels;
    h.samples = 16;
    h.labelCount = 3;
    h.creationTime = h.endTime = 133000000000000000ULL;
    const CutShortRecording cut = CutShortRecording::of(h, GprGeometry::of(h, start(16) + 9 * record(16) + 1));
    QVERIFY(cut.restorable());
    const GprFileHeader restored = cut.restoredHeader(h);
    QCOMPARE(restored.traceCount, 8);
    QCOMPARE(restored.labelCount, 0);
    QVERIFY(!restored.isUnfinished());
    QCOMPARE(cut.restoredLine(QStringLiteral("/d/a.gpr2")),
             QStringLiteral("/d/a.gpr2 is a recording that was cut short (its header counts no trace): restored from its 8 whole trace "
                            "records, 4 traces per channel"));
    QCOMPARE(cut.debugLines(QStringLiteral("/d/a.gpr2")),
             (QStringList{QStringLiteral("File is broken: /d/a.gpr2"), QStringLiteral("Traces size: %1, one trace size: 108, traces: 9")
                                                                           .arg(9 * record(16) + 1)}));
}

QTEST_GUILESS_MAIN(TestGprCutShort)
#include "tst_gprcutshort.moc"
