#include "abchannel.h"

#include "gpr2writer.h"
#include "gpsfix.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace {

// One counter for every request the program sends, whichever channel builds it.
std::atomic<quint8> g_sequence{0};

constexpr int kDebugModule = 4;
constexpr int kDumpModule = 64;

// Kinds of a streaming-unit datagram that are not trace blocks.
constexpr quint8 kKindGps = 0xA5;
constexpr quint8 kKindCommand41 = 0x29;
constexpr quint8 kKindOther = 0xF0;
constexpr quint8 kKindMd = 0xAA;
constexpr quint8 kKindCommand38 = 0x26;

// Answer codes at byte 19 of a realigned answer.
constexpr quint8 kAnswerDeviceError = 15;
constexpr quint8 kAnswerGps = 0xA5;
constexpr quint8 kAnswerCommand38 = 0x26;

// A re-requested trace is waited for this long before the request is repeated.
constexpr qint64 kRequestWaitMs = 250;
// It is asked for again at least this many times, and for at least this long, before the
// channel takes what comes instead: a unit that still holds the trace answers well within that,
// one that no longer holds it answers from a later trace at once.
constexpr int kMaxWaitRetries = 5;
constexpr qint64 kGiveUpMs = 5000;

void put8(QByteArray &a, qsizetype offset, int value)
{
    if (offset >= 0 && offset < a.size())
        a[offset] = char(value & 0xFF);
}

void put16(QByteArray &a, qsizetype offset, int value)
{
    put8(a, offset, value);
    put8(a, offset + 1, value >> 8);
}

void put32(QByteArray &a, qsizetype offset, quint32 value)
{
    put16(a, offset, int(value & 0xFFFF));
    put16(a, offset + 2, int(value >> 16));
}

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CABChannel::CABChannel(int samples, bool debug, int unitCode, Role role, QObject *parent)
    : CChannel(parent), m_role(role), m_clock(steadyMilliseconds), m_samples(samples),
      m_debug(debug), m_unitCode(unitCode)
{
}

int CABChannel::unitCodeFor(int dispSensorTypeEx, quint32 odometerMask)
{
    switch (dispSensorTypeEx) {
    case 2:
        return 1;
    case 7:
        if (odometerMask & 0x4)
            return 11;
        if (odometerMask & 0x2)
            return 12;
        return 15;
    case 8:
        return 14;
    default:
        return 15;
    }
}

quint8 CABChannel::sequenceNumber()
{
    return g_sequence.load();
}

void CABChannel::setSequenceNumber(quint8 value)
{
    g_sequence.store(value);
}

void CABChannel::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steadyMilliseconds);
}

void CABChannel::debug(const QString &text)
{
    if (m_debug)
        emit writeDebugLog(text, kDebugModule);
}

// ---------------------------------------------------------------------------------------
// Requests

QByteArray &CABChannel::prepareHeader(QByteArray &array, quint16 lengthWord, quint8 unitId)
{
    if (array.size() < 19)
        array.resize(19, '\0');
    put8(array, 0, 8);
    put8(array, 1, g_sequence.fetch_add(1));
    put16(array, 2, lengthWord);
    put16(array, 4, 0);
    for (int i = 6; i < 13; ++i)
        put8(array, i, 0x20);
    put8(array, 13, 'R');
    put8(array, 14, 'E');
    put8(array, 15, 'Q');
    put8(array, 16, unitId);
    put16(array, 17, 0);
    return array;
}

QByteArray &CABChannel::setChecksum(QByteArray &array)
{
    quint16 sum = 0;
    for (qsizetype i = 19; i < array.size(); ++i)
        sum = quint16(sum + quint8(array[i]));
    put16(array, 17, sum);
    return array;
}

QByteArray &CABChannel::prepareCommand11(QByteArray &array, int channelNumber)
{
    m_lastCommand = 11;
    array.fill('\0', 24);
    prepareHeader(array, 10, 3);
    put8(array, 19, 11);
    put16(array, 20, 1);
    put8(array, 22, channelNumber);
    setChecksum(array);
    if (m_debug)
        debug(QStringLiteral("Prepare command 11 [%1]").arg(m_channelNumber));
    return array;
}

QByteArray &CABChannel::prepareCommand27(QByteArray &array, int unitId)
{
    m_lastCommand = 27;
    array.fill('\0', 22);
    prepareHeader(array, 9, quint8(unitId));
    put8(array, 19, 27);
    put16(array, 20, 0);
    setChecksum(array);
    if (m_debug)
        debug(QStringLiteral("Prepare command 27 for device %2 [%1]").arg(m_channelNumber).arg(unitId));
    return array;
}

QByteArray &CABChannel::prepareCommand10(QByteArray &array)
{
    m_lastCommand = 10;
    array.fill('\0', 34);
    prepareHeader(array, 15, 1);
    put8(array, 19, 10);
    put16(array, 20, 12);
    put8(array, 22, m_tallStep);
    put8(array, 23, m_ptz0R.load());
    put8(array, 24, m_ptz1R);
    put8(array, 25, 7);
    put8(array, 26, m_unitCode);
    put8(array, 27, m_samples);
    put8(array, 28, 2 * m_pqAdd);
    put8(array, 29, m_samples >> 8);
    put16(array, 30, m_channelNumber);
    put16(array, 32, m_nextChannel);
    setChecksum(array);
    if (m_debug)
        debug(QStringLiteral("Prepare command 10 [%1]").arg(m_channelNumber));
    return array;
}

QByteArray &CABChannel::prepareCommand2(QByteArray &array, const QByteArray &coefficients)
{
    m_lastCommand = 2;
    array.fill('\0', 152);
    prepareHeader(array, 74, 1);
    put8(array, 19, 2);
    put16(array, 20, 130);
    put16(array, 22, kCoefficientCount);
    const qsizetype n = std::min<qsizetype>(coefficients.size(), 2 * kCoefficientCount);
    std::copy_n(coefficients.constData(), n, array.data() + 24);
    setChecksum(array);
    if (m_debug)
        debug(QStringLiteral("Prepare command 2 [%1]").arg(m_channelNumber));
    return array;
}

QByteArray &CABChannel::prepareCommand4(QByteArray &array)
{
    m_lastCommand = 4;
    // The length word describes 32 bytes; the unit expects one more zero byte after them.
    array.fill('\0', 32);
    prepareHeader(array, 14, 1);
    put8(array, 19, 4);
    put16(array, 20, 10);
    put8(array, 22, 0x0C);
    put8(array, 24, 1);
    put8(array, 28, 0x40);
    put8(array, 29, 1);
    setChecksum(array);
    array.append('\0');
    if (m_debug)
        debug(QStringLiteral("Prepare command 4 [%1]").arg(m_channelNumber));
    return array;
}

QByteArray &CABChannel::prepareCommand37(QByteArray &array, int unitId, int parameter)
{
    array.fill('\0', 24);
    prepareHeader(array, 10, quint8(unitId));
    put8(array, 19, 37);
    put16(array, 20, 1);
    put8(array, 22, parameter);
    setChecksum(array);
    if (m_debug)
        debug(QStringLiteral("Prepare command 37 for device %2 [%1]").arg(m_channelNumber).arg(unitId));
    return array;
}

QByteArray &CABChannel::prepareCommand38(QByteArray &array, int unitId, int channelByte, quint16 mask)
{
    array.fill('\0', 26);
    prepareHeader(array, 11, quint8(unitId));
    put8(array, 19, 38);
    put16(array, 20, 3);
    put8(array, 22, channelByte);
    put16(array, 23, mask);
    setChecksum(array);
    if (m_debug)
        debug(QStringLiteral("Prepare command 38 for device %2 [%1]").arg(m_channelNumber).arg(unitId));
    return array;
}

QByteArray &CABChannel::prepareCommand35(QByteArray &array, int channelCount, bool newRequest)
{
    m_lastCommand = 35;
    m_traceState = Requested;
    m_requestStart = m_clock();
    if (newRequest) {
        m_lastTraceNumber = 0;
        m_newRequest = true;
        m_gapAccepted = false;
    } else {
        m_newRequest = false;
    }
    const quint32 requested = m_lastTraceNumber == 0 ? 0 : m_lastTraceNumber + 1;
    if (requested != m_waitFor) {
        m_waitFor = requested;
        m_waitSince = m_requestStart;
    }

    if (m_channelNumber == 1) {
        int length = 5 * channelCount + 32;
        if (length % 2)
            ++length;
        array.fill('\0', length);
        prepareHeader(array, quint16((length - 4) / 2), 1);
        put8(array, 19, 35);
        put16(array, 20, length - 22);
        put8(array, 22, channelCount);
        put8(array, 23, 15);
        put16(array, 24, m_samples);
        put8(array, 26, 2 * m_pqAdd);
        put8(array, 27, (m_samples + 511) / 512);
        put32(array, 28, requested);
    }
    // Each channel fills its own five bytes; the array was sized by channel 1.
    const int base = 27 + 5 * m_channelNumber;
    put8(array, base, m_channelNumber);
    put8(array, base + 1, m_tallStep);
    put8(array, base + 2, m_ptz0R.load());
    put8(array, base + 3, m_ptz1R);
    put8(array, base + 4, 5);
    setChecksum(array);
    if (m_debug)
        debug(QStringLiteral("Prepare command 35 (traceNum=%2) [%1]").arg(m_channelNumber).arg(requested));
    return array;
}

QByteArray CABChannel::prepareChangeIPCommand(const QString &address)
{
    QByteArray array(12, '\0');
    put8(array, 0, 8);
    put16(array, 2, 4);
    put8(array, 4, 0xFF);
    put8(array, 5, 0xFF);
    put16(array, 6, 1);
    const QStringList parts = address.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok, 10);
        put8(array, 8 + i, ok ? value : 0);
    }
    if (m_debug)
        debug(QStringLiteral("Prepare change IP command for address %1").arg(address));
    return array;
}

// ---------------------------------------------------------------------------------------
// Answers

qsizetype CABChannel::markerIndex(const QByteArray &datagram)
{
    // Only the answer header can hold the marker: sample data that happen to contain the
    // same three bytes must neither shift the datagram nor change its kind.
    const QByteArray head = datagram.left(kAnswerHeaderSize);
    return head.indexOf("GRA");
}

QByteArray CABChannel::cutTrailer(const QByteArray &datagram)
{
    const qsizetype n = datagram.size();
    if (n >= 4 && datagram.mid(n - 4, 3) == "END")
        return datagram.left(n - 4);
    if (n >= 3 && datagram.mid(n - 3, 3) == "END")
        return datagram.left(n - 3);
    return datagram;
}

QByteArray CABChannel::cutTrailerBeyond(const QByteArray &datagram, qsizetype ownSize)
{
    const qsizetype n = datagram.size();
    if (n - 4 >= ownSize && datagram.mid(n - 4, 3) == "END")
        return datagram.left(n - 4);
    if (n - 3 >= ownSize && datagram.mid(n - 3, 3) == "END")
        return datagram.left(n - 3);
    return datagram;
}

int CABChannel::answerCode(const QByteArray &datagram)
{
    const qsizetype marker = markerIndex(datagram);
    // Without a marker the realignment inserts 14 bytes, so byte 5 comes to stand at 19.
    return readU8(datagram, marker < 0 ? 5 : marker + 6);
}

bool CABChannel::isTraceBlock(const QByteArray &datagram)
{
    switch (answerCode(datagram)) {
    case kKindGps:
    case kKindCommand41:
    case kKindOther:
    case kKindMd:
    case kKindCommand38:
    case kAnswerDeviceError: return false;
    default: return true;
    }
}

void CABChannel::dumpRejected(const QByteArray &datagram, bool alreadyDumped)
{
    if (!alreadyDumped)
        info(hexDump(datagram));
}

bool CABChannel::parseAnswer(const QByteArray &datagram)
{
    const bool dumped = m_debug && m_dumpDatagrams;
    if (dumped)
        emit writeDebugLog(hexDump(datagram), kDumpModule);

    m_errorCode = NoError;
    m_sideAnswer = false;

    const quint16 words = quint16(readU8(datagram, 3) * 256 + readU8(datagram, 2));
    const quint16 expected = quint16((words + 2) * 2);
    if (expected != datagram.size()) {
        error(QStringLiteral("Datagramm size error"));
        dumpRejected(datagram, dumped);
        m_errorCode = SizeError;
        return false;
    }

    // Realignment touches only the head, so the trailer can be judged after it: a trace
    // answer's own length is known from the channel's sample count, and "END" within it is
    // sample or locator data, not a trailer.
    QByteArray answer = datagram;
    const qsizetype marker = markerIndex(answer);
    if (marker < kMarkerOffset)
        answer.insert(4, QByteArray(kMarkerOffset - marker, '\0'));
    else if (marker > kMarkerOffset)
        answer.remove(0, marker - kMarkerOffset);

    const quint8 rawCode = readU8(answer, 19);
    const bool traceAnswer = m_lastCommand == 10 && answer.size() >= 22 && rawCode != kAnswerDeviceError
                             && rawCode != kAnswerGps && rawCode != kAnswerCommand38 && readU16(answer, 20) != 0;
    if (traceAnswer)
        answer = cutTrailerBeyond(answer, kTraceOverhead + 2 * qsizetype(m_samples));
    else
        answer = cutTrailer(answer);

    if (answer.size() < 22)
        return true;

    const quint8 code = readU8(answer, 19);
    if (code == kAnswerDeviceError) {
        error(QStringLiteral("Device reports error"));
        dumpRejected(datagram, dumped);
        m_errorCode = DeviceError;
        return false;
    }
    if (code == kAnswerGps) {
        debug(QStringLiteral("Answer to command 37"));
        m_sideAnswer = true;
        const double latitude = readU32(answer, 22) / 1e6;
        const double longitude = readU32(answer, 26) / 1e6;
        const int satellites = readU8(answer, 34);
        if (!GpsFix::isPosition(latitude, longitude)) {
            // Logged once while such answers repeat; the last sound fix stays as it was.
            if (!m_badGpsLogged)
                error(QStringLiteral("Control unit reports no valid GPS position: %1 %2 %3")
                          .arg(QString::number(latitude, 'f', 6), QString::number(longitude, 'f', 6))
                          .arg(satellites));
            m_badGpsLogged = true;
            debug(QStringLiteral("Bad answer to command 37"));
            return true;
        }
        m_badGpsLogged = false;
        m_gpsLatitude = latitude;
        m_gpsLongitude = longitude;
        m_gpsSatellites = satellites;
        if (m_debug)
            debug(QStringLiteral("New GPS data from ant: %1 %2 %3")
                      .arg(QString::number(m_gpsLatitude, 'g', 6),
                           QString::number(m_gpsLongitude, 'g', 6))
                      .arg(m_gpsSatellites));
        m_newGpsFix = true;
        return true;
    }
    if (code == kAnswerCommand38) {
        if (m_debug)
            debug(QStringLiteral("Answer to command 38, state=%1").arg(readU8(answer, 22)));
        m_sideAnswer = true;
        return true;
    }
    if (readU16(answer, 20) == 0 && m_lastCommand == 10) {
        debug(QStringLiteral("Answer to command 41"));
        m_sideAnswer = true;
        return true;
    }

    switch (m_lastCommand) {
    case 11:
        if (m_debug)
            debug(QStringLiteral("Answer to command 11 [%1]").arg(m_channelNumber));
        m_lastAnswered = 11;
        break;
    case 27: {
        if (m_debug)
            debug(QStringLiteral("Answer to command 27 [%1]").arg(m_channelNumber));
        // A block that is not all there would be decoded from the answer's own header.
        if (answer.size() < 22 + kParamBlockSize) {
            error(QStringLiteral("Antenna parameter block too short: %1 bytes [%2]")
                      .arg(answer.size() - 22)
                      .arg(m_channelNumber));
            dumpRejected(datagram, dumped);
            m_errorCode = SizeError;
            return false;
        }
        const QByteArray block = answer.right(kParamBlockSize);
        if (readU16(block, 0) == 255) {
            error(QStringLiteral("Channel is not connected [%1]").arg(m_channelNumber));
            dumpRejected(datagram, dumped);
            m_errorCode = NotConnected;
            return false;
        }
        m_paramBlock = block;
        parseAntennaParams();
        m_paramsReceived = true;
        m_lastAnswered = 27;
        break;
    }
    case 2:
        if (m_debug)
            debug(QStringLiteral("Answer to command 2, channel initialization has been completed [%1]")
                      .arg(m_channelNumber));
        m_initialized = true;
        m_lastAnswered = 2;
        break;
    case 10:
        if (m_debug)
            debug(QStringLiteral("Answer to command 10 [%1]").arg(m_channelNumber));
        // A trace without room for its header and locator words, or longer than any trace
        // the program keeps, is not taken: the request is repeated.
        if (answer.size() < kTraceOverhead
            || (answer.size() - kTraceOverhead) / 2 > kMaxTraceSamples) {
            error(QStringLiteral("Trace answer size error: %1 bytes [%2]").arg(answer.size()).arg(m_channelNumber));
            dumpRejected(datagram, dumped);
            m_errorCode = SizeError;
            return false;
        }
        emit newUdpData(answer, m_channelNumber);
        m_lastTrace = answer;
        m_newData = true;
        m_lastAnswered = 10;
        m_distanceCounter = readU8(answer, 25) * 256 + readU8(answer, 24);
        break;
    default:
        break;
    }
    return true;
}

void CABChannel::parseAntennaParams()
{
    const QByteArray &b = m_paramBlock;
    const quint16 type = readU16(b, 0);
    if (type == 255) {
        if (m_debug)
            debug(QStringLiteral("Channel is not connected [%1]").arg(m_channelNumber));
        return;
    }
    if (type > 31) {
        if (m_debug)
            debug(QStringLiteral("Incorrect antenn type %1 [%2]").arg(type).arg(m_channelNumber));
        return;
    }

    m_antennaType = type;
    m_tall = readU16(b, 86);
    m_ptz0 = readU16(b, 88);
    m_ptz1 = readU16(b, 90);
    m_multipoint = readU16(b, 92);
    m_channelsCount = readU16(b, 94);
    const quint16 number = readU16(b, 96);
    m_channelsMask = readU16(b, 98);
    m_deviceType = readU16(b, 100);
    m_abState = readU16(b, 104);
    m_maxSamples = readU16(b, 108);
    m_devicesMask = readU16(b, 110);
    m_maxRange = readU16(b, 118);
    m_rangesMult = readU16(b, 120);
    m_accVoltage1 = readU8(b, 122);
    m_accState1 = readU8(b, 123);
    m_accState2 = readU8(b, 133);

    info(QStringLiteral("Antenn type: %1").arg(m_antennaType.load()));
    info(QStringLiteral("Tall: %1").arg(m_tall.load()));
    info(QStringLiteral("PTZ0: %1").arg(m_ptz0.load()));
    info(QStringLiteral("PTZ1: %1").arg(m_ptz1.load()));
    info(QStringLiteral("Multipoint: %1").arg(m_multipoint.load()));
    info(QStringLiteral("Channels count: %1").arg(m_channelsCount));
    info(QStringLiteral("Channel number: %1").arg(number));
    info(QStringLiteral("Channels mask: %1").arg(m_channelsMask, 16, 2, QLatin1Char(' ')));
    info(QStringLiteral("Device type: %1").arg(m_deviceType));
    info(QStringLiteral("AB state: %1").arg(m_abState));
    info(QStringLiteral("Max samples num: %1").arg(m_maxSamples));
    info(QStringLiteral("Devices mask: %1").arg(m_devicesMask));
    info(QStringLiteral("Max range: %1").arg(m_maxRange));
    info(QStringLiteral("Ranges mult: %1").arg(m_rangesMult));
    info(QStringLiteral("U Akk 1: %1").arg(m_accVoltage1));
    info(QStringLiteral("State Akk 1: %1").arg(m_accState1));
    info(QStringLiteral("State Akk 2: %1").arg(m_accState2));

    // The launcher shows the states as the unit reported them.
    if (m_role == Role::Acquisition) {
        if (m_accState1 > 100) {
            m_accState1 = 0;
            info(QStringLiteral("Set acc state 1 to 0"));
        }
        if (m_accState2 > 100) {
            m_accState2 = 0;
            info(QStringLiteral("Set acc state 2 to 0"));
        }
    }

    m_ptz0R = quint16(std::min(8 * int(m_ptz0.load()), 255));
    m_ptz1R = m_ptz1.load();
    info(QStringLiteral("Recalculated PTZ0: %1").arg(m_ptz0R.load()));
    info(QStringLiteral("Recalculated PTZ1: %1").arg(m_ptz1R));

    // Only a recording sends the unit a filter. The device test also asks the control unit, whose
    // block holds no time range, so a filter computed there would always fail for nothing.
    if (m_role == Role::Acquisition)
        computeCoefficients();
}

bool CABChannel::computeCoefficients()
{
    // A zero time range or step has no sampling frequency: the block is kept (the dialogue
    // goes on) but the unit keeps the filter it was given last.
    if (m_tall == 0 || m_tallStep == 0) {
        error(QStringLiteral("Cannot compute filter coefficients: time range %1 ns, time step %2 [%3]")
                  .arg(m_tall.load())
                  .arg(m_tallStep.load())
                  .arg(m_channelNumber));
        return false;
    }

    const double fd = 256.0 / (m_tall * 1e-9 * m_tallStep);
    const int fa0 = m_types.filterLow(m_antennaType);
    const int fb0 = m_types.filterHigh(m_antennaType);
    info(QStringLiteral("Fa=%1").arg(fa0));
    info(QStringLiteral("Fb=%1").arg(fb0));
    const double fa = fa0 * 1e6 / fd;
    const double fb = fb0 * 1e6 / fd;
    info(QStringLiteral("Filter coefficient calculation"));
    info(QStringLiteral("fd=%1").arg(QString::number(fd, 'g', 6)));
    info(QStringLiteral("fa=%1").arg(QString::number(fa, 'g', 6)));
    info(QStringLiteral("fb=%1").arg(QString::number(fb, 'g', 6)));

    // The unit's filter was designed with single-precision constants; keep them so that the
    // coefficients come out the same to the last unit.
    const double pi = double(3.1415927f);
    const double twoPi = double(6.2831855f);
    // A wide band at a long time range asks for taps beyond the 16-bit words of the unit. They are
    // held at the limit: the filter keeps its pass band and loses some gain at its centre, which
    // is better than a wrapped tap of the opposite sign or a unit left without a filter.
    QByteArray coefficients(2 * kCoefficientCount, '\0');
    int limited = 0;
    double largest = 0.0;
    for (int k = -32; k < 32; ++k) {
        const int i = k + 32;
        const double h = k == 0 ? 2.0 * (fb - fa)
                                : (std::sin(twoPi * k * fb) - std::sin(twoPi * k * fa)) / (pi * k);
        const float arg = float(twoPi * k / 64.0);
        const float c = float(std::cos(double(arg)));
        const double w = 0.5434782608695652 + 0.4565217391304348 * double(c);
        const double exact = std::trunc(h * 32000.0 * w);
        const double held = std::clamp(exact, -32768.0, 32767.0);
        if (held != exact) {
            ++limited;
            if (std::fabs(exact) > std::fabs(largest))
                largest = exact;
        }
        const auto value = qint16(held);
        put16(coefficients, 2 * i, value);
        if (m_debug)
            debug(QStringLiteral("Coeff[%1]=%2").arg(i).arg(value));
    }
    if (limited > 0)
        error(QStringLiteral("Filter coefficients beyond 16 bits held at the limit: %1 of %2, largest %3 "
                             "(type %4, time range %5 ns, time step %6) [%7]")
                  .arg(limited)
                  .arg(kCoefficientCount)
                  .arg(QString::number(largest, 'f', 0))
                  .arg(m_antennaType.load())
                  .arg(m_tall.load())
                  .arg(m_tallStep.load())
                  .arg(m_channelNumber));
    m_coefficients = coefficients;
    return true;
}

QByteArray &CABChannel::nextCommand(QByteArray &array)
{
    if (m_debug)
        debug(QStringLiteral("Request for the next command [%1]").arg(m_channelNumber));

    if (m_lastCommand != m_lastAnswered) {
        if (m_debug)
            debug(QStringLiteral("No answer for the last command: %1 [%2]").arg(m_lastCommand).arg(m_channelNumber));
        switch (m_lastCommand) {
        case 2:
            return prepareCommand2(array, m_coefficients);
        case 10:
            return prepareCommand10(array);
        case 11:
            return prepareCommand11(array, m_channelNumber);
        case 27:
            return prepareCommand27(array, 1);
        default:
            array.clear();
            return array;
        }
    }

    switch (m_lastCommand) {
    case 0:
        if (m_debug)
            debug(QStringLiteral("The first command [%1]").arg(m_channelNumber));
        return prepareCommand11(array, m_channelNumber);
    case 11:
        if (!m_paramsReceived)
            return prepareCommand27(array, 1);
        return prepareCommand2(array, m_coefficients);
    case 27:
        return prepareCommand11(array, m_channelNumber);
    case 2:
    case 10:
        return prepareCommand10(array);
    default:
        array.clear();
        return array;
    }
}

// ---------------------------------------------------------------------------------------
// Streaming unit: trace assembly

qint64 CABChannel::elapsedSinceRequest() const
{
    return m_clock() - m_requestStart;
}

qsizetype CABChannel::blockOwnSize(const QByteArray &datagram) const
{
    // Every block but the last carries a full 1024 data bytes. The last one carries what is
    // left of the trace's samples and locator words, or a full block when the unit pads it.
    const int count = readU8(datagram, 19);
    const int index = readU8(datagram, 20);
    qsizetype data = kBlockDataSize;
    if (count > 0 && index == count - 1) {
        const qsizetype rest = kTraceOverhead - kAnswerHeaderSize + 2 * qsizetype(m_samples)
                               - qsizetype(count - 1) * kBlockDataSize;
        if (rest > 0 && rest < kBlockDataSize)
            data = rest;
    }
    return kBlockDataOffset + data;
}

bool CABChannel::addTraceBlock(const QByteArray &datagram, bool &lost)
{
    // Only bytes beyond the block's own length can be a trailer: data that happen to end in
    // "END" stay whole, or every later sample of the trace would shift.
    const QByteArray block = cutTrailerBeyond(datagram, blockOwnSize(datagram));

    const quint8 kind = readU8(block, markerIndex(block) + 6);
    if (kind == kKindCommand38) {
        debug(QStringLiteral("Answer to command 38 - do nothing"));
        return true;
    }
    if (kind == kKindGps) {
        debug(QStringLiteral("Answer to command 37 - do nothing"));
        return true;
    }
    if (kind == kKindCommand41) {
        debug(QStringLiteral("Answer to command 41 - do nothing"));
        return true;
    }
    if (kind == kKindOther) {
        debug(QStringLiteral("Other command - do nothing"));
        return true;
    }

    const int channel = kind == kKindMd ? readU8(block, 17) : readU8(block, 27);
    if (channel != m_channelNumber)
        return true;
    if (kind == kKindMd) {
        if (m_debug)
            debug(QStringLiteral("MD data received for channel %1").arg(m_channelNumber));
        return true;
    }

    // A block without its full header, or with more data than a block holds, would give the
    // trace a wrong header or size: it is dropped like a lost block.
    const qsizetype dataBytes = block.size() - kBlockDataOffset;
    if (dataBytes <= 0 || dataBytes > kBlockDataSize) {
        error(QStringLiteral("Malformed trace block of %1 bytes dropped (channel %2)")
                  .arg(block.size())
                  .arg(m_channelNumber));
        return true;
    }

    const auto number = quint32(readU32(block, 13));
    const int blockCount = readU8(block, 19);
    const int index = readU8(block, 20);
    const int state = readU8(block, 25) >> 5;
    m_distanceCounter = readU32(block, 21);
    m_blockUAcc = readU8(block, 26);
    m_blockAccState1 = readU8(block, 30);
    m_blockAccState2 = readU8(block, 31);
    if (m_debug)
        debug(QStringLiteral("Command 35 answer for channel %1, NTrace=%2 Block=%3(%4) UAcc=%8 "
                             "AkkState=%9,%10 FDist=%7 CS=%5  State=%6")
                  .arg(m_channelNumber)
                  .arg(number)
                  .arg(index)
                  .arg(blockCount)
                  .arg(readU8(block, 29))
                  .arg(state)
                  .arg((readU8(block, 25) >> 3) & 0x3)
                  .arg(m_blockUAcc)
                  .arg(m_blockAccState1)
                  .arg(m_blockAccState2));
    if (m_role == Role::Acquisition) {
        if (m_blockAccState1 > 100) {
            m_blockAccState1 = 0;
            debug(QStringLiteral("Set acc state 1 to 0"));
        }
        if (m_blockAccState2 > 100) {
            m_blockAccState2 = 0;
            debug(QStringLiteral("Set acc state 2 to 0"));
        }
    }

    // The first trace after a new request must carry number 1.
    if (m_traceState == Requested && m_newRequest && number != 1) {
        if (m_debug)
            debug(QStringLiteral("Skip and wait first trace (channel %1)").arg(m_channelNumber));
        return true;
    }

    // Waiting for the answer to a re-request, which asks for the trace after the last one
    // handed on. Until it comes, blocks of the stream sent before the request are passed over.
    if (m_traceState == Requested && m_lastTraceNumber > 0) {
        const quint32 asked = m_lastTraceNumber + 1;
        const auto ahead = qint32(number - asked);
        bool retry = false;
        bool gap = false;
        if (index == 0 && ahead == 0) {
            // The trace asked for, from the answer or still from the earlier stream: the
            // samples of one trace number are the same either way.
        } else if (state != 0 && index != 0 && ahead >= 0 && m_waitCounter == 0) {
            // The answer began without its first block. Only the answer to this request says
            // so: an answer that starts before the trace asked for answers an earlier request,
            // and once this wait has asked again, the answer to the request before may still
            // be on its way. Those are waited out like the earlier stream; were each of their
            // blocks to ask again, every request would bring more requests.
            if (m_debug)
                debug(QStringLiteral("First block is lost in first trace after new request (channel %1)")
                          .arg(m_channelNumber));
            retry = true;
        } else if (state != 0 && index == 0 && ahead > 0) {
            // The unit answers from a later trace: it no longer holds the ones asked for.
            gap = true;
        } else {
            // The earlier stream, or the answer to an earlier request.
            if (elapsedSinceRequest() <= kRequestWaitMs) {
                if (m_debug)
                    debug(QStringLiteral("Wait for the first trace after new request (channel %1)")
                              .arg(m_channelNumber));
                return true;
            }
            if (m_debug)
                debug(QStringLiteral("Trace after new request waiting timeout (counter=%1, channel %2)")
                          .arg(m_waitCounter)
                          .arg(m_channelNumber));
            retry = true;
        }
        if (retry) {
            if (m_waitCounter < kMaxWaitRetries || m_clock() - m_waitSince < kGiveUpMs) {
                ++m_waitCounter;
                m_traceState = RequestNeeded;
                return false;
            }
            if (m_debug)
                debug(QStringLiteral("Trace lost cannot be fixed (channel %1)").arg(m_channelNumber));
            gap = true;
        }
        if (m_debug)
            debug(QStringLiteral("Stop trace waiting after request (channel %1)").arg(m_channelNumber));
        lost = state == 3;
        m_lastBlock = -1;
        if (gap) {
            // Whatever trace comes next is taken; the poller reports the numbers left out.
            m_newRequest = true;
            m_gapAccepted = true;
        }
    }

    m_waitCounter = 0;

    if (m_skipAfterLost) {
        if (index != 0) {
            if (m_debug)
                debug(QStringLiteral("Skip block after block lost (channel %1)").arg(m_channelNumber));
            return true;
        }
        m_skipAfterLost = false;
        m_lastBlock = -1;
    }

    // A block that was already taken (the unit or the network repeated it) is dropped, so a
    // trace never grows beyond its block count: a block of the trace in hand at or below the
    // last accepted index, any block of a completed trace waiting for delivery, and a later
    // block of the trace just delivered.
    const bool repeated =
        (number == m_traceNumber && m_lastBlock >= 0 && index <= m_lastBlock)
        || (number == m_traceNumber && m_traceState == TraceComplete)
        || (number == m_lastTraceNumber && m_lastTraceNumber != 0 && m_lastBlock == -1 && index != 0
            && !m_newRequest);
    if (repeated) {
        if (m_debug)
            debug(QStringLiteral("Repeated block %1 of trace %2 dropped (channel %3)")
                      .arg(index)
                      .arg(number)
                      .arg(m_channelNumber));
        return true;
    }

    if (!m_newRequest && index == 0) {
        const quint32 distance = number >= m_lastTraceNumber ? number - m_lastTraceNumber
                                                             : number - m_lastTraceNumber - 1;
        if (distance > 1) {
            if (m_debug)
                debug(QStringLiteral("Command 35 traces lost for channel %1 (current=%2 last=%3)")
                          .arg(m_channelNumber)
                          .arg(number)
                          .arg(m_lastTraceNumber));
            m_traceState = RequestNeeded;
            return false;
        }
    }

    // The block after the last one taken, but of another trace, ends the trace in hand as well:
    // appended, it would finish that trace with another one's samples.
    if (index != m_lastBlock + 1 || (index != 0 && number != m_traceNumber)) {
        if (m_debug)
            debug(QStringLiteral("Command 35 block lost for channel %1").arg(m_channelNumber));
        // Without its first block the trace has no header; a later block of another trace
        // than the one in hand means that trace's first block was lost as well.
        if (m_lastBlock == -1 || (index != 0 && number != m_traceNumber)) {
            debug(QStringLiteral("First block has been lost - request is needed"));
            m_skipAfterLost = true;
            m_traceState = RequestNeeded;
            return false;
        }
        if (index > m_lastBlock + 1) {
            const int missing = index - m_lastBlock - 1;
            const qsizetype from = kAnswerHeaderSize + qsizetype(m_lastBlock + 1) * kBlockDataSize;
            if (m_lastTrace.size() >= kAnswerHeaderSize + qsizetype(index) * kBlockDataSize) {
                if (m_debug)
                    debug(QStringLiteral("Append old data for %1 blocks to buffer").arg(missing));
                m_traceBuffer.append(m_lastTrace.constData() + from, qsizetype(missing) * kBlockDataSize);
            } else {
                if (m_debug)
                    debug(QStringLiteral("Append zero data for %1 blocks to buffer").arg(missing));
                m_traceBuffer.append(QByteArray(qsizetype(missing) * kBlockDataSize, '\0'));
            }
        }
        // Index 0 of a new trace while the last one is unfinished: that one is abandoned and
        // the buffer starts again below.
    }

    m_lastBlock = index;
    m_traceNumber = number;
    m_traceState = Receiving;

    if (index == 0) {
        m_traceBuffer = block.mid(8);
    } else {
        m_traceBuffer.append(block.constData() + kBlockDataOffset, dataBytes);
    }

    if (index == blockCount - 1) {
        m_lastAnswered = 35;
        m_lastBlock = -1;
        m_traceState = TraceComplete;
    }
    return true;
}

bool CABChannel::passesOver(const QByteArray &datagram) const
{
    // The same decisions as addTraceBlock's while it waits, from a few fixed bytes: a program
    // that fell behind gets through the stream it told the unit to leave as fast as it reads.
    if (m_traceState != Requested || datagram.size() <= kBlockDataOffset || readU8(datagram, 27) != m_channelNumber
        || !isTraceBlock(datagram))
        return false;
    const auto number = quint32(readU32(datagram, 13));
    if (m_newRequest)
        return number != 1;
    const int state = readU8(datagram, 25) >> 5;
    return m_lastTraceNumber > 0 && state == 0 && number != m_lastTraceNumber + 1
           && elapsedSinceRequest() <= kRequestWaitMs;
}

void CABChannel::discardTrace()
{
    m_traceState = Receiving;
    m_lastBlock = -1;
}

void CABChannel::deliverTrace()
{
    if (m_debug)
        debug(QStringLiteral("All blocks received for channel %2, buffer size=%1")
                  .arg(m_traceBuffer.size())
                  .arg(m_channelNumber));
    emit newUdpData(m_traceBuffer, m_channelNumber);
    m_lastTrace = m_traceBuffer;
    m_lastTraceNumber = m_traceNumber;
    m_newData = true;
    m_newRequest = false;
    m_gapAccepted = false;
    m_traceState = Receiving;
}

// ---------------------------------------------------------------------------------------
// Parameters the windows read

void CABChannel::setShift(int shift)
{
    const auto ptz0 = quint16(shift);
    const auto ptz0R = quint16(std::min(8 * int(ptz0), 255));
    // The recalculated value is what requests carry: it is stored last.
    m_ptz0 = ptz0;
    m_ptz0R = ptz0R;
    if (m_debug)
        debug(QStringLiteral("New PTZ0=%1, PTZ0_R=%2 (channel %3)").arg(ptz0).arg(ptz0R).arg(m_channelNumber));
}

int CABChannel::maxShift() const
{
    if (m_multipoint < 2)
        return 31;
    if (m_antennaType == 2 || m_antennaType == 26)
        return 1;
    return 3;
}

QString CABChannel::antennaName() const
{
    return antennaName(m_antennaType);
}

QString CABChannel::antennaName(int type) const
{
    if (type == 0)
        return QString();
    return m_types.name(type);
}

int CABChannel::sampleBlocks() const
{
    return (m_samples - 1) / 256 + 1;
}

void CABChannel::setChannelNumbers(int number, int next)
{
    m_channelNumber = number;
    m_nextChannel = next;
}

bool CABChannel::writeChannelInfo(CGpr2Writer &writer) const
{
    return writer.setChannelInfo(m_tall * m_tallStep * sampleBlocks(), m_types.headerValue(m_antennaType), m_ptz0.load(),
                                 m_ptz1.load(), m_types.name(m_antennaType), m_pqAdd);
}
