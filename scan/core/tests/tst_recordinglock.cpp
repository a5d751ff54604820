// The recording's lock between a thread that takes it for one long step after the other with no
// pause between (the polling thread catching up with the radar unit, each step a set of long
// traces written while the disk makes it wait) and the window's thread, which must get it at the
// next step for a stop, a voice note or a photo.
#include "recordinglock.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// Takes the lock in its turn for `holdMs` at a time, again and again, until told to stop.
class Holder : public QThread
{
public:
    Holder(RecordingLock &lock, int holdMs) : m_lock(lock), m_holdMs(holdMs) {}
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};

protected:
    void run() override
    {
        while (!stop.load()) {
            m_lock.waitTurn();
            QMutexLocker locker(&m_lock.mutex());
            QThread::msleep(ulong(m_holdMs));
            steps.fetch_add(1);
        }
    }

private:
    RecordingLock &m_lock;
    int m_holdMs;
};

} // namespace

class TestRecordingLock : public QObject
{
    Q_OBJECT

private slots:
    void urgentTakerGetsInAtTheNextStep();
    void manyUrgentTakers();
};

void TestRecordingLock::urgentTakerGetsInAtTheNextStep()
{
    RecordingLock lock;
    Holder holder(lock, 20);
    holder.start();
    const auto end = qScopeGuard([&holder] {
        holder.stop = true;
        holder.wait();
    });
    QTRY_VERIFY(holder.steps.load() > 0);
    qint64 longest = 0;
    for (int i = 0; i < 20; ++i) {
        const int before = holder.steps.load();
        QElapsedTimer waited;
        waited.start();
        {
            const RecordingLock::Urgent urgent(lock);
            longest = std::max(longest, waited.elapsed());
            // Nothing of the holder runs meanwhile.
            QVERIFY(holder.steps.load() <= before + 1);
        }
        // The holder goes on once the urgent taker is done.
        QTRY_VERIFY(holder.steps.load() > before + 1);
    }
    qInfo("longest wait of an urgent taker: %lld ms behind steps of 20 ms", longest);
    // One step at most, with room for a machine several times oversubscribed.
    QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
    QCOMPARE(lock.urgentTakers(), 0);
}

void TestRecordingLock::manyUrgentTakers()
{
    // Two threads besides the window's take the lock urgently at once, over and over: each gets
    // it, the holder's steps are held back meanwhile and go on after.
    RecordingLock lock;
    Holder holder(lock, 5);
    holder.start();
    const auto end = qScopeGuard([&holder] {
        holder.stop = true;
        holder.wait();
    });
    std::atomic<int> taken{0};
    auto urgent = [&] {
        for (int i = 0; i < 50; ++i) {
            const RecordingLock::Urgent u(lock);
            taken.fetch_add(1);
        }
    };
    QThread *a = QThread::create(urgent);
    QThread *b = QThread::create(urgent);
    a->start();
    b->start();
    QVERIFY(a->wait(60000));
    QVERIFY(b->wait(60000));
    delete a;
    delete b;
    QCOMPARE(taken.load(), 100);
    QCOMPARE(lock.urgentTakers(), 0);
    const int steps = holder.steps.load();
    QTRY_VERIFY(holder.steps.load() > steps);
}

QTEST_GUILESS_MAIN(TestRecordingLock)
#include "tst_recordinglock.moc"
