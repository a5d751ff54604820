/*
 * Runs a simulated unit on the Qt event loop until a termination signal arrives. Options are
 * parsed first, then the unit binds its socket, and the bound port is reported before the loop
 * starts. The signal handler and the loop share one pipe: a byte written by the handler wakes a
 * socket notifier, which quits the application.
 */
#include "radarunit.h"
#include "simoptions.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // A signal handler may call just async-signal-safe functions; write() is one, Qt's quit() is
    // not.
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

} // namespace

// radarsim: a simulated radar unit for tests, benchmarks and demonstrations on one machine.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("radarsim"));

    SimOptions options;
    QString message;
    if (!SimOptions::parse(QCoreApplication::arguments(), options, message)) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return message.contains(QLatin1String("Usage")) ? 0 : 2;
    }

    RadarUnit unit(options);
    if (!unit.listen())
        return 1;
    if (options.printPort) {
        std::printf("PORT %u\n", unsigned(unit.boundPort()));
        // A piped stdout is block-buffered, so without the flush a waiting parent would not see
        // the port.
        std::fflush(stdout);
    }
    std::fprintf(stderr, "SIM listening on 127.0.0.1:%u (%s unit, %d channel(s))\n", unsigned(unit.boundPort()),
                 options.streaming ? "streaming" : "ordinary", options.channels);

    // SIGTERM and SIGINT end the event loop so the closing line with the counters is written.
    if (::pipe(g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    const int rc = app.exec();
    std::fprintf(stderr, "SIM sent %lld traces in %lld datagrams\n", static_cast<long long>(unit.tracesSent()),
                 static_cast<long long>(unit.datagramsSent()));
    return rc;
}
