// bench_scanrecord [--seconds N] [--rate R] [--samples S] [--streaming-only] [--unit-realtime]
//
// Records for N seconds from the simulated streaming unit (two channels, R traces per second
// each, S samples, 0.1 % of the datagrams dropped) through the real polling thread, the
// recording step and the radargram writer into a temporary folder. Prints the records written
// per second, the traces lost (trace numbers the unit sent between a channel's first and last
// record that are not in the file; 0 means every tag is accounted for), the records repeated
// (a channel's trace number recorded more than once; the records' 16-bit tags are unwrapped
// in file order first), the ratio of recorded sets to the trace numbers the unit sent in the same
// run, the re-requests and the longest time without a recorded set, and, as the baseline, the
// writer alone writing the same records from memory. With --unit-realtime the simulated unit
// runs at a real-time priority (allowed to root), as a unit on hardware of its own that the
// machine's load does not slow: only the program then competes with that load.
// Then the same for the ordinary unit (command 10 per channel, as fast as it answers) on a
// clean link and with 2 % of its datagrams dropped, with the rate of the lossy run against the
// clean one and the answers asked for again early.

#include "streamoptions.h"
#include "abchannel.h"
#include "devpoller.h"
#include "gpr2writer.h"
#include "gprrecords.h"
#include "pollerhost.h"
#include "pollingthread.h"
#include "statustable.h"
#include "tracerecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

class BenchHost : public QObject, public PollerHost, public RecordingHost
{
public:
    BenchHost(int samples, const QString &folder, bool streaming)
        : streaming(streaming), m_one(samples, false, 15), m_two(samples, false, 15)
    {
        m_one.setChannelNumbers(1, 2);
        m_two.setChannelNumbers(2, 3);
        m_one.setDumpDatagrams(false);
        m_two.setDumpDatagrams(false);
        m_writer = std::make_unique<CGpr2Writer>(folder + QStringLiteral("/bench"), QString(), samples, 10, 0x104400,
                                               QDateTime(), false);
        opened = m_writer->begin(2, 0, 1.0f);
        RecordingSettings s;
        s.samplesNum = samples;
        recorder = std::make_unique<CTraceRecorder>(s, *this, streaming, 0);
        setClock.start();
    }

    // PollerHost
    CABChannel *channel(int number) override { return number == 2 ? &m_two : &m_one; }
    int channelsCount() const override { return 2; }
    CStatusTable &statusTable() override { return status; }
    bool isZur3() const override { return streaming; }
    bool debugLog() const override { return false; }
    bool gpsOnControlUnit() const override { return false; }
    quint32 odometerMask() const override { return 0; }
    int gpsType() const override { return 0; }
    int dispSensorType() const override { return 0; }
    bool quitStarted() const override { return false; }
    void setPollingStarted(bool) override {}
    void setRadarInitialised(bool on) override { initialised = on; }
    void setTiPresent(bool) override {}
    quint32 reRequestCount() const override { return reRequests; }
    void setReRequestCount(quint32 value) override { reRequests = value; }
    quint32 fixedLossCount() const override { return fixedLosses; }
    void setFixedLossCount(quint32 value) override { fixedLosses = value; }
    void writeDebugLog(const QString &, int) override {}
    void processTraces(CDevPoller &) override
    {
        if (recording) {
            recorder->processTraces();
            // The longest wait between two recorded sets: a loaded machine shows it as whole
            // seconds without a set.
            const qint64 now = setClock.nsecsElapsed();
            if (lastSetNs >= 0)
                longestPauseNs = std::max<qint64>(longestPauseNs, now - lastSetNs);
            lastSetNs = now;
        }
        ++sets;
    }

    // RecordingHost
    bool tiPresent() const override { return false; }
    bool paused() const override { return false; }
    bool writeRequested() const override { return false; }
    bool takeWriteRequest() override { return false; }
    int voiceAction() const override { return 0; }
    int voiceNumber() const override { return 0; }
    void clearVoiceAction() override {}
    int pendingPhotoLabel() const override { return 0; }
    void clearPhotoLabel() override {}
    double startLatitude() const override { return 0; }
    double startLongitude() const override { return 0; }
    double startCourse() const override { return 0; }
    void setStartCourse(double) override {}
    ChannelLabel &channelLabel(int index) override { return labels[index]; }
    CGpr2Writer *writer() override { return m_writer.get(); }
    bool createNewFile() override { return false; }
    void traceWritten() override { ++written; }
    void decrementTracesCount() override {}
    void writeGpsLine(const QString &) override {}
    QByteArray lastTraceData(int) override { return {}; }
    QMutex &fileWritingMutex() override { return mutex; }
    void emitDistance(int) override {}
    void emitTrace(const QByteArray &, int) override {}
    void emitTiData(const QByteArray &, int) override {}
    void emitPlanPoint(double, double) override {}
    void showError(const QString &) override { ++errors; }
    void errorLine(const QString &) override {}
    void debugLine(const QString &, int) override {}

    const bool streaming;
    CStatusTable status;
    std::atomic<bool> initialised{false};
    std::atomic<bool> recording{false};
    std::atomic<qint64> sets{0};
    std::atomic<qint64> written{0};
    std::atomic<qint64> errors{0};
    std::atomic<quint32> reRequests{0};
    std::atomic<quint32> fixedLosses{0};
    std::unique_ptr<CGpr2Writer> m_writer;
    std::unique_ptr<CTraceRecorder> recorder;
    bool opened = false;
    ChannelLabel labels[2];
    // Polling thread only, read once it has ended.
    QElapsedTimer setClock;
    qint64 lastSetNs = -1;
    qint64 longestPauseNs = 0;
    QMutex mutex;

private:
    CABChannel m_one;
    CABChannel m_two;
};

void waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QThread::msleep(20);
}

// The simulator's tags of the records, in file order: channel and the low 16 bits of the trace
// number.
QList<QPair<int, int>> recordedTags(const QString &path, int samples)
{
    QList<QPair<int, int>> tags;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return tags;
    const qint64 size = GprTraceHeader::kSizeV2 + 4 * qint64(samples);
    f.seek(GprLayout::dataOffset(samples));
    QByteArray record(size, '\0');
    while (f.read(record.data(), size) == size) {
        const char *s = record.constData() + GprTraceHeader::kSizeV2;
        tags << QPair<int, int>{int(qFromLittleEndian<float>(s)) - 0x7A00, int(quint16(qint16(qFromLittleEndian<float>(s + 4))))};
    }
    return tags;
}

// The trace numbers the unit logged as sent, per channel (1 and 2; 0 holds other channels).
struct SentTraces
{
    QSet<qint64> numbers[3];
    QSet<qint64> any;  // whatever the channel
};

SentTraces sentTraces(const QString &traceLog)
{
    SentTraces sent;
    QFile log(traceLog);
    if (!log.open(QIODevice::ReadOnly))
        return sent;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2)
            continue;
        const int channel = parts[0].toInt();
        const qint64 number = qint64(parts[1].toUInt());
        sent.numbers[channel == 1 || channel == 2 ? channel : 0].insert(number);
        sent.any.insert(number);
    }
    return sent;
}

// The full trace numbers of the records: a channel's records come in the order the unit numbered
// them, so each 16-bit tag is its channel's previous number moved on by the signed 16-bit
// difference (a run of 8,000 sets a second passes 65,536 in eight seconds). A channel's first
// tag is taken as the lowest number of that channel the unit sent with those low 16 bits.
// Channels other than 1 and 2 keep their tags as they are (they count as lost numbers of no
// channel, so they never pass unnoticed).
QList<QPair<int, qint64>> unwrappedTags(const QList<QPair<int, int>> &tags, const SentTraces &sent)
{
    QList<QPair<int, qint64>> out;
    out.reserve(tags.size());
    qint64 previous[3] = {-1, -1, -1};
    qint64 highest[3] = {0, 0, 0};
    for (int c = 1; c <= 2; ++c)
        for (qint64 n : sent.numbers[c])
            highest[c] = std::max(highest[c], n);
    for (const QPair<int, int> &tag : tags) {
        const int c = tag.first;
        if (c != 1 && c != 2) {
            out << QPair<int, qint64>{c, tag.second};
            continue;
        }
        qint64 number = tag.second;
        if (previous[c] >= 0) {
            number = previous[c] + qint16(quint16(quint16(tag.second) - quint16(previous[c] & 0xFFFF)));
        } else {
            for (qint64 n = tag.second; n <= highest[c]; n += 0x10000) {
                if (sent.numbers[c].contains(n)) {
                    number = n;
                    break;
                }
            }
        }
        previous[c] = number;
        out << QPair<int, qint64>{c, number};
    }
    return out;
}

struct RunResult
{
    double setsPerSecond = 0;
    qint64 lost = -1;
    qint64 repeated = -1;
    quint64 reRequests = 0;
    qint64 longestPauseMs = 0;
};

bool g_unitRealtime = false;

RunResult runRecording(const char *name, bool streaming, const QStringList &faults, double seconds, int rate,
                       int samples, bool baseline)
{
    RunResult result;
    QTemporaryDir dir;
    const QString traceLog = dir.filePath(QStringLiteral("sent.log"));
    QProcess sim;
    QStringList arguments{"--port", "0", "--print-port", "--channels", "2", "--quiet", "--rate", QString::number(rate),
                          "--seed", "1", "--trace-log", traceLog};
    if (streaming)
        arguments << "--streaming";
    // It logs every request on its standard error: unread, the pipe would fill and stop it.
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(QStringLiteral(VX_RADARSIM), arguments + faults);
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_scanrecord: the simulator did not start\n");
        return result;
    }
    const quint16 port = quint16(sim.readLine().mid(5).trimmed().toUInt());
    if (g_unitRealtime) {
        sched_param priority{};
        priority.sched_priority = 10;
        if (sched_setscheduler(pid_t(sim.processId()), SCHED_FIFO, &priority) != 0)
            std::fprintf(stderr, "bench_scanrecord: the unit keeps its ordinary priority (%s)\n", std::strerror(errno));
    }

    BenchHost host(samples, dir.path(), streaming);
    if (!host.opened) {
        std::fprintf(stderr, "bench_scanrecord: cannot write in %s\n", qPrintable(dir.path()));
        return result;
    }
    host.status.setValue(5, QStringLiteral("1"));
    CPollingThread thread(QStringLiteral("127.0.0.1"), port, QString(), host, 0);
    std::atomic<CDevPoller *> poller{nullptr};
    QObject::connect(&thread, &CPollingThread::pollerCreated, &host, [&poller](CDevPoller *p) { poller = p; },
                     Qt::DirectConnection);
    thread.moveToThread(&thread);
    thread.start();
    waitFor([&]() { return host.initialised.load() && host.sets.load() > 0; }, 10000);

    host.recording = true;
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(qint64(seconds * 1000.0));
    host.recording = false;
    const double elapsed = double(clock.elapsed()) / 1000.0;
    // The poller lives until the thread ends.
    if (CDevPoller *p = poller.load())
        result.reRequests = streaming ? host.reRequests.load() : p->quickReRequests();
    thread.requestStop();
    thread.wait();
    sim.terminate();
    sim.waitForFinished(5000);
    const QString path = host.m_writer->fileName();
    host.m_writer->finish();

    // Every trace number the unit sent between a channel's first and last record must be in
    // the file, once.
    const SentTraces sent = sentTraces(traceLog);
    const QList<QPair<int, qint64>> tags = unwrappedTags(recordedTags(path, samples), sent);
    QSet<QPair<int, qint64>> recorded(tags.begin(), tags.end());
    qint64 lost = 0;
    for (int c = 1; c <= 2; ++c) {
        qint64 first = -1;
        qint64 last = -1;
        for (const QPair<int, qint64> &tag : tags) {
            if (tag.first != c)
                continue;
            if (first < 0)
                first = tag.second;
            last = tag.second;
        }
        if (first < 0)
            continue;
        for (qint64 n : sent.numbers[c])
            if (n >= first && n <= last && !recorded.contains({c, n}))
                ++lost;
    }
    // Records of no channel the unit has are lost traces too.
    for (const QPair<int, qint64> &tag : tags)
        if (tag.first != 1 && tag.first != 2)
            ++lost;
    const qint64 records = tags.size();
    result.setsPerSecond = double(records) / 2 / elapsed;
    result.lost = lost;
    result.repeated = records - recorded.size();
    result.longestPauseMs = host.longestPauseNs / 1000000;
    std::printf("%s: %lld records in %.1f s, %.1f records/s (%.1f sets/s), %lld write errors\n", name,
                static_cast<long long>(records), elapsed, double(records) / elapsed, result.setsPerSecond,
                static_cast<long long>(host.errors.load()));
    std::printf("  lost traces %lld, repeated records %lld; recorded sets / trace numbers sent in the run %.4f (%lld sent)",
                static_cast<long long>(lost), static_cast<long long>(result.repeated),
                sent.any.isEmpty() ? 0.0 : double(records) / 2 / double(sent.any.size()),
                static_cast<long long>(sent.any.size()));
    if (streaming)
        std::printf("; re-requests %llu", static_cast<unsigned long long>(result.reRequests));
    else
        std::printf("; answers asked for again early %llu", static_cast<unsigned long long>(result.reRequests));
    std::printf("; longest time without a set %lld ms\n", static_cast<long long>(result.longestPauseMs));

    if (baseline) {
        // The writer alone, the same number of records from memory.
        CGpr2Writer alone(dir.filePath(QStringLiteral("alone")), QString(), samples, 10, 0x104400, QDateTime(), false);
        if (!alone.begin(2, 0, 1.0f))
            return result;
        std::vector<float> trace(size_t(samples), 1.0f);
        QElapsedTimer writeClock;
        writeClock.start();
        GprTraceHeader header;
        for (qint64 i = 0; i < records; ++i) {
            header.channel = int(i % 2) + 1;
            header.time = CGpr2Writer::currentFileTime();
            trace[0] = float(i);
            alone.writeTrace(header, trace.data(), samples);
        }
        alone.finish();
        const double writeSeconds = double(writeClock.nsecsElapsed()) / 1e9;
        std::printf("writer alone: %lld records in %.3f s, %.0f records/s\n", static_cast<long long>(records),
                    writeSeconds, writeSeconds > 0 ? double(records) / writeSeconds : 0.0);
    }
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const StreamOptions options = StreamOptions::parse(app.arguments(), 60.0);
    g_unitRealtime = app.arguments().contains(QStringLiteral("--unit-realtime"));
    const RunResult stream = runRecording("recording", true, {"--drop", "0.001"}, options.seconds, options.rate,
                                          options.samples, true);
    if (app.arguments().contains(QStringLiteral("--streaming-only")))
        return stream.lost < 0 ? 1 : 0;
    const double ordinarySeconds = std::min(options.seconds, 20.0);
    const RunResult clean = runRecording("ordinary unit, clean link", false, {}, ordinarySeconds, options.rate,
                                         options.samples, false);
    const RunResult lossy = runRecording("ordinary unit, 2 % dropped", false, {"--drop", "0.02"}, ordinarySeconds,
                                         options.rate, options.samples, false);
    if (clean.setsPerSecond > 0)
        std::printf("ordinary unit at 2 %% loss: %.1f %% of the clean rate\n", lossy.setsPerSecond / clean.setsPerSecond * 100.0);
    return stream.lost < 0 || clean.lost < 0 || lossy.lost < 0 ? 1 : 0;
}
