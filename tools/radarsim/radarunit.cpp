/*
 * Plays the unit's side of a UDP protocol, with faults injected on request. A datagram goes from
 * readPending() to handleRequest(), which answers through sendReply() or starts a stream that
 * streamTick() then feeds from a timer. Both paths end in emitDatagram(), where datagrams are
 * numbered and may be altered, lost, swapped or doubled, and writeOut() sends them to the peer of
 * the last valid request. The request counter selects faults per request, the datagram counter
 * faults per datagram. listen() has to succeed before requests can arrive.
 */
#include "radarunit.h"
#include "unitrequest.h"

#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <zlib.h>

namespace {

constexpr int kBlockHeader = 34;
constexpr int kBlockData = 1024;
constexpr int kMaxAnswerSamples = 16000;  // keeps a command-10 answer inside one UDP datagram
constexpr int kMaxBurst = 256;            // traces per stream tick when catching up
constexpr quint8 kTraceBlockKind = 0x35;  // byte 5 of a trace block: not one of the side kinds
constexpr quint8 kErrorCode = 15;

void set8(QByteArray &a, int at, int v)
{
    a[at] = char(v & 0xFF);
}

// Words go out low byte first: 0x1234 is stored as 34 12. The array must already reach past the
// last byte written.
void set16(QByteArray &a, int at, int v)
{
    set8(a, at, v);
    set8(a, at + 1, v >> 8);
}

void set32(QByteArray &a, int at, quint32 v)
{
    set16(a, at, int(v & 0xFFFF));
    set16(a, at + 2, int(v >> 16));
}

// A position past the end reads as 0, so fields that a short request leaves out count as zero in
// the callers. The cast to quint8 keeps bytes above 0x7F from turning negative.
int get8(const QByteArray &a, int at)
{
    return at < a.size() ? quint8(a[at]) : 0;
}

int get16(const QByteArray &a, int at)
{
    return get8(a, at) | (get8(a, at + 1) << 8);
}

quint32 get32(const QByteArray &a, int at)
{
    return quint32(get16(a, at)) | (quint32(get16(a, at + 2)) << 16);
}

QByteArray hex(const QByteArray &a)
{
    return a.toHex(' ').toUpper();
}

} // namespace

RadarUnit::RadarUnit(const SimOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_random(options.seed)
{
    m_clock.start();
    m_streamTimer = new QTimer(this);
    m_streamTimer->setTimerType(Qt::PreciseTimer);
    // The timer merely wakes the sender; the trace rate comes from the elapsed time measured in
    // streamTick(), so late or merged ticks do not slow the stream.
    m_streamTimer->setInterval(1);
    connect(m_streamTimer, &QTimer::timeout, this, &RadarUnit::streamTick);
    m_gpsTimer = new QTimer(this);
    connect(m_gpsTimer, &QTimer::timeout, this, &RadarUnit::gpsTick);
    m_odometer = options.odometerStart;
    m_odometerStep = options.odometerStep;
    m_synth.setWave(options.waveSamples);
    if (!options.traceLog.isEmpty()) {
        m_traceLog.setFileName(options.traceLog);
        // Unbuffered, so each trace line reaches the file at once and can be read while the
        // simulator runs. When the file can't be opened the unit still works: logTrace() returns
        // early.
        if (!m_traceLog.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            std::fprintf(stderr, "radarsim: cannot write %s\n", qPrintable(options.traceLog));
    }
}

// The distance runs back and forth when a reversal is set. From 0 with step 5 and a reversal after
// 3 traces it gives 5, 10, 15, then 10, 5, 0, then 5 again.
void RadarUnit::advanceOdometer()
{
    m_odometer += m_odometerStep;
    ++m_odometerTraces;
    if (m_options.odometerReverseAfter > 0 && m_odometerTraces % m_options.odometerReverseAfter == 0)
        m_odometerStep = -m_odometerStep;
}

// Writes channel, trace number and distance, plus the CRC-32 of the samples as eight hex digits if
// sums are on. The distance is logged unwrapped, and callers must have advanced it for this trace
// already.
void RadarUnit::logTrace(int channel, quint32 trace, const char *samples, int count)
{
    if (!m_traceLog.isOpen())
        return;
    QByteArray line = QByteArray::number(channel) + ' ' + QByteArray::number(trace) + ' '
                      + QByteArray::number(m_odometer);
    if (m_options.traceSums)
        line += ' ' + QByteArray::number(::crc32(0, reinterpret_cast<const Bytef *>(samples), uInt(2 * std::max(count, 0))), 16).rightJustified(8, '0');
    m_traceLog.write(line + '\n');
}

// Goes straight to emitDatagram(), so the faults of sendReply() that are tied to a request number
// do not touch these reports. They repeat the sequence number of the last command 37.
void RadarUnit::gpsTick()
{
    // The control unit reports its position by itself once GPS data were asked for.
    QByteArray p(13, '\0');
    set32(p, 0, quint32(qint32(55751244 + m_requests)));
    set32(p, 4, quint32(qint32(37618423 + (m_options.gpsMoving ? m_requests : 0))));
    set8(p, 12, 9);
    emitDatagram(answer(m_gpsSequence, 3, 0xA5, p));
}

bool RadarUnit::listen()
{
    m_socket = new QUdpSocket(this);
    // With port 0 the system picks a free port, which boundPort() then returns.
    if (!m_socket->bind(QHostAddress(QHostAddress::LocalHost), m_options.port)) {
        std::fprintf(stderr, "radarsim: cannot bind 127.0.0.1:%u: %s\n", unsigned(m_options.port),
                     qPrintable(m_socket->errorString()));
        return false;
    }
    // A deep send buffer lets a stream burst leave without blocking on the receiver.
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, QVariant(1 << 20));
    connect(m_socket, &QUdpSocket::readyRead, this, &RadarUnit::readPending);
    return true;
}

quint16 RadarUnit::boundPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

void RadarUnit::note(const QString &text) const
{
    if (!m_options.quiet)
        std::fprintf(stderr, "SIM %s\n", qPrintable(text));
}

bool RadarUnit::silent() const
{
    // A negative end time means that no silence is set.
    return m_silenceUntil >= 0 && m_clock.elapsed() < m_silenceUntil;
}

bool RadarUnit::chance(double rate)
{
    // A rate of zero returns before a number is drawn, so a fault that is switched off does not
    // shift the seeded random sequence of the others.
    if (rate <= 0.0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < rate;
}

void RadarUnit::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        QHostAddress from;
        quint16 port = 0;
        // The buffer takes the size of the waiting datagram, because readDatagram() discards
        // whatever does not fit.
        QByteArray request(int(m_socket->pendingDatagramSize()), '\0');
        const qint64 n = m_socket->readDatagram(request.data(), request.size(), &from, &port);
        if (n < 0)
            continue;
        request.resize(n);
        handleRequest(request, from, port);
    }
}

// ---------------------------------------------------------------------------------------

void RadarUnit::handleRequest(const QByteArray &request, const QHostAddress &from, quint16 port)
{
    // Handled before the counter, so an address change does not shift the request numbers that the
    // fault options refer to.
    if (takeChangeIp(request))
        return;
    // Malformed requests and those with a wrong sum are counted too: a request number in the
    // options means the order of arrival, not the order of answers.
    ++m_requests;
    // Every request is logged as it came, whatever follows; a load run asks for no log at all.
    if (!m_options.quiet)
        std::fprintf(stderr, "REQ %s\n", hex(request).constData());

    const UnitRequest read = UnitRequest::read(request);
    if (read.verdict == UnitRequest::Verdict::Malformed) {
        note(QStringLiteral("request %1 malformed, ignored").arg(m_requests));
        return;
    }
    if (read.verdict == UnitRequest::Verdict::WrongSum) {
        note(QStringLiteral("request %1 has a wrong sum, ignored").arg(m_requests));
        return;
    }

    // Set after the checks, so a bad datagram can't redirect the output. Replies still waiting on
    // a timer and a running stream also go to the new peer from here on.
    m_peer = from;
    m_peerPort = port;

    // The request that starts the silence falls into it and gets no answer itself. 2.5 seconds set
    // the end 2500 ms from now.
    if (m_options.silenceAtRequest == m_requests && m_options.silenceSeconds > 0) {
        m_silenceUntil = m_clock.elapsed() + qint64(m_options.silenceSeconds * 1000.0);
        note(QStringLiteral("silent for %1 s").arg(m_options.silenceSeconds));
    }
    if (silent()) {
        note(QStringLiteral("request %1 not answered (silence)").arg(m_requests));
        return;
    }

    const quint8 seq = read.sequence;
    const quint8 unit = read.unit;
    const int command = read.command;
    // Both device error answers come before the command switch, so the refused command changes no
    // state, and they bypass the short and late faults of sendReply().
    if (unit == 3 && m_options.unit.buError) {
        note(QStringLiteral("request %1 to the control unit answered with the device error").arg(m_requests));
        emitDatagram(answer(seq, unit, kErrorCode, QByteArray(1, '\0')));
        return;
    }
    if (m_options.deviceErrorAt.contains(m_requests)) {
        note(QStringLiteral("request %1 answered with the device error").arg(m_requests));
        emitDatagram(answer(seq, unit, kErrorCode, QByteArray(1, '\0')));
        return;
    }

    // Answers to everything but the trace commands carry the command answered, except on the
    // streaming unit, whose stream readers class them as "other command".
    const quint8 ack = m_options.streaming ? 0xF0 : quint8(command);
    switch (command) {
    case 11:
        // Kept for later: command 27 describes the channel selected here.
        m_selectedChannel = get8(request, 22);
        sendReply(answer(seq, unit, ack, QByteArray(1, char(m_selectedChannel))), command);
        break;
    case 27:
        // Two zero bytes precede the block, so in the aligned form offset 86 of the block is byte
        // 22 + 2 + 86 = 110 of the datagram.
        sendReply(answer(seq, unit, ack, QByteArray(2, '\0') + parameterBlock(unit)), command);
        break;
    case 2:
        sendReply(answer(seq, unit, ack, QByteArray(1, char(get16(request, 22)))), command);
        break;
    case 10:
        sendReply(traceAnswer(request), command);
        break;
    case 37: {
        QByteArray p(13, '\0');
        set32(p, 0, quint32(qint32(55751244)));   // 55.751244 N
        set32(p, 4, quint32(qint32(37618423 + (m_options.gpsMoving ? m_requests : 0))));   // 37.618423 E
        set8(p, 12, 9);
        sendReply(answer(seq, unit, 0xA5, p), command);
        // gpsTick() puts this number on the reports that follow by themselves.
        m_gpsSequence = seq;
        if (m_options.gpsIntervalMs > 0)
            m_gpsTimer->start(m_options.gpsIntervalMs);
        break;
    }
    case 38:
        sendReply(answer(seq, unit, 0x26, QByteArray(1, '\1')), command);
        break;
    case 4:
        // Clearing the flag as well as stopping the timer matters, since streamTick() tests the
        // flag before it sends.
        m_streaming = false;
        m_streamTimer->stop();
        m_gpsTimer->stop();
        sendReply(answer(seq, unit, ack, QByteArray(1, '\0')), command);
        break;
    case 35:
        // A streaming unit sends no separate answer to command 35; the trace blocks are the
        // response. An ordinary unit falls through to the error answer.
        if (m_options.streaming) {
            // With a delay of 20 and a spread of 30 a request takes effect after 20 to 50 ms, both
            // ends included.
            int delay = m_options.delay35Ms;
            if (m_options.delay35SpreadMs > 0) {
                // A congested link: each request takes its own time, and one sent later may
                // take effect first.
                delay += std::uniform_int_distribution<int>(0, m_options.delay35SpreadMs)(m_random);
            }
            // The lambda holds its own copy of the request, as the caller's array is gone when the
            // timer fires.
            if (delay > 0) {
                // A busy unit: the stream it was sending goes on until the request takes effect.
                QTimer::singleShot(delay, this, [this, request]() { startStream(request); });
                break;
            }
            startStream(request);
            break;
        }
        [[fallthrough]];
    default:
        note(QStringLiteral("command %1 unknown to this unit").arg(command));
        sendReply(answer(seq, unit, kErrorCode, QByteArray(1, '\0')), command);
        break;
    }
}

void RadarUnit::sendReply(QByteArray reply, int command)
{
    // The length word is rewritten to match the cut, (28 - 4) / 2 = 12, so the datagram is short
    // but agrees with its own length. The sum stays that of the full answer.
    if (m_options.tinyAt.contains(m_requests)) {
        note(QStringLiteral("request %1 answered with 28 bytes").arg(m_requests));
        reply.truncate(28);
        set16(reply, 2, (int(reply.size()) - 4) / 2);
    }
    int delay = 0;
    // A request listed as late gets 2300 ms even for command 38, whose own delay is then not
    // applied.
    if (m_options.lateAt.contains(m_requests)) {
        note(QStringLiteral("request %1 answered late").arg(m_requests));
        delay = 2300;
    } else if (command == 38 && m_options.delay38Ms > 0) {
        note(QStringLiteral("answer to command 38 delayed by %1 ms").arg(m_options.delay38Ms));
        delay = m_options.delay38Ms;
    }
    if (delay > 0) {
        // The datagram gets its number when it leaves, not when the request came, so anything sent
        // in the meantime has lower numbers.
        QTimer::singleShot(delay, this, [this, reply]() { emitDatagram(reply); });
        return;
    }
    emitDatagram(reply);
}

// Builds the answer in the aligned form and then shifts it. The order matters: the sum is taken at
// fixed offsets before the marker moves, and the length is written last because the shift, the
// trailer and the pad all change the size.
QByteArray RadarUnit::answer(quint8 sequence, quint8 unit, quint8 code, const QByteArray &parameters)
{
    // Aligned form: "GRA" at 13, code at 19, parameter count at 20, parameters from 22.
    QByteArray a(22, '\0');
    set8(a, 0, 8);
    set8(a, 1, sequence);
    for (int i = 6; i < 13; ++i)
        set8(a, i, ' ');
    a[13] = 'G';
    a[14] = 'R';
    a[15] = 'A';
    set8(a, 16, unit);
    set8(a, 19, code);
    set16(a, 20, int(parameters.size()));
    a += parameters;
    // The sum covers code, count and parameters, modulo 65536. Code 4 with a single zero parameter
    // gives 4 + 1 + 0 + 0 = 5.
    quint16 sum = 0;
    for (int i = 19; i < a.size(); ++i)
        sum = quint16(sum + quint8(a[i]));
    set16(a, 17, sum);

    // Units put the marker at 9, 13 or 15: the receiver realigns.
    int at = 13;
    if (m_options.align == QLatin1String("9"))
        at = 9;
    else if (m_options.align == QLatin1String("15"))
        at = 15;
    else if (m_options.align == QLatin1String("cycle"))
    {
        static const int turns[3] = {13, 9, 15};
        at = turns[m_alignTurn++ % 3];
    }
    // Bytes are removed or inserted right behind the length word, so the first four bytes stay in
    // place while the marker moves from 13 to 9 or 15. Both shifts are even and leave the parity
    // alone.
    if (at == 9)
        a.remove(4, 4);
    else if (at == 15)
        a.insert(4, QByteArray(2, '\x55'));

    // The length word counts 16-bit words, so a datagram has an even length: "END" closes
    // it with one more byte when needed, and a plain answer gets a zero pad.
    if (m_options.trailer)
        a += "END";
    if (a.size() % 2)
        a += '\0';
    // The first four bytes are not counted. One parameter makes 23 bytes, padded to 24, and a
    // length of 10; with the trailer it is 26 bytes and a length of 11.
    set16(a, 2, int((a.size() - 4) / 2));
    return a;
}

QByteArray RadarUnit::parameterBlock(quint8 unit) const
{
    // Offsets not written below stay zero.
    QByteArray b(256, '\0');
    const bool controlUnit = unit == 3;
    const int channel = m_selectedChannel;
    int type = 0;
    // Channels count from 1 and the type array from 0. A selected channel outside the configured
    // range reports type 255, which also keeps the index inside the array.
    if (!controlUnit)
        type = (channel >= 1 && channel <= m_options.channels) ? m_options.antennaType[channel - 1] : 255;
    set16(b, 0, type);
    set16(b, 86, controlUnit ? 0 : m_options.tall);
    set16(b, 88, m_options.ptz0);
    set16(b, 90, m_options.ptz1);
    set16(b, 92, m_options.multipoint);
    set16(b, 94, m_options.channels);
    set16(b, 96, controlUnit ? 0 : channel);
    set16(b, 98, m_options.channels == 2 ? 0x3 : 0x1);
    set16(b, 100, m_options.deviceType);
    set16(b, 104, m_options.streaming ? 0x4 : 0x0);
    set16(b, 108, m_options.maxSamples);
    set16(b, 110, m_options.streaming ? 0x6 : 0x0);
    set16(b, 118, 2000);
    set16(b, 120, 1);
    set8(b, 122, m_options.accVoltage);
    set8(b, 123, m_options.accState1);
    set8(b, 133, m_options.accState2);
    applyUnitProfile(m_options, b, controlUnit, channel);
    return b;
}

// Answers command 10 with one trace of one channel. The answer repeats the sequence and unit bytes
// of the request and carries code 10 even on a streaming unit.
QByteArray RadarUnit::traceAnswer(const QByteArray &request)
{
    const int channel = get16(request, 30);
    // The two halves of the count are not adjacent: 512 samples arrive as 0 in byte 27 and 2 in
    // byte 29.
    int samples = get8(request, 27) | (get8(request, 29) << 8);
    if (samples > kMaxAnswerSamples) {
        note(QStringLiteral("%1 samples asked, %2 sent").arg(samples).arg(kMaxAnswerSamples));
        samples = kMaxAnswerSamples;
    }
    // Applied after the limit on purpose, since 20480 is above it.
    if (m_options.hugeAt.contains(m_requests)) {
        note(QStringLiteral("request %1 answered with 20480 samples").arg(m_requests));
        samples = 20480;
    }
    const int sequence = get8(request, 1);
    // A new trace begins when channel 1 is asked with a new sequence number. A repeated request,
    // or one for the other channel, gets the same trace number and distance.
    if (channel == 1 && sequence != m_cycleSequence) {
        m_cycleSequence = sequence;
        ++m_cycle;
        advanceOdometer();
    }
    const quint32 trace = m_cycle;

    // Parameters: two bytes, the distance counter (16 bits, wrapping), the samples, three
    // locator magnitudes.
    QByteArray p(4 + 2 * samples + 6, '\0');
    // Only the low 16 bits fit: a distance of 65537 is sent as 1.
    set16(p, 2, int(quint64(m_odometer) & 0xFFFF));
    m_synth.render(channel, trace, samples, p.data() + 4);
    // Puts a second marker inside the samples, at their fifth byte, to test readers that search
    // for it. The replacement has the same length, so later offsets hold.
    if (m_options.plantMarker && samples >= 8)
        p.replace(4 + 4, 3, "GRA");
    set16(p, p.size() - 6, 500);
    set16(p, p.size() - 4, 600);
    set16(p, p.size() - 2, 700);
    // Overwrites the last three bytes, which are the high byte of the second magnitude and the
    // whole third one.
    if (m_options.plantTrailer)
        p.replace(p.size() - 3, 3, "END");
    logTrace(channel, trace, p.constData() + 4, samples);
    ++m_tracesSent;
    return answer(quint8(get8(request, 1)), quint8(get8(request, 16)), 10, p);
}

// ---------------------------------------------------------------------------------------
// Streaming unit

void RadarUnit::startStream(const QByteArray &request)
{
    const int n = std::clamp(get8(request, 22), 1, 2);
    m_streamChannelCount = n;
    for (int k = 0; k < n; ++k) {
        // Channel entries are five bytes apart, at 32 and 37. A number other than 1 or 2 falls
        // back to the entry's position.
        const int ch = get8(request, 32 + 5 * k);
        m_streamChannels[k] = (ch == 1 || ch == 2) ? ch : k + 1;
    }
    m_streamSamples = std::min(get16(request, 24), kMaxAnswerSamples);
    // A block holds 512 samples, rounded up: 512 need one block, 513 need two. Zero samples still
    // give one block, which carries the magnitudes.
    m_streamBlocks = std::max(1, (m_streamSamples + 511) / 512);
    const quint32 asked = get32(request, 28);
    // Zero asks for a fresh stream: numbering restarts at 1 and the record of what was sent is
    // forgotten.
    if (asked == 0) {
        m_nextTrace = 1;
        m_highestSent = 0;
        m_firstState = 0;
    } else {
        // A unit with a bounded memory starts from the oldest trace it still holds.
        quint32 first = asked;
        // With 1000 as the highest trace sent and a history of 100, traces 901 to 1000 are held.
        // Asking for 850 starts at 901; asking for 901 is a gap of 99 and is granted. The signed
        // 64-bit difference stays correct when the trace asked is ahead of the highest.
        if (m_options.history > 0 && qint64(m_highestSent) - qint64(asked) >= m_options.history) {
            first = quint32(qint64(m_highestSent) - m_options.history + 1);
            note(QStringLiteral("trace %1 asked, no longer held: from %2").arg(asked).arg(first));
        }
        // A trace sent before and asked again was lost on the way: it goes out marked as such.
        m_firstState = first <= m_highestSent ? 3 : 1;
        m_nextTrace = first;
    }
    note(QStringLiteral("stream from trace %1, %2 channel(s), %3 samples, %4 block(s), first state %5")
             .arg(m_nextTrace)
             .arg(n)
             .arg(m_streamSamples)
             .arg(m_streamBlocks)
             .arg(m_firstState));
    m_streaming = true;
    // Pacing counts from here, and the direct call of streamTick() below sends the first trace
    // without waiting for the timer.
    m_streamStartMs = m_clock.elapsed();
    m_streamSentSinceStart = 0;
    m_streamTimer->start();
    streamTick();
}

void RadarUnit::streamTick()
{
    if (!m_streaming)
        return;
    if (silent()) {
        // Restart the pacing after the silence instead of catching up on it.
        m_streamStartMs = m_clock.elapsed();
        m_streamSentSinceStart = 0;
        return;
    }
    // At 500 traces per second, 10 ms after the start 5 + 1 = 6 traces are due; with 4 sent, this
    // tick sends 2. A backlog above the burst limit is not lost, because later ticks compare with
    // the same start time.
    const qint64 due = qint64(double(m_clock.elapsed() - m_streamStartMs) * m_options.rate / 1000.0) + 1;
    qint64 burst = std::min<qint64>(due - m_streamSentSinceStart, kMaxBurst);
    // The flag is tested again for each trace because the trace limit clears it inside the loop.
    while (burst-- > 0 && m_streaming) {
        const quint32 trace = m_nextTrace++;
        // Once per trace, not per channel, so both channels of a trace carry the same distance.
        advanceOdometer();
        for (int k = 0; k < m_streamChannelCount; ++k)
            sendTraceBlocks(trace, m_streamChannels[k], m_firstState);
        // The state marks just the first trace after a start; the following ones carry 0.
        m_firstState = 0;
        // Traces sent again do not lower the mark, which startStream() uses to tell repeated
        // traces from new ones.
        if (trace > m_highestSent)
            m_highestSent = trace;
        ++m_streamSentSinceStart;
        ++m_tracesSent;
        if (m_options.maxTraces > 0 && ++m_streamTraces >= m_options.maxTraces) {
            m_streaming = false;
            m_streamTimer->stop();
            note(QStringLiteral("stream ended after %1 traces").arg(m_streamTraces));
        }
    }
}

void RadarUnit::sendTraceBlocks(quint32 trace, int channel, int state)
{
    const int dataBytes = m_streamBlocks * kBlockData;
    // Refilled with zeros for each trace, so space between the last sample and the magnitudes
    // holds nothing from the trace before.
    m_sampleBuffer.assign(size_t(dataBytes), 0);
    const int samples = std::min(m_streamSamples, dataBytes / 2);
    m_synth.render(channel, trace, samples, m_sampleBuffer.data());
    // The locator magnitudes close the trace's data.
    const int loc = dataBytes - 6;
    const quint16 locator[3] = {500, 600, 700};
    for (int i = 0; i < 3; ++i) {
        m_sampleBuffer[size_t(loc + 2 * i)] = char(locator[i] & 0xFF);
        m_sampleBuffer[size_t(loc + 2 * i + 1)] = char(locator[i] >> 8);
    }
    // Logged before the marker and trailer are planted, so the checksum does not include them.
    logTrace(channel, trace, m_sampleBuffer.data(), samples);

    for (int index = 0; index < m_streamBlocks; ++index) {
        QByteArray b(kBlockHeader + kBlockData, '\0');
        set8(b, 0, 8);
        // Counts datagrams, not traces, so the blocks of one trace have consecutive numbers; a
        // block's place in its trace is the index at byte 20.
        set8(b, 1, m_unitSequence++);
        set16(b, 2, (b.size() - 4) / 2);
        set8(b, 5, kTraceBlockKind);
        set32(b, 13, trace);
        set8(b, 19, m_streamBlocks);
        set8(b, 20, index);
        set32(b, 21, quint32(quint64(m_odometer) & 0xFFFFFFFFu));
        // The state sits in the top three bits and bit 3 is set: state 3 gives 0x68, state 1 gives
        // 0x28, state 0 gives 0x08.
        set8(b, 25, (state << 5) | (1 << 3));
        set8(b, 26, m_options.accVoltage);
        set8(b, 27, channel);
        set8(b, 29, 0x5A);
        set8(b, 30, m_options.accState1);
        set8(b, 31, m_options.accState2);
        std::memcpy(b.data() + kBlockHeader, m_sampleBuffer.data() + size_t(index) * kBlockData, kBlockData);
        if (m_options.plantMarker) {
            // The marker with a side-answer kind six bytes on: a reader that looks for the
            // marker in the data would class this block as a GPS answer.
            b.replace(kBlockHeader + 4, 3, "GRA");
            set8(b, kBlockHeader + 10, 0xA5);
        }
        if (m_options.plantTrailer)
            b.replace(b.size() - 3, 3, "END");
        emitDatagram(b);
    }
}

// ---------------------------------------------------------------------------------------
// Output with faults

void RadarUnit::emitDatagram(QByteArray datagram)
{
    // Counted before any fault, so dropped datagrams keep their number and are in the total, while
    // a duplicate adds nothing.
    const qint64 number = ++m_datagramsSent;
    // The length word is left as it was, so it no longer agrees with the real size.
    if (m_options.oversizeAt.contains(int(number))) {
        note(QStringLiteral("datagram %1 sent two bytes too long").arg(number));
        datagram += QByteArray(2, '\x77');
    } else if (m_options.undersizeAt.contains(int(number))) {
        note(QStringLiteral("datagram %1 sent two bytes too short").arg(number));
        datagram.chop(2);
    }
    if (m_options.foreignAt.contains(int(number))) {
        // Another program on the machine sends to the same port: same bytes, another source.
        if (!m_foreign) {
            // Created at the first use and then kept, so all foreign datagrams of a run come from
            // one port.
            m_foreign = new QUdpSocket(this);
            m_foreign->bind(QHostAddress(QHostAddress::LocalHost), 0);
        }
        note(QStringLiteral("datagram %1 sent from port %2").arg(number).arg(m_foreign->localPort()));
        if (m_peerPort != 0)
            m_foreign->writeDatagram(datagram, m_peer, m_peerPort);
        return;
    }
    if (chance(m_options.dropRate)) {
        note(QStringLiteral("datagram %1 dropped").arg(number));
        return;
    }
    // One datagram at most is held. If 7 is held, 8 goes straight out and 7 follows it.
    if (m_held.isEmpty() && chance(m_options.reorderRate)) {
        note(QStringLiteral("datagram %1 held back").arg(number));
        m_held = datagram;
        // It goes out after the next datagram, or a moment later when none follows.
        QTimer::singleShot(5, this, &RadarUnit::flushHeld);
        return;
    }
    writeOut(datagram);
    if (chance(m_options.duplicateRate)) {
        note(QStringLiteral("datagram %1 duplicated").arg(number));
        writeOut(datagram);
    }
    flushHeld();
}

void RadarUnit::flushHeld()
{
    // Reached both from the timer and after the next datagram; whichever comes second finds
    // nothing left, so the datagram is not sent twice.
    if (m_held.isEmpty())
        return;
    const QByteArray held = m_held;
    m_held.clear();
    writeOut(held);
}

void RadarUnit::writeOut(const QByteArray &datagram)
{
    // No valid request has come yet, so there is nobody to send to.
    if (m_peerPort == 0)
        return;
    // A failed send is noted and not repeated; to the receiver it looks like a lost datagram.
    if (m_socket->writeDatagram(datagram, m_peer, m_peerPort) != datagram.size())
        note(QStringLiteral("send failed: %1").arg(m_socket->errorString()));
}

bool RadarUnit::takeChangeIp(const QByteArray &datagram) const
{
    const QString address = changeIpAddress(datagram);
    // An empty address means this is some other datagram, which handleRequest() then treats as a
    // normal request.
    if (address.isEmpty())
        return false;
    // Logged whatever --quiet says: the launcher's tests count them.
    std::fprintf(stderr, "CHANGEIP %s\n", qPrintable(address));
    return true;
}
