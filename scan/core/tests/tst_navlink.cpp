// The navigation unit link on socat pseudo-terminal pairs. The test plays the unit itself on
// the far end for the exact answers of the edge cases, and runs the unit simulator, a separate
// process, behind the whole poller for the cycle and the link's faults.

#include "abchannel.h"
#include "devpoller.h"
#include "comport.h"
#include "navlink.h"
#include "pollerhost.h"
#include "pollingthread.h"
#include "privatenetwork.h"
#include "ptypair.h"
#include "statustable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Stands in for the program behind the poller and the link. Tests set the public fields as
// settings before they build the link or poller, then read back what was reported in distances,
// times and fixes. The other overrides give fixed answers or swallow the call.
class NavHost : public PollerHost
{
public:
    // Any number other than 2 gives the first channel, so the lookup yields a valid channel for
    // every argument.
    CABChannel *channel(int number) override { return number == 2 ? &m_two : &m_one; }
    int channelsCount() const override { return 1; }
    CStatusTable &statusTable() override { return status; }
    bool isZur3() const override { return false; }
    bool debugLog() const override { return true; }
    bool gpsOnControlUnit() const override { return false; }
    quint32 odometerMask() const override { return 0; }
    int gpsType() const override { return gps; }
    int dispSensorType() const override { return 1; }
    QString extGpsPortName() const override { return gpsPort; }
    bool quitStarted() const override { return false; }
    void setPollingStarted(bool) override {}
    void setRadarInitialised(bool) override {}
    void setTiPresent(bool) override {}
    quint32 reRequestCount() const override { return 0; }
    void setReRequestCount(quint32) override {}
    quint32 fixedLossCount() const override { return 0; }
    void setFixedLossCount(quint32) override {}
    void writeDebugLog(const QString &, int) override {}
    bool reverseRD() const override { return reverse; }
    QString defCalibrFlagPath() const override { return flagPath; }
    bool startPositionGiven() const override { return startGiven; }
    double startCourse() const override { return course; }
    // Reading the request clears it, so a flag set once by a test leads to one command and not to
    // one in every cycle. takeSendW works the same way.
    bool takeSendA() override { return std::exchange(sendA, false); }
    bool takeSendW() override { return std::exchange(sendW, false); }
    // Keeps the distance and drops the other three values. The two lists grow together, so
    // times[i] is the moment distances[i] arrived; the times mean something only where the test
    // has started clock, as simulatorFaults does.
    void setNavigation(double, double, double, double distance) override
    {
        distances << distance;
        times << clock.elapsed();
    }
    // Numbers are written in the default short format, so 55.75, 37.62 and 8 become "55.75 37.62
    // 8", the form the tests compare with.
    void publishGpsPosition(CDevPoller &, double latitude, double longitude, int satellites) override
    {
        fixes << QStringLiteral("%1 %2 %3").arg(latitude).arg(longitude).arg(satellites);
    }

    CStatusTable status;
    int gps = 0;
    QString gpsPort = QStringLiteral("/nonexistent/gps");
    bool reverse = false;
    QString flagPath;
    bool startGiven = false;
    double course = 0.0;
    bool sendA = false;
    bool sendW = false;
    QList<double> distances;
    QList<qint64> times;
    QElapsedTimer clock;
    QStringList fixes;

private:
    CABChannel m_one{64, true, 15};
    CABChannel m_two{64, true, 15};
};

// The far end of the pair, played by the test.
class Unit
{
public:
    // Raw mode keeps the terminal layer from echoing bytes or turning CR into LF, either of which
    // would spoil the framing. O_NONBLOCK lets command() poll without stopping the event loop. If
    // the open fails, m_fd stays -1 and isOpen() tells the test.
    explicit Unit(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~Unit()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    // The next command line (without its CR), the event loop running meanwhile; empty when
    // none came in time.
    QByteArray command(int timeoutMs = 2000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            // Buffered input is searched before the port is read again. Bytes behind the CR stay
            // in m_input, so two commands that arrive in one read are handed out by two calls, in
            // order.
            const qsizetype cr = m_input.indexOf('\r');
            if (cr >= 0) {
                const QByteArray line = m_input.left(cr);
                m_input.remove(0, cr + 1);
                return line;
            }
            char data[256];
            // With nothing waiting the read returns at once without data, and the wait below runs
            // the event loop. A link living in this same thread can send its command only during
            // that wait.
            const ssize_t n = ::read(m_fd, data, sizeof data);
            if (n > 0)
                m_input.append(data, n);
            else
                QTest::qWait(2);
        }
        return {};
    }
    void send(const QByteArray &bytes) { [[maybe_unused]] const auto n = ::write(m_fd, bytes.constData(), size_t(bytes.size())); }
    // An answer is the command letter, CR, the values, CR and the prompt ">". So answer('Y', "0 0
    // 0 1250 0 0") sends "Y\r0 0 0 1250 0 0\r>", and empty values give "A\r\r>".
    void answer(char letter, const QByteArray &values) { send(QByteArray(1, letter) + '\r' + values + "\r>"); }

private:
    int m_fd = -1;
    QByteArray m_input;
};

// The member order matters: pair builds its paths from dir, so dir must come first, and being
// destroyed last it outlives the pair. Tests declare the link or poller after the Rig, so that it
// goes before the host it refers to.
struct Rig
{
    QTemporaryDir dir;
    PtyPair pair{dir.path() + QStringLiteral("/btp"), dir.path() + QStringLiteral("/unit")};
    NavHost host;
};

} // namespace

// Each test builds its own Rig, so no port or status carries over. Where the test plays the unit,
// it has to take and answer the commands strictly in turn, because the link holds the next one
// back until the answer or a time-out. Waiting for that next command also proves that the previous
// answer has been handled.
class TestNavLink : public QObject
{
    Q_OBJECT

private slots:
    void firstCommandThenGAndY_data();
    void firstCommandThenGAndY();
    void yAnswers();
    void directionTest();
    void commandWhileBusyIsDropped();
    void gAnswerByGpsType_data();
    void gAnswerByGpsType();
    void gAnswerWithoutPosition_data();
    void gAnswerWithoutPosition();
    void adjustmentFlags_data();
    void adjustmentFlags();
    void damagedAnswers_data();
    void damagedAnswers();
    void simulatorFaults_data();
    void simulatorFaults();
    void portThatCannotBeOpened_data();
    void portThatCannotBeOpened();
};

// The first command depends on the start: normally A, G when a start point is given, and P with
// the default calibration values when the flag file exists.
void TestNavLink::firstCommandThenGAndY_data()
{
    QTest::addColumn<bool>("startGiven");
    QTest::addColumn<bool>("flagFile");
    QTest::addColumn<QByteArray>("first");
    QTest::newRow("plain") << false << false << QByteArray("A");
    QTest::newRow("start point") << true << false << QByteArray("G");
    QTest::newRow("default calibration") << false << true << QByteArray("P 494 600 450 0 200");
}

void TestNavLink::firstCommandThenGAndY()
{
    QFETCH(bool, startGiven);
    QFETCH(bool, flagFile);
    QFETCH(QByteArray, first);
    Rig rig;
    QVERIFY(rig.pair.start());
    rig.host.startGiven = startGiven;
    // The flag path below goes through "Modules/..", which the file system resolves only if the
    // Modules directory really exists.
    QVERIFY(QDir(rig.dir.path()).mkpath(QStringLiteral("Modules")));
    rig.host.flagPath = rig.dir.path() + QStringLiteral("/Modules/../doDefCalibr");
    if (flagFile) {
        QFile flag(rig.host.flagPath);
        QVERIFY(flag.open(QIODevice::WriteOnly));
    }
    Unit unit(rig.pair.deviceEnd());
    QVERIFY(unit.isOpen());
    rig.host.status.setValue(5, QStringLiteral("0"));
    CDevPoller poller(QStringLiteral("127.0.0.1"), 9, rig.pair.programEnd(), rig.host, 0);
    QVERIFY(poller.navUnit());
    QTRY_VERIFY(poller.navUnit()->isOpen());

    QCOMPARE(unit.command(), first);
    if (flagFile) {
        // The flag is still there while P is unanswered and is gone by the time the next command
        // arrives, so its removal hangs on the answer and not on the sending.
        QVERIFY(QFile::exists(rig.host.flagPath));
        unit.answer('P', "L1 494 L2 600 R 450 Z 0 T 200");
        QCOMPARE(unit.command(), QByteArray("A"));
        QVERIFY(!QFile::exists(rig.host.flagPath));
    }
    // With a start point given, A is skipped altogether and the cycle has already begun with G.
    if (first != "G") {
        unit.answer('A', "");
        QCOMPARE(unit.command(), QByteArray("G"));
    }
    // Then G and Y in turn; status id 1 shows the whole metres travelled.
    const int d[] = {5000, 5400, 6999, 9100};
    // The fourth number of a Y answer is the distance in millimetres, and the first one received
    // becomes zero. The four answers therefore stand for 0, 400, 1999 and 4100 mm, and the last
    // shows as 4 whole metres.
    for (int k = 0; k < 4; ++k) {
        unit.answer('G', "55.75 37.62 150 8");
        QCOMPARE(unit.command(), QByteArray("Y"));
        unit.answer('Y', "0 0 0 " + QByteArray::number(d[k]) + " 0 0");
        // Receiving G here also means the Y answer has been worked through, so the status can be
        // read after the loop without a further wait.
        QCOMPARE(unit.command(), QByteArray("G"));
    }
    QCOMPARE(rig.host.status.value(1), QStringLiteral("4"));  // (9100 - 5000) mm
}

// Follows the distance through a split answer and then through a backward move. The link is used
// without a poller, so openBtpPort() has to be called by the test.
void TestNavLink::yAnswers()
{
    Rig rig;
    QVERIFY(rig.pair.start());
    rig.host.reverse = true;
    Unit unit(rig.pair.deviceEnd());
    CNavUnitLink link(rig.pair.programEnd(), rig.host);
    link.openBtpPort();
    QCOMPARE(unit.command(), QByteArray("A"));
    unit.answer('A', "");
    QCOMPARE(unit.command(), QByteArray("G"));
    unit.answer('G', "0 0 0 0");
    QCOMPARE(unit.command(), QByteArray("Y"));
    // One answer in two reads.
    unit.send("Y\r0 0 0 10");
    // Gives the link time to read the first half. "0 0 0 10" would already pass as four numbers,
    // so an empty list shows that the link waits for the prompt before it takes any values.
    QTest::qWait(60);
    QVERIFY(rig.host.distances.isEmpty());
    unit.send("00 0 0\r>");
    QTRY_COMPARE(rig.host.distances.size(), 1);
    // The first distance, 1000, is only the reference and so is reported as 0.
    QCOMPARE(rig.host.distances.constLast(), 0.0);
    QCOMPARE(unit.command(), QByteArray("G"));
    // Backwards ("1") with "ReverseRD": 1000 to 1250 takes 250 mm off.
    rig.host.status.setValue(24, QStringLiteral("1"));
    unit.answer('G', "0 0 0 0");
    QCOMPARE(unit.command(), QByteArray("Y"));
    unit.answer('Y', "0 0 0 1250 0 0");
    QTRY_COMPARE(rig.host.distances.size(), 2);
    QCOMPARE(rig.host.distances.constLast(), -250.0);
}

// Checks that the link finds the direction by comparing the movement with the heading. The third
// step decides: from the reference at y = 0 the cart has moved 16 mm and status 24 turns to "1".
// Had the reference moved on to 8, that step would again be only 8 mm. The steps to 40 and 80 must
// not turn it back.
void TestNavLink::directionTest()
{
    Rig rig;
    QVERIFY(rig.pair.start());
    rig.host.reverse = true;
    // With a start point the first command is G, so every pass of the loop below can begin alike.
    rig.host.startGiven = true;
    rig.host.status.setValue(24, QStringLiteral("0"));
    Unit unit(rig.pair.deviceEnd());
    CNavUnitLink link(rig.pair.programEnd(), rig.host);
    link.openBtpPort();
    // Heading 3.1415 (south) while the cart moves north: backwards, found once.
    struct Step { int y; QString id24; };
    const QList<Step> steps = {{0, QStringLiteral("0")},  {8, QStringLiteral("0")},   // 8 mm: reference stays
                               {16, QStringLiteral("1")}, {40, QStringLiteral("1")}, {80, QStringLiteral("1")}};
    int distance = 100;
    for (const Step &s : steps) {
        QCOMPARE(unit.command(), QByteArray("G"));
        unit.answer('G', "0 0 0 0");
        QCOMPARE(unit.command(), QByteArray("Y"));
        distance += 10;
        unit.answer('Y', "0 " + QByteArray::number(s.y) + " 3.1415 " + QByteArray::number(distance) + " 0 0");
        // Nothing has yet shown that the Y answer was handled, so the comparison is repeated while
        // the event loop runs.
        QTRY_COMPARE(rig.host.status.value(24), s.id24);
    }
    QVERIFY(!link.movingForward());
}

// A command given while another awaits its answer is lost, not queued: after A is answered the
// link goes on to G, and C does not come out later.
void TestNavLink::commandWhileBusyIsDropped()
{
    Rig rig;
    QVERIFY(rig.pair.start());
    Unit unit(rig.pair.deviceEnd());
    CNavUnitLink link(rig.pair.programEnd(), rig.host);
    link.openBtpPort();
    QCOMPARE(unit.command(), QByteArray("A"));
    link.sendBtpLetter('C');  // A is not answered yet
    unit.answer('A', "");
    QCOMPARE(unit.command(), QByteArray("G"));
    // G is left unanswered, so the line must stay quiet. The wait has to be shorter than the
    // answer time-out, after which the link would send its next command anyway.
    QCOMPARE(unit.command(200), QByteArray());
}

// With type 0 the position in the G answer is published, without its third number. With type 2
// nothing is published from it, though G is still sent.
void TestNavLink::gAnswerByGpsType_data()
{
    QTest::addColumn<int>("gpsType");
    QTest::addColumn<QStringList>("fixes");
    QTest::newRow("from the unit") << 0 << QStringList{QStringLiteral("55.75 37.62 8")};
    QTest::newRow("external receiver") << 2 << QStringList{};
}

void TestNavLink::gAnswerByGpsType()
{
    QFETCH(int, gpsType);
    Rig rig;
    QVERIFY(rig.pair.start());
    rig.host.gps = gpsType;
    rig.host.startGiven = true;
    Unit unit(rig.pair.deviceEnd());
    CDevPoller poller(QStringLiteral("127.0.0.1"), 9, rig.pair.programEnd(), rig.host, 0);
    QCOMPARE(unit.command(), QByteArray("G"));
    unit.answer('G', "55.75 37.62 150.0 8");
    QCOMPARE(unit.command(), QByteArray("Y"));  // sent and answered either way
    QTEST(rig.host.fixes, "fixes");
}

// The limits themselves count as valid: -90 and 180 are taken, while 90.5 and -180.01 are refused.
// One bad value is enough to refuse the whole position.
void TestNavLink::gAnswerWithoutPosition_data()
{
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<bool>("taken");
    QTest::newRow("latitude 1e300") << QByteArray("1e300 37.55 0 8") << false;
    QTest::newRow("nan and inf") << QByteArray("nan inf 0 8") << false;
    QTest::newRow("minus inf longitude") << QByteArray("55.7 -inf 0 8") << false;
    QTest::newRow("latitude beyond the pole") << QByteArray("90.5 37.55 0 8") << false;
    QTest::newRow("longitude beyond 180") << QByteArray("55.7 -180.01 0 8") << false;
    QTest::newRow("negative satellite count") << QByteArray("55.7 37.55 0 -3") << false;
    QTest::newRow("pole and date line") << QByteArray("-90 180 0 8") << true;
}

void TestNavLink::gAnswerWithoutPosition()
{
    QFETCH(QByteArray, values);
    QFETCH(bool, taken);
    Rig rig;
    QVERIFY(rig.pair.start());
    rig.host.startGiven = true;
    Unit unit(rig.pair.deviceEnd());
    // The texts are noted before the poller exists, so the later comparison shows that a refused
    // position left them untouched.
    const QString latitudeText = rig.host.status.value(2);
    const QString longitudeText = rig.host.status.value(3);
    CDevPoller poller(QStringLiteral("127.0.0.1"), 9, rig.pair.programEnd(), rig.host, 0);
    QSignalSpy errors(&poller, &CDevPoller::setErrorLogMessage);
    // The same answer is given twice: a valid one must give two fixes, a refused one a single log
    // entry. Both rounds are answered in full, so the cycle is seen to go on after a refusal.
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(unit.command(), QByteArray("G"));
        unit.answer('G', values);
        QCOMPARE(unit.command(), QByteArray("Y"));
        unit.answer('Y', "0 0 0 0 0 0");
    }
    // This third G shows that both rounds are finished before the results are counted.
    QCOMPARE(unit.command(), QByteArray("G"));
    if (taken) {
        QCOMPARE(rig.host.fixes.size(), 2);
        QVERIFY(errors.isEmpty());
    } else {
        // Neither the status texts nor the recording see it; logged once while it repeats.
        QVERIFY(rig.host.fixes.isEmpty());
        QCOMPARE(rig.host.status.value(2), latitudeText);
        QCOMPARE(rig.host.status.value(3), longitudeText);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.constFirst().constFirst().toString().startsWith(QStringLiteral("Navigation unit reports no valid GPS position")));
    }
    // A sound position afterwards is taken.
    unit.answer('G', "55.75 37.62 150 8");
    QCOMPARE(unit.command(), QByteArray("Y"));
    QTRY_COMPARE(rig.host.fixes.constLast(), QStringLiteral("55.75 37.62 8"));
    QCOMPARE(rig.host.status.value(2), QStringLiteral("55.75"));
}

void TestNavLink::adjustmentFlags_data()
{
    QTest::addColumn<QString>("id26");
    QTest::addColumn<QByteArray>("wCommand");
    // 90 degrees with pi taken as 3.1415: 1.57075 radians.
    QTest::newRow("start course") << QString() << QByteArray("W 0 0 1.57075");
    // The status text brings its own CR, which command() strips, hence the expected value without
    // it. The numbers go out exactly as written, "-2e+06" included.
    QTest::newRow("adjustment text") << QStringLiteral("W 1500 -2e+06 0.5\r") << QByteArray("W 1500 -2e+06 0.5");
}

// With both requests set, the order is A, then W, then back to G. W carries the text of status 26
// if there is one, otherwise the start course in radians.
void TestNavLink::adjustmentFlags()
{
    QFETCH(QString, id26);
    Rig rig;
    QVERIFY(rig.pair.start());
    rig.host.course = 90.0;
    rig.host.status.setValue(26, id26);
    Unit unit(rig.pair.deviceEnd());
    CNavUnitLink link(rig.pair.programEnd(), rig.host);
    link.openBtpPort();
    QCOMPARE(unit.command(), QByteArray("A"));
    // Both flags are set before the first A is answered, so they are in place when the link
    // chooses what follows it.
    rig.host.sendA = true;
    rig.host.sendW = true;
    unit.answer('A', "");
    QCOMPARE(unit.command(), QByteArray("A"));
    unit.answer('A', "");
    QTEST(unit.command(), "wCommand");
    // The adjustment text is used up by sending it; left in place it could be sent again on a
    // later request.
    QCOMPARE(rig.host.status.value(26), QString());
    unit.answer('W', "");
    QCOMPARE(unit.command(), QByteArray("G"));
}

// The log column holds words that the last logged error must contain; an empty one means the log
// is not checked. Several rows carry a believable part, such as the distance 2000 without a prompt
// or 1050 beside an X of 3e9, which does not fit a signed 32-bit number. The answer must then be
// refused as a whole.
void TestNavLink::damagedAnswers_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("reverse");
    QTest::newRow("lost prompt") << QByteArray("Y\r0 0 0 2000 0 0\r") << QStringLiteral("time-out") << false;
    QTest::newRow("no numbers") << QByteArray("Y\r#!?\r>") << QString() << false;
    QTest::newRow("three numbers") << QByteArray("Y\r0 0 0\r>") << QString() << false;
    QTest::newRow("endless answer") << QByteArray(5000, 'Y') << QStringLiteral("dropped") << false;
    QTest::newRow("distance 1e300 mm") << QByteArray("Y\r0 0 0 1e300\r>") << QString() << false;
    QTest::newRow("X beyond 32 bits") << QByteArray("Y\r3e9 0 0 1050\r>") << QString() << false;
    // The move to 100, 100 is far enough for the direction test, so only the refusal of the
    // heading keeps status 24 at "0".
    QTest::newRow("heading 1e10 rad while reversing") << QByteArray("Y\r100 100 1e10 0\r>") << QString() << true;
}

// Puts one damaged Y answer between two good ones and checks that it leaves no trace in the
// distance or direction and does not stop the cycle.
void TestNavLink::damagedAnswers()
{
    QFETCH(QByteArray, damaged);
    QFETCH(QString, log);
    QFETCH(bool, reverse);
    Rig rig;
    QVERIFY(rig.pair.start());
    rig.host.startGiven = true;
    rig.host.reverse = reverse;
    rig.host.status.setValue(24, QStringLiteral("0"));
    Unit unit(rig.pair.deviceEnd());
    CNavUnitLink link(rig.pair.programEnd(), rig.host);
    QSignalSpy errors(&link, &CNavUnitLink::errorLog);
    link.openBtpPort();
    // Plays one G and Y round and reports failure by its return value, because a QVERIFY inside a
    // lambda would leave only the lambda and not the test.
    auto cycle = [&](const QByteArray &y) {
        if (unit.command() != "G")
            return false;
        unit.answer('G', "0 0 0 0");
        if (unit.command() != "Y")
            return false;
        unit.send(y);
        return true;
    };
    QVERIFY(cycle("Y\r0 0 0 1000 0 0\r>"));
    QVERIFY(cycle(damaged));
    QElapsedTimer clock;
    clock.start();
    // The next command comes within the answer time-out, and the distance goes on from 1000.
    QVERIFY(cycle("Y\r0 0 0 1100 0 0\r>"));
    QVERIFY(clock.elapsed() < 1000);
    // 1100 is counted from the 1000 of the first round, giving 100. A damaged answer taken as a
    // new reference would give another figure.
    QTRY_COMPARE(rig.host.distances.constLast(), 100.0);
    // Looks at every report, not just the last: the 2000 without a prompt would show up as 1000,
    // and the 1050 as 50.
    for (double d : std::as_const(rig.host.distances))
        QVERIFY(d == 0.0 || d == 100.0);
    // No answer turned the radargram round.
    QCOMPARE(rig.host.status.value(24), QStringLiteral("0"));
    if (!log.isEmpty()) {
        QVERIFY(!errors.isEmpty());
        QVERIFY(errors.constLast().constFirst().toString().contains(log));
    }
}

void TestNavLink::simulatorFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("lost prompt") << QStringLiteral("lost-prompt");
    QTest::newRow("one byte per write") << QStringLiteral("bytewise");
    QTest::newRow("garbage") << QStringLiteral("garbage");
    QTest::newRow("silence") << QStringLiteral("silence");
}

// Runs the whole poller against the simulator process and judges the outcome by two records: the
// simulator's log for the commands and faults, and the host's lists for the distances.
void TestNavLink::simulatorFaults()
{
    QFETCH(QString, fault);
    Rig rig;
    QVERIFY(rig.pair.start());
    const QString log = rig.dir.path() + QStringLiteral("/navsim.log");
    QProcess navsim;
    navsim.setStandardErrorFile(QProcess::nullDevice());
    // 500 mm/s; answers 20 to 29 faulty.
    navsim.start(QStringLiteral(VX_NAVSIM), {rig.pair.deviceEnd(), QStringLiteral("--log"), log, QStringLiteral("--fault"), fault,
                                             QStringLiteral("--fault-from"), QStringLiteral("20"), QStringLiteral("--fault-count"),
                                             QStringLiteral("10")});
    QVERIFY(navsim.waitForStarted(5000));
    // Lets the simulator open its end first, so that the first command reaches it and stands at
    // the top of its log.
    QTest::qWait(200);
    {
        // The clock must run before the poller exists, since the host stamps each distance with
        // it. The block ends the poller while the simulator still runs, so the log is complete
        // before the simulator is stopped.
        rig.host.clock.start();
        CDevPoller poller(QStringLiteral("127.0.0.1"), 9, rig.pair.programEnd(), rig.host, 0);
        // Each distance needs a Y answer, so 30 of them lie beyond answers 20 to 29 whichever
        // commands those belonged to. The extra second adds healthy cycles for the check on the
        // log below.
        QTRY_VERIFY_WITH_TIMEOUT(rig.host.distances.size() >= 30, 15000);
        QTest::qWait(1000);
    }
    navsim.terminate();
    QVERIFY(navsim.waitForFinished(5000));

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.value(0), QByteArray("CMD A"));
    QVERIFY(lines.value(1) == "CMD G");
    // Faulty answers lie behind; the cycle went on after them.
    qsizetype lastFault = -1;
    // Log lines that do not start with "CMD" mark the faults; the loop keeps the index of the last
    // one.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!lines.at(i).startsWith("CMD"))
            lastFault = i;
    // Without this check the test would also pass if no fault had been produced at all.
    QVERIFY(lastFault > 0);
    // A difference above 10 means at least ten commands were logged after the last fault.
    QVERIFY(lines.size() - lastFault > 10);
    // The distance never jumps: it only grows, each step no more than the cart's 500 mm/s
    // covers between the two answers (and a little for the rounding of both).
    const QList<double> d = rig.host.distances;
    const QList<qint64> t = rig.host.times;
    // 500 mm/s is 0.5 mm per millisecond: two reports 100 ms apart may differ by at most 50 + 250
    // = 300 mm. Time lost to a fault widens the limit by itself, as the cart keeps moving
    // meanwhile.
    for (qsizetype i = 1; i < d.size(); ++i)
        QVERIFY2(d.at(i) >= d.at(i - 1) && d.at(i) - d.at(i - 1) <= 0.5 * double(t.at(i) - t.at(i - 1)) + 250.0,
                 qPrintable(QStringLiteral("%1 -> %2 in %3 ms").arg(d.at(i - 1)).arg(d.at(i)).arg(t.at(i) - t.at(i - 1))));
}

void TestNavLink::portThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("case_");
    QTest::addColumn<QString>("screen");  // the start of the message shown, empty: none
    QTest::newRow("navigation unit port missing") << "missing" << "Navigation unit";
    QTest::newRow("navigation unit port held by another program") << "held" << "Navigation unit";
    QTest::newRow("GPS port missing") << "gps" << "GPS receiver";
    // The launcher's device test had the port before: it is the program's now.
    QTest::newRow("port another program used and closed") << "released" << "";
}

// The acquisition program's polling thread with its poller, as the program runs them.
void TestNavLink::portThatCannotBeOpened()
{
    QFETCH(QString, case_);
    QFETCH(QString, screen);
    Rig rig;
    QVERIFY(rig.pair.start());
    Unit unit(rig.pair.deviceEnd());
    QVERIFY(unit.isOpen());
    QString navPort = rig.pair.programEnd();
    // Plays the other program on the same port. It is opened only in the "held" case, where it
    // stays open for the rest of the test, and in the "released" case, where it is closed before
    // the thread starts.
    CComPort other(rig.pair.programEnd());
    if (case_ == QLatin1String("missing"))
        navPort = rig.dir.path() + QStringLiteral("/ttyUSB7");
    if (case_ == QLatin1String("held"))
        QCOMPARE(other.open(115200), 0);
    if (case_ == QLatin1String("gps")) {
        // Type 2 makes the program use an external receiver. Only that receiver's port is missing
        // here; the navigation unit's own port can be opened.
        rig.host.gps = 2;
        rig.host.gpsPort = rig.dir.path() + QStringLiteral("/gps");
    }
    if (case_ == QLatin1String("released")) {
        QCOMPARE(other.open(9600), 0);
        QCOMPARE(other.close(), 0);
    }

    // Both lists are declared before the thread, so they outlive it. The queued connections run
    // the lambdas in this thread, which is why the lists need no lock.
    QStringList errors;
    QStringList shown;
    CPollingThread thread(QStringLiteral("127.0.0.1"), 9, navPort, rig.host, 0);
    connect(&thread, &CPollingThread::setErrorLogMessage, this, [&errors](const QString &t) { errors << t; }, Qt::QueuedConnection);
    connect(&thread, &CPollingThread::showErrorMessage, this, [&shown](const QString &t) { shown << t; }, Qt::QueuedConnection);
    thread.start();
    const QString failedPort = case_ == QLatin1String("gps") ? rig.host.gpsPort : navPort;
    if (screen.isEmpty()) {
        // The unit hears the first command: the port is open.
        QCOMPARE(unit.command(), QByteArray("A"));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
        QCOMPARE(shown.constFirst(), QStringLiteral("%1: port %2 unavailable").arg(screen, failedPort));
        // The log entry and the screen message are separate queued signals, so the arrival of one
        // does not prove that the other is there.
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 10000);
        QVERIFY2(errors.constFirst().startsWith(QStringLiteral("Cannot open port (")) && errors.constFirst().contains(failedPort),
                 qPrintable(errors.join(QLatin1Char('\n'))));
    }
    // The GPS receiver's port is tried again every two seconds: still one message.
    QTest::qWait(2500);
    thread.requestStop();
    QVERIFY(thread.wait(10000));
    // Delivers what the thread had queued before it ended; otherwise a late second message would
    // escape the count.
    QCoreApplication::processEvents();
    QCOMPARE(shown.size(), screen.isEmpty() ? 0 : 1);
    if (screen.isEmpty()) {
        // (The unit in this test answers nothing: its time-outs are logged.)
        for (const QString &e : std::as_const(errors))
            QVERIFY2(!e.startsWith(QStringLiteral("Cannot open port")), qPrintable(e));
    }
}

// In a user namespace of its own where the machine allows one: even as root, a terminal left in
// exclusive mode turns the program away as it does the field computer's user.
VX_TEST_MAIN_APART(TestNavLink, QCoreApplication)
#include "tst_navlink.moc"
