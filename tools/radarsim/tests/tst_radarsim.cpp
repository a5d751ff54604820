// The product's radar codec (scan/core) against the simulated radar unit, run as a separate
// process on a free loopback port: every request the codec builds must reach the unit as sent,
// and every answer the unit gives must be taken by the codec as the unit meant it.

#include "abchannel.h"
#include "simulatorprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

constexpr quint16 kTagBase = 0x7A00;

// The test's own end of the link: what the poller does, on a plain socket.
class Link
{
public:
    explicit Link(quint16 simPort) : m_port(simPort)
    {
        m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(262144));
    }

    void send(const QByteArray &request)
    {
        QCOMPARE(m_socket.writeDatagram(request, QHostAddress(QHostAddress::LocalHost), m_port), qint64(request.size()));
        sent << request;
    }

    // The next datagram, or an empty array after `timeoutMs`.
    QByteArray receive(int timeoutMs)
    {
        if (!m_socket.hasPendingDatagrams() && !m_socket.waitForReadyRead(timeoutMs))
            return {};
        if (!m_socket.hasPendingDatagrams())
            return {};
        return m_socket.receiveDatagram().data();
    }

    // The answer to `request`: this unit repeats the request's sequence number at byte 1, so a
    // repeated or late answer to an earlier request is passed over. (The codec itself has no
    // way to match answers: an ordinary unit's repeated trace answer would be filed under the
    // channel asked next, which the channel tags make visible.)
    QByteArray receiveFor(const QByteArray &request, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const QByteArray d = receive(int(timeoutMs - t.elapsed()));
            if (d.isEmpty())
                return d;
            if (d.size() > 1 && d[1] == request[1])
                return d;
            ++stale;
        }
        return {};
    }

    // Datagrams still waiting from earlier requests are dropped before a new request.
    int discardPending()
    {
        int n = 0;
        while (m_socket.hasPendingDatagrams()) {
            m_socket.receiveDatagram();
            ++n;
        }
        return n;
    }

    // Datagrams the kernel dropped because this socket's buffer was full: a test process kept
    // from running on a loaded machine loses them however clean the unit's stream was.
    qint64 kernelDrops() const
    {
        QFile table(QStringLiteral("/proc/net/udp"));
        if (!table.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray local = ':' + QByteArray::number(m_socket.localPort(), 16).toUpper().rightJustified(4, '0');
        const QList<QByteArray> lines = table.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 12 && fields[1].startsWith("0100007F") && fields[1].endsWith(local))
                return fields.last().toLongLong();
        }
        return 0;
    }

    QList<QByteArray> sent;
    int stale = 0;

private:
    QUdpSocket m_socket;
    quint16 m_port;
};

struct Tally
{
    QMap<int, int> errors;  // error code -> count
    int timeouts = 0;
    int reRequests = 0;
    int lostResent = 0;
    int passedOverSizeErrors = 0;
};

quint16 sampleAt(const QByteArray &trace, int index)
{
    return CChannel::readU16(trace, 26 + 2 * index);
}

// Runs one channel's initialisation dialogue to the end (or gives up after `maxTurns`).
bool initialise(Link &link, CABChannel &channel, Tally &tally, int maxTurns = 60)
{
    QByteArray request;
    for (int turn = 0; turn < maxTurns && !channel.isInitialized(); ++turn) {
        link.discardPending();
        channel.nextCommand(request);
        link.send(request);
        const QByteArray answer = link.receiveFor(request, 300);
        if (answer.isEmpty()) {
            ++tally.timeouts;
            continue;
        }
        if (!channel.parseAnswer(answer))
            ++tally.errors[channel.errorCode()];
    }
    return channel.isInitialized();
}

} // namespace

class TestRadarSim : public QObject
{
    Q_OBJECT

private slots:
    void ordinaryUnit_data();
    void ordinaryUnit();
    void channelNotConnected();
    void quietUnit();
    void sideRequests();
    void deviceTestDialogue();
    void streamingUnit_data();
    void streamingUnit();
    void badArguments();
};

void TestRadarSim::ordinaryUnit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QList<int>>("expectedErrors");

    QTest::newRow("one channel") << QStringList{"--type1", "5", "--tall", "100"} << 1 << 511 << QList<int>{};
    QTest::newRow("two channels, realigned answers with trailers")
        << QStringList{"--channels", "2", "--type1", "12", "--type2", "3", "--tall", "50", "--align", "cycle",
                       "--trailer"}
        << 2 << 300 << QList<int>{};
    QTest::newRow("two channels, faults")
        << QStringList{"--channels", "2", "--type1", "12", "--type2", "23", "--tall", "80", "--drop", "0.15",
                       "--duplicate", "0.15", "--reorder", "0.1", "--device-error-at", "2,11", "--oversize-at",
                       "4", "--undersize-at", "9", "--plant-marker", "--align", "cycle", "--seed", "7"}
        << 2 << 511 << QList<int>{1, 3};
    QTest::newRow("silence") << QStringList{"--type1", "1", "--tall", "400", "--silence", "1", "--silence-at", "6"}
                             << 1 << 256 << QList<int>{};
}

void TestRadarSim::ordinaryUnit()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, channels);
    QFETCH(int, samples);
    QFETCH(QList<int>, expectedErrors);

    Simulator sim;
    QVERIFY(sim.start(arguments));
    Link link(sim.port);
    Tally tally;

    std::unique_ptr<CABChannel> ch[2];
    for (int k = 0; k < channels; ++k) {
        ch[k] = std::make_unique<CABChannel>(samples, false, 15);
        ch[k]->setChannelNumbers(k + 1, k + 1 < channels ? k + 2 : 1);
        ch[k]->setTallStep(1);
        ch[k]->setPqAdd(2);
    }
    for (int k = 0; k < channels; ++k)
        QVERIFY(initialise(link, *ch[k], tally));

    // The parameter blocks are the ones the unit was told to serve.
    const int types[2] = {int(arguments.contains("--type1") ? arguments[arguments.indexOf("--type1") + 1].toInt() : 5),
                          int(arguments.contains("--type2") ? arguments[arguments.indexOf("--type2") + 1].toInt() : 5)};
    const int tall = arguments[arguments.indexOf("--tall") + 1].toInt();
    for (int k = 0; k < channels; ++k) {
        QCOMPARE(int(ch[k]->antennaType()), types[k]);
        QCOMPARE(int(ch[k]->tall()), tall);
        QCOMPARE(ch[k]->channelsCount(), channels);
        QCOMPARE(ch[k]->coefficients().size(), 128);
        QCOMPARE(ch[k]->ptz0R(), quint16(16));
    }

    // Command-10 cycles: each answer is one whole trace of the channel that asked.
    QList<QByteArray> traces[2];
    for (int k = 0; k < channels; ++k)
        QObject::connect(ch[k].get(), &CABChannel::newUdpData, [&traces](const QByteArray &t, int c) {
            traces[c - 1] << t;
        });
    QByteArray request;
    for (int cycle = 0; cycle < 25; ++cycle) {
        for (int k = 0; k < channels; ++k) {
            const qsizetype before = traces[k].size();
            for (int turn = 0; turn < 20 && traces[k].size() == before; ++turn) {
                link.discardPending();
                ch[k]->nextCommand(request);
                link.send(request);
                const QByteArray answer = link.receiveFor(request, 300);
                if (answer.isEmpty())
                    ++tally.timeouts;
                else if (!ch[k]->parseAnswer(answer))
                    ++tally.errors[ch[k]->errorCode()];
            }
            QCOMPARE(traces[k].size(), before + 1);
        }
    }
    for (int k = 0; k < channels; ++k) {
        quint16 lastTag = 0;
        for (const QByteArray &t : traces[k]) {
            QCOMPARE(t.size(), 26 + 2 * samples + 6);
            QCOMPARE((t.size() - 32) / 2, samples);
            QCOMPARE(t.mid(13, 3), QByteArray("GRA"));
            QCOMPARE(sampleAt(t, 0), quint16(kTagBase + k + 1));
            // Every trace is a new one of this channel (the unit numbers them per channel).
            QVERIFY(sampleAt(t, 1) > lastTag);
            lastTag = sampleAt(t, 1);
            QCOMPARE(CChannel::readU16(t, t.size() - 2), quint16(700));
        }
        QCOMPARE(ch[k]->lastTraceData(), traces[k].last());
    }

    const QStringList log = sim.stop();
    QCOMPARE(Simulator::requests(log), link.sent);
    for (int code : expectedErrors)
        QVERIFY2(tally.errors.value(code) > 0, qPrintable(QStringLiteral("no rejection with code %1").arg(code)));
    if (expectedErrors.isEmpty() && !arguments.contains("--silence"))
        QVERIFY(tally.errors.isEmpty());
    if (arguments.contains("--silence"))
        QVERIFY(tally.timeouts >= 3);
}

void TestRadarSim::channelNotConnected()
{
    Simulator sim;
    QVERIFY(sim.start({"--channels", "2", "--type1", "7", "--not-connected", "2"}));
    Link link(sim.port);
    Tally tally;
    CABChannel one(511, false, 15), two(511, false, 15);
    one.setChannelNumbers(1, 2);
    two.setChannelNumbers(2, 1);
    QVERIFY(initialise(link, one, tally));
    QVERIFY(!initialise(link, two, tally, 8));
    QVERIFY(!two.paramsReceived());
    QCOMPARE(two.errorCode(), 4);
    QCOMPARE(tally.errors.value(4), 7);  // every 27 after the first 11
    QCOMPARE(two.lastCommand(), 27);
    QCOMPARE(Simulator::requests(sim.stop()), link.sent);
}

void TestRadarSim::quietUnit()
{
    // A unit for long runs: it answers as ever, loses what it is told to, and writes a line when
    // it starts and one when it ends, nothing per request (a line per request would grow by
    // gigabytes a day).
    Simulator sim;
    QVERIFY(sim.start({"--quiet", "--drop", "0.3", "--seed", "3"}));
    Link link(sim.port);
    Tally tally;
    CABChannel c(511, false, 15);
    QVERIFY(initialise(link, c, tally));
    QVERIFY(tally.timeouts > 0);
    QVERIFY(link.sent.size() > 5);
    const QStringList log = sim.stop();
    QVERIFY2(log.size() == 2 && log[0].startsWith(QLatin1String("SIM listening on ")) && log[1].startsWith(QLatin1String("SIM sent ")),
             qPrintable(log.mid(0, 5).join(QLatin1Char('\n'))));
}

void TestRadarSim::sideRequests()
{
    Simulator sim;
    QVERIFY(sim.start({"--align", "15", "--trailer"}));
    Link link(sim.port);
    Tally tally;
    CABChannel c(511, false, 15);
    QVERIFY(initialise(link, c, tally));

    QByteArray request;
    c.prepareCommand37(request, 3, 1);
    link.send(request);
    QVERIFY(c.parseAnswer(link.receive(1000)));
    QVERIFY(c.sideAnswer());
    QVERIFY(c.newGpsFix());
    QCOMPARE(c.gpsLatitude(), 55.751244);
    QCOMPARE(c.gpsLongitude(), 37.618423);
    QCOMPARE(c.gpsSatellites(), 9);

    c.prepareCommand38(request, 1, 2, 0x0001);
    link.send(request);
    QVERIFY(c.parseAnswer(link.receive(1000)));
    QVERIFY(c.sideAnswer());
    QCOMPARE(c.lastAnswered(), 2);

    c.prepareCommand4(request);
    link.send(request);
    QVERIFY(c.parseAnswer(link.receive(1000)));
    QCOMPARE(Simulator::requests(sim.stop()), link.sent);
}

void TestRadarSim::deviceTestDialogue()
{
    // The launcher's turns: change-IP broadcasts, the control unit's block, then per channel
    // command 11 and the antenna unit's block.
    Simulator sim;
    QVERIFY(sim.start({"--channels", "2", "--type1", "14", "--type2", "24", "--acc", "120,150,101", "--streaming"}));
    Link link(sim.port);
    CABChannel c(256, false, 15, CABChannel::Role::DeviceTest);
    c.setChannelNumbers(1, 1);

    link.send(c.prepareChangeIPCommand(QStringLiteral("127.0.0.1")));
    QVERIFY(link.receive(200).isEmpty());

    QByteArray request;
    c.prepareCommand27(request, 3);
    link.send(request);
    QVERIFY(c.parseAnswer(link.receive(1000)));
    QCOMPARE(c.lastAnswered(), 27);
    QCOMPARE(c.channelsCount(), 2);
    QCOMPARE(c.abState() & 0x4, 0x4);  // all parts of a streaming unit report it

    const int types[2] = {14, 24};
    for (int channel : {1, 2}) {
        c.prepareCommand11(request, channel);
        link.send(request);
        QVERIFY(c.parseAnswer(link.receive(1000)));
        QCOMPARE(c.lastAnswered(), 11);
        c.prepareCommand27(request, 1);
        link.send(request);
        QVERIFY(c.parseAnswer(link.receive(1000)));
        QCOMPARE(int(c.antennaType()), types[channel - 1]);
        QCOMPARE(c.antennaName(c.antennaType()), channel == 1 ? QStringLiteral("ANT-29") : QStringLiteral("ANT-20"));
        QCOMPARE(c.accVoltage1(), 120);
        QCOMPARE(c.accState1(), 150);  // the launcher keeps what the unit reported
        QCOMPARE(c.accState2(), 101);
    }
    const QStringList log = sim.stop();
    // The change-IP request is logged for what it asks, not as a request.
    QCOMPARE(Simulator::requests(log), link.sent.mid(1));
    QVERIFY(log.contains(QStringLiteral("CHANGEIP 127.0.0.1")));
}

void TestRadarSim::streamingUnit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("faults");

    QTest::newRow("one channel, 511 samples") << QStringList{"--rate", "300"} << 1 << 511 << false;
    QTest::newRow("two channels, 512 samples") << QStringList{"--channels", "2", "--rate", "300"} << 2 << 512 << false;
    QTest::newRow("two channels, 1500 samples, markers in samples")
        << QStringList{"--channels", "2", "--rate", "300", "--plant-marker"} << 2 << 1500 << false;
    QTest::newRow("two channels, drops, repeats and reorders")
        << QStringList{"--channels", "2", "--rate", "500", "--drop", "0.01", "--duplicate", "0.05", "--reorder",
                       "0.05", "--plant-marker", "--seed", "3"}
        << 2 << 1024 << true;
    QTest::newRow("two channels, device error, bad sizes and silence")
        << QStringList{"--channels", "2", "--rate", "500", "--device-error-at", "9", "--oversize-at", "40",
                       "--undersize-at", "61", "--silence", "0.8", "--silence-at", "11"}
        << 2 << 512 << true;
}

void TestRadarSim::streamingUnit()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, channels);
    QFETCH(int, samples);
    QFETCH(bool, faults);

    Simulator sim;
    QVERIFY(sim.start(QStringList{"--streaming"} + arguments));
    Link link(sim.port);
    Tally tally;

    std::unique_ptr<CABChannel> ch[2];
    QList<QByteArray> traces[2];
    for (int k = 0; k < channels; ++k) {
        ch[k] = std::make_unique<CABChannel>(samples, qEnvironmentVariableIsSet("VX_TRACE"), 15);
        ch[k]->setDumpDatagrams(false);
        QObject::connect(ch[k].get(), &CABChannel::writeDebugLog, [](const QString &t, int) { qDebug("%s", qPrintable(t)); });
        ch[k]->setChannelNumbers(k + 1, k + 1 < channels ? k + 2 : 1);
        QObject::connect(ch[k].get(), &CABChannel::newUdpData, [&traces](const QByteArray &t, int c) {
            traces[c - 1] << t;
        });
    }
    for (int k = 0; k < channels; ++k)
        QVERIFY(initialise(link, *ch[k], tally));
    const int rejectedDuringInit = tally.errors.value(3);

    // The poller's stream loop and its rules: every datagram goes to every channel; a set is
    // handed on once every channel completed the same trace, the one after the last set unless
    // a channel gave up waiting for it; a trace handed on already is dropped; the unit is asked
    // again when a channel needs it, when the channels completed different traces or a later
    // one than the next, and when nothing comes for a while; a request asks for the first
    // trace not handed on.
    quint32 handedOn = 0;
    bool handedValid = false;
    auto request35 = [&](bool newRequest) {
        QByteArray request;
        for (int k = 0; k < channels; ++k)
            ch[k]->prepareCommand35(request, channels, newRequest);
        if (newRequest) {
            handedValid = false;
        } else if (handedValid && quint32(CChannel::readU32(request, 28)) != handedOn + 1) {
            qToLittleEndian<quint32>(handedOn + 1, request.data() + 28);
            ch[0]->setChecksum(request);
        }
        link.send(request);
    };
    auto reRequest = [&] {
        ++tally.reRequests;
        request35(false);
    };

    const int target = 300;
    link.discardPending();
    request35(true);
    QElapsedTimer deadline;
    deadline.start();
    QList<quint32> deliveredNumbers;
    while (traces[0].size() < target && deadline.elapsed() < 20000) {
        const QByteArray d = link.receive(500);
        if (d.isEmpty()) {
            ++tally.timeouts;
            request35(false);
            continue;
        }
        // As the poller does: the stream the unit was told to leave is passed over unhandled,
        // or every late block of it would ask again and flood the unit with requests.
        bool passedOver = false;
        for (int k = 0; k < channels; ++k)
            passedOver |= ch[k]->passesOver(d);
        if (passedOver) {
            // A datagram of the left stream is not parsed; one whose length disagrees with the
            // length it states is still counted, as the faults asked for may fall there.
            if (d.size() >= 4 && (quint8(d[3]) * 256 + quint8(d[2]) + 2) * 2 != d.size())
                ++tally.passedOverSizeErrors;
            continue;
        }
        if (!ch[0]->parseAnswer(d)) {
            ++tally.errors[ch[0]->errorCode()];
            continue;
        }
        bool anyLost = false;
        for (int k = 0; k < channels; ++k) {
            bool lost = false;
            ch[k]->addTraceBlock(d, lost);
            anyLost |= lost;
        }
        tally.lostResent += anyLost;
        bool complete = true, needed = false;
        for (int k = 0; k < channels; ++k) {
            if (ch[k]->traceState() == CABChannel::TraceComplete && handedValid
                && qint32(ch[k]->traceNumber() - handedOn) <= 0)
                ch[k]->discardTrace();
            complete &= ch[k]->traceState() == CABChannel::TraceComplete;
            needed |= ch[k]->traceState() == CABChannel::RequestNeeded;
        }
        if (complete) {
            const quint32 number = ch[0]->traceNumber();
            bool same = true, gapAccepted = false;
            for (int k = 0; k < channels; ++k) {
                same &= ch[k]->traceNumber() == number;
                gapAccepted |= ch[k]->gapAccepted();
            }
            const bool gap = handedValid && number != handedOn + 1;
            if (same && (!gap || gapAccepted)) {
                deliveredNumbers << number;
                handedOn = number;
                handedValid = true;
                for (int k = 0; k < channels; ++k)
                    ch[k]->deliverTrace();
            } else {
                if (same)
                    for (int k = 0; k < channels; ++k)
                        ch[k]->discardTrace();
                reRequest();
            }
        } else if (needed) {
            reRequest();
        }
    }
    const qint64 streamMs = deadline.elapsed();
    QByteArray stop;
    ch[0]->prepareCommand4(stop);
    link.send(stop);
    const QStringList log = sim.stop();
    // Without faults the stream is clean unless this process lost datagrams itself.
    const qint64 dropped = link.kernelDrops();
    const bool clean = !faults && dropped == 0;
    if (!faults && !clean)
        qWarning("%lld datagrams dropped by this test's own socket: checked as a stream with losses", dropped);

    QVERIFY2(traces[0].size() >= target,
             qPrintable(QStringLiteral("%1 traces, %2 re-requests, %3 timeouts")
                            .arg(traces[0].size())
                            .arg(tally.reRequests)
                            .arg(tally.timeouts)));
    const int blocks = (samples + 511) / 512;
    for (int k = 0; k < channels; ++k) {
        QCOMPARE(traces[k].size(), traces[0].size());
        quint32 last = 0;
        for (int i = 0; i < traces[k].size(); ++i) {
            const QByteArray &t = traces[k][i];
            // Whole traces of the right channel, never grown by a repeated block.
            QCOMPARE(t.size(), 26 + blocks * 1024);
            QCOMPARE(int(CChannel::readU8(t, 19)), k + 1);
            QCOMPARE(sampleAt(t, 0), quint16(kTagBase + k + 1));
            const auto number = quint32(CChannel::readU32(t, 5));
            QCOMPARE(sampleAt(t, 1), quint16(number & 0xFFFF));
            // Channels pair up trace by trace, and no trace comes twice.
            QCOMPARE(number, deliveredNumbers[i]);
            QVERIFY2(number > last, qPrintable(QStringLiteral("trace %1 after %2").arg(number).arg(last)));
            last = number;
            QCOMPARE(CChannel::readU16(t, t.size() - 2), quint16(700));
        }
    }
    // Losses are asked for again a few times a second at most, never once per late block.
    QVERIFY2(link.sent.size() < traces[0].size(), qPrintable(QString::number(link.sent.size())));
    // Each datagram the unit or this socket lost, held back, repeated or spoilt costs at most
    // the request that asks for what it took and the one that leaves a late answer; besides,
    // each channel asks again at most once per 250 ms that it waits in vain.
    static const QRegularExpression faultNote(QStringLiteral(
        "^SIM (datagram \\d+ (dropped|held back|duplicated|sent two bytes too (long|short))"
        "|request \\d+ answered with the device error)$"));
    qint64 faultsSent = dropped;
    for (const QString &line : log)
        faultsSent += faultNote.match(line).hasMatch();
    const qint64 reRequestBound = 2 * faultsSent + channels * streamMs / 250;
    QVERIFY2(tally.reRequests <= reRequestBound,
             qPrintable(QStringLiteral("%1 re-requests in %2 ms for %3 faults").arg(tally.reRequests).arg(streamMs).arg(faultsSent)));
    QCOMPARE(Simulator::requests(log), link.sent);
    if (faults) {
        QVERIFY(tally.reRequests + tally.timeouts > 0);
    } else if (clean) {
        // A clean stream: traces 1, 2, 3, ... and nothing asked again.
        QCOMPARE(tally.reRequests, 0);
        QCOMPARE(deliveredNumbers.first(), 1u);
        QCOMPARE(deliveredNumbers.last(), quint32(deliveredNumbers.size()));
    }
    if (arguments.contains("--device-error-at"))
        QVERIFY(tally.errors.value(3) > rejectedDuringInit);
    if (arguments.contains("--oversize-at"))
        QVERIFY2(tally.errors.value(1) + tally.passedOverSizeErrors >= 2,
                 qPrintable(QStringLiteral("%1 parsed, %2 passed over").arg(tally.errors.value(1)).arg(tally.passedOverSizeErrors)));
}

void TestRadarSim::badArguments()
{
    for (const QStringList &args : {QStringList{"--channels", "3"}, QStringList{"--drop", "2"},
                                    QStringList{"--align", "10"}, QStringList{"--port", "70000"},
                                    QStringList{"--history", "-1"}, QStringList{"--delay-35", "soon"},
                                    QStringList{"--delay-35-spread", "-5"}}) {
        QProcess p;
        p.start(QStringLiteral(VX_RADARSIM), args);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(!p.readAllStandardError().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestRadarSim)
#include "tst_radarsim.moc"
