// The radar unit's socket read on a thread of its own: datagrams come out in arrival order with
// their sender and arrival time, the queue never holds more than its bound, and a full queue
// is told of once per spell.
#include "datagramreader.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A UDP socket on 127.0.0.1 and a free port, as the poller opens its own.
struct BoundSocket
{
    int fd = -1;
    quint16 port = 0;

    BoundSocket()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
            return;
        }
        port = ntohs(local.sin_port);
    }
    ~BoundSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QByteArray numbered(int n, int size)
{
    QByteArray d(size, char('a' + n % 26));
    d.replace(0, 4, QByteArray::number(n).rightJustified(4, '0'));
    return d;
}

} // namespace

class TestDatagramReader : public QObject
{
    Q_OBJECT

private slots:
    void arrivalOrderAndSender();
    void boundedQueue();
};

void TestDatagramReader::arrivalOrderAndSender()
{
    BoundSocket socket;
    QVERIFY(socket.port != 0);
    std::atomic<int> wakeUps{0};
    CDatagramReader reader(socket.fd, [&wakeUps] { ++wakeUps; }, {});
    QVERIFY(reader.isRunning());

    QUdpSocket unit;
    QVERIFY(unit.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const qint64 before = CDatagramReader::steadyMilliseconds();
    // Sizes from an empty datagram to the largest a trace answer of the ordinary unit has.
    const QList<int> sizes{4, 1058, 0, 32032, 512, 1058};
    QList<QByteArray> sent;
    QList<CDatagramReader::Datagram> got;
    for (int n = 0; n < 300; ++n) {
        const int size = sizes[n % sizes.size()];
        sent << (size == 0 ? QByteArray() : numbered(n, std::max(size, 4)));
        QCOMPARE(unit.writeDatagram(sent.last(), QHostAddress(QHostAddress::LocalHost), socket.port), sent.last().size());
        // A few at a time, each few taken before the next go out, so that the socket's buffer
        // never overflows on a loaded machine; taken a few at a time as well.
        if (n % 10 == 9)
            QTRY_VERIFY_WITH_TIMEOUT((reader.take(got, 7), got.size() == sent.size()), 30000);
    }
    QVERIFY(wakeUps.load() > 0);
    const qint64 after = CDatagramReader::steadyMilliseconds();
    QCOMPARE(reader.queuedBytes(), 0);
    QVERIFY(reader.isEmpty());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].data, sent[i]);
        QCOMPARE(got[i].sender, QHostAddress(QHostAddress::LocalHost).toIPv4Address());
        QCOMPARE(got[i].port, unit.localPort());
        QVERIFY(got[i].arrivalMs >= before && got[i].arrivalMs <= after);
        if (i > 0)
            QVERIFY(got[i].arrivalMs >= got[i - 1].arrivalMs);
    }
    QCOMPARE(reader.overflowCount(), 0u);
}

void TestDatagramReader::boundedQueue()
{
    BoundSocket socket;
    QVERIFY(socket.port != 0);
    constexpr int kSize = 1058;
    constexpr qsizetype kCost = kSize + CDatagramReader::kEntryOverhead;
    constexpr qsizetype kCapacity = 50 * kCost + kCost / 2;
    std::atomic<int> spells{0};
    CDatagramReader reader(socket.fd, {}, [&spells] { ++spells; }, kCapacity);

    QUdpSocket unit;
    QVERIFY(unit.bind(QHostAddress(QHostAddress::LocalHost), 0));
    int next = 0;
    qsizetype taken = 0;
    // Sends `count` datagrams, a few at a time, each few once the reader has taken them off the
    // socket (queued or lost to the full queue): none is lost in the socket.
    auto send = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (unit.writeDatagram(numbered(next++, kSize), QHostAddress(QHostAddress::LocalHost), socket.port) != kSize)
                return false;
            if (next % 10 == 0 || i == count - 1) {
                const int sentSoFar = next;
                if (!QTest::qWaitFor([&] { return reader.overflowCount() + quint64(taken + reader.queuedBytes() / kCost) >= quint64(sentSoFar); },
                                     10000))
                    return false;
            }
        }
        return true;
    };

    // 200 datagrams while nothing is taken: the first 50 are kept, the other 150 lost, and the
    // queue never holds more than its bound.
    QVERIFY(send(200));
    QCOMPARE(reader.queuedBytes(), 50 * kCost);
    QCOMPARE(reader.overflowCount(), 150u);
    QCOMPARE(spells.load(), 1);
    QList<CDatagramReader::Datagram> got;
    QCOMPARE(reader.take(got, 1000), 50);
    taken += 50;
    QCOMPARE(got.first().data, numbered(0, kSize));
    QCOMPARE(got.last().data, numbered(49, kSize));

    // Room again: what comes is kept, and the next time the queue fills is a new spell.
    QVERIFY(send(60));
    QCOMPARE(reader.overflowCount(), 160u);
    QCOMPARE(spells.load(), 2);
    got.clear();
    QCOMPARE(reader.take(got, 1000), 50);
    QCOMPARE(got.first().data, numbered(200, kSize));
}

QTEST_GUILESS_MAIN(TestDatagramReader)
#include "tst_datagramreader.moc"
