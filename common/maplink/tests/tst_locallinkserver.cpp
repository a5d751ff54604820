// The caller's end of the map programs' link: where it listens, which port it takes, which
// connection it serves, and the key codes it reads from a peer that writes them in any grouping.
#include "privatenetwork.h"
#include "locallinkserver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Builds the bytes a child sends for one key: the value 1 becomes 00 00 00 01.
QByteArray keyFrame(qint32 key)
{
    QByteArray b(4, '\0');
    qToBigEndian(key, b.data());
    return b;
}

// A block of free loopback ports: the first port of `count` consecutive ones nobody listens on.
quint16 freePortBlock(int count)
{
    // Each probe is closed again at the end of its round, so the block is known to be free only at
    // that moment. The inner loop gives up at the first taken port and the search moves on by 97;
    // 0 means that no block was found.
    for (quint16 start = 40000; start < 60000; start += 97) {
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost, quint16(start + i));
        }
        if (free)
            return start;
    }
    return 0;
}

// Collects a server's log lines for comparison. The lambdas keep this object's address, and in the
// tests the recorder, declared after the server, is destroyed first; this relies on the server's
// destructor writing no log line.
struct Recorder {
    QStringList debug;
    QStringList errors;
    void attach(LocalLinkServer &server)
    {
        // The module number goes in front, so that a test checks it along with the text: "32:" for
        // link events, "0:" for received bytes and key codes.
        server.setLogs([this](const QString &t, int module) { debug << QStringLiteral("%1:%2").arg(module).arg(t); },
                       [this](const QString &t) { errors << t; });
    }
};

} // namespace

// Drives real servers with plain QTcpSocket peers in the same thread. A peer's waitForConnected()
// says nothing about the server's handlers, which run when the event loop turns; that is why
// server-side results are awaited with QTest::qWaitFor() before they are compared.
class TestLocalLinkServer : public QObject
{
    Q_OBJECT
private slots:
    void listensOnLoopbackFromFirstFreePort();
    void oneConnectionAtATime();
    void keyCodesInAnyGrouping_data();
    void keyCodesInAnyGrouping();
    void trackEditorNames();
};

void TestLocalLinkServer::listensOnLoopbackFromFirstFreePort()
{
    // Four in a row are asked for: two get occupied below, and the third is the one the server
    // must choose. With 40000 as the first, port() has to be 40002.
    const quint16 first = freePortBlock(4);
    QVERIFY(first != 0);
    // The first two are taken by someone else.
    QTcpServer a, b;
    QVERIFY(a.listen(QHostAddress::LocalHost, first));
    QVERIFY(b.listen(QHostAddress::LocalHost, quint16(first + 1)));

    LocalLinkServer server;
    Recorder log;
    log.attach(server);
    QVERIFY(server.listenFrom(first));
    QCOMPARE(server.port(), quint16(first + 2));
    QCOMPARE(server.listenAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(server.listenAddress().toString(), QStringLiteral("127.0.0.1"));
    // The whole list is compared, so an additional attempt or a different order fails as well.
    QCOMPARE(log.debug, QStringList({QStringLiteral("32:Test server port %1").arg(first),
                                     QStringLiteral("32:Test server port %1").arg(first + 1),
                                     QStringLiteral("32:Test server port %1").arg(first + 2),
                                     QStringLiteral("32:Map server has been created om port %1").arg(first + 2)}));
    QVERIFY(log.errors.isEmpty());

    // The last port below 65535 taken: nothing is left, and the port is the last one tried.
    QTcpServer last;
    // When some other program holds 65534 this part is skipped, as the test could not set up the
    // state it needs.
    if (last.listen(QHostAddress::LocalHost, 65534)) {
        LocalLinkServer none;
        Recorder noneLog;
        noneLog.attach(none);
        // 65535 is outside the search, so this single attempt is the whole run.
        QVERIFY(!none.listenFrom(65534));
        QVERIFY(!none.isListening());
        QCOMPARE(none.port(), quint16(65534));
        QCOMPARE(noneLog.errors, QStringList{QStringLiteral("Map server creation error")});
    }
}

void TestLocalLinkServer::oneConnectionAtATime()
{
    LocalLinkServer server;
    Recorder log;
    log.attach(server);
    QVERIFY(server.listenFrom(freePortBlock(1)));
    // Created before any peer connects, so that the first signal is counted.
    QSignalSpy taken(&server, &LocalLinkServer::connectionTaken);

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(first.waitForConnected(5000));
    QVERIFY(QTest::qWaitFor([&] { return taken.count() == 1; }, 5000));
    QVERIFY(server.isConnected());

    // A second peer while the first is open: left waiting, its bytes never read.
    QSignalSpy keys(&server, &LocalLinkServer::keyCodeReceived);
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, server.port());
    // The connection succeeds on the peer's side although the server object does not take it: it
    // is accepted into the queue.
    QVERIFY(second.waitForConnected(5000));
    second.write(keyFrame(Qt::Key_Delete));
    QVERIFY(second.waitForBytesWritten(5000));
    // This line proves that newConnection() has run for the second peer; only then do the checks
    // on the queue and on the count mean anything.
    QVERIFY(QTest::qWaitFor([&] { return log.debug.contains(QStringLiteral("32:Map connection already exists")); }, 5000));
    QVERIFY(server.server()->hasPendingConnections());
    QCOMPARE(taken.count(), 1);

    // What the server sends reaches the open one only.
    server.send(QByteArray("\x01", 1));
    QVERIFY(QTest::qWaitFor([&] { return first.bytesAvailable() > 0; }, 5000));
    QCOMPARE(first.readAll(), QByteArray("\x01", 1));

    // The first one closes: its object stays until the next connection replaces it.
    first.disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&] { return !server.isConnected(); }, 5000));
    // disconnected() closes the socket but keeps the object, so hasConnection() and isConnected()
    // differ here.
    QVERIFY(server.hasConnection());
    QVERIFY(log.debug.contains(QStringLiteral("32:Map connection has been disconnected")));
    QVERIFY(log.errors.isEmpty()); // the peer closing is no error

    // The next arrival lets the peer that waited in: it is served, with what it sent meanwhile.
    QCOMPARE(keys.count(), 0);
    // The third peer only triggers newConnection(). The queue hands out its oldest entry, so the
    // second peer is taken and the third stays waiting.
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(third.waitForConnected(5000));
    QVERIFY(QTest::qWaitFor([&] { return taken.count() == 2; }, 5000));
    QVERIFY(log.debug.contains(QStringLiteral("32:Delete previous map connection")));
    // The key was sent long before the socket was taken, so this also covers bytes that are
    // already there when newConnection() connects readyRead.
    QVERIFY(QTest::qWaitFor([&] { return keys.count() == 1; }, 5000));
    QCOMPARE(keys.first().first().toInt(), int(Qt::Key_Delete));
    // The port tells which peer is being served: the second, not the third that caused the signal.
    QCOMPARE(server.connection()->peerPort(), second.localPort());

    server.closeConnection();
    QVERIFY(!server.hasConnection());
    // The peer learns of the close through its own socket events, so this needs the event loop
    // again.
    QVERIFY(QTest::qWaitFor([&] { return second.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

// Each row gives the separate writes, the codes they must yield in order, and the number of bytes
// still held at the end.
void TestLocalLinkServer::keyCodesInAnyGrouping_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("leftOver");

    const QByteArray right = keyFrame(Qt::Key_Right);
    const QByteArray del = keyFrame(Qt::Key_Delete);
    QTest::newRow("one frame") << QList<QByteArray>{right} << QList<int>{Qt::Key_Right} << 0;
    QTest::newRow("two frames in one write") << QList<QByteArray>{right + del}
                                             << QList<int>{Qt::Key_Right, Qt::Key_Delete} << 0;
    // 1 byte and then 3: the first write must give no code, the second completes it.
    QTest::newRow("a frame split over two writes") << QList<QByteArray>{del.left(1), del.mid(1)}
                                                   << QList<int>{Qt::Key_Delete} << 0;
    QTest::newRow("a frame and a 3-byte tail") << QList<QByteArray>{right + del.left(3)}
                                               << QList<int>{Qt::Key_Right} << 3;
    // The first write leaves 7 - 4 = 3 bytes; the second brings 1 + 4 more, which makes two whole
    // codes and an empty buffer.
    QTest::newRow("tail completed later") << QList<QByteArray>{right + del.left(3), del.mid(3) + right}
                                          << QList<int>{Qt::Key_Right, Qt::Key_Delete, Qt::Key_Right} << 0;
    // No value is filtered out: ff ff ff ff reads as -1 and 80 00 00 00 as the lowest 32-bit
    // number, since codes are signed.
    QTest::newRow("garbage is read as codes") << QList<QByteArray>{QByteArray::fromHex("ffffffff80000000")}
                                              << QList<int>{-1, qint32(0x80000000u)} << 0;
    QTest::newRow("fewer than four bytes") << QList<QByteArray>{QByteArray::fromHex("0102")} << QList<int>{} << 2;
}

void TestLocalLinkServer::keyCodesInAnyGrouping()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QList<int>, expected);
    QFETCH(int, leftOver);

    LocalLinkServer server;
    QVERIFY(server.listenFrom(freePortBlock(1)));
    QList<int> keys;
    connect(&server, &LocalLinkServer::keyCodeReceived, this, [&](int k) { keys << k; });
    QSignalSpy taken(&server, &LocalLinkServer::connectionTaken);
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(peer.waitForConnected(5000));
    // Waiting for the take first means that the writes below reach a socket whose readyRead is
    // already connected.
    QVERIFY(QTest::qWaitFor([&] { return taken.count() == 1; }, 5000));

    qsizetype sent = 0;
    for (const QByteArray &w : writes) {
        peer.write(w);
        QVERIFY(peer.waitForBytesWritten(5000));
        sent += w.size();
        // Each write is read on its own before the next goes out.
        const qsizetype target = sent;
        // Every byte sent is either part of a reported code or still buffered. After a 7-byte
        // write that is 1 * 4 + 3 = 7. Waiting for this sum also keeps two writes from being read
        // as one.
        QVERIFY(QTest::qWaitFor([&] { return keys.size() * 4 + server.bufferedBytes() == target; }, 5000));
    }
    QCOMPARE(keys, expected);
    QCOMPARE(server.bufferedBytes(), leftOver);
}

void TestLocalLinkServer::trackEditorNames()
{
    // The names are given in the order title, lower, peerName.
    LocalLinkServer server({QStringLiteral("TE"), QStringLiteral("TE"), QStringLiteral("track editor")});
    Recorder log;
    log.attach(server);
    QVERIFY(server.listenFrom(freePortBlock(1)));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(peer.waitForConnected(5000));
    peer.write(keyFrame(Qt::Key_F6).left(2));
    peer.flush();
    // The first half has to be read alone; if both halves arrived together, the "2 bytes" line
    // checked below would not appear.
    QVERIFY(QTest::qWaitFor([&] { return server.bufferedBytes() == 2; }, 5000));
    peer.write(keyFrame(Qt::Key_F6).mid(2));
    peer.flush();
    QVERIFY(QTest::qWaitFor([&] { return server.bufferedBytes() == 0; }, 5000));
    // Exactly one line: the first half must not have been reported as a code.
    QCOMPARE(log.debug.filter(QStringLiteral("Key code")),
             QStringList{QStringLiteral("0:Key code %1 has been received").arg(int(Qt::Key_F6))});
    QVERIFY(log.debug.contains(QStringLiteral("32:TE server has been created om port %1").arg(server.port())));
    QVERIFY(log.debug.contains(QStringLiteral("32:New TE connection established")));
    QVERIFY(log.debug.contains(QStringLiteral("0:2 bytes has been received from track editor")));
}

VX_TEST_MAIN_APART(TestLocalLinkServer, QCoreApplication)
#include "tst_locallinkserver.moc"
