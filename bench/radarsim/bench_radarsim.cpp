// bench_radarsim [--seconds N] [--rate R] [--samples S]
//
// Starts the simulated streaming unit on a free loopback port with two channels, asks it for
// traces with the codec's command 35 and receives the stream for N seconds as the acquisition
// program would (every datagram checked, both channels assembled, a new request after a loss).
// Prints the traces per second per channel that arrived whole, the datagrams received, the
// trace numbers lost on the way and the re-requests.

#include "streamoptions.h"
#include "abchannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <QVariant>

#include <cstdio>
#include <memory>

// Everything runs on this one thread: the loop drains the socket, feeds the channels and sends the
// next request itself, so time spent in the channel code also delays reading.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const StreamOptions options = StreamOptions::parse(app.arguments(), 5.0);
    const double seconds = options.seconds;
    const int rate = options.rate;
    const int samples = options.samples;
    const int channels = 2;

    QProcess sim;
    // The simulator's errors go straight to this program's standard error, while its standard
    // output stays readable for the port line.
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(VX_RADARSIM),
              {"--port", "0", "--print-port", "--streaming", "--channels", "2", "--quiet", "--rate",
               QString::number(rate)});
    // Waits first for the process to start, then for its first output, which carries the port the
    // system chose for port 0.
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_radarsim: the simulator did not start\n");
        return 1;
    }
    const QByteArray line = sim.readLine();
    // Skips the first five characters and trims the line end, so five characters followed by 40123
    // give port 40123.
    const auto port = quint16(line.mid(5).trimmed().toUInt());

    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    // Set after bind because the option needs an existing native socket. The 256 KiB asked for
    // hold datagrams that arrive while the loop is busy.
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(262144));

    std::unique_ptr<CABChannel> ch[channels];
    qint64 delivered[channels] = {0, 0};
    for (int k = 0; k < channels; ++k) {
        ch[k] = std::make_unique<CABChannel>(samples, false, 15);
        // Channel numbers start at 1 and the second argument wraps round: the pairs are (1, 2) and
        // (2, 1).
        ch[k]->setChannelNumbers(k + 1, k + 1 < channels ? k + 2 : 1);
        // The signal carries the channel number counted from 1, hence the index c - 1. The
        // connection is direct, so the count changes inside the emitting call.
        QObject::connect(ch[k].get(), &CABChannel::newUdpData, [&delivered](const QByteArray &, int c) {
            ++delivered[c - 1];
        });
    }
    // Both channels work on the same byte array, and one datagram is sent for the two. Only the
    // first request passes true; those after a timeout or a loss pass false.
    auto request = [&](bool fresh) {
        QByteArray r;
        for (int k = 0; k < channels; ++k)
            ch[k]->prepareCommand35(r, channels, fresh);
        socket.writeDatagram(r, QHostAddress(QHostAddress::LocalHost), port);
    };

    qint64 datagrams = 0, rejected = 0, reRequests = 0, timeouts = 0, lostNumbers = 0;
    // Zero means that no complete set has arrived yet.
    quint32 lastNumber = 0;
    request(true);
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = qint64(seconds * 1000.0);
    while (clock.elapsed() < limit) {
        // Waits only when nothing is queued. Half a second of silence counts as a timeout and
        // repeats the request, as the stream might otherwise never resume.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(500)) {
            ++timeouts;
            request(false);
            continue;
        }
        // Empties the queue without looking at the clock, so a run can last longer than the limit.
        while (socket.hasPendingDatagrams()) {
            const QByteArray d = socket.receiveDatagram().data();
            ++datagrams;
            // The first channel checks the datagram for both; a rejected one reaches neither
            // channel's assembly.
            if (!ch[0]->parseAnswer(d)) {
                ++rejected;
                continue;
            }
            bool lost = false;
            for (int k = 0; k < channels; ++k)
                ch[k]->addTraceBlock(d, lost);
            // Both channels must be complete, but one channel in need is enough for a new request.
            // If neither holds, the loop just reads on.
            bool complete = true, needed = false;
            for (int k = 0; k < channels; ++k) {
                complete &= ch[k]->traceState() == CABChannel::TraceComplete;
                needed |= ch[k]->traceState() == CABChannel::RequestNeeded;
            }
            if (complete) {
                const quint32 n = ch[0]->traceNumber();
                // Going from 10 to 13 adds 2, for numbers 11 and 12. The first set, a repeated
                // number or a lower one adds nothing, which also keeps the unsigned subtraction
                // from wrapping.
                if (lastNumber && n > lastNumber + 1)
                    lostNumbers += n - lastNumber - 1;
                lastNumber = n;
                for (int k = 0; k < channels; ++k)
                    ch[k]->deliverTrace();
            } else if (needed) {
                ++reRequests;
                request(false);
            }
        }
    }
    // The rates divide by this measured time, not the requested one, and it is taken before the
    // shutdown so that stopping costs nothing.
    const double elapsed = clock.elapsed() / 1000.0;
    QByteArray stop;
    ch[0]->prepareCommand4(stop);
    socket.writeDatagram(stop, QHostAddress(QHostAddress::LocalHost), port);
    sim.terminate();
    sim.waitForFinished(5000);

    std::printf("radarsim stream: %d channels x %d samples, asked %d traces/s per channel, %.1f s\n", channels,
                samples, rate, elapsed);
    for (int k = 0; k < channels; ++k)
        std::printf("  channel %d: %lld traces delivered, %.1f traces/s\n", k + 1,
                    static_cast<long long>(delivered[k]), delivered[k] / elapsed);
    std::printf("  datagrams received %lld (%.0f/s), rejected %lld\n", static_cast<long long>(datagrams),
                datagrams / elapsed, static_cast<long long>(rejected));
    // Requests sent after a timeout count only as timeouts; re-requests are those a channel asked
    // for.
    std::printf("  trace numbers lost %lld, re-requests %lld, answer timeouts %lld\n",
                static_cast<long long>(lostNumbers), static_cast<long long>(reRequests),
                static_cast<long long>(timeouts));
    return 0;
}
