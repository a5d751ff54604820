// The navigation unit simulator against its own description: asked at the program's cadence, the
// distance it reports is what its speed covers between the answers.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

class TestNavSim : public QObject
{
    Q_OBJECT

private slots:
    void distanceFollowsSpeed_data();
    void distanceFollowsSpeed();
    void profileOfKnownLength();
};

namespace {

// The test's end of a pseudo-terminal pair; the simulator opens the other end by its name.
struct Terminal
{
    int master = -1;
    int slave = -1;
    QString slaveName;

    Terminal()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios tio{};
        tcgetattr(master, &tio);
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        slaveName = QString::fromLocal8Bit(name);
    }
    ~Terminal()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }

    // One answer ("<letter>\r<values>\r>") to the command, or to one asked before when the
    // command is empty; empty when none comes within the time.
    QByteArray ask(const QByteArray &command, int timeoutMs)
    {
        if (!command.isEmpty() && ::write(master, command.constData(), size_t(command.size())) != command.size())
            return {};
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const qsizetype end = pending.indexOf('>');
            if (end >= 0) {
                const QByteArray answer = pending.left(end + 1);
                pending.remove(0, end + 1);
                return answer;
            }
            pollfd p{master, POLLIN, 0};
            ::poll(&p, 1, 100);
            char data[256];
            const ssize_t n = ::read(master, data, sizeof data);
            if (n > 0)
                pending.append(data, n);
        }
        return {};
    }

    QByteArray pending;
};

// The distance of a Y answer: the fourth value of its second line.
double distanceOf(const QByteArray &answer, bool *ok)
{
    return answer.split('\r').value(1).split(' ').value(3).toDouble(ok);
}

} // namespace

void TestNavSim::distanceFollowsSpeed_data()
{
    QTest::addColumn<double>("speed");
    QTest::newRow("walking cart, 500 mm/s") << 500.0;
    QTest::newRow("vehicle, 5 m/s") << 5000.0;
}

void TestNavSim::distanceFollowsSpeed()
{
    QFETCH(double, speed);
    Terminal terminal;
    QVERIFY(terminal.master >= 0);
    QProcess navsim;
    navsim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    navsim.start(QStringLiteral(VX_NAVSIM), {terminal.slaveName, QStringLiteral("--speed"), QString::number(speed)});
    QVERIFY(navsim.waitForStarted(10000));
    // The simulator answers once it has opened the device, every command asked meanwhile.
    int asked = 0;
    QByteArray first;
    for (; asked < 100 && first.isEmpty(); ++asked)
        first = terminal.ask("E\r", 200);
    QVERIFY(!first.isEmpty());
    for (int i = 1; i < asked; ++i)
        QCOMPARE(terminal.ask(QByteArray(), 5000), QByteArray("E\r\r>"));

    // Y about every 5 ms, as the program polls: the unit moves on between the answers, and the
    // distance covered lies between what the speed gives from the first answer's arrival to the
    // last question and from the first question to the last answer's arrival.
    constexpr int kAnswers = 300;
    QElapsedTimer clock;
    clock.start();
    qint64 firstSent = 0, firstReceived = 0, lastSent = 0, lastReceived = 0;
    double firstDistance = 0.0, lastDistance = 0.0;
    for (int i = 0; i < kAnswers; ++i) {
        const qint64 sent = clock.nsecsElapsed();
        const QByteArray answer = terminal.ask("Y\r", 5000);
        const qint64 received = clock.nsecsElapsed();
        QVERIFY2(answer.startsWith("Y\r"), answer.constData());
        bool ok = false;
        const double distance = distanceOf(answer, &ok);
        QVERIFY(ok);
        if (i == 0) {
            firstSent = sent;
            firstReceived = received;
            firstDistance = distance;
        }
        lastSent = sent;
        lastReceived = received;
        lastDistance = distance;
        QThread::usleep(4000);
    }
    navsim.terminate();
    QVERIFY(navsim.waitForFinished(10000));

    // Both distances are rounded to the millimetre.
    const double travelled = lastDistance - firstDistance;
    const double least = speed * double(lastSent - firstReceived) / 1e9 - 1.0;
    const double most = speed * double(lastReceived - firstSent) / 1e9 + 1.0;
    QVERIFY2(travelled >= least && travelled <= most,
             qPrintable(QStringLiteral("%1 mm reported, %2 to %3 mm travelled").arg(travelled).arg(least).arg(most)));
}

void TestNavSim::profileOfKnownLength()
{
    // The cart stands until the cue file appears, then runs 300 mm and stands again: a profile
    // whose length does not depend on when the recording began or how fast it is polled.
    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("go"));
    Terminal terminal;
    QVERIFY(terminal.master >= 0);
    QProcess navsim;
    navsim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    navsim.start(QStringLiteral(VX_NAVSIM), {terminal.slaveName, QStringLiteral("--speed"), QStringLiteral("2000"),
                                             QStringLiteral("--stop-after"), QStringLiteral("300"),
                                             QStringLiteral("--hold-until"), cue});
    QVERIFY(navsim.waitForStarted(10000));
    auto distance = [&terminal]() {
        QByteArray answer;
        for (int i = 0; i < 100 && answer.isEmpty(); ++i)
            answer = terminal.ask("Y\r", 200);
        bool ok = false;
        const double d = distanceOf(answer, &ok);
        return ok ? d : -1.0;
    };
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(distance(), 0.0);
        QThread::msleep(20);
    }
    QFile file(cue);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(distance(), 300.0, 30000);
    for (int i = 0; i < 10; ++i) {
        QThread::msleep(20);
        QCOMPARE(distance(), 300.0);
    }
    navsim.terminate();
    QVERIFY(navsim.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestNavSim)
#include "tst_navsim.moc"
