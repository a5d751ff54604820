#include "comport.h"
#include "usbports.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t speedCode(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

tcflag_t sizeFlag(int byteSize)
{
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return 0;
    }
}

} // namespace

CComPort::CComPort(const QString &portName, bool useDtr)
    : m_useDtr(useDtr)
{
    setPortName(portName);
}

CComPort::~CComPort()
{
    close();
}

void CComPort::setPortName(const QString &name)
{
    m_portName = name.endsWith(QLatin1Char(':')) ? name.chopped(1) : name;
}

QString CComPort::devicePath() const
{
    if (m_portName.contains(QLatin1Char('/')))
        return m_portName;
    // "COMn" is the link of that name in the COM map; "COM0" (no port found) never opens.
    static const QRegularExpression comName(QStringLiteral("^COM[0-9]+$"));
    if (comName.match(m_portName).hasMatch())
        return comPortsFolder() + QLatin1Char('/') + m_portName;
    return QStringLiteral("/dev/") + m_portName;
}

int CComPort::fail(const char *text, int error)
{
    m_lastError = QString::fromLatin1(text);
    return error;
}

int CComPort::open(int baudRate, int parity, int stopBits, int byteSize)
{
    if (m_fd >= 0)
        return 0;
    const int fd = ::open(QFile::encodeName(devicePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail("Cannot open port", errno);

    // Any failure from here on releases the device again, so the next attempt can have it. The
    // exclusive mode is cleared only where this open set it: on a port another opener holds it
    // is that holder's.
    bool exclusive = false;
    auto abandon = [&](const char *text, int error) {
        if (exclusive)
            ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail(text, error);
    };
    // Exclusive: no second opener, in this process or another.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return abandon("Cannot open port", errno);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return abandon("Cannot open port", errno);
    exclusive = true;

    termios tio {};
    if (::tcgetattr(fd, &tio) != 0)
        return abandon("Cannot get port state", errno);

    const speed_t speed = speedCode(baudRate);
    const tcflag_t size = sizeFlag(byteSize);
    if (speed == B0 || size == 0 || parity < 0 || parity > 2 || (stopBits != 0 && stopBits != 2))
        return abandon("Cannot set port state", EINVAL);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CLOCAL | CREAD;
    if (parity != 0)
        tio.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (m_useDtr)
        tio.c_cflag &= ~HUPCL;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return abandon("Cannot set port state", errno);

    // Reads return at once with what has arrived; writes are bounded by poll() in write().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return abandon("Cannot set port timeouts", errno);

    if (::tcflush(fd, TCIFLUSH) != 0)
        return abandon("Cannot clear port", errno);

    m_fd = fd;
    if (m_useDtr)
        clearDTR();
    return 0;
}

int CComPort::close()
{
    if (m_fd < 0)
        return 0;
    // The exclusive mode belongs to the terminal, not to this descriptor: while the far end stays
    // open (a pseudo-terminal's master, a bridge another program holds) it would outlive close()
    // and turn every later opener but root away with EBUSY.
    ::ioctl(m_fd, TIOCNXCL);
    // close() releases the descriptor even when it reports an error; the port is gone either way.
    const int result = ::close(m_fd);
    m_fd = -1;
    if (result != 0 && errno != EINTR)
        return fail("Cannot close port", errno);
    return 0;
}

int CComPort::read(QByteArray &data)
{
    if (m_fd < 0)
        return 0;
    char buffer[kReadChunk];
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return fail("Cannot read data from port", errno);
    }
    data.append(buffer, int(n));
    return 0;
}

int CComPort::write(const QByteArray &data)
{
    if (m_fd < 0)
        return 0;
    qint64 written = 0;
    int remainingMs = kWriteTimeoutMs;
    while (written < data.size()) {
        const ssize_t n = ::write(m_fd, data.constData() + written, size_t(data.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return fail("Cannot write data to port", errno);
        if (remainingMs <= 0)
            break;
        pollfd p {m_fd, POLLOUT, 0};
        const int step = qMin(remainingMs, 100);
        ::poll(&p, 1, step);
        remainingMs -= step;
    }
    if (written < data.size()) {
        m_lastError = QStringLiteral("Not all data are written to port (%1/%2)").arg(written).arg(data.size());
        return 1;
    }
    return 0;
}

int CComPort::setDTR()
{
    if (!m_useDtr || m_fd < 0)
        return 0;
    int bits = TIOCM_DTR;
    if (::ioctl(m_fd, TIOCMBIS, &bits) != 0)
        return fail("Cannot set DTR line", errno);
    return 0;
}

int CComPort::clearDTR()
{
    if (!m_useDtr || m_fd < 0)
        return 0;
    int bits = TIOCM_DTR;
    if (::ioctl(m_fd, TIOCMBIC, &bits) != 0)
        return fail("Cannot clear DTR line", errno);
    return 0;
}
