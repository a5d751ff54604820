// What every reader makes of a radargram whose header counts no trace: a version-2 recording
// never finished is restored from its whole records that pass the record checks (whole positions
// of every channel), anything else is empty; photo bytes, labels or zeros after the records are
// never traces. A photo block and labels that lie whole after the records (a stop cut short) are
// kept; otherwise the labels the recording wrote beside its header when it began.
#include "cutshortrecording.h"

#include <QBuffer>
#include <QtTest>

#include <limits>

namespace {

constexpr quint64 kCreated = 133000000000000000ULL;

qint64 start(qint32 samples) { return GprLayout::dataOffset(samples); }
qint64 record(qint32 samples, int version = 2) { return GprLayout::recordSize(samples, version); }

GprFileHeader unfinishedHeader(bool twoChannels, int samples, int version = 2)
{
    GprFileHeader h;
    h.magic = GprLayout::kMagic;
    h.version = version;
    h.flags = twoChannels ? GprLayout::kFlagTwoChannels : 0;
    h.samples = samples;
    h.creationTime = h.endTime = kCreated;
    return h;
}

GprLabelRecord label(int id, int colour, const QByteArray &text = QByteArray())
{
    GprLabelRecord l;
    l.id = id;
    l.colour = colour;
    GprText::store(l.text, text, GprLabelRecord::kMaxTextBytes);
    return l;
}

// A recording as the writer leaves it while it runs: its header, the channel-parameter labels
// beside it (`startLabels` of them), the gain curve and `records` records whose channel words
// alternate 1, 2 (or are all 1).
QByteArray recording(bool twoChannels, int samples, qint64 records, int startLabels = 0)
{
    QByteArray bytes(start(samples), '\0');
    unfinishedHeader(twoChannels, samples).writeTo(bytes.data());
    for (int k = 0; k < startLabels; ++k)
        label(k + 2, (100 + k) << 8 | 3).writeTo(bytes.data() + GprLayout::kStartLabelsOffset + k * GprLabelRecord::kSize);
    for (qint64 r = 0; r < records; ++r) {
        GprTraceHeader t;
        t.time = kCreated + quint64(r);
        t.channel = twoChannels ? int(r % 2) + 1 : 1;
        QByteArray rec(record(samples), '\x11');
        t.writeTo(rec.data());
        bytes += rec;
    }
    return bytes;
}

// What a stop writes after the records: the photo block and the labels.
QByteArray tail(int photos, const QList<GprLabelRecord> &labels)
{
    GprPhotoBlock block;
    for (int k = 0; k < photos; ++k) {
        GprPhotoRecord r;
        r.id = k + 1;
        r.encoder = GprPhotoRecord::kJpegEncoder;
        r.offset = qint32(block.jpegData.size());
        block.records.append(r);
        // Any bytes stand for the JPEG image; among them words that look like channel numbers.
        block.jpegData += QByteArray("\xFF\xD8\x01\x00\x00\x00\x02\x00\x00\x00", 10).repeated(300);
    }
    QByteArray bytes = block.toBytes();
    for (const GprLabelRecord &l : labels)
        bytes += l.toBytes();
    return bytes;
}

QByteArray withRecord(QByteArray file, qint64 index, int samples, int channelWord)
{
    char *p = file.data() + start(samples) + index * record(samples);
    GprTraceHeader t = GprTraceHeader::fromBytes(p);
    t.channel = channelWord;
    t.writeTo(p);
    return file;
}

QByteArray zeroed(QByteArray file, qint64 from, qint64 size)
{
    file.replace(from, size, QByteArray(size, '\0'));
    return file;
}

CutShortRecording cutOf(QByteArray bytes)
{
    const GprFileHeader h = GprFileHeader::fromBytes(bytes.constData());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(GprFileHeader::kSize);
    const CutShortRecording cut = CutShortRecording::of(h, GprGeometry::of(h, bytes.size()), buffer);
    // The reader goes on from where it was.
    [&] { QCOMPARE(buffer.pos(), qint64(GprFileHeader::kSize)); }();
    return cut;
}

} // namespace

class TestGprCutShort : public QObject
{
    Q_OBJECT

private slots:
    void files_data();
    void files();
    void beyondAnInt();
    void recordChecks_data();
    void recordChecks();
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

    QByteArray bytes = recording(twoChannels, qMax(samples, 1), 8);
    bytes.resize(fileSize, '\x33');
    GprFileHeader h = unfinishedHeader(twoChannels, samples, version);
    h.endTime = endIsCreation ? h.creationTime : h.creationTime + 1;
    if (bytes.size() >= GprFileHeader::kSize)
        h.writeTo(bytes.data());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const CutShortRecording cut = CutShortRecording::of(h, GprGeometry::of(h, fileSize), buffer);
    QCOMPARE(cut.unfinished, unfinished);
    QCOMPARE(cut.records, records);
    QCOMPARE(cut.tracesPerChannel, records / (twoChannels ? 2 : 1));
    QCOMPARE(cut.restorable(), restorable);
}

void TestGprCutShort::beyondAnInt()
{
    // More positions than a reader counts in an int: not restored, and not read to find out.
    const GprFileHeader h = unfinishedHeader(false, 1);
    QByteArray none;
    QBuffer buffer(&none);
    buffer.open(QIODevice::ReadOnly);
    const qint64 records = qint64(std::numeric_limits<int>::max()) + 1;
    const CutShortRecording cut = CutShortRecording::of(h, GprGeometry::of(h, start(1) + records * record(1)), buffer);
    QCOMPARE(cut.records, records);
    QVERIFY(!cut.restorable());
}

void TestGprCutShort::recordChecks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("recordsChecked");
    QTest::addColumn<qint64>("records");
    QTest::addColumn<bool>("tailKept");
    QTest::addColumn<QList<int>>("labelIds");

    constexpr int S = 16;
    const QList<GprLabelRecord> stopLabels{label(2, 100 << 8 | 3), label(3, 200 << 8 | 4), label(4, 0xFF00, "01 1"),
                                           label(5, 0xFF, "02 1")};
    const QByteArray two = recording(true, S, 10, 2);
    const QByteArray photos = tail(3, stopLabels);

    QTest::newRow("records only, labels beside the header")
        << two << qint64(10) << qint64(10) << false << QList<int>{2, 3};
    QTest::newRow("a recording of an earlier version, nothing beside the header")
        << recording(true, S, 10) << qint64(10) << qint64(10) << false << QList<int>{};
    // Killed during the stop, after it wrote the photos and the labels: the file reads whole.
    QTest::newRow("stop cut short after the photos and labels")
        << two + photos << qint64(10) << qint64(10) << true << QList<int>{2, 3, 4, 5};
    QTest::newRow("stop cut short after the photos and labels, no photo")
        << two + tail(0, stopLabels) << qint64(10) << qint64(10) << true << QList<int>{2, 3, 4, 5};
    // Part of them: the photo bytes are no traces, and the labels are those of the start.
    QTest::newRow("stop cut short inside the photo block")
        << two + photos.left(photos.size() / 2) << qint64(10) << qint64(10) << false << QList<int>{2, 3};
    QTest::newRow("stop cut short inside the labels")
        << two + photos.left(photos.size() - 20) << qint64(10) << qint64(10) << false << QList<int>{2, 3};
    // A power loss on a file system that does not order an append: zeros where the system had
    // not yet written.
    QTest::newRow("zeros in place of the photo block")
        << two + QByteArray(photos.size(), '\0') << qint64(10) << qint64(10) << false << QList<int>{2, 3};
    QTest::newRow("zeros in place of the last records")
        << zeroed(two, start(S) + 6 * record(S), 4 * record(S)) << qint64(6) << qint64(6) << false << QList<int>{2, 3};
    QTest::newRow("zeros in place of a record mid-way, whole records after them")
        << zeroed(two, start(S) + 3 * record(S), record(S)) << qint64(3) << qint64(2) << false << QList<int>{2, 3};
    QTest::newRow("a record's channel word names no channel")
        << withRecord(two, 7, S, 5) << qint64(7) << qint64(6) << false << QList<int>{2, 3};
    QTest::newRow("a channel recorded twice in a row")
        << withRecord(two, 4, S, 2) << qint64(4) << qint64(4) << false << QList<int>{2, 3};
    QTest::newRow("the words 11 and 22 name the channels")
        << withRecord(withRecord(two, 0, S, 11), 1, S, 22) << qint64(10) << qint64(10) << false << QList<int>{2, 3};
    QTest::newRow("one channel whose records carry either channel number")
        << withRecord(recording(false, S, 5, 1), 2, S, 2) << qint64(5) << qint64(5) << false << QList<int>{2};
    // A second record after the photo block and labels is no tail of a stop.
    QTest::newRow("photo block and labels followed by more")
        << two + photos + QByteArray(48, '\x02') << qint64(10) << qint64(10) << false << QList<int>{2, 3};
    QTest::newRow("labels numbered otherwise than the recording numbers them")
        << two + tail(1, {label(2, 1), label(4, 2)}) << qint64(10) << qint64(10) << false << QList<int>{2, 3};
}

void TestGprCutShort::recordChecks()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, recordsChecked);
    QFETCH(qint64, records);
    QFETCH(bool, tailKept);
    QFETCH(QList<int>, labelIds);

    const CutShortRecording cut = cutOf(file);
    QVERIFY(cut.unfinished);
    QCOMPARE(cut.recordsChecked, recordsChecked);
    QCOMPARE(cut.records, records);
    QCOMPARE(cut.tailKept, tailKept);
    QList<int> ids;
    for (const GprLabelRecord &l : cut.labels)
        ids << l.id;
    QCOMPARE(ids, labelIds);
    QCOMPARE(cut.labelBytes().size(), labelIds.size() * GprLabelRecord::kSize);
    QCOMPARE(cut.restoredHeader(GprFileHeader::fromBytes(file.constData())).labelCount, qint32(labelIds.size()));
    if (recordsChecked < cut.recordsInFile)
        QVERIFY(cut.debugLines(QStringLiteral("a.gpr2")).join(QLatin1Char('\n')).contains(QStringLiteral("no record of this recording")));
}

void TestGprCutShort::restoredHeader()
{
    QByteArray file = recording(true, 16, 9, 2);
    file += QByteArray(1, '\x11');
    GprFileHeader h = GprFileHeader::fromBytes(file.constData());
    h.labelCount = 3;
    h.writeTo(file.data());
    const CutShortRecording cut = cutOf(file);
    QVERIFY(cut.restorable());
    const GprFileHeader restored = cut.restoredHeader(h);
    QCOMPARE(restored.traceCount, 8);
    QCOMPARE(restored.labelCount, 2);
    QVERIFY(!restored.isUnfinished());
    QCOMPARE(cut.labels.at(1).timeRangeValue(), 101);
    QCOMPARE(cut.restoredLine(QStringLiteral("/d/a.gpr2")),
             QStringLiteral("/d/a.gpr2 is a recording that was cut short (its header counts no trace): restored from its 8 whole trace "
                            "records, 4 traces per channel"));
    QCOMPARE(cut.debugLines(QStringLiteral("/d/a.gpr2")),
             (QStringList{QStringLiteral("File is broken: /d/a.gpr2"),
                          QStringLiteral("Traces size: %1, one trace size: 108, traces: 9").arg(9 * record(16) + 1),
                          QStringLiteral("2 labels kept from the start of the recording")}));
}

QTEST_GUILESS_MAIN(TestGprCutShort)
#include "tst_gprcutshort.moc"
