// What every reader makes of a radargram whose header counts no trace: a version-2 recording
// never finished is restored from its whole records that pass the record checks (whole positions
// of every channel), anything else is empty; photo bytes, labels or zeros after the records are
// never traces. A photo block and labels that lie whole after the records (a stop cut short) are
// kept; otherwise the labels the recording wrote beside its header when it began, and after them
// those of its label log, each whole record checked.
#include "cutshortrecording.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <sys/stat.h>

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

QByteArray records(const QList<GprLabelRecord> &labels)
{
    QByteArray bytes;
    for (const GprLabelRecord &l : labels)
        bytes += l.toBytes();
    return bytes;
}

QByteArray withByte(QByteArray bytes, qint64 at, char value)
{
    bytes[at] = value;
    return bytes;
}

CutShortRecording cutOf(QByteArray bytes, const QString &path = QString())
{
    const GprFileHeader h = GprFileHeader::fromBytes(bytes.constData());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(GprFileHeader::kSize);
    const CutShortRecording cut = CutShortRecording::of(h, GprGeometry::of(h, bytes.size()), buffer, path);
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
    void labelLog_data();
    void labelLog();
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
    const CutShortRecording cut = CutShortRecording::of(h, GprGeometry::of(h, fileSize), buffer, QString());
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
    const CutShortRecording cut = CutShortRecording::of(h, GprGeometry::of(h, start(1) + records * record(1)), buffer, QString());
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

void TestGprCutShort::labelLog_data()
{
    QTest::addColumn<QByteArray>("file");
    // What lies at the log's name: "bytes" (a file holding `log`), "none", "folder", "fifo", or
    // "link" (a link to a file holding `log`).
    QTest::addColumn<QString>("at");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QList<int>>("labelIds");
    QTest::addColumn<int>("fromLog");
    QTest::addColumn<QString>("note"); // the debug line's end saying why the log was not taken whole

    constexpr int S = 16;
    // The recording's labels in the order it made them: the channel parameters, then voice notes.
    const QList<GprLabelRecord> made{label(2, 100 << 8 | 3), label(3, 200 << 8 | 4), label(4, 0xFF00, "01 1"),
                                     label(5, 0xFF, "02 1"), label(6, 0xFF00, "01 2")};
    const QByteArray two = recording(true, S, 10, 2);
    const QByteArray log = records(made);
    const qint64 L = GprLabelRecord::kSize;
    const QList<int> all{2, 3, 4, 5, 6};

    QTest::newRow("no log") << two << "none" << QByteArray() << QList<int>{2, 3} << 0 << QString();
    QTest::newRow("whole log") << two << "bytes" << log << all << 3 << QString();
    QTest::newRow("empty log") << two << "bytes" << QByteArray() << QList<int>{2, 3} << 0 << QString();
    QTest::newRow("only the channel labels in the log") << two << "bytes" << log.left(2 * L) << QList<int>{2, 3} << 0
                                                        << QString();
    QTest::newRow("cut in its last record") << two << "bytes" << log.left(4 * L + 20) << QList<int>{2, 3, 4, 5} << 2
                                            << "it ends in a part of a record";
    // A power loss where the system had not yet written the end of the log.
    QTest::newRow("zeros after whole records") << two << "bytes" << log.left(3 * L) + QByteArray(2 * L, '\0')
                                               << QList<int>{2, 3, 4} << 1 << "record 3 is no label of this recording";
    QTest::newRow("zeros only") << two << "bytes" << QByteArray(5 * L, '\0') << QList<int>{2, 3} << 0
                                << "record 0 is no label of this recording";
    QTest::newRow("a label numbered otherwise") << two << "bytes" << records({made[0], made[1], made[2], label(7, 0xFF, "02 1")})
                                                << QList<int>{2, 3, 4} << 1 << "record 3 is no label of this recording";
    QTest::newRow("bytes after a text's end") << two << "bytes" << withByte(log, 3 * L + 8 + 10, 'x') << QList<int>{2, 3, 4} << 1
                                              << "record 3 is no label of this recording";
    QTest::newRow("a control character in a text") << two << "bytes" << withByte(log, 4 * L + 8 + 1, '\x07')
                                                   << QList<int>{2, 3, 4, 5} << 2 << "record 4 is no label of this recording";
    QTest::newRow("an object type") << two << "bytes" << withByte(log, 2 * L + 8 + 39, '\x01') << QList<int>{2, 3} << 0
                                    << "record 2 is no label of this recording";
    QTest::newRow("one record off its place") << two << "bytes" << log.mid(7) << QList<int>{2, 3} << 0
                                              << "record 0 is no label of this recording";
    // Only a regular file under the log's own name is read: no link followed, no pipe waited on.
    QTest::newRow("a link to a log") << two << "link" << log << QList<int>{2, 3} << 0 << "it cannot be read";
    QTest::newRow("a folder") << two << "folder" << QByteArray() << QList<int>{2, 3} << 0 << "it cannot be read";
    QTest::newRow("a pipe") << two << "fifo" << QByteArray() << QList<int>{2, 3} << 0 << "it cannot be read";
    // The labels beside the header stay as they are; the log's copies of them are not taken.
    QTest::newRow("channel labels that differ in the log")
        << two << "bytes" << records({label(2, 7), label(3, 8)}) + log.mid(2 * L) << all << 3 << QString();
    // Nothing beside the header (a write that failed there): the log has them all.
    QTest::newRow("no labels beside the header") << recording(true, S, 10) << "bytes" << log << all << 5 << QString();
    // A one-channel recording keeps its first voice note beside the header too.
    QTest::newRow("one channel") << recording(false, S, 5, 2) << "bytes" << log.left(4 * L) << QList<int>{2, 3, 4, 5} << 2
                                 << QString();
    // A stop cut short after it wrote the labels: they are read where they lie, the log is not.
    QTest::newRow("labels after the records") << two + tail(1, made.mid(0, 3)) << "bytes" << log << QList<int>{2, 3, 4} << 0
                                              << QString();
}

void TestGprCutShort::labelLog()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, at);
    QFETCH(QByteArray, log);
    QFETCH(QList<int>, labelIds);
    QFETCH(int, fromLog);
    QFETCH(QString, note);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString radargram = dir.filePath(QStringLiteral("x.gpr2"));
    const QString logName = dir.filePath(QStringLiteral("x.lbl"));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    if (at == QLatin1String("bytes"))
        QVERIFY(write(logName, log));
    else if (at == QLatin1String("link"))
        QVERIFY(write(dir.filePath(QStringLiteral("elsewhere")), log) && QFile::link(dir.filePath(QStringLiteral("elsewhere")), logName));
    else if (at == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(logName));
    else if (at == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(logName).constData(), 0600) == 0);

    const CutShortRecording cut = cutOf(file, radargram);
    QVERIFY(cut.restorable());
    QList<int> ids;
    for (const GprLabelRecord &l : cut.labels)
        ids << l.id;
    QCOMPARE(ids, labelIds);
    QCOMPARE(cut.labelsFromLog, fromLog);
    // Each label as the recording made it: the header's copies of the first ones, then the log's.
    const QList<GprLabelRecord> beside = cutOf(file).labels;
    for (qsizetype k = 0; k < cut.labels.size(); ++k) {
        const GprLabelRecord &expected = k < beside.size() ? beside[k] : GprLabelRecord::fromBytes(log.constData() + k * 48);
        QCOMPARE(cut.labels[k].toBytes(), expected.toBytes());
    }
    QCOMPARE(cut.restoredHeader(GprFileHeader::fromBytes(file.constData())).labelCount, qint32(labelIds.size()));
    // Reading changes nothing at the log's name.
    if (at == QLatin1String("bytes"))
        QCOMPARE(QFileInfo(logName).size(), qint64(log.size()));

    const QString lines = cut.debugLines(radargram).join(QLatin1Char('\n'));
    QCOMPARE(lines.contains(QStringLiteral("%1 labels kept from the label log %2").arg(fromLog).arg(logName)), fromLog > 0);
    if (note.isEmpty())
        QVERIFY2(!lines.contains(QStringLiteral("The label log")), qPrintable(lines));
    else
        QVERIFY2(lines.contains(QStringLiteral("The label log %1 is taken up to where %2").arg(logName, note)), qPrintable(lines));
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
