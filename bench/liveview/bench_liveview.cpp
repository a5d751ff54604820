// The live radargram's cost per trace and whether the scan window keeps up with the unit.
//
//   bench_liveview [--seconds S] [--traces N]
//
// Part 1, offscreen: N trace pairs of 512 and of 1,022 samples through RenderArea::addTrace in
// a 1,800 x 900 view (repaints throttled as in the program), in µs per trace, beside a plain
// palette lookup of the same samples in the same run. Part 2: the scan window fed by the
// polling thread from the simulated streaming unit, two channels at 1,000 traces per second
// each, for S seconds: traces received by the polling thread and traces drawn by the window,
// per second. Drawn must follow received: a growing gap means queued signals pile up.
#include "abchannel.h"
#include "liverenderarea.h"
#include "paltable.h"
#include "scanapplication.h"
#include "window.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QWindow>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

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

quint16 freePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 10.0;
    int pairs = 20000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
        else if (qstrcmp(argv[i], "--traces") == 0)
            pairs = std::atoi(argv[i + 1]);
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

    // Part 2: the scan window against the simulated unit.
    QProcess sim;
    sim.start(QStringLiteral(VX_RADARSIM), {QStringLiteral("--port"), QString::number(port), QStringLiteral("--streaming"),
                                            QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--rate"),
                                            QStringLiteral("1000"), QStringLiteral("--quiet")});
    if (!sim.waitForStarted(5000)) {
        std::printf("the simulator did not start\n");
        return 1;
    }
    Window window;
    window.resize(1920, 1080);
    window.show();
    std::atomic<qint64> received{0};
    qint64 drawn = 0;
    for (int c = 1; c <= 2; ++c)
        QObject::connect(app.channel(c), &CABChannel::newUdpData, &app, [&received](const QByteArray &, int) { ++received; },
                         Qt::DirectConnection);
    QObject::connect(&app, &CApplication::newUdpData, &window, [&drawn](const QByteArray &, int) { ++drawn; });
    // Wait for the stream to start, then measure.
    QElapsedTimer start;
    start.start();
    while (received.load() == 0 && start.elapsed() < 15000)
        wait(50);
    std::printf("scan window against the simulated unit (2 x 1,000 traces/s, 512 samples), %.0f s\n", seconds);
    qint64 lastReceived = received.load(), lastDrawn = drawn, worstGap = 0;
    int rc = 0;
    for (int second = 0; second < int(seconds); ++second) {
        wait(1000);
        const qint64 r = received.load(), d = drawn;
        worstGap = std::max(worstGap, r - d);
        std::printf("  second %2d: received %5lld, drawn %5lld, not yet drawn %lld\n", second + 1,
                    static_cast<long long>(r - lastReceived), static_cast<long long>(d - lastDrawn),
                    static_cast<long long>(r - d));
        lastReceived = r;
        lastDrawn = d;
    }
    sim.terminate();
    sim.waitForFinished(5000);
    wait(500);
    const qint64 total = received.load();
    std::printf("  total received %lld, drawn %lld, largest gap %lld\n", static_cast<long long>(total),
                static_cast<long long>(drawn), static_cast<long long>(worstGap));
    if (total == 0 || drawn != total || worstGap > 200)
        rc = 1;
    return rc;
}
