// The recording step on fixture answers: two radar channels fed trace answers, a real
// radargram writer in a temporary folder, and the records read back from the file. Runs under
// a comma-decimal locale.
#include "abchannel.h"
#include "gpr2writer.h"
#include "gprrecords.h"
#include "statustable.h"
#include "tracerecorder.h"
#include "unitanswer.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtEndian>
#include <QtTest>

#include <ctime>

namespace {

using UnitAnswer::answer;
using UnitAnswer::traceAnswer;

// One trace record as it lies in the file, with its samples already converted to floats, so that
// the tests can compare headers and samples by index.
struct Record
{
    GprTraceHeader header;
    QList<float> samples;
};

// Walks the file from the header's data offset in steps of one whole record. A file that can't be
// opened gives an empty list, so a test should compare the list's size before it indexes into it.
QList<Record> readRecords(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    const GprFileHeader h = GprFileHeader::fromBytes(all.constData());
    QList<Record> out;
    // Every record has the same length: the header plus four bytes per sample, which is 32 bytes
    // of samples for the eight-sample traces used here. The file header's own sample count decides
    // it, not Host::kSamples.
    const qint64 size = GprTraceHeader::kSizeV2 + 4 * qint64(h.samples);
    // A record is taken only if it fits whole, so a cut-off tail is ignored. While the header's
    // trace count is still 0, this condition alone ends the loop.
    for (qint64 at = h.dataOffset(); at + size <= all.size(); at += size) {
        Record r;
        r.header = GprTraceHeader::fromBytes(all.constData() + at);
        const char *s = all.constData() + at + GprTraceHeader::kSizeV2;
        for (int k = 0; k < h.samples; ++k)
            r.samples << qFromLittleEndian<float>(s + 4 * k);
        out << r;
        // Records end where the photo block begins in a finished file.
        if (h.traceCount > 0 && out.size() == h.traceCount)
            break;
    }
    return out;
}

// Stands in for the application around the recorder. Tests set the plain fields (pause, request,
// voice, photo, ti and so on) as input, call processTraces(), and then look at the lists and
// counters that the overrides filled. The channels and the writer are the real classes; the rest
// just remembers what it was told.
class Host : public RecordingHost
{
public:
    // The channels, the writer and settingsFor() all take their trace length from here, so they
    // agree. The short-trace test departs from it on purpose by passing its own count to
    // deliver().
    static constexpr int kSamples = 8;

    // Both channel objects are built even when `channels` is 1; that number limits what deliver()
    // feeds and what channelsCount() reports, while indexes 0 and 1 both stay valid.
    explicit Host(const QString &folder, int channels = 2)
        : folder(folder), channels(channels)
    {
        status.setValue(5, QStringLiteral("1"));
        // Entry 24 starts as "0"; reversingRemovesRecords() changes it to "1" before it lowers the
        // distance.
        status.setValue(24, QStringLiteral("0"));
        for (int n = 0; n < 2; ++n) {
            ch[n] = std::make_unique<CABChannel>(kSamples, false, 15);
            ch[n]->setChannelNumbers(n + 1, n + 2);
            // A request is prepared first and the answer with the same code is parsed after it,
            // the same order that deliver() keeps for command 10. The request bytes themselves are
            // not used, as no unit is connected.
            QByteArray request;
            ch[n]->prepareCommand2(request, QByteArray());
            ch[n]->parseAnswer(answer(2, QByteArray(2, '\0')));
        }
    }

    // Both channels deliver a trace: channel c's samples are c x 100 + k + base.
    void deliver(int base = 0, int odometer = 0, int samples = kSamples)
    {
        for (int n = 0; n < channels; ++n) {
            QList<qint16> s;
            for (int k = 0; k < samples; ++k)
                s << qint16((n + 1) * 100 + k + base);
            QByteArray request;
            ch[n]->prepareCommand10(request);
            // The fixture appends three locator words after the samples, here 0, 1 and 2, so a
            // trace answer carries more words than it has samples.
            ch[n]->parseAnswer(traceAnswer(s, odometer));
        }
    }

    // Starts the next file, F1, F2 and so on, in the host's folder. Assigning `w` destroys the
    // writer before it, so a file whose records matter has to be finished first, as
    // createNewFile() does.
    bool open()
    {
        ++files;
        w = std::make_unique<CGpr2Writer>(folder + QStringLiteral("/F%1").arg(files), QString(), kSamples, 10,
                                          0x104000, QDateTime(), false);
        // The labels belong to one file. Clearing them makes the recorder give the new file
        // channel labels of its own, which capMovesToNextFile() checks.
        labels[0] = labels[1] = ChannelLabel();
        return w->begin(2, 0, 1.0f);
    }
    // Files are counted from 1. The extension is added here because open() hands the writer a path
    // without one.
    QString fileName(int n) const { return folder + QStringLiteral("/F%1.gpr2").arg(n); }

    CStatusTable &statusTable() override { return status; }
    int channelsCount() const override { return channels; }
    // Channels are asked for by number, 1 or 2, and other numbers give null; channelLabel() and
    // lastTraceData() take an index from 0 instead.
    CABChannel *channel(int number) override { return number == 1 || number == 2 ? ch[number - 1].get() : nullptr; }
    bool tiPresent() const override { return ti; }
    bool paused() const override { return pause; }
    bool writeRequested() const override { return request; }
    // Reads and clears the request in one step, so one key press is handed out once;
    // writeRequested() looks at it without using it up.
    bool takeWriteRequest() override { return std::exchange(request, false); }
    int voiceAction() const override { return voice; }
    int voiceNumber() const override { return voiceNo; }
    void clearVoiceAction() override { voice = 0; }
    int pendingPhotoLabel() const override { return photo; }
    void clearPhotoLabel() override { photo = 0; }
    double startLatitude() const override { return 55.5; }
    double startLongitude() const override { return 37.25; }
    double startCourse() const override { return course; }
    void setStartCourse(double degrees) override { course = degrees; }
    ChannelLabel &channelLabel(int index) override { return labels[index]; }
    // The pointer is good only until the next open() or createNewFile(), which replace the writer;
    // a caller that keeps it across a file change would hold a destroyed object.
    CGpr2Writer *writer() override { return w.get(); }
    bool createNewFile() override
    {
        ++fileChanges;
        w->finish();
        open();
        return true;
    }
    void traceWritten() override { ++written; }
    // Makes `written` a net count: ten records written and four taken back leave 6.
    void decrementTracesCount() override { --written; }
    void writeGpsLine(const QString &line) override { gps << line; }
    QByteArray lastTraceData(int index) override { return ch[index]->lastTraceData(); }
    QMutex &fileWritingMutex() override { return mutex; }
    bool testMove() const override { return testMoving; }
    int testMoveDistance() const override { return testDistance; }
    void emitDistance(int distance) override { distances << distance; }
    // Keeps the channel and drops the data, since the tests check how often and for which channel
    // a trace was shown; the samples are checked from the file.
    void emitTrace(const QByteArray &, int channel) override { shown << channel; }
    void emitTiData(const QByteArray &, int channel) override { tiShown << channel; }
    void emitPlanPoint(double x, double y) override { planPoints << QPointF(x, y); }
    void showError(const QString &text) override { errors << text; }
    void errorLine(const QString &text) override { errorLines << text; }
    void debugLine(const QString &, int) override {}
    // Layer recording is on in every test, so each record written or removed is expected to have
    // its layer counterpart.
    bool layerRecording() const override { return true; }
    void writeLayerRecord(int c, double metres) override { layerPositions[c & 1] << metres; }
    // Takes back the latest position for that index, so it needs an earlier writeLayerRecord()
    // with the same index: removeLast() must not be called on an empty list.
    void removeLayerRecord(int c) override { layerPositions[c & 1].removeLast(); }

    QString folder;
    int channels = 2;
    CStatusTable status;
    std::unique_ptr<CABChannel> ch[2];
    std::unique_ptr<CGpr2Writer> w;
    ChannelLabel labels[2];
    QMutex mutex;
    // Number of the file opened last, which is also the number in its name. `fileChanges` counts
    // only the changes made through createNewFile(), so the first open() is not in it.
    int files = 0;
    int fileChanges = 0;
    bool ti = false;
    bool testMoving = false;
    int testDistance = 0;
    bool pause = false;
    bool request = false;
    int voice = 0;
    int voiceNo = 0;
    int photo = 0;
    double course = 0.0;
    int written = 0;
    QStringList gps;
    QList<int> distances;
    // Per channel index, where each layer record was said to lie.
    QList<double> layerPositions[2];
    QList<int> shown;
    QList<int> tiShown;
    QList<QPointF> planPoints;
    QStringList errors;
    QStringList errorLines;
};

// Settings that match the fixture. Distances are in millimetres, so the default step asks for a
// record every 10 mm.
RecordingSettings settingsFor(int writeMode, int saveStep = 10)
{
    RecordingSettings s;
    s.writeMode = writeMode;
    s.saveStep = saveStep;
    s.samplesNum = Host::kSamples;
    s.wheelDiameter = 500;
    s.impulseCount = 1000;
    return s;
}

// Picks one channel's distances in file order; `channel` is the number stored in the header,
// counted from 1. Order matters to the callers, which compare whole lists.
QList<qint32> distancesOf(const QList<Record> &records, int channel)
{
    QList<qint32> out;
    for (const Record &r : records)
        if (r.header.channel == channel)
            out << r.header.distance;
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, initTestCase() first, and runs a test once for each row
// of the slot with the same name and the suffix _data. Each test builds its own Host and recorder,
// so what passes between tests is only the temporary folder and the case counter.
class TestTraceRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsPerWriteMode_data();
    void recordsPerWriteMode();
    void reversingRemovesRecords();
    void firstRecordsAndVoiceNote();
    void oneLabelAndOnePhotoPerKey_data();
    void oneLabelAndOnePhotoPerKey();
    void trackLinesFollowEitherCoordinate();
    void markerFollowsItsPosition();
    void capMovesToNextFile();
    void shortTraceAndFailedWrites();
    void intermediateTraces();
    void trackLineFormat_data();
    void trackLineFormat();
    void csvLog();
    void odometerAndNavigationDistance();
    void locatorWordsAndMarkers();
    void testMovement();

private:
    QTemporaryDir m_dir;
    int m_case = 0;
    // Each call makes a fresh numbered folder. Every Host names its first file F1, so two tests or
    // two data rows sharing a folder would write over each other's files.
    QString caseFolder()
    {
        const QString f = m_dir.filePath(QString::number(++m_case));
        QDir().mkpath(f);
        return f;
    }
};

// If this check fails, Qt Test skips the remaining tests, which spares them from failing one by
// one for want of a folder.
void TestTraceRecorder::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// The rows start from a saved distance of 100 with a step of 10. Going to 135 passes 110, 120 and
// 130, and the last 5 mm are not enough for a record. Mode 0 writes at the current distance
// instead, cut to whole millimetres: 105.9 becomes 105. When paused it needs a full step first, so
// 105 gives nothing and 135 gives one record.
void TestTraceRecorder::recordsPerWriteMode_data()
{
    QTest::addColumn<int>("writeMode");
    QTest::addColumn<bool>("request");
    QTest::addColumn<bool>("pause");
    QTest::addColumn<QList<qint32>>("expected");
    QTest::addColumn<QList<int>>("emitted");
    QTest::addColumn<double>("distance");
    QTest::newRow("mode 1, 100 to 135") << 1 << false << false << QList<qint32>{110, 120, 130} << QList<int>{110, 120, 130} << 135.0;
    QTest::newRow("mode 2 with F6") << 2 << true << false << QList<qint32>{110} << QList<int>{110} << 135.0;
    QTest::newRow("mode 2 without F6") << 2 << false << false << QList<qint32>{110, 120, 130} << QList<int>{110, 120, 130} << 135.0;
    QTest::newRow("mode 0: the live distance") << 0 << false << false << QList<qint32>{105} << QList<int>{} << 105.9;
    QTest::newRow("mode 0 paused, less than a step: nothing") << 0 << false << true << QList<qint32>{} << QList<int>{} << 105.0;
    QTest::newRow("mode 0 paused, a step on") << 0 << false << true << QList<qint32>{135} << QList<int>{} << 135.0;
}

void TestTraceRecorder::recordsPerWriteMode()
{
    QFETCH(int, writeMode);
    QFETCH(bool, request);
    QFETCH(bool, pause);
    QFETCH(QList<qint32>, expected);
    QFETCH(QList<int>, emitted);
    QFETCH(double, distance);

    Host host(caseFolder());
    QVERIFY(host.open());
    CTraceRecorder rec(settingsFor(writeMode), host, false, 0);
    // One delivery feeds all the records of the set: where three steps are passed, the same trace
    // is written three times at different distances, which is why the sample check below expects
    // 103 and 203 throughout.
    host.deliver();
    host.request = request;
    host.pause = pause;
    rec.processor().setLastSavedDistance(100);
    // distance() returns a reference, so the tests place the cart by assigning to it, without
    // going through the odometer.
    rec.processor().distance() = distance;
    rec.processTraces();
    QCOMPARE(host.distances, emitted);
    // This holds for the F6 row too: it writes one record, at 110, yet the saved distance still
    // moves on to 130, the last whole step before 135.
    if (writeMode != 0 && !expected.isEmpty())
        QCOMPARE(rec.processor().lastSavedDistance(), 130);
    QVERIFY(!host.request);
    // The file is finished before it is read back, so that its header holds the trace count at
    // which readRecords() stops.
    QVERIFY(host.w->finish());
    const QList<Record> records = readRecords(host.fileName(1));
    QCOMPARE(distancesOf(records, 1), expected);
    QCOMPARE(distancesOf(records, 2), expected);
    QCOMPARE(host.written, 2 * expected.size());
    // Each layer record lies where its trace record does, not where the set ended.
    QList<double> metres;
    for (qint32 d : expected)
        metres << d / 1000.0;
    QCOMPARE(host.layerPositions[0], metres);
    QCOMPARE(host.layerPositions[1], metres);
    // Records of one set alternate channel 1, channel 2 and carry both channels' samples.
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i].header.channel, i % 2 + 1);
        QCOMPARE(records[i].samples.value(3), float((i % 2 + 1) * 100 + 3));
    }
    // The window is handed the traces only in the distance modes, once per record.
    QCOMPARE(host.shown.size(), writeMode != 0 ? 2 * expected.size() : 0);
}

// Moving back removes records from the end of the file. With records up to 50 and the cart back at
// 25, those at 50 and 40 go; the one at 30 stays, because 25 is less than a whole step behind it.
void TestTraceRecorder::reversingRemovesRecords()
{
    Host host(caseFolder());
    QVERIFY(host.open());
    RecordingSettings s = settingsFor(1);
    CTraceRecorder rec(s, host, false, 0);
    host.deliver();
    rec.processor().distance() = 50.0;
    rec.processTraces();
    QCOMPARE(host.distances, (QList<int>{10, 20, 30, 40, 50}));
    // Cleared so that the next comparison sees only what the backward move reports: the saved
    // distance after each removal, 40 and then 30.
    host.distances.clear();

    host.status.setValue(24, QStringLiteral("1"));
    rec.processor().distance() = 25.0;
    rec.processTraces();
    QCOMPARE(host.distances, (QList<int>{40, 30}));
    QCOMPARE(rec.processor().lastSavedDistance(), 30);
    QVERIFY(host.w->finish());
    const QList<Record> records = readRecords(host.fileName(1));
    QCOMPARE(distancesOf(records, 1), (QList<qint32>{10, 20, 30}));
    QCOMPARE(distancesOf(records, 2), (QList<qint32>{10, 20, 30}));
    // Five steps on two channels made ten records, and the two steps back took four of them away.
    QCOMPARE(host.written, 6);
}

// Follows a voice note that is already pending when a file begins. The first set uses the label
// places for the channel labels, so the note goes to the second set, on channel 1, and its marker
// line follows that set's position line.
void TestTraceRecorder::firstRecordsAndVoiceNote()
{
    Host host(caseFolder());
    QVERIFY(host.open());
    CTraceRecorder rec(settingsFor(0), host, false, 0);
    host.course = 12.345;
    rec.setGps(55.1, 37.1, 6);
    host.deliver();
    host.voice = 2;
    host.voiceNo = 7;
    rec.processTraces();
    // The file's first record of each channel carries no label; the note waits.
    QCOMPARE(host.voice, 2);
    const int channelLabel1 = host.labels[0].id;
    QVERIFY(channelLabel1 != 0 && host.labels[1].id != 0 && host.labels[0].attached && host.labels[1].attached);
    QCOMPARE(host.gps.size(), 1);

    rec.setGps(55.2, 37.2, 6);
    host.deliver(1);
    rec.processTraces();
    QCOMPARE(host.voice, 0);
    // The second set adds two lines, the new position and then the marker. The marker ends with
    // the voice action in two digits and the note's number: action 2 and number 7 give "02 7".
    QCOMPARE(host.gps.size(), 3);
    QVERIFY(host.gps[1].contains(QStringLiteral("5.52000000e+01\tN\t3.72000000e+01\tE")));
    QVERIFY2(host.gps[2].startsWith(QStringLiteral("M\t")) && host.gps[2].endsWith(QStringLiteral("\t255\t02 7")),
             qPrintable(host.gps[2]));
    // The marker line repeats the date and time of the position line before it.
    QCOMPARE(host.gps[2].mid(2, 23), host.gps[1].left(23));

    QCOMPARE(host.w->fileHeader().startLatitude, 55.5);
    QCOMPARE(host.w->fileHeader().startLongitude, 37.25);
    QVERIFY(host.w->finish());
    const QList<Record> records = readRecords(host.fileName(1));
    QCOMPARE(records.size(), 4);
    QCOMPARE(records[0].header.labelId, 0);
    QCOMPARE(records[1].header.labelId, 0);
    // Label ids grow in the order in which the labels are made, so the note's id is higher than
    // that of the channel label made with the first set.
    QVERIFY(records[2].header.labelId > channelLabel1);   // channel 1: the voice note
    QCOMPARE(records[3].header.labelId, 0);                // never on channel 2
}

void TestTraceRecorder::oneLabelAndOnePhotoPerKey_data()
{
    QTest::addColumn<int>("writeMode");
    QTest::addColumn<bool>("intermediate");
    QTest::addColumn<int>("recordsPerChannel");  // of the set that finds the key pressed
    // At survey speed one set covers many distance steps.
    QTest::newRow("by distance, fifteen steps in one set") << 1 << false << 15;
    QTest::newRow("write by step, fifteen steps in one set") << 2 << false << 15;
    QTest::newRow("streaming unit, intermediate traces") << 0 << true << 3;
}

// A set may produce many records from one trace, but a pressed key must mark one place. Three sets
// are recorded, before, with and after the key, and the file is searched for every label and
// photo, so a repeat in a later record or a later set is found as well.
void TestTraceRecorder::oneLabelAndOnePhotoPerKey()
{
    QFETCH(int, writeMode);
    QFETCH(bool, intermediate);
    QFETCH(int, recordsPerChannel);
    Host host(caseFolder());
    QVERIFY(host.open());
    RecordingSettings s = settingsFor(writeMode);
    s.artpActive = intermediate;
    CTraceRecorder rec(s, host, intermediate, 0);
    // The file's first records carry the channel labels.
    host.deliver(0);
    rec.processor().distance() = 10.0;
    rec.processTraces();
    const int before = host.written;
    QVERIFY(before > 0);

    // A voice-note key and a photo while the next set is on its way.
    host.voice = 1;
    host.voiceNo = 3;
    host.photo = 5;
    host.deliver(30);
    // Starting from 10, this passes exactly recordsPerChannel steps: for fifteen, the distance
    // becomes 160 and the steps are 20 to 160.
    rec.processor().distance() = 10.0 + 10.0 * recordsPerChannel;
    rec.processTraces();
    QCOMPARE(host.voice, 0);
    QCOMPARE(host.photo, 0);
    // Intermediate records are not in host.written, as intermediateTraces() shows, so the number
    // is only checked to be above zero and not against recordsPerChannel.
    const int during = host.written - before;
    // And one more set with nothing pending.
    host.deliver(60);
    rec.processor().distance() += 10.0;
    rec.processTraces();
    QVERIFY(host.w->finish());

    const QList<Record> records = readRecords(host.fileName(1));
    // Counts back from the end of the file. By distance there are 2 + 30 + 2 = 34 records, and 34
    // - 2 - 30 = 2; with intermediate traces there are 2 + 6 + 6 = 14, and 14 - 6 - 6 = 2. Either
    // way the set with the key begins right after the first two records.
    const int firstOfSet = int(records.size()) - (intermediate ? 6 : 2) - (intermediate ? 6 : 2 * recordsPerChannel);
    QVERIFY(during > 0);
    QList<int> labelled, photographed;
    for (int i = 0; i < records.size(); ++i) {
        if (records[i].header.labelId != 0)
            labelled << i;
        if (records[i].header.photoId != 0) {
            QCOMPARE(records[i].header.photoId, 5);
            photographed << i;
        }
    }
    // One label record, on the first channel's first record of that set; the photo on that set's
    // first trace, in both channels.
    QCOMPARE(labelled, QList<int>{firstOfSet});
    QCOMPARE(records[firstOfSet].header.channel, 1);
    QCOMPARE(photographed, (QList<int>{firstOfSet, firstOfSet + 1}));
    QFile file(host.fileName(1));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(GprFileHeader::fromBytes(file.read(GprFileHeader::kSize).constData()).labelCount, 3);  // two channel labels, one note
}

// A track line is due when the latitude or the longitude differs from the last line's and at least
// four satellites are seen. The position first met with three satellites still gives its line once
// there are four, so a position that was turned down must not be remembered as written.
void TestTraceRecorder::trackLinesFollowEitherCoordinate()
{
    Host host(caseFolder());
    QVERIFY(host.open());
    CTraceRecorder rec(settingsFor(0), host, false, 0);
    struct Step
    {
        double lat, lon;
        int sats;
        bool line;
    };
    const Step steps[] = {
        {55.0, 37.0, 5, true},  {55.1, 37.0, 5, true},   // latitude only: along a meridian
        {55.1, 37.1, 5, true},                           // longitude only: along a parallel
        {55.2, 37.2, 3, false},                          // three satellites
        {55.2, 37.2, 4, true},  {55.2, 37.2, 4, false},  // unchanged
        {-33.9, -70.5, 9, true},
    };
    int lines = 0;
    for (const Step &s : steps) {
        rec.setGps(s.lat, s.lon, s.sats);
        host.deliver();
        rec.processTraces();
        lines += s.line ? 1 : 0;
        // The running total is checked after every step, so a missing line can't be made up for by
        // an extra one later.
        QCOMPARE(host.gps.size(), lines);
    }
    QVERIFY(host.gps[1].contains(QStringLiteral("\t5.51000000e+01\tN\t3.70000000e+01\tE")));
    QVERIFY(host.gps[2].contains(QStringLiteral("\t5.51000000e+01\tN\t3.71000000e+01\tE")));
    // Southern and western positions are written with a minus sign, and the letters stay N and E.
    QVERIFY(host.gps.last().contains(QStringLiteral("\t-3.39000000e+01\tN\t-7.05000000e+01\tE")));
}

void TestTraceRecorder::markerFollowsItsPosition()
{
    Host host(caseFolder(), 1);
    QVERIFY(host.open());
    CTraceRecorder rec(settingsFor(0), host, false, 0);
    rec.setGps(55.0, 37.0, 6);
    // Two sets at one position: the first carries the channel label and writes the track line, and
    // the second, finding the position unchanged, writes none.
    for (int i = 0; i < 2; ++i) {
        host.deliver(i);
        rec.processTraces();
    }
    QCOMPARE(host.gps.size(), 1);

    // A note while the cart stands: its marker follows the position where its label went, now.
    host.voice = 1;
    host.voiceNo = 4;
    host.deliver(2);
    rec.processTraces();
    QCOMPARE(host.gps.size(), 3);
    QVERIFY(host.gps[1].contains(QStringLiteral("\t5.50000000e+01\tN\t3.70000000e+01\tE")));
    QVERIFY2(host.gps[2].startsWith(QStringLiteral("M\t")) && host.gps[2].endsWith(QStringLiteral("\t65280\t01 4")),
             qPrintable(host.gps[2]));

    // Without a fix the marker waits; the file ends before one comes: it stays with its file.
    rec.setGps(55.0, 37.0, 3);
    host.voice = 2;
    host.deliver(3);
    rec.processTraces();
    QCOMPARE(host.gps.size(), 3);
    // The file change is made on the host directly, without telling the recorder, which must
    // notice it by itself and drop the marker still waiting for a fix.
    QVERIFY(host.createNewFile());
    rec.setGps(55.0, 37.0, 6);
    host.deliver(4);
    rec.processTraces();
    host.deliver(5);
    rec.processTraces();
    // The next file's track begins at its first record, where the cart stood, without the marker.
    QCOMPARE(host.gps.size(), 4);
    QVERIFY(host.gps[3].contains(QStringLiteral("\t5.50000000e+01\tN\t3.70000000e+01\tE")));
}

// The cap counts the records of both channels together: two sets of two fill the first file, and
// the third set goes whole into the second. Its first sample, 102, shows that the set was neither
// lost nor written twice.
void TestTraceRecorder::capMovesToNextFile()
{
    Host host(caseFolder());
    QVERIFY(host.open());
    CTraceRecorder rec(settingsFor(0), host, false, 0);
    rec.setTraceCap(4);
    for (int i = 0; i < 3; ++i) {
        host.deliver(i);
        rec.processTraces();
    }
    QCOMPARE(host.fileChanges, 1);
    QVERIFY(host.w->finish());
    QCOMPARE(readRecords(host.fileName(1)).size(), 4);
    const QList<Record> second = readRecords(host.fileName(2));
    QCOMPARE(second.size(), 2);
    QCOMPARE(second[0].samples.value(0), 102.0f);
    // The new file begins with its own channel labels.
    QVERIFY(host.labels[0].id != 0);
}

void TestTraceRecorder::shortTraceAndFailedWrites()
{
    Host host(caseFolder());
    QVERIFY(host.open());
    CTraceRecorder rec(settingsFor(0), host, false, 0);
    // Three samples for a record of eight; the rest must be zeros. The locator words 0, 1 and 2
    // follow right after the samples in the answer, so reading on past the end would put 1 and 2
    // into the fifth and sixth places.
    host.deliver(0, 0, 3);
    rec.processTraces();
    QVERIFY(host.w->finish());
    const QList<Record> records = readRecords(host.fileName(1));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].samples, (QList<float>{100, 101, 102, 0, 0, 0, 0, 0}));

    // A writer that could not open its file: every trace is reported, recording goes on.
    host.w = std::make_unique<CGpr2Writer>(host.folder + QStringLiteral("/missing/X"), QString(), Host::kSamples, 10,
                                           0, QDateTime(), false);
    QVERIFY(!host.w->begin(2, 0, 1.0f));
    host.deliver();
    rec.processTraces();
    rec.processTraces();
    // Two calls times two channels. The second call has no new delivery and still tries to write
    // the last traces.
    QCOMPARE(host.errors, QStringList(4, QStringLiteral("File writing error")));
}

// Between two received sets the recorder adds two interpolated ones. Channel 1's first sample goes
// from 100 to 130, so the records in between hold 110 and 120; the first set has nothing before it
// and is written alone.
void TestTraceRecorder::intermediateTraces()
{
    Host host(caseFolder());
    QVERIFY(host.open());
    RecordingSettings s = settingsFor(0);
    s.artpActive = true;
    CTraceRecorder rec(s, host, true, 0);
    host.deliver(0);
    rec.processor().distance() = 300.0;
    rec.processTraces();
    host.deliver(30);
    rec.processor().distance() = 600.0;
    rec.processTraces();
    QVERIFY(host.w->finish());
    const QList<Record> records = readRecords(host.fileName(1));
    // The first set alone, then a third, two thirds and the received trace of both channels.
    QCOMPARE(records.size(), 2 + 6);
    const int channels[] = {1, 2, 1, 2, 1, 2, 1, 2};
    const float first[] = {100, 200, 110, 210, 120, 220, 130, 230};
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i].header.channel, channels[i]);
        QCOMPARE(records[i].samples.value(0), first[i]);
    }
    // Only the four received traces are counted, although the file holds eight records.
    QCOMPARE(host.written, 4);
    // The intermediate records' layer records lie between the sets, where those records do.
    for (int c = 0; c < 2; ++c) {
        QList<double> metres;
        for (qint32 d : distancesOf(records, c + 1))
            metres << d / 1000.0;
        QCOMPARE(host.layerPositions[c], metres);
        QCOMPARE(metres.size(), 4);
        // The first set lies at 0.3 m, and each later record must lie beyond the one before it, so
        // intermediate records can't share the distance of the set they lead up to.
        QVERIFY(metres[1] > 0.3 && metres[1] < metres[2] && metres[2] < metres[3]);
    }
}

void TestTraceRecorder::trackLineFormat_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QString>("line");
    QTest::newRow("north, Moscow time") << QByteArray("Europe/Moscow") << 55.75 << 37.62
                                        << QStringLiteral("2018:03:02\t09:05:03.007\t5.57500000e+01\tN\t3.76200000e+01\tE");
    QTest::newRow("south, UTC") << QByteArray("UTC") << -33.9 << 151.2
                                << QStringLiteral("2018:03:02\t06:05:03.007\t-3.39000000e+01\tN\t1.51200000e+02\tE");
}

void TestTraceRecorder::trackLineFormat()
{
    QFETCH(QByteArray, tz);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QString, line);
    // The zone is changed for the whole process, so the old value is kept and put back at the end.
    // tzset() after each change makes the C library take up the new zone before toLocalTime() is
    // called.
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", tz);
    tzset();
    // 06:05:03.007 UTC is 09:05:03.007 in Moscow: the line shows the machine's local time.
    const QDateTime utc(QDate(2018, 3, 2), QTime(6, 5, 3, 7), Qt::UTC);
    QCOMPARE(CTraceRecorder::gpsPositionLine(utc.toLocalTime(), latitude, longitude), line);
    QCOMPARE(CTraceRecorder::gpsMarkerLine(utc.toLocalTime(), 65280, QStringLiteral("01 3")),
             QStringLiteral("M\t") + line.left(23) + QStringLiteral("\t65280\t01 3"));
    qputenv("TZ", old);
    tzset();
}

// Checks the text of a line first, then the file. The file part goes through openCsv(),
// processTraces() and closeCsv() twice on one path, and the second run must append below the first
// without a second header.
void TestTraceRecorder::csvLog()
{
    const QByteArray header = CTraceRecorder::csvHeader();
    QVERIFY(header.startsWith("Time; Lattitude; Longitude; L; Beta; X; Y; Info;Data1; Data2; "));
    QVERIFY(header.endsWith("; Data255; Data256\r\n"));

    CTraceProcessor::Navigation nav{1.5, -2.25, 0.5};
    const QByteArray line = CTraceRecorder::csvLine(QTime(9, 5, 3, 7), 55.75, 37.62, 1234.5, nav, 7,
                                                    traceAnswer({0, -1, 12}));
    // The navigation values don't appear in the order of the struct: its third, 0.5, comes before
    // the first two. The line ends with the three samples, so the answer's locator words are left
    // out.
    QCOMPARE(line, QByteArray("09:05:03.007; 55.75000000; 37.62000000; 1234.5; 0.5; 1.5; -2.25; 0 7; 0.0; -1.0; 12.0\r\n"));
    // Two fixes of an NMEA receiver 0.00001 minutes apart (a few centimetres) stay apart, and
    // southern and western positions keep their sign; a point, whatever the locale says.
    const QList<QByteArray> near = CTraceRecorder::csvLine(QTime(9, 5, 3, 7), 55.7512345, -37.61842341, 0, nav, 7, {})
                                       .split(';');
    const QList<QByteArray> nextFix = CTraceRecorder::csvLine(QTime(9, 5, 3, 7), 55.75123467, -37.61842356, 0, nav, 7, {})
                                          .split(';');
    // The two fixes first differ in the seventh decimal, 55.75123450 against 55.75123467, so a
    // format with fewer decimals could merge them. Splitting at the semicolon leaves a leading
    // space, hence trimmed().
    QCOMPARE(near[1].trimmed(), QByteArray("55.75123450"));
    QCOMPARE(near[2].trimmed(), QByteArray("-37.61842341"));
    QVERIFY(near[1] != nextFix[1] && near[2] != nextFix[2]);

    // The run's log is created with its header and appended to, never emptied.
    const QString folder = caseFolder();
    const QString path = folder + QLatin1Char('/') + CTraceRecorder::csvFileName(QDateTime(QDate(2018, 3, 2), QTime(9, 5, 3)));
    QVERIFY(path.endsWith(QStringLiteral("/02.03.2018_09.05.03.csv")));
    for (int run = 0; run < 2; ++run) {
        Host host(folder);
        QVERIFY(host.open());
        CTraceRecorder rec(settingsFor(0), host, false, 0);
        QVERIFY(rec.openCsv(path));
        host.deliver();
        rec.processTraces();
        rec.closeCsv();
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 4);  // header, one line per run, and the empty rest
    QCOMPARE(lines[0] + '\n', header);
    // One line per set, with channel 1's samples only, 100 to 107, though both channels delivered
    // a trace. Splitting at the newline leaves the carriage return on the end.
    QVERIFY(lines[1].endsWith("; 0 0; 100.0; 101.0; 102.0; 103.0; 104.0; 105.0; 106.0; 107.0\r"));

    Host host(folder);
    CTraceRecorder rec(settingsFor(0), host, false, 0);
    QVERIFY(!rec.openCsv(folder + QStringLiteral("/missing/x.csv")));
    QCOMPARE(host.errors, QStringList{QStringLiteral("CSV file writing error")});
}

// No file is opened here, so host.writer() is null throughout; the plan point, the status entry
// and the course must reach the host even so.
void TestTraceRecorder::odometerAndNavigationDistance()
{
    Host host(caseFolder(), 1);
    // 500 mm wheel, 1000 impulses: 1.57075 mm per impulse.
    CTraceRecorder rec(settingsFor(1), host, false, 0);
    host.deliver(0, 40000);
    rec.processOdometer();
    // The first odometer count only sets the starting point. The next is 1000 impulses higher,
    // which gives 1000 x 1.57075 = 1570.75 mm.
    QCOMPARE(rec.processor().distance(), 0.0);
    host.deliver(0, 41000);
    rec.processOdometer();
    QCOMPARE(rec.processor().distance(), 1570.75);
    rec.resetDistance();
    QCOMPARE(rec.processor().distance(), 0.0);

    // The navigation unit's distance counts from its previous answer, so a reset holds.
    CTraceRecorder nav(settingsFor(1), host, false, 0);
    nav.setNavigation(1, 2, 0.5, 700);
    QVERIFY(nav.processor().distanceKnown());
    QCOMPARE(nav.processor().distance(), 0.0);
    nav.setNavigation(1, 2, 0.5, 1000);
    QCOMPARE(nav.processor().distance(), 300.0);
    nav.resetDistance();
    nav.setNavigation(1, 2, 0.5, 1250);
    // The reset clears the sum but keeps the last reading: 1250 - 1000 = 250, where starting
    // afresh would give 0.
    QCOMPARE(nav.processor().distance(), 250.0);
    host.deliver();
    nav.processTraces();
    QCOMPARE(host.planPoints, (QList<QPointF>{QPointF(1, 2)}));
    QCOMPARE(host.status.value(1), QStringLiteral("0"));
    // The angle is turned from radians into degrees with 3.1415, the value the wheel's 1.57075 mm
    // per impulse also rests on (500 x 3.1415 / 1000). The comparison is close enough that a more
    // exact pi would fail it.
    QCOMPARE(host.course, 0.5 * 180.0 / 3.1415);
}

void TestTraceRecorder::locatorWordsAndMarkers()
{
    Host host(caseFolder());
    QVERIFY(host.open());
    host.ti = true;
    CTraceRecorder rec(settingsFor(1), host, false, 0);
    // Nothing to write: the window still gets the second channel's trace for its markers.
    host.deliver();
    rec.processTraces();
    QCOMPARE(host.tiShown, QList<int>{0});
    QCOMPARE(host.written, 0);

    rec.processor().distance() = 10.0;
    rec.processTraces();
    QVERIFY(host.w->finish());
    const QList<Record> records = readRecords(host.fileName(1));
    QCOMPARE(records.size(), 2);
    // The three locator magnitudes 0, 1, 2 of the fixture: words 10 and 8.
    QCOMPARE(records[0].header.tiWord, (1 << 16) + 0);
    QCOMPARE(records[0].header.labelWord, 2 << 16);
}

// With test movement on, the recorder takes its distance from the host: one call moves it to 40
// and reports the four steps on the way, with no odometer or navigation input.
void TestTraceRecorder::testMovement()
{
    Host host(caseFolder(), 1);
    QVERIFY(host.open());
    host.testMoving = true;
    host.testDistance = 40;
    CTraceRecorder rec(settingsFor(1), host, false, 0);
    host.deliver();
    rec.processTraces();
    QCOMPARE(host.distances, (QList<int>{10, 20, 30, 40}));
    QCOMPARE(rec.processor().distance(), 40.0);
}

// Runs the tests under a core application, without a display. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTraceRecorder)
#include "tst_tracerecorder.moc"
