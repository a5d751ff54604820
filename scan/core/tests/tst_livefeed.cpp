// The hand-over of live traces from the polling thread to the window: a real second thread
// pushes while this thread drains through the event loop as the application does, woken by the
// feed's waker.
#include "livefeed.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TestLiveFeed : public QObject
{
    Q_OBJECT

private slots:
    void boundedWithoutDrains();
    void concurrentFeedAndDrain_data();
    void concurrentFeedAndDrain();
};

void TestLiveFeed::boundedWithoutDrains()
{
    // Nobody drains: the feed never holds more than its capacity, the oldest whole sets go,
    // and exactly one wake-up is asked for.
    int wakes = 0;
    LiveFeed feed([&wakes] { ++wakes; });
    feed.setChannels(2);
    constexpr int sets = 5000;
    for (int i = 0; i < sets; ++i) {
        feed.pushTrace(QByteArray::number(i), 1);
        feed.pushTrace(QByteArray::number(i), 2);
        QVERIFY(feed.stats().queued <= LiveFeed::kCapacity);
    }
    QCOMPARE(wakes, 1);
    const LiveFeed::Stats s = feed.stats();
    QCOMPARE(s.queued + int(s.dropped), 2 * sets);
    LiveFeed::Trace t;
    int expected = sets - s.queued / 2;
    for (int k = 0; feed.takeTrace(t); ++k) {
        QCOMPARE(t.channel, k % 2 + 1);
        QCOMPARE(t.datagram.toInt(), expected);
        if (t.channel == 2)
            ++expected;
    }
    QCOMPARE(expected, sets);
    QVERIFY(!feed.endDrain());
    feed.pushTrace("next", 1);
    QCOMPARE(wakes, 2);
}

void TestLiveFeed::concurrentFeedAndDrain_data()
{
    QTest::addColumn<int>("sets");
    QTest::addColumn<int>("drainEvery");  // the consumer takes at most this many per event
    QTest::newRow("keeps up") << 20000 << 100000;
    QTest::newRow("falls behind") << 20000 << 3;
}

void TestLiveFeed::concurrentFeedAndDrain()
{
    QFETCH(int, sets);
    QFETCH(int, drainEvery);
    QObject gui;
    LiveFeed feed;
    std::atomic<int> outstanding{0};
    int lastSet = -1;
    int taken = 0;
    int lastDistance = -1;
    QByteArray lastVis;
    bool partnerDue = false;
    int lonePartners = 0;  // a set whose second trace went when the window fell behind
    std::function<void()> drain = [&] {
        --outstanding;
        const LiveFeed::Latest latest = feed.takeLatest();
        if (latest.distanceSet) {
            QVERIFY(latest.distance >= lastDistance);
            lastDistance = latest.distance;
        }
        if (!latest.vis[0].isEmpty())
            lastVis = latest.vis[0];
        LiveFeed::Trace t;
        for (int k = 0; k < drainEvery && feed.takeTrace(t); ++k) {
            const int set = t.datagram.toInt();
            ++taken;
            if (t.channel == 1) {
                if (partnerDue)
                    ++lonePartners;
                QVERIFY(set > lastSet);
                lastSet = set;
                partnerDue = true;
            } else {
                // A second trace comes after its own first one, unless that one was skipped.
                QVERIFY(set >= lastSet);
                if (set > lastSet)
                    ++lonePartners;
                lastSet = set;
                partnerDue = false;
            }
        }
        if (feed.endDrain()) {
            ++outstanding;
            QMetaObject::invokeMethod(&gui, drain, Qt::QueuedConnection);
        }
    };
    feed.setChannels(2);
    std::atomic<bool> secondWake{false};
    LiveFeedWaker waker;
    connect(&waker, &LiveFeedWaker::woken, &gui, [&drain] { drain(); });
    feed.setWake([&] {
        // Called on the polling thread: only one drain may be on its way at a time.
        if (++outstanding != 1)
            secondWake = true;
        waker.wake();
    });
    std::atomic<bool> done{false};
    std::jthread polling([&] {
        for (int i = 0; i < sets; ++i) {
            const QByteArray d = QByteArray::number(i);
            feed.setVis(d, 1);
            feed.pushTrace(d, 1);
            feed.pushTrace(d, 2);
            feed.setDistance(i);
        }
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load() && feed.stats().queued == 0 && outstanding.load() == 0, 60000);
    polling.join();
    QVERIFY(!secondWake.load());
    const LiveFeed::Stats s = feed.stats();
    QVERIFY(lonePartners == 0 || s.dropped > 0);
    QVERIFY(s.highWater <= LiveFeed::kCapacity);
    QCOMPARE(quint64(taken), s.taken);
    QCOMPARE(s.taken + s.dropped, quint64(2 * sets));
    QCOMPARE(lastSet, sets - 1);
    QCOMPARE(lastDistance, sets - 1);
    QCOMPARE(lastVis, QByteArray::number(sets - 1));
}

QTEST_GUILESS_MAIN(TestLiveFeed)
#include "tst_livefeed.moc"
