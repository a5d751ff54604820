// bench_poller [--seconds N] [--rate R] [--samples S]
//
// Runs the real polling thread with its device poller against the simulated streaming unit
// (two channels, R traces per second each, S samples) for N seconds, once on a clean link,
// once with 0.1 % of the datagrams dropped and 0.01 % reordered and repeated, and once with a
// reader that works 40 us on every block it takes in hand (as a loaded machine), slower than the
// unit at high rates, beside a unit that acts on a request 20 ms after it came. For each run it
// prints the sets handed on per second against the traces the unit sent in the same time, the
// lost blocks filled, the re-requests, the trace numbers missing between the sets and the
// losses the re-requests did not fix (status 33), the process memory at start and end, the
// receive buffer the kernel granted, and the CPU time per datagram. A bare socket that only
// drains the same stream gives the CPU time per datagram to compare with.

#include "streamoptions.h"
#include "abchannel.h"
#include "devpoller.h"
#include "pollerhost.h"
#include "pollingthread.h"
#include "statustable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QUdpSocket>
#include <QVariant>

#include <atomic>
#include <cstdio>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

class BenchHost : public QObject, public PollerHost
{
public:
    explicit BenchHost(int samples) : m_one(samples, true, 15), m_two(samples, true, 15)
    {
        m_one.setChannelNumbers(1, 2);
        m_two.setChannelNumbers(2, 3);
        for (CABChannel *c : {&m_one, &m_two}) {
            c->setDumpDatagrams(false);
            // Only the fill lines are counted; everything else the channel logs is dropped.
            connect(c, &CABChannel::writeDebugLog, this, [this](const QString &text, int) {
                if (text.startsWith(QLatin1String("Append ")))
                    ++fills;
                // Every block a channel takes in hand costs the slow reader this much.
                if (busyUs > 0 && text.startsWith(QLatin1String("Command 35 answer "))) {
                    QElapsedTimer busy;
                    busy.start();
                    while (busy.nsecsElapsed() < busyUs * 1000) {
                    }
                }
            }, Qt::DirectConnection);
        }
    }

    CABChannel *channel(int number) override { return number == 2 ? &m_two : &m_one; }
    int channelsCount() const override { return 2; }
    CStatusTable &statusTable() override { return status; }
    bool isZur3() const override { return true; }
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
        const auto number = quint32(CChannel::readU32(m_one.lastTraceData(), 5));
        if (sets > 0 && number > lastNumber + 1)
            missing += number - lastNumber - 1;
        lastNumber = number;
        ++sets;
    }

    CStatusTable status;
    qint64 busyUs = 0;  // work on every block a channel takes in hand
    std::atomic<bool> initialised{false};
    std::atomic<qint64> sets{0};
    std::atomic<qint64> fills{0};
    std::atomic<quint32> reRequests{0};
    std::atomic<quint32> fixedLosses{0};
    quint32 lastNumber = 0;
    std::atomic<qint64> missing{0};

private:
    CABChannel m_one;
    CABChannel m_two;
};

struct Sim
{
    QProcess process;
    quint16 port = 0;

    bool start(const QStringList &arguments)
    {
        process.start(QStringLiteral(VX_RADARSIM),
                      QStringList{"--port", "0", "--print-port", "--streaming", "--channels", "2", "--quiet"} + arguments);
        if (!process.waitForStarted(5000) || !process.waitForReadyRead(5000))
            return false;
        port = quint16(process.readLine().mid(5).trimmed().toUInt());
        return port != 0;
    }

    // Ends the unit and returns the traces it sent (each trace number once per send).
    qint64 stop()
    {
        process.terminate();
        process.waitForFinished(5000);
        const QByteArray err = process.readAllStandardError();
        const qsizetype at = err.indexOf("SIM sent ");
        return at < 0 ? -1 : err.mid(at + 9).split(' ').first().toLongLong();
    }
};

void waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QThread::msleep(20);
}

int runPoller(const char *name, const QStringList &faults, double seconds, int rate, int samples, qint64 busyUs = 0)
{
    Sim sim;
    if (!sim.start(QStringList{"--rate", QString::number(rate)} + faults)) {
        std::fprintf(stderr, "bench_poller: the simulator did not start\n");
        return 1;
    }
    const long memStart = residentKiB();
    BenchHost host(samples);
    host.busyUs = busyUs;
    QString granted;
    CPollingThread thread(QStringLiteral("127.0.0.1"), sim.port, QString(), host, 0);
    QObject::connect(&thread, &CPollingThread::setInfoLogMessage, &host, [&granted](const QString &text) {
        if (text.contains(QLatin1String("granted")))
            granted = text;
    }, Qt::DirectConnection);
    thread.moveToThread(&thread);
    thread.start();
    waitFor([&]() { return host.initialised.load() && host.sets.load() > 0; }, 10000);

    const qint64 setsBefore = host.sets;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(qint64(seconds * 1000.0));
    const double elapsed = double(clock.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    const qint64 sets = host.sets - setsBefore;
    const long memEnd = residentKiB();
    thread.requestStop();
    thread.wait();
    const qint64 sent = sim.stop();

    // Datagrams: one block per trace per channel at up to 512 samples.
    const int blocks = (samples + 511) / 512;
    const double datagrams = double(sets) * 2 * blocks;
    std::printf("%s: %.1f sets/s over %.1f s; unit sent %lld traces in all, sets/sent %.4f\n", name,
                double(sets) / elapsed, elapsed, static_cast<long long>(sent),
                sent > 0 ? double(host.sets.load()) / double(sent) : 0.0);
    std::printf("  fills %lld, re-requests %u, numbers missing between sets %lld, status 33 (not fixed) %s\n",
                static_cast<long long>(host.fills.load()), host.reRequests.load(),
                static_cast<long long>(host.missing.load()), qPrintable(host.status.value(33)));
    std::printf("  memory %ld KiB at start, %ld KiB at end; %s\n", memStart, memEnd, qPrintable(granted));
    std::printf("  CPU %.2f us per datagram (%.1f %% of one core)\n", datagrams > 0 ? cpu / datagrams * 1e6 : 0.0,
                cpu / elapsed * 100.0);
    return 0;
}

int runBareDrain(double seconds, int rate, int samples)
{
    Sim sim;
    if (!sim.start(QStringList{"--rate", QString::number(rate)})) {
        std::fprintf(stderr, "bench_poller: the simulator did not start\n");
        return 1;
    }
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(CDevPoller::kReceiveBufferBytes));
    CABChannel one(samples, false, 15), two(samples, false, 15);
    one.setChannelNumbers(1, 2);
    two.setChannelNumbers(2, 1);
    QByteArray request;
    one.prepareCommand35(request, 2, true);
    two.prepareCommand35(request, 2, true);
    socket.writeDatagram(request, QHostAddress(QHostAddress::LocalHost), sim.port);

    qint64 datagrams = 0;
    QByteArray buffer(65536, '\0');
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = qint64(seconds * 1000.0);
    while (clock.elapsed() < limit) {
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(200))
            continue;
        while (socket.hasPendingDatagrams()) {
            if (socket.readDatagram(buffer.data(), buffer.size()) >= 0)
                ++datagrams;
        }
    }
    const double cpu = cpuSeconds() - cpuBefore;
    sim.stop();
    std::printf("bare drain: %lld datagrams in %.1f s, CPU %.2f us per datagram\n", static_cast<long long>(datagrams),
                double(clock.elapsed()) / 1000.0, datagrams > 0 ? cpu / double(datagrams) * 1e6 : 0.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const StreamOptions options = StreamOptions::parse(app.arguments(), 60.0);
    const double seconds = options.seconds;
    const int rate = options.rate;
    const int samples = options.samples;
    int rc = runPoller("clean", {}, seconds, rate, samples);
    rc |= runPoller("faults", {"--drop", "0.001", "--reorder", "0.0001", "--duplicate", "0.0001", "--seed", "1"},
                    seconds, rate, samples);
    rc |= runPoller("slow reader, busy unit", {"--delay-35", "20"}, seconds, rate, samples, 40);
    rc |= runBareDrain(std::min(seconds, 20.0), rate, samples);
    return rc;
}
