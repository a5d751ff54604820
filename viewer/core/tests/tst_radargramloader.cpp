// Loading radargrams into the application object: files made here by hand (every layout and
// every kind of damage) and by the radargram writer, archives made with the real zip, and the
// sample files of other formats. Each case gives the specified result or message, never a crash.
#include "application.h"
#include "cp1251.h"
#include "filetime.h"
#include "gainprofile.h"
#include "gpr2writer.h"
#include "gprrecords.h"
#include "labelgeometry.h"
#include "layermodel.h"
#include "privateworkroot.h"
#include "undoring.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "applicationtestmain.h"
#include "parallelfor.h"
#include "testhelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <unistd.h>

namespace {

QTemporaryDir *g_root = nullptr;
QStringList g_messages;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    return writeTestFile(path, bytes);
}

// Free memory as the kernel files report it.
void setFreeMemory(quint64 bytes)
{
    setFakeFreeMemory(g_root->filePath(QStringLiteral("proc")), bytes);
}

const quint64 kPlenty = quint64(64) << 30;

// A radargram file built record by record. Sample s of trace t of a record with channel word w
// holds w x 100000 + t x 100 + s, so every value tells where it came from.
struct Fixture
{
    GprFileHeader header;
    QList<GprTraceHeader> records;
    QList<std::vector<float>> samples;
    QByteArray photoBlock;
    QList<GprLabelRecord> labels;
    QByteArray tail;
    qsizetype curveSamples = 0; // the gain curve as written, whatever the header says

    static Fixture make(int version, int channels, int traces, int samples, int word1 = 1, int word2 = 2)
    {
        Fixture f;
        f.header.magic = GprLayout::kMagic;
        f.header.version = version;
        f.header.flags = channels == 2 ? GprLayout::kFlagTwoChannels : 0;
        f.header.samples = samples;
        f.curveSamples = samples;
        f.header.timeRange = 80;
        f.header.epsilon = 9.0f;
        f.header.step = 10;
        f.header.recordingMode = GprLayout::kModeByTime;
        f.header.creationTime = FileTime::fromDateTime(QDateTime(QDate(2024, 5, 17), QTime(10, 0), Qt::UTC));
        f.header.endTime = f.header.creationTime + 10000000;
        for (int t = 0; t < traces; ++t)
            for (int c = 0; c < channels; ++c)
                f.addRecord(t, c == 0 ? word1 : word2);
        f.header.traceCount = int(f.records.size());
        if (version == 2)
            f.photoBlock = QByteArray(4, '\0');
        return f;
    }

    void addRecord(int trace, int word)
    {
        GprTraceHeader h;
        h.time = header.creationTime + quint64(trace) * 1000000; // 0.1 s apart
        h.distance = (trace + 1) * 10;
        h.channel = word;
        records.append(h);
        std::vector<float> s(size_t(header.samples));
        for (int k = 0; k < header.samples; ++k)
            s[size_t(k)] = float((word % 10) * 100000 + trace * 100 + k);
        samples.append(s);
    }

    void addLabel(qint32 id, qint32 colour, const QByteArray &text, quint8 type = 0)
    {
        GprLabelRecord r;
        r.id = id;
        r.colour = colour;
        GprText::store(r.text, text, GprLabelRecord::kMaxTextBytes);
        r.text[39] = char(type);
        labels.append(r);
        header.labelCount = int(labels.size());
    }

    QByteArray bytes() const
    {
        QByteArray out = header.toBytes();
        out.resize(GprLayout::kGainCurveOffset + 4 * curveSamples, '\0');
        const int version = header.version;
        for (qsizetype r = 0; r < records.size(); ++r) {
            out += records[r].toBytes(version);
            out += QByteArray(reinterpret_cast<const char *>(samples[r].data()), qsizetype(samples[r].size() * 4));
        }
        out += photoBlock;
        for (const GprLabelRecord &l : labels)
            out += l.toBytes();
        return out + tail;
    }

    QString save(const QString &name) const
    {
        const QString path = g_root->filePath(QStringLiteral("data/") + name);
        return writeFile(path, bytes()) ? path : QString();
    }
};

float expectedSample(int word, int trace, int s)
{
    return float((word % 10) * 100000 + trace * 100 + s);
}

} // namespace

class TestRadargramLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void layouts_data();
    void layouts();
    void failures_data();
    void failures();
    void longFilesOnSeveralThreads_data();
    void longFilesOnSeveralThreads();
    void failureKeepsPreviousSamples();
    void failedLoadKeepsPreviousRadargram_data();
    void failedLoadKeepsPreviousRadargram();
    void loadDuringALoadIsRefused();
    void unfinishedRecordingRestored_data();
    void unfinishedRecordingRestored();
    void textLabels();
    void labelOfTheSecondChannelOnly();
    void photoBlock_data();
    void photoBlock();
    void photoOffsetsFarApart();
    void labelCountBeyondTheEnd();
    void headerValuesAndScale_data();
    void headerValuesAndScale();
    void tiValues();
    void memoryCheckAndUndoDepth_data();
    void memoryCheckAndUndoDepth();
    void bufferSizeIn64Bits();
    void otherFormatsAreNotRadargrams_data();
    void otherFormatsAreNotRadargrams();
    void archives();
    void archiveWithoutRadargram();
    void gpsTrackOfTheTraces();
    void companionLayerFiles();
    void gainSteps_data();
    void gainSteps();
    void gainIsTheSameOnOneAndAllThreads();
    void gainAfterALoadIsMadeAsAskedFor_data();
    void gainAfterALoadIsMadeAsAskedFor();
    void gainProfilesWithTheRadargram();
    void writerFilesReadBack_data();
    void writerFilesReadBack();

private:
    CApplication *app() const { return vxApp(); }
    bool load(const QString &path) { return app()->loadRD(path); }
};

void TestRadargramLoader::init()
{
    g_messages.clear();
    setFreeMemory(kPlenty);
    app()->m_fixGainProfile = false;
}

void TestRadargramLoader::layouts_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("word1");
    QTest::addColumn<int>("word2");
    QTest::newRow("v2, one channel") << 2 << 1 << 1 << 2;
    QTest::newRow("v2, two channels 1/2") << 2 << 2 << 1 << 2;
    QTest::newRow("v2, two channels 11/22") << 2 << 2 << 11 << 22;
    QTest::newRow("v2, two channels, channel 2 first") << 2 << 2 << 2 << 1;
    QTest::newRow("v1, one channel") << 1 << 1 << 1 << 2;
    QTest::newRow("v1, two channels") << 1 << 2 << 1 << 2;
    QTest::newRow("version 7 reads as 1") << 7 << 2 << 11 << 22;
    QTest::newRow("one channel accepts any word") << 2 << 1 << 9 << 2;
}

void TestRadargramLoader::layouts()
{
    QFETCH(int, version);
    QFETCH(int, channels);
    QFETCH(int, word1);
    QFETCH(int, word2);
    const int traces = 7, samples = 16;
    Fixture f = Fixture::make(version, channels, traces, samples, word1, word2);
    for (GprTraceHeader &h : f.records)
        h.photoId = 3; // never read from a version-1 record
    if (channels == 2) {
        f.addLabel(2, 80 << 8 | 1, "");
        f.addLabel(3, 120 << 8 | 4, "");
    }
    const QString path = f.save(QStringLiteral("layout.gpr2"));
    QVERIFY(load(path));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(app()->m_fileName, path);
    QCOMPARE(app()->m_channelCount, channels);
    QCOMPARE(app()->m_traceCount, traces);
    QCOMPARE(app()->m_sampleCount, samples);
    QCOMPARE(app()->m_formatVersion, version);
    QVERIFY(!app()->m_restored && !app()->m_headerChanged);
    // Channel index 0 holds the channel word 2 (or 22) in a two-channel file.
    const int wordOfIndex0 = channels == 2 ? ((word1 % 10) == 2 ? word1 : word2) : word1;
    const int wordOfIndex1 = channels == 2 ? ((word1 % 10) == 1 ? word1 : word2) : 0;
    for (int t : {0, 3, traces - 1}) {
        QCOMPARE(app()->traceData(0, t)[0], expectedSample(wordOfIndex0, t, 0));
        QCOMPARE(app()->traceData(0, t)[samples - 1], expectedSample(wordOfIndex0, t, samples - 1));
        if (channels == 2)
            QCOMPARE(app()->traceData(1, t)[5], expectedSample(wordOfIndex1, t, 5));
    }
    QCOMPARE(app()->m_data[1].size(), size_t(traces * samples)); // sized also for one channel
    QCOMPARE(app()->m_traceHeaders.size(), size_t(traces));
    QCOMPARE(app()->m_traceHeaders[2].channel, 1);
    QCOMPARE(app()->m_traceHeaders[2].photoId, version == 2 ? 3 : 0);
    QCOMPARE(app()->m_photoIds, version == 2 ? QList<int>{3} : QList<int>{});
    // Kept open for the document's life, photos or not: its saves read from it.
    QVERIFY(app()->m_file && app()->m_file->isOpen());
    if (channels == 2) {
        QCOMPARE(app()->m_tall[0], 120);
        QCOMPARE(app()->m_tall[1], 80);
        QCOMPARE(app()->m_antennaType, 4);
        // The channel-parameters labels are kept on trace 0.
        QCOMPARE(app()->layerModel().labels().ids(), (QList<int>{2, 3}));
        QCOMPARE(app()->layerModel().labels().labelTrace(3), 0);
    }
}

void TestRadargramLoader::failures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");

    const QString broken = QStringLiteral("Error: The file is damaged: its size does not match its header");
    const QString notGpr = QStringLiteral("Error: File is not a GPR file");
    const QString empty = QStringLiteral("Warning: File is empty");
    const Fixture good = Fixture::make(2, 2, 6, 8);

    Fixture f = good;
    f.header.magic = 0x12345678;
    QTest::newRow("wrong magic") << f.bytes() << notGpr << "ERROR: File is not a GPR file: ";
    f = good;
    f.records[3].channel = 5;
    QTest::newRow("wrong channel word") << f.bytes() << "Error: Incorrect channel number in trace 3"
                                        << "Incorrect channel number 5, trace 3";
    f = good;
    f.records[1].channel = 1;
    QTest::newRow("wrong channel sequence") << f.bytes() << "Error: Incorrect sequence of channels in file"
                                            << "Incorrect sequence of channels, trace 1";
    QByteArray cut = good.bytes();
    cut.chop(50);
    QTest::newRow("truncated traces") << cut << broken << "ERROR: File structure does not match its header";
    f = good;
    f.header.samples = 0;
    QTest::newRow("zero samples") << f.bytes() << broken << "samples per trace 0";
    f = good;
    f.header.samples = -16;
    QTest::newRow("negative samples") << f.bytes() << broken << "samples per trace -16";
    f = good;
    f.header.traceCount = -2;
    QTest::newRow("negative trace count") << f.bytes() << broken << "trace records -2";
    f = good;
    f.header.traceCount = std::numeric_limits<qint32>::max();
    QTest::newRow("huge trace count") << f.bytes() << broken << "2147483647 records of";
    // 2^31 - 1 records of 2^32 bytes and more: the size of the records passes 2^63.
    f = good;
    f.header.samples = 1 << 30;
    f.header.traceCount = std::numeric_limits<qint32>::max();
    QTest::newRow("record bytes beyond 64 bits") << f.bytes() << broken << "2147483647 records of";
    f = good;
    f.header.samples = std::numeric_limits<qint32>::max();
    QTest::newRow("huge samples") << f.bytes() << broken << "ERROR: File structure does not match its header";
    f = Fixture::make(2, 1, 0, 8);
    QTest::newRow("finished with no traces") << f.bytes() << empty << "File is empty: ";
    f = Fixture::make(1, 1, 3, 8);
    f.header.traceCount = 0;
    f.header.endTime = f.header.creationTime;
    QTest::newRow("version 1 is never restored") << f.bytes() << empty << "File is empty: ";
    f = good;
    f.header.traceCount = 1; // one record of two channels: no whole trace
    QTest::newRow("one record of two channels") << f.bytes() << empty << "File is empty: ";
    QTest::newRow("a magic and nothing else") << QByteArray("\x98\xBA\xDC\xFE", 4) << broken << "samples per trace 0";
    QTest::newRow("shorter than a header") << QByteArray("\x98\xBA\xDC", 3) << notGpr << "File is not a GPR file";
    QTest::newRow("empty file") << QByteArray() << notGpr << "File is not a GPR file";
}

void TestRadargramLoader::failures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(QString, logLine);
    const QString previous = app()->m_fileName;
    const QFile *previousFile = app()->m_file.get();
    const QString path = g_root->filePath(QStringLiteral("data/bad.gpr2"));
    QVERIFY(writeFile(path, bytes));
    QSignalSpy hidden(app(), &CApplication::hideProgressBar);
    QVERIFY(!load(path));
    QCOMPARE(g_messages, QStringList{message});
    QCOMPARE(app()->m_file.get(), previousFile);
    QFile log(g_root->filePath(QStringLiteral("Modules/VX_Viewer.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY2(log.readAll().contains(logLine.toLatin1()), qPrintable(logLine));
    // A failure inside the trace loop closes the progress display it opened.
    if (message.contains(QLatin1String("channel")))
        QCOMPARE(hidden.size(), 1);

    QVERIFY(!load(g_root->filePath(QStringLiteral("data/missing.gpr2"))));
    QCOMPARE(g_messages.last(), QStringLiteral("Error: File opening error"));
    QCOMPARE(app()->m_fileName, previous);
}

void TestRadargramLoader::longFilesOnSeveralThreads_data()
{
    // A file of thousands of records is read in blocks on several threads at once: every sample
    // must still land in its own trace, and a damaged record far into the file must still fail
    // the load at its own number.
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("badRecord");
    for (int threads : {1, 2, 0}) {
        QTest::addRow("%d threads, one channel", threads) << threads << 1 << -1;
        QTest::addRow("%d threads, two channels", threads) << threads << 2 << -1;
        // A one-channel file takes any channel word.
        QTest::addRow("%d threads, two channels, record 9001 damaged", threads) << threads << 2 << 9001;
    }
}

void TestRadargramLoader::longFilesOnSeveralThreads()
{
    QFETCH(int, threads);
    QFETCH(int, channels);
    QFETCH(int, badRecord);
    struct Threads
    {
        explicit Threads(int n) { vxdsp::ParallelFor::setThreadCount(n); }
        ~Threads() { vxdsp::ParallelFor::setThreadCount(0); }
    } use(threads);
    QVERIFY(load(Fixture::make(2, 1, 5, 8).save(QStringLiteral("before.gpr2"))));
    // Over 9,000 records of 16 samples: several blocks of 512 records, several rounds of blocks.
    const int traces = 10007 / channels;
    const int samples = 16;
    Fixture f = Fixture::make(2, channels, traces, samples);
    if (channels == 2) {
        f.addLabel(2, 80 << 8 | 1, "");
        f.addLabel(3, 120 << 8 | 4, "");
    }
    if (badRecord >= 0)
        f.records[badRecord].channel = 7;
    const QString path = f.save(QStringLiteral("long.gpr2"));
    if (badRecord >= 0) {
        QVERIFY(!load(path));
        QCOMPARE(g_messages, QStringList{QStringLiteral("Error: Incorrect channel number in trace %1").arg(badRecord)});
        QCOMPARE(app()->m_traceCount, 5);
        QCOMPARE(app()->traceData(0, 4)[7], expectedSample(1, 4, 7));
        return;
    }
    QVERIFY(load(path));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(app()->m_traceCount, traces);
    QCOMPARE(app()->m_traceHeaders.size(), size_t(traces));
    for (int c = 0; c < channels; ++c) {
        // Index 0 holds the channel word 2 in a two-channel file.
        const int word = channels == 2 ? 2 - c : 1;
        for (int t = 0; t < traces; ++t) {
            const float *data = app()->traceData(c, t);
            for (int k = 0; k < samples; ++k) {
                if (data[k] != expectedSample(word, t, k))
                    QFAIL(qPrintable(QStringLiteral("channel %1 trace %2 sample %3: %4").arg(c).arg(t).arg(k).arg(data[k])));
            }
        }
    }
    QCOMPARE(app()->m_traceHeaders[size_t(traces - 1)].distance, traces * 10);
}

void TestRadargramLoader::failureKeepsPreviousSamples()
{
    QVERIFY(load(Fixture::make(2, 1, 5, 8).save(QStringLiteral("first.gpr2"))));
    Fixture bad = Fixture::make(2, 1, 5, 8);
    bad.header.magic = 0;
    QVERIFY(!load(bad.save(QStringLiteral("nomagic.gpr2"))));
    QCOMPARE(app()->m_traceCount, 5);
    QCOMPARE(app()->traceData(0, 4)[1], expectedSample(1, 4, 1));
}

void TestRadargramLoader::failedLoadKeepsPreviousRadargram_data()
{
    QTest::addColumn<bool>("withPrevious");
    QTest::addColumn<int>("cancelAt"); // progress value that cancels; -1: none
    QTest::addColumn<int>("cut");      // bytes cut off the end of the file
    // 600 records: progress is reported at 0, 256, 512 and 599.
    QTest::newRow("cancel at the first progress point") << true << 0 << 0;
    QTest::newRow("cancel at a middle one") << true << 256 << 0;
    QTest::newRow("cancel at the last one") << true << 599 << 0;
    QTest::newRow("file cut in the middle of a trace") << true << -1 << 100;
    QTest::newRow("no previous radargram, cancelled") << false << 256 << 0;
    QTest::newRow("no previous radargram, cut") << false << -1 << 100;
}

void TestRadargramLoader::failedLoadKeepsPreviousRadargram()
{
    QFETCH(bool, withPrevious);
    QFETCH(int, cancelAt);
    QFETCH(int, cut);
    RadargramDocument &document = *app();
    QString previousPath;
    if (withPrevious) {
        Fixture a = Fixture::make(2, 2, 6, 8);
        a.addLabel(2, 80 << 8 | 1, "");
        a.addLabel(3, 120 << 8 | 4, "");
        previousPath = a.save(QStringLiteral("previous.gpr2"));
        QVERIFY(load(previousPath));
    } else {
        document = RadargramDocument();
    }
    const QByteArray header = document.m_header.toBytes();
    const std::vector<float> data[2] = {std::vector<float>(document.m_data[0].begin(), document.m_data[0].end()),
                                        std::vector<float>(document.m_data[1].begin(), document.m_data[1].end())};
    const QList<int> labelIds = app()->layerModel().labels().ids();
    const int undoDepth = app()->undoRing().depth();
    g_messages.clear();

    QByteArray next = Fixture::make(2, 1, 600, 4).bytes();
    next.chop(cut);
    const QString nextPath = g_root->filePath(QStringLiteral("data/next.gpr2"));
    QVERIFY(writeFile(nextPath, next));
    QList<int> points;
    QObject context;
    connect(app(), &CApplication::setProgressValue, &context, [&](int value, bool &cancel) {
        points << value;
        cancel = cancelAt >= 0 && value >= cancelAt;
    });
    QVERIFY(!load(nextPath));
    if (cancelAt >= 0)
        QCOMPARE(points.last(), cancelAt);
    else
        QCOMPARE(g_messages, QStringList{"Error: The file is damaged: its size does not match its header"});

    QCOMPARE(document.m_fileName, previousPath);
    QCOMPARE(document.isLoaded(), withPrevious);
    QCOMPARE(document.m_traceCount, withPrevious ? 6 : 0);
    QCOMPARE(document.m_traceHeaders.size(), size_t(document.m_traceCount));
    QCOMPARE(document.m_header.toBytes(), header);
    QCOMPARE(std::vector<float>(document.m_data[0].begin(), document.m_data[0].end()), data[0]);
    QCOMPARE(std::vector<float>(document.m_data[1].begin(), document.m_data[1].end()), data[1]);
    QCOMPARE(app()->layerModel().labels().ids(), labelIds);
    QCOMPARE(app()->undoRing().depth(), undoDepth);
    if (withPrevious) {
        QCOMPARE(document.m_channelCount, 2);
        QCOMPARE(document.m_sampleCount, 8);
        QCOMPARE(document.m_tall[0], 120);
        QCOMPARE(document.traceData(0, 5)[7], expectedSample(2, 5, 7));
        QCOMPARE(document.traceData(1, 5)[7], expectedSample(1, 5, 7));
    }

    // The next load goes through as usual.
    QObject::disconnect(app(), &CApplication::setProgressValue, &context, nullptr);
    QVERIFY(load(Fixture::make(2, 1, 600, 4).save(QStringLiteral("whole.gpr2"))));
    QCOMPARE(document.m_traceCount, 600);
    QCOMPARE(document.traceData(0, 599)[3], expectedSample(1, 599, 3));
    QVERIFY(app()->layerModel().labels().ids().isEmpty());
}

// Progress events let queued events run; one of them asking for another load must not pull the
// file from under the load in progress.
void TestRadargramLoader::loadDuringALoadIsRefused()
{
    const QString first = Fixture::make(2, 1, 600, 4).save(QStringLiteral("first.gpr2"));
    const QString second = Fixture::make(1, 2, 40, 6).save(QStringLiteral("second.gpr2"));
    bool nestedResult = true;
    int nestedCalls = 0;
    QObject context;
    connect(app(), &CApplication::setProgressValue, &context, [&](int value, bool &cancel) {
        cancel = false;
        if (value >= 256 && nestedCalls == 0) {
            ++nestedCalls;
            nestedResult = load(second);
        }
    });
    QVERIFY(load(first));
    QObject::disconnect(app(), &CApplication::setProgressValue, &context, nullptr);
    QCOMPARE(nestedCalls, 1);
    QVERIFY(!nestedResult);
    const RadargramDocument &document = *app();
    QCOMPARE(document.m_fileName, first);
    QCOMPARE(document.m_traceCount, 600);
    QCOMPARE(document.traceData(0, 599)[3], expectedSample(1, 599, 3));
    QVERIFY(!app()->loadInProgress());
    // Refused only while the other one runs.
    QVERIFY(load(second));
    QCOMPARE(document.m_traceCount, 40);
}

void TestRadargramLoader::unfinishedRecordingRestored_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("wholeRecords");
    QTest::addColumn<int>("partialBytes");
    QTest::newRow("one channel, partial record") << 1 << 9 << 30;
    QTest::newRow("two channels, odd records") << 2 << 9 << 0;
    QTest::newRow("two channels, even records") << 2 << 8 << 17;
}

void TestRadargramLoader::unfinishedRecordingRestored()
{
    QFETCH(int, channels);
    QFETCH(int, wholeRecords);
    QFETCH(int, partialBytes);
    // The writer leaves a recording that was never finished: count 0, end time = creation time.
    const QString prefix = g_root->filePath(QStringLiteral("data/rec"));
    const int samples = 12;
    QString path;
    {
        CGpr2Writer writer(prefix, QString(), samples, 10, channels == 2 ? GprLayout::kFlagTwoChannels : 0,
                           QDateTime(), false);
        QVERIFY(writer.begin(2, 0, 1.0f));
        path = writer.fileName();
        for (int r = 0; r < wholeRecords; ++r) {
            GprTraceHeader h;
            h.channel = channels == 2 ? (r % 2 == 0 ? 1 : 2) : 1;
            std::vector<float> s(samples, float(r));
            QVERIFY(writer.writeTrace(h, s.data(), samples));
        }
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(QByteArray(partialBytes, '\x7f'));
    file.close();

    QVERIFY(load(path));
    QStringList expected{QStringLiteral("Warning: The file was damaged. It will be restored,but some data might be lost")};
    if (channels == 2) // the writer was given no channel-parameter labels
        expected << QStringLiteral("Warning: Tall is not set for second channel");
    QCOMPARE(g_messages, expected);
    const int traces = wholeRecords / channels;
    QCOMPARE(app()->m_traceCount, traces);
    QVERIFY(app()->m_restored);
    QVERIFY(app()->m_headerChanged);
    QCOMPARE(app()->m_header.traceCount, traces * channels);
    // Every trace of every channel is filled from a whole record.
    const int lastRecordOfIndex0 = channels == 2 ? 2 * (traces - 1) + 1 : traces - 1;
    QCOMPARE(app()->traceData(0, traces - 1)[samples - 1], float(lastRecordOfIndex0));
    QVERIFY(app()->layerModel().labels().ids().isEmpty());
}

void TestRadargramLoader::textLabels()
{
    Fixture f = Fixture::make(2, 2, 6, 8);
    // Records 2k carry channel word 1, 2k + 1 word 2; trace t is records 2t and 2t + 1.
    f.records[2].labelId = 4; // trace 1, both channels: stored once
    f.records[2].labelWord = 5;
    f.records[3].labelId = 4;
    f.records[3].labelWord = 5;
    f.records[7].labelId = 4; // trace 3 again: a duplicate, becomes a label of its own
    f.records[7].labelWord = 6;
    f.records[9].labelId = 5; // no record for it: red and without text
    f.records[9].labelWord = 0x00070002;
    f.records[10].labelId = 6;
    f.records[11].labelId = 7;
    f.addLabel(2, 80 << 8 | 1, "");
    f.addLabel(3, 100 << 8 | 4, "");
    f.addLabel(4, 0x00332211, Cp1251::encode(QStringLiteral("Трещина")));
    f.addLabel(9, 0x000000FF, "never referenced");
    f.addLabel(6, 0x0000FF00, QByteArray(39, 'x'), 3);
    f.addLabel(7, 0x00FF0000, "Voice 3");
    const QString path = f.save(QStringLiteral("labels.gpr2"));
    QVERIFY(writeFile(g_root->filePath(QStringLiteral("data/labels_3.wav")), "RIFF"));

    QVERIFY(load(path));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    const LabelStore &labels = app()->layerModel().labels();
    QCOMPARE(labels.ids(), (QList<int>{4, 5, 6, 7, 2, 3, 8}));
    QCOMPARE(app()->m_tall[0], 100);
    QCOMPARE(app()->m_tall[1], 80);
    QCOMPARE(app()->m_antennaType, 4);
    QCOMPARE(labels.labelText(4), QStringLiteral("Трещина"));
    QCOMPARE(labels.labelColor(4), 0x00112233u); // red and blue exchanged
    QCOMPARE(labels.labelTrace(4), 1);
    QCOMPARE(labels.labelYPos(4), 5);
    QCOMPARE(labels.labelText(5), QString());
    QCOMPARE(labels.labelColor(5), 0xFFFF0000u);
    QCOMPARE(labels.labelYPos(5), 2);
    QCOMPARE(labels.labelText(6), QString(39, QLatin1Char('x')));
    QCOMPARE(int(labels.labelObjectType(6)), 3);
    QVERIFY(!labels.contains(9));
    QCOMPARE(app()->m_soundLabelFiles.value(7), g_root->filePath(QStringLiteral("data/labels_3.wav")));
    // The duplicate on trace 3: the next id, same text and colour, a plain label.
    QCOMPARE(labels.labelTrace(8), 3);
    QCOMPARE(labels.labelYPos(8), 6);
    QCOMPARE(labels.labelText(8), QStringLiteral("Трещина"));
    QCOMPARE(int(labels.labelObjectType(8)), 0);
    QCOMPARE(app()->m_traceHeaders[3].labelId, 8);
    QCOMPARE(app()->m_header.labelCount, 7);
    QVERIFY(app()->m_headerChanged && app()->m_labelsChanged);
}

void TestRadargramLoader::labelOfTheSecondChannelOnly()
{
    Fixture f = Fixture::make(2, 2, 6, 8);
    // Record 4 is trace 2 of channel word 1 (index 1); the record of index 0 names no label.
    f.records[4].labelId = 3;
    f.records[4].labelWord = 7;
    f.addLabel(3, 0x0000FF00, "pipe");
    QVERIFY(load(f.save(QStringLiteral("second.gpr2"))));
    QCOMPARE(app()->layerModel().labels().labelTrace(3), 2);
    // The one record a trace keeps (and a save writes to both channels) names it too.
    QCOMPARE(app()->m_traceHeaders[2].labelId, 3);
    QCOMPARE(app()->m_traceHeaders[2].labelPosition(), 7);
    QCOMPARE(app()->m_traceHeaders[1].labelId, 0);
}

void TestRadargramLoader::photoBlock_data()
{
    QTest::addColumn<int>("countChange");   // added to the photo count
    QTest::addColumn<int>("storageChange"); // added to the storage size
    QTest::addColumn<QString>("message");
    QTest::newRow("sound") << 0 << 0 << QString();
    QTest::newRow("count beyond the end") << 1000 << 0
                                          << "Warning: Incorrect number of screenshots, the file structure is possible broken";
    QTest::newRow("negative count") << -10 << 0
                                    << "Warning: Incorrect number of screenshots, the file structure is possible broken";
    QTest::newRow("storage beyond the end") << 0 << 100000
                                            << "Warning: Incorrect size of screenshots buffer, the file structure is possible broken";
}

void TestRadargramLoader::photoBlock()
{
    QFETCH(int, countChange);
    QFETCH(int, storageChange);
    QFETCH(QString, message);
    Fixture f = Fixture::make(2, 1, 6, 8);
    f.records[1].photoId = 1;
    f.records[4].photoId = 2;
    f.records[2].labelId = 2;
    f.addLabel(2, 0x0000FF00, "kept");
    GprPhotoBlock block;
    for (int k = 0; k < 2; ++k) {
        GprPhotoRecord r;
        r.id = k + 1;
        r.offset = k * 100;
        block.records.append(r);
    }
    block.jpegData = QByteArray(250, 'j');
    f.photoBlock = block.toBytes();
    qint32 count = 2 + countChange;
    std::memcpy(f.photoBlock.data(), &count, 4);
    qint32 storage = 250 + storageChange;
    std::memcpy(f.photoBlock.data() + 4 + 2 * GprPhotoRecord::kSize, &storage, 4);

    QVERIFY(load(f.save(QStringLiteral("photos.gpr2"))));
    QCOMPARE(app()->m_photoIds, (QList<int>{1, 2}));
    QCOMPARE(app()->m_photoTraces.value(2), 4);
    const LabelStore &labels = app()->layerModel().labels();
    if (message.isEmpty()) {
        QVERIFY(g_messages.isEmpty());
        QCOMPARE(app()->m_photoCount, 2);
        QCOMPARE(app()->m_photoSizes.value(1), qint64(100));
        QCOMPARE(app()->m_photoSizes.value(2), qint64(150));
        QCOMPARE(app()->m_photoStorageSize, 250);
        QVERIFY(app()->m_file && app()->m_file->isOpen()); // kept open for the images
        QCOMPARE(labels.labelText(2), QStringLiteral("kept"));
    } else {
        QCOMPARE(g_messages, QStringList{message});
        QCOMPARE(app()->m_photoCount, 0);
        QCOMPARE(app()->m_photoStorageSize, 0); // no photo is read from it
        // The text label records are dropped with the photos: the label shows in red.
        QCOMPARE(labels.labelText(2), QString());
        QCOMPARE(labels.labelColor(2), 0xFFFF0000u);
    }
}

void TestRadargramLoader::photoOffsetsFarApart()
{
    // Offsets at both ends of the 32-bit range lie 2^32 - 1 bytes apart; the sizes are kept in
    // 64 bits and the photos themselves are refused when read.
    Fixture f = Fixture::make(2, 1, 3, 8);
    f.records[0].photoId = 1;
    f.records[2].photoId = 2;
    GprPhotoBlock block;
    for (const qint32 offset : {std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()}) {
        GprPhotoRecord r;
        r.id = int(block.records.size()) + 1;
        r.offset = offset;
        block.records.append(r);
    }
    block.jpegData = QByteArray(250, 'j');
    f.photoBlock = block.toBytes();
    QVERIFY(load(f.save(QStringLiteral("farapart.gpr2"))));
    QVERIFY(g_messages.isEmpty());
    QCOMPARE(app()->m_photoSizes.value(1), qint64(4294967295LL));
    QCOMPARE(app()->m_photoSizes.value(2), qint64(250) - std::numeric_limits<qint32>::max());
    QCOMPARE(app()->m_photoStorageSize, 250);
}

void TestRadargramLoader::labelCountBeyondTheEnd()
{
    Fixture f = Fixture::make(1, 1, 4, 8);
    f.records[1].labelId = 2;
    f.addLabel(2, 0x0000FF00, "lost");
    f.header.labelCount = 1000;
    QVERIFY(load(f.save(QStringLiteral("labelcount.gpr2"))));
    QCOMPARE(g_messages, QStringList{QStringLiteral("Warning: Incorrect number of text labels, the file structure is possible broken")});
    QCOMPARE(app()->layerModel().labels().ids(), QList<int>{2});
    QCOMPARE(app()->layerModel().labels().labelColor(2), 0xFFFF0000u);
}

void TestRadargramLoader::headerValuesAndScale_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("lastDistance");
    QTest::addColumn<int>("expectedStep");
    QTest::addColumn<int>("scaleInterval");
    QTest::addColumn<double>("tracesPerInterval");
    QTest::addColumn<double>("traceStep");
    // 1000 traces from distance 0 on: the last distance spans 999 steps. A header step of 20
    // grows the interval to 2000 (100 traces per interval).
    QTest::newRow("by time, step 20") << 1 << 20 << 19980 << 20 << 2000 << 100.0 << 20.0;
    QTest::newRow("by distance") << 2 << 7 << 4995 << 5 << 1000 << 1000.0 / 5.0 << 5.0;
    QTest::newRow("by distance, 25 mm") << 2 << 20 << 24975 << 25 << 2000 << 80.0 << 25.0;
    QTest::newRow("negative header step") << 1 << -5 << 0 << -5 << 1000 << -1.0 << 0.0;
    // 100 x 21,474,835 mm rounds up to 2,147,483,500 mm, the longest interval of 1 m + k x 500 mm
    // an int holds; longer steps keep it.
    QTest::newRow("longest step with 100 traces")
        << 1 << 21474835 << 0 << 21474835 << 2147483500 << 2147483500.0 / 21474835 << 0.0;
    QTest::newRow("step past the longest interval")
        << 1 << 21474836 << 0 << 21474836 << 2147483500 << 2147483500.0 / 21474836 << 0.0;
    QTest::newRow("largest step") << 1 << std::numeric_limits<int>::max() << 0 << std::numeric_limits<int>::max()
                                  << 2147483500 << 2147483500.0 / std::numeric_limits<int>::max() << 0.0;
}

void TestRadargramLoader::headerValuesAndScale()
{
    QFETCH(int, mode);
    QFETCH(int, step);
    QFETCH(int, lastDistance);
    QFETCH(int, expectedStep);
    QFETCH(int, scaleInterval);
    QFETCH(double, tracesPerInterval);
    QFETCH(double, traceStep);
    Fixture f = Fixture::make(2, 1, 1000, 2);
    f.header.recordingMode = mode;
    f.header.step = step;
    f.header.startCourse = 12345;
    f.header.startLatitude = 55.5;
    f.header.startLongitude = -37.25;
    for (qsizetype t = 0; t < f.records.size(); ++t)
        f.records[t].distance = int(t * lastDistance / (f.records.size() - 1));
    // A scale computation that never ends ends the test instead of hanging it.
    alarm(120);
    const bool loaded = load(f.save(QStringLiteral("scale.gpr2")));
    alarm(0);
    QVERIFY(loaded);
    QCOMPARE(app()->m_step, expectedStep);
    QCOMPARE(app()->m_scaleInterval, scaleInterval);
    QCOMPARE(app()->m_tracesPerInterval, tracesPerInterval);
    QCOMPARE(app()->m_traceStep, traceStep);
    // The labels table gives the last trace the distance it was recorded at.
    if (lastDistance > 0)
        QCOMPARE(LabelGeometry::distanceText(*app(), 999), QString::number(lastDistance / 1000.0, 'f', 3));
    QCOMPARE(app()->m_byDistance, mode == 2);
    // The course keeps its hundredths, so a save writes back the stored value.
    QCOMPARE(app()->m_startAngle, 123.45);
    QCOMPARE(qRound(app()->m_startAngle * 100), 12345);
    QCOMPARE(app()->m_startLatitude, 55.5);
    QCOMPARE(app()->m_startLongitude, -37.25);
    QCOMPARE(app()->m_epsilon, 9.0f);
}

void TestRadargramLoader::tiValues()
{
    Fixture f = Fixture::make(2, 2, 3, 4);
    f.header.flags |= GprLayout::kFlagTiValues;
    f.addLabel(2, 80 << 8, "");
    f.addLabel(3, 80 << 8, "");
    for (qsizetype r = 0; r < f.records.size(); ++r)
        f.records[r].setTiValues(quint16(r), quint16(100 + r), quint16(200 + r));
    QVERIFY(load(f.save(QStringLiteral("ti.gpr2"))));
    QVERIFY(app()->m_hasTiData);
    QCOMPARE(app()->m_tiValues.size(), size_t(3));
    // Taken from the records of channel index 0 (channel word 2: records 1, 3, 5).
    QCOMPARE(app()->m_tiValues[2].values[0], quint16(5));
    QCOMPARE(app()->m_tiValues[2].values[1], quint16(105));
    QCOMPARE(app()->m_tiValues[2].values[2], quint16(205));
}

void TestRadargramLoader::memoryCheckAndUndoDepth_data()
{
    QTest::addColumn<quint64>("freeBytes");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("undoDepth");
    // One channel buffer: 1000 traces x 250 samples x 4 = 1,000,000 bytes; 7.7 MB needed.
    QTest::newRow("below the need") << quint64(7690000) << false << 0;
    QTest::newRow("just enough, no undo") << quint64(7520 * 1024) << true << 0;
    QTest::newRow("depth 1") << quint64(10000000) << true << 1;
    QTest::newRow("plenty: depth 5") << quint64(3000000000ULL) << true << 5;
}

void TestRadargramLoader::memoryCheckAndUndoDepth()
{
    QFETCH(quint64, freeBytes);
    QFETCH(bool, loads);
    QFETCH(int, undoDepth);
    const QString path = Fixture::make(2, 1, 1000, 250).save(QStringLiteral("memory.gpr2"));
    setFreeMemory(freeBytes);
    QCOMPARE(load(path), loads);
    if (!loads) {
        QCOMPARE(g_messages, QStringList{QStringLiteral("Error: No enought memory to load file")});
        return;
    }
    // Half the free memory over one snapshot of both channels, less one (the fake kernel file
    // reports the same free memory after the channel buffers).
    QCOMPARE(app()->undoRing().depth(), undoDepth);
    QCOMPARE(app()->undoRing().undoCount(), 0);
    QCOMPARE(app()->canRedo(), false);
}

void TestRadargramLoader::bufferSizeIn64Bits()
{
    // 8192 traces of 65536 samples: one channel buffer is exactly 2 GiB, which wraps to 0 in 32
    // bits. The file is sparse, so its size matches the header without taking disk space.
    Fixture f = Fixture::make(2, 2, 1, 4);
    f.header.samples = 65536;
    f.header.traceCount = 2 * 8192;
    f.curveSamples = 0;
    f.records.clear();
    f.samples.clear();
    f.photoBlock.clear();
    const QString path = f.save(QStringLiteral("huge.gpr2"));
    QFile file(path);
    const qint64 size = GprLayout::dataOffset(65536) + qint64(2 * 8192) * GprLayout::recordSize(65536, 2) + 4;
    QVERIFY(file.resize(size));
    setFreeMemory(quint64(8) << 30);
    QVERIFY(!load(path));
    QCOMPARE(g_messages, QStringList{QStringLiteral("Error: No enought memory to load file")});
    QFile log(g_root->filePath(QStringLiteral("Modules/VX_Viewer.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Memory needed: 16535624089 (buffer size=2147483648)"));
    QVERIFY(file.remove());
}

void TestRadargramLoader::otherFormatsAreNotRadargrams_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("DZT") << "GPRPy/GSSI/FILE____032.DZT";
    QTest::newRow("SEG-Y") << "segyio/small.sgy";
    QTest::newRow("NMEA") << "gpsd/nmea-rtk.log";
    QTest::newRow("truncated DZT") << "ImpDAR/test_gssi_first200.DZT";
}

void TestRadargramLoader::otherFormatsAreNotRadargrams()
{
    QFETCH(QString, file);
    const QString path = QStringLiteral(VX_REFERENCE_DATA_DIR "/") + file;
    if (!QFileInfo::exists(path))
        QSKIP("sample data not present");
    QVERIFY(!load(path));
    QCOMPARE(g_messages, QStringList{QStringLiteral("Error: File is not a GPR file")});
}

void TestRadargramLoader::archives()
{
    QTemporaryDir packing;
    const QString inner = packing.filePath(QStringLiteral("other.gpr2"));
    QVERIFY(writeFile(inner, Fixture::make(2, 1, 5, 8).bytes()));
    QVERIFY(writeFile(packing.filePath(QStringLiteral("other.1.gp")), QByteArray("\x00\x14\x00\x00\x00", 5)));
    const QString archive = g_root->filePath(QStringLiteral("data/name.gprx"));
    QVERIFY(makeZip(packing.path(), archive, {QStringLiteral("other.gpr2"), QStringLiteral("other.1.gp")}));

    QVERIFY(load(archive));
    // Unpacked into a work folder of its own; the radargram keeps its name.
    const QString folder = app()->m_gprxFolder;
    QVERIFY2(folder.startsWith(PrivateWorkRoot::location() + QStringLiteral("/gprx-")), qPrintable(folder));
    QVERIFY(app()->m_fromGprx);
    QCOMPARE(app()->m_gprxFileName, archive);
    QCOMPARE(app()->m_fileName, folder + QStringLiteral("/other.gpr2"));
    QCOMPARE(app()->m_traceCount, 5);
    // The profiles travel with it.
    app()->loadGainProfile();
    QCOMPARE(app()->gainProfile(0)->slope(), 20);

    // Packed by zip at its default settings (deflated), as file managers pack.
    const QString deflated = g_root->filePath(QStringLiteral("data/deflated.gprx"));
    QVERIFY(makeZip(packing.path(), deflated, {QStringLiteral("other.gpr2"), QStringLiteral("other.1.gp")}, true));
    g_messages.clear();
    QVERIFY(load(deflated));
    QVERIFY(g_messages.isEmpty());
    QCOMPARE(QFileInfo(app()->m_fileName).fileName(), QStringLiteral("other.gpr2"));
    // The archive opened before took its folder with it.
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(app()->m_traceCount, 5);
    app()->loadGainProfile();
    QCOMPARE(app()->gainProfile(0)->slope(), 20);

    // Loading a plain file afterwards is no longer an archive.
    QVERIFY(load(Fixture::make(2, 1, 2, 8).save(QStringLiteral("plain.gpr2"))));
    QVERIFY(!app()->m_fromGprx);
}

void TestRadargramLoader::archiveWithoutRadargram()
{
    const QString before = Fixture::make(2, 1, 2, 8).save(QStringLiteral("before.gpr2"));
    QVERIFY(load(before));
    QTemporaryDir packing;
    QVERIFY(writeFile(packing.filePath(QStringLiteral("notes.txt")), "x"));
    const QString archive = g_root->filePath(QStringLiteral("data/empty.gprx"));
    QVERIFY(makeZip(packing.path(), archive, {QStringLiteral("notes.txt")}, true));
    QVERIFY(!load(archive));
    QCOMPARE(g_messages, QStringList{QStringLiteral("Error: File opening error")});
    QCOMPARE(app()->m_fileName, before);

    // An archive whose name gives no work folder of its own is refused before anything is unpacked.
    g_messages.clear();
    QVERIFY(QFile::copy(archive, g_root->filePath(QStringLiteral("data/...gprx"))));
    QVERIFY(!load(g_root->filePath(QStringLiteral("data/...gprx"))));
    QCOMPARE(g_messages, QStringList{QStringLiteral("Error: File opening error")});
    QVERIFY(QFileInfo::exists(g_root->filePath(QStringLiteral("data/before.gpr2"))));
}

void TestRadargramLoader::gpsTrackOfTheTraces()
{
    // Trace t at 10:00:00 + t x 0.1 s on the radar clock (UTC fields); the receiver's clock is
    // two hours ahead.
    Fixture f = Fixture::make(2, 1, 11, 4);
    const QString path = f.save(QStringLiteral("track.gpr2"));
    QVERIFY(writeFile(g_root->filePath(QStringLiteral("data/track.gps")),
                      "2024:05:17\t12:00:00.000\t50.0\tN\t30.0\tE\r\n"
                      "M\t1\t2\t3\r\n"
                      "2024:05:17\t12:00:00.500\t51.0\tN\t31.0\tE\r\n"));
    QVERIFY(load(path));
    QCOMPARE(app()->m_gpsPoints.size(), size_t(11));
    QCOMPARE(app()->traceGpsPoint(0), (GpsPoint{50.0, 30.0}));
    QCOMPARE(app()->traceGpsPoint(3).latitude, 50.6);
    QCOMPARE(app()->traceGpsPoint(5), (GpsPoint{51.0, 31.0}));
    QCOMPARE(app()->traceGpsPoint(6), GpsPoint());
    QCOMPARE(app()->layerModel().layers().traceGpsPoint(5), QPointF(51.0, 31.0));

    // The older UTF-16 track beside another radargram is converted first.
    const QString other = f.save(QStringLiteral("oldtrack.gpr2"));
    const QString line = QStringLiteral("%1 0 50 0.0 N 30 0.0 E\r\n%2 0 51 0.0 N 31 0.0 E\r\n")
                             .arg(f.records[0].time)
                             .arg(f.records[10].time);
    QByteArray utf16("\xFE\xFF");
    for (const QChar c : line)
        utf16 += char(c.unicode() >> 8), utf16 += char(c.unicode() & 0xFF);
    QVERIFY(writeFile(g_root->filePath(QStringLiteral("data/oldtrack.log")), utf16));
    QVERIFY(load(other));
    QVERIFY(QFileInfo::exists(g_root->filePath(QStringLiteral("data/oldtrack.gps"))));
    QCOMPARE(app()->traceGpsPoint(5).longitude, 30.5);
}

void TestRadargramLoader::companionLayerFiles()
{
    // Layers and areas written beside one radargram are read back with it.
    const QString path = Fixture::make(2, 1, 20, 16).save(QStringLiteral("layers.gpr2"));
    QVERIFY(load(path));
    LayerModel &model = app()->layerModel();
    QVERIFY(model.layers().addLayer(0));
    model.layers().setLayerPoint(0, 3, 0, 7);
    model.areas().addArea(0, {QPoint(1, 1), QPoint(5, 1), QPoint(5, 5)}, 0xFF00FF00u, 0x8000FF00u, QStringLiteral("a"));
    model.saveCompanions(path, true);
    QVERIFY(QFileInfo::exists(g_root->filePath(QStringLiteral("data/layers.ldt"))));
    QVERIFY(load(Fixture::make(2, 1, 3, 4).save(QStringLiteral("other.gpr2"))));
    QCOMPARE(model.layers().layerCount(0), 0);
    QVERIFY(load(path));
    QCOMPARE(model.layers().layerCount(0), 1);
    QCOMPARE(model.layers().layerPoint(0, 3, 0), 7);
    QCOMPARE(model.areas().areaCount(0), 1);
    QVERIFY(app()->m_layersFromFile);
}

void TestRadargramLoader::gainSteps_data()
{
    QTest::addColumn<int>("storedStart");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("expectedShift");
    QTest::newRow("stored signal start wins") << 37 << 2 << 37;
    // Without one, the first trace with a sample above 2000 gives it (trace 2, sample 3).
    QTest::newRow("searched, one channel") << 0 << 1 << 3;
    QTest::newRow("searched, two channels") << -1 << 2 << 3;
}

void TestRadargramLoader::gainSteps()
{
    QFETCH(int, storedStart);
    QFETCH(int, channels);
    QFETCH(int, expectedShift);
    Fixture f = Fixture::make(2, channels, 4, 8);
    if (channels == 2) {
        f.addLabel(2, 80 << 8, "");
        f.addLabel(3, 80 << 8, "");
    }
    f.header.signalStart = storedStart;
    for (auto &s : f.samples)
        std::fill(s.begin(), s.end(), 1.0f);
    for (qsizetype r = 2 * channels; r < f.samples.size(); ++r)
        f.samples[r][3] = 2500.0f;
    QVERIFY(load(f.save(QStringLiteral("gain.gpr2"))));
    app()->gainProfile(0)->m_type = 0;
    app()->gainProfile(0)->m_slope = 20; // factor 10 at sample n
    app()->gainProfile(1)->m_type = 1;
    app()->gainProfile(1)->m_points = {{0, 0}, {0, 1}};
    app()->m_viewData[1].assign(app()->m_viewData[1].size(), -7.0f);
    QSignalSpy shown(app(), &CApplication::showProgressBar);
    QVERIFY(app()->applyGainProfile());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().at(1).toInt(), channels * 4 * 8);
    QVERIFY(shown.first().at(4).toBool()); // small: wait cursor only
    QCOMPARE(app()->m_channelShift[0], expectedShift);
    const float last = float(std::pow(10.0, 7.0 / 8.0));
    QCOMPARE(app()->m_viewData[0][7], last);
    QCOMPARE(app()->m_viewMax[0], 2500.0f * float(std::pow(10.0, 3.0 / 8.0)));
    QCOMPARE(app()->m_viewMin[0], 1.0f);
    if (channels == 1)
        QCOMPARE(app()->m_viewData[1][0], -7.0f); // the unused index is left alone
    else
        QCOMPARE(app()->m_viewMax[1], 2500.0f);
    app()->gainProfile(0)->reset();
    app()->gainProfile(1)->m_type = 0;
    app()->gainProfile(1)->reset();

    // Without buffers nothing happens.
    SampleBuffer().swap(app()->m_viewData[1]);
    QVERIFY(!app()->applyGainProfile());
}

void TestRadargramLoader::gainIsTheSameOnOneAndAllThreads()
{
    // The gained copy is made on all cores in blocks of traces, each keeping its own extremes,
    // with progress between groups of blocks: copy, extremes (a NaN passed over, the extremes in
    // the last, short block) and progress come out as on one thread.
    const int traces = 70001;
    const int samples = 8;
    CApplication *a = app();
    QVERIFY(a->allocateSampleBuffers(traces, samples));
    a->m_channelCount = 2;
    a->m_header.signalStart = 2;
    for (int c = 0; c < 2; ++c)
        for (qsizetype i = 0; i < qsizetype(traces) * samples; ++i)
            a->m_data[c][size_t(i)] = float(std::sin(0.001 * double(i) + c) * 1000.0);
    a->m_data[0][12345] = std::numeric_limits<float>::quiet_NaN();
    a->m_data[1][size_t(traces - 1) * samples + 3] = 5.0e6f;
    a->m_data[1][size_t(traces - 1) * samples + 4] = -6.0e6f;
    a->gainProfile(0)->m_type = 0;
    a->gainProfile(0)->m_slope = 20;
    std::vector<float> copies[2][2];
    float extremes[2][4];
    QList<int> progress[2];
    for (int run = 0; run < 2; ++run) {
        vxdsp::ParallelFor::setThreadCount(run == 0 ? 1 : 0);
        a->m_viewData[0].assign(a->m_viewData[0].size(), 0.0f);
        a->m_viewData[1].assign(a->m_viewData[1].size(), 0.0f);
        QSignalSpy values(a, &CApplication::setProgressValue);
        QVERIFY(a->applyGainProfile());
        for (const QList<QVariant> &v : values)
            progress[run] << v.at(0).toInt();
        for (int c = 0; c < 2; ++c) {
            copies[run][c].assign(a->m_viewData[c].begin(), a->m_viewData[c].end());
            extremes[run][2 * c] = a->m_viewMax[c];
            extremes[run][2 * c + 1] = a->m_viewMin[c];
        }
    }
    vxdsp::ParallelFor::setThreadCount(0);
    a->gainProfile(0)->reset();
    for (int c = 0; c < 2; ++c)
        QVERIFY(std::memcmp(copies[0][c].data(), copies[1][c].data(), copies[0][c].size() * sizeof(float)) == 0);
    QVERIFY(std::isnan(copies[1][0][12345]));
    QCOMPARE(extremes[1][2], copies[1][1][size_t(traces - 1) * samples + 3]);
    QCOMPARE(extremes[1][3], copies[1][1][size_t(traces - 1) * samples + 4]);
    for (int k = 0; k < 4; ++k)
        QCOMPARE(extremes[1][k], extremes[0][k]);
    QVERIFY(progress[1].size() > 2);
    QCOMPARE(progress[1].last(), 2 * traces * samples);
    QVERIFY(std::is_sorted(progress[1].begin(), progress[1].end()));
}

void TestRadargramLoader::gainAfterALoadIsMadeAsAskedFor_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<float>("odd"); // one sample of the file
    QTest::addColumn<bool>("deferred");
    QTest::newRow("one channel") << 1 << 3.0f << true;
    QTest::newRow("two channels") << 2 << 3.0f << true;
    QTest::newRow("a NaN is passed over") << 2 << std::numeric_limits<float>::quiet_NaN() << true;
    // An infinite sample times a factor of 0 would be a NaN the extremes must not take.
    QTest::newRow("an infinite sample: all at once") << 2 << std::numeric_limits<float>::infinity() << false;
}

void TestRadargramLoader::gainAfterALoadIsMadeAsAskedFor()
{
    // After a load the gain step takes the extremes from what the loader saw and makes the
    // gained copy only as it is asked for: values and extremes are those of the full step, and
    // whatever is left is made before the next load moves the buffers (here one that fails and
    // brings the radargram back).
    QFETCH(int, channels);
    QFETCH(float, odd);
    QFETCH(bool, deferred);
    const int traces = 3 * GainedCopy::kTracesPerBlock + 5;
    const int samples = 16;
    Fixture f = Fixture::make(2, channels, traces, samples);
    for (qsizetype r = 0; r < f.samples.size(); ++r)
        for (int s = 0; s < samples; ++s)
            f.samples[r][s] = float(std::sin(0.37 * double(r) + 0.11 * s) * (1000.0 + r));
    f.samples[7][5] = odd;
    f.samples[f.samples.size() - 1][samples - 1] = 1.0e6f; // the largest, in the last block
    const QString path = f.save(QStringLiteral("deferred.gpr2"));
    CApplication *a = app();
    a->gainProfile(0)->m_type = 0;
    a->gainProfile(0)->m_slope = 20;
    const auto resetProfiles = qScopeGuard([a] { a->gainProfile(0)->reset(); });

    // The full step's copy and extremes.
    QVERIFY(load(path));
    QVERIFY(a->applyGainProfile());
    std::vector<float> full[2];
    const float fullMax[2] = {a->m_viewMax[0], a->m_viewMax[1]};
    const float fullMin[2] = {a->m_viewMin[0], a->m_viewMin[1]};
    for (int c = 0; c < channels; ++c)
        full[c].assign(a->m_viewData[c].begin(), a->m_viewData[c].end());
    const qsizetype perTrace = samples * qsizetype(sizeof(float));
    auto sameTraces = [&](int c, int first, int last) {
        return std::memcmp(a->m_viewData[c].data() + qsizetype(first) * samples,
                           full[c].data() + qsizetype(first) * samples, size_t((last - first) * perTrace)) == 0;
    };
    auto untouched = [&](int c, int first, int last) {
        return std::all_of(a->m_viewData[c].begin() + qsizetype(first) * samples,
                           a->m_viewData[c].begin() + qsizetype(last) * samples, [](float v) { return v == -7.0f; });
    };

    QVERIFY(load(path));
    for (int c = 0; c < 2; ++c)
        a->m_viewData[c].assign(a->m_viewData[c].size(), -7.0f);
    QVERIFY(a->startGainProfile());
    for (int c = 0; c < channels; ++c) {
        QCOMPARE(a->m_viewMax[c], fullMax[c]);
        QCOMPARE(a->m_viewMin[c], fullMin[c]);
    }
    if (!deferred) {
        for (int c = 0; c < channels; ++c)
            QVERIFY(sameTraces(c, 0, traces));
        return;
    }
    for (int c = 0; c < channels; ++c)
        QVERIFY(untouched(c, 0, traces));
    // The traces asked for are made in whole blocks; the others wait.
    const int block = GainedCopy::kTracesPerBlock;
    a->gainTraces(block + 10, block + 20);
    for (int c = 0; c < channels; ++c) {
        QVERIFY(untouched(c, 0, block));
        QVERIFY(sameTraces(c, block, 2 * block));
        QVERIFY(untouched(c, 2 * block, traces));
    }
    if (channels == 1)
        QVERIFY(untouched(1, 0, traces)); // the unused index is left alone

    // The rest is made from the event loop; a load that fails on the way brings back the
    // radargram, whose copy goes on.
    a->continueGain();
    QVERIFY(!load(g_root->filePath(QStringLiteral("data/missing.gpr2"))));
    QCOMPARE(a->m_traceCount, traces);
    for (int c = 0; c < channels; ++c)
        QTRY_VERIFY_WITH_TIMEOUT(sameTraces(c, 0, traces), 30000);
}

void TestRadargramLoader::gainProfilesWithTheRadargram()
{
    const QString path = Fixture::make(2, 1, 3, 8).save(QStringLiteral("profiles.gpr2"));
    const QString gp1 = g_root->filePath(QStringLiteral("data/profiles.1.gp"));
    QVERIFY(writeFile(gp1, QByteArray("\x00\x2A\x00\x00\x00", 5)));
    QVERIFY(load(path));
    app()->loadGainProfile();
    QCOMPARE(app()->gainProfile(0)->slope(), 42);
    // Nothing changed since the load: the exit-time write leaves the file alone.
    QVERIFY(QFile::remove(gp1));
    app()->saveGainProfileIfChanged();
    QVERIFY(!QFileInfo::exists(gp1));
    app()->gainProfile(0)->addPoint({0.1, 0.1});
    app()->saveGainProfileIfChanged();
    QVERIFY(QFileInfo::exists(gp1));

    // With the profiles fixed, another radargram keeps them and its own files are not overwritten.
    app()->m_fixGainProfile = true;
    const QString other = Fixture::make(2, 1, 3, 8).save(QStringLiteral("fixed.gpr2"));
    const QString own = g_root->filePath(QStringLiteral("data/fixed.1.gp"));
    QVERIFY(writeFile(own, QByteArray("\x00\x05\x00\x00\x00", 5)));
    QVERIFY(load(other));
    app()->saveGainProfileIfChanged();
    QFile f(own);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("\x00\x05\x00\x00\x00", 5));
    QCOMPARE(app()->gainProfile(0)->slope(), 42);
    // Save still writes them.
    app()->saveGainProfile();
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.size(), qint64(5 + 16)); // the one point added above
    app()->gainProfile(0)->reset();

    // A profile that cannot be written is told to the user.
    QVERIFY(QFile::remove(own));
    QVERIFY(QDir().mkpath(own));
    app()->saveGainProfile();
    QCOMPARE(g_messages, QStringList{QStringLiteral("Error: Cannot save gain profile %1").arg(own)});
}

void TestRadargramLoader::writerFilesReadBack_data()
{
    QTest::addColumn<bool>("surplusRecord");
    QTest::addColumn<bool>("withPhoto");
    QTest::newRow("even records") << false << false;
    // The surplus record is stepped over: photo block and labels are read after it.
    QTest::newRow("odd records, photo and labels") << true << true;
}

void TestRadargramLoader::writerFilesReadBack()
{
    QFETCH(bool, surplusRecord);
    QFETCH(bool, withPhoto);
    // A finished two-channel recording of the writer, channel-parameter labels first.
    const QString prefix = g_root->filePath(QStringLiteral("data/writer"));
    QVERIFY(QDir().mkpath(g_root->filePath(QStringLiteral("data"))));
    QString path;
    QImage photo(24, 16, QImage::Format_RGB32);
    photo.fill(QColor(200, 40, 40));
    int photoId = 0;
    {
        CGpr2Writer writer(prefix, QString(), 32, 10, GprLayout::kFlagTwoChannels, QDateTime(), true);
        QVERIFY(writer.begin(2, 0, 1.0f));
        QVERIFY(writer.setChannelInfo(60, 0, 1, 2, QStringLiteral("ANT"), 0));
        writer.appendTextLabel(QString(), 60 << 8 | 2);
        writer.appendTextLabel(QString(), 90 << 8 | 5);
        const int id = writer.appendTextLabel(QStringLiteral("pipe"), 0x0000FF);
        if (withPhoto) {
            photoId = writer.appendPhotoLabel(photo);
            QVERIFY(photoId > 0);
        }
        for (int t = 0; t < 50; ++t)
            for (int c = 1; c <= 2; ++c) {
                GprTraceHeader h;
                h.channel = c;
                h.distance = (t + 1) * 20;
                if (t == 10)
                    h.labelId = id;
                if (t == 20)
                    h.photoId = photoId;
                std::vector<float> s(32, float(c * 1000 + t));
                QVERIFY(writer.writeTrace(h, s.data(), 32));
            }
        if (surplusRecord) {
            GprTraceHeader h;
            h.channel = 1;
            h.distance = 1000;
            std::vector<float> s(32, -1.0f);
            QVERIFY(writer.writeTrace(h, s.data(), 32));
        }
        QVERIFY(writer.finish());
        QCOMPARE(writer.recordCount(), surplusRecord ? 101 : 100);
        path = writer.fileName();
    }

    // The loaded radargram, and again after each kind of save.
    auto check = [&](bool afterSave) {
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        QCOMPARE(app()->m_traceCount, 50);
        QCOMPARE(app()->traceData(0, 49)[0], 2049.0f);
        QCOMPARE(app()->traceData(1, 49)[0], 1049.0f);
        QCOMPARE(app()->m_tall[0], 90);
        QCOMPARE(app()->m_tall[1], 60);
        if (!afterSave)
            QCOMPARE(app()->m_step, 20); // by distance: 1000 / 50
        QCOMPARE(app()->layerModel().labels().labelText(4), QStringLiteral("pipe"));
        QCOMPARE(app()->layerModel().labels().labelColor(4), 0x00FF0000u);
        QCOMPARE(app()->antennaName(1), QStringLiteral("ANT"));
        if (withPhoto) {
            QCOMPARE(app()->m_photoIds, QList<int>{photoId});
            QCOMPARE(app()->m_photoTraces.value(photoId), 20);
            const QImage image = app()->photoLabelImage(photoId);
            QCOMPARE(image.size(), photo.size());
            QVERIFY(qAbs(qRed(image.pixel(12, 8)) - 200) < 16);
        } else {
            QVERIFY(app()->m_photoIds.isEmpty());
        }
    };
    QVERIFY(load(path));
    check(false);
    QFile log(g_root->filePath(QStringLiteral("Modules/VX_Viewer.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().contains("Odd number of trace records in a two-channel file, the last one is skipped: 101"),
             surplusRecord);
    log.close();

    // Saved in place and read back.
    QVERIFY(app()->saveRD(QString(), true));
    QVERIFY(load(path));
    check(true);
    // Saved under a new name and read back.
    const QString copy = g_root->filePath(QStringLiteral("data/writer-copy.gpr2"));
    QVERIFY(app()->saveRD(copy, true));
    QVERIFY(load(copy));
    check(true);
}

int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_root = &root;
    const QString modules = prepareSuiteTree(root.path(), kPlenty);
    return runWithApplication<TestRadargramLoader>(argc, argv, root.path(), modules, &g_messages);
}

#include "tst_radargramloader.moc"
