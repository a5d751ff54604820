/*
 * Checks a CGpr2Writer by driving it through whole recordings and then reading the bytes it left
 * on the disk. Each test builds a writer, calls begin, feeds it made-up traces, labels and photos,
 * and compares the file at fixed offsets, often with a second opinion from a Python script and the
 * project's own record readers. Most data functions supply rows for the test of the same name, and
 * the tests share one temporary folder, where the name suffix keeps their files apart. Full disks
 * are imitated by an injected free-space answer, by /dev/full or by a process-wide file-size
 * limit, which has to be lifted again before the results are checked.
 */
#include "cutshortrecording.h"
#include "filetime.h"
#include "gpr2writer.h"
#include "littleendian.h"
#include "limitedchild.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

#include <vector>

namespace {

// Opens the file anew on each call, so the result is what has reached the file at that moment and
// not what a writer still holds in memory. A file that cannot be opened gives the same empty array
// as an empty one; the size checks in the callers tell them apart from a good file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Amplitudes that differ from trace to trace and sample to sample.
std::vector<float> amplitudes(int samples, int trace)
{
    // Trace 1, sample 0 gives 1000 * 0.5 - 100 = 400, and sample 1 gives 400.5. With the small
    // trace numbers used here, each value is a multiple of one half that a float holds exactly, so
    // values and sums can be compared after a round trip without rounding.
    std::vector<float> a(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        a[size_t(i)] = float(trace * 1000 + i) * 0.5f - 100.0f;
    return a;
}

// Derives the fields from the trace number, so that a record found at the wrong place shows up by
// its content. Label and photo ids are left at their defaults; a test that needs one sets it
// before writing the trace.
GprTraceHeader traceHeader(int trace, int channel)
{
    GprTraceHeader t;
    // FILETIME counts steps of 100 ns, so 10000 places the traces one millisecond apart.
    t.time = 0x01D9000000000000ULL + quint64(trace) * 10000;
    t.distance = trace * 10;
    t.x = trace;
    t.y = -trace;
    t.z = 7;
    t.channel = channel;
    return t;
}

// The summary of the independent Python reader; fails the test when it rejects the file.
QJsonObject pythonCheck(const QString &path)
{
    // Runs the script as a separate process and takes its standard output as one JSON object. A
    // failure gives an empty object, in which a missing key reads as 0, false or an empty array,
    // so only an expected value other than these, or a check with isEmpty, proves that the reader
    // accepted the file.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VX_TEST_SOURCE_DIR "/gpr2_check.py"), path});
    // The exit code means something only once the process has ended, so the wait comes first; a
    // process that never started also fails here.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << "gpr2_check.py:" << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The seed shifts the red and blue channels, so two seeds give different pictures. The masks keep
// each channel within 0 to 255 at any size.
QImage testImage(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7 + seed) & 255, (y * 5) & 255, (x + y + seed * 40) & 255));
    return img;
}

// The start of a two-channel recording of 8 samples a trace, as VX_Scan makes it: its channels'
// parameter labels (ids 2 and 3), then six records.
void recordingStart(CGpr2Writer &w)
{
    // The colour word of a channel-parameter label carries two numbers: the low byte and the part
    // above it. (200 << 8) | 3 is 51203 and reads back as time range 200 and antenna type 3. The
    // check macros return from this helper only, so a caller has to ask QTest::currentTestFailed()
    // before it goes on.
    QCOMPARE(w.appendTextLabel(QString(), (200 << 8) | 3), 2);
    QCOMPARE(w.appendTextLabel(QString(), (150 << 8) | 4), 3);
    // k % 2 + 1 alternates channels 1 and 2, so the six records form three complete pairs.
    for (int k = 0; k < 6; ++k) {
        const std::vector<float> a = amplitudes(8, k);
        QVERIFY(w.writeTrace(traceHeader(k, k % 2 + 1), a.data(), 8));
    }
}

// Sizes for the 511-sample test. The traces start after a 512-byte header, 256 palette entries of
// 4 bytes and one gain float per sample: 1536 + 2044 = 3580. A record is a 44-byte header and its
// samples: 44 + 2044 = 2088.
const qint64 kSamples = 511;
const qint64 kData511 = 1536 + 4 * kSamples;
const qint64 kRec511 = 44 + 4 * kSamples;

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot once for each
// row of its _data partner. A new test needs a declaration here, or it will not run.
class TestGpr2Writer : public QObject
{
    Q_OBJECT

private slots:
    void fileName_data();
    void fileName();
    void beginWritesStart_data();
    void beginWritesStart();
    void rejectedBegin_data();
    void rejectedBegin();
    void twoChannelRecords();
    void labelTexts_data();
    void labelTexts();
    void photoBlock();
    void courseValues_data();
    void courseValues();
    void channelInfoAndHeaderRewrites();
    void finishedVersusUnfinished();
    void startLabelsBesideTheHeader();
    void labelLogWhileRecording();
    void labelLogRefused_data();
    void labelLogRefused();
    void labelLogWriteRefused();
    void lifecycle();
    void removeLastTrace_data();
    void removeLastTrace();
    void gatheringFollowsFreeSpace();
    void droppedWriterKeepsAcceptedTraces();
    void slowRecordingReachesTheDisk_data();
    void slowRecordingReachesTheDisk();
    void gainValues();
    void fullDevice_data();
    void fullDevice();
    void shortTraceWrite_data();
    void shortTraceWrite();
    void tailAtTheLimit_data();
    void tailAtTheLimit();
    void freeSpaceSeam_data();
    void freeSpaceSeam();
    void markerFixUp();

private:
    // Lives as long as the test object, so files stay readable after the writer that made them is
    // gone, and the folder is removed at the end.
    QTemporaryDir dir;
    QString prefix() const { return dir.path() + QStringLiteral("/P000_"); }
};

void TestGpr2Writer::fileName_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");
    // The 7 milliseconds do not appear in the expected names, which resolve to whole seconds. Two
    // writers with the same prefix and suffix made within one second therefore get the same name.
    const QDateTime t(QDate(2018, 3, 2), QTime(9, 5, 3, 7));
    QTest::newRow("time") << "/d/P000_" << "" << t << "/d/P000_02.03.2018_09.05.03.gpr2";
    QTest::newRow("time and suffix") << "/d/P" << "ch1" << t << "/d/P02.03.2018_09.05.03_ch1.gpr2";
    // Without a valid time both the date part and the suffix are left out, which gives a caller a
    // fixed name. Other tests rely on this to know the path in advance.
    QTest::newRow("null time") << "/d/import" << "ch1" << QDateTime() << "/d/import.gpr2";
    QTest::newRow("no separator added") << "rel" << "" << t << "rel02.03.2018_09.05.03.gpr2";
}

void TestGpr2Writer::fileName()
{
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    QCOMPARE(CGpr2Writer::makeFileName(prefix, suffix, time), expected);
    // The static function and the constructor have to agree, since callers may work out the name
    // before any writer exists.
    const CGpr2Writer w(prefix, suffix, 16, 10, 0, time, true);
    QCOMPARE(w.fileName(), expected);
    QVERIFY(!QFile::exists(expected));  // the constructor opens nothing
}

void TestGpr2Writer::beginWritesStart_data()
{
    QTest::addColumn<bool>("byDistance");
    QTest::addColumn<int>("samples");
    QTest::addColumn<float>("gain");
    QTest::addColumn<int>("flags");
    QTest::newRow("by distance") << true << 512 << 40.0f << 0;
    // An odd sample count with several flag bits: the flags word has to reach the header
    // unchanged, and the size 1536 + 4 * 511 = 3580 is no multiple of 8.
    QTest::newRow("by time, two channels, TI") << false << 511 << 1.0f << 0x200400;
    // With one sample the curve's divisor, samples - 1, would be zero. The curve then holds just
    // 1.0, and the gain of 7 appears in the header alone.
    QTest::newRow("one sample") << true << 1 << 7.0f << 0;
}

void TestGpr2Writer::beginWritesStart()
{
    QFETCH(bool, byDistance);
    QFETCH(int, samples);
    QFETCH(float, gain);
    QFETCH(int, flags);
    // Taken before begin, so the creation time in the header cannot be earlier than this.
    const quint64 before = CGpr2Writer::currentFileTime();
    CGpr2Writer w(prefix(), QStringLiteral("begin"), samples, 25, flags, QDateTime::currentDateTime(), byDistance);
    // Set before begin, because the header read back below is the one begin writes, and it has to
    // contain this value at offset 40.
    w.setEpsilon(9.0f);
    // The arguments are the format version, the number of staging blocks and the end value of the
    // gain curve. Zero blocks means writing straight to the file, so the start can be read back
    // here without finish.
    QVERIFY(w.begin(2, 0, gain));
    QVERIFY(w.isOpen());
    const QByteArray b = readFile(w.fileName());
    // Header, palette and gain curve, and no record yet: 3584 bytes for 512 samples and 1540 for
    // one.
    QCOMPARE(b.size(), 1536 + 4 * samples);
    QCOMPARE(le<quint32>(b, 0), 0xFEDCBA98u);
    QCOMPARE(le<qint32>(b, 4), 2);
    QCOMPARE(le<qint32>(b, 20), flags);
    // A trace count of zero and, below, an end time equal to the creation time are what mark a
    // recording as unfinished until finish fills them in.
    QCOMPARE(le<qint32>(b, 24), 0);
    QCOMPARE(le<qint32>(b, 28), samples);
    QCOMPARE(le<qint32>(b, 32), 0);
    QCOMPARE(le<qint32>(b, 36), 0);
    QCOMPARE(le<float>(b, 40), 9.0f);
    QCOMPARE(le<qint32>(b, 44), 25);
    const quint64 created = le<quint64>(b, 80);
    // The order is tested first because the difference is unsigned: an earlier creation time would
    // wrap round to a huge number. 50,000,000 steps of 100 ns make 5 seconds.
    QVERIFY(created >= before && created - before < 50'000'000ULL);  // within 5 s
    QCOMPARE(le<quint64>(b, 88), created);
    // The FILETIME is UTC: it reads back as the current UTC clock fields.
    const QDateTime asUtc = FileTime::toDateTime(created, Qt::UTC);
    QVERIFY(qAbs(asUtc.secsTo(QDateTime::currentDateTimeUtc())) < 5);
    QCOMPARE(le<float>(b, 108), 2000.0f);
    QCOMPARE(le<float>(b, 112), gain);
    QCOMPARE(le<qint32>(b, 124), 300);
    QCOMPARE(le<qint32>(b, 128), 300);
    QCOMPARE(le<qint32>(b, 132), byDistance ? 2 : 1);
    // Everything not named above is zero.
    QByteArray masked = b.left(512);
    for (int off : {0, 4, 20, 28, 40, 44, 80, 84, 88, 92, 108, 112, 124, 128, 132})
        masked.replace(off, 4, QByteArray(4, '\0'));
    QCOMPARE(masked, QByteArray(512, '\0'));
    // The palette is a grey ramp from white to black: entry 0 is 0xFFFFFF, entry 1 is 0xFEFEFE and
    // entry 255 is 0.
    for (int k = 0; k < 256; ++k)
        QCOMPARE(le<quint32>(b, 512 + 4 * k), quint32(0xFFFFFF - k * 0x010101));
    QCOMPARE(le<float>(b, 1536), 1.0f);
    // The curve rises in a straight line from 1.0 at the first sample to the gain at the last.
    // With 512 samples and gain 40, sample 256 holds 39 * 256 / 511 + 1, about 20.54. One sample
    // has no second point, and the formula would divide by zero.
    if (samples > 1) {
        QCOMPARE(le<float>(b, 1536 + 4 * (samples - 1)), gain);
        const int mid = samples / 2;
        QCOMPARE(le<float>(b, 1536 + 4 * mid), (gain - 1.0f) * float(mid) / float(samples - 1) + 1.0f);
    }
    QVERIFY(w.finish());
}

void TestGpr2Writer::rejectedBegin_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("samples");
    // An empty path stands for the test's own folder. These rows fail on their arguments; the last
    // one has good arguments and fails on the folder.
    QTest::newRow("version 1") << QString() << 1 << 16;
    QTest::newRow("version 3") << QString() << 3 << 16;
    QTest::newRow("no samples") << QString() << 2 << 0;
    QTest::newRow("missing folder") << QStringLiteral("/no/such/folder/x_") << 2 << 16;
}

void TestGpr2Writer::rejectedBegin()
{
    QFETCH(QString, path);
    QFETCH(int, version);
    QFETCH(int, samples);
    // The null time makes the name independent of the clock, so the rows in the shared folder all
    // use one path. A file left behind by one row would make the existence check fail.
    CGpr2Writer w(path.isEmpty() ? prefix() + QStringLiteral("rejected") : path, QString(), samples, 10, 0,
                  QDateTime(), true);
    QVERIFY(!w.begin(version, 0, 1.0f));
    QVERIFY(!w.isOpen());
    QVERIFY(!w.errorString().isEmpty());
    QVERIFY(!QFile::exists(w.fileName()));
    const std::vector<float> a = amplitudes(16, 0);
    // After a failed begin the writer has to behave as one that was never opened: traces and
    // removals are refused, while finish has nothing to do and reports success.
    QVERIFY(!w.writeTrace(traceHeader(0, 1), a.data(), 16));
    QVERIFY(!w.removeLastTrace());
    QVERIFY(w.finish());
}

void TestGpr2Writer::twoChannelRecords()
{
    CGpr2Writer w(prefix(), QStringLiteral("two"), int(kSamples), 10, GprLayout::kFlagTwoChannels,
                  QDateTime::currentDateTime(), true);
    QVERIFY(w.begin(2, 0, 3.0f));
    // Channel-parameter labels come first; no trace refers to them.
    QCOMPARE(w.appendTextLabel(QString(), (400 << 8) | 3), 2);
    QCOMPARE(w.appendTextLabel(QString(), (200 << 8) | 26), 3);
    for (int k = 0; k < 3; ++k) {
        for (int ch : {1, 2}) {
            GprTraceHeader t = traceHeader(k, ch);
            // The label is made first, because the trace record has to carry its id when it is
            // written. Ids 2 and 3 are taken by the channel labels, so this one gets 4.
            if (k == 1 && ch == 1)
                t.labelId = w.appendTextLabel(QStringLiteral("pipe"), 0x0000FF);
            // 2 * k + ch runs from 1 to 6 in writing order, so record r holds amplitudes for trace
            // number r + 1. The checks below depend on that.
            const std::vector<float> a = amplitudes(int(kSamples), 2 * k + ch);
            QVERIFY(w.writeTrace(t, a.data(), int(kSamples)));
        }
    }
    QCOMPARE(w.recordCount(), 6);
    // Ties the constants above to the layout written out in numbers: 1536 + 2044 + 12528 = 16108.
    QCOMPARE(kData511 + 6 * kRec511, qint64(1536 + 2044 + 6 * 2088));
    QVERIFY(w.finish());

    const QByteArray b = readFile(w.fileName());
    const qint64 tracesEnd = 1536 + 2044 + 6 * 2088;
    // After the records come the photo block, which without photos is a 4-byte zero count, and the
    // label records of 48 bytes each: 16108 + 4 + 144 = 16256.
    QCOMPARE(b.size(), tracesEnd + 4 + 3 * 48);
    QCOMPARE(le<qint32>(b, 24), 6);
    QCOMPARE(le<qint32>(b, 32), 3);
    QCOMPARE(b.mid(tracesEnd, 4), QByteArray(4, '\0'));
    // Record 2k is channel 1, 2k + 1 channel 2; amplitudes follow the 44-byte header.
    for (int r = 0; r < 6; ++r) {
        const qint64 at = kData511 + r * kRec511;
        QCOMPARE(le<qint32>(b, at + 24), r % 2 + 1);
        QCOMPARE(le<float>(b, at + 44), amplitudes(int(kSamples), r + 1)[0]);
        // The last sample is checked as well as the first, so a record that is too short or
        // shifted by a few bytes is noticed.
        QCOMPARE(le<float>(b, at + kRec511 - 4), amplitudes(int(kSamples), r + 1)[size_t(kSamples - 1)]);
    }
    QCOMPARE(le<qint32>(b, kData511 + 2 * kRec511 + 28), 4);  // label id in word 7
    const qint64 labels = tracesEnd + 4;
    // A label record is a 4-byte id, a 4-byte colour and 40 bytes of text. The third record starts
    // at 96, so its colour is at 100 and its text at 104.
    QCOMPARE(le<qint32>(b, labels), 2);
    QCOMPARE(le<qint32>(b, labels + 4), (400 << 8) | 3);
    QCOMPARE(le<qint32>(b, labels + 48), 3);
    QCOMPARE(le<qint32>(b, labels + 96), 4);
    QCOMPARE(le<qint32>(b, labels + 100), 0xFF);
    QCOMPARE(b.mid(labels + 104, 40), QByteArray("pipe").leftJustified(40, '\0'));

    const QJsonObject py = pythonCheck(w.fileName());
    QVERIFY(!py.isEmpty());
    QCOMPARE(py[u"traces"].toInt(), 6);
    QCOMPARE(py[u"channels"].toArray(), QJsonArray({1, 2, 1, 2, 1, 2}));
    QCOMPARE(py[u"labelIds"].toArray(), QJsonArray({0, 0, 4, 0, 0, 0}));
    QCOMPARE(py[u"gain"].toArray(), QJsonArray({1.0, 3.0}));
    QCOMPARE(py[u"photos"].toArray().size(), 0);
    QCOMPARE(py[u"labelRecords"].toArray().size(), 3);
    QCOMPARE(py[u"unfinished"].toBool(), false);
    for (int r = 0; r < 6; ++r) {
        // The sums cover the samples between the first and the last, which the byte checks above
        // do not look at.
        const std::vector<float> a = amplitudes(int(kSamples), r + 1);
        double sum = 0;
        for (float v : a)
            sum += v;
        QCOMPARE(py[u"sums"].toArray()[r].toDouble(), sum);
    }
}

void TestGpr2Writer::labelTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("short") << "abc" << QByteArray("abc");
    // The longest text that is stored whole; anything beyond 39 characters is cut.
    QTest::newRow("39 characters") << QString(39, QLatin1Char('x')) << QByteArray(39, 'x');
    // The fortieth byte is the object type: it stays zero.
    QTest::newRow("40 characters") << QString(39, QLatin1Char('x')) + QLatin1Char('Z') << QByteArray(39, 'x');
    QTest::newRow("60 characters") << QString(60, QLatin1Char('y')) << QByteArray(39, 'y');
    QTest::newRow("Latin-1") << QStringLiteral("café") << QByteArray("caf\xE9");
    // Five Cyrillic letters have no Latin-1 form, and each becomes one question mark. Antenna
    // names are encoded differently, as channelInfoAndHeaderRewrites shows.
    QTest::newRow("outside Latin-1") << QStringLiteral("Труба") << QByteArray("?????");
    QTest::newRow("empty") << "" << QByteArray();
}

void TestGpr2Writer::labelTexts()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);
    CGpr2Writer w(prefix(), QStringLiteral("label"), 8, 10, 0, QDateTime::currentDateTime(), true);
    QVERIFY(w.begin(2, 0, 1.0f));
    QCOMPARE(w.appendTextLabel(text, 0x123456), 2);
    QVERIFY(w.finish());
    const QByteArray b = readFile(w.fileName());
    // With 8 samples and no trace: 1536 + 32 of gain curve, the 4-byte photo count at 1568 and one
    // 48-byte label at 1572, so 1620 in all.
    QCOMPARE(b.size(), 1536 + 32 + 4 + 48);
    QCOMPARE(le<qint32>(b, 1568), 0);  // no photos
    QCOMPARE(le<qint32>(b, 1572), 2);
    QCOMPARE(le<qint32>(b, 1576), 0x123456);
    // Compares the whole 40-byte field, padding included, so leftovers in the unused bytes would
    // be found.
    QCOMPARE(b.mid(1580, 40), stored.leftJustified(40, '\0'));
    QCOMPARE(GprLabelRecord::fromBytes(b.constData() + 1572).objectType(), 0);
}

void TestGpr2Writer::photoBlock()
{
    CGpr2Writer w(prefix(), QStringLiteral("photo"), 16, 10, 0, QDateTime::currentDateTime(), true);
    QVERIFY(w.begin(2, 0, 1.0f));
    const QImage first = testImage(64, 48, 1);
    const QImage second = testImage(32, 16, 2);
    GprTraceHeader t = traceHeader(0, 1);
    // Photos are numbered from 1 and labels from 2, each with a counter of its own. That is why
    // the text label below still gets 2 after two photos.
    t.photoId = w.appendPhotoLabel(first);
    QCOMPARE(t.photoId, 1);
    const std::vector<float> a = amplitudes(16, 0);
    QVERIFY(w.writeTrace(t, a.data(), 16));
    QCOMPARE(w.appendPhotoLabel(second), 2);
    QCOMPARE(w.appendPhotoLabel(QImage()), 0);  // nothing to encode: no record, no id
    QCOMPARE(w.appendTextLabel(QStringLiteral("after"), 1), 2);
    QVERIFY(w.finish());

    const QByteArray b = readFile(w.fileName());
    // The photo block follows the single record: 1536 + 64 + 108 = 1708.
    const qint64 block = 1536 + 64 + (44 + 64);
    QCOMPARE(le<qint32>(b, block), 2);
    // The first three fields of the GUID are stored with their low byte first: 01f47c55 in the
    // file is 557CF401 in the text form compared further down, while the last eight bytes keep
    // their order.
    const QByteArray guid = QByteArray::fromHex("01f47c55041ad3119a730000f81ef32e");
    QCOMPARE(le<qint32>(b, block + 4), 1);
    QCOMPARE(b.mid(block + 8, 16), guid);
    // The block is a count, then 24 bytes for each photo (id, GUID, offset of its image), then the
    // total image size and the images themselves. With two photos the entries start at 4 and 28,
    // the size is at 52 and the images at 56. Offsets count from the start of the image data, so
    // the first is 0.
    QCOMPARE(le<qint32>(b, block + 24), 0);
    QCOMPARE(le<qint32>(b, block + 28), 2);
    QCOMPARE(b.mid(block + 32, 16), guid);
    const qint32 secondOffset = le<qint32>(b, block + 48);
    const qint32 size = le<qint32>(b, block + 52);
    const QByteArray jpeg = b.mid(block + 56, size);
    QCOMPARE(jpeg.size(), size);
    // The second offset is also where the first image ends, so it splits the data into two
    // complete JPEG files.
    const QImage back1 = QImage::fromData(jpeg.left(secondOffset), "JPG");
    const QImage back2 = QImage::fromData(jpeg.mid(secondOffset), "JPG");
    // JPEG is lossy, so the decoded pictures are compared by their dimensions and not pixel by
    // pixel.
    QCOMPARE(back1.size(), first.size());
    QCOMPARE(back2.size(), second.size());
    QCOMPARE(le<qint32>(b, block + 56 + size), 2);  // the label follows the images
    QCOMPARE(b.size(), block + 56 + size + 48);

    const QJsonObject py = pythonCheck(w.fileName());
    const QJsonArray photos = py[u"photos"].toArray();
    QCOMPARE(photos.size(), 2);
    QCOMPARE(photos[0][u"guid"].toString(), QStringLiteral("557CF401-1A04-11D3-9A73-0000F81EF32E"));
    QCOMPARE(photos[1][u"id"].toInt(), 2);
    QVERIFY(photos[0][u"jpeg"].toBool());
    QVERIFY(photos[1][u"jpeg"].toBool());
    // One entry for the one trace: the second photo is in the file although no trace refers to it.
    QCOMPARE(py[u"photoIds"].toArray(), QJsonArray({1}));

    // Our own record reader agrees.
    QFile f(w.fileName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.seek(block));
    GprPhotoBlock parsed;
    QVERIFY(GprPhotoBlock::readFrom(f, &parsed));
    // image() counts from zero, so 1 is the second photo.
    QCOMPARE(parsed.image(1), jpeg.mid(secondOffset));
}

void TestGpr2Writer::courseValues_data()
{
    QTest::addColumn<int>("course");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("90.00") << 9000 << 9000;
    QTest::newRow("179.99") << 17999 << 17999;
    // The course is kept in hundredths of a degree in a signed 16-bit field, which ends at 32767,
    // so values from 18000 upwards are stored less 36000: 27000 becomes -9000. Exactly 180 degrees
    // belongs to the negative side.
    QTest::newRow("180.00") << 18000 << -18000;
    QTest::newRow("270.00") << 27000 << -9000;
    QTest::newRow("359.99") << 35999 << -1;
}

void TestGpr2Writer::courseValues()
{
    QFETCH(int, course);
    QFETCH(int, stored);
    CGpr2Writer w(prefix(), QStringLiteral("course"), 8, 10, 0, QDateTime::currentDateTime(), true);
    QVERIFY(w.begin(2, 0, 1.0f));
    QVERIFY(w.setStartPosition(-5, 0x11223344, 37.62, 55.75, course));
    // Written at once, before the file is finished.
    QByteArray b = readFile(w.fileName());
    QCOMPARE(le<qint16>(b, 408), qint16(stored));
    QCOMPARE(le<qint32>(b, 48), -5);
    QCOMPARE(le<qint32>(b, 52), 0x11223344);
    QCOMPARE(le<double>(b, 56), 37.62);
    QCOMPARE(le<double>(b, 64), 55.75);
    QVERIFY(w.finish());
    // Read a second time because finish completes the header, and the position set earlier has to
    // survive that.
    b = readFile(w.fileName());
    QCOMPARE(le<qint16>(b, 408), qint16(stored));
    QCOMPARE(pythonCheck(w.fileName())[u"course"].toInt(), stored);
}

void TestGpr2Writer::channelInfoAndHeaderRewrites()
{
    CGpr2Writer w(prefix(), QStringLiteral("info"), 8, 10, 0, QDateTime::currentDateTime(), true);
    QVERIFY(!w.isChannelInfoSet());
    QVERIFY(w.begin(2, 0, 1.0f));
    const std::vector<float> a = amplitudes(8, 1);
    // One trace is written before the channel data is set and one after it. The header is
    // rewritten at the start of the file in between, and the next record still has to land at the
    // end.
    QVERIFY(w.writeTrace(traceHeader(0, 1), a.data(), 8));
    QVERIFY(w.setChannelInfo(400, 241, 5, 3, QStringLiteral("ANT-03"), 7));
    QVERIFY(w.isChannelInfoSet());
    QVERIFY(w.writeTrace(traceHeader(1, 1), a.data(), 8));

    QByteArray b = readFile(w.fileName());
    QCOMPARE(le<qint32>(b, 36), 400);
    QCOMPARE(le<qint32>(b, 96), 241);
    QCOMPARE(le<qint32>(b, 136), 7);
    // Two of the arguments share one word: (3 * 32 + 5) * 8 = 808.
    QCOMPARE(le<qint32>(b, 140), (3 * 32 + 5) * 8);
    QCOMPARE(b.mid(144, 40), QByteArray("ANT-03").leftJustified(40, '\0'));
    // While recording the header keeps the marks of an unfinished file.
    QCOMPARE(le<qint32>(b, 24), 0);
    QCOMPARE(le<quint64>(b, 88), le<quint64>(b, 80));

    // An antenna name is stored in the 8-bit code page, at most 40 bytes.
    QVERIFY(w.setChannelInfo(400, 241, 5, 3, QStringLiteral("Антенна") + QString(40, QLatin1Char('n')), 7));
    b = readFile(w.fileName());
    // The seven Cyrillic letters take one byte each, which leaves room for 33 of the 40 letters n.
    // The zero checked at offset 184 shows that the rest did not run over the end of the field.
    QCOMPARE(b.mid(144, 40), QByteArray("\xC0\xED\xF2\xE5\xED\xED\xE0") + QByteArray(33, 'n'));
    QCOMPARE(le<qint32>(b, 184), 0);
    QVERIFY(w.finish());
    const QJsonObject py = pythonCheck(w.fileName());
    QCOMPARE(py[u"traces"].toInt(), 2);  // the header rewrites left the records in place
    // Compared as hexadecimal text, since the name's bytes above 0x7F are not valid on their own
    // in the script's JSON output.
    QCOMPARE(py[u"antenna"].toString(), QByteArray("\xC0\xED\xF2\xE5\xED\xED\xE0" + QByteArray(33, 'n')).toHex());
}

void TestGpr2Writer::finishedVersusUnfinished()
{
    QString unfinishedName;
    {
        CGpr2Writer w(prefix(), QStringLiteral("crash"), 8, 10, 0, QDateTime::currentDateTime(), true);
        QVERIFY(w.begin(2, 0, 1.0f));
        for (int k = 0; k < 5; ++k) {
            const std::vector<float> a = amplitudes(8, k);
            QVERIFY(w.writeTrace(traceHeader(k, 1), a.data(), 8));
        }
        w.appendTextLabel(QStringLiteral("lost"), 1);
        // Kept outside the block, because the writer is gone by the time the file is examined.
        unfinishedName = w.fileName();
        // Destroyed without finish: the file stays an unfinished recording.
    }
    QByteArray b = readFile(unfinishedName);
    // Five whole records and nothing after them: 1568 + 380 = 1948. The label is not in the file,
    // as the label block is written by finish and this writer has no label log.
    QCOMPARE(b.size(), 1536 + 32 + 5 * 76);
    QCOMPARE(le<qint32>(b, 24), 0);
    QCOMPARE(le<qint32>(b, 32), 0);
    QCOMPARE(le<quint64>(b, 88), le<quint64>(b, 80));
    QVERIFY(GprFileHeader::fromBytes(b.constData()).isUnfinished());
    QJsonObject py = pythonCheck(unfinishedName);
    QVERIFY(py[u"unfinished"].toBool());
    QCOMPARE(py[u"traces"].toInt(), 5);
    QCOMPARE(py[u"rest"].toInt(), 0);

    // Finished at once, even within the same millisecond: never taken for unfinished.
    CGpr2Writer w(prefix(), QStringLiteral("empty"), 8, 10, 0, QDateTime::currentDateTime(), true);
    QVERIFY(w.begin(2, 0, 1.0f));
    for (int k = 0; k < 3; ++k)
        w.appendTextLabel(QStringLiteral("l%1").arg(k), 1);
    QVERIFY(w.finish());
    b = readFile(w.fileName());
    const GprFileHeader h = GprFileHeader::fromBytes(b.constData());
    QVERIFY(!h.isUnfinished());
    // The end time has to be strictly later, since equal times are the mark of an unfinished file.
    // An empty recording finished at once has no traces to tell it apart, so it depends on this
    // difference.
    QVERIFY(h.endTime > h.creationTime);
    QVERIFY(h.endTime - h.creationTime < 50'000'000ULL);
    QCOMPARE(h.traceCount, 0);
    py = pythonCheck(w.fileName());
    QCOMPARE(py[u"traces"].toInt(), 0);
    QCOMPARE(py[u"labelRecords"].toArray().size(), 3);
}

void TestGpr2Writer::startLabelsBesideTheHeader()
{
    // The channel-parameter labels go beside the header as they are made: a recording cut short
    // keeps them. Further labels wait for the end, as all of them do.
    const qint64 samples = 8, record = 44 + 4 * samples, data = 1536 + 4 * samples;
    CGpr2Writer w(prefix(), QStringLiteral("start"), int(samples), 10, GprLayout::kFlagTwoChannels,
                  QDateTime::currentDateTime(), true);
    QVERIFY(w.begin(2, 0, 1.0f));
    recordingStart(w);
    // A failed check inside the helper ends only the helper, so without this test the function
    // would go on with a half-made recording.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(w.appendTextLabel(QStringLiteral("01 1"), 0xFF00), 4);
    QByteArray b = readFile(w.fileName());
    // 1568 + 456 = 2024: label 4, made after the records, has added nothing to the file yet.
    QCOMPARE(b.size(), data + 6 * record);
    // The first label is at 416 and the second at 464, so the two end at 512, exactly where the
    // palette begins. There is no room for a third, and the palette entry checked below would be
    // the first thing overwritten.
    QCOMPARE(le<qint32>(b, 416), 2);
    QCOMPARE(le<qint32>(b, 420), (200 << 8) | 3);
    QCOMPARE(le<qint32>(b, 464), 3);
    QCOMPARE(le<qint32>(b, 468), (150 << 8) | 4);
    QCOMPARE(b.mid(424, 40), QByteArray(40, '\0'));
    QCOMPARE(le<quint32>(b, 512), GprLayout::colourEntry(0));
    // What a reader restores of it meanwhile.
    QFile file(w.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const GprFileHeader h = GprFileHeader::fromBytes(b.constData());
    // Uses the reader's own recovery on the file while the writer still has it open, which is the
    // state a power cut would leave.
    const CutShortRecording cut = CutShortRecording::of(h, GprGeometry::of(h, b.size()), file, w.fileName());
    QCOMPARE(cut.records, qint64(6));
    QCOMPARE(cut.labels.size(), qsizetype(2));
    QCOMPARE(cut.labels[1].timeRangeValue(), 150);
    QCOMPARE(cut.labels[1].antennaTypeValue(), 4);

    // Finished: all three at the end, the two beside the header as they were.
    QVERIFY(w.finish());
    b = readFile(w.fileName());
    QCOMPARE(le<qint32>(b, 32), 3);
    QCOMPARE(b.size(), data + 6 * record + 4 + 3 * 48);
    // The first two labels of the final block have to equal the 96 bytes beside the header, so a
    // reader finds the same labels whichever place it uses.
    QCOMPARE(b.mid(data + 6 * record + 4, 96), b.mid(416, 96));
    const QJsonObject py = pythonCheck(w.fileName());
    QCOMPARE(py[u"traces"].toInt(), 6);
    QCOMPARE(py[u"labelRecords"].toArray().size(), 3);
}

void TestGpr2Writer::labelLogWhileRecording()
{
    // Each label goes to the label log beside the recording as it is made, in the form of the
    // file's label block: a recording cut short keeps every label with its text. Finished, the
    // file holds them and the log is gone.
    const qint64 samples = 8, record = 44 + 4 * samples, data = 1536 + 4 * samples;
    CGpr2Writer w(prefix(), QStringLiteral("log"), int(samples), 10, GprLayout::kFlagTwoChannels,
                  QDateTime::currentDateTime(), true);
    QVERIFY(w.begin(2, 0, 1.0f));
    // Five characters are taken off for the ending .gpr2, so the log has the recording's name with
    // another ending.
    const QString log = w.fileName().chopped(5) + QStringLiteral(".lbl");
    // Whatever lay at its name is not this recording's.
    QVERIFY(QFile(log).open(QIODevice::WriteOnly) && QFile(log).resize(100));
    // Called after begin, and a log of the same name is emptied: the 100 bytes put there above are
    // gone in the size check that follows.
    QVERIFY2(w.beginLabelLog(), qPrintable(w.errorString()));
    QCOMPARE(w.labelLogName(), log);
    QCOMPARE(QFileInfo(log).size(), qint64(0));
    recordingStart(w);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(w.appendTextLabel(QStringLiteral("01 1"), 0xFF00), 4);
    QCOMPARE(w.appendTextLabel(QStringLiteral("02 1"), 0xFF), 5);
    // An empty string says that no label failed to reach the log; asking does not disturb the
    // recording.
    QVERIFY(w.takeLabelLogFailure().isEmpty());

    // On the disk at once, read by an independent reader: four records of 48 bytes.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import struct,sys\n"
                                                   "b=open(sys.argv[1],'rb').read()\n"
                                                   "for k in range(0,len(b),48):\n"
                                                   "  i,c=struct.unpack_from('<ii',b,k)\n"
                                                   "  print(i,c,b[k+8:k+48].rstrip(b'\\0').decode())\n"),
              log});
    QVERIFY(py.waitForFinished(30000));
    // The first two labels have no text, so their lines end in a space after the number. The two
    // packed colour words print as 51203 and 38404.
    QCOMPARE(QString::fromLatin1(py.readAllStandardOutput()),
             QStringLiteral("2 %1 \n3 %2 \n4 65280 01 1\n5 255 02 1\n").arg((200 << 8) | 3).arg((150 << 8) | 4));

    // What a reader restores of the recording meanwhile: every label, with its text.
    const QByteArray b = readFile(w.fileName());
    QFile file(w.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const GprFileHeader h = GprFileHeader::fromBytes(b.constData());
    const CutShortRecording cut = CutShortRecording::of(h, GprGeometry::of(h, b.size()), file, w.fileName());
    QCOMPARE(cut.labels.size(), qsizetype(4));
    // Four labels are restored, but only two count as coming from the log: numbers 4 and 5, which
    // have no place beside the header.
    QCOMPARE(cut.labelsFromLog, 2);
    QCOMPARE(cut.labels[2].textString(), QStringLiteral("01 1"));
    QCOMPARE(cut.labels[3].colour, 0xFF);
    QCOMPARE(cut.labels[1].timeRangeValue(), 150);

    QVERIFY2(w.finish(), qPrintable(w.errorString()));
    // The log goes only with a finish that succeeded, when the recording itself holds all four
    // labels. Up to then it is the one place that has the texts.
    QVERIFY(!QFileInfo::exists(log));
    QVERIFY(w.takeLabelLogFailure().isEmpty());
    const QByteArray finished = readFile(w.fileName());
    QCOMPARE(le<qint32>(finished, 32), 4);
    QCOMPARE(finished.size(), data + 6 * record + 4 + 4 * 48);
    QCOMPARE(pythonCheck(w.fileName())[u"labelRecords"].toArray().size(), 4);
}

void TestGpr2Writer::labelLogRefused_data()
{
    QTest::addColumn<QString>("at");
    // Only a regular file is the log: no link followed, no pipe waited on, no folder taken.
    QTest::newRow("folder") << "folder";
    QTest::newRow("pipe") << "fifo";
    QTest::newRow("link") << "link";
}

void TestGpr2Writer::labelLogRefused()
{
    QFETCH(QString, at);
    CGpr2Writer w(prefix(), QStringLiteral("refused") + at, 8, 10, 0, QDateTime::currentDateTime(), true);
    QVERIFY(w.begin(2, 0, 1.0f));
    const QString log = w.fileName().chopped(5) + QStringLiteral(".lbl");
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere_") + at);
    // Puts something other than a regular file at the log's name. Opening a pipe for writing can
    // wait for a reader without end, so in that row a writer that does not look first would hang
    // here and not merely fail.
    if (at == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(log));
    else if (at == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    else
        QVERIFY(QFile(elsewhere).open(QIODevice::WriteOnly) && QFile::link(elsewhere, log));
    // Refusing the log does not end the recording: the steps below write a trace and a label and
    // finish as usual.
    QVERIFY(!w.beginLabelLog());
    QVERIFY2(w.errorString().contains(log + QStringLiteral(": cannot create the label log")), qPrintable(w.errorString()));
    // The labels reach the file at the end all the same.
    const std::vector<float> a = amplitudes(8, 1);
    QVERIFY(w.writeTrace(traceHeader(0, 1), a.data(), 8));
    QCOMPARE(w.appendTextLabel(QStringLiteral("01 1"), 0xFF00), 2);
    QVERIFY(w.finish());
    QCOMPARE(le<qint32>(readFile(w.fileName()), 32), 1);
    // What stood in the way has to be left alone, and in the link row the file it points to has to
    // stay empty, which shows that nothing was written through the link.
    QVERIFY(QFileInfo(log).isDir() || QFileInfo(log).isSymLink() || !QFileInfo(log).isFile());
    if (at == QLatin1String("link"))
        QCOMPARE(QFileInfo(elsewhere).size(), qint64(0));
}

void TestGpr2Writer::labelLogWriteRefused()
{
    // A file-size limit cuts the third label's write short, as a full disk does: the log keeps the
    // whole labels before it and takes no further one, the caller hears of it once, and the
    // finished file holds every label.
    CGpr2Writer w(prefix(), QStringLiteral("logfull"), 8, 10, 0, QDateTime::currentDateTime(), true);
    QVERIFY(w.begin(2, 0, 1.0f));
    QVERIFY(w.beginLabelLog());
    const std::vector<float> a = amplitudes(8, 1);
    // Written before the limit is set. The recording is already longer than the 116 bytes allowed
    // below, so a later record could not be added while the limit holds.
    QVERIFY(w.writeTrace(traceHeader(0, 1), a.data(), 8));
    rlimit old{};
    // The limit applies to the whole process and not to one file, so the old value is kept and put
    // back further down.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    // Room for 2 * 48 + 20 = 116 bytes: two whole labels and 20 bytes of the third. Only the soft
    // limit is lowered, so the process can raise it again.
    lim.rlim_cur = rlim_t(2 * 48 + 20);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &lim), 0);
    // A braced list is evaluated from left to right, so the ids 2, 3 and 4 go out in this order
    // and the third label is the one cut short.
    const int ids[] = {w.appendTextLabel(QStringLiteral("01 1"), 1), w.appendTextLabel(QStringLiteral("02 1"), 2),
                       w.appendTextLabel(QStringLiteral("01 2"), 3)};
    // Taking the message also clears it. The second call, after another label, has to come back
    // empty, so a caller can ask after each label without repeating the warning.
    const QString failure = w.takeLabelLogFailure();
    const int fourth = w.appendTextLabel(QStringLiteral("02 2"), 4);
    const QString again = w.takeLabelLogFailure();
    // Put back before any check, since a failing check leaves the function at once and the tests
    // after it would run under the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    const QString log = w.labelLogName();
    // The ids go on counting although the log has stopped: the labels are still held for the end
    // of the file.
    QCOMPARE(ids[2], 4);
    QCOMPARE(fourth, 5);
    QVERIFY2(failure.contains(log + QStringLiteral(": cannot write label 4 (2 labels kept before it)")), qPrintable(failure));
    QVERIFY(again.isEmpty());
    // The 20 bytes of the third label that got through are cut off again, so the log holds whole
    // records only.
    QCOMPARE(QFileInfo(log).size(), qint64(2 * 48));
    QVERIFY(w.finish());
    QVERIFY(!QFileInfo::exists(log));
    QCOMPARE(le<qint32>(readFile(w.fileName()), 32), 4);
}

void TestGpr2Writer::lifecycle()
{
    CGpr2Writer w(prefix(), QStringLiteral("life"), 8, 10, 0, QDateTime::currentDateTime(), true);
    const std::vector<float> a = amplitudes(8, 1);
    // No file open: a trace is never reported as written.
    QVERIFY(!w.writeTrace(traceHeader(0, 1), a.data(), 8));
    QVERIFY(w.begin(2, 0, 1.0f));
    QVERIFY(!w.begin(2, 0, 1.0f));  // already open
    // A record of the wrong length would shift every record after it.
    const std::vector<float> longer = amplitudes(9, 1);
    // Nine samples would make a record of 80 bytes among records of 76. Readers find a record by
    // multiplying, so the length has to equal the one given to the constructor.
    QVERIFY(!w.writeTrace(traceHeader(0, 1), longer.data(), 9));
    QVERIFY(!w.writeTrace(traceHeader(0, 1), nullptr, 8));
    // Refused traces leave both the count and the file as they were.
    QCOMPARE(w.recordCount(), 0);
    QCOMPARE(QFileInfo(w.fileName()).size(), qint64(1536 + 32));
    QVERIFY(w.writeTrace(traceHeader(0, 1), a.data(), 8));
    QVERIFY(w.finish());
    QVERIFY(!w.isOpen());
    // After finish: traces are refused, nothing to take back, finishing again is harmless.
    QVERIFY(!w.writeTrace(traceHeader(1, 1), a.data(), 8));
    QVERIFY(!w.removeLastTrace());
    QVERIFY(w.finish());
    // One record and one empty photo block: 1568 + 76 + 4 = 1648. The second finish has not added
    // another block.
    QCOMPARE(QFileInfo(w.fileName()).size(), qint64(1536 + 32 + 76 + 4));
}

void TestGpr2Writer::removeLastTrace_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("atOnce");
    // The two rows take a trace back from different places: from memory while records are
    // gathered, and from the file when each is written at once. The answer -1 means the free space
    // is unknown, and a bulk writer then does not gather.
    QTest::newRow("gathered") << (qint64(1) << 40) << false;
    QTest::newRow("written at once") << qint64(-1) << true;
}

void TestGpr2Writer::removeLastTrace()
{
    QFETCH(qint64, free);
    QFETCH(bool, atOnce);
    CGpr2Writer w(prefix(), QStringLiteral("remove"), 8, 10, 0, QDateTime::currentDateTime(), true);
    // Mode, age and free-space query are set before begin so that they hold from the first record.
    // The long age keeps time from ending the gathering while the test runs.
    w.setWriteMode(CGpr2Writer::WriteMode::Bulk);
    w.setGatherMaxAge(3600 * 1000);
    w.setFreeSpaceQuery([free](const QString &) { return free; });
    QVERIFY(w.begin(2, 0, 1.0f));
    QVERIFY(!w.removeLastTrace());  // nothing written yet
    for (int k = 0; k < 4; ++k) {
        const std::vector<float> a = amplitudes(8, k);
        QVERIFY(w.writeTrace(traceHeader(k, 1), a.data(), 8));
    }
    QVERIFY(w.removeLastTrace());
    QVERIFY(w.removeLastTrace());
    QCOMPARE(w.recordCount(), 2);
    // Two of four records remain. Written at once, the file has been cut back to 1568 + 152 = 1720
    // bytes; gathered, it still ends at 1568.
    QCOMPARE(QFileInfo(w.fileName()).size(), qint64(1536 + 32 + (atOnce ? 2 * 76 : 0)));
    const std::vector<float> a = amplitudes(8, 9);
    // A third record after two removals shows that writing goes on at the right place. Three
    // removals then empty the recording, and the fourth is refused.
    QVERIFY(w.writeTrace(traceHeader(9, 1), a.data(), 8));
    QVERIFY(w.removeLastTrace());
    QVERIFY(w.removeLastTrace());
    QVERIFY(w.removeLastTrace());
    QVERIFY(!w.removeLastTrace());  // the count is 0: never into the gain curve
    QCOMPARE(QFileInfo(w.fileName()).size(), qint64(1536 + 32));
    QVERIFY(w.writeTrace(traceHeader(5, 1), a.data(), 8));
    QVERIFY(w.finish());
    const QJsonObject py = pythonCheck(w.fileName());
    QCOMPARE(py[u"traces"].toInt(), 1);
    // The record written after everything had been removed has to be the first one found:
    // amplitudes(8, 9) starts with 9000 * 0.5 - 100 = 4400.
    QCOMPARE(py[u"firsts"].toArray()[0].toDouble(), double(a[0]));
}

void TestGpr2Writer::gainValues()
{
    CGpr2Writer w(prefix(), QStringLiteral("gain"), 4, 10, 0, QDateTime::currentDateTime(), true);
    QVERIFY(w.begin(2, 0, 2.0f));
    const std::vector<float> a = amplitudes(4, 1);
    QVERIFY(w.writeTrace(traceHeader(0, 1), a.data(), 4));
    // Changes the gain given to begin after a trace is already in the file; the header field at
    // 112 has to show the new value.
    w.setGainScale(33.0f);
    // One value too many: it must not spill into the first trace.
    w.setGainValues({1.0f, 10.0f, 20.0f, 30.0f, 99.0f});
    QVERIFY(w.finish());
    const QByteArray b = readFile(w.fileName());
    QCOMPARE(le<float>(b, 112), 33.0f);
    QCOMPARE(le<float>(b, 1536), 1.0f);
    QCOMPARE(le<float>(b, 1540), 10.0f);
    QCOMPARE(le<float>(b, 1548), 30.0f);
    QCOMPARE(le<quint64>(b, 1552), traceHeader(0, 1).time);
}

void TestGpr2Writer::fullDevice_data()
{
    QTest::addColumn<int>("blocks");
    QTest::newRow("straight to the file") << 0;
    QTest::newRow("staged") << 2;
}

void TestGpr2Writer::fullDevice()
{
    QFETCH(int, blocks);
    QTemporaryDir local;
    const QString link = local.path() + QStringLiteral("/full.gpr2");
    // /dev/full accepts being opened but refuses each write as if no space were left, which gives
    // a full disk without filling one.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), link));
    // The null time yields a name without a date, so the writer opens exactly the link made above.
    CGpr2Writer w(local.path() + QStringLiteral("/full"), QString(), 64, 10, 0, QDateTime(), true);
    QCOMPARE(w.fileName(), link);
    const std::vector<float> a = amplitudes(64, 1);
    if (blocks == 0) {
        // Even the header does not fit: begin fails and leaves nothing open.
        QVERIFY(!w.begin(2, 0, 1.0f));
        QVERIFY(w.errorString().contains(QStringLiteral("header")));
        QVERIFY(!w.isOpen());
        QVERIFY(!w.writeTrace(traceHeader(0, 1), a.data(), 64));
        QVERIFY(w.finish());
    } else {
        // Staged: everything goes to memory until the flush, which the device refuses.
        w.setFreeSpaceQuery([](const QString &) { return qint64(1) << 40; });
        QVERIFY(w.begin(2, blocks, 1.0f));
        QVERIFY(w.writeTrace(traceHeader(0, 1), a.data(), 64));
        w.appendTextLabel(QStringLiteral("x"), 1);
        // In staged mode begin and writeTrace report only that memory took the data. The result of
        // finish is the first that says anything about the disk.
        QVERIFY(!w.finish());
        QVERIFY(w.errorString().contains(QStringLiteral("cannot write")));
        QVERIFY(!w.isOpen());
    }
}

void TestGpr2Writer::shortTraceWrite_data()
{
    QTest::addColumn<qint64>("free");
    // Near a full disk each record is written at once: the trace that does not fit fails,
    // everything before it stays.
    QTest::newRow("written at once") << qint64(3000);
    // With room to spare the records are gathered; should the disk refuse them after all, the
    // loss is reported and the file stays readable.
    QTest::newRow("gathered") << (qint64(1) << 40);
}

void TestGpr2Writer::shortTraceWrite()
{
    QFETCH(qint64, free);
    // Below one write block of free space a bulk writer stops gathering; the same comparison here
    // chooses which results to expect.
    const bool atOnce = free < CGpr2Writer::kWriteBlockSize;
    // A file-size limit makes the kernel cut a write short, as a full disk does.
    const qint64 limit = 1536 + 256 + 2 * 300 + 150;
    CGpr2Writer w(prefix(), QStringLiteral("short"), 64, 10, 0, QDateTime::currentDateTime(), true);
    w.setWriteMode(CGpr2Writer::WriteMode::Bulk);
    w.setGatherMaxAge(3600 * 1000);
    w.setFreeSpaceQuery([free](const QString &) { return free; });
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = rlim_t(limit);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &lim), 0);
    // From here until the limit is lifted the results are only stored. A check that failed in
    // between would leave the limit in force for the rest of the run.
    bool begun = w.begin(2, 0, 1.0f);
    std::vector<bool> written;
    for (int k = 0; k < 4; ++k) {
        const std::vector<float> a = amplitudes(64, k);
        written.push_back(w.writeTrace(traceHeader(k, 1), a.data(), 64));
    }
    // Count, size and error are read before finish, which may change all three.
    const int count = w.recordCount();
    const qint64 sizeAfterTraces = QFileInfo(w.fileName()).size();
    const QString traceError = w.errorString();
    const bool finished = w.finish();
    const QString finishError = w.errorString();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(begun);
    const QJsonObject py = pythonCheck(w.fileName());
    QCOMPARE(py[u"unfinished"].toBool(), false);
    if (atOnce) {
        // The fourth trace is refused as well: after a failed record nothing more is appended.
        QCOMPARE(written, std::vector<bool>({true, true, false, false}));
        QCOMPARE(count, 2);
        // The part of the third record that got through was taken back.
        QCOMPARE(sizeAfterTraces, qint64(1536 + 256 + 2 * 300));
        QVERIFY(traceError.contains(QStringLiteral("trace")));
        // The file was cut back to 2392 bytes, so the 4-byte count of the empty photo block fits
        // under 2542 and the result is a finished file with two traces.
        QVERIFY(finished);  // the photo block still fits
        QCOMPARE(py[u"traces"].toInt(), 2);
    } else {
        QCOMPARE(written, std::vector<bool>({true, true, true, true}));
        // The four records were still in memory, so the file ends after the gain curve at 1792
        // although each writeTrace reported success.
        QCOMPARE(sizeAfterTraces, qint64(1536 + 256));
        QVERIFY(!finished);
        QVERIFY2(finishError.contains(QStringLiteral("4 traces already accepted were lost")), qPrintable(finishError));
        // The count falls to what the file holds, so that the header written at the end agrees
        // with the records.
        QCOMPARE(w.recordCount(), 0);
        QCOMPARE(py[u"traces"].toInt(), 0);
    }
}

void TestGpr2Writer::gatheringFollowsFreeSpace()
{
    qint64 free = qint64(1) << 40;
    int asked = 0;
    CGpr2Writer w(prefix(), QStringLiteral("gather"), 512, 10, 0, QDateTime::currentDateTime(), true);
    w.setWriteMode(CGpr2Writer::WriteMode::Bulk);
    w.setGatherMaxAge(3600 * 1000);
    // Captures by reference, so the test can change the answer while the writer is at work and see
    // how often it was asked.
    w.setFreeSpaceQuery([&](const QString &) {
        ++asked;
        return free;
    });
    QVERIFY(w.begin(2, 0, 1.0f));
    const qint64 record = 44 + 4 * 512;
    // Whole records in one write block, rounded down: a record is 44 + 2048 = 2092 bytes and is
    // not split between blocks.
    const qint64 perBlock = CGpr2Writer::kWriteBlockSize / record;
    const std::vector<float> a = amplitudes(512, 1);
    // Plenty of room: whole blocks of records are written together.
    for (qint64 k = 0; k < perBlock; ++k)
        QVERIFY(w.writeTrace(traceHeader(int(k), 1), a.data(), 512));
    QCOMPARE(QFileInfo(w.fileName()).size(), qint64(1536 + 2048));
    // The record that no longer fits sends the full block to the file and then waits in memory
    // itself, so the file grows by perBlock records and not by one more.
    QVERIFY(w.writeTrace(traceHeader(int(perBlock), 1), a.data(), 512));
    QCOMPARE(QFileInfo(w.fileName()).size(), 1536 + 2048 + perBlock * record);
    const int askedWithRoom = asked;
    QVERIFY(askedWithRoom >= 1);

    // Space claimed from the file system covers further blocks; once the claim runs out and the
    // disk is nearly full, every record goes to the disk at once.
    free = CGpr2Writer::kWriteBlockSize;
    qint64 k = perBlock + 1;
    int atOnce = 0;
    // An upper bound for the loop, so that a writer that never changes over fails the check below
    // instead of running on.
    const qint64 claimedRecords = CGpr2Writer::kReserveAhead / record + 2 * perBlock;
    while (atOnce < 3 && k < claimedRecords + 10) {
        // The size before and after one call shows what that call did: no growth means gathered,
        // perBlock records mean a full block was written, and a single record means it went out at
        // once. The call that changes over may do both of the last two.
        const qint64 before = QFileInfo(w.fileName()).size();
        QVERIFY(w.writeTrace(traceHeader(int(k++), 1), a.data(), 512));
        const qint64 grown = QFileInfo(w.fileName()).size() - before;
        if (atOnce > 0)
            QCOMPARE(grown, record);  // once written at once, always at once
        // The first trace written at once follows the last gathered block in the same call.
        if (grown == record || (atOnce == 0 && grown == perBlock * record + record))
            ++atOnce;
        else
            QVERIFY(grown == 0 || grown == perBlock * record);
    }
    QCOMPARE(atOnce, 3);
    // Changing over too early would mean that the space already claimed was not used. One block is
    // allowed for, since records still gathered do not count as written.
    QVERIFY(k > CGpr2Writer::kReserveAhead / record - perBlock);  // the claim was used first
    QVERIFY(asked > askedWithRoom);
    QVERIFY(w.finish());
    // k is the next unused trace number and therefore also the number of traces written.
    QCOMPARE(pythonCheck(w.fileName())[u"traces"].toInt(), int(k));

    // Nothing claimed is left beyond the end of the finished file.
    struct stat st{};
    QCOMPARE(::stat(QFile::encodeName(w.fileName()).constData(), &st), 0);
    // st_blocks counts units of 512 bytes whatever the file system's block size is. The 65536
    // bytes of slack leave room for its own rounding, while a claim that was not given back would
    // exceed them.
    QVERIFY2(qint64(st.st_blocks) * 512 <= st.st_size + 65536,
             qPrintable(QStringLiteral("%1 bytes allocated for %2").arg(qint64(st.st_blocks) * 512).arg(st.st_size)));
}

void TestGpr2Writer::droppedWriterKeepsAcceptedTraces()
{
    QString name;
    {
        CGpr2Writer w(prefix(), QStringLiteral("dropped"), 16, 10, 0, QDateTime::currentDateTime(), true);
        w.setWriteMode(CGpr2Writer::WriteMode::Bulk);
        w.setGatherMaxAge(3600 * 1000);
        w.setFreeSpaceQuery([](const QString &) { return qint64(1) << 40; });
        QVERIFY(w.begin(2, 0, 1.0f));
        for (int k = 0; k < 7; ++k) {
            const std::vector<float> a = amplitudes(16, k);
            QVERIFY(w.writeTrace(traceHeader(k, 1), a.data(), 16));
        }
        // The seven records of 108 bytes are still in memory; the writer's destructor is the only
        // thing left that can write them.
        QCOMPARE(QFileInfo(w.fileName()).size(), qint64(1536 + 64));  // still gathered
        name = w.fileName();
    }
    const QJsonObject py = pythonCheck(name);
    // The destructor saves the records but does not finish the file, so it keeps the marks of an
    // unfinished recording.
    QVERIFY(py[u"unfinished"].toBool());
    QCOMPARE(py[u"traces"].toInt(), 7);
    QCOMPARE(py[u"rest"].toInt(), 0);
    struct stat st{};
    QCOMPARE(::stat(QFile::encodeName(name).constData(), &st), 0);
    // The space claimed ahead has to be given back here too, though finish was never called.
    QVERIFY(qint64(st.st_blocks) * 512 <= st.st_size + 65536);
}

void TestGpr2Writer::slowRecordingReachesTheDisk_data()
{
    QTest::addColumn<qint64>("free");
    // Free space decides how a bulk writer works, never how a recording does.
    QTest::newRow("plenty of room") << (qint64(1) << 40);
    QTest::newRow("nearly full") << qint64(3000);
    QTest::newRow("unknown") << qint64(-1);
}

void TestGpr2Writer::slowRecordingReachesTheDisk()
{
    // A live recording: every accepted trace is in the file when writeTrace returns, though no
    // further trace follows (the cart stands still, then the power goes).
    QFETCH(qint64, free);
    CGpr2Writer w(prefix(), QStringLiteral("slow"), 16, 10, 0, QDateTime::currentDateTime(), true);
    // Recording is the mode of a writer that was told nothing else; the bulk tests have to ask for
    // theirs.
    QCOMPARE(w.mode(), CGpr2Writer::WriteMode::Recording);
    w.setFreeSpaceQuery([free](const QString &) { return free; });
    QVERIFY(w.begin(2, 0, 1.0f));
    // Opened before the first trace and used throughout, so each read sees what has reached the
    // file and nothing of the writer's own buffers.
    QFile reader(w.fileName());
    QVERIFY(reader.open(QIODevice::ReadOnly));
    const qint64 start = 1536 + 64, record = 44 + 4 * 16;
    for (int k = 0; k < 20; ++k) {
        const std::vector<float> a = amplitudes(16, k);
        QVERIFY(w.writeTrace(traceHeader(k, 1), a.data(), 16));
        // Read through a descriptor of its own before the writer is called again.
        QVERIFY(reader.seek(start + k * record));
        const QByteArray bytes = reader.read(record);
        QCOMPARE(bytes.size(), qsizetype(record));
        QCOMPARE(le<qint32>(bytes, 8), traceHeader(k, 1).distance);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(le<float>(bytes, 44 + 4 * i), a[size_t(i)]);
    }
    QCOMPARE(reader.size(), start + 20 * record);
    QVERIFY(w.finish());

    // Bulk writing still gathers the same traces into one block.
    CGpr2Writer bulk(prefix(), QStringLiteral("bulk"), 16, 10, 0, QDateTime::currentDateTime(), true);
    bulk.setWriteMode(CGpr2Writer::WriteMode::Bulk);
    bulk.setGatherMaxAge(3600 * 1000);
    bulk.setFreeSpaceQuery([](const QString &) { return qint64(1) << 40; });
    QVERIFY(bulk.begin(2, 0, 1.0f));
    for (int k = 0; k < 20; ++k) {
        const std::vector<float> a = amplitudes(16, k);
        QVERIFY(bulk.writeTrace(traceHeader(k, 1), a.data(), 16));
    }
    // The contrast to the loop above: after the same 20 traces the bulk file still ends at 1600,
    // and they appear with finish.
    QCOMPARE(QFileInfo(bulk.fileName()).size(), start);
    QVERIFY(bulk.finish());
    QCOMPARE(pythonCheck(bulk.fileName())[u"traces"].toInt(), 20);
}

void TestGpr2Writer::tailAtTheLimit_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("recordsThatFit");
    QTest::addColumn<int>("labels");
    QTest::addColumn<bool>("photo");
    QTest::addColumn<int>("tracesKept");
    QTest::addColumn<int>("labelsKept");
    QTest::addColumn<int>("photosKept");
    QTest::addColumn<bool>("whole");  // finish() wrote everything it was given
    // 64 samples: 300-byte records after a 1792-byte start; 20 bytes of room after the records
    // that fit, too few for the labels: the last record gives its room.
    QTest::newRow("one channel") << 0 << 3 << 3 << false << 2 << 3 << 0 << false;
    // A set cut in half by the failure goes, and records go in whole sets.
    QTest::newRow("two channels") << 0x400 << 5 << 2 << false << 4 << 2 << 0 << true;
    // More labels and photos than all the records make room for: the file ends with an empty
    // photo block and no labels.
    QTest::newRow("photo larger than the records") << 0 << 1 << 2 << true << 0 << 0 << 0 << false;
}

void TestGpr2Writer::tailAtTheLimit()
{
    QFETCH(int, flags);
    QFETCH(int, recordsThatFit);
    QFETCH(int, labels);
    QFETCH(bool, photo);
    QFETCH(int, tracesKept);
    QFETCH(int, labelsKept);
    QFETCH(int, photosKept);
    QFETCH(bool, whole);
    const qint64 limit = 1536 + 256 + qint64(recordsThatFit) * 300 + 20;
    // The row name goes into the file name, so the rows have files of their own; its spaces are
    // removed.
    CGpr2Writer w(prefix(), QStringLiteral("tail%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' ')), 64, 10,
                  flags, QDateTime::currentDateTime(), true);
    bool begun = false, failed = false, finished = false;
    int accepted = 0, lateLabel = -1;
    QString traceError, finishError;
    {
        // Holds only within this block. The results are copied to the variables outside and
        // checked once it has ended, so that the checks and the Python process do not run under
        // the limit.
        const FileSizeLimit sizeLimit{rlim_t(limit)};
        QVERIFY(sizeLimit.isSet());
        begun = w.begin(2, 0, 1.0f);
        for (int k = 0; k < labels; ++k)
            w.appendTextLabel(QStringLiteral("label %1").arg(k), 255);
        if (photo)
            w.appendPhotoLabel(testImage(400, 300, 1));
        // Offers two traces more than fit, so the loop ends by a refusal and not by its own count.
        for (int k = 0; k < recordsThatFit + 2; ++k) {
            const std::vector<float> a = amplitudes(64, k);
            if (!w.writeTrace(traceHeader(k, flags ? 1 + k % 2 : 1), a.data(), 64))
                break;
            ++accepted;
        }
        failed = w.hasFailed();
        traceError = w.errorString();
        // Nothing more is taken into a file that refused a record.
        lateLabel = w.appendTextLabel(QStringLiteral("late"), 255);
        finished = w.finish();
        finishError = w.errorString();
    }

    QVERIFY(begun);
    QCOMPARE(accepted, recordsThatFit);
    QVERIFY(failed);
    QVERIFY2(traceError.contains(sizeLimitErrorText()), qPrintable(traceError));
    QCOMPARE(lateLabel, 0);
    QCOMPARE(finished, whole);
    if (!whole)
        QVERIFY2(finishError.contains(sizeLimitErrorText()), qPrintable(finishError));
    // The header describes exactly what the file holds (the reader fails on any mismatch).
    const QJsonObject py = pythonCheck(w.fileName());
    QVERIFY(!py.isEmpty());
    QCOMPARE(py[u"unfinished"].toBool(), false);
    QCOMPARE(py[u"traces"].toInt(), tracesKept);
    QCOMPARE(py[u"labels"].toInt(), labelsKept);
    QCOMPARE(py[u"labelRecords"].toArray().size(), labelsKept);
    QCOMPARE(py[u"photos"].toArray().size(), photosKept);
    QVERIFY(QFileInfo(w.fileName()).size() <= limit);
}

void TestGpr2Writer::freeSpaceSeam_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("ok");
    // The length of the finished file: 1536 + 64 + 324 + 4 + 48 = 1976 bytes.
    const qint64 length = 1536 + 64 + 3 * 108 + 4 + 48;
    QTest::newRow("unknown") << qint64(-1) << false;
    QTest::newRow("none") << qint64(0) << false;
    QTest::newRow("one byte short") << length - 1 << false;
    // The free space has to be greater than the length; equal is not enough. An unknown amount is
    // refused too, although a live recording would go on writing.
    QTest::newRow("exactly the length") << length << false;
    QTest::newRow("one byte more") << length + 1 << true;
    QTest::newRow("plenty") << (qint64(1) << 40) << true;
}

void TestGpr2Writer::freeSpaceSeam()
{
    QFETCH(qint64, free);
    QFETCH(bool, ok);
    QString asked;
    // Both writers share one time and differ in the suffix, so their files lie side by side.
    const QDateTime t = QDateTime::currentDateTime();
    CGpr2Writer staged(prefix(), QStringLiteral("staged"), 16, 10, 0, t, true);
    CGpr2Writer direct(prefix(), QStringLiteral("direct"), 16, 10, 0, t, true);
    staged.setFreeSpaceQuery([&](const QString &folder) {
        asked = folder;
        return free;
    });
    // One staging block puts this writer into memory until finish, while the other writes straight
    // to its file. Only this one is given a query.
    QVERIFY(staged.begin(2, 1, 5.0f));
    QVERIFY(direct.begin(2, 0, 5.0f));
    for (CGpr2Writer *w : {&staged, &direct}) {
        for (int k = 0; k < 3; ++k) {
            const std::vector<float> a = amplitudes(16, k);
            QVERIFY(w->writeTrace(traceHeader(k, 1), a.data(), 16));
        }
        w->appendTextLabel(QStringLiteral("same"), 5);
        w->setStartPosition(1, 2, 3.0, 4.0, 18000);
    }
    // Nothing of a staged file reaches the disk before the flush.
    QCOMPARE(QFileInfo(staged.fileName()).size(), qint64(0));
    QCOMPARE(staged.finish(), ok);
    QVERIFY(direct.finish());
    // The query receives the folder that holds the file, not the file's own name.
    QCOMPARE(asked, dir.path());
    const QByteArray s = readFile(staged.fileName());
    if (!ok) {
        // The check comes before the first write, so a refused flush leaves an empty file and not
        // a part of one.
        QVERIFY(s.isEmpty());
        QVERIFY(!staged.errorString().isEmpty());
        return;
    }
    // A staged file is the same file, byte for byte, apart from its times.
    QByteArray d = readFile(direct.fileName());
    QCOMPARE(s.size(), d.size());
    // The 16 bytes at 80 are the creation and end times, which depend on the moment of writing.
    // With them copied over, the remaining bytes have to match one for one.
    d.replace(80, 16, s.mid(80, 16));
    QCOMPARE(s, d);
}

void TestGpr2Writer::markerFixUp()
{
    // The last argument, which the other tests leave out, turns on the correction tested here.
    CGpr2Writer w(prefix(), QStringLiteral("markers"), 4, 10, 0, QDateTime::currentDateTime(), true, true);
    QVERIFY(w.begin(2, 0, 1.0f));
    // The low half of each word is the code; 0x00050003 is code 3 with 5 in the high half. Traces
    // 0 and 1 form a run that ends at trace 2, trace 4 is a run of one before trace 5, and traces
    // 6 and 7 have nothing after them.
    const quint32 words[] = {0x00050003, 3, 1, 0, 3, 2, 0x00070003, 3};
    for (int k = 0; k < 8; ++k) {
        GprTraceHeader t = traceHeader(k, 1);
        t.tiWord = qint32(words[k]);
        const std::vector<float> a = amplitudes(4, k);
        QVERIFY(w.writeTrace(t, a.data(), 4));
    }
    QVERIFY(w.finish());
    const QByteArray b = readFile(w.fileName());
    // Runs of code 3 take the next coded trace's code; the high half is cleared on the way.
    // The last run has no coded trace after it and stays.
    const quint32 expected[] = {1, 1, 1, 0, 2, 2, 0x00070003, 3};
    // With 4 samples the records start at 1552 and are 60 bytes long; the word is at offset 40 in
    // the record header, just before the samples.
    for (int k = 0; k < 8; ++k)
        QCOMPARE(le<quint32>(b, 1536 + 16 + k * 60 + 40), expected[k]);
}

// Supplies a main function with a QCoreApplication, so the tests run without a display; QImage
// does its work in memory and needs none.
QTEST_GUILESS_MAIN(TestGpr2Writer)
#include "tst_gpr2writer.moc"
