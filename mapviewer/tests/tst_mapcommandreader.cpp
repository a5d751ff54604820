// The map viewer's reader of the link: commands in any grouping of bytes, unknown codes, label
// counts, and the protocol errors that end the link. The bytes are written here by hand in the
// link's layout (code byte, big-endian fields), not by the callers' encoder.

#include "mapcommandreader.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Spaces in the literal only part the fields for the reader; they are dropped before decoding, so
// kPoint becomes 25 bytes: code, two 4-byte halves and two 8-byte doubles.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Shifts are done on the unsigned value, so a negative count keeps its two's complement bits: -1
// goes out as ff ff ff ff, 255 as 00 00 00 ff.
QByteArray be32(qint32 v)
{
    const quint32 u = quint32(v);
    const char bytes[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    return QByteArray(bytes, 4);
}

// The count is given apart from the text and never checked against it. Tests use this to announce
// more bytes than they send, or a count that no label may have.
QByteArray label(qint32 low, qint32 high, qint32 colour, qint32 count, const QByteArray &text)
{
    return QByteArray(1, '\x04') + be32(low) + be32(high) + be32(colour) + be32(count) + text;
}

// The worked point: 2014-05-06 12:30:45.123 as FILETIME 0x01CF6927'0091CD30, 55.75, 37.62.
const char kPoint[] = "03 0091cd30 01cf6927 404be00000000000 4042cf5c28f5c28f";

// Turns each callback into one line of text, so a test can compare the kind, the arguments and the
// order of the commands in a single string comparison.
class Recorder : public MapCommandReader::Handler
{
public:
    QStringList events;
    void restoreWindow() override { events << QStringLiteral("restore"); }
    void selection(qint32 a, qint32 b, qint32 c, qint32 d) override
    {
        events << QStringLiteral("select %1 %2 %3 %4").arg(a).arg(b).arg(c).arg(d);
    }
    void setPoint(qint32 low, qint32 high, double lat, double lon) override
    {
        // The halves are printed as unsigned hex without leading zeros, so 0091cd30 reads 91cd30.
        // The doubles get the default six significant digits, enough for 55.75 and 37.62.
        events << QStringLiteral("point %1 %2 %3 %4").arg(quint32(low), 0, 16).arg(quint32(high), 0, 16).arg(lat).arg(lon);
    }
    void setLabel(qint32 low, qint32 high, qint32 colour, const QString &text) override
    {
        // The quotes make an empty text visible as ''. The text is filled in last, so a percent
        // sign inside it cannot be taken for a place to fill.
        events << QStringLiteral("label %1 %2 %3 '%4'").arg(low).arg(high).arg(colour).arg(text);
    }
    void timeMarker(qint32 low, qint32 high) override { events << QStringLiteral("marker %1 %2").arg(low).arg(high); }
};

} // namespace

// Qt Test runs a slot ending in _data first and then calls the slot of the same name once for each
// row it added.
class TestMapCommandReader : public QObject
{
    Q_OBJECT
private slots:
    void arrivals_data();
    void arrivals();
    void brokenLabelCount_data();
    void brokenLabelCount();
    void overRealSocket();
};

void TestMapCommandReader::arrivals_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    // The commands run after each arrival, joined by ";", one entry per arrival.
    QTest::addColumn<QStringList>("events");
    // Bytes the reader still holds after the last arrival: 0 when the stream ends on a command's
    // end, otherwise the length of the unfinished command.
    QTest::addColumn<int>("bufferLeft");

    const QByteArray point = hex(kPoint);
    // The first ten bytes end inside the latitude, so that arrival must run nothing and keep its
    // bytes; the other 15 complete the point.
    QTest::newRow("point split 10 + 15") << QList<QByteArray>{point.left(10), point.mid(10)}
                                         << QStringList{QString(), QStringLiteral("point 91cd30 1cf6927 55.75 37.62")} << 0;
    QTest::newRow("several in one write")
        << QList<QByteArray>{hex("01") + hex("02 00000001 00000002 00000003 00000004") + point + hex("05 0000000b 0000000c")}
        << QStringList{QStringLiteral("restore;select 1 2 3 4;point 91cd30 1cf6927 55.75 37.62;marker 11 12")} << 0;
    // Codes 07 and 00 are stepped over singly, without guessing a length, so the 01 behind them is
    // still found.
    QTest::newRow("unknown code skips one byte") << QList<QByteArray>{hex("07 00 01")} << QStringList{QStringLiteral("restore")} << 0;
    QTest::newRow("label without text is 17 bytes") << QList<QByteArray>{label(1, 2, 255, 0, {}) + hex("01")}
                                                    << QStringList{QStringLiteral("label 1 2 255 '';restore")} << 0;
    QTest::newRow("zero byte ends the text, all N consumed")
        << QList<QByteArray>{label(1, 2, 3, 5, QByteArray("ab\0cd", 5)) + hex("01")}
        << QStringList{QStringLiteral("label 1 2 3 'ab';restore")} << 0;
    // The count is in bytes, not characters: six bytes carry three Cyrillic letters of two bytes
    // each.
    QTest::newRow("utf-8 label text") << QList<QByteArray>{label(0, 0, 0, 6, "\xd0\x9c\xd0\xb0\xd1\x80")}
                                      << QStringList{QStringLiteral("label 0 0 0 '%1'").arg(QString::fromUtf8("Мар"))} << 0;
    // The announced count is 4 but only two text bytes are there, so 19 of 21 bytes must wait
    // until the rest arrives.
    QTest::newRow("label text in a later arrival") << QList<QByteArray>{label(1, 2, 3, 4, "ab"), QByteArray("cd")}
                                                   << QStringList{QString(), QStringLiteral("label 1 2 3 'abcd'")} << 0;
    QTest::newRow("lone restore acts at once") << QList<QByteArray>{hex("01")} << QStringList{QStringLiteral("restore")} << 0;
    QTest::newRow("lone selection code waits") << QList<QByteArray>{hex("02")} << QStringList{QString()} << 1;
    // The cut falls in the middle of the second field: 7 bytes first, then 10, together the 17 of
    // a selection.
    QTest::newRow("selection completed later") << QList<QByteArray>{hex("02 00000001 0000"), hex("0002 00000003 00000004")}
                                               << QStringList{QString(), QStringLiteral("select 1 2 3 4")} << 0;
    // The restore in front is consumed at once; what stays is the marker's code and 7 of its 8
    // field bytes.
    QTest::newRow("marker short by one byte") << QList<QByteArray>{hex("01 05 0000000b 000000")}
                                              << QStringList{QStringLiteral("restore")} << 8;
}

void TestMapCommandReader::arrivals()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, events);
    QFETCH(int, bufferLeft);
    Recorder recorder;
    MapCommandReader reader(&recorder);
    QStringList seen;
    for (const QByteArray &chunk : chunks) {
        // Cleared before each arrival, so an entry in seen holds just what that arrival set off.
        recorder.events.clear();
        QVERIFY(reader.feed(chunk));
        // An arrival that runs nothing still adds an empty string, which keeps seen in step with
        // the chunks.
        seen << recorder.events.join(QLatin1Char(';'));
    }
    QCOMPARE(seen, events);
    QCOMPARE(reader.buffer().size(), bufferLeft);
}

void TestMapCommandReader::brokenLabelCount_data()
{
    QTest::addColumn<qint32>("count");
    QTest::newRow("negative") << -1;
    QTest::newRow("100,000") << 100000;
    // This value has no positive counterpart in 32 bits, so negating it cannot bring it into
    // range.
    QTest::newRow("most negative") << std::numeric_limits<qint32>::min();
}

void TestMapCommandReader::brokenLabelCount()
{
    QFETCH(qint32, count);
    Recorder recorder;
    QStringList errors;
    MapCommandReader reader(&recorder, LogSink{{}, [&](const QString &t) { errors << t; }});
    // Only three text bytes follow, so for 100,000 the refusal must come from the count itself; a
    // reader waiting for the rest would return true here.
    QVERIFY(!reader.feed(hex("01") + label(1, 2, 3, count, "abc")));
    // Commands before the broken one have already run and are not taken back.
    QCOMPARE(recorder.events, QStringList{QStringLiteral("restore")});
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().contains(QString::number(count)));
    // After a protocol error nothing is kept, as the start of the next command can no longer be
    // known.
    QVERIFY(reader.buffer().isEmpty());
}

// Bytes as a caller writes them, through a real connection on the loopback address, read in
// whatever arrivals the socket gives.
void TestMapCommandReader::overRealSocket()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    // No event loop is running yet, so the blocking waits bring both ends of the connection up.
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *caller = server.nextPendingConnection();
    QVERIFY(client.waitForConnected(5000));

    Recorder recorder;
    MapCommandReader reader(&recorder);
    // Connected before anything is written, so no arrival is missed. The lambda runs only when the
    // event loop turns, which happens in the QTRY below.
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { reader.feed(client.readAll()); });
    QByteArray all;
    for (int i = 0; i < 200; ++i)
        all += hex(kPoint) + label(i, 0, 255, 3, "abc");
    // Odd-sized pieces so that commands are cut everywhere.
    for (qsizetype at = 0; at < all.size(); at += 7) {
        // A point and a label make 45 bytes, which shares no factor with 7, so the cuts reach each
        // offset within the pair. Of the 9000 bytes the last piece holds 5.
        caller->write(all.mid(at, 7));
        caller->flush();
    }
    // Spins the event loop until 200 points and 200 labels are recorded, or fails after ten
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 400, 10000);
    // Points and labels alternate from index 0, so 398 and 399 are the last pair, with i = 199.
    QCOMPARE(recorder.events.at(398), QStringLiteral("point 91cd30 1cf6927 55.75 37.62"));
    QCOMPARE(recorder.events.at(399), QStringLiteral("label 199 0 255 'abc'"));
    QVERIFY(reader.buffer().isEmpty());
}

QTEST_GUILESS_MAIN(TestMapCommandReader)
#include "tst_mapcommandreader.moc"
