// The microsecond single-shot timer: it fires once, never before its time, not after a stop or
// for a run that a new start replaced, and its waits are not rounded to milliseconds.
#include "precisetimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Keeps the thread busy without its event loop, so that a timer expires but is not delivered.
void spin(std::chrono::microseconds how)
{
    QElapsedTimer t;
    t.start();
    while (t.nsecsElapsed() < qint64(how.count()) * 1000) {
    }
}

} // namespace

class TestPreciseTimer : public QObject
{
    Q_OBJECT

private slots:
    void precise();
    void firesOnceNotEarly();
    void stopBeforeDelivery();
    void restartReplacesTheRun();
    void subMillisecondWaits();
};

void TestPreciseTimer::precise()
{
#ifdef Q_OS_LINUX
    PreciseTimer timer;
    QVERIFY(timer.isPrecise());
#else
    QSKIP("timerfd is Linux's");
#endif
}

void TestPreciseTimer::firesOnceNotEarly()
{
    PreciseTimer timer;
    QSignalSpy fired(&timer, &PreciseTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    timer.start(300us);
    QVERIFY(timer.isActive());
    QVERIFY(fired.wait(5000));
    QVERIFY2(clock.nsecsElapsed() >= 300000, qPrintable(QString::number(clock.nsecsElapsed())));
    QVERIFY(!timer.isActive());
    QTest::qWait(20);
    QCOMPARE(fired.count(), 1);
}

void TestPreciseTimer::stopBeforeDelivery()
{
    PreciseTimer timer;
    QSignalSpy fired(&timer, &PreciseTimer::timeout);
    timer.start(50us);
    spin(2ms);  // expired, not delivered
    timer.stop();
    QVERIFY(!timer.isActive());
    QTest::qWait(20);
    QCOMPARE(fired.count(), 0);

    // Stopped before it runs out: it still runs out later, unreported.
    timer.start(3ms);
    timer.stop();
    QTest::qWait(30);
    QCOMPARE(fired.count(), 0);
    // And it can be started again.
    timer.start(100us);
    QVERIFY(fired.wait(5000));
    QCOMPARE(fired.count(), 1);
}

void TestPreciseTimer::restartReplacesTheRun()
{
    PreciseTimer timer;
    QSignalSpy fired(&timer, &PreciseTimer::timeout);
    timer.start(50us);
    spin(2ms);  // the first run expired, not delivered
    timer.start(std::chrono::microseconds(std::chrono::seconds(30)));
    QTest::qWait(20);
    QCOMPARE(fired.count(), 0);
    QVERIFY(timer.isActive());
    timer.start(100us);
    QVERIFY(fired.wait(5000));
    QTest::qWait(20);
    QCOMPARE(fired.count(), 1);
}

void TestPreciseTimer::subMillisecondWaits()
{
    if (!PreciseTimer().isPrecise())
        QSKIP("the millisecond stand-in");
    // The shortest of many 100 µs waits: a millisecond timer could not end one sooner than 1 ms.
    PreciseTimer timer;
    QEventLoop loop;
    connect(&timer, &PreciseTimer::timeout, &loop, &QEventLoop::quit);
    qint64 shortest = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer clock;
        clock.start();
        timer.start(100us);
        loop.exec();
        shortest = std::min(shortest, clock.nsecsElapsed() / 1000);
    }
    QVERIFY2(shortest >= 100 && shortest < 1000, qPrintable(QStringLiteral("%1 us").arg(shortest)));
}

QTEST_GUILESS_MAIN(TestPreciseTimer)
#include "tst_precisetimer.moc"
