/*
 * Finds and watches the attached hardware over several links at once: the control and antenna
 * units over UDP, the odometer unit on RS-232, the bus devices on RS-485 and a GPS receiver on its
 * own port. Nothing blocks: timers send requests, read what has arrived and declare silence, and
 * handlers move small state flags on. Results go to the host's status table, to the device flags
 * string kept in it, and to signals for the dialogs. startTesting and stopTesting frame a run. The
 * RS-232 and RS-485 timers keep ticking between runs, and there their send handlers just close the
 * ports.
 */
#include "devicetest.h"

#include "abchannel.h"
#include "comport.h"
#include "devicetesthost.h"
#include "rs485packet.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <iterator>

namespace {

constexpr int kUnitCode = 15;
constexpr int kControlUnit = 3;
constexpr int kAntennaUnit = 1;
// Bits of the channel's abState(). The first is tested in the answers of both the control and the
// antenna units, the second in those of the antenna units.
constexpr int kZur3Bit = 0x4;
constexpr int kTiBit = 0x10;
// Module numbers handed to the debug log; the serial one also marks the lines of the GPS port.
constexpr int kSerialModule = 2;
constexpr int kRs485Module = 16;
constexpr int kSerialBaud = 115200;
// Position in the device flags string, counted from 1 as setDeviceFlag expects.
constexpr int kOdometerFlag = 10;
// "GPSType" of the external receiver.
constexpr int kExternalGps = 2;

QString bit(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Creates the ports, the radar channel and the timers, but opens no port or socket. The read and
// send timers start here already; until startTesting sets testing, the send handlers do no more
// than close their port.
CDeviceTest::CDeviceTest(DeviceTestHost &host, const Options &options)
    : m_host(host), m_options(options)
{
    const PortLookupLog portLog{[this](const QString &t) { m_host.writeInfoLog(t); },
                                [this](const QString &t) { m_host.writeErrorLog(t); }};
    UsbPortEnvironment ports = m_options.ports;
    ports.log = portLog;
    const QString portsFileFolder = m_options.portsFileFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                         : m_options.portsFileFolder;
    // This port's name is looked up once and kept, unlike the RS-232 port, whose candidates are
    // listed again during the search.
    port485 = new CComPort(findUsbComPortIn(true, portsFileFolder, ports) + QLatin1Char(':'), false);
    port232 = new CComPort(QString(), false);
    portList = listUsbComPortsIn(ports);
    // The search starts from the last entry. With three ports portIndex is 2, so the first step of
    // the search in COM232sendTimerTimeout passes the end, returns to 0 and reads the list afresh.
    if (!portList.isEmpty()) {
        port232->setPortName(portList.last() + QLatin1Char(':'));
        m_host.statusTable()->setValue(25, portList.last());
        portIndex = int(portList.size()) - 1;
    }
    portGps = new CComPort(QString(), false);

    channel = new CABChannel(256, m_host.settings()->debugLog(), kUnitCode, CABChannel::Role::DeviceTest, this);
    connect(channel, &CABChannel::writeInfoLog, this, &CDeviceTest::channelInfo);
    // A held error is written before the debug line that follows it, so the log keeps the order in
    // which things happened.
    connect(channel, &CABChannel::writeDebugLog, this, [this](const QString &t, int module) {
        releaseHeldError();
        m_host.writeDebugLog(t, module);
    });
    connect(channel, &CABChannel::writeErrorLog, this, &CDeviceTest::channelError);
    channel->setChannelNumbers(1, 1);

    // Both radar timers are single shot. A polling turn is followed by either an answer or a
    // timeout, and each of these has to start pollingTimer again or polling stops for good.
    timeoutTimer = new QTimer(this);
    timeoutTimer->setSingleShot(true);
    connect(timeoutTimer, &QTimer::timeout, this, &CDeviceTest::timeoutTimerTimeout);
    pollingTimer = new QTimer(this);
    pollingTimer->setSingleShot(true);
    connect(pollingTimer, &QTimer::timeout, this, &CDeviceTest::pollingTimerTimeout);

    // Must be set before detectLocalAddress, which compares the machine's own addresses with it.
    radarIp = m_host.simulationMode() ? QStringLiteral("127.0.0.1") : m_host.settings()->radarIp();
    detectLocalAddress();

    com232ReadTimer = portTimer(m_options.com232ReadMs, false, &CDeviceTest::COM232readTimerTimeout);
    com232SendTimer = portTimer(m_options.com232SendMs, false, &CDeviceTest::COM232sendTimerTimeout);
    com232TimeoutTimer = portTimer(m_options.com232TimeoutMs, true, &CDeviceTest::COM232TimeoutTimerTimeout);
    com485ReadTimer = portTimer(m_options.com485ReadMs, false, &CDeviceTest::COM485readTimerTimeout);
    com485SendTimer = portTimer(m_options.com485SendMs, false, &CDeviceTest::COM485sendTimerTimeout);
    com485TimeoutTimer = portTimer(m_options.com485TimeoutMs, true, &CDeviceTest::COM485TimeoutTimerTimeout);
    comGpsReadTimer = portTimer(m_options.gpsReadMs, false, &CDeviceTest::COMGPSreadTimerTimeout);
    comGpsTimeoutTimer = portTimer(m_options.gpsTimeoutMs, true, &CDeviceTest::COMGPSTimeoutTimerTimeout);
    // The single-shot timeout timers are not started here: a sent command, or for GPS the opening
    // of the port, starts them.
    com232ReadTimer->start();
    com232SendTimer->start();
    // Without RS-485 neither timer runs, so that port is not opened by the test at all.
    if (!m_host.noRs485()) {
        com485ReadTimer->start();
        com485SendTimer->start();
    }
    comGpsReadTimer->start();
}

// Makes a stopped timer owned by this object; the caller decides whether it runs at once.
QTimer *CDeviceTest::portTimer(int intervalMs, bool singleShot, void (CDeviceTest::*slot)())
{
    auto *timer = new QTimer(this);
    timer->setInterval(intervalMs);
    timer->setSingleShot(singleShot);
    connect(timer, &QTimer::timeout, this, slot);
    return timer;
}

// The timers and the channel are children of this object and go with it, while the ports have no
// such parent and are closed and deleted here.
CDeviceTest::~CDeviceTest()
{
    for (CComPort *port : {port232, port485, portGps}) {
        port->close();
        delete port;
    }
}

void CDeviceTest::debug(const QString &text, int module)
{
    m_host.writeDebugLog(text, module);
}

void CDeviceTest::error(const QString &text)
{
    m_host.writeRepeatableErrorLog(text);
}

// --- lifecycle -----------------------------------------------------------------------------

void CDeviceTest::startTesting()
{
    // Makes the next RS-485 send turn reopen the port and move on to the next device instead of
    // trusting an answer from an earlier run.
    answered485 = false;
    testing = true;
    // A later start keeps what was known before the scan until the units answer again.
    if (firstStart)
        resetState(true, 0, true);
    // The socket has to exist before the first polling turn, which would otherwise count as a
    // request without an answer.
    openUdpSocket();
    timeoutTimer->start(m_options.radarTimeoutMs);
    pollingTimer->start(m_options.pollingMs);
    openGpsPort();
    debug(QStringLiteral("Testing started [DeviceTest]"), 0);
    firstStart = false;
}

void CDeviceTest::stopTesting()
{
    // Cleared first, because the serial send timers go on ticking and the GPS timeout looks at it:
    // with testing false none of them opens a port again.
    testing = false;
    timeoutTimer->stop();
    pollingTimer->stop();
    closeRS232Port();
    closeRS485Port();
    closeGpsPort();
    closeUdpSocket();
    debug(QStringLiteral("Testing stopped [DeviceTest]"), 0);
}

// --- device flags and what the dialogs read ------------------------------------------------

void CDeviceTest::setEthDevice(int device)
{
    // Positions 1, 2 and 4 of the flags exclude one another: the given device gets 1 and the other
    // two get 0. Device 4 turns "1000" into "0001", and device 0 clears all three. Other positions
    // keep their value, and positions beyond the end of a short string are skipped.
    CStatusTable *table = m_host.statusTable();
    const QString before = table->value(kDeviceFlagsId, false);
    QString flags = before;
    for (int d : {1, 2, 4})
        if (flags.size() >= d)
            flags[d - 1] = d == device ? QLatin1Char('1') : QLatin1Char('0');
    if (flags == before)
        return;
    table->setValue(kDeviceFlagsId, flags);
    debug(QStringLiteral("New device flags value (Eth): %1 [DeviceTest]").arg(flags));
}

// Sets one position, counted from 1, and leaves the rest alone. A position outside the string is
// ignored, and the table is written only when the value changes.
void CDeviceTest::setDeviceFlag(int device, bool on)
{
    CStatusTable *table = m_host.statusTable();
    QString flags = table->value(kDeviceFlagsId, false);
    if (device < 1 || flags.size() < device)
        return;
    const QChar wanted = on ? QLatin1Char('1') : QLatin1Char('0');
    if (flags.at(device - 1) == wanted)
        return;
    flags[device - 1] = wanted;
    table->setValue(kDeviceFlagsId, flags);
    debug(QStringLiteral("New device flags value: %1 [DeviceTest]").arg(flags), 0);
}

// The index counts from 0 here, while currentChannel counts from 1. Type 0 is what resetState
// leaves for a unit that is not there, so it gives an empty name.
QString CDeviceTest::channelTypeName(int channelIndex) const
{
    if (channelIndex < 0 || channelIndex > 1 || antennaType[channelIndex] == 0)
        return QString();
    return channel->antennaName(antennaType[channelIndex]);
}

bool CDeviceTest::isAllZur3()
{
    debug(QStringLiteral("ZUR-3 state (%1-%2-%3)").arg(bit(buZur3), bit(abZur3[0]), bit(abZur3[1])));
    // Without this exit an absent control unit and an empty loop below would add up to true with
    // nothing connected.
    if (channelsCount == 0) {
        debug(QStringLiteral("Channels count is 0"));
        return false;
    }
    // A missing control unit does not count against the result: with buPresent false, one channel
    // and abZur3[0] true the answer is true.
    bool all = buZur3 || !buPresent;
    for (int c = 0; c < channelsCount && c < 2; ++c)
        all = all && abZur3[c];
    return all;
}

QString CDeviceTest::sensorName(int type)
{
    switch (type) {
    case 1: return tr("DPI external");
    case 2: return tr("DPI internal");
    case 3: return tr("VOV");
    case 4: return tr("ODO-1");
    case 5: return tr("Encoder");
    default: return tr("Unknown");
    }
}

// Lists the names in the same order as sensorMasks, control unit first and then channels 1 and 2,
// so an index into one list fits the other. Both methods have to be changed together.
QStringList CDeviceTest::sensorNames() const
{
    QStringList names;
    for (int type : {1, 2})
        if (buDevicesMask & (1 << type))
            names << sensorName(type) + tr(" on BU");
    for (int c = 1; c <= 2; ++c)
        for (int type : {1, 2})
            if (abDevicesMask[c - 1] & (1 << type))
                names << sensorName(type) + tr(" on AB%1").arg(c);
    return names;
}

// The low 16 bits hold the sensor's bit and the bits above them the channel, 0 for the control
// unit. Type 2 on channel 1 gives (1 << 16) | (1 << 2), that is 65540; the same sensor on the
// control unit gives 4.
QList<int> CDeviceTest::sensorMasks() const
{
    QList<int> masks;
    for (int type : {1, 2})
        if (buDevicesMask & (1 << type))
            masks << (1 << type);
    for (int c = 1; c <= 2; ++c)
        for (int type : {1, 2})
            if (abDevicesMask[c - 1] & (1 << type))
                masks << ((c << 16) | (1 << type));
    return masks;
}

// --- the radar link ------------------------------------------------------------------------

QList<QHostAddress> CDeviceTest::localAddresses() const
{
    // When the options supply an address source, it replaces the system's network interfaces
    // completely.
    if (m_options.localAddresses)
        return m_options.localAddresses();
    QList<QHostAddress> addresses;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            addresses << entry.ip();
    return addresses;
}

// Picks the own address that shares the most leading dotted parts with radarIp, compared as text.
// Three equal parts beat two, the first of equals stays, and when not even the first part matches,
// the socket is bound to any address.
void CDeviceTest::detectLocalAddress()
{
    localAddress = QHostAddress(QHostAddress::Any);
    debug(QStringLiteral("Remote address: %1").arg(radarIp));
    debug(QStringLiteral("Try to detect local address"));
    const QStringList remote = radarIp.split(QLatin1Char('.'));
    int best = 0;
    for (const QHostAddress &address : localAddresses()) {
        const QString text = address.toString();
        debug(QStringLiteral("Test address: %1").arg(text));
        const QStringList parts = text.split(QLatin1Char('.'));
        const qsizetype n = qMin(parts.size(), remote.size());
        int equal = 0;
        while (equal < n && parts.at(equal) == remote.at(equal))
            ++equal;
        if (equal > best) {
            best = equal;
            localAddress = address;
        }
    }
    debug(QStringLiteral("Local address: %1").arg(localAddress.toString()));
}

void CDeviceTest::openUdpSocket()
{
    // A failed bind is logged but the socket is kept, so sendDatagram still tries to write through
    // it.
    udpSocket = new QUdpSocket(this);
    const QString address = localAddress.toString();
    if (udpSocket->bind(localAddress, kLocalPort))
        debug(QStringLiteral("UDP socket has been created (%1:%2) [DeviceTest]").arg(address).arg(kLocalPort), 0);
    else
        error(QStringLiteral("Cannot create UDP socket (%1:%2) [DeviceTest]").arg(address).arg(kLocalPort));
    connect(udpSocket, &QUdpSocket::readyRead, this, &CDeviceTest::readFromUDP);
}

void CDeviceTest::closeUdpSocket()
{
    if (!udpSocket)
        return;
    // The pointer must become null after the delete: sendDatagram and readFromUDP test it to learn
    // whether there is a socket.
    udpSocket->abort();
    delete udpSocket;
    udpSocket = nullptr;
    debug(QStringLiteral("UDP socket has been closed [DeviceTest]"), 0);
}

bool CDeviceTest::sendDatagram(const QByteArray &bytes, bool broadcast)
{
    // In simulation mode the simulator on 127.0.0.1 gets the change-IP request too: nothing of
    // a test run may reach the network.
    const QHostAddress to = broadcast && !m_host.simulationMode() ? QHostAddress(QHostAddress::Broadcast)
                                                                  : QHostAddress(radarIp);
    // A missing socket or an address that could not be parsed gives -1, which differs from every
    // possible size and so takes the same error path as a short write.
    const qint64 sent = udpSocket && !to.isNull() ? udpSocket->writeDatagram(bytes, to, radarPort) : -1;
    if (sent != bytes.size()) {
        error(QStringLiteral("UDP data send error [DeviceTest]"));
        return false;
    }
    // Only a polling request waits for an answer. A change-IP broadcast leaves the timeout alone,
    // and changeIpTurn plans the next turn by itself.
    if (!broadcast)
        timeoutTimer->start(m_options.radarTimeoutMs);
    debug(QStringLiteral("UDP data sent: %1, %2:%3 [DeviceTest]").arg(sent).arg(to.toString()).arg(radarPort));
    debug(CABChannel::hexDump(bytes));
    return true;
}

void CDeviceTest::changeIpTurn()
{
    // The settings are read again on each such turn, so a radar address edited during a run is
    // picked up once no unit answers.
    const QString address = m_host.settings()->radarIp();
    // "-s" keeps the simulator's address whatever the settings say.
    if (!m_host.simulationMode() && address != radarIp) {
        debug(QStringLiteral("Radar IP has been changed"));
        // The order matters: the local address is chosen by the new radar address, and the new
        // socket binds to that local address.
        radarIp = address;
        detectLocalAddress();
        closeUdpSocket();
        openUdpSocket();
    }
    debug(QStringLiteral("Send change IP command"));
    sendDatagram(channel->prepareChangeIPCommand(address), true);
    // Counted down whether or not the broadcast left, so a failed send cannot hold up normal
    // polling.
    --changeIpRepeats;
    pollingTimer->start(m_options.pollingMs);
}

// Chooses the next request. The control unit is asked with command 27 and then the antenna units,
// where command 11 selects a channel and 27 asks for its state. With two channels and
// currentChannel 0 the turns are 11 for channel 1, 27, 11 for channel 2, 27, and then the control
// unit again.
void CDeviceTest::pollingTimerTimeout()
{
    if (changeIpRepeats > 0) {
        changeIpTurn();
        return;
    }
    QByteArray request;
    if (!pollingAb) {
        channel->prepareCommand27(request, kControlUnit);
    } else {
        const int last = channel->lastCommand();
        // While the number of channels is unknown, channel 1 is selected first; on the next turn
        // the last command is 11, so the branch below asks for its state.
        if (channelsCount == 0 && last != 11) {
            channel->prepareCommand11(request, 1);
        } else if (channelsCount <= 1) {
            currentChannel = 1;
            channel->prepareCommand27(request, kAntennaUnit);
        } else if (last == 11) {
            // The channel has just been selected, so currentChannel stays and its state is asked
            // for.
            channel->prepareCommand27(request, kAntennaUnit);
        } else {
            currentChannel = currentChannel == 1 ? 2 : 1;
            channel->prepareCommand11(request, currentChannel);
        }
    }
    // A request that cannot leave is a request without an answer: polling goes on.
    if (!sendDatagram(request, false)) {
        // A failed send has not started the timeout timer, so the handler is called directly;
        // stopping the timer first keeps an older one from reporting the same silence twice.
        timeoutTimer->stop();
        timeoutTimerTimeout();
    }
}

void CDeviceTest::readFromUDP()
{
    // The pointer is tested on every turn because takeAnswer emits a signal, and what runs there
    // may close the socket.
    while (udpSocket && udpSocket->hasPendingDatagrams()) {
        timeoutTimer->stop();
        const QNetworkDatagram datagram = udpSocket->receiveDatagram();
        debug(QStringLiteral("UDP data received: %1, %2:%3 [DeviceTest]")
                  .arg(datagram.data().size())
                  .arg(datagram.senderAddress().toString())
                  .arg(datagram.senderPort()));
        takeAnswer(datagram.data());
    }
}

void CDeviceTest::channelError(const QString &text)
{
    releaseHeldError();
    // An error raised while an answer is being parsed is held back, because the channel may send
    // the dump of that answer next; channelInfo then writes the two as one entry. Outside parsing
    // there is nothing to wait for.
    if (m_parsedAnswer)
        m_heldError = text;
    else
        m_host.writeRepeatableErrorLog(text);
}

void CDeviceTest::channelInfo(const QString &text)
{
    // The dump carries the answer's sequence number, different every time: as the error's
    // detail it is left out whenever the error is.
    if (!m_heldError.isEmpty() && m_parsedAnswer && text == CChannel::hexDump(*m_parsedAnswer)) {
        m_host.writeRepeatableErrorLog(m_heldError, text);
        m_heldError.clear();
        return;
    }
    releaseHeldError();
    m_host.writeInfoLog(text);
}

void CDeviceTest::releaseHeldError()
{
    if (m_heldError.isEmpty())
        return;
    // Copied and cleared before the write, so that a further call finds nothing left and the error
    // is written once.
    const QString text = m_heldError;
    m_heldError.clear();
    m_host.writeRepeatableErrorLog(text);
}

void CDeviceTest::takeAnswer(const QByteArray &datagram)
{
    // Points at the caller's datagram and is valid just for the length of parseAnswer;
    // channelError and channelInfo use it to tell that a parse is under way.
    m_parsedAnswer = &datagram;
    const bool parsed = channel->parseAnswer(datagram);
    m_parsedAnswer = nullptr;
    // An error that no dump followed is still waiting at this point and is written now.
    releaseHeldError();
    if (!parsed) {
        // A device error from the control unit is handled as if it had not answered, and that
        // handler restarts polling itself. Any other parse failure leaves the known state
        // untouched and simply waits for the next turn.
        if (!pollingAb && channel->errorCode() == CABChannel::DeviceError) {
            debug(QStringLiteral("Error at BU polling - set BU ia absent"));
            timeoutTimerTimeout();
        } else {
            pollingTimer->start(m_options.pollingMs);
        }
        return;
    }
    // Only the answer to command 27 carries a unit's state; an answer to another command, such as
    // the channel selection, just lets polling go on.
    if (channel->lastAnswered() != 27) {
        pollingTimer->start(m_options.pollingMs);
        return;
    }
    const bool changed = pollingAb ? evaluateAntennaUnit() : evaluateControlUnit();
    CStatusTable *table = m_host.statusTable();
    // Worked out after the unit's new state is stored. Entry 27 tells whether every part present
    // qualifies; entry 28 gets the common sample limit then and 511 otherwise.
    if (isAllZur3()) {
        debug(QStringLiteral("All parts are ZUR-3"));
        table->setValue(27, QStringLiteral("1"));
        table->setValue(28, QString::number(maxSamples));
    } else {
        table->setValue(27, QStringLiteral("0"));
        table->setValue(28, QStringLiteral("511"));
    }
    if (changed)
        emit antStateChanged();
    pollingTimer->start(m_options.pollingMs);
}

bool CDeviceTest::takeChannelsCount(const QString &line)
{
    const int reported = channel->channelsCount();
    if (reported == channelsCount)
        return false;
    // Capped at 2 because the per-channel arrays are used for two channels. It is stored before
    // resetState, whose isAllZur3 call reads it.
    channelsCount = qMin(reported, 2);
    // With a single channel, whatever was known of channel 2 no longer applies.
    if (channelsCount == 1)
        resetState(false, 2, false);
    debug(line.arg(channelsCount));
    return true;
}

bool CDeviceTest::evaluateControlUnit()
{
    bool changed = false;
    // The control unit has answered, so the next turn goes to the antenna units.
    pollingAb = true;
    if (!buPresent) {
        changed = true;
        buPresent = true;
    }
    // The call stands on the left of the "or" so that it runs even when changed is already true;
    // the other way round the new count would be lost.
    changed = takeChannelsCount(QStringLiteral("Set channels count from BU: %1")) || changed;

    const int mask = channel->devicesMask();
    if (channel->abState() & kZur3Bit) {
        debug(QStringLiteral("It is BU ZUR-3"));
        // Compared before the members are overwritten, otherwise no change could be seen.
        changed = changed || !buZur3 || buDevicesMask != mask;
        buZur3 = true;
        buDevicesMask = mask;
        debug(QStringLiteral("Connected devices mask: %1").arg(mask));
    } else {
        changed = changed || buZur3 || buDevicesMask != 0;
        buZur3 = false;
        buDevicesMask = 0;
    }

    passBatteries(buAcc2, buAcc3, QStringLiteral("BU"));
    return changed;
}

bool CDeviceTest::evaluateAntennaUnit()
{
    // Channel 0 means that no antenna unit has been selected yet, so an answer cannot be assigned
    // to an array entry.
    const int c = currentChannel;
    if (c != 1 && c != 2)
        return false;
    const int i = c - 1;
    // A zero in tall marks an absent unit, so the first answer after a reset counts as a change.
    bool changed = tall[i] == 0;
    tall[i] = channel->tall();
    multipoint[i] = channel->multipoint();
    antennaType[i] = channel->antennaType();
    maxRange[i] = channel->maxRange();
    rangesMult[i] = channel->rangesMult();

    const int state = channel->abState();
    if (state & kTiBit) {
        debug(QStringLiteral("TI is present"));
        m_host.statusTable()->setValue(26, QStringLiteral("1"));
    } else {
        m_host.statusTable()->setValue(26, QStringLiteral("0"));
    }

    const int mask = channel->devicesMask();
    if (state & kZur3Bit) {
        debug(QStringLiteral("It is AB ZUR-3 (channel %1)").arg(c));
        changed = changed || !abZur3[i] || abDevicesMask[i] != mask;
        abZur3[i] = true;
        const int reported = channel->maxSamples();
        // Keeps the smallest limit reported by the units, with 0 meaning not known. Reports of
        // 1024 and then 512 leave 512, and a later 0 changes nothing.
        if (maxSamples == 0)
            maxSamples = reported;
        else if (reported != 0)
            maxSamples = qMin(maxSamples, reported);
        abDevicesMask[i] = mask;
        debug(QStringLiteral("Connected devices mask: %1").arg(mask));
    } else {
        changed = changed || abZur3[i] || abDevicesMask[i] != 0;
        abZur3[i] = false;
        // The limit survives as long as channel 1 still qualifies, even when it is channel 2 that
        // does not.
        if (!abZur3[0])
            maxSamples = 0;
        abDevicesMask[i] = 0;
    }

    // The antenna unit's count is used only while the control unit is absent; otherwise the
    // control unit's own report decides.
    if (!buPresent)
        changed = takeChannelsCount(QStringLiteral("Set channels count from AB: %1")) || changed;

    // Picks the flag by the count in this very answer, not by the capped member. Two or more
    // channels give 2, and exactly one gives 4 whatever the type. With a count of 0 the type
    // decides: type 26 gives 2 if the device type is 55 and 4 if not, type 24 gives 1, type 14
    // clears the three flags, and other types give 4.
    const int k = channel->channelsCount();
    const int t = channel->antennaType();
    const bool twoChannelType = t == 2 || t == 7 || t == 26;
    int device = 4;
    if (k >= 2)
        device = 2;
    else if (k == 0 && twoChannelType)
        device = channel->deviceType() == 55 ? 2 : 4;
    else if (k == 0 && t == 24)
        device = 1;
    else if (k == 0 && t == 14)
        device = 0;
    setEthDevice(device);

    passBatteries(abAcc2, abAcc3, QStringLiteral("AB"));

    // The round over the antenna units ends after the single channel or after channel 2, and the
    // control unit is asked again.
    if (channelsCount == 1 || c == 2) {
        debug(QStringLiteral("Poll BU again"));
        pollingAb = false;
    }
    return changed;
}

void CDeviceTest::passBatteries(int &state1, int &state2, const QString &unit)
{
    // The voltage is shared by the control and antenna units, the states are each unit's own.
    const int v1 = channel->accVoltage1(), v2 = channel->accState1(), v3 = channel->accState2();
    // state1 and state2 refer to the calling unit's own members, so each unit is compared with its
    // own last answer and the host hears only of differences.
    if (v1 == accValue1 && v2 == state1 && v3 == state2)
        return;
    m_host.processAccLevels(v1, v2, v3);
    accValue1 = v1;
    state1 = v2;
    state2 = v3;
    debug(QStringLiteral("Process acc levels from %1: %2-%3-%4").arg(unit).arg(v1).arg(v2).arg(v3));
}

// Runs on silence, but is also called directly for a request that could not be sent and for a
// device error from the control unit. It clears the silent unit, chooses who is asked next and
// restarts polling.
void CDeviceTest::timeoutTimerTimeout()
{
    error(QStringLiteral("UDP timeout error [DeviceTest]"));
    if (pollingAb) {
        debug(QStringLiteral("No answer from AB %1").arg(currentChannel));
        // The round starts over after the last channel; with two channels and channel 1 silent,
        // channel 2 still gets its turn.
        const bool toBegin = channelsCount < 2 || currentChannel == 2;
        if (toBegin)
            debug(QStringLiteral("Poll BU again"));
        resetState(false, currentChannel, toBegin);
        if (tall[0] == 0 && tall[1] == 0)
            setEthDevice(0);
        emit antStateChanged();
    } else {
        debug(QStringLiteral("No answer from BU"));
        // A control unit that was present gets a second chance: the first silence clears its state
        // but keeps pollingAb false, so it is asked once more. The next silence finds buPresent
        // false and moves on to the antenna units. Channel number 3 matches no channel, so their
        // state is left alone.
        if (buPresent) {
            debug(QStringLiteral("BU disconnected"));
            resetState(true, 3, false);
            emit antStateChanged();
        } else {
            pollingAb = true;
        }
    }
    // With no unit left, the next turn sends one change-IP request before ordinary polling
    // resumes.
    if (tall[0] == 0 && tall[1] == 0 && !buPresent)
        changeIpRepeats = 1;
    pollingTimer->start(m_options.pollingMs);
}

// channelNumber 1 or 2 clears that channel, 0 clears both, and any other value clears none. It is
// a copy, so clearing currentChannel just below does not alter which channel is meant.
void CDeviceTest::resetState(bool controlUnit, int channelNumber, bool toBegin)
{
    debug(QStringLiteral("Reset state BU=%1, chanNum=%2, toBegin=%3)")
              .arg(int(controlUnit)).arg(channelNumber).arg(int(toBegin)));
    if (toBegin) {
        pollingAb = false;
        currentChannel = 0;
    }
    if (controlUnit) {
        buDevicesMask = 0;
        buPresent = false;
        buZur3 = false;
        channelsCount = 0;
    }
    for (int c = 1; c <= 2; ++c) {
        if (channelNumber != c && channelNumber != 0)
            continue;
        tall[c - 1] = 0;
        multipoint[c - 1] = 1;
        abZur3[c - 1] = false;
        abDevicesMask[c - 1] = 0;
        antennaType[c - 1] = 0;
    }
    // Checked after the fields are cleared, since the reset may have removed the part that did not
    // qualify as well as one that did.
    if (!isAllZur3()) {
        m_host.statusTable()->setValue(27, QStringLiteral("0"));
        m_host.statusTable()->setValue(28, QStringLiteral("511"));
        maxSamples = 0;
    }
}

// --- the odometer and navigation unit on RS-232 --------------------------------------------

QStringList CDeviceTest::candidatePorts() const
{
    UsbPortEnvironment ports = m_options.ports;
    ports.log = {[this](const QString &t) { m_host.writeInfoLog(t); }, [this](const QString &t) { m_host.writeErrorLog(t); }};
    return listUsbComPortsIn(ports);
}

// A failed open also clears the odometer flag; the next send turn then goes on to another port.
bool CDeviceTest::openRS232Port()
{
    const int rc = port232->open(kSerialBaud);
    if (rc != 0) {
        error(QStringLiteral("%1 (%2) %3 [DeviceTest]").arg(port232->lastError()).arg(rc).arg(port232->portName()));
        setDeviceFlag(kOdometerFlag, false);
        return false;
    }
    debug(QStringLiteral("Port has been opened RS 232: %1 [DeviceTest]").arg(port232->portName()), kSerialModule);
    // A unit on a newly opened port is first asked for its parameters.
    pendingCommand = ReadParameters;
    return true;
}

// Returns true when the port is closed afterwards, also if it was closed before. After a failed
// close busy232 stays as it was.
bool CDeviceTest::closeRS232Port()
{
    if (!port232->isOpen())
        return true;
    const int rc = port232->close();
    if (rc != 0) {
        error(QStringLiteral("%1 (%2) [DeviceTest]").arg(port232->lastError()).arg(rc));
        return false;
    }
    busy232 = false;
    debug(QStringLiteral("Port RS 232 has been closed [DeviceTest]"), kSerialModule);
    return true;
}

// The entries go out in the order in which takeParameters reads them back, so the two id lists
// must stay the same. Values 130, 700, 500, 0 and 1 give "P 130 700 500 0 1" and a carriage
// return.
QByteArray CDeviceTest::buildCalibrationCommand()
{
    CStatusTable *table = m_host.statusTable();
    QString line = QStringLiteral("P");
    for (int id : {4, 5, 16, 17, 10})
        line += QLatin1Char(' ') + table->value(id, true);
    return line.toLatin1() + '\r';
}

void CDeviceTest::sendCommandToCOM232Port(char letter)
{
    sendCommandToCOM232Port(QByteArray(1, letter) + '\r');
}

void CDeviceTest::sendCommandToCOM232Port(const QByteArray &line)
{
    if (!port232->isOpen())
        return;
    // A command that meets a busy port is dropped, not queued. A complete answer, the timeout or
    // closing the port frees it again.
    if (busy232) {
        debug(QStringLiteral("COM port 232 is processing command [DeviceTest]"), kSerialModule);
        return;
    }
    const int rc = port232->write(line);
    if (rc != 0)
        error(QStringLiteral("%1 (%2) [DeviceTest]").arg(port232->lastError()).arg(rc));
    busy232 = true;
    // The closing carriage return is cut off so that it does not break the log line.
    debug(QStringLiteral("Command %1 has been sent to COM port 232 [DeviceTest]").arg(QString::fromLatin1(line.chopped(1))),
          kSerialModule);
}

// Stays on the port while the unit answers. After a silence it closes the port, tries the next
// candidate and, once that is open, sends the pending command.
void CDeviceTest::COM232sendTimerTimeout()
{
    if (!testing) {
        closeRS232Port();
        return;
    }
    if (answered232) {
        debug(QStringLiteral("Skip port reopening RS 232"), kSerialModule);
    } else {
        // A port that will not close keeps its place in the list, and the next turn tries again.
        if (!closeRS232Port())
            return;
        CStatusTable *table = m_host.statusTable();
        if (portList.isEmpty()) {
            debug(QStringLiteral("Update ports list"), kSerialModule);
            portList = candidatePorts();
            if (portList.isEmpty()) {
                debug(QStringLiteral("Ports list is empty"), kSerialModule);
            } else {
                port232->setPortName(portList.constFirst() + QLatin1Char(':'));
                table->setValue(25, portList.constFirst());
                portIndex = 0;
            }
        } else {
            // Stepping past the end starts over at 0 and lists the ports again, so a newly plugged
            // adapter is found within one pass. From index 2 of three ports the next one is 0 of
            // the new list.
            if (++portIndex >= portList.size()) {
                portIndex = 0;
                debug(QStringLiteral("Update ports list"), kSerialModule);
                portList = candidatePorts();
            }
            if (portList.isEmpty()) {
                debug(QStringLiteral("Ports list is empty"), kSerialModule);
                port232->setPortName(QString());
                table->setValue(25, QString());
            } else {
                const QString &entry = portList.at(portIndex);
                debug(QStringLiteral("Get next port: %1").arg(entry), kSerialModule);
                port232->setPortName(entry + QLatin1Char(':'));
                table->setValue(25, entry);
            }
        }
        // A successful open has just set pendingCommand to ReadParameters, replacing whatever was
        // waiting, so R is the first command on a new port.
        if (!openRS232Port())
            return;
    }
    switch (pendingCommand) {
    case ReadParameters: sendCommandToCOM232Port('R'); break;
    case WriteParameters: sendCommandToCOM232Port(buildCalibrationCommand()); break;
    case ResetCounters: sendCommandToCOM232Port('E'); break;
    case ReadCounters: sendCommandToCOM232Port('C'); break;
    default: sendCommandToCOM232Port('G'); break;
    }
    // A requested command is sent in one turn; without a new request the following turns poll with
    // G.
    pendingCommand = Poll;
    com232TimeoutTimer->start();
}

void CDeviceTest::COM232readTimerTimeout()
{
    if (!port232->isOpen())
        return;
    QByteArray data;
    const int rc = port232->read(data);
    if (rc != 0) {
        error(QStringLiteral("%1 (%2) [DeviceTest]").arg(port232->lastError()).arg(rc));
        return;
    }
    if (data.isEmpty())
        return;
    debug(QStringLiteral("Bytes readed from COM 232 (%1) [DeviceTest]").arg(data.size()), kSerialModule);
    debug(QString::fromLatin1(data), kSerialModule);
    // An answer may arrive in pieces over several ticks and is collected here until it is
    // complete.
    buffer232 += data;
    // Only the last byte tells an answer is complete: bytes after a ">" wait for the timeout.
    if (!buffer232.endsWith('>'))
        return;
    // Freed before the answer is handled, because the answer to E sends A at once and a busy port
    // would drop it.
    busy232 = false;
    com232TimeoutTimer->stop();
    answered232 = true;
    takeAnswer232();
    // Cleared only after takeAnswer232, which reads the answer from this buffer.
    buffer232.clear();
}

bool CDeviceTest::takeParameters(const QList<QByteArray> &fields)
{
    // Names and values alternate, so five parameters need ten fields; with fewer, the table is
    // left untouched.
    if (fields.size() < 10)
        return false;
    CStatusTable *table = m_host.statusTable();
    const int ids[5] = {4, 5, 16, 17, 10};
    for (int i = 0; i < 5; ++i)
        table->setValue(ids[i], QString::fromLatin1(fields.at(2 * i + 1).trimmed()));
    bool valid = true;
    // The first three values, for ids 4, 5 and 16, must be whole numbers of at least 1. The table
    // already holds what was received by then; a false result makes the caller repeat the command.
    for (int i : {1, 3, 5}) {
        bool ok = false;
        const int v = fields.at(i).toInt(&ok, 10);
        valid = valid && ok && v >= 1;
    }
    // The counter multipliers are optional; a shorter answer keeps the ones known before.
    if (fields.size() >= 14) {
        counterMult1 = fields.at(11).toInt();
        counterMult2 = fields.at(13).toInt();
    }
    return valid;
}

void CDeviceTest::takeAnswer232()
{
    // "<letter>\r<values>\r>": the values are the second line's blank-separated fields. A
    // short line only sets what it holds.
    const QList<QByteArray> lines = buffer232.split('\r');
    QList<QByteArray> fields;
    if (lines.size() > 1)
        for (const QByteArray &field : lines.at(1).split(' '))
            if (!field.isEmpty())
                fields << field;
    CStatusTable *table = m_host.statusTable();
    // The buffer ends with ">" here, so it has at least one byte.
    const char letter = buffer232.at(0);
    switch (letter) {
    case 'G':
        debug(QStringLiteral("Answer to command G [DeviceTest]"), kSerialModule);
        setDeviceFlag(kOdometerFlag, true);
        // Entry 0 has a single source at a time: this answer for GPS type 0, and the receiver's
        // own port for the external type.
        if (fields.size() >= 4 && m_host.settings()->gpsType() == 0)
            table->setValue(0, QString::fromLatin1(fields.at(3).trimmed()));
        break;
    case 'R':
    case 'P':
        debug(QStringLiteral("Answer to command %1 [DeviceTest]").arg(QLatin1Char(letter)), kSerialModule);
        if (takeParameters(fields)) {
            // Reported as WriteParameters for R as well as for P, since both bring back the
            // parameters in force.
            emit commandAnswerReceived(WriteParameters);
        } else {
            debug(QStringLiteral("Bad answer, repeat a command"), kSerialModule);
            // The repeat goes out on the next send turn, unless something else sets pendingCommand
            // first.
            pendingCommand = letter == 'R' ? ReadParameters : WriteParameters;
        }
        break;
    case 'E':
        debug(QStringLiteral("Answer to command E [DeviceTest]"), kSerialModule);
        // A reset takes two commands: the answer to E triggers A, and ResetCounters is reported
        // only when A has been answered.
        sendCommandToCOM232Port('A');
        break;
    case 'A':
        debug(QStringLiteral("Answer to command A [DeviceTest]"), kSerialModule);
        emit commandAnswerReceived(ResetCounters);
        break;
    case 'C':
        debug(QStringLiteral("Answer to command C [DeviceTest]"), kSerialModule);
        // Without both counters there is nothing to report to whoever asked for them.
        if (fields.size() < 4)
            break;
        // With both multipliers 1 the unit's text is passed on as it came, with no conversion to a
        // number.
        if (counterMult1 == 1 && counterMult2 == 1) {
            table->setValue(23, QString::fromLatin1(fields.at(1).trimmed()));
            table->setValue(24, QString::fromLatin1(fields.at(3).trimmed()));
        } else {
            // The multipliers come from the unit's parameter answer: a product beyond 64 bits is
            // no count, and nothing is reported for it.
            const qint64 factor = qint64(counterMult1) * counterMult2;
            // Multipliers 2 and 3 give a factor of 6, so a count of 100 is stored as 600. The
            // factor itself always fits, being the product of two 32-bit numbers; only the second
            // multiplication needs the check. The table is written after both products have passed
            // it, so the two counters stay a pair.
            qint64 left = 0, right = 0;
            if (__builtin_mul_overflow(qint64(fields.at(1).toInt()), factor, &left)
                || __builtin_mul_overflow(qint64(fields.at(3).toInt()), factor, &right)) {
                debug(QStringLiteral("Counters beyond 64 bits with multipliers %1 and %2 [DeviceTest]")
                          .arg(counterMult1)
                          .arg(counterMult2),
                      kSerialModule);
                break;
            }
            table->setValue(23, QString::number(left));
            table->setValue(24, QString::number(right));
        }
        // Sent after the table is written, so that a receiver can read both counters from it
        // straight away.
        emit commandAnswerReceived(ReadCounters);
        break;
    default:
        break;
    }
}

// Clearing answered232 makes the next send turn try another port, and emptying the buffer keeps
// half an answer from being joined to the next one.
void CDeviceTest::COM232TimeoutTimerTimeout()
{
    debug(QStringLiteral("COM 232 answer timeout [DeviceTest]"), kSerialModule);
    busy232 = false;
    answered232 = false;
    closeRS232Port();
    setDeviceFlag(kOdometerFlag, false);
    buffer232.clear();
}

// --- the control unit's bus on RS-485 ------------------------------------------------------

bool CDeviceTest::openRS485Port()
{
    const int rc = port485->open(kSerialBaud);
    if (rc != 0) {
        error(QStringLiteral("%1 (%2) %3 [DeviceTest]").arg(port485->lastError()).arg(rc).arg(port485->portName()));
        // The index still names the device asked last, as it moves on only after a successful
        // open.
        setDeviceFlag(Rs485DeviceTable[device485Index].deviceFlag, false);
        return false;
    }
    debug(QStringLiteral("Port has been opened RS 485: %1 [DeviceTest]").arg(port485->portName()), kRs485Module);
    return true;
}

bool CDeviceTest::closeRS485Port()
{
    if (!port485->isOpen())
        return true;
    const int rc = port485->close();
    if (rc != 0) {
        error(QStringLiteral("%1 (%2) [DeviceTest]").arg(port485->lastError()).arg(rc));
        return false;
    }
    busy485 = false;
    debug(QStringLiteral("Port RS 485 has been closed [DeviceTest]"), kRs485Module);
    return true;
}

void CDeviceTest::sendCommandToCOM485Port(const QByteArray &frame)
{
    if (!port485->isOpen())
        return;
    if (busy485) {
        debug(QStringLiteral("COM port 485 is processing command [DeviceTest]"), kRs485Module);
        return;
    }
    // The three calls run in the order written, all before the loop body starts. DTR is thus
    // raised before the frame is written and cleared after it, even if the write fails.
    for (int rc : {port485->setDTR(), port485->write(frame), port485->clearDTR()})
        if (rc != 0)
            error(QStringLiteral("%1 (%2) [DeviceTest]").arg(port485->lastError()).arg(rc));
    busy485 = true;
    debug(QStringLiteral("Send to COM %1 bytes: %2 [DeviceTest]").arg(frame.size()).arg(hexString(frame)), kRs485Module);
}

// Keeps asking the same device while it answers. After a silence or a bad answer it reopens the
// port and goes on to the next device of the table, from the last back to the first.
void CDeviceTest::COM485sendTimerTimeout()
{
    if (!testing) {
        closeRS485Port();
        return;
    }
    if (answered485) {
        debug(QStringLiteral("Skip port reopening RS 485"), kRs485Module);
    } else {
        if (!closeRS485Port() || !openRS485Port())
            return;
        device485Index = (device485Index + 1) % int(std::size(Rs485DeviceTable));
    }
    const Rs485Device &device = Rs485DeviceTable[device485Index];
    // Starts with zeros in the length the device expects and gets its command at byte 12 before
    // build works on it; requestLength must therefore be greater than 12.
    QByteArray frame(device.requestLength, '\0');
    frame[12] = char(device.command);
    CRs485Packet(device).build(frame);
    sendCommandToCOM485Port(frame);
    com485TimeoutTimer->start();
}

void CDeviceTest::COM485readTimerTimeout()
{
    if (!port485->isOpen())
        return;
    QByteArray data;
    const int rc = port485->read(data);
    if (rc != 0) {
        error(QStringLiteral("%1 (%2) [DeviceTest]").arg(port485->lastError()).arg(rc));
        return;
    }
    if (data.isEmpty())
        return;
    debug(QStringLiteral("Bytes readed from COM RS 485(%1): %2 [DeviceTest]").arg(data.size()).arg(hexString(data)),
          kRs485Module);
    buffer485 += data;
    // Completeness is judged by the length of the device asked last, so device485Index must not
    // change between a request and its answer.
    const Rs485Device &device = Rs485DeviceTable[device485Index];
    // An answer longer than the device's never completes: the timeout ends it.
    if (buffer485.size() != device.answerLength)
        return;
    com485TimeoutTimer->stop();
    CRs485Packet packet(device);
    const int code = packet.check(buffer485);
    // A packet that fails the check leaves the device's flag as it was, but the next send turn
    // moves on to another device.
    if (code != CRs485Packet::Correct) {
        error(QStringLiteral("RS 485 answer error (%1) [DeviceTest]").arg(code));
        answered485 = false;
    } else {
        setDeviceFlag(device.deviceFlag, true);
        answered485 = true;
    }
    busy485 = false;
    buffer485.clear();
}

void CDeviceTest::COM485TimeoutTimerTimeout()
{
    debug(QStringLiteral("COM 485 answer timeout [DeviceTest]"), kRs485Module);
    busy485 = false;
    answered485 = false;
    closeRS485Port();
    // The index has not moved since the request, so this clears the flag of the device that stayed
    // silent.
    setDeviceFlag(Rs485DeviceTable[device485Index].deviceFlag, false);
    buffer485.clear();
}

// --- the external GPS receiver -------------------------------------------------------------

bool CDeviceTest::gpsIsExternal() const
{
    return m_host.settings()->gpsType() == kExternalGps;
}

bool CDeviceTest::openGpsPort()
{
    SettingsFile *settings = m_host.settings();
    CStatusTable *table = m_host.statusTable();
    // Name and speed are read from the settings on each opening, so a change takes effect at the
    // next reopening. The port is opened whatever the GPS type is.
    portGps->setPortName(settings->extGpsPortName() + QLatin1Char(':'));
    const int rc = portGps->open(settings->extGpsSpeed().toInt());
    // Started even when the open failed: its timeout is what tries the port again.
    comGpsTimeoutTimer->start();
    if (rc != 0) {
        error(QStringLiteral("%1 (%2) %3, GPS [DeviceTest]").arg(portGps->lastError()).arg(rc).arg(portGps->portName()));
        // Entry 0 belongs to this port only while the external receiver is selected; entry 36
        // follows the port itself.
        if (gpsIsExternal())
            table->setValue(0, QStringLiteral("??"));
        table->setValue(36, QStringLiteral("0"));
        return false;
    }
    table->setValue(36, QStringLiteral("1"));
    debug(QStringLiteral("Port has been opened GPS: %1 [DeviceTest]").arg(portGps->portName()), kSerialModule);
    return true;
}

bool CDeviceTest::closeGpsPort()
{
    // Also while the port never opened: a stopped test must not reopen it.
    comGpsTimeoutTimer->stop();
    if (!portGps->isOpen())
        return true;
    const int rc = portGps->close();
    if (rc != 0) {
        error(QStringLiteral("%1 (%2), GPS [DeviceTest]").arg(portGps->lastError()).arg(rc));
        return false;
    }
    debug(QStringLiteral("Port GPS has been closed [DeviceTest]"), kSerialModule);
    m_host.statusTable()->setValue(36, QStringLiteral("0"));
    return true;
}

void CDeviceTest::COMGPSreadTimerTimeout()
{
    if (!portGps->isOpen())
        return;
    QByteArray data;
    const int rc = portGps->read(data);
    if (rc != 0) {
        error(QStringLiteral("%1 (%2), GPS [DeviceTest]").arg(portGps->lastError()).arg(rc));
        closeGpsPort();
        // closeGpsPort has stopped this timer, and without a new start the port would stay closed
        // after a read error.
        comGpsTimeoutTimer->start();
        return;
    }
    if (data.isEmpty())
        return;
    // Any bytes at all prove that the receiver is alive, even if they hold no usable sentence.
    comGpsTimeoutTimer->start();
    debug(QStringLiteral("Bytes readed from COM GPS (%1) [DeviceTest]").arg(data.size()), kSerialModule);
    debug(QString::fromLatin1(data), kSerialModule);
    // Bytes from a receiver that is not selected keep the port open and are logged, but they are
    // neither collected nor parsed.
    if (!gpsIsExternal())
        return;
    bufferGps += data;
    debug(QStringLiteral("Buffer before processing"), kSerialModule);
    debug(QString::fromLatin1(bufferGps), kSerialModule);
    // What the parser leaves in bufferGps stays there and is continued by the next read, so a
    // sentence may arrive in parts.
    if (gpsFix.parseGgaSentence(bufferGps)) {
        CStatusTable *table = m_host.statusTable();
        if (gpsFix.valid) {
            debug(QStringLiteral("GPS data received: Lat=%1 Long=%2 Sat=%3 [DeviceTest]")
                      .arg(gpsFix.latitude, 0, 'g', 6)
                      .arg(gpsFix.longitude, 0, 'g', 6)
                      .arg(gpsFix.satellites),
                  kSerialModule);
            table->setValue(0, QString::number(gpsFix.satellites));
        } else {
            table->setValue(0, QStringLiteral("??"));
            debug(QStringLiteral("Bad state of GPS data"), kSerialModule);
        }
    }
    debug(QStringLiteral("Buffer after processing"), kSerialModule);
    debug(QString::fromLatin1(bufferGps), kSerialModule);
}

// Serves both a silent receiver and a port that did not open: it closes, forgets partial data and
// opens again. While testing lasts, this repeats until data arrives.
void CDeviceTest::COMGPSTimeoutTimerTimeout()
{
    debug(QStringLiteral("COM GPS answer timeout [DeviceTest]"), kSerialModule);
    closeGpsPort();
    if (gpsIsExternal())
        m_host.statusTable()->setValue(0, QStringLiteral("??"));
    bufferGps.clear();
    if (testing)
        openGpsPort();
}
