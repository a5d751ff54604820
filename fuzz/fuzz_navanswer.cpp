// The navigation unit link's answers: the input is what the unit sends, cut into reads at every
// 0xFF byte (an empty read stands for an answer time-out); each read goes through a
// pseudo-terminal into the link's serial port and is read the way its read timer does. The first
// byte sets the GPS source, the start point and the reversing of the program's settings.
#include "fuzzsupport.h"
#include "navlink.h"
#include "pollerhost.h"
#include "statustable.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

class QuietHost : public PollerHost
{
public:
    CABChannel *channel(int) override { return nullptr; }
    int channelsCount() const override { return 1; }
    CStatusTable &statusTable() override { return status; }
    bool isZur3() const override { return false; }
    bool debugLog() const override { return false; }
    bool gpsOnControlUnit() const override { return false; }
    quint32 odometerMask() const override { return 0; }
    int gpsType() const override { return gps; }
    int dispSensorType() const override { return 1; }
    bool reverseRD() const override { return reverse; }
    bool startPositionGiven() const override { return startGiven; }
    bool quitStarted() const override { return false; }
    void setPollingStarted(bool) override {}
    void setRadarInitialised(bool) override {}
    void setTiPresent(bool) override {}
    quint32 reRequestCount() const override { return 0; }
    void setReRequestCount(quint32) override {}
    quint32 fixedLossCount() const override { return 0; }
    void setFixedLossCount(quint32) override {}
    void writeDebugLog(const QString &, int) override {}
    void setNavigation(double x, double y, double angle, double distance) override
    {
        // What the link hands on is what a Y answer may carry.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle) || !std::isfinite(distance))
            std::abort();
    }

    CStatusTable status;
    int gps = 0;
    bool reverse = false;
    bool startGiven = false;
};

// The unit's end of a pseudo-terminal pair, made once; the link opens the other end by name.
struct Terminal
{
    int unit = -1;
    int watch = -1;  // a second descriptor of the program's end, to wait for input on it
    QString programEnd;

    Terminal()
    {
        int program = -1;
        char name[256] = {};
        if (openpty(&unit, &program, name, nullptr, nullptr) != 0)
            std::abort();
        termios tio{};
        tcgetattr(program, &tio);
        cfmakeraw(&tio);
        tcsetattr(program, TCSANOW, &tio);
        tcgetattr(unit, &tio);
        cfmakeraw(&tio);
        tcsetattr(unit, TCSANOW, &tio);
        fcntl(unit, F_SETFL, fcntl(unit, F_GETFL) | O_NONBLOCK);
        watch = program;
        programEnd = QString::fromLocal8Bit(name);
    }

    // The commands the link wrote are read and dropped.
    void drain() const
    {
        char buffer[4096];
        while (::read(unit, buffer, sizeof buffer) > 0) {
        }
    }
    void send(const QByteArray &bytes) const
    {
        [[maybe_unused]] const ssize_t n = ::write(unit, bytes.constData(), size_t(bytes.size()));
        pollfd p{watch, POLLIN, 0};
        ::poll(&p, 1, 100);
    }
};

Terminal &terminal()
{
    static int argc = 1;
    static char name[] = "fuzz_navanswer";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Terminal t;
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Terminal &t = terminal();
    if (size < 1)
        return 0;
    QuietHost host;
    host.gps = (data[0] & 1) ? 0 : 2;
    host.startGiven = data[0] & 2;
    host.reverse = data[0] & 4;
    host.status.setValue(24, (data[0] & 8) ? QStringLiteral("1") : QStringLiteral("0"));
    CNavUnitLink link(t.programEnd, host);
    // A G answer hands on only a position on the globe.
    QObject::connect(&link, &CNavUnitLink::gpsPosition, [](double latitude, double longitude, int satellites) {
        if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90.0 || std::fabs(longitude) > 180.0
            || satellites < 0)
            std::abort();
    });
    link.openBtpPort();
    if (!link.isOpen())
        std::abort();
    const QList<QByteArray> reads = Fuzz::bytes(data + 1, size - 1).split('\xff');
    for (const QByteArray &read : reads) {
        t.drain();
        if (read.isEmpty()) {
            link.answerTimeout();
            continue;
        }
        t.send(read);
        link.COMreadTimerTimeout();
    }
    // Whatever is left in the port goes before the next input.
    link.closeBtpPort();
    tcflush(t.watch, TCIFLUSH);
    t.drain();
    return 0;
}
