// The polling thread with its device poller, run for real against the simulated radar unit:
// a separate process on a free loopback port, whose request log and trace tags tell what the
// poller asked for and what it handed on. The test host stands in for the application object.

#include "abchannel.h"
#include "simulatorprocess.h"
#include "devpoller.h"
#include "pollerhost.h"
#include "pollingthread.h"
#include "statustable.h"
#include "unitstall.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <limits>
#include <memory>

namespace {

constexpr quint16 kTagBase = 0x7A00;

int command(const QByteArray &request)
{
    return request.size() > 19 ? quint8(request[19]) : -1;
}

// One set as the trace processing saw it: per channel the channel tag, the trace number tag,
// the size and the last three bytes of the trace.
struct Set
{
    quint16 tag[2] = {0, 0};
    quint16 number[2] = {0, 0};
    qsizetype size[2] = {0, 0};
    QByteArray tail[2];
    quint32 odometer = 0;  // channel 1's distance counter
};

struct LogLine
{
    qint64 ms;
    QString text;
};

class TestHost : public QObject, public PollerHost
{
    Q_OBJECT

public:
    TestHost(int samples, int channels, bool zur3)
        : m_channels(channels), m_zur3(zur3), m_one(samples, true, 15), m_two(samples, true, 15)
    {
        m_clock.start();
        m_one.setChannelNumbers(1, 2);
        m_two.setChannelNumbers(2, 3);
        for (CABChannel *c : {&m_one, &m_two}) {
            c->setTallStep(1);
            c->setPqAdd(1);
            c->setDumpDatagrams(false);
            connect(c, &CABChannel::writeErrorLog, this, &TestHost::record, Qt::DirectConnection);
            connect(c, &CABChannel::writeInfoLog, this, &TestHost::record, Qt::DirectConnection);
            connect(c, &CABChannel::writeDebugLog, this, &TestHost::recordDebug, Qt::DirectConnection);
        }
    }

    void attach(CPollingThread &thread)
    {
        connect(&thread, &CPollingThread::setErrorLogMessage, this, &TestHost::record, Qt::DirectConnection);
        connect(&thread, &CPollingThread::setInfoLogMessage, this, &TestHost::record, Qt::DirectConnection);
        connect(&thread, &CPollingThread::setDebugLogMessage, this, &TestHost::recordDebug, Qt::DirectConnection);
        connect(&thread, &CPollingThread::showErrorMessage, this, &TestHost::recordShown, Qt::DirectConnection);
    }

    CABChannel *channel(int number) override { return number == 2 ? &m_two : &m_one; }
    int channelsCount() const override { return m_channels; }
    CStatusTable &statusTable() override { return m_status; }
    bool isZur3() const override { return m_zur3; }
    bool debugLog() const override { return debugOn; }
    bool gpsOnControlUnit() const override { return gpsOnBu; }
    quint32 odometerMask() const override { return odometer; }
    int gpsType() const override { return 1; }
    int dispSensorType() const override { return 0; }
    bool quitStarted() const override { return false; }
    void setPollingStarted(bool on) override { pollingStarted = on; }
    void setRadarInitialised(bool on) override { initialised = on; }
    void setTiPresent(bool) override {}
    quint32 reRequestCount() const override { return m_reRequests; }
    void setReRequestCount(quint32 value) override { m_reRequests = value; }
    quint32 fixedLossCount() const override { return m_fixed; }
    void setFixedLossCount(quint32 value) override { m_fixed = value; }
    void writeDebugLog(const QString &text, int module) override { recordDebug(text, module); }
    void openSerialLinks(CDevPoller &) override { openedOn = QThread::currentThread(); }
    void closeSerialLinks(CDevPoller &) override { closedOn = QThread::currentThread(); }
    void publishGpsPosition(CDevPoller &, double, double, int) override { ++gpsFixes; }

    void processTraces(CDevPoller &) override
    {
        Set s;
        for (int k = 0; k < m_channels; ++k) {
            const QByteArray t = channel(k + 1)->lastTraceData();
            s.tag[k] = CChannel::readU16(t, 26);
            s.number[k] = CChannel::readU16(t, 28);
            s.size[k] = t.size();
            s.tail[k] = t.right(3);
        }
        s.odometer = quint32(m_one.distanceCounter());
        qsizetype count = 0;
        {
            QMutexLocker lock(&m_lock);
            m_sets.append(s);
            count = m_sets.size();
        }
        // A reader that falls behind now and then, as on a loaded machine: the polling thread
        // stops while the stream goes on. Not at the set the run waits for: the test stops the
        // thread there, and a stall would only hold up the stop.
        if (stallEvery > 0 && ++m_sinceStall >= stallEvery && count < stallsBefore) {
            m_sinceStall = 0;
            stall();
            ++stalls;
        }
    }

    QList<Set> sets()
    {
        QMutexLocker lock(&m_lock);
        return m_sets;
    }
    qsizetype setCount()
    {
        QMutexLocker lock(&m_lock);
        return m_sets.size();
    }
    QList<LogLine> lines()
    {
        QMutexLocker lock(&m_lock);
        return m_lines;
    }
    // Whether a line matching the pattern was logged; polled often, so each call looks only
    // at the lines that came since the last call for the same pattern.
    bool logged(const QString &pattern)
    {
        const QRegularExpression re(pattern);
        QMutexLocker lock(&m_lock);
        auto &scan = m_scanned[pattern];
        for (; !scan.second && scan.first < m_lines.size(); ++scan.first)
            scan.second = re.match(m_lines[scan.first].text).hasMatch();
        return scan.second;
    }
    QStringList shown()
    {
        QMutexLocker lock(&m_lock);
        return m_shown;
    }
    int countLogged(const QString &text)
    {
        QMutexLocker lock(&m_lock);
        int n = 0;
        for (const LogLine &l : m_lines)
            n += l.text == text;
        return n;
    }

    bool gpsOnBu = false;
    bool debugOn = true;
    quint32 odometer = 0;
    int stallEvery = 0;  // sets between two stalls of the polling thread (0: none)
    int stallMs = 0;     // how long each stall lasts, or
    qint64 stallPast = 0; // until the unit has sent this many datagrams more (its trace log)
    QString unitTraceLog;
    qsizetype stallsBefore = std::numeric_limits<qsizetype>::max();
    int slowEvery = 0;   // datagrams handled between two 1 ms pauses (0: none)
    std::atomic<int> sends{0}; // requests the poller sent (with the debug log on)
    std::atomic<int> stalls{0};
    std::atomic<bool> pollingStarted{false};
    std::atomic<bool> initialised{false};
    std::atomic<int> gpsFixes{0};
    std::atomic<QThread *> openedOn{nullptr};
    std::atomic<QThread *> closedOn{nullptr};

public slots:
    void record(const QString &text)
    {
        QMutexLocker lock(&m_lock);
        m_lines.append({m_clock.elapsed(), text});
    }
    void recordDebug(const QString &text, int module)
    {
        if (module != 64)
            record(text);
        if (text.startsWith(QLatin1String("Data sent p: ")))
            ++sends;
        // A reader slow with every datagram it takes in hand, as on a loaded machine.
        if (slowEvery > 0 && text.startsWith(QLatin1String("Data received: ")) && ++m_sinceSlow >= slowEvery) {
            m_sinceSlow = 0;
            QThread::msleep(1);
        }
    }
    void recordShown(const QString &text)
    {
        QMutexLocker lock(&m_lock);
        m_shown.append(text);
    }

private:
    void stall()
    {
        if (stallPast <= 0) {
            QThread::msleep(stallMs);
            return;
        }
        if (!m_traceLog)
            m_traceLog = std::make_unique<UnitTraceLog>(unitTraceLog);
        stallWhileTheUnitSends(*m_traceLog, stallPast);
    }

    int m_channels;
    bool m_zur3;
    CABChannel m_one;
    CABChannel m_two;
    CStatusTable m_status;
    std::atomic<quint32> m_reRequests{0};
    std::atomic<quint32> m_fixed{0};
    QMutex m_lock;
    QList<Set> m_sets;
    QList<LogLine> m_lines;
    QStringList m_shown;
    int m_sinceStall = 0;
    int m_sinceSlow = 0;
    std::unique_ptr<UnitTraceLog> m_traceLog;
    QHash<QString, std::pair<qsizetype, bool>> m_scanned;
    QElapsedTimer m_clock;
};

// A polling thread as the application runs it: the thread object moved to itself.
std::unique_ptr<CPollingThread> startThread(TestHost &host, quint16 simPort)
{
    auto thread = std::make_unique<CPollingThread>(QStringLiteral("127.0.0.1"), simPort, QString(), host, 0);
    host.attach(*thread);
    thread->moveToThread(thread.get());
    thread->start();
    return thread;
}

bool stopThread(CPollingThread &thread)
{
    thread.requestStop();
    return thread.wait(10000);
}

int expectedTraceSize(bool zur3, int samples)
{
    return zur3 ? 26 + (samples + 511) / 512 * 1024 : 32 + 2 * samples;
}

// Every set pairs traces of one number, each under its own channel's tag; no number twice.
// Returns the number of trace numbers missing between the sets.
int checkSets(const QList<Set> &sets, int channels, qsizetype traceSize)
{
    int missing = 0;
    for (qsizetype i = 0; i < sets.size(); ++i) {
        const Set &s = sets[i];
        for (int k = 0; k < channels; ++k) {
            if (s.tag[k] != quint16(kTagBase + k + 1)) {
                qWarning("set %lld: channel %d carries tag %x", qlonglong(i), k + 1, s.tag[k]);
                return -1;
            }
            if (s.number[k] != s.number[0] || s.size[k] != traceSize) {
                qWarning("set %lld: channel %d trace %u of %lld bytes beside trace %u", qlonglong(i), k + 1,
                         s.number[k], qlonglong(s.size[k]), s.number[0]);
                return -1;
            }
        }
        if (i > 0) {
            const quint16 step = quint16(s.number[0] - sets[i - 1].number[0]);
            if (step == 0 || step > 0x8000) {
                qWarning("set %lld: trace %u after %u", qlonglong(i), s.number[0], sets[i - 1].number[0]);
                return -1;
            }
            missing += step - 1;
        }
    }
    return missing;
}

} // namespace

class TestDevPoller : public QObject
{
    Q_OBJECT

private slots:
    void cycle_data();
    void cycle();
    void silentUnit_data();
    void silentUnit();
    void sideRequests_data();
    void sideRequests();
    void faults_data();
    void faults();
    void quickReRequest();
    void congestedLink();
    void stalledReader_data();
    void stalledReader();
    void heldUpPollingThreadLosesNothing();
    void odometerAndTraceLog_data();
    void odometerAndTraceLog();
    void failedSendRetried();
    void stopBeforeLoop();
    void stopDuringAnswerWait();
    void forwarders();
};

void TestDevPoller::cycle_data()
{
    QTest::addColumn<bool>("zur3");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("samples");
    QTest::newRow("ordinary, one channel") << false << 1 << 511;
    QTest::newRow("ordinary, two channels") << false << 2 << 512;
    QTest::newRow("streaming, one channel") << true << 1 << 511;
    QTest::newRow("streaming, two channels") << true << 2 << 512;
}

void TestDevPoller::cycle()
{
    QFETCH(bool, zur3);
    QFETCH(int, channels);
    QFETCH(int, samples);

    Simulator sim;
    QStringList args{"--channels", QString::number(channels), "--rate", "400"};
    if (zur3)
        args << "--streaming";
    QVERIFY(sim.start(args));
    TestHost host(samples, channels, zur3);
    auto thread = startThread(host, sim.port);
    QTRY_VERIFY_WITH_TIMEOUT(host.initialised, 10000);
    QVERIFY(host.pollingStarted);
    QTRY_VERIFY_WITH_TIMEOUT(host.setCount() >= 1000, 10000);
    QVERIFY(stopThread(*thread));

    // Initialisation: 11, 27, 11, 2 per channel, channel 1 first, then the first trace request.
    const QList<QByteArray> requests = sim.requests();
    QList<int> expected;
    QList<int> channelBytes;
    for (int k = 1; k <= channels; ++k) {
        expected << 11 << 27 << 11 << 2;
        channelBytes << k << -1 << k << -1;
    }
    expected << (zur3 ? 35 : 10);
    QVERIFY(requests.size() >= expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(command(requests[i]), expected[i]);
        if (channelBytes.value(i, -1) > 0)
            QCOMPARE(int(quint8(requests[i][22])), channelBytes[i]);
    }

    const QList<Set> sets = host.sets();
    QCOMPARE(checkSets(sets, channels, expectedTraceSize(zur3, samples)), 0);
    QCOMPARE(host.statusTable().value(5), QStringLiteral("1"));
    QCOMPARE(host.statusTable().value(30), zur3 ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(host.logged(QStringLiteral("^It is ZUR-3$")), zur3);
    QVERIFY(host.logged(QStringLiteral("^UDP receiving buffer: setsockopt res=0$")));
    // The destructor ran on the polling thread, as the constructor did.
    QVERIFY(host.closedOn.load() != nullptr);
    QCOMPARE(host.closedOn.load(), host.openedOn.load());
    QVERIFY(host.closedOn.load() != QThread::currentThread());
    sim.stop();
}

void TestDevPoller::silentUnit_data()
{
    QTest::addColumn<bool>("zur3");
    QTest::newRow("ordinary") << false;
    QTest::newRow("streaming") << true;
}

void TestDevPoller::silentUnit()
{
    QFETCH(bool, zur3);
    // The unit falls silent for 15 s from the first trace request on (request 5).
    Simulator sim;
    QStringList args{"--silence", "15", "--silence-at", "5", "--rate", "200"};
    if (zur3)
        args << "--streaming";
    QVERIFY(sim.start(args));
    TestHost host(511, 1, zur3);
    auto thread = startThread(host, sim.port);
    QTRY_VERIFY_WITH_TIMEOUT(host.logged(QStringLiteral("^UDP timeout error p, channel 1$")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(host.setCount() >= 20, 15000);
    QVERIFY(stopThread(*thread));

    const QList<QByteArray> requests = sim.requests();
    QVERIFY(requests.size() >= 12);
    const QByteArray first = requests[4];
    QCOMPARE(command(first), zur3 ? 35 : 10);
    for (int i = 1; i <= 5; ++i) {
        const QByteArray resend = requests[4 + i];
        if (zur3) {
            // A new command 35 each time, with the next sequence number.
            QCOMPARE(command(resend), 35);
            QCOMPARE(quint8(resend[1]), quint8(first[1] + i));
        } else {
            QCOMPARE(resend, first);
        }
    }
    // After the timeout line: a fresh request with the next number, resent unchanged, so the
    // resend count started from 0 again.
    const QByteArray fresh = requests[10];
    QCOMPARE(command(fresh), zur3 ? 35 : 10);
    QCOMPARE(quint8(fresh[1]), quint8(requests[9][1] + 1));
    if (!zur3) {
        QCOMPARE(fresh.mid(2), first.mid(2));
        QCOMPARE(requests[11], fresh);
    } else {
        QCOMPARE(command(requests[11]), 35);
    }
    QCOMPARE(host.countLogged(QStringLiteral("UDP timeout error p, channel 1")), 1);

    // The six sends of the first request went out 2000 ms apart (a coarse timer may fire up to
    // 5 % early, and the log stamps whole milliseconds).
    QList<qint64> sentAt;
    for (const LogLine &l : host.lines())
        if (l.text.startsWith(QLatin1String("Data sent p:")))
            sentAt << l.ms;
    QVERIFY(sentAt.size() >= 11);
    for (int i = 5; i <= 9; ++i) {
        const qint64 gap = sentAt[i] - sentAt[i - 1];
        QVERIFY2(gap >= 1850 && gap <= 4000, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
    }
    QVERIFY(checkSets(host.sets(), 1, expectedTraceSize(zur3, 511)) >= 0);
    QCOMPARE(host.statusTable().value(5), QStringLiteral("1"));
    sim.stop();
}

void TestDevPoller::sideRequests_data()
{
    QTest::addColumn<bool>("zur3");
    QTest::newRow("ordinary") << false;
    QTest::newRow("streaming") << true;
}

void TestDevPoller::sideRequests()
{
    QFETCH(bool, zur3);
    Simulator sim;
    QStringList args{"--rate", "200", "--gps-interval", "300"};
    if (zur3)
        args << "--streaming";
    QVERIFY(sim.start(args));
    TestHost host(511, 1, zur3);
    host.gpsOnBu = true;        // "-gpsonbu"
    host.odometer = 0x20001;    // "-dp=20001"
    QElapsedTimer clock;
    clock.start();
    auto thread = startThread(host, sim.port);
    std::atomic<int> mapPoints{0};
    connect(thread.get(), &CPollingThread::setNewMapPoint, this, [&mapPoints] { ++mapPoints; }, Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(host.setCount() >= 50, 10000);
    // GPS reports keep coming while traces flow; none of them stalls or shifts the cycle.
    QTRY_VERIFY_WITH_TIMEOUT(host.gpsFixes >= 3, 5000);
    QVERIFY(stopThread(*thread));
    // They go through the same position step as the other sources: the satellite count of the
    // simulated unit's reports (9) in the status, map points at most once a second.
    QCOMPARE(host.statusTable().value(0), QStringLiteral("9"));
    QVERIFY(!host.statusTable().value(2).isEmpty());
    QVERIFY(mapPoints >= 1);
    QVERIFY2(mapPoints <= clock.elapsed() / 1000 + 1, qPrintable(QString::number(mapPoints)));
    const QStringList log = sim.stop();

    const QList<QByteArray> requests = sim.requests();
    QVERIFY(requests.size() >= 7);
    const QByteArray r37 = requests[4];
    QCOMPARE(command(r37), 37);
    QCOMPARE(int(quint8(r37[16])), 3);
    QCOMPARE(int(quint8(r37[22])), 1);
    const QByteArray r38 = requests[5];
    QCOMPARE(command(r38), 38);
    QCOMPARE(int(quint8(r38[16])), 1);
    QCOMPARE(int(quint8(r38[22])), 2);
    QCOMPARE(CChannel::readU16(r38, 23), quint16(0x0001));
    QCOMPARE(command(requests[6]), zur3 ? 35 : 10);

    // Command 4 at the end, only for the streaming unit.
    const QByteArray last = requests.last();
    if (zur3) {
        QCOMPARE(command(last), 4);
        QCOMPARE(last.size(), 33);
        QCOMPARE(last.mid(17, 2), QByteArray::fromHex("5C00"));
    } else {
        for (const QByteArray &r : requests)
            QVERIFY(command(r) != 4);
    }
    QVERIFY(checkSets(host.sets(), 1, expectedTraceSize(zur3, 511)) >= 0);
    if (!zur3)
        QCOMPARE(checkSets(host.sets(), 1, expectedTraceSize(zur3, 511)), 0);
}

void TestDevPoller::faults_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("zur3");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("line");      // a log line the fault gives (regular expression)
    QTest::addColumn<QList<int>>("counted"); // status ids that must have counted something

    const QList<int> none;
    const QList<int> reRequests{32};
    // A lost answer is asked for again, with the same request, long before the answer timeout.
    QTest::newRow("drop, ordinary")
        << QStringList{"--drop", "0.005", "--seed", "4"} << false << 2 << 300
        << QStringLiteral("^No answer in \\d+ us - request \\d+ sent again$") << none;
    QTest::newRow("drop, streaming")
        << QStringList{"--drop", "0.01", "--seed", "4", "--rate", "500"} << true << 2 << 512
        << QStringLiteral("^New trace request is needed$") << reRequests;
    QTest::newRow("duplicate, ordinary")
        << QStringList{"--duplicate", "0.1", "--seed", "5"} << false << 2 << 300
        << QStringLiteral("^Answer without a request waiting for it dropped") << none;
    QTest::newRow("duplicate, streaming")
        << QStringList{"--duplicate", "0.05", "--seed", "5", "--rate", "500"} << true << 2 << 512
        << QStringLiteral("was handed on already - dropped$|^Repeated block") << none;
    QTest::newRow("reorder, streaming")
        << QStringList{"--reorder", "0.05", "--seed", "6", "--rate", "500"} << true << 2 << 512
        << QStringLiteral("^Traces of different numbers completed|^Command 35 traces lost") << reRequests;
    QTest::newRow("device error")
        << QStringList{"--device-error-at", "7,12"} << false << 2 << 300
        << QStringLiteral("^Device reports error$") << none;
    QTest::newRow("wrong length")
        << QStringList{"--oversize-at", "9", "--undersize-at", "14"} << false << 2 << 300
        << QStringLiteral("^Datagramm size error$") << none;
    QTest::newRow("oversized trace")
        << QStringList{"--huge-at", "10"} << false << 2 << 300
        << QStringLiteral("^Trace answer size error: 40992 bytes \\[2\\]$") << none;
    QTest::newRow("undersized trace")
        << QStringList{"--tiny-at", "9"} << false << 2 << 300
        << QStringLiteral("^Trace answer size error: 28 bytes \\[1\\]$") << none;
    QTest::newRow("foreign source")
        << QStringList{"--foreign-at", "10"} << false << 2 << 300
        << QStringLiteral("^Datagram from 127.0.0.1:\\d+ dropped: not the radar unit$") << none;
    QTest::newRow("foreign source, streaming")
        << QStringList{"--foreign-at", "12,13", "--rate", "500"} << true << 2 << 512
        << QStringLiteral("^Datagram from 127.0.0.1:\\d+ dropped: not the radar unit$") << none;
    QTest::newRow("late answer")
        << QStringList{"--late-at", "9"} << false << 2 << 300
        << QStringLiteral("^Answer to an earlier request dropped|^Second answer to request \\d+, which was sent again, ignored$") << none;
    QTest::newRow("marker in samples")
        << QStringList{"--plant-marker"} << false << 2 << 300 << QString() << none;
    QTest::newRow("marker in samples, streaming")
        << QStringList{"--plant-marker", "--rate", "500"} << true << 2 << 1024 << QString() << none;
    QTest::newRow("END in samples")
        << QStringList{"--plant-trailer"} << false << 2 << 300 << QString() << none;
    QTest::newRow("END in samples, streaming")
        << QStringList{"--plant-trailer", "--rate", "500"} << true << 2 << 1024 << QString() << none;
    // GPS reports between the answers while answers are lost: a report must not leave the
    // cycle without its answer timeout.
    QTest::newRow("GPS reports and drops, ordinary")
        << QStringList{"--gps-interval", "20", "--drop", "0.01", "--seed", "8"} << false << 2 << 300
        << QStringLiteral("^No answer in \\d+ us - request \\d+ sent again$") << none;
    QTest::newRow("GPS reports and drops, streaming")
        << QStringList{"--gps-interval", "20", "--drop", "0.002", "--seed", "8", "--rate", "500"} << true << 2 << 512
        << QStringLiteral("^New trace request is needed$") << reRequests;
    QTest::newRow("38 in the stream")
        << QStringList{"--delay-38", "300", "--rate", "500"} << true << 2 << 512
        << QStringLiteral("^Side answer inside the stream - not a trace block$") << none;
}

void TestDevPoller::faults()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, zur3);
    QFETCH(int, channels);
    QFETCH(int, samples);
    QFETCH(QString, line);
    QFETCH(QList<int>, counted);

    Simulator sim;
    QStringList args = arguments + QStringList{"--channels", QString::number(channels)};
    if (zur3)
        args << "--streaming";
    QVERIFY(sim.start(args));
    TestHost host(samples, channels, zur3);
    if (QTest::currentDataTag() == QLatin1String("38 in the stream"))
        host.odometer = 0x20001;
    host.gpsOnBu = arguments.contains("--gps-interval");
    auto thread = startThread(host, sim.port);
    QTRY_VERIFY_WITH_TIMEOUT(host.setCount() >= 300, 30000);
    if (qEnvironmentVariableIsSet("DUMP")) {
        [[maybe_unused]] const bool seen = QTest::qWaitFor([&]() { return host.logged(line); }, 5000);
        QFile f(qEnvironmentVariable("DUMP"));
        f.open(QIODevice::WriteOnly);
        for (const LogLine &l : host.lines())
            f.write(QByteArray::number(l.ms) + ' ' + l.text.toUtf8() + '\n');
    }
    if (!line.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(host.logged(line), 10000);
    QVERIFY(stopThread(*thread));
    sim.stop();

    const QList<Set> sets = host.sets();
    const int missing = checkSets(sets, channels, expectedTraceSize(zur3, samples));
    QVERIFY(missing >= 0);
    // The streaming unit holds every trace it sent: whatever was lost came again.
    if (zur3)
        QCOMPARE(missing, 0);
    for (int id : counted)
        QVERIFY2(host.statusTable().value(id).toInt() > 0, qPrintable(QStringLiteral("status %1").arg(id)));
    if (arguments.contains("--plant-trailer")) {
        // The data ended in "END" and were kept whole.
        for (const Set &s : sets)
            for (int k = 0; k < channels; ++k)
                QCOMPARE(s.tail[k], QByteArray("END"));
    }
    if (line.isEmpty()) {
        // Nothing the fault could cause: no error, nothing dropped. Traces that a loaded machine
        // lost on the way ("traces lost", a loopback buffer that overflowed while the unit sent a
        // burst) are the re-requests' business and counted above, not the fault's.
        const QRegularExpression wrong(QStringLiteral("error|dropped"));
        for (const LogLine &l : host.lines())
            QVERIFY2(!wrong.match(l.text).hasMatch(), qPrintable(QStringLiteral("%1 ms: %2").arg(l.ms).arg(l.text)));
    }
    QCOMPARE(host.statusTable().value(5), QStringLiteral("1"));
}

void TestDevPoller::quickReRequest()
{
    // The unit loses 2 % of its answers. Each loss is asked for again early, with the very request
    // (same number) and before anything else is asked; the wait is the measured answer time with
    // its margin, kept to the microsecond, and a unit on the loopback answers in tens of them.
    Simulator sim;
    QVERIFY(sim.start({"--drop", "0.02", "--seed", "11", "--channels", "2"}));
    TestHost host(300, 2, false);
    auto thread = startThread(host, sim.port);
    static const QRegularExpression reRequest(QStringLiteral("^No answer in (\\d+) us - request (\\d+) sent again$"));
    auto reRequests = [&host]() {
        QList<qint64> waits;
        for (const LogLine &l : host.lines())
            if (const QRegularExpressionMatch m = reRequest.match(l.text); m.hasMatch())
                waits << m.captured(1).toLongLong();
        return waits;
    };
    QTRY_VERIFY_WITH_TIMEOUT(host.setCount() >= 1000 && reRequests().size() >= 20, 60000);
    QVERIFY(stopThread(*thread));
    const QStringList log = sim.stop();

    // Every trace once, in order, none missing: what was lost came with the request sent again.
    QCOMPARE(checkSets(host.sets(), 2, expectedTraceSize(false, 300)), 0);

    // In the unit's log (every request, and a note for each answer it dropped), the poller asks
    // for nothing new until an answer to the request in hand got through: after a lost answer
    // comes the very request again, with its number.
    static const QRegularExpression droppedNote(QStringLiteral("^SIM datagram \\d+ dropped$"));
    int dropped = 0;
    int askedAgainAfterLoss = 0;
    QByteArray current;
    bool answered = false;
    bool lastSendLost = false;
    bool sendPending = false;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String("REQ "))) {
            const QByteArray request = QByteArray::fromHex(line.mid(4).toLatin1().replace(' ', ""));
            if (sendPending)
                answered = true;  // the previous send's answer went out
            if (request != current) {
                QVERIFY2(current.isEmpty() || answered, qPrintable(QStringLiteral("request %1 left without an answer")
                                                                        .arg(QString::fromLatin1(current.toHex(' ')))));
                current = request;
                answered = false;
            } else if (lastSendLost && !answered) {
                ++askedAgainAfterLoss;
            }
            sendPending = true;
            lastSendLost = false;
        } else if (droppedNote.match(line).hasMatch()) {
            ++dropped;
            sendPending = false;
            lastSendLost = true;
        }
    }
    QVERIFY2(dropped >= 20, qPrintable(QString::number(dropped)));
    QVERIFY2(askedAgainAfterLoss >= dropped / 2, qPrintable(QStringLiteral("%1 of %2").arg(askedAgainAfterLoss).arg(dropped)));

    // The poller's waits: never below the margin, and not whole milliseconds but the answer
    // time measured to the microsecond (a first try after a loss waits that long, each further
    // try twice as long as the one before).
    const QList<qint64> waits = reRequests();
    QVERIFY(waits.size() >= askedAgainAfterLoss);
    qint64 shortest = std::numeric_limits<qint64>::max();
    for (qint64 w : waits) {
        QVERIFY2(w >= CDevPoller::kReRequestMarginUs, qPrintable(QString::number(w)));
        shortest = std::min(shortest, w);
    }
    qInfo("%lld early re-requests, %d answers lost, %d of them asked for again, the shortest wait %lld us",
          qlonglong(waits.size()), dropped, askedAgainAfterLoss, qlonglong(shortest));
    QVERIFY2(shortest < 1000, qPrintable(QString::number(shortest)));
    QVERIFY(!host.logged(QStringLiteral("^UDP timeout error")));
    QCOMPARE(host.statusTable().value(5), QStringLiteral("1"));
}

void TestDevPoller::congestedLink()
{
    // Each command 35 takes the unit between 0 and 120 ms to act on, as on a congested link: a
    // request may take effect after one sent later, and its answer then comes behind the one
    // the poller took, from a trace handed on before. Two blocks a trace; 0.5 % of the
    // datagrams are lost. Such a late answer is no new loss: it costs at most the one request
    // that leaves it, never one for each of its blocks, or every request would bring more.
    Simulator sim;
    QVERIFY(sim.start({"--streaming", "--channels", "2", "--rate", "500", "--delay-35-spread", "120", "--drop",
                       "0.005", "--seed", "12"}));
    TestHost host(1024, 2, true);
    QElapsedTimer clock;
    clock.start();
    auto thread = startThread(host, sim.port);
    // Thousands of requests would be a flood already: no need to wait for the sets then.
    const bool reached = QTest::qWaitFor([&host] { return host.setCount() >= 2000 || host.sends > 5000; }, 120000);
    const qint64 elapsedMs = clock.elapsed();
    // The unit first: a poller in a flood of answers would be slow to stop.
    const QStringList log = sim.stop();
    QVERIFY2(host.sends <= 5000, qPrintable(QStringLiteral("%1 requests for %2 sets").arg(host.sends).arg(host.setCount())));
    QVERIFY(stopThread(*thread));

    int requests = 0;
    for (const QByteArray &r : Simulator::requests(log))
        requests += command(r) == 35;
    static const QRegularExpression droppedNote(QStringLiteral("^SIM datagram \\d+ dropped$"));
    int dropped = 0;
    for (const QString &line : log)
        dropped += droppedNote.match(line).hasMatch();
    qInfo("%lld sets in %lld ms, %d requests for traces, %d datagrams lost", qlonglong(host.setCount()),
          qlonglong(elapsedMs), requests, dropped);
    QVERIFY2(reached, qPrintable(QStringLiteral("%1 sets, %2 requests").arg(host.setCount()).arg(requests)));
    QCOMPARE(checkSets(host.sets(), 2, expectedTraceSize(true, 1024)), 0);
    QVERIFY(dropped > 0);
    // The first request; for each lost datagram the request that asks for it and the one that
    // leaves a late answer to it; and a request per channel for each 250 ms wait that ran out.
    const qint64 bound = 1 + 2 * dropped + 2 * elapsedMs / 250;
    QVERIFY2(requests <= bound, qPrintable(QStringLiteral("%1 requests, at most %2 expected").arg(requests).arg(bound)));
}

void TestDevPoller::stalledReader_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("slowEvery");   // handled datagrams between two 1 ms pauses
    QTest::addColumn<int>("stallEvery");  // sets between two long stalls
    QTest::addColumn<qint64>("stallPast"); // datagrams the unit sends during each stall
    QTest::addColumn<bool>("unitForgets");
    QTest::addColumn<int>("setsWanted");  // sets recorded before the run ends
    // The reader pauses 1 ms after every 3 datagrams it handles, so it takes in at most
    // 3,000 of the 6,000 a second; the unit acts on a request 20 ms after it came. The unit
    // can send again every trace it sent: nothing may be missing. The reading thread's queue
    // fills in about a second, and the reader works through it before it meets the loss: a
    // longer run, for a few of those turns.
    QTest::newRow("slow reader, busy unit") << QStringList{"--delay-35", "20"} << 3 << 0 << qint64(0) << false << 24000;
    // After every 2,000 sets, a stall past what the socket's buffer and the reading thread's
    // queue hold together, however fast the unit gets the processor to send; the queue holds
    // less than 2,000 sets, so that every stall loses some and the loss is met before the next
    // stall.
    const qint64 stallPast = datagramsPastWhatIsHeld();
    QTest::newRow("long stalls") << QStringList{} << 0 << 2000 << stallPast << false << 12000;
    // A unit that holds only its last 100 traces (33 ms of the stream): what it can no longer
    // send is missing, and each hole is reported with its numbers.
    QTest::newRow("long stalls, unit holds 100 traces") << QStringList{"--history", "100"} << 0 << 2000 << stallPast
                                                        << true << 12000;
}

void TestDevPoller::stalledReader()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, slowEvery);
    QFETCH(int, stallEvery);
    QFETCH(qint64, stallPast);
    QFETCH(bool, unitForgets);
    QFETCH(int, setsWanted);

    // 2 x 3,000 traces a second of 511 samples, one block each.
    Simulator sim;
    QVERIFY(sim.start(QStringList{"--streaming", "--channels", "2", "--rate", "3000", "--quiet"} + arguments));
    TestHost host(511, 2, true);
    // The slow reader is slowed by the line every handled datagram logs.
    host.debugOn = slowEvery > 0;
    host.slowEvery = slowEvery;
    host.stallEvery = stallEvery;
    host.stallPast = stallPast;
    host.unitTraceLog = sim.traceLogPath();
    host.stallsBefore = setsWanted;
    auto thread = startThread(host, sim.port);
    QTRY_VERIFY_WITH_TIMEOUT(host.setCount() >= setsWanted, 300000);
    QVERIFY(stopThread(*thread));
    sim.stop();

    const QList<Set> sets = host.sets();
    const int missing = checkSets(sets, 2, expectedTraceSize(true, 511));
    QVERIFY(missing >= 0);
    // The stalls did lose datagrams, and the losses were asked for again. How many of the stalls
    // lose, and whether the losses of two are met as one, is the machine's: on a loaded one the
    // reading thread can take in all that one stall brought, and the next stall's loss then
    // reaches back into it.
    const int reRequests = host.statusTable().value(32).toInt();
    QVERIFY2(reRequests >= 1, qPrintable(host.statusTable().value(32)));

    // Every hole is in the log with its first and last trace number and shown to the operator;
    // nothing else is missing.
    static const QRegularExpression hole(QStringLiteral("^Traces (\\d+) to (\\d+) lost: the radar unit no longer holds them$"));
    QSet<quint16> reported;
    int holes = 0;
    for (const LogLine &l : host.lines()) {
        const QRegularExpressionMatch m = hole.match(l.text);
        if (!m.hasMatch())
            continue;
        ++holes;
        for (quint32 n = m.captured(1).toUInt(); n <= m.captured(2).toUInt(); ++n)
            reported.insert(quint16(n));
    }
    QSet<quint16> absent;
    for (qsizetype i = 1; i < sets.size(); ++i)
        for (quint16 n = quint16(sets[i - 1].number[0] + 1); n != sets[i].number[0]; ++n)
            absent.insert(n);
    QCOMPARE(absent, reported);
    QCOMPARE(int(host.shown().size()), holes);
    qInfo("%lld sets, %d stalls, %s re-requests, %d holes, %d traces missing", qlonglong(sets.size()),
          host.stalls.load(), qPrintable(host.statusTable().value(32)), holes, missing);
    if (unitForgets) {
        // A hole is taken only once the unit, asked again, answered from a later trace.
        QVERIFY(holes > 0);
        QVERIFY2(reRequests >= holes, qPrintable(QStringLiteral("%1 re-requests, %2 holes").arg(reRequests).arg(holes)));
    } else
        QCOMPARE(missing, 0);
}

void TestDevPoller::heldUpPollingThreadLosesNothing()
{
    // 2 x 1,000 traces a second of 511 samples, one block each; the polling thread stops for
    // 400 ms after every 500 sets, as it does on a loaded machine: 800 datagrams of the stream
    // each time, more than the socket held where it kept the system's default buffer, far less
    // than what the reading thread queues meanwhile. Nothing is lost, so nothing is asked for
    // again, and every trace comes once, in order.
    Simulator sim;
    QVERIFY(sim.start({"--streaming", "--channels", "2", "--rate", "1000", "--quiet"}));
    TestHost host(511, 2, true);
    host.debugOn = false;
    host.stallEvery = 500;
    host.stallMs = 400;
    host.stallsBefore = 3000;
    auto thread = startThread(host, sim.port);
    QTRY_VERIFY_WITH_TIMEOUT(host.setCount() >= 3000, 120000);
    QVERIFY(stopThread(*thread));
    sim.stop();

    QVERIFY(host.stalls.load() >= 5);
    QCOMPARE(checkSets(host.sets(), 2, expectedTraceSize(true, 511)), 0);
    QCOMPARE(host.reRequestCount(), 0u);
    QVERIFY(!host.logged(QStringLiteral("request again|New trace request is needed|behind the radar unit")));
}

void TestDevPoller::odometerAndTraceLog_data()
{
    QTest::addColumn<bool>("zur3");
    QTest::newRow("ordinary, 16-bit counter") << false;
    QTest::newRow("streaming, 32-bit counter") << true;
}

void TestDevPoller::odometerAndTraceLog()
{
    QFETCH(bool, zur3);
    // From 65530, 3 impulses per trace, the direction turning after every 4 traces.
    Simulator sim;
    QStringList args{"--channels", "2", "--odometer", "65530,3,4", "--rate", "200"};
    if (zur3)
        args << "--streaming";
    QVERIFY(sim.start(args));
    TestHost host(300, 2, zur3);
    auto thread = startThread(host, sim.port);
    QTRY_VERIFY_WITH_TIMEOUT(host.setCount() >= 30, 10000);
    QVERIFY(stopThread(*thread));
    sim.stop();

    // The count after trace n, worked out step by step.
    auto count = [](int n) {
        qint64 value = 65530;
        for (int i = 1; i <= n; ++i)
            value += ((i - 1) / 4) % 2 == 0 ? 3 : -3;
        return value;
    };
    QCOMPARE(count(2), 65536);
    QCOMPARE(count(4), 65542);
    QCOMPARE(count(8), 65530);

    const QList<Set> sets = host.sets();
    QCOMPARE(checkSets(sets, 2, expectedTraceSize(zur3, 300)), 0);
    for (const Set &s : sets) {
        const qint64 expected = count(s.number[0]);
        QCOMPARE(s.odometer, zur3 ? quint32(expected) : quint32(expected & 0xFFFF));
    }

    // The unit's trace log: every trace of both channels with its count.
    QFile log(sim.traceLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QHash<QPair<int, int>, qint64> logged;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3)
            logged.insert({f[0].toInt(), f[1].toInt()}, f[2].toLongLong());
    }
    for (const Set &s : sets)
        for (int channel : {1, 2}) {
            const QPair<int, int> key{channel, s.number[0]};
            QVERIFY(logged.contains(key));
            QCOMPARE(logged.value(key), count(s.number[0]));
        }
}

void TestDevPoller::failedSendRetried()
{
    // An IPv6 loopback unit cannot be reached from the poller's IPv4 socket: every send fails
    // on this machine, before anything leaves it. The cycle tries again and again.
    TestHost host(511, 1, false);
    auto thread = std::make_unique<CPollingThread>(QStringLiteral("::1"), 28698, QString(), host, 0);
    host.attach(*thread);
    thread->moveToThread(thread.get());
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(host.countLogged(QStringLiteral("UDP data send error, channel 1")) >= 5, 10000);
    QVERIFY(host.logged(QStringLiteral("^Send again after a failed send$")));
    QVERIFY(stopThread(*thread));
}

void TestDevPoller::stopBeforeLoop()
{
    Simulator sim;
    QVERIFY(sim.start({}));
    TestHost host(511, 1, false);
    CPollingThread thread(QStringLiteral("127.0.0.1"), sim.port, QString(), host, 0);
    host.attach(thread);
    thread.moveToThread(&thread);
    thread.requestStop();
    thread.start();
    QVERIFY(thread.wait(10000));
    // The loop ended at its first tick, long before the poller's start: nothing was sent.
    QVERIFY(!host.pollingStarted);
    QVERIFY(host.logged(QStringLiteral("^Polling thread finished$")));
    QVERIFY(host.closedOn.load() != nullptr);
    QVERIFY(host.closedOn.load() != QThread::currentThread());
    QVERIFY(!thread.hasPoller());
    QVERIFY(sim.requests().isEmpty());
    sim.stop();
}

void TestDevPoller::stopDuringAnswerWait()
{
    // A unit that never answers: the poller waits for the answer to its first request.
    Simulator sim;
    QVERIFY(sim.start({"--silence", "60", "--silence-at", "1"}));
    TestHost host(511, 1, true);
    auto thread = startThread(host, sim.port);
    QTRY_VERIFY_WITH_TIMEOUT(sim.requests().size() == 1, 10000);
    QVERIFY(stopThread(*thread));
    // Ended before the answer timeout: no resend went out, and the destructor ran on the
    // polling thread (a streaming unit gets command 4 from it).
    QTRY_COMPARE_WITH_TIMEOUT(sim.requests().size(), 2, 5000);
    const QList<QByteArray> requests = sim.requests();
    QCOMPARE(command(requests[0]), 11);
    QCOMPARE(command(requests[1]), 4);
    QVERIFY(!host.logged(QStringLiteral("^Timeout on UDP channel$")));
    QVERIFY(host.closedOn.load() != QThread::currentThread());
    QCOMPARE(host.closedOn.load(), host.openedOn.load());
    sim.stop();
}

void TestDevPoller::forwarders()
{
    Simulator sim;
    QVERIFY(sim.start({"--streaming", "--rate", "300"}));
    TestHost host(511, 1, true);
    CPollingThread idle(QStringLiteral("127.0.0.1"), sim.port, QString(), host, 0);
    // Without a poller both do nothing.
    idle.resetDistance();
    idle.requestCommand35Resend();
    QVERIFY(!idle.hasPoller());

    auto thread = startThread(host, sim.port);
    QTRY_VERIFY_WITH_TIMEOUT(host.setCount() >= 20, 10000);
    QVERIFY(thread->hasPoller());
    // A changed start delay: the next complete set triggers a new request (trace number 0).
    host.channel(1)->setShift(3);
    thread->requestCommand35Resend();
    QTRY_VERIFY_WITH_TIMEOUT(host.logged(QStringLiteral("^Set flag to resend command 35$")), 5000);
    const qsizetype before = host.setCount();
    QTRY_VERIFY_WITH_TIMEOUT(host.setCount() >= before + 20, 10000);
    QVERIFY(stopThread(*thread));
    QVERIFY(!thread->hasPoller());
    thread->resetDistance();
    thread->requestCommand35Resend();

    const QList<QByteArray> requests = sim.requests();
    int fresh = 0;
    for (const QByteArray &r : requests)
        if (command(r) == 35 && CChannel::readU32(r, 28) == 0 && quint8(r[34]) == 24)
            ++fresh;
    QCOMPARE(fresh, 1);
    sim.stop();
}

QTEST_GUILESS_MAIN(TestDevPoller)
#include "tst_devpoller.moc"
