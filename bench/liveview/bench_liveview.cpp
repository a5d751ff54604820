// The live radargram's cost per trace and whether the scan window keeps up with the unit.
//
//   bench_liveview [--seconds S] [--traces N] [--rates R1,R2,...]
//
// Part 1, offscreen: N trace pairs of 512 and of 1,022 samples through RenderArea::addTrace in
// a 1,800 x 900 view (repaints throttled as in the program), in µs per trace, beside a plain
// palette lookup of the same samples in the same run. Part 2: the scan window fed by the
// polling thread from the simulated streaming unit, two channels at each rate (810, 2,000,
// 3,000 and 5,000 traces per second per channel by default) for S seconds, with road-layer
// tracking on and then off: per second the traces received by the polling thread, drawn by
// the window, skipped by the live feed and waiting in it, the resident memory and the longest
// wait of a zero timer (what a key waits for); then the highest rate the window drew whole
// (99 %) with memory flat (within 5 MB after the fifth second). It fails when a key waited
// over 500 ms, memory grew or more traces waited than the feed holds.
#include "abchannel.h"
#include "livelayers.h"
#include "liverenderarea.h"
#include "paltable.h"
#include "scanapplication.h"
#include "window.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QWindow>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QByteArray makeTrace(int samples, int seed)
{
    QByteArray d(26 + 2 * samples + 6, '\0');
    for (int k = 0; k < samples; ++k) {
        const double v = 9000 * std::sin(k * 0.07 + seed * 0.01) * std::exp(-k / double(samples)) + (seed * 7919 + k * 104729) % 200;
        qToLittleEndian<qint16>(qint16(v), d.data() + 26 + 2 * k);
    }
    return d;
}

double addTraceCost(int samples, int pairs)
{
    RenderArea view(nullptr, 2);
    view.resize(1800, 900);
    view.show();
    QElapsedTimer exposed;
    exposed.start();
    while (!(view.windowHandle() && view.windowHandle()->isExposed()) && exposed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    view.resetImages(true);
    std::vector<QByteArray> traces;
    for (int i = 0; i < 64; ++i)
        traces.push_back(makeTrace(samples, i));
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < pairs; ++i) {
        view.addTrace(traces[size_t(i % 64)], 1);
        view.addTrace(traces[size_t((i + 7) % 64)], 0);
    }
    return double(t.nsecsElapsed()) / 1000.0 / (2.0 * pairs);
}

double lookupCost(int samples, int pairs)
{
    CPalTable palette(QStringLiteral("Palettes/none"), QDir::currentPath());
    std::vector<QByteArray> traces;
    for (int i = 0; i < 64; ++i)
        traces.push_back(makeTrace(samples, i));
    std::vector<quint32> column(static_cast<size_t>(samples));
    quint64 sink = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 2 * pairs; ++i) {
        const QByteArray &d = traces[size_t(i % 64)];
        for (int k = 0; k < samples; ++k) {
            const float v = qFromLittleEndian<qint16>(d.constData() + 26 + 2 * k);
            const int index = std::clamp(int(v * (128.0f / 9000.0f) + 127.0f), 0, 255);
            column[size_t(k)] = palette.color(index);
        }
        sink += column[size_t(i % samples)];
    }
    const double us = double(t.nsecsElapsed()) / 1000.0 / (2.0 * pairs);
    if (sink == 42)
        std::puts("");
    return us;
}

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

struct RunResult
{
    bool started = false;
    qint64 received = 0;
    qint64 drawn = 0;
    qint64 skipped = 0;
    int mostWaiting = 0;
    double memoryAfterWarmUp = 0.0;
    double memoryEnd = 0.0;
    double worstKeyWaitMs = 0.0;
    bool sustained() const
    {
        return received > 0 && double(drawn) >= 0.99 * double(received) && memoryEnd - memoryAfterWarmUp <= 5.0;
    }
};

// One run of the scan window fed by the polling thread from the simulated streaming unit.
// Prints a line per second: traces received, drawn, skipped, waiting, memory, key wait.
RunResult runScanWindow(CApplication &app, quint16 port, int rate, double seconds, bool tracking)
{
    RunResult result;
    QProcess sim;
    sim.start(QStringLiteral(VX_RADARSIM), {QStringLiteral("--port"), QString::number(port), QStringLiteral("--streaming"),
                                            QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--rate"),
                                            QString::number(rate), QStringLiteral("--quiet")});
    if (!sim.waitForStarted(5000))
        return result;
    result.started = true;
    app.m_layerRecording = tracking;
    auto *window = new Window;
    window->resize(1920, 1080);
    window->show();
    if (tracking)
        window->renderArea()->createLayersDetector();
    std::atomic<qint64> received{0};
    qint64 drawn = 0;
    QList<QMetaObject::Connection> connections;
    for (int c = 1; c <= 2; ++c)
        connections << QObject::connect(app.channel(c), &CABChannel::newUdpData, &app,
                                        [&received](const QByteArray &, int) { ++received; }, Qt::DirectConnection);
    connections << QObject::connect(&app, &CApplication::newUdpData, window, [&drawn](const QByteArray &, int) { ++drawn; });
    // A key waits behind whatever the event loop has to do first: a zero timer stands in for it.
    double worstWait = 0.0;
    QTimer probe;
    probe.setInterval(100);
    QElapsedTimer posted;
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        posted.start();
        QTimer::singleShot(0, &app, [&] { worstWait = std::max(worstWait, double(posted.nsecsElapsed()) / 1e6); });
    });
    QElapsedTimer start;
    start.start();
    while (received.load() == 0 && start.elapsed() < 15000)
        wait(50);
    if (tracking && !window->renderArea()->layers()->isOn())
        wait(500);
    probe.start();
    const LiveFeed::Stats first = app.liveFeed().stats();
    const qint64 received0 = received.load(), drawn0 = drawn;
    qint64 lastReceived = received0, lastDrawn = drawn0;
    quint64 lastSkipped = first.dropped;
    std::printf("scan window, tracking %s (%s), 2 x %d traces/s, 512 samples, %.0f s\n", tracking ? "on" : "off",
                window->renderArea()->layers()->isOn() ? "trackers running" : "trackers not started", rate, seconds);
    for (int second = 0; second < int(seconds); ++second) {
        worstWait = 0.0;
        wait(1000);
        const LiveFeed::Stats st = app.liveFeed().stats();
        const qint64 r = received.load(), d = drawn;
        const double mb = residentMb();
        if (second == 4)
            result.memoryAfterWarmUp = mb;
        result.mostWaiting = std::max(result.mostWaiting, st.queued);
        result.worstKeyWaitMs = std::max(result.worstKeyWaitMs, worstWait);
        std::printf("  second %2d: received %5lld, drawn %5lld, skipped %5lld, behind %5lld, memory %.1f MB, key wait %.0f ms\n",
                    second + 1, static_cast<long long>(r - lastReceived), static_cast<long long>(d - lastDrawn),
                    static_cast<long long>(st.dropped - lastSkipped), static_cast<long long>(st.queued), mb, worstWait);
        lastReceived = r;
        lastDrawn = d;
        lastSkipped = st.dropped;
    }
    probe.stop();
    result.received = received.load() - received0;
    result.drawn = drawn - drawn0;
    result.skipped = qint64(app.liveFeed().stats().dropped - first.dropped);
    result.memoryEnd = residentMb();
    if (result.memoryAfterWarmUp == 0.0)
        result.memoryAfterWarmUp = result.memoryEnd;
    sim.terminate();
    sim.waitForFinished(5000);
    wait(300);
    for (const QMetaObject::Connection &c : connections)
        QObject::disconnect(c);
    if (tracking)
        window->renderArea()->deleteLayersDetector();
    delete window;
    app.m_layerRecording = false;
    return result;
}

quint16 freePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 20.0;
    int pairs = 20000;
    QList<int> rateList;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
        else if (qstrcmp(argv[i], "--traces") == 0)
            pairs = std::atoi(argv[i + 1]);
        else if (qstrcmp(argv[i], "--rates") == 0)
            for (const QByteArray &r : QByteArray(argv[i + 1]).split(','))
                rateList.append(r.toInt());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    QDir().mkpath(root.filePath(QStringLiteral("Modules")));
    QDir().mkpath(root.filePath(QStringLiteral("work")));
    QDir().mkpath(root.filePath(QStringLiteral("bin")));
    auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(root.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    write(QStringLiteral("VX.cfg"), "DebugLog=No\r\nSamplesNum=512\r\n");
    write(QStringLiteral("Ports.txt"), "ports;RS232;b;9;RS485;b;8");
    write(QStringLiteral("bin/ip"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(root.filePath(QStringLiteral("bin/ip")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(root.filePath(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));
    QDir::setCurrent(root.filePath(QStringLiteral("work")));

    const quint16 port = freePort();
    QByteArray program = argv[0], s("-s"), channels("-channels=2"), zur3("-zur3");
    int appArgc = 4;
    char *appArgv[] = {program.data(), s.data(), channels.data(), zur3.data(), nullptr};
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{root.filePath(QStringLiteral("Modules")), QStringLiteral("/nonexistent"),
                                               root.filePath(QStringLiteral("power")), port, 0});

    std::printf("live view, offscreen, 1800 x 900, two channels, %d traces per channel\n", pairs);
    for (int samples : {512, 1022}) {
        const double view = addTraceCost(samples, pairs);
        const double lookup = lookupCost(samples, pairs);
        std::printf("  %4d samples: addTrace %.2f us per trace, plain palette lookup %.2f us per trace (x%.1f)\n", samples,
                    view, lookup, lookup > 0 ? view / lookup : 0.0);
    }

    // Part 2: the scan window against the simulated unit, with road-layer tracking on and off,
    // at rising rates. A rate is sustained when the window drew at least 99 % of what arrived
    // and the memory after the first seconds stayed within 5 MB.
    const QList<int> rates = rateList.isEmpty() ? QList<int>{810, 2000, 3000, 5000} : rateList;
    int rc = 0;
    for (const bool tracking : {true, false}) {
        int best = 0;
        for (int rate : rates) {
            const RunResult r = runScanWindow(app, port, rate, seconds, tracking);
            if (!r.started) {
                std::printf("  the simulator did not start\n");
                return 1;
            }
            std::printf("  tracking %s, 2 x %d traces/s: received %lld, drawn %lld (%.1f %%), skipped %lld, "
                        "most waiting %d, memory %.1f -> %.1f MB, longest wait of a key %.0f ms -> %s\n",
                        tracking ? "on" : "off", rate, static_cast<long long>(r.received), static_cast<long long>(r.drawn),
                        r.received ? 100.0 * double(r.drawn) / double(r.received) : 0.0,
                        static_cast<long long>(r.skipped), r.mostWaiting, r.memoryAfterWarmUp, r.memoryEnd,
                        r.worstKeyWaitMs, r.sustained() ? "sustained" : "not sustained");
            if (r.sustained())
                best = std::max(best, rate);
            if (r.worstKeyWaitMs > 500 || r.memoryEnd - r.memoryAfterWarmUp > 5.0 || r.mostWaiting > LiveFeed::kCapacity)
                rc = 1;
        }
        std::printf("highest sustained rate with tracking %s: %d traces/s per channel\n", tracking ? "on" : "off", best);
    }
    return rc;
}
