/*
 * Runs the exchange with a radar unit over UDP as a state machine on an event loop.
 * pollingTimerTimeout() sends the next request, readFromUDP() takes the answers from the reader
 * thread's queue, and handleDatagram() sorts them into initialisation, the command 10 cycle or the
 * command 35 stream. Three timers keep the cycle alive: poll step, answer timeout and send retry.
 * Unless the program is quitting, one of them has to be running when a handler returns, or nothing
 * would be sent again. m_initDone, m_outstanding and m_handedOn carry the state from one step to
 * the next.
 */
#include "devpoller.h"

#include "abchannel.h"
#include "gpsreceiver.h"
#include "livefeed.h"
#include "navlink.h"
#include "pollerhost.h"
#include "precisetimer.h"
#include "statustable.h"

#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kUdpModule = 4;
constexpr int kSerialModule = 2;
constexpr int kDumpModule = 64;

// Answer codes that no request waits for: GPS reports and the odometer selection's answer.
constexpr int kCodeGps = 0xA5;
constexpr int kCodeCommand38 = 0x26;

QString statusNumber(qint64 value)
{
    return QString::number(value);
}

// Stores the lowest byte first, the order in which CChannel::readU32() reads: 0x01020304 becomes
// 04 03 02 01. The array must already hold the four bytes from `at` on.
void put32(QByteArray &a, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        a[at + i] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

// Sets up the timers and links. The UDP socket comes kStartDelayMs later in startSoundServer(),
// which also sets m_started; until then a poll step returns without sending.
CDevPoller::CDevPoller(const QString &address, quint16 port, const QString &navPortName, PollerHost &host,
                       quint16 localPort, QObject *parent)
    : QObject(parent), m_host(host), m_address(address), m_unitAddress(address), m_port(port),
      m_navPortName(navPortName), m_localPort(localPort)
{
    // Parsed once, so that each datagram's sender can be compared as a number. Text that is no
    // IPv4 address leaves the flag false; writeToUnit() then refuses to send and fromUnit()
    // matches no datagram.
    bool ipv4 = false;
    m_unitIPv4 = m_unitAddress.toIPv4Address(&ipv4);
    m_unitIsIPv4 = ipv4;
    m_debug = host.debugLog();
    m_zur3 = host.isZur3();
    m_gpsOnControlUnit = host.gpsOnControlUnit();

    m_pollTimer = new QTimer(this);
    m_pollTimer->setSingleShot(true);
    // With no delay the next poll step still runs from the event loop and not inside the handler
    // that asked for it, so steps do not nest.
    m_pollTimer->setInterval(0);
    connect(m_pollTimer, &QTimer::timeout, this, &CDevPoller::pollingTimerTimeout);

    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setSingleShot(true);
    m_timeoutTimer->setInterval(kAnswerTimeoutMs);
    connect(m_timeoutTimer, &QTimer::timeout, this, &CDevPoller::timeoutTimerTimeout);

    m_sendRetryTimer = new QTimer(this);
    m_sendRetryTimer->setSingleShot(true);
    m_sendRetryTimer->setInterval(kSendRetryMs);
    connect(m_sendRetryTimer, &QTimer::timeout, this, &CDevPoller::sendRetryTimeout);

    m_reRequestTimer = new PreciseTimer(this);
    connect(m_reRequestTimer, &PreciseTimer::timeout, this, &CDevPoller::reRequestTimeout);

    // While a block is being handled the channels read its arrival time instead of the present
    // time, so a block that waited in the queue is timed by when it came. The lambda holds `this`,
    // which is why the destructor takes the clock back.
    for (int k = 1; k <= 2; ++k)
        if (CABChannel *c = m_host.channel(k))
            c->setClock([this] { return m_blockTimeMs >= 0 ? m_blockTimeMs : CDatagramReader::steadyMilliseconds(); });

    if (m_host.gpsType() == 2) {
        m_gpsReceiver = new CGpsReceiverLink(m_host.extGpsPortName(), m_host.extGpsSpeed(), 2, m_host.statusTable(), this);
        connect(m_gpsReceiver, &CGpsReceiverLink::errorLog, this, &CDevPoller::writeErrorLog);
        connect(m_gpsReceiver, &CGpsReceiverLink::debugLog, this,
                qOverload<const QString &, int>(&CDevPoller::writeDebugLog));
        connect(m_gpsReceiver, &CGpsReceiverLink::newPosition, this, &CDevPoller::publishGpsPosition);
        // Short enough for the status bar; the log line before it has the system's reason.
        connect(m_gpsReceiver, &CGpsReceiverLink::openFailed, this, [this](const QString &port) {
            emit showErrorMessage(tr("GPS receiver: port %1 unavailable").arg(port));
        });
    }
    if (m_host.dispSensorType() == 1) {
        m_navUnit = new CNavUnitLink(m_navPortName, m_host, this);
        connect(m_navUnit, &CNavUnitLink::errorLog, this, &CDevPoller::writeErrorLog);
        connect(m_navUnit, &CNavUnitLink::debugLog, this, qOverload<const QString &, int>(&CDevPoller::writeDebugLog));
        connect(m_navUnit, &CNavUnitLink::gpsPosition, this, &CDevPoller::publishGpsPosition);
        connect(m_navUnit, &CNavUnitLink::openFailed, this, [this](const QString &port) {
            emit showErrorMessage(tr("Navigation unit: port %1 unavailable").arg(port));
        });
    }
    // The polling thread connects the poller's log and message signals once the constructor has
    // returned: a port that cannot be opened must be heard of in the log and on the screen, so the
    // ports are opened at the first turn of the thread's event loop.
    if (m_gpsReceiver || m_navUnit)
        QTimer::singleShot(0, this, &CDevPoller::openSerialPorts);
    m_host.openSerialLinks(*this);
    QTimer::singleShot(kStartDelayMs, this, &CDevPoller::startSoundServer);
}

// Takes things down in the order in which they depend on each other: the last command while the
// socket is open, then the timers, the reader thread, the socket, the channels' clocks and the
// serial links.
CDevPoller::~CDevPoller()
{
    if (m_zur3 && m_socket >= 0) {
        // A datagram socket hands the request to the kernel before the send returns.
        debug(QStringLiteral("Send command 4"));
        QByteArray request;
        channel(1)->prepareCommand4(request);
        sendDatagram(request, true);
    }
    // The send above may have started timers again; deleting them ends that. The null pointer left
    // in m_timeoutTimer makes a later keepTimeoutRunning() do nothing.
    delete m_pollTimer;
    delete m_timeoutTimer;
    delete m_sendRetryTimer;
    delete m_reRequestTimer;
    m_pollTimer = m_timeoutTimer = m_sendRetryTimer = nullptr;
    m_reRequestTimer = nullptr;
    // The reading thread ends before its socket is closed.
    if (m_reader)
        writeInfoLog(QStringLiteral("UDP link: %1 datagrams received, %2 lost in the socket's buffer, %3 lost to the full queue")
                         .arg(m_reader->receivedCount())
                         .arg(m_reader->socketDropCount())
                         .arg(m_reader->overflowCount()));
    // This joins the thread, so its callbacks cannot touch the wakers afterwards. The wakers are
    // children of this object and are deleted later, by the QObject destructor.
    m_reader.reset();
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    // The channels come from the host and would otherwise keep a clock that points to this object.
    for (int k = 1; k <= 2; ++k)
        if (CABChannel *c = m_host.channel(k))
            c->setClock({});
    m_host.closeSerialLinks(*this);
    if (m_navUnit) {
        m_navUnit->closeBtpPort();
        delete m_navUnit;
        m_navUnit = nullptr;
    }
    if (m_gpsReceiver) {
        closeExternalGps();
        delete m_gpsReceiver;
        m_gpsReceiver = nullptr;
    }
}

void CDevPoller::openSerialPorts()
{
    if (m_gpsReceiver)
        openExternalGps();
    if (m_navUnit)
        m_navUnit->openBtpPort();
}

bool CDevPoller::openExternalGps()
{
    return m_gpsReceiver && m_gpsReceiver->openExternalGps();
}

bool CDevPoller::closeExternalGps()
{
    // Without a receiver there is nothing to close, which counts as success, while
    // openExternalGps() returns false in the same case.
    return !m_gpsReceiver || m_gpsReceiver->closeExternalGps();
}

// Common path for positions from the GPS receiver, the navigation unit and the radar channels. It
// keeps the fix, updates the status table, hands the position to the host and, more than a second
// after the last point, to the map.
void CDevPoller::publishGpsPosition(double latitude, double longitude, int satellites)
{
    m_latitude = latitude;
    m_longitude = longitude;
    m_satellites = satellites;
    m_gpsValid = true;

    // A coordinate of exactly 0.0 counts as no position yet. The first fix with both coordinates
    // set becomes the start position, and later ones leave it alone.
    if (!m_startPositionTaken && m_latitude != 0.0 && m_longitude != 0.0) {
        m_host.setStartPosition(m_latitude, m_longitude);
        m_startPositionTaken = true;
    }
    CStatusTable &status = m_host.statusTable();
    status.setValue(0, QString::number(m_satellites));
    // Six significant digits, not six decimals: 55.751244 is shown as 55.7512.
    status.setValue(2, QString::number(m_latitude, 'g', 6));
    status.setValue(3, QString::number(m_longitude, 'g', 6));

    // In test mode the first fix is just a starting point, and each call then moves on by 0.0001
    // degrees in both directions: from 55.0 the calls publish 55.0, 55.0001, 55.0002. The five
    // satellites satisfy the map's demand for four. The status table was filled above and keeps
    // the received values.
    if (m_host.testGpsMoving()) {
        if (!m_testPositionSet) {
            m_testLatitude = m_latitude;
            m_testLongitude = m_longitude;
            m_testPositionSet = true;
        }
        m_latitude = m_testLatitude;
        m_longitude = m_testLongitude;
        m_satellites = 5;
        m_testLatitude += 0.0001;
        m_testLongitude += 0.0001;
    }
    m_host.publishGpsPosition(*this, m_latitude, m_longitude, m_satellites);

    // The map then follows the navigation unit's plan points instead.
    if (m_host.mapByWheel() && m_host.dispSensorType() == 1)
        return;
    // Before the first point the wait counts as endless, so the first fix with enough satellites
    // reaches the map at once. The clock restarts only when a point is set, so rejected fixes do
    // not prolong the wait.
    const qint64 elapsed = m_mapPointClock.isValid() ? m_mapPointClock.elapsed() : std::numeric_limits<qint64>::max();
    if (elapsed > 1000 && m_satellites >= 4) {
        emit setNewMapPoint(m_latitude, m_longitude);
        m_mapPointClock.start();
        writeDebugLog(QStringLiteral("Set new point to the map"), kSerialModule);
    } else {
        writeDebugLog(QStringLiteral("Don't set new point to the map %1 %2 %3 %4")
                  .arg(m_mapPointClock.isValid() ? elapsed : -1)
                  .arg(m_latitude, 0, 'e', 8)
                  .arg(m_longitude, 0, 'e', 8)
                  .arg(m_satellites), kSerialModule);
    }
}

CABChannel *CDevPoller::channel(int number) const
{
    return m_host.channel(number);
}

// Asks the system, because with a local port of 0 the kernel chooses one at bind(). Returns 0 when
// there is no socket or the query fails.
quint16 CDevPoller::boundPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (m_socket < 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

// ---------------------------------------------------------------------------------------
// Log slots

void CDevPoller::writeErrorLog(const QString &text)
{
    emit setErrorLogMessage(text);
}

void CDevPoller::writeInfoLog(const QString &text)
{
    emit setInfoLogMessage(text);
}

// Drops the text when debugging is off, but by then the caller has already built it; costly text
// such as a hexDump() deserves a test of m_debug before the call.
void CDevPoller::writeDebugLog(const QString &text, int module)
{
    if (m_debug)
        emit setDebugLogMessage(text, module);
}

void CDevPoller::writeDebugLog(const QString &text)
{
    writeDebugLog(text, 0);
}

void CDevPoller::debug(const QString &text)
{
    writeDebugLog(text, kUdpModule);
}

// ---------------------------------------------------------------------------------------
// Start and sending

void CDevPoller::startSoundServer()
{
    // Non-blocking, so that a send cannot hold up the polling thread when the socket's send buffer
    // is full.
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_localPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    const int reuse = 1;
    // Has to come before bind(), which is the call it influences.
    if (m_socket >= 0)
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // A failed bind is logged and the start goes on: an unbound UDP socket gets a free port from
    // the kernel at its first send.
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
        writeErrorLog(QStringLiteral("UDP bind error on port %1: %2").arg(m_localPort).arg(qt_error_string(errno)));
    setupReceiveBuffer();

    m_readerWaker = new LiveFeedWaker(this);
    connect(m_readerWaker, &LiveFeedWaker::woken, this, &CDevPoller::readFromUDP);
    m_fullWaker = new LiveFeedWaker(this);
    connect(m_fullWaker, &LiveFeedWaker::woken, this, &CDevPoller::receiveQueueFull);
    if (m_socket >= 0) {
        // The callbacks run on the reader thread, so they capture the wakers and nothing else of
        // this object. The wakers and their connections must exist before the reader, whose thread
        // starts in its constructor.
        LiveFeedWaker *arrived = m_readerWaker;
        LiveFeedWaker *full = m_fullWaker;
        m_reader = std::make_unique<CDatagramReader>(m_socket, [arrived] { arrived->wake(); }, [full] { full->wake(); });
    }

    debug(QStringLiteral("Start UDP polling"));
    QByteArray request;
    channel(1)->prepareCommand11(request, 1);
    sendDatagram(request, true);
    // From here on pollingTimerTimeout() does its work instead of returning at once.
    m_started = true;
    m_host.setPollingStarted(true);
}

void CDevPoller::setupReceiveBuffer()
{
    const int fd = m_socket;
    auto readSize = [&]() {
        int size = 0;
        socklen_t length = sizeof(size);
        const int res = fd < 0 ? -1 : ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
        writeInfoLog(QStringLiteral("UDP receiving buffer: getsockopt res=%1 size=%2").arg(res).arg(size));
        return size;
    };
    readSize();
    const int wanted = kReceiveBufferBytes;
    const int res = fd < 0 ? -1 : ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof(wanted));
    writeInfoLog(QStringLiteral("UDP receiving buffer: setsockopt res=%1").arg(res));
    // Read back because setsockopt() reports success even when the kernel grants less than was
    // asked.
    m_grantedBuffer = readSize();

    // Linux reports twice what it reserves for data and caps a request at net.core.rmem_max.
    QFile limit(QStringLiteral("/proc/sys/net/core/rmem_max"));
    const QByteArray cap = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed() : QByteArray("unknown");
    writeInfoLog(QStringLiteral("UDP receiving buffer: %1 bytes granted for %2 asked (net.core.rmem_max=%3)")
                     .arg(m_grantedBuffer)
                     .arg(wanted)
                     .arg(QString::fromLatin1(cap)));
}

// Sends a request and sets the timers for its answer. With `remember` it becomes the request in
// hand: its number is expected next and the count of repeats starts again. Without it the request
// is a repeat or a command whose answer is not waited for. Returns false when nothing was sent; a
// timer is then running that brings the cycle back.
bool CDevPoller::sendDatagram(const QByteArray &request, bool remember)
{
    if (m_socket < 0 || request.isEmpty()) {
        keepTimeoutRunning();
        return false;
    }
    if (!writeToUnit(request)) {
        writeErrorLog(QStringLiteral("UDP data send error, channel %1").arg(m_currentChannel));
        // The cycle must not stop here: the poll step runs again shortly.
        m_timeoutTimer->stop();
        m_sendRetryTimer->start();
        return false;
    }
    m_staleAnswers = 0;
    if (remember) {
        m_lastRequest = request;
        m_retries = 0;
        m_outstanding = true;
        // The second byte is the request's number, so a remembered request needs at least two
        // bytes.
        m_expectedSequence = quint8(request.at(1));
        // One byte of numbers gets used again. A mark left from an earlier use would claim that
        // this request, too, had been sent twice.
        m_resent.clearBit(m_expectedSequence);
        m_requestResent = false;
        m_answerClock.start();
    } else if (request == m_lastRequest) {
        // The same bytes without `remember` are a repeat. From now on an answer may belong to
        // either send, so answerTimeTaken() takes no sample from it.
        m_requestResent = true;
        m_resent.setBit(m_expectedSequence);
    }
    m_timeoutTimer->start();
    // Commands 37 and 38 are sent without becoming m_lastRequest, so they get no quick repeat.
    if (m_outstanding && request == m_lastRequest)
        armReRequest(reRequestWaitUs());
    if (m_debug) {
        debug(QStringLiteral("Data sent p: %1, %2:%3, channel %4")
                  .arg(request.size())
                  .arg(m_address)
                  .arg(m_port)
                  .arg(m_currentChannel));
        writeDebugLog(CChannel::hexDump(request), kDumpModule);
    }
    return true;
}

bool CDevPoller::writeToUnit(const QByteArray &request)
{
    // The socket is an IPv4 one: a unit at another kind of address cannot be reached from it.
    if (m_socket < 0 || !m_unitIsIPv4)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(m_unitIPv4);
    const ssize_t sent = ::sendto(m_socket, request.constData(), size_t(request.size()), 0,
                                  reinterpret_cast<const sockaddr *>(&to), sizeof to);
    // A failed call gives -1, which matches no request size.
    return sent == ssize_t(request.size());
}

// Gives the wait before a quick repeat in microseconds; 0 means no quick repeat and makes
// armReRequest() stop the timer.
qint64 CDevPoller::reRequestWaitUs() const
{
    // Only where an answer is known by its request's number: a late answer to the first send
    // then carries the same number as the answer to the second, the first of them is taken and
    // the other dropped, and an answer to an earlier request never passes for the current one.
    if (!m_initDone || m_zur3 || !m_matchSequence || m_answerSamples < kAnswerSamplesBeforeReRequest)
        return 0;
    // As TCP's retransmission timeout: the smoothed time plus four deviations, the deviation
    // term no smaller than what the two event loops and the scheduler add to an answer's time
    // now and then, which the smoothed deviation of a steady local link hardly shows.
    const qint64 us = m_smoothedAnswerUs + std::max<qint64>(4 * m_answerDeviationUs, kReRequestMarginUs);
    // With a smoothed time of 2000 and a deviation of 300 the wait is 2000 plus the larger of 1200
    // and kReRequestMarginUs, cut off at kMaxReRequestUs.
    return std::min<qint64>(us, kMaxReRequestUs);
}

// Keeps the wait as well as starting the timer, because reRequestTimeout() doubles the kept value
// for the next try.
void CDevPoller::armReRequest(qint64 waitUs)
{
    m_reRequestWaitUs = waitUs;
    if (waitUs > 0)
        m_reRequestTimer->start(std::chrono::microseconds(waitUs));
    else
        m_reRequestTimer->stop();
}

void CDevPoller::answerTimeTaken()
{
    m_reRequestTimer->stop();
    // The answer to a request sent twice cannot be tied to one of the sends, and a wrong guess
    // would spoil the average, so it is left out.
    if (m_requestResent || !m_answerClock.isValid())
        return;
    // The smoothed answer time and its mean deviation, as TCP keeps its round-trip time.
    const qint64 sample = m_answerClock.nsecsElapsed() / 1000;
    if (m_answerSamples == 0) {
        m_smoothedAnswerUs = sample;
        m_answerDeviationUs = sample / 2;
    } else {
        // The deviation goes first because it needs the old smoothed time. With a smoothed time of
        // 2000, a deviation of 400 and a sample of 2800, the deviation becomes (1200 + 800) / 4 =
        // 500 and the smoothed time (14000 + 2800) / 8 = 2100.
        m_answerDeviationUs = (3 * m_answerDeviationUs + std::abs(m_smoothedAnswerUs - sample)) / 4;
        m_smoothedAnswerUs = (7 * m_smoothedAnswerUs + sample) / 8;
    }
    // Stops at the threshold, since reRequestWaitUs() asks only whether enough samples have been
    // taken.
    if (m_answerSamples < kAnswerSamplesBeforeReRequest)
        ++m_answerSamples;
}

void CDevPoller::reRequestTimeout()
{
    // Once the request is answered, the program is quitting or the answer timeout has stopped,
    // there is nothing left to repeat or no time to repeat it in.
    if (!m_outstanding || m_socket < 0 || m_host.quitStarted() || !m_timeoutTimer->isActive())
        return;
    // The same request (same number) once more; the answer timeout keeps running from the
    // first send, so the unit is declared gone after the same time as without these tries.
    if (!writeToUnit(m_lastRequest))
        return;
    m_requestResent = true;
    m_resent.setBit(m_expectedSequence);
    ++m_quickReRequests;
    debug(QStringLiteral("No answer in %1 us - request %2 sent again").arg(m_reRequestWaitUs).arg(m_expectedSequence));
    // The waits double: after a first wait of 20 ms the repeats go out 20, 60 and 140 ms after the
    // first send. No further one is armed when it would fall due after the answer timeout, which
    // then takes over.
    const qint64 next = m_reRequestWaitUs * 2;
    if (next < qint64(m_timeoutTimer->remainingTime()) * 1000)
        armReRequest(next);
}

void CDevPoller::sendRetryTimeout()
{
    // Something was sent meanwhile: that send keeps the cycle going.
    if (m_timeoutTimer->isActive() || m_pollTimer->isActive())
        return;
    debug(QStringLiteral("Send again after a failed send"));
    pollingTimerTimeout();
}

// Lets each channel add its part to one command 35 request, corrects the trace number in it and
// sends it. With `newRequest` the record of what was handed on is dropped, so the next complete
// set is accepted whatever its number; otherwise the stream has to continue where the recording
// stands.
void CDevPoller::createCommand35(bool remember, bool newRequest)
{
    QByteArray request;
    for (int k = 1; k <= m_channelCount; ++k)
        channel(k)->prepareCommand35(request, m_channelCount, newRequest);
    if (newRequest) {
        m_handedValid = false;
    } else if (m_handedValid) {
        // The unit resumes from the number asked: the first set the recording lacks.
        const quint32 wanted = m_handedOn + 1;
        // The number asked for lies in the four bytes from offset 28. After trace 41 was handed on
        // it has to be 42; if the channels put in another one it is replaced, and the checksum
        // must be set again because the bytes have changed.
        if (quint32(CChannel::readU32(request, 28)) != wanted) {
            put32(request, 28, wanted);
            channel(1)->setChecksum(request);
            debug(QStringLiteral("Command 35 asks for trace %1, the first one not handed on").arg(wanted));
        }
    }
    // Cleared by any command 35, so that handOnSet() does not send one more for the same wish.
    m_resendRequested = false;
    if (m_inBatch && m_reader) {
        // What waits in the queue was sent before the unit reads this request: the blocks of the
        // stream the unit is told to leave are passed over unhandled, so the answer is reached
        // as soon as the program has caught up with the unit.
        const quint64 before = m_datagramCount;
        // Datagrams that are not passed over are appended to m_batch, and the loop in
        // readFromUDP() goes on to handle them. Outside that loop the next readFromUDP() would
        // clear them unhandled, hence the test of m_inBatch.
        readPending(true);
        if (m_debug)
            debug(QStringLiteral("%1 blocks of the earlier stream passed over").arg(m_datagramCount - before));
    }
    sendDatagram(request, remember);
}

void CDevPoller::requestCommand35Resend()
{
    debug(QStringLiteral("Command 35 resend is needed"));
    command35resendTimeout();
}

void CDevPoller::command35resendTimeout()
{
    debug(QStringLiteral("Set flag to resend command 35"));
    // handOnSet() acts on the flag after the next complete set, so the request goes out between
    // two sets.
    m_resendRequested = true;
}

void CDevPoller::resetDistance()
{
    // command10Branch() and handOnSet() take the flag back with exchange(false), so several calls
    // before the next set lead to a single reset, made just before that set's traces are
    // processed.
    m_resetDistance = true;
}

// ---------------------------------------------------------------------------------------
// Poll step and timeout

void CDevPoller::startPollStep()
{
    // Both waits for an answer end first, or one of them could still repeat the old request before
    // the poll step runs.
    m_timeoutTimer->stop();
    m_reRequestTimer->stop();
    m_pollTimer->start();
}

// Safety net for paths that drop a datagram or send nothing: it starts the answer timeout if none
// of the three timers is running. A running timeout is not restarted, so a flow of useless
// datagrams cannot put it off for ever.
void CDevPoller::keepTimeoutRunning()
{
    if (m_timeoutTimer && !m_timeoutTimer->isActive() && !m_pollTimer->isActive() && !m_sendRetryTimer->isActive())
        m_timeoutTimer->start();
}

void CDevPoller::pollingTimerTimeout()
{
    if (!m_started)
        return;
    // Returns without starting a timer, which lets the cycle end here.
    if (m_host.quitStarted()) {
        debug(QStringLiteral("Stop polling because quit started"));
        return;
    }
    QByteArray request;
    if (!m_initDone) {
        sendDatagram(channel(m_currentChannel)->nextCommand(request), true);
        return;
    }
    if (m_gpsOnControlUnit && !m_gpsRequested) {
        debug(QStringLiteral("Start work with GPS on BU"));
        // Not remembered, as the cycle does not wait for this answer. startPollStep() also stops
        // the answer timeout that the send has just started, and the flag keeps the command from
        // being sent at every step.
        sendDatagram(channel(1)->prepareCommand37(request, 3, 1), false);
        m_gpsRequested = true;
        startPollStep();
        return;
    }
    const quint32 mask = m_host.odometerMask();
    if (mask != 0 && !m_odometerSelected) {
        // Bits 16 to 23 hold the channel byte and the lower 16 the selection: 0x00020005 gives
        // channel 2, bits 5 and device 1. A channel byte of 0 selects device 3.
        const int channelByte = int((mask >> 16) & 0xFF);
        const auto bits = quint16(mask & 0xFFFF);
        const int unit = channelByte != 0 ? 1 : 3;
        debug(QStringLiteral("Set active DP, dev=%1, channel=%2, mask=%3")
                  .arg(unit)
                  .arg(channelByte)
                  .arg(QString::number(bits, 16)));
        sendDatagram(channel(1)->prepareCommand38(request, unit, channelByte, bits), false);
        m_odometerSelected = true;
        startPollStep();
        return;
    }
    // One command 35 covers all channels. Without the stream each step asks a single channel, and
    // command10Branch() moves m_currentChannel on.
    if (m_zur3) {
        createCommand35(true, false);
        return;
    }
    sendDatagram(channel(m_currentChannel)->nextCommand(request), true);
}

// Repeats the request up to kMaxResends times, then sets status entry 5 to 0, logs the error and
// starts a fresh poll step. The cycle therefore keeps trying for as long as the unit is silent.
void CDevPoller::timeoutTimerTimeout()
{
    if (m_host.quitStarted())
        return;
    debug(QStringLiteral("Timeout on UDP channel"));
    if (!m_initDone && m_staleAnswers > 0 && m_echoSeen) {
        // Only answers carrying earlier numbers came: the unit's number is not an echo
        // (a constant or a counter of its own that happened to agree so far).
        m_echoSeen = false;
        writeInfoLog(QStringLiteral("Answers carry numbers of earlier requests: the request number is not repeated"));
    }
    if (m_reader && !m_reader->isEmpty())
        debug(QStringLiteral("Datagrams are waiting on the socket"));
    if (m_retries < kMaxResends) {
        ++m_retries;
        // The stream's request is built anew, since sets may have been handed on since the last
        // one. Other requests are repeated byte for byte, which is how sendDatagram() recognises a
        // repeat.
        if (m_zur3 && m_initDone) {
            createCommand35(false, false);
        } else {
            // Without the flag handleDatagram() would drop the answer to this repeat as one that
            // no request waits for.
            m_outstanding = true;
            sendDatagram(m_lastRequest, false);
        }
        return;
    }
    m_host.statusTable().setValue(5, QStringLiteral("0"));
    writeErrorLog(QStringLiteral("UDP timeout error p, channel %1").arg(m_currentChannel));
    // The next remembered send sets m_retries back to 0, and a new round of repeats becomes
    // possible.
    startPollStep();
}

// ---------------------------------------------------------------------------------------
// Reading

void CDevPoller::readPending(bool passOverNow)
{
    if (!m_reader)
        return;
    // Bounded: a thread that handles datagrams slower than the unit sends them (a loaded
    // machine) would otherwise never leave the loop.
    if (!passOverNow) {
        m_reader->take(m_batch, kMaxBatch);
        return;
    }
    // A list of its own keeps the skipped datagrams out of m_batch. They are counted here because
    // the loop in readFromUDP() does not get to see them.
    QList<Received> taken;
    m_reader->take(taken, kMaxBatch);
    for (Received &r : taken) {
        if (passesOver(r)) {
            ++m_datagramCount;
            continue;
        }
        m_batch.append(std::move(r));
    }
}

// Tells whether a stream block can be dropped without being parsed: the channels are asked in turn
// until one says so. Outside a running stream, or for a foreign sender, the answer is no, and
// handleDatagram() decides.
bool CDevPoller::passesOver(const Received &r)
{
    if (!m_zur3 || !m_initDone || !fromUnit(r.sender, r.port))
        return false;
    // The channels' clock reads this value during the call. It has to return to -1 afterwards, or
    // the clock would stand still at this block's arrival.
    m_blockTimeMs = r.arrivalMs;
    bool passes = false;
    for (int k = 1; k <= m_channelCount && !passes; ++k)
        passes = channel(k)->passesOver(r.data);
    m_blockTimeMs = -1;
    return passes;
}

void CDevPoller::readFromUDP()
{
    m_batch.clear();
    readPending(false);
    if (m_debug)
        debug(QStringLiteral("Datagrams read: %1").arg(m_batch.size()));

    m_inBatch = true;
    // The size is read anew at each turn, because createCommand35() can append to m_batch while
    // the loop runs.
    for (qsizetype i = 0; i < m_batch.size(); ++i) {
        ++m_datagramCount;
        if (m_host.quitStarted()) {
            debug(QStringLiteral("Stop datargamm reading because quit started"));
            break;
        }
        // The polling thread is asked to end: what waits is never handed on.
        if (QThread::currentThread()->isInterruptionRequested())
            break;
        // A copy: handling it may add to the batch.
        const Received r = m_batch[i];
        if (passesOver(r)) {
            keepTimeoutRunning();
            continue;
        }
        handleDatagram(r, i == m_batch.size() - 1);
    }
    m_inBatch = false;
    m_batch.clear();
    // What the bound left waiting is taken at the next turn of the event loop, after the timers.
    const bool waiting = m_reader && !m_reader->isEmpty();
    // Needed because the reader signals only when its queue stops being empty: with datagrams left
    // in it no further signal would come.
    if (waiting)
        m_readerWaker->wake();
    if (m_debug)
        debug(QStringLiteral("hasPendingDatagrams=%1").arg(waiting ? 1 : 0));
}

void CDevPoller::receiveQueueFull()
{
    writeInfoLog(QStringLiteral("The program fell %1 bytes behind the radar unit: what comes is lost until it catches up")
                     .arg(m_reader ? m_reader->capacityBytes() : 0));
}

bool CDevPoller::fromUnit(quint32 sender, quint16 senderPort) const
{
    return senderPort == m_port && m_unitIsIPv4 && sender == m_unitIPv4;
}

// Filters one datagram, has the current channel parse it and passes it to the branch for the
// present phase. Paths that drop a datagram call keepTimeoutRunning(), so that one that leads
// nowhere cannot leave the cycle without a timer.
void CDevPoller::handleDatagram(const Received &r, bool lastOfBatch)
{
    const QByteArray &datagram = r.data;
    if (!fromUnit(r.sender, r.port)) {
        debug(QStringLiteral("Datagram from %1:%2 dropped: not the radar unit").arg(QHostAddress(r.sender).toString()).arg(r.port));
        keepTimeoutRunning();
        return;
    }
    if (m_debug)
        debug(QStringLiteral("Data received: %1, %2:%3, channel %4")
                  .arg(datagram.size())
                  .arg(QHostAddress(r.sender).toString())
                  .arg(r.port)
                  .arg(m_currentChannel));

    // In the stream one request brings many blocks, so the checks for one answer per request apply
    // outside it.
    const bool streaming = m_zur3 && m_initDone;
    if (!streaming) {
        // One answer per request: a second answer, or one to an earlier request, would be
        // filed under whatever the cycle asks next.
        const int code = CABChannel::answerCode(datagram);
        if (code != kCodeGps && code != kCodeCommand38) {
            // A datagram too short to carry a number gets -1, which equals no expected number.
            const int sequence = datagram.size() > 1 ? quint8(datagram.at(1)) : -1;
            // If request 7 went out twice, the first answer clears m_outstanding and the second
            // one is dropped here, even when request 8 is already waiting. An answer 7 that is
            // still expected passes.
            if (m_initDone && sequence >= 0 && m_resent.testBit(sequence)
                && (!m_outstanding || sequence != m_expectedSequence)) {
                // The unit answered more than one send of a request sent again: the first
                // answer was taken, this is another one (it may come after later requests were
                // sent again too).
                debug(QStringLiteral("Second answer to request %1, which was sent again, ignored").arg(sequence));
                keepTimeoutRunning();
                return;
            }
            if (m_matchSequence && sequence != m_expectedSequence) {
                debug(QStringLiteral("Answer to an earlier request dropped (number %1, expected %2)")
                          .arg(sequence)
                          .arg(m_expectedSequence));
                keepTimeoutRunning();
                return;
            }
            if (!m_outstanding) {
                debug(QStringLiteral("Answer without a request waiting for it dropped (number %1)").arg(sequence));
                keepTimeoutRunning();
                return;
            }
            if (!m_initDone) {
                // While every answer so far repeated its request's number, one that repeats
                // an earlier request's number is a late or repeated answer to that one.
                if (sequence != m_expectedSequence && m_echoSeen && sequence >= 0 && m_echoed.testBit(sequence)) {
                    debug(QStringLiteral("Answer to an earlier request dropped (number %1, expected %2)")
                              .arg(sequence)
                              .arg(m_expectedSequence));
                    ++m_staleAnswers;
                    keepTimeoutRunning();
                    return;
                }
                // Learns during initialisation whether the unit repeats request numbers. If
                // requests 1 and 2 were answered with 1 and 2, a 9 in answer to request 3 ends the
                // assumption, whereas a 1 was dropped above as a late answer.
                ++m_echoAnswers;
                if (sequence == m_expectedSequence)
                    m_echoed.setBit(sequence);
                else
                    m_echoSeen = false;
            }
        }
    }

    CABChannel *current = channel(m_currentChannel);
    if (!current->parseAnswer(datagram)) {
        // One unreadable block does not end a stream, as more blocks follow. Elsewhere the request
        // is given up and the next poll step asks anew.
        if (streaming) {
            keepTimeoutRunning();
            return;
        }
        m_outstanding = false;
        debug(QStringLiteral("Bad datagram - continue polling"));
        m_host.statusTable().setValue(5, QStringLiteral("0"));
        startPollStep();
        return;
    }
    m_host.statusTable().setValue(5, QStringLiteral("1"));

    if (!streaming && current->sideAnswer()) {
        // The answer to the request in hand is still to come.
        if (m_initDone)
            processGps(current);
        keepTimeoutRunning();
        return;
    }
    if (!m_initDone) {
        m_outstanding = false;
        initialisationBranch();
    } else if (m_zur3) {
        // m_outstanding is left alone here, since the same command 35 goes on bringing blocks.
        streamBranch(r, lastOfBatch);
    } else {
        m_outstanding = false;
        // Taken before the branch runs, so that the time spent on processing traces does not count
        // as answer time.
        answerTimeTaken();
        command10Branch();
    }
}

// Runs for each accepted answer until all channels are initialised. Channel 1 comes first because
// the number of channels is read once it is done. After the last channel m_initDone switches the
// poll step and handleDatagram() to regular work.
void CDevPoller::initialisationBranch()
{
    CABChannel *current = channel(m_currentChannel);
    if (current->isInitialized()) {
        debug(QStringLiteral("Channel %1 - initialization completed").arg(m_currentChannel));
        if (m_currentChannel == 1) {
            // Whatever the host reports is brought to 1 or 2: a 0 gives 1, a 5 gives 2.
            m_channelCount = std::clamp(m_host.channelsCount(), 1, 2);
            debug(QStringLiteral("Total channels num: %1").arg(m_channelCount));
            channel(m_channelCount)->setChannelNumbers(m_channelCount, 1);
            if (current->abState() & 0x10) {
                m_host.setTiPresent(true);
                debug(QStringLiteral("TI is present"));
            }
            if (m_zur3) {
                m_host.writeDebugLog(QStringLiteral("It is ZUR-3"), kUdpModule);
                m_host.statusTable().setValue(30, QStringLiteral("1"));
            } else {
                m_host.statusTable().setValue(30, QStringLiteral("0"));
            }
        }
        if (m_currentChannel < m_channelCount) {
            ++m_currentChannel;
        } else {
            debug(QStringLiteral("Initialization has been completed"));
            m_initDone = true;
            m_host.setRadarInitialised(true);
            m_currentChannel = 1;
            if (!m_zur3) {
                // Matching needs at least one counted answer and none that broke the pattern; with
                // no evidence it stays off, because a wrong yes would have every answer dropped.
                m_matchSequence = m_echoSeen && m_echoAnswers > 0;
                writeInfoLog(m_matchSequence
                                 ? QStringLiteral("The radar unit repeats the request number: answers are matched to requests")
                                 : QStringLiteral("The radar unit does not repeat the request number: answers are not matched to requests"));
            }
        }
    }
    startPollStep();
}

// Passes a channel's new fix on once: the values are read out, the mark is cleared, then the
// position is published. For GPS types other than 1 nothing is done here; the receiver made for
// type 2 reports through its own signal.
void CDevPoller::processGps(CABChannel *c)
{
    if (!c->newGpsFix() || m_host.gpsType() != 1)
        return;
    debug(QStringLiteral("Process GPS data"));
    const double latitude = c->gpsLatitude();
    const double longitude = c->gpsLongitude();
    const int satellites = c->gpsSatellites();
    c->clearNewGpsFix();
    publishGpsPosition(latitude, longitude, satellites);
}

// Runs for each matched answer outside the stream. The channels are asked in turn, and the host
// processes traces only after the last one has answered, and only if that answer was to command
// 10.
void CDevPoller::command10Branch()
{
    CABChannel *current = channel(m_currentChannel);
    processGps(current);
    if (m_currentChannel < m_channelCount) {
        debug(QStringLiteral("Not a last channel - continue polling"));
        ++m_currentChannel;
    } else {
        if (current->lastAnswered() == 10) {
            debug(QStringLiteral("Do command 10 operations"));
            if (m_host.dispSensorType() == 2)
                m_host.processOdometer(*this);
            if (m_resetDistance.exchange(false))
                m_host.resetDistance();
            m_host.processTraces(*this);
        }
        debug(QStringLiteral("Last channel - continue polling"));
        m_currentChannel = 1;
    }
    startPollStep();
}

// Counts one re-request per disturbance: entry 31 stays at 1 from the first call until handOnSet()
// sets it back to 0, and calls in between return at once. Entry 33 shows the re-requests not yet
// matched by a fixed loss.
void CDevPoller::countReRequest()
{
    CStatusTable &status = m_host.statusTable();
    if (status.value(31, true) != QLatin1String("0"))
        return;
    status.setValue(31, QStringLiteral("1"));
    const quint32 reRequests = m_host.reRequestCount() + 1;
    m_host.setReRequestCount(reRequests);
    status.setValue(32, statusNumber(qint64(reRequests)));
    status.setValue(33, statusNumber(qint64(reRequests) - qint64(m_host.fixedLossCount())));
    // 10000 datagrams and 40 re-requests show as 1/250. From 500 on the entry keeps its earlier
    // text.
    const quint64 perRequest = m_datagramCount / quint64(reRequests);
    if (perRequest < 500)
        status.setValue(35, QStringLiteral("1/%1").arg(perRequest));
}

// Gives a block to every channel and checks whether they now hold a complete set. A set is handed
// on if all channels carry the same trace number and it follows the last one handed on, is the
// first, or comes after an accepted gap. Otherwise command 35 asks again.
void CDevPoller::streamBranch(const Received &r, bool lastOfBatch)
{
    const QByteArray &datagram = r.data;
    debug(QStringLiteral("Answer for command 35"));
    if (channel(m_currentChannel)->sideAnswer()) {
        debug(QStringLiteral("Side answer inside the stream - not a trace block"));
        keepTimeoutRunning();
        return;
    }
    m_blockTimeMs = r.arrivalMs;
    for (int k = 1; k <= m_channelCount; ++k) {
        bool lost = false;
        // A loss noticed by any channel stays in m_traceLost until the set is handed on or asked
        // for again.
        channel(k)->addTraceBlock(datagram, lost);
        if (lost)
            m_traceLost = true;
    }
    m_blockTimeMs = -1;

    // A trace a channel handed on already (a repeated datagram, or the unit answering a
    // re-request from an earlier number) is never handed on twice.
    bool complete = true;
    bool requestNeeded = false;
    for (int k = 1; k <= m_channelCount; ++k) {
        CABChannel *c = channel(k);
        // The signed difference also works when the number wraps: after 0xFFFFFFFF a 0 gives 1 and
        // counts as later. After 41, another 41 gives 0 and a 40 gives -1, so both are dropped.
        if (c->traceState() == CABChannel::TraceComplete && m_handedValid
            && qint32(c->traceNumber() - m_handedOn) <= 0) {
            writeInfoLog(QStringLiteral("Trace %1 of channel %2 was handed on already - dropped")
                             .arg(c->traceNumber())
                             .arg(k));
            c->discardTrace();
        }
        // The state is read again here because discardTrace() may have changed it.
        complete &= c->traceState() == CABChannel::TraceComplete;
        requestNeeded |= c->traceState() == CABChannel::RequestNeeded;
    }

    if (complete) {
        bool same = true;
        bool gapAccepted = false;
        for (int k = 1; k <= m_channelCount; ++k) {
            same &= channel(k)->traceNumber() == channel(1)->traceNumber();
            gapAccepted |= channel(k)->gapAccepted();
        }
        const quint32 number = channel(1)->traceNumber();
        const bool gap = same && m_handedValid && number != m_handedOn + 1;
        // With 41 handed on last and 44 complete, 42 is missing. While no channel has accepted the
        // gap, the set is dropped and asked for again from 42; once one has, 42 to 43 are reported
        // as lost and 44 is handed on.
        if (gap && !gapAccepted) {
            // A later set while the unit may still send the ones before it: those are asked for
            // (this one comes again after them).
            writeInfoLog(QStringLiteral("Trace %1 completed while trace %2 is missing - request again")
                             .arg(number)
                             .arg(m_handedOn + 1));
            for (int k = 1; k <= m_channelCount; ++k)
                channel(k)->discardTrace();
            countReRequest();
            createCommand35(true, false);
            m_traceLost = false;
            return;
        }
        if (same) {
            if (gap)
                reportHole(m_handedOn + 1, number - 1);
            handOnSet();
        } else {
            // Reordered blocks let one channel finish a later trace than another: the set would
            // pair different soundings. Ask again from the lowest number a channel lacks.
            writeInfoLog(QStringLiteral("Traces of different numbers completed (%1 and %2) - request again")
                             .arg(channel(1)->traceNumber())
                             .arg(channel(m_channelCount)->traceNumber()));
            countReRequest();
            createCommand35(true, false);
            m_traceLost = false;
            return;
        }
    } else {
        debug(QStringLiteral("Traces for all channels are not received yet"));
        if (requestNeeded) {
            debug(QStringLiteral("New trace request is needed"));
            countReRequest();
            createCommand35(true, false);
            m_traceLost = false;
            return;
        }
    }
    // Arriving blocks put the timeout off, and one restart per batch is enough. The early returns
    // above do not need it, as createCommand35() sends and so sets the timers.
    if (lastOfBatch)
        m_timeoutTimer->start();
}

void CDevPoller::reportHole(quint32 first, quint32 last)
{
    writeErrorLog(QStringLiteral("Traces %1 to %2 lost: the radar unit no longer holds them").arg(first).arg(last));
    emit showErrorMessage(tr("Traces %1 to %2 lost").arg(first).arg(last));
}

// Accepts a set that streamBranch() has found complete and of one number. The number is recorded
// first, as createCommand35() and the check for repeated traces build on it; then the channels
// deliver, and odometer, distance reset and traces follow in the same order as in
// command10Branch().
void CDevPoller::handOnSet()
{
    debug(QStringLiteral("Traces for all channels received completely"));
    m_handedOn = channel(1)->traceNumber();
    m_handedValid = true;
    for (int k = 1; k <= m_channelCount; ++k)
        channel(k)->deliverTrace();
    CABChannel *first = channel(1);
    processGps(first);
    if (m_host.dispSensorType() == 2)
        m_host.processOdometer(*this);
    // The host is told only when one of the three values differs from the last ones shown, not at
    // every set.
    if (first->blockUAcc() != m_lastUAcc || first->blockAccState1() != m_lastAccState1
        || first->blockAccState2() != m_lastAccState2) {
        m_lastUAcc = first->blockUAcc();
        m_lastAccState1 = first->blockAccState1();
        m_lastAccState2 = first->blockAccState2();
        m_host.indicateAccumulators(m_lastUAcc, m_lastAccState1, m_lastAccState2);
    }
    if (m_resetDistance.exchange(false))
        m_host.resetDistance();
    m_host.processTraces(*this);

    CStatusTable &status = m_host.statusTable();
    // Read before it is set back to 0. A loss counts as fixed when a channel noticed one and a
    // re-request was pending: with 5 re-requests and 3 fixed before, entry 33 now shows 1.
    const QString pending = status.value(31, true);
    status.setValue(31, QStringLiteral("0"));
    if (m_traceLost && pending == QLatin1String("1")) {
        debug(QStringLiteral("Trace data lost has been fixed"));
        const quint32 fixed = m_host.fixedLossCount() + 1;
        m_host.setFixedLossCount(fixed);
        status.setValue(33, statusNumber(qint64(m_host.reRequestCount()) - qint64(fixed)));
    }
    m_traceLost = false;
    // Comes last, when this set is finished: a new request clears m_handedValid, so the next set's
    // number need not follow this one.
    if (m_resendRequested)
        createCommand35(true, true);
}
