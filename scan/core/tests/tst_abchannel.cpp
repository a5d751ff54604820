/*
 * Drives CABChannel without a radar unit: the tests build datagrams by hand, pass them to a
 * channel and check its return value, state, log signals and next request. The first half covers
 * request bytes, the parsing of command answers and the set-up dialogue, in which nextCommand()
 * picks a request from what was last asked and answered. The second half covers streamed traces,
 * whose numbered blocks go through addTraceBlock() until deliverTrace() hands the whole trace on
 * through newUdpData. There a trace request must come before the blocks, and a hand-moved clock
 * stands in for time. The sequence number is shared by all channels, so it is set back before each
 * test.
 */
#include "abchannel.h"
#include "gpr2writer.h"
#include "unitanswer.h"

#include <QFile>
#include <QTemporaryDir>

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// Spaces only group the bytes for the reader and are taken out first. Bytes stand in datagram
// order, and the words in them are low byte first, so "0C 00" is 12.
QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The 19-byte request header written out by hand: 08, sequence, length word, 0 0, seven
// blanks, "REQ", unit, sum.
QByteArray requestHeader(int seq, int words, int unit, int sum)
{
    // `words` counts the 16-bit words after the first four bytes of the whole datagram, not of the
    // header: command 11 has 19 + 5 = 24 bytes, so (24 - 4) / 2 = 10. `sum` adds up the bytes
    // after the header, there 0B + 01 + 00 + 02 + 00 = 14. Both are given by the caller as plain
    // numbers, so that the tests do not compute them the way the channel does.
    QByteArray h;
    h += char(8);
    h += char(seq);
    h += char(words & 0xFF);
    h += char(words >> 8);
    h += QByteArray(2, '\0');
    h += QByteArray(7, ' ');
    h += "REQ";
    h += char(unit);
    // The sum takes two bytes, low one first: 333 is 0x014D and goes out as 4D 01.
    h += char(sum & 0xFF);
    h += char(sum >> 8);
    return h;
}

using UnitAnswer::put16;

void put32(QByteArray &a, int at, quint32 v)
{
    // Low word first, like the bytes within a word. The value is unsigned so that the shift brings
    // in zeros; callers cast negative coordinates to quint32 before they pass them.
    put16(a, at, int(v & 0xFFFF));
    put16(a, at + 2, int(v >> 16));
}

// An answer in the aligned form ("GRA" at 13, code at 19, count at 20, parameters from 22),
// then moved so the marker stands at `markerAt` (-1: no marker, the bytes 4..17 removed), with
// an optional "END" trailer, and the length word set to fit.
QByteArray makeAnswer(int code, const QByteArray &params, int markerAt = 13, int trailer = 0)
{
    QByteArray a = UnitAnswer::unsized(code, params);
    // The marker is moved by changing what stands before it: four bytes taken out at 4 bring it
    // from 13 to 9, two put in bring it to 15. Code, count and parameters move with it, so the
    // code is found six bytes after the marker in each form.
    if (markerAt == 9)
        a.remove(4, 4);
    else if (markerAt == 15)
        a.insert(4, QByteArray(2, '\x11'));
    // The trailer comes in two lengths, "END" alone or "END" and one more byte, and the channel
    // has to cut off either.
    if (trailer == 3)
        a += "END";
    else if (trailer == 4)
        a += QByteArray("END") + 'x';
    // Sizing comes last because the length word must cover the moved header and the trailer as
    // well. Done earlier, it would make each moved answer fail the length check before the marker
    // was looked at.
    return UnitAnswer::sized(a);
}

QByteArray paramBlock(int type, int tall, int ptz0 = 2, int ptz1 = 1)
{
    // The 256 bytes are zero except for the fields the tests read back, each with a value of its
    // own where it can have one, so that a field read from a wrong offset shows. antennaParams()
    // lists them all by name in the channel's log.
    QByteArray b(256, '\0');
    put16(b, 0, type);
    put16(b, 86, tall);
    put16(b, 88, ptz0);
    put16(b, 90, ptz1);
    put16(b, 92, 1);
    put16(b, 94, 2);
    put16(b, 96, 1);
    put16(b, 98, 0x5);
    put16(b, 100, 55);
    put16(b, 104, 0x14);
    put16(b, 108, 1024);
    put16(b, 110, 6);
    put16(b, 118, 300);
    put16(b, 120, 3);
    // Byte 123 holds 150, which is no valid battery state, while byte 133 holds a valid 40. One
    // block thus shows both the refused and the kept case; see accStatesByRole() for where the
    // limit lies.
    b[122] = char(121);
    b[123] = char(150);
    b[133] = char(40);
    return b;
}

QByteArray answer27(const QByteArray &block, int markerAt = 13)
{
    // Two bytes stand between the answer's header and the block. Parameters start at 22, so the
    // block's own offset 0 is byte 24 of the aligned answer.
    return makeAnswer(27, QByteArray(2, '\0') + block, markerAt, 0);
}

// A streaming-unit block: no marker, kind at 5, header fields at their offsets, `dataBytes`
// bytes of `fill` from 34.
QByteArray makeBlock(quint32 trace, int count, int index, int channel, int state = 0, char fill = 'a',
                     int dataBytes = 1024)
{
    // The contents set here do not last: the next two steps replace them with a zero header and
    // then the data.
    QByteArray b(34 + dataBytes, fill);
    // fill() with a size also resizes, so this leaves exactly 34 zero bytes. The append that
    // follows brings the block to 34 + dataBytes; without the cut the data would be there twice.
    b.fill('\0', 34);
    b.append(QByteArray(dataBytes, fill));
    b[0] = 8;
    b[5] = char(0x35);
    put32(b, 13, trace);
    b[19] = char(count);
    b[20] = char(index);
    put32(b, 21, 1000 + trace);
    // The state sits in the top three bits of byte 25. The tests use 0 for a block of the running
    // stream, 1 for an answer to a request, and 3 for an answer that sends a lost trace again: 3
    // << 5 is 0x60.
    b[25] = char(state << 5);
    b[26] = char(120);
    b[27] = char(channel);
    b[30] = char(70);
    b[31] = char(105);
    // Set after the last append, from the final size: a full block has 34 + 1024 = 1058 bytes and
    // the word is 527. A test that changes the size later has to write this word again.
    put16(b, 2, int((b.size() - 4) / 2));
    return b;
}

QByteArray sideBlock(quint8 kind)
{
    // Fourteen parameter bytes make the answer 22 + 14 = 36 bytes, longer than a 34-byte block
    // header. It is therefore told from a trace block by its contents and not by being too short.
    QByteArray p(14, '\0');
    return makeAnswer(kind, p);
}

// Time that moves only when a test adds to `now`, so that waits of 250 ms and 5 s are checked to
// the millisecond and take no real time.
struct Clock
{
    qint64 now = 1000;
    CABChannel::Clock fn()
    {
        // The function keeps a pointer to this object, not a copy of the time, which is how later
        // changes of `now` reach the channel. The Clock must therefore stay in place and outlive
        // the channel that uses it.
        return [this] { return now; };
    }
};

} // namespace

class TestABChannel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row. The sequence number is
    // static and would otherwise carry on from the test before, and the expected headers with
    // sequence 0 would depend on the order of the tests.
    void init() { CABChannel::setSequenceNumber(0); }

    // A slot named with _data fills the table for the slot of the same name without it, and Qt
    // Test pairs them by name alone. Renaming one of the two leaves the test without its rows, and
    // QFETCH then finds nothing to fetch.
    void readersAndDump();
    void requests_data();
    void requests();
    void sequenceNumberSharedAndWrapping();
    void requestedTraceNumber();
    void changeIpRequest_data();
    void changeIpRequest();

    void answers_data();
    void answers();
    void realignedTraceAnswer_data();
    void realignedTraceAnswer();
    void sideAnswers();
    void gpsAnswerTakenOnlyOnEarth_data();
    void gpsAnswerTakenOnlyOnEarth();
    void hostileAnswers_data();
    void hostileAnswers();

    void antennaParams();
    void antennaParamsRejected();
    void accStatesByRole();
    void deviceTestComputesNoFilter();
    void coefficientsMatchReference_data();
    void coefficientsMatchReference();
    void zeroTimeRangeKeepsCoefficients_data();
    void zeroTimeRangeKeepsCoefficients();
    void initialisationDialogue();
    void accessors();
    void channelInfoInRadargram_data();
    void channelInfoInRadargram();

    void blocksIgnored_data();
    void blocksIgnored();
    void oneBlockTrace();
    void traceNumberGaps_data();
    void traceNumberGaps();
    void lostBlocksFilled_data();
    void lostBlocksFilled();
    void lostFirstBlock();
    void waitForFirstTraceAfterNewRequest();
    void reRequestWait();
    void answerToReRequest_data();
    void answerToReRequest();
    void earlierStreamPassedOver_data();
    void earlierStreamPassedOver();
    void reRequestAnsweredWithLostTrace();
    void lateAnswersAskNoMore();
    void repeatedBlocksDropped_data();
    void repeatedBlocksDropped();
    void malformedBlocksDropped_data();
    void malformedBlocksDropped();
    void markerInSampleData();
    void dataEndingInEndKept_data();
    void dataEndingInEndKept();
    void blockDataEndingInEndKept_data();
    void blockDataEndingInEndKept();
    void traceAnswerSize_data();
    void traceAnswerSize();
};

void TestABChannel::readersAndDump()
{
    // A value that does not lie wholly inside the array reads as 0, with no partial result: the
    // word at 4 would need bytes 4 and 5 of five, so it gives 0 and not 0xFF. A negative offset
    // gives 0 too. The other tests read short datagrams on this ground.
    const QByteArray a = fromHex("01 02 03 04 FF");
    QCOMPARE(CChannel::readU8(a, 4), quint8(0xFF));
    QCOMPARE(CChannel::readU8(a, 5), quint8(0));
    QCOMPARE(CChannel::readU16(a, 0), quint16(0x0201));
    QCOMPARE(CChannel::readU16(a, 4), quint16(0));
    // The 32-bit reader returns a signed value, so FF in the top byte makes this one negative; the
    // cast in the expected value does the same.
    QCOMPARE(CChannel::readU32(a, 1), qint32(0xFF040302));
    QCOMPARE(CChannel::readU32(a, 2), qint32(0));
    QCOMPARE(CChannel::readU16(a, -1), quint16(0));

    // Twenty-one bytes are one more than a dump line holds. The first line ends in CR LF right
    // after its twentieth byte, with no blank, and the second starts 22 blanks in, while the last
    // byte of the dump keeps its blank.
    QByteArray many(21, '\x0a');
    many[20] = char(0xB7);
    const QString dump = CChannel::hexDump(many);
    QCOMPARE(dump, QString("0A ").repeated(19) + "0A\r\n" + QString(22, ' ') + "B7 ");
    QCOMPARE(CChannel::hexDump(QByteArray()), QString());
}

void TestABChannel::requests_data()
{
    // Each row holds a function that builds the request on a fresh channel, since the commands
    // take different arguments. The last column is the command the channel then remembers as sent,
    // which nextCommand() later goes by.
    QTest::addColumn<std::function<QByteArray(CABChannel &)>>("build");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("lastCommand");

    using B = std::function<QByteArray(CABChannel &)>;
    QTest::newRow("11 for channel 2") << B([](CABChannel &c) { QByteArray a; return c.prepareCommand11(a, 2); })
                                      << requestHeader(0, 10, 3, 14) + fromHex("0B 01 00 02 00") << 11;
    // The array has text in it when it is passed in. The expected bytes contain none of it, so a
    // request replaces what was there; the channel can be given the same array again and again.
    QTest::newRow("27 to antenna unit") << B([](CABChannel &c) { QByteArray a("garbage"); return c.prepareCommand27(a, 1); })
                                        << requestHeader(0, 9, 1, 27) + fromHex("1B 00 00") << 27;
    QTest::newRow("27 to control unit") << B([](CABChannel &c) { QByteArray a; return c.prepareCommand27(a, 3); })
                                        << requestHeader(0, 9, 3, 27) + fromHex("1B 00 00") << 27;
    // The shift of 3 goes out times eight, as 18 00 (24), the same scaling antennaParams() checks
    // for PTZ0. The 200 bytes in the array beforehand are more than the 34 of the request, so a
    // leftover tail would show.
    QTest::newRow("10") << B([](CABChannel &c) {
        c.setTallStep(2);
        c.setPqAdd(2);
        c.setShift(3);
        QByteArray a(200, 'x');
        return c.prepareCommand10(a);
    }) << requestHeader(0, 15, 1, 333) + fromHex("0A 0C 00 02 18 00 07 0F FF 04 01 01 00 02 00") << 10;
    // Command 2 carries 64 coefficients of two bytes each. With none computed yet it still has its
    // full length, 19 + 5 + 128 = 152 bytes, with zeros in their place; a shorter array, as in the
    // next row, is filled up with zeros at the end.
    QTest::newRow("2 without coefficients") << B([](CABChannel &c) { QByteArray a; return c.prepareCommand2(a, QByteArray()); })
                                            << requestHeader(0, 74, 1, 196) + fromHex("02 82 00 40 00") + QByteArray(128, '\0')
                                            << 2;
    QTest::newRow("2 with a short array") << B([](CABChannel &c) {
        QByteArray a;
        return c.prepareCommand2(a, fromHex("01 02 03"));
    }) << requestHeader(0, 74, 1, 202) + fromHex("02 82 00 40 00 01 02 03") + QByteArray(125, '\0') << 2;
    QTest::newRow("4") << B([](CABChannel &c) { QByteArray a; return c.prepareCommand4(a); })
                       << requestHeader(0, 14, 1, 92) + fromHex("04 0A 00 0C 00 01 00 00 00 40 01 00 00 00") << 4;
    // Commands 37 and 38 leave the remembered command at 0. They stand outside the set-up
    // dialogue, so sending one does not change which request is repeated or comes next.
    QTest::newRow("37") << B([](CABChannel &c) { QByteArray a; return c.prepareCommand37(a, 3, 1); })
                        << requestHeader(0, 10, 3, 39) + fromHex("25 01 00 01 00") << 0;
    QTest::newRow("38") << B([](CABChannel &c) { QByteArray a; return c.prepareCommand38(a, 1, 2, 0x0001); })
                        << requestHeader(0, 11, 1, 44) + fromHex("26 03 00 02 01 00 00") << 0;
    // The sample count goes out as a word, low byte first: FF 01 is 511, and 01 02 in the next row
    // is 513. The four zero bytes after it and two more bytes are the number of the trace asked
    // for, at offset 28 of the datagram.
    QTest::newRow("35 one channel, 511 samples") << B([](CABChannel &c) {
        QByteArray a;
        return c.prepareCommand35(a, 1, true);
    }) << requestHeader(0, 17, 1, 333) + fromHex("23 10 00 01 0F FF 01 02 01 00 00 00 00 01 01 00 00 05 00") << 35;
    // One request for two channels is built in two calls on the same array, first channel first.
    // The first call lays down the common part and its own five bytes, and the second adds 02 01
    // 00 00 05 and completes the header. The channel passed in is not used, which is why its
    // remembered command stays 0.
    QTest::newRow("35 two channels, 513 samples") << B([](CABChannel &c) {
        CABChannel second(513, false, 15);
        second.setChannelNumbers(2, 1);
        CABChannel first(513, false, 15);
        first.setChannelNumbers(1, 2);
        first.setPqAdd(1);
        QByteArray a;
        first.prepareCommand35(a, 2, false);
        return second.prepareCommand35(a, 2, false);
    }) << requestHeader(0, 19, 1, 94) + fromHex("23 14 00 02 0F 01 02 02 02 00 00 00 00 01 01 00 00 05 02 01 00 00 05") << 0;
}

void TestABChannel::requests()
{
    QFETCH(std::function<QByteArray(CABChannel &)>, build);
    QFETCH(QByteArray, expected);
    QFETCH(int, lastCommand);

    CABChannel c(511, false, 15);
    c.setChannelNumbers(1, 2);
    // Hex text is compared instead of raw bytes, so that a failure prints both requests readably.
    const QByteArray got = build(c);
    QCOMPARE(got.toHex(' '), expected.toHex(' '));
    QCOMPARE(c.lastCommand(), lastCommand);
}

void TestABChannel::sequenceNumberSharedAndWrapping()
{
    CABChannel one(511, false, 15);
    CABChannel two(511, false, 15);
    two.setChannelNumbers(2, 1);
    // Starting at 250 puts the wrap within a few calls: 250, 251 and 252 are used, three requests
    // take 253 to 255, and the next is 0 again.
    CABChannel::setSequenceNumber(250);
    QByteArray a, b;
    QCOMPARE(quint8(one.prepareCommand11(a, 1)[1]), quint8(250));
    QCOMPARE(quint8(two.prepareCommand27(b, 1)[1]), quint8(251));
    // Only headers count: the change-IP datagram has none.
    one.prepareChangeIPCommand(QStringLiteral("1.2.3.4"));
    QCOMPARE(quint8(one.prepareCommand10(a)[1]), quint8(252));
    for (int i = 0; i < 3; ++i)
        two.prepareCommand4(a);
    QCOMPARE(quint8(one.prepareCommand2(a, QByteArray())[1]), quint8(0));
    for (int i = 0; i < 255; ++i)
        one.prepareCommand11(a, 1);
    // The request before took 0, the 255 in the loop took 1 to 255, so this one is 0, from the
    // other channel: the count is one for both objects and uses all 256 values.
    QCOMPARE(quint8(two.prepareCommand11(a, 2)[1]), quint8(0));
}

void TestABChannel::requestedTraceNumber()
{
    CABChannel c(511, false, 15);
    QByteArray a;
    // No trace has been received, so even a request that is not marked as new asks from 0, the
    // number that stands for a new start.
    QCOMPARE(CChannel::readU32(c.prepareCommand35(a, 1, false), 28), 0);
    QCOMPARE(c.traceState(), int(CABChannel::Requested));

    bool lost = false;
    QVERIFY(c.addTraceBlock(makeBlock(1, 1, 0, 1), lost));
    c.deliverTrace();
    QVERIFY(c.addTraceBlock(makeBlock(2, 1, 0, 1), lost));
    c.deliverTrace();
    QCOMPARE(c.lastTraceNumber(), quint32(2));
    // The number asked for is the last delivered one plus one, here 2 + 1. A new request sends 0
    // instead and also forgets the last number, so that counting starts over with trace 1.
    QCOMPARE(CChannel::readU32(c.prepareCommand35(a, 1, false), 28), 3);
    QVERIFY(!c.isNewRequest());
    QCOMPARE(CChannel::readU32(c.prepareCommand35(a, 1, true), 28), 0);
    QVERIFY(c.isNewRequest());
    QCOMPARE(c.lastTraceNumber(), quint32(0));
}

void TestABChannel::changeIpRequest_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("octets");
    QTest::newRow("plain") << "10.0.0.200" << fromHex("0A 00 00 C8");
    QTest::newRow("missing parts") << "192.168.1" << fromHex("C0 A8 01 00");
    // Four octets go out whatever the text holds. In "1.x..4.5" the second part is no number and
    // the third is empty, both become 0, and the fifth is dropped; 300 is 0x12C, of which 2C is
    // kept.
    QTest::newRow("extra and bad parts") << "1.x..4.5" << fromHex("01 00 00 04");
    QTest::newRow("low eight bits") << "300.1.1.1" << fromHex("2C 01 01 01");
    QTest::newRow("empty") << "" << fromHex("00 00 00 00");
}

void TestABChannel::changeIpRequest()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, octets);
    CABChannel c(256, false, 15, CABChannel::Role::DeviceTest);
    // This datagram has eight fixed bytes and the four octets, with no "REQ" header: its length
    // word is (12 - 4) / 2 = 4. As there is no header, no sequence number is used up either.
    QCOMPARE(c.prepareChangeIPCommand(address).toHex(' '), (fromHex("08 00 04 00 FF FF 01 00") + octets).toHex(' '));
    QCOMPARE(CABChannel::sequenceNumber(), quint8(0));
}

// ---------------------------------------------------------------------------------------

void TestABChannel::answers_data()
{
    // `lastAnswered` is what nextCommand() goes by, so it matters as much as acceptance: the last
    // rows are accepted with error 0 and yet count as the answer to no command.
    QTest::addColumn<int>("lastCommand");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<int>("lastAnswered");

    const QByteArray one(1, '\1');
    QTest::newRow("11, marker at 13") << 11 << makeAnswer(11, one) << true << 0 << 11;
    QTest::newRow("11, marker at 9") << 11 << makeAnswer(11, one, 9) << true << 0 << 11;
    QTest::newRow("11, marker at 15") << 11 << makeAnswer(11, one, 15) << true << 0 << 11;
    QTest::newRow("11, END last") << 11 << makeAnswer(11, one, 13, 3) << true << 0 << 11;
    QTest::newRow("11, END and a byte") << 11 << makeAnswer(11, one, 13, 4) << true << 0 << 11;
    QTest::newRow("2 completes") << 2 << makeAnswer(2, one, 9, 3) << true << 0 << 2;
    QByteArray wrongSize = makeAnswer(11, one);
    // Two bytes are one word, so the length word is now one too small; in the row after it two
    // bytes are taken off and it is one too big. The check must fail in both directions.
    wrongSize.append("zz");
    QTest::newRow("length word too small") << 11 << wrongSize << false << 1 << 0;
    QByteArray tooShort = makeAnswer(11, QByteArray(4, '\1'));
    tooShort.chop(2);
    QTest::newRow("length word too big") << 11 << tooShort << false << 1 << 0;
    QTest::newRow("empty") << 11 << QByteArray() << false << 1 << 0;
    QTest::newRow("three bytes") << 11 << fromHex("08 00 00") << false << 1 << 0;
    // Code 15 means that the unit refuses the request. It fails with error 3 whatever command was
    // sent, and the request counts as not answered.
    QTest::newRow("device error") << 11 << makeAnswer(15, one) << false << 3 << 0;
    QTest::newRow("device error, marker at 9") << 27 << makeAnswer(15, one, 9) << false << 3 << 0;
    QTest::newRow("27 not connected") << 27 << answer27(paramBlock(255, 100)) << false << 4 << 0;
    QTest::newRow("27 connected") << 27 << answer27(paramBlock(5, 100), 15) << true << 0 << 27;
    QTest::newRow("27 with incorrect type still counts") << 27 << answer27(paramBlock(40, 100)) << true << 0 << 27;
    // A hundred parameter bytes cannot hold the two leading bytes and the 256-byte block, so this
    // fails as a size error although the length word is right.
    QTest::newRow("27 with a short block") << 27 << makeAnswer(27, QByteArray(100, '\0')) << false << 1 << 0;
    // 17 bytes with the marker at 9 and an "END" trailer: 21 bytes once realigned.
    QByteArray shortAnswer(17, '\0');
    shortAnswer[0] = 8;
    shortAnswer.replace(9, 3, "GRA");
    shortAnswer.append("END");
    // With its trailer the datagram has 20 bytes, hence (20 - 4) / 2 = 8. Cutting the trailer
    // leaves 17, and moving the marker from 9 to 13 adds 4: 21, one short of the 22 bytes that
    // come before the parameters.
    put16(shortAnswer, 2, 8);
    QTest::newRow("21 bytes after realignment") << 11 << shortAnswer << true << 0 << 0;
    QTest::newRow("unknown last command") << 99 << makeAnswer(99, one) << true << 0 << 0;
}

void TestABChannel::answers()
{
    QFETCH(int, lastCommand);
    QFETCH(QByteArray, datagram);
    QFETCH(bool, accepted);
    QFETCH(int, errorCode);
    QFETCH(int, lastAnswered);

    // Debug is on, so the channel writes its hex dump to the debug log; the check on the info log
    // further down relies on that.
    CABChannel c(511, true, 15);
    QSignalSpy errors(&c, &CABChannel::writeErrorLog);
    QSignalSpy infos(&c, &CABChannel::writeInfoLog);
    QByteArray a;
    switch (lastCommand) {
    case 11: c.prepareCommand11(a, 1); break;
    case 27: c.prepareCommand27(a, 1); break;
    case 2: c.prepareCommand2(a, QByteArray()); break;
    default: break;
    }
    // The channel realigns the answer and cuts its trailer while parsing. The caller's array must
    // come out as it went in, and the copy proves it.
    const QByteArray copy = datagram;
    QCOMPARE(c.parseAnswer(datagram), accepted);
    QCOMPARE(datagram, copy);
    QCOMPARE(c.errorCode(), errorCode);
    QCOMPARE(c.lastAnswered(), lastAnswered);
    QCOMPARE(errors.isEmpty(), accepted);
    if (lastCommand == 2 && accepted)
        QVERIFY(c.isInitialized());
    if (!accepted) {
        // The debug dump is already there (debug on), so the info log gets no second dump.
        for (const auto &args : infos)
            QVERIFY(!args.at(0).toString().contains(CChannel::hexDump(datagram)));
        // The same request comes again.
        QByteArray next;
        // A refused answer leaves the command unanswered, so the channel offers the same command
        // again instead of going on in the dialogue.
        c.nextCommand(next);
        QCOMPARE(c.lastCommand(), lastCommand);
    }
}

void TestABChannel::realignedTraceAnswer_data()
{
    QTest::addColumn<int>("markerAt");
    QTest::addColumn<int>("trailer");
    QTest::addColumn<bool>("plantMarker");
    QTest::newRow("13") << 13 << 0 << false;
    QTest::newRow("9, END") << 9 << 4 << false;
    QTest::newRow("15, END") << 15 << 4 << true;
    QTest::newRow("13, marker in samples") << 13 << 0 << true;
    QTest::newRow("9, marker in samples") << 9 << 0 << true;
}

void TestABChannel::realignedTraceAnswer()
{
    QFETCH(int, markerAt);
    QFETCH(int, trailer);
    QFETCH(bool, plantMarker);

    // The parameters of a 20-sample trace: four bytes in front with the distance counter in the
    // second word, 40 bytes of samples, and six more at the end. With the 22 bytes before them the
    // answer has 72 bytes.
    QByteArray params(4 + 2 * 20 + 6, '\0');
    put16(params, 2, 0x1234);
    for (int i = 0; i < 20; ++i)
        put16(params, 4 + 2 * i, 100 * i - 700);
    // The false marker overwrites the first samples, at byte 26 of the aligned answer. Going by it
    // instead of the header's own would shift the trace, and the comparison with the aligned form
    // would fail.
    if (plantMarker)
        params.replace(4, 3, "GRA");
    CABChannel c(20, false, 15);
    c.setChannelNumbers(2, 1);
    QByteArray a;
    c.prepareCommand10(a);
    QSignalSpy traces(&c, &CABChannel::newUdpData);
    QVERIFY(c.parseAnswer(makeAnswer(10, params, markerAt, trailer)));
    QCOMPARE(traces.size(), 1);
    const QByteArray trace = traces.at(0).at(0).toByteArray();
    QCOMPARE(traces.at(0).at(1).toInt(), 2);
    // The first four bytes are whatever the realignment left there.
    QCOMPARE(trace.mid(4), makeAnswer(10, params).mid(4));
    QCOMPARE(c.lastTraceData(), trace);
    // The counter is the word at byte 24 of the aligned answer. It comes out right from the
    // shifted forms only if the header was moved before the field was read.
    QCOMPARE(c.distanceCounter(), 0x1234);
    QCOMPARE(c.lastAnswered(), 10);
    QVERIFY(c.newData());
}

void TestABChannel::sideAnswers()
{
    CABChannel c(511, true, 15);
    QByteArray a;
    // Command 10 is left open on purpose: a side answer that arrives in between must not count as
    // its answer, which is checked by lastAnswered() being 0 after all three.
    c.prepareCommand10(a);

    // Latitude at 0 and longitude at 4 are signed millionths of a degree, and byte 12 is the
    // number of satellites. -33868820 thus becomes -33.86882.
    QByteArray gps(13, '\0');
    put32(gps, 0, quint32(qint32(-33868820)));
    put32(gps, 4, quint32(qint32(151209296)));
    gps[12] = 7;
    QSignalSpy debug(&c, &CABChannel::writeDebugLog);
    QVERIFY(c.parseAnswer(makeAnswer(0xA5, gps, 9)));
    QVERIFY(c.sideAnswer());
    QVERIFY(c.newGpsFix());
    QCOMPARE(c.gpsLatitude(), -33.86882);
    QCOMPARE(c.gpsLongitude(), 151.209296);
    QCOMPARE(c.gpsSatellites(), 7);
    bool logged = false;
    // The log shows six significant digits, -33.8688 and 151.209, although the stored values keep
    // all of them. The list is searched because the debug log holds other lines as well.
    for (const auto &args : debug)
        logged |= args.at(0).toString() == QStringLiteral("New GPS data from ant: -33.8688 151.209 7");
    QVERIFY(logged);

    // Codes 0x26 (38) and 41 are side answers too, even 41 with no parameters at all. They are
    // taken without touching the open command.
    QVERIFY(c.parseAnswer(makeAnswer(0x26, QByteArray(1, '\2'))));
    QVERIFY(c.sideAnswer());
    QVERIFY(c.parseAnswer(makeAnswer(41, QByteArray())));
    QVERIFY(c.sideAnswer());
    QCOMPARE(c.lastAnswered(), 0);
    // A proper answer clears the side flag; with parameters it is the trace.
    QVERIFY(c.parseAnswer(makeAnswer(10, QByteArray(40, '\0'))));
    QVERIFY(!c.sideAnswer());
    QCOMPARE(c.lastAnswered(), 10);
}

void TestABChannel::gpsAnswerTakenOnlyOnEarth_data()
{
    // Millionths of a degree, as the control unit sends them (signed 32-bit).
    QTest::addColumn<qint32>("latitude");
    QTest::addColumn<qint32>("longitude");
    QTest::addColumn<bool>("taken");
    QTest::newRow("Moscow") << 55751244 << 37618423 << true;
    // The limits of 90 and 180 degrees belong to the valid range, in both directions. The rows one
    // millionth past them, 90000001 and -180000001, are refused.
    QTest::newRow("north-east edge") << 90000000 << 180000000 << true;
    QTest::newRow("south-west edge") << -90000000 << -180000000 << true;
    QTest::newRow("latitude 2000") << 2000000000 << 37618423 << false;
    QTest::newRow("latitude -91") << -91000000 << 37618423 << false;
    QTest::newRow("latitude just past 90") << 90000001 << 0 << false;
    QTest::newRow("longitude 181") << 55751244 << 181000000 << false;
    QTest::newRow("longitude just past -180") << 0 << -180000001 << false;
    QTest::newRow("both at the type's ends") << std::numeric_limits<qint32>::min() << std::numeric_limits<qint32>::max()
                                             << false;
}

void TestABChannel::gpsAnswerTakenOnlyOnEarth()
{
    QFETCH(qint32, latitude);
    QFETCH(qint32, longitude);
    QFETCH(bool, taken);
    CABChannel c(511, false, 15);
    QSignalSpy errors(&c, &CABChannel::writeErrorLog);
    // Built with the marker at 9, so the position is read after realignment here too.
    auto gpsAnswer = [](qint32 lat, qint32 lon, int satellites) {
        QByteArray gps(13, '\0');
        put32(gps, 0, quint32(lat));
        put32(gps, 4, quint32(lon));
        gps[12] = char(satellites);
        return makeAnswer(0xA5, gps, 9);
    };
    // A sound fix first: a refused answer must leave it as it was.
    QVERIFY(c.parseAnswer(gpsAnswer(-33868820, 151209296, 7)));
    // Clearing the mark lets the loop below see only what the row's own answer does; otherwise the
    // sound position would make newGpsFix() true in the refused rows.
    c.clearNewGpsFix();

    for (int repeat = 0; repeat < 3; ++repeat) {
        QVERIFY(c.parseAnswer(gpsAnswer(latitude, longitude, 9)));
        // A refused position is still a well-formed side answer: parseAnswer() succeeds and only
        // the position is left out, so nothing is asked again because of it.
        QVERIFY(c.sideAnswer());
        QCOMPARE(c.newGpsFix(), taken);
    }
    // In the refused rows all three values are still those of the sound answer, so a position is
    // taken as a whole or not at all.
    QCOMPARE(c.gpsLatitude(), taken ? latitude / 1e6 : -33.86882);
    QCOMPARE(c.gpsLongitude(), taken ? longitude / 1e6 : 151.209296);
    QCOMPARE(c.gpsSatellites(), taken ? 9 : 7);
    // Logged once while the answers repeat, with what the unit sent.
    QCOMPARE(errors.size(), taken ? 0 : 1);
    if (!taken)
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("Control unit reports no valid GPS position: %1 %2 9")
                     .arg(QString::number(latitude / 1e6, 'f', 6), QString::number(longitude / 1e6, 'f', 6)));

    // A sound answer in between makes the next bad one logged again.
    QVERIFY(c.parseAnswer(gpsAnswer(1000000, 2000000, 4)));
    QVERIFY(c.newGpsFix());
    QVERIFY(c.parseAnswer(gpsAnswer(latitude, longitude, 9)));
    // The second error line comes because a good answer ended the first run of bad ones. While bad
    // answers follow each other, only the first of them writes to the log.
    QCOMPARE(errors.size(), taken ? 0 : 2);
}

void TestABChannel::hostileAnswers_data()
{
    QTest::addColumn<QByteArray>("datagram");
    // Four zero bytes have a length word that fits, since (4 - 4) / 2 = 0. The size check lets
    // them through, and what follows must cope with a datagram that has no header at all.
    QTest::newRow("all zero, even") << QByteArray(4, '\0');
    QTest::newRow("length word for 4 bytes only") << fromHex("08 00 00 00");
    QTest::newRow("GRA at 0") << QByteArray("GRA\0", 4);
    QByteArray big(65536 + 4, 'G');
    QTest::newRow("oversized") << big;
    QByteArray onlyEnd = fromHex("08 00 01 00 45 4E");
    onlyEnd.append("D");
    onlyEnd.append('\0');
    // Eight bytes give (8 - 4) / 2 = 2, so the length fits. The last four are "END" and a byte,
    // which look like a trailer but lie where the header should be, and cutting them leaves only
    // four.
    put16(onlyEnd, 2, 2);
    QTest::newRow("END inside the header") << onlyEnd;
}

void TestABChannel::hostileAnswers()
{
    QFETCH(QByteArray, datagram);
    // Each of these commands has its own handling of an answer, so each datagram is tried against
    // all four, on a new channel so that no state carries over.
    for (int last : {10, 11, 27, 2}) {
        CABChannel c(511, false, 15);
        QByteArray a;
        if (last == 10)
            c.prepareCommand10(a);
        else if (last == 27)
            c.prepareCommand27(a, 1);
        else if (last == 2)
            c.prepareCommand2(a, QByteArray());
        else
            c.prepareCommand11(a, 1);
        // Return values are not checked, as some of these datagrams are accepted and some are not.
        // What counts is that both ways in come back, and that the trace buffer holds no more
        // bytes than were received.
        c.parseAnswer(datagram);
        bool lost = false;
        c.addTraceBlock(datagram, lost);
        QVERIFY(c.traceBuffer().size() <= datagram.size());
    }
}

// ---------------------------------------------------------------------------------------

void TestABChannel::antennaParams()
{
    CABChannel c(511, false, 15);
    c.setChannelNumbers(2, 1);
    QSignalSpy infos(&c, &CABChannel::writeInfoLog);
    QByteArray a;
    c.prepareCommand27(a, 1);
    QVERIFY(c.parseAnswer(answer27(paramBlock(12, 100, 31, 9))));
    QVERIFY(c.paramsReceived());
    QCOMPARE(c.antennaType(), quint16(12));
    QCOMPARE(c.tall(), quint16(100));
    QCOMPARE(c.ptz0(), quint16(31));
    // PTZ0 is scaled by eight, 31 * 8 = 248, while PTZ1 goes through unchanged here. For 32 the
    // product is 256 and the result is held at 255, as checked at the end of this test.
    QCOMPARE(c.ptz0R(), quint16(248));
    QCOMPARE(c.ptz1R(), quint16(9));
    QCOMPARE(c.multipoint(), 1);
    QCOMPARE(c.channelsCount(), 2);
    QCOMPARE(c.channelsMask(), quint16(5));
    QCOMPARE(c.deviceType(), quint16(55));
    QCOMPARE(c.abState(), quint16(0x14));
    QCOMPARE(c.maxSamples(), 1024);
    QCOMPARE(c.devicesMask(), 6);
    QCOMPARE(c.maxRange(), 300);
    QCOMPARE(c.rangesMult(), 3);
    QCOMPARE(c.accVoltage1(), 121);
    QCOMPARE(c.accState1(), 0);  // 150 is not a state
    QCOMPARE(c.accState2(), 40);
    QCOMPARE(c.paramBlock(), paramBlock(12, 100, 31, 9));
    QCOMPARE(c.antennaName(), QStringLiteral("ANT-12"));

    QStringList lines;
    for (const auto &args : infos)
        lines << args.at(0).toString();
    // The order of the lines is the order in which the channel works: raw fields first (state 150
    // still as sent), then the corrections, then the filter. The mask 5 is printed in binary,
    // padded on the left. For 100 ns fd is 256 / 100e-9 = 2.56e9, so fa is 50e6 / 2.56e9 =
    // 0.0195313 and fb is 3000e6 / 2.56e9 = 1.17188.
    const QStringList expected = {"Antenn type: 12", "Tall: 100", "PTZ0: 31", "PTZ1: 9", "Multipoint: 1",
                                  "Channels count: 2", "Channel number: 1", "Channels mask:              101",
                                  "Device type: 55", "AB state: 20", "Max samples num: 1024", "Devices mask: 6",
                                  "Max range: 300", "Ranges mult: 3", "U Akk 1: 121", "State Akk 1: 150",
                                  "State Akk 2: 40", "Set acc state 1 to 0", "Recalculated PTZ0: 248",
                                  "Recalculated PTZ1: 9", "Fa=50", "Fb=3000", "Filter coefficient calculation",
                                  "fd=2.56e+09", "fa=0.0195313", "fb=1.17188"};
    QCOMPARE(lines, expected);

    // PTZ0 32 gives the ceiling; the shift setter uses the same rule.
    c.prepareCommand27(a, 1);
    QVERIFY(c.parseAnswer(answer27(paramBlock(12, 100, 32))));
    QCOMPARE(c.ptz0R(), quint16(255));
    // Setting the shift by hand overwrites the PTZ0 that came from the unit, and 2 * 8 gives 16.
    // The next call, with 4000, shows the scaled value held at 255 again.
    c.setShift(2);
    QCOMPARE(c.ptz0R(), quint16(16));
    QCOMPARE(c.ptz0(), quint16(2));
    c.setShift(4000);
    QCOMPARE(c.ptz0R(), quint16(255));
}

void TestABChannel::antennaParamsRejected()
{
    CABChannel c(511, false, 15);
    QByteArray a;
    c.prepareCommand27(a, 1);
    QVERIFY(c.parseAnswer(answer27(paramBlock(5, 100, 3))));
    // Kept for comparison: a block with an incorrect type must not lead to a new computation, not
    // even with its own time range of 50.
    const QByteArray coefficients = c.coefficients();
    QCOMPARE(coefficients.size(), 128);

    // Type 40: accepted, nothing of it kept.
    c.prepareCommand27(a, 1);
    QVERIFY(c.parseAnswer(answer27(paramBlock(40, 50, 7))));
    QCOMPARE(c.antennaType(), quint16(5));
    QCOMPARE(c.tall(), quint16(100));
    QCOMPARE(c.ptz0(), quint16(3));
    QCOMPARE(c.coefficients(), coefficients);
    QCOMPARE(c.lastAnswered(), 27);

    // Type 255: rejected, repeated.
    c.prepareCommand11(a, 1);
    // Command 11 is answered in between so that 27 is no longer the last answered command. Only
    // then does the 27 offered below show that the refused block made the channel repeat it.
    QVERIFY(c.parseAnswer(makeAnswer(11, QByteArray(1, '\1'))));
    c.prepareCommand27(a, 1);
    QVERIFY(!c.parseAnswer(answer27(paramBlock(255, 50, 7))));
    QCOMPARE(c.errorCode(), 4);
    QCOMPARE(c.tall(), quint16(100));
    c.nextCommand(a);
    // The command code follows the 19-byte header, so byte 19 of a request names it.
    QCOMPARE(int(a[19]), 27);

    // Type 31 is in range but has no row: no name, zero band, zero coefficients.
    c.prepareCommand27(a, 1);
    QVERIFY(c.parseAnswer(answer27(paramBlock(31, 100))));
    // The type is stored even though the table has no data for it. Both filter edges are then
    // zero, and a band of no width gives 64 zero coefficients.
    QCOMPARE(c.antennaType(), quint16(31));
    QCOMPARE(c.antennaName(), QString());
    QCOMPARE(c.coefficients(), QByteArray(128, '\0'));
}

void TestABChannel::accStatesByRole()
{
    for (auto role : {CABChannel::Role::Acquisition, CABChannel::Role::DeviceTest}) {
        CABChannel c(256, false, 15, role);
        QByteArray a;
        c.prepareCommand27(a, 1);
        QByteArray block = paramBlock(14, 100);
        // 101 and 100 lie on the two sides of the limit. In the acquisition role 101 is replaced
        // by 0 and 100 is kept; in the device test the byte is passed on as it came.
        block[123] = char(101);
        block[133] = char(100);
        QVERIFY(c.parseAnswer(answer27(block)));
        const bool acquisition = role == CABChannel::Role::Acquisition;
        QCOMPARE(c.accState1(), acquisition ? 0 : 101);
        QCOMPARE(c.accState2(), 100);

        // The device test names any type it is given; type 0 has no name.
        QCOMPARE(c.antennaName(14), QStringLiteral("ANT-29"));
        QCOMPARE(c.antennaName(0), QString());
        QCOMPARE(c.antennaName(99), QString());
    }
}

void TestABChannel::deviceTestComputesNoFilter()
{
    // The control unit's block (unit 3) has no time range.
    CABChannel c(256, false, 15, CABChannel::Role::DeviceTest);
    // In the acquisition role a time range of 0 writes an error line, see
    // zeroTimeRangeKeepsCoefficients(). The device test has to accept the same block silently,
    // since it has no use for a filter.
    QSignalSpy errors(&c, &CABChannel::writeErrorLog);
    QByteArray a;
    c.prepareCommand27(a, 3);
    QVERIFY(c.parseAnswer(answer27(paramBlock(0, 0))));
    c.prepareCommand27(a, 1);
    QVERIFY(c.parseAnswer(answer27(paramBlock(5, 100))));
    // value() gives an empty text when there is no error line, where at() would need one to exist.
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
    QCOMPARE(c.tall(), quint16(100));
}

void TestABChannel::coefficientsMatchReference_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("tall");
    QTest::addColumn<int>("tallStep");
    QTest::newRow("type 5, 100 ns") << 5 << 100 << 1;
    QTest::newRow("type 1, 500 ns, step 2") << 1 << 500 << 2;
    QTest::newRow("type 23, 20 ns") << 23 << 20 << 1;
    QTest::newRow("type 0, 40 ns, step 3") << 0 << 40 << 3;
    // The centre tap passes the 16-bit range from here on.
    QTest::newRow("type 14, 38 ns") << 14 << 38 << 1;
    QTest::newRow("type 14, 37 ns") << 14 << 37 << 1;
}

void TestABChannel::coefficientsMatchReference()
{
    QFETCH(int, type);
    QFETCH(int, tall);
    QFETCH(int, tallStep);

    CABChannel c(511, false, 15);
    // The step must be set before the answer is parsed, because the coefficients are computed
    // there and then from time range times step.
    c.setTallStep(tallStep);
    QByteArray a;
    c.prepareCommand27(a, 1);
    QSignalSpy errors(&c, &CABChannel::writeErrorLog);
    QVERIFY(c.parseAnswer(answer27(paramBlock(type, tall))));
    const QByteArray got = c.coefficients();
    QCOMPARE(got.size(), 128);

    // An independent computation in numpy with the same single-precision constants, exact (in
    // Python integers); the unit's 16-bit range is applied here.
    CABTypes types;
    // The script computes a band-pass as the difference of two sinc functions, weighted with a
    // Hamming window (25/46 and 21/46). Tap 0 is a case of its own, as the formula would divide by
    // zero. Pi and the cosine are rounded to single precision and the product is cut towards zero,
    // because the test demands equal integers and allows no tolerance.
    const QString script = QStringLiteral(
        "import numpy as np, sys\n"
        "fa0, fb0, tall, step = map(float, sys.argv[1:5])\n"
        "fd = 256.0 / (tall * 1e-9 * step)\n"
        "fa = fa0 * 1e6 / fd; fb = fb0 * 1e6 / fd\n"
        "pi = float(np.float32(np.pi)); tpi = float(np.float32(2 * np.pi))\n"
        "out = []\n"
        "for k in range(-32, 32):\n"
        "    h = 2 * (fb - fa) if k == 0 else (np.sin(tpi * k * fb) - np.sin(tpi * k * fa)) / (pi * k)\n"
        "    c = float(np.float32(np.cos(float(np.float32(tpi * k / 64.0)))))\n"
        "    w = 0.5434782608695652 + 0.4565217391304348 * c\n"
        "    out.append(int(np.trunc(h * 32000.0 * w)))\n"
        "print(' '.join(map(str, out)))\n");
    QProcess py;
    // The band edges come from the same table the channel uses, so the table's values are not
    // under test here, only the computation. Python 3 with numpy has to be installed at this path.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), script, QString::number(types.filterLow(type)),
              QString::number(types.filterHigh(type)), QString::number(tall), QString::number(tallStep)});
    // Also false when the interpreter cannot be started, so a missing Python fails the test and
    // does not skip it.
    QVERIFY(py.waitForFinished(30000));
    QCOMPARE(py.exitCode(), 0);
    const QStringList reference = QString::fromLatin1(py.readAllStandardOutput()).trimmed().split(' ');
    QCOMPARE(reference.size(), 64);
    int outside = 0;
    for (int i = 0; i < 64; ++i) {
        bool ok = false;
        const qlonglong exact = reference[i].toLongLong(&ok);
        QVERIFY(ok);
        // Out-of-range taps are held at the nearest limit, 40000 for example at 32767. Plain
        // truncation to 16 bits would make it -25536 and turn the tap's sign round.
        const qlonglong held = std::clamp<qlonglong>(exact, -32768, 32767);
        outside += held != exact;
        // The reader returns an unsigned word, so it is turned into a signed one before the
        // comparison; FF FF is then -1.
        QCOMPARE(qlonglong(qint16(CChannel::readU16(got, 2 * i))), held);
    }
    // Taps held at the limit are reported once, in one error line.
    QCOMPARE(errors.size(), outside > 0 ? 1 : 0);
    if (outside > 0)
        QVERIFY(errors.at(0).at(0).toString().startsWith(
            QStringLiteral("Filter coefficients beyond 16 bits held at the limit: %1 of 64").arg(outside)));
}

void TestABChannel::zeroTimeRangeKeepsCoefficients_data()
{
    QTest::addColumn<int>("tall");
    QTest::addColumn<int>("tallStep");
    // Either factor makes the product of time range and step zero, and the sample rate 256 /
    // (range * step) cannot be computed.
    QTest::newRow("time range 0") << 0 << 1;
    QTest::newRow("time step 0") << 100 << 0;
}

void TestABChannel::zeroTimeRangeKeepsCoefficients()
{
    QFETCH(int, tall);
    QFETCH(int, tallStep);

    CABChannel c(511, false, 15);
    QByteArray a;
    // Before any good block: the coefficients stay empty and command 2 sends zeros.
    c.setTallStep(tallStep);
    // The dialogue is walked with nextCommand() instead of prepareCommand27(), because the
    // question is also whether it goes on to command 2 after the unusable block.
    c.nextCommand(a);
    QVERIFY(c.parseAnswer(makeAnswer(11, QByteArray(1, '\1'))));
    c.nextCommand(a);
    QSignalSpy errors(&c, &CABChannel::writeErrorLog);
    QVERIFY(c.parseAnswer(answer27(paramBlock(5, tall))));
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("Cannot compute filter coefficients")));
    QVERIFY(c.paramsReceived());
    QCOMPARE(c.lastAnswered(), 27);
    // The block counts as received and 27 as answered; only the filter is missing. The channel
    // therefore does not get stuck repeating command 27.
    QVERIFY(c.coefficients().isEmpty());
    c.nextCommand(a);
    QVERIFY(c.parseAnswer(makeAnswer(11, QByteArray(1, '\1'))));
    c.nextCommand(a);
    QCOMPARE(int(a[19]), 2);
    // The coefficients start at 24: 19 bytes of header, the command, and two words before them.
    QCOMPARE(a.mid(24), QByteArray(128, '\0'));

    // After a good block, a bad one keeps what the unit was given.
    c.setTallStep(1);
    c.prepareCommand27(a, 1);
    QVERIFY(c.parseAnswer(answer27(paramBlock(5, 100))));
    const QByteArray good = c.coefficients();
    // Byte 64 is the centre tap, number 32 of 0 to 63. At 100 ns the rate is 2.56e9, and 2 * 660e6
    // / 2.56e9 * 32000 = 16500, so the band of this type is 660 MHz wide.
    QCOMPARE(qint16(CChannel::readU16(good, 64)), qint16(16500));
    c.setTallStep(tallStep);
    c.prepareCommand27(a, 1);
    QVERIFY(c.parseAnswer(answer27(paramBlock(5, tall))));
    QCOMPARE(c.coefficients(), good);
    // The time range itself is taken from the bad block although the filter is not, so after such
    // a block the two no longer belong together.
    QCOMPARE(c.tall(), quint16(tall));
}

void TestABChannel::initialisationDialogue()
{
    CABChannel c(511, false, 15);
    c.setChannelNumbers(2, 1);
    QByteArray a;
    QList<int> sent;
    // One exchange: the channel chooses the request, its code is noted, and the answer is passed
    // in. An empty answer stands for silence, where parseAnswer() is not called at all, as opposed
    // to a bad answer that is parsed and refused.
    auto step = [&](const QByteArray &answer) {
        c.nextCommand(a);
        sent << int(quint8(a[19]));
        if (!answer.isEmpty())
            c.parseAnswer(answer);
    };
    step(makeAnswer(11, QByteArray(1, '\2')));
    QCOMPARE(int(a[22]), 2);                    // command 11 names the channel
    QCOMPARE(int(a[16]), 3);                    // to the control unit
    step(QByteArray());                         // 27 gets no answer
    step(makeAnswer(27, QByteArray(1, '\0')));  // 27 again; an answer too short for a block
    QCOMPARE(c.errorCode(), 1);
    step(answer27(paramBlock(5, 100)));         // 27 again, now answered
    step(makeAnswer(11, QByteArray(1, '\2')));
    step(makeAnswer(15, QByteArray(1, '\0')));  // 2, rejected
    QVERIFY(!c.isInitialized());
    step(makeAnswer(2, QByteArray(1, '\0')));
    QVERIFY(c.isInitialized());
    // `a` still holds the second command 2, the one that was accepted, so this compares what was
    // really sent with the coefficients of the block received before.
    QCOMPARE(a.mid(24), c.coefficients());
    step(QByteArray());                         // 10 without answer is repeated
    step(makeAnswer(10, QByteArray(40, '\0')));
    step(makeAnswer(10, QByteArray(40, '\0')));
    // The way forward is 11, 27, 11, 2, 10, and then 10 again for each trace. Silence, a short
    // answer and a refusal each repeat the current step, which gives three 27s and two 2s.
    QCOMPARE(sent, QList<int>({11, 27, 27, 27, 11, 2, 2, 10, 10, 10}));

    // An unknown last command leaves nothing to send.
    QByteArray x("keep");
    // Command 4 has no place in the dialogue, so there is no successor and nothing to repeat. An
    // empty array is how nextCommand() says so, and the caller must not send it.
    c.prepareCommand4(x);
    c.nextCommand(x);
    QVERIFY(x.isEmpty());
}

void TestABChannel::accessors()
{
    QCOMPARE(CABChannel::unitCodeFor(2, 0), 1);
    // For 7 the second argument decides: 0x6 gives 11, 0x2 gives 12, and 0x1 gives 15, the same
    // code as for 0.
    QCOMPARE(CABChannel::unitCodeFor(7, 0x6), 11);
    QCOMPARE(CABChannel::unitCodeFor(7, 0x2), 12);
    QCOMPARE(CABChannel::unitCodeFor(7, 0x1), 15);
    QCOMPARE(CABChannel::unitCodeFor(8, 0), 14);
    QCOMPARE(CABChannel::unitCodeFor(0, 0), 15);

    CABChannel c(511, false, 15);
    // Samples come in groups of 256, rounded up: 256 needs one, 257 and 511 need two.
    QCOMPARE(c.sampleBlocks(), 2);
    QCOMPARE(CABChannel(256, false, 15).sampleBlocks(), 1);
    QCOMPARE(CABChannel(257, false, 15).sampleBlocks(), 2);
    QCOMPARE(c.maxShift(), 31);
    // Before any parameter block has come, all bits of the mask are set, so no channel is ruled
    // out.
    QCOMPARE(c.channelsMask(), quint16(0xFFFF));
    QByteArray a;
    c.prepareCommand27(a, 1);
    QByteArray block = paramBlock(26, 100);
    // The word at 92 is the multipoint value. With 2 in it the largest shift falls from 31 to 1
    // for type 26 and to 3 for type 5, so it depends on both.
    put16(block, 92, 2);
    QVERIFY(c.parseAnswer(answer27(block)));
    QCOMPARE(c.maxShift(), 1);
    c.prepareCommand27(a, 1);
    block = paramBlock(5, 100);
    put16(block, 92, 2);
    QVERIFY(c.parseAnswer(answer27(block)));
    QCOMPARE(c.maxShift(), 3);
    QCOMPARE(c.antennaName(), QStringLiteral("ANT-05"));
}

void TestABChannel::channelInfoInRadargram_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("tallStep");
    QTest::addColumn<int>("expectedRange");
    QTest::addColumn<QByteArray>("expectedName");
    // The range is the unit's time range times the number of 256-sample groups times the step: 100
    // * 2 * 1 = 200 for 511 samples, and 100 * 4 * 2 = 800 for 1024 samples with step 2.
    QTest::newRow("type 12, 511 samples") << 12 << 511 << 1 << 200 << QByteArray("ANT-12");
    QTest::newRow("type 0, 1024 samples, step 2") << 0 << 1024 << 2 << 800 << QByteArray("Unknown");
}

void TestABChannel::channelInfoInRadargram()
{
    QFETCH(int, type);
    QFETCH(int, samples);
    QFETCH(int, tallStep);
    QFETCH(int, expectedRange);
    QFETCH(QByteArray, expectedName);

    CABChannel c(samples, false, 15);
    c.setTallStep(tallStep);
    c.setPqAdd(3);
    QByteArray a;
    c.prepareCommand27(a, 1);
    QVERIFY(c.parseAnswer(answer27(paramBlock(type, 100, 5, 2))));

    QTemporaryDir dir;
    QString path;
    {
        // The writer lives in a block of its own, so the file is finished and the writer gone
        // before the header is read back from disk.
        CGpr2Writer writer(dir.filePath(QStringLiteral("p")), QString(), samples, 10, 0, QDateTime(), false);
        QVERIFY(writer.begin(2, 0, 1.0f));
        QVERIFY(c.writeChannelInfo(writer));
        path = writer.fileName();
        QVERIFY(writer.finish());
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(512);
    QCOMPARE(CChannel::readU32(header, 36), expectedRange);
    CABTypes types;
    QCOMPARE(CChannel::readU32(header, 96), types.headerValue(type));
    QCOMPARE(CChannel::readU32(header, 136), 3);
    // PTZ1 is 2 and PTZ0 is 5 in this block; they are joined as 2 * 32 + 5 = 69 and scaled by
    // eight to 552.
    QCOMPARE(CChannel::readU32(header, 140), (2 * 32 + 5) * 8);
    // The name field has a fixed 40 bytes, and the rest of it must be zero. Type 0 has no name in
    // the table, and the file then says "Unknown".
    QCOMPARE(header.mid(144, 40), expectedName + QByteArray(40 - expectedName.size(), '\0'));
}

// ---------------------------------------------------------------------------------------
// Block assembly

namespace {

// A channel that has asked for traces with a request after trace `last` (0: a new request).
struct Stream
{
    // Declared before the channel, because the channel calls into it: members are destroyed in
    // reverse order, so the clock is still there as long as the channel is.
    Clock clock;
    CABChannel channel{1024, false, 15};
    QList<QByteArray> delivered;

    explicit Stream(int number = 1)
    {
        channel.setChannelNumbers(number, 1);
        // The clock has to be in place before the first request, as the request notes the time
        // from which the waits are counted.
        channel.setClock(clock.fn());
        QObject::connect(&channel, &CABChannel::newUdpData,
                         [this](const QByteArray &t, int) { delivered << t; });
        QByteArray a;
        channel.prepareCommand35(a, 1, true);
    }

    // Feeds one block; delivers when the trace is complete, as the poller does.
    bool feed(const QByteArray &block, bool *lostOut = nullptr)
    {
        // The result is false at the moment the channel finds that it needs a new request, and
        // true when the block was used, or was dropped with nothing to ask. `lost` is a separate
        // answer: this block begins a lost trace that the unit sent again.
        bool lost = false;
        const bool ok = channel.addTraceBlock(block, lost);
        if (lostOut)
            *lostOut = lost;
        // Completing and handing on are two steps, since a trace may have to wait for the other
        // channel. Tests that look at the state in between call addTraceBlock() themselves.
        if (channel.traceState() == CABChannel::TraceComplete)
            channel.deliverTrace();
        return ok;
    }

    void request(bool newRequest = false)
    {
        // Without `newRequest` this asks for the trace after the last delivered one, and the
        // channel goes from RequestNeeded to Requested.
        QByteArray a;
        channel.prepareCommand35(a, 1, newRequest);
    }

    // Traces 1 and 2, then 4: trace 3 was lost and a new request is needed.
    bool loseTraceThree()
    {
        // Trace 4 is fed for its effect, and the chain stops at the first step that goes wrong.
        // Afterwards two traces are delivered and the next request() asks for trace 3.
        return feed(makeBlock(1, 1, 0, 1)) && feed(makeBlock(2, 1, 0, 1)) && !feed(makeBlock(4, 1, 0, 1))
               && channel.traceState() == CABChannel::RequestNeeded;
    }
};

} // namespace

void TestABChannel::blocksIgnored_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("other channel") << makeBlock(1, 2, 0, 2);
    QTest::newRow("GPS answer") << sideBlock(0xA5);
    QTest::newRow("command 41") << sideBlock(0x29);
    QTest::newRow("other command") << sideBlock(0xF0);
    QByteArray md = sideBlock(0xAA);
    md[17] = 1;
    QTest::newRow("MD data") << md;
    // A late answer to command 38 whose byte 27 happens to name the channel.
    QTest::newRow("command 38 answer") << makeAnswer(0x26, QByteArray(14, '\1'));
}

void TestABChannel::blocksIgnored()
{
    QFETCH(QByteArray, datagram);
    Stream s;
    // A trace of two blocks is left half done, so that a datagram wrongly taken as a block would
    // change the buffer, the block index or the state.
    QVERIFY(s.feed(makeBlock(1, 2, 0, 1, 0, 'p')));
    const QByteArray before = s.channel.traceBuffer();
    QVERIFY(s.feed(datagram));
    QCOMPARE(s.channel.traceBuffer(), before);
    QCOMPARE(s.channel.lastBlock(), 0);
    QCOMPARE(s.channel.traceState(), int(CABChannel::Receiving));
    // The proper second block still completes the trace, so the datagram in between cost nothing.
    QVERIFY(s.feed(makeBlock(1, 2, 1, 1, 0, 'q')));
    QCOMPARE(s.delivered.size(), 1);
}

void TestABChannel::oneBlockTrace()
{
    Stream s;
    QVERIFY(s.feed(makeBlock(1, 1, 0, 1, 0, 'z', 1022)));
    QCOMPARE(s.delivered.size(), 1);
    const QByteArray t = s.delivered.first();
    // The first eight bytes of the 34-byte header are dropped and 26 stay, which moves every field
    // down by eight: the trace number goes from 13 to 5 and the channel from 27 to 19.
    QCOMPARE(t.size(), 26 + 1022);
    QCOMPARE(CChannel::readU32(t, 5), 1);
    QCOMPARE(CChannel::readU8(t, 19), quint8(1));
    QCOMPARE(t.mid(26), QByteArray(1022, 'z'));
    QCOMPARE(s.channel.lastAnswered(), 35);
    // makeBlock() puts 1000 plus the trace number into the counter, so this value also shows that
    // the field belongs to this trace.
    QCOMPARE(s.channel.distanceCounter(), 1001);
    QCOMPARE(s.channel.blockUAcc(), 120);
    QCOMPARE(s.channel.blockAccState1(), 70);
    QCOMPARE(s.channel.blockAccState2(), 0);  // 105 is not a state
    QCOMPARE(s.channel.lastTraceNumber(), quint32(1));
    QVERIFY(!s.channel.isNewRequest());
    QVERIFY(s.channel.newData());
}

void TestABChannel::traceNumberGaps_data()
{
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("second");
    QTest::addColumn<bool>("passes");
    QTest::newRow("7 then 9") << 7u << 9u << false;
    QTest::newRow("7 then 8") << 7u << 8u << true;
    // An equal number passes and is delivered once more; only a step other than 0 or 1 counts as a
    // gap. At the end of the number range both 0 and 1 are a valid next number, since a stream
    // starts at 1.
    QTest::newRow("7 then 7") << 7u << 7u << true;
    QTest::newRow("wrap") << 4294967295u << 0u << true;
    QTest::newRow("wrap to 1") << 4294967295u << 1u << true;
    QTest::newRow("wrap with a gap") << 4294967295u << 2u << false;
    QTest::newRow("backwards") << 7u << 5u << false;
}

void TestABChannel::traceNumberGaps()
{
    QFETCH(quint32, first);
    QFETCH(quint32, second);
    QFETCH(bool, passes);

    // Reach `first` through re-requests that the unit answers from later traces (forward by
    // less than half the number range each time).
    Stream u;
    QVERIFY(u.feed(makeBlock(1, 1, 0, 1)));
    quint32 at = 1;
    while (at != first) {
        u.request();
        // A step of more than half the range would look like one backwards. From 1 to 4294967295
        // this takes four re-requests, three of 0x40000000 and a last one of 1073741822; to 7 it
        // takes one.
        at += std::min<quint32>(first - at, 0x40000000);
        QVERIFY(u.feed(makeBlock(at, 1, 0, 1, 1)));
    }
    const qsizetype reached = u.delivered.size();
    QCOMPARE(u.channel.lastTraceNumber(), first);
    // State 0 and no request before it: this is an ordinary block of the running stream, so only
    // its number decides.
    QCOMPARE(u.feed(makeBlock(second, 1, 0, 1)), passes);
    QCOMPARE(u.channel.traceState(), passes ? int(CABChannel::Receiving) : int(CABChannel::RequestNeeded));
    QCOMPARE(u.delivered.size(), reached + (passes ? 1 : 0));
}

void TestABChannel::lostBlocksFilled_data()
{
    QTest::addColumn<int>("previousBlocks");
    QTest::addColumn<char>("expectedFill");
    // Block 2 is the one that gets lost, and it is filled with block 2 of the trace before, whose
    // letter is 'a' + 2. A previous trace of two blocks has no such block, so zeros are used, as
    // with no previous trace at all.
    QTest::newRow("previous trace long enough") << 4 << 'c';
    QTest::newRow("previous trace too short") << 2 << '\0';
    QTest::newRow("no previous trace") << 0 << '\0';
}

void TestABChannel::lostBlocksFilled()
{
    QFETCH(int, previousBlocks);
    QFETCH(char, expectedFill);

    Stream s;
    quint32 n = 1;
    if (previousBlocks) {
        for (int i = 0; i < previousBlocks; ++i)
            QVERIFY(s.feed(makeBlock(n, previousBlocks, i, 1, 0, char('a' + i))));
        QCOMPARE(s.delivered.size(), 1);
        ++n;
    }
    QVERIFY(s.feed(makeBlock(n, 4, 0, 1, 0, 'A')));
    QVERIFY(s.feed(makeBlock(n, 4, 1, 1, 0, 'B')));
    // The jump from index 1 to 3 shows the loss. The hole is filled first and then this block is
    // added, which keeps every sample at its place; being the last, it completes the trace.
    QVERIFY(s.feed(makeBlock(n, 4, 3, 1, 0, 'D')));
    QCOMPARE(s.delivered.size(), previousBlocks ? 2 : 1);
    const QByteArray t = s.delivered.last();
    QCOMPARE(t.size(), 26 + 4 * 1024);
    QCOMPARE(t.mid(26, 1024), QByteArray(1024, 'A'));
    QCOMPARE(t.mid(26 + 1024, 1024), QByteArray(1024, 'B'));
    QCOMPARE(t.mid(26 + 2048, 1024), QByteArray(1024, expectedFill));
    QCOMPARE(t.mid(26 + 3072, 1024), QByteArray(1024, 'D'));
}

void TestABChannel::lostFirstBlock()
{
    Stream s;
    QVERIFY(s.feed(makeBlock(1, 3, 0, 1)));
    QVERIFY(s.feed(makeBlock(1, 3, 1, 1)));
    QVERIFY(s.feed(makeBlock(1, 3, 2, 1)));
    // Trace 2 without its block 0.
    QVERIFY(!s.feed(makeBlock(2, 3, 1, 1)));
    QCOMPARE(s.channel.traceState(), int(CABChannel::RequestNeeded));
    // The mark makes the channel pass over the remaining blocks of the spoiled trace. Block 2
    // below thus returns true: without the mark it would ask for a second request.
    QVERIFY(s.channel.skipAfterLost());
    QVERIFY(s.feed(makeBlock(2, 3, 2, 1)));
    QCOMPARE(s.channel.traceState(), int(CABChannel::RequestNeeded));
    QCOMPARE(s.delivered.size(), 1);
    // The re-request asks for trace 2; the unit sends it marked as a re-sent trace.
    s.request();
    bool lost = false;
    // The block with state 3 is the start of the trace asked for. It clears the mark and sets
    // `lost`; the blocks after it may carry state 0 and still belong to it.
    QVERIFY(s.feed(makeBlock(2, 3, 0, 1, 3), &lost));
    QVERIFY(lost);
    QVERIFY(!s.channel.skipAfterLost());
    QVERIFY(s.feed(makeBlock(2, 3, 1, 1)));
    QVERIFY(s.feed(makeBlock(2, 3, 2, 1)));
    QCOMPARE(s.delivered.size(), 2);
    QCOMPARE(s.delivered.last().size(), 26 + 3 * 1024);

    // A later block of another trace while one is in hand: that trace's block 0 was lost too.
    QVERIFY(s.feed(makeBlock(3, 3, 0, 1)));
    // Trace 3 has only its first block, and now trace 4 shows up with index 2. Neither trace can
    // be completed, so the channel asks again instead of filling trace 3 from what it has.
    QVERIFY(!s.feed(makeBlock(4, 3, 2, 1)));
    QVERIFY(s.channel.skipAfterLost());

    // The next block, but of another trace (here after an answer came twice and its first
    // block started the trace handed on once more): it does not finish the trace in hand with
    // another trace's samples.
    Stream t;
    QVERIFY(t.feed(makeBlock(1, 2, 0, 1)));
    QVERIFY(t.feed(makeBlock(1, 2, 1, 1)));
    QCOMPARE(t.delivered.size(), 1);
    // Trace 1 is already delivered, and this repeat of its first block opens it again. Block 1 of
    // trace 2 has just the index that is missing, so only its trace number can keep the two apart.
    QVERIFY(t.feed(makeBlock(1, 2, 0, 1, 3)));
    QVERIFY(!t.feed(makeBlock(2, 2, 1, 1)));
    QCOMPARE(t.channel.traceState(), int(CABChannel::RequestNeeded));
    QVERIFY(t.channel.skipAfterLost());
    QCOMPARE(t.delivered.size(), 1);
}

void TestABChannel::waitForFirstTraceAfterNewRequest()
{
    Stream s;
    QVERIFY(s.feed(makeBlock(5, 1, 0, 1)));
    QVERIFY(s.feed(makeBlock(6, 1, 0, 1)));
    // After a new request the stream starts at trace 1, so blocks with other numbers are left over
    // from before. They are passed over without an error and without another request.
    QCOMPARE(s.delivered.size(), 0);
    QCOMPARE(s.channel.traceState(), int(CABChannel::Requested));
    QVERIFY(s.feed(makeBlock(1, 1, 0, 1)));
    QCOMPARE(s.delivered.size(), 1);
    // After delivery the state is no longer "requested": trace 2 is simply the next.
    QVERIFY(s.feed(makeBlock(2, 1, 0, 1)));
    QCOMPARE(s.delivered.size(), 2);
}

void TestABChannel::reRequestWait()
{
    Stream s;
    QVERIFY(s.loseTraceThree());
    s.request();

    // Stream blocks (state 0) within 250 ms of the request are ignored.
    s.clock.now += 250;
    QVERIFY(s.feed(makeBlock(5, 1, 0, 1)));
    QCOMPARE(s.delivered.size(), 2);
    QCOMPARE(s.channel.waitCounter(), 0);
    // After that each asks again: five times and more, for five seconds after the first request,
    // while the unit may still send trace 3.
    int asked = 0;
    // The first request was made at 1000 and the clock stands at 1250. Steps of 251 run 18 times
    // and end at 5768, still inside the five seconds, so each block there has to ask again.
    while (s.clock.now + 251 < 1000 + 5000) {
        s.request();
        s.clock.now += 251;
        QVERIFY(!s.feed(makeBlock(5 + asked, 1, 0, 1)));
        ++asked;
        // The counter grows with each repeated request, but it does not end the waiting: only the
        // time since the first request does, however often the channel has asked.
        QCOMPARE(s.channel.waitCounter(), asked);
        QCOMPARE(s.channel.traceState(), int(CABChannel::RequestNeeded));
        QVERIFY(!s.channel.gapAccepted());
    }
    QVERIFY(asked > 5);
    QCOMPARE(s.delivered.size(), 2);
    // Then the channel takes the next trace as it comes, and says that it left a gap.
    s.request();
    // 5768 + 300 = 6068, more than five seconds after the first request at 1000. Trace 3 is given
    // up, and trace 100 is taken although it is a plain stream block.
    s.clock.now += 300;
    bool lost = true;
    // Fed directly and not through feed(), because the delivery clears gapAccepted() and it has to
    // be read before that.
    QVERIFY(s.channel.addTraceBlock(makeBlock(100, 1, 0, 1), lost));
    QVERIFY(!lost);
    QVERIFY(s.channel.gapAccepted());
    QCOMPARE(s.channel.waitCounter(), 0);
    QCOMPARE(s.channel.traceState(), int(CABChannel::TraceComplete));
    s.channel.deliverTrace();
    QCOMPARE(s.delivered.size(), 3);
    QCOMPARE(CChannel::readU32(s.delivered.last(), 5), 100);
    QVERIFY(!s.channel.gapAccepted());  // cleared by the delivery
}

void TestABChannel::answerToReRequest_data()
{
    QTest::addColumn<quint32>("number");  // trace number of the block; trace 3 was asked for
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("gap");
    // The unit sends the lost trace again.
    QTest::newRow("trace asked for, sent again") << 3u << 3 << true << false;
    // The trace asked for, still from the stream sent before the request.
    QTest::newRow("trace asked for, earlier stream") << 3u << 0 << true << false;
    // The unit answers from a later trace: it no longer holds trace 3.
    QTest::newRow("later trace, answer") << 9u << 1 << true << true;
    // The stream sent before the request, and the answer to an earlier request.
    QTest::newRow("later trace, earlier stream") << 9u << 0 << false << false;
    // A marked answer with a number below the one asked for belongs to an earlier request. It is
    // waited out, since the right answer may still be on its way.
    QTest::newRow("earlier trace, answer") << 2u << 3 << false << false;
}

void TestABChannel::answerToReRequest()
{
    QFETCH(quint32, number);
    QFETCH(int, state);
    QFETCH(bool, taken);
    QFETCH(bool, gap);

    Stream s;
    QVERIFY(s.loseTraceThree());
    s.request();
    QVERIFY(s.feed(makeBlock(number, 1, 0, 1, state)));
    QCOMPARE(s.delivered.size(), taken ? 3 : 2);
    if (taken)
        QCOMPARE(CChannel::readU32(s.delivered.last(), 5), qint32(number));
    else
        QCOMPARE(s.channel.traceState(), int(CABChannel::Requested));
    // A taken gap stays marked until the trace is handed on (the poller reads it before).
    QVERIFY(!s.channel.gapAccepted());
    if (gap) {
        // The last delivered trace is 9, so this asks for 10. The unit answers from 20 with a
        // trace of two blocks, and the mark has to last from the first block through the second
        // until delivery.
        s.request();
        bool lost = false;
        QVERIFY(s.channel.addTraceBlock(makeBlock(20, 2, 0, 1, 1), lost));
        QVERIFY(s.channel.gapAccepted());
        QVERIFY(s.channel.addTraceBlock(makeBlock(20, 2, 1, 1, 1), lost));
        QCOMPARE(s.channel.traceState(), int(CABChannel::TraceComplete));
        QVERIFY(s.channel.gapAccepted());
        s.channel.deliverTrace();
        QVERIFY(!s.channel.gapAccepted());
    }
}

void TestABChannel::earlierStreamPassedOver_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<qint64>("afterMs");
    QTest::addColumn<bool>("passedOver");
    // Trace 3 is asked for.
    QTest::newRow("stream block of another trace") << makeBlock(9, 1, 0, 1) << qint64(10) << true;
    // Its index is 1, not 0, and still it is not taken for a trace that lost its start while an
    // answer is awaited.
    QTest::newRow("later block of another trace") << makeBlock(9, 2, 1, 1) << qint64(10) << true;
    QTest::newRow("block of the trace asked for") << makeBlock(3, 1, 0, 1) << qint64(10) << false;
    QTest::newRow("answer from a later trace") << makeBlock(9, 1, 0, 1, 1) << qint64(10) << false;
    QTest::newRow("other channel") << makeBlock(9, 1, 0, 2) << qint64(10) << false;
    QTest::newRow("side answer") << sideBlock(0xA5) << qint64(10) << false;
    // Later, a block of the left stream makes the channel ask again.
    QTest::newRow("stream block after the wait") << makeBlock(9, 1, 0, 1) << qint64(251) << false;
}

void TestABChannel::earlierStreamPassedOver()
{
    QFETCH(QByteArray, datagram);
    QFETCH(qint64, afterMs);
    QFETCH(bool, passedOver);

    Stream s;
    QVERIFY(s.loseTraceThree());
    // In the state RequestNeeded nothing is passed over; that begins with the request itself.
    QVERIFY(!s.channel.passesOver(datagram));  // not waiting yet
    s.request();
    s.clock.now += afterMs;
    // passesOver() is a question asked before the block is fed in. The block below then goes
    // through the channel itself, to show that both agree.
    QCOMPARE(s.channel.passesOver(datagram), passedOver);
    if (passedOver) {
        // What the channel itself does with it: nothing.
        QVERIFY(s.feed(datagram));
        QCOMPARE(s.channel.traceState(), int(CABChannel::Requested));
        QCOMPARE(s.channel.lastBlock(), -1);
        QCOMPARE(s.delivered.size(), 2);
    }
    // After a new request everything but trace 1 is passed over, however long it takes.
    s.request(true);
    // Ten seconds are far beyond both waits. They hold for re-requests only; after a new request
    // the channel waits for trace 1 with no limit.
    s.clock.now += 10000;
    QVERIFY(s.channel.passesOver(makeBlock(9, 1, 0, 1)));
    QVERIFY(!s.channel.passesOver(makeBlock(1, 1, 0, 1)));
}

void TestABChannel::reRequestAnsweredWithLostTrace()
{
    Stream s;
    QVERIFY(s.feed(makeBlock(1, 2, 0, 1)));
    QVERIFY(s.feed(makeBlock(1, 2, 1, 1)));
    QVERIFY(!s.feed(makeBlock(3, 2, 0, 1)));
    s.request();
    // A marked block that is not the first of its trace: ask again.
    QVERIFY(!s.feed(makeBlock(2, 2, 1, 1, 3)));
    QCOMPARE(s.channel.waitCounter(), 1);
    s.request();
    bool lost = false;
    QVERIFY(s.feed(makeBlock(2, 2, 0, 1, 3), &lost));
    QVERIFY(lost);
    QVERIFY(s.feed(makeBlock(2, 2, 1, 1)));
    QCOMPARE(s.delivered.size(), 2);
    // A marked block that only answers the request (state 1): used, not reported as lost.
    QVERIFY(!s.feed(makeBlock(4, 2, 0, 1)));
    s.request();
    // State 1 with the number asked for: the trace is used as usual. `lost` is written on every
    // call, so the true of the call before does not remain.
    QVERIFY(s.feed(makeBlock(3, 2, 0, 1, 1), &lost));
    QVERIFY(!lost);
}

void TestABChannel::lateAnswersAskNoMore()
{
    // Traces 1 and 2 of two blocks each, then trace 4: trace 3 is asked for.
    Stream s;
    QVERIFY(s.feed(makeBlock(1, 2, 0, 1)));
    QVERIFY(s.feed(makeBlock(1, 2, 1, 1)));
    QVERIFY(s.feed(makeBlock(2, 2, 0, 1)));
    QVERIFY(s.feed(makeBlock(2, 2, 1, 1)));
    QVERIFY(!s.feed(makeBlock(4, 2, 0, 1)));
    s.request();
    // Answers to earlier requests, which start before the trace asked for: waited out, however
    // many of their blocks come.
    for (int i = 0; i < 10; ++i) {
        // Both blocks of trace 2 and one of trace 1 come, with states 3 and 1. Their numbers lie
        // below 3, and that alone keeps them from counting as an answer, whatever their index.
        QVERIFY(s.feed(makeBlock(2, 2, 1, 1, 3)));
        QVERIFY(s.feed(makeBlock(1, 2, 1, 1, 1)));
        QVERIFY(s.feed(makeBlock(2, 2, 0, 1, 3)));
    }
    QCOMPARE(s.channel.traceState(), int(CABChannel::Requested));
    QCOMPARE(s.channel.waitCounter(), 0);
    QCOMPARE(s.delivered.size(), 2);
    // The answer to this request without its first block: asked for again at once.
    QVERIFY(!s.feed(makeBlock(3, 2, 1, 1, 3)));
    QCOMPARE(s.channel.waitCounter(), 1);
    s.request();
    // Such a block again (repeated, or the answer to the request before, still on its way) is
    // waited out for the 250 ms of the wait, however often it comes ...
    s.clock.now += 250;
    for (int i = 0; i < 10; ++i)
        QVERIFY(s.feed(makeBlock(3, 2, 1, 1, 3)));
    QCOMPARE(s.channel.traceState(), int(CABChannel::Requested));
    QCOMPARE(s.channel.waitCounter(), 1);
    // ... and asks again after them, as any block that is not the answer.
    s.clock.now += 1;
    QVERIFY(!s.feed(makeBlock(3, 2, 1, 1, 3)));
    QCOMPARE(s.channel.waitCounter(), 2);
    s.request();
    // The answer is taken.
    bool lost = false;
    QVERIFY(s.feed(makeBlock(3, 2, 0, 1, 3), &lost));
    QVERIFY(lost);
    QVERIFY(s.feed(makeBlock(3, 2, 1, 1, 3)));
    QCOMPARE(s.delivered.size(), 3);
    QCOMPARE(CChannel::readU32(s.delivered.last(), 5), 3);
    // Taking the answer sets the counter back, so the next loss starts counting from 0.
    QCOMPARE(s.channel.waitCounter(), 0);
}

void TestABChannel::repeatedBlocksDropped_data()
{
    QTest::addColumn<QList<int>>("indexes");  // block indexes of trace 1 (4 blocks), in order
    QTest::addColumn<int>("delivered");
    QTest::newRow("block 1 twice") << QList<int>{0, 1, 1, 2, 3} << 1;
    QTest::newRow("block 0 twice") << QList<int>{0, 0, 1, 2, 3} << 1;
    // Block 2 comes right after 0, so block 1 is taken as lost and filled. When it does arrive its
    // place is already taken, and it is dropped.
    QTest::newRow("block 2 after 3 was missing") << QList<int>{0, 2, 1, 3} << 1;
    QTest::newRow("last block twice") << QList<int>{0, 1, 2, 3, 3} << 1;
}

void TestABChannel::repeatedBlocksDropped()
{
    QFETCH(QList<int>, indexes);
    QFETCH(int, delivered);

    Stream s;
    for (int i : indexes)
        QVERIFY(s.feed(makeBlock(1, 4, i, 1, 0, char('A' + i))));
    QCOMPARE(s.delivered.size(), delivered);
    // The size shows that no block was added twice. The letters at both ends show that the first
    // and last block are in their places.
    QCOMPARE(s.delivered.first().size(), 26 + 4 * 1024);
    QCOMPARE(s.delivered.first().mid(26, 1024), QByteArray(1024, 'A'));
    QCOMPARE(s.delivered.first().right(1024), QByteArray(1024, 'D'));
    // Nothing was asked again: the next trace follows as usual.
    QCOMPARE(s.channel.traceState(), int(CABChannel::Receiving));
    // In the last row the repeated block came after the delivery. It must not have opened trace 1
    // again, or block 0 of trace 2 would find another trace in hand.
    for (int i = 0; i < 4; ++i)
        QVERIFY(s.feed(makeBlock(2, 4, i, 1)));
    QCOMPARE(s.delivered.size(), delivered + 1);
    QCOMPARE(s.delivered.last().size(), 26 + 4 * 1024);

    // A repeated block of a completed trace that waits for the other channel.
    Stream t;
    bool lost = false;
    // feed() would deliver at once, so the blocks go in directly and the trace stays complete but
    // not handed on, as it does while the other channel lags behind.
    QVERIFY(t.channel.addTraceBlock(makeBlock(1, 2, 0, 1), lost));
    QVERIFY(t.channel.addTraceBlock(makeBlock(1, 2, 1, 1), lost));
    QCOMPARE(t.channel.traceState(), int(CABChannel::TraceComplete));
    // The repeats carry other data, 'x' and 'y', so that overwriting would show as well as
    // appending: the buffer must still end in 'a'.
    QVERIFY(t.channel.addTraceBlock(makeBlock(1, 2, 0, 1, 0, 'x'), lost));
    QVERIFY(t.channel.addTraceBlock(makeBlock(1, 2, 1, 1, 0, 'y'), lost));
    QCOMPARE(t.channel.traceState(), int(CABChannel::TraceComplete));
    QCOMPARE(t.channel.traceBuffer().size(), 26 + 2 * 1024);
    QCOMPARE(t.channel.traceBuffer().right(1), QByteArray("a"));
}

void TestABChannel::malformedBlocksDropped_data()
{
    QTest::addColumn<QByteArray>("block");
    // No data bytes at all, just the 34-byte header. A block has to bring something to add, and at
    // most 1024 bytes without a trailer; the 1100 of the last row are too many.
    QByteArray header = makeBlock(2, 2, 0, 1, 0, 'a', 0);
    QTest::newRow("header only") << header;
    QTest::newRow("truncated header") << header.left(30);
    QTest::newRow("oversized data") << makeBlock(2, 2, 0, 1, 0, 'a', 1100);
}

void TestABChannel::malformedBlocksDropped()
{
    QFETCH(QByteArray, block);
    Stream s;
    QVERIFY(s.feed(makeBlock(1, 2, 0, 1)));
    QVERIFY(s.feed(makeBlock(1, 2, 1, 1)));
    QSignalSpy errors(&s.channel, &CABChannel::writeErrorLog);
    // Dropping the block writes one error line but asks for nothing yet, so the call returns true.
    // The loss is noticed at the next block, which has index 1 with no block 0 before it.
    QVERIFY(s.feed(block));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(s.channel.lastBlock(), -1);
    // Its trace goes on as if the block had been lost.
    QVERIFY(s.feed(makeBlock(2, 2, 1, 1)) == false);
}

void TestABChannel::markerInSampleData()
{
    // A block whose data hold "GRA" with a side-answer kind six bytes on, and a trailer-like
    // word at the very end of the data.
    Stream s;
    QByteArray b = makeBlock(1, 1, 0, 1, 0, 's');
    // The false marker is at 38 and the byte at 44 stands where a side answer has its code. Had
    // the data been searched for the marker, the block would pass for a GPS answer and its trace
    // would be lost.
    b.replace(34 + 4, 3, "GRA");
    b[34 + 10] = char(0xA5);
    QVERIFY(s.channel.parseAnswer(b));
    QCOMPARE(s.channel.errorCode(), 0);
    QVERIFY(s.feed(b));
    QCOMPARE(s.delivered.size(), 1);
    // The delivered trace is the block without its first eight bytes, with the planted bytes
    // unchanged among the samples.
    QCOMPARE(s.delivered.first(), b.mid(8));

    // A command-10 answer without a marker in its header: the planted one is not taken.
    CABChannel c(20, false, 15);
    QByteArray a;
    c.prepareCommand10(a);
    QByteArray answer = makeAnswer(10, QByteArray(50, 'q'), 13);
    // Byte 30 lies beyond the places where a header can have its marker (9, 13 or 15). It is not
    // found there even after the real marker has been overwritten, and the index is then -1.
    answer.replace(30, 3, "GRA");
    QSignalSpy traces(&c, &CABChannel::newUdpData);
    QVERIFY(c.parseAnswer(answer));
    QCOMPARE(traces.at(0).at(0).toByteArray(), answer);
    QCOMPARE(CABChannel::markerIndex(answer), 13);
    answer.replace(13, 3, "xyz");
    QCOMPARE(CABChannel::markerIndex(answer), -1);
}


void TestABChannel::dataEndingInEndKept_data()
{
    // A 20-sample trace answer is 72 bytes: 26 header, 40 sample and 6 locator bytes.
    QTest::addColumn<QByteArray>("lastBytes");  // the trace's own last bytes
    QTest::addColumn<int>("trailer");           // 0 none, 3 "END", 4 "END" and a byte
    // The trace size follows from the sample count, so the channel can tell data from trailer by
    // length: what goes beyond 72 bytes is trailer, and an "END" within them is data. Looking at
    // the last letters alone would cut real bytes in these rows.
    QTest::newRow("locator words end in END") << QByteArray("END") << 0;
    QTest::newRow("locator words end in END and a byte") << QByteArray("ENDz") << 0;
    QTest::newRow("END data, then an END trailer") << QByteArray("END") << 4;
    QTest::newRow("END and a byte, then an END trailer") << QByteArray("ENDz") << 3;
    QTest::newRow("plain data, END trailer") << QByteArray("abc") << 4;
}

void TestABChannel::dataEndingInEndKept()
{
    QFETCH(QByteArray, lastBytes);
    QFETCH(int, trailer);

    QByteArray params(4 + 2 * 20 + 6, '\x11');
    // The ending takes the place of the last filler bytes, so the parameters stay at 4 + 40 + 6 =
    // 50 bytes and the trace without trailer at 22 + 50 = 72.
    params.replace(params.size() - lastBytes.size(), lastBytes.size(), lastBytes);
    CABChannel c(20, false, 15);
    QByteArray a;
    c.prepareCommand10(a);
    QSignalSpy traces(&c, &CABChannel::newUdpData);
    QVERIFY(c.parseAnswer(makeAnswer(10, params, 13, trailer)));
    QCOMPARE(traces.size(), 1);
    const QByteArray trace = traces.at(0).at(0).toByteArray();
    QCOMPARE(trace.size(), 72);
    QCOMPARE(trace.mid(22), params);
}

void TestABChannel::blockDataEndingInEndKept_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<QList<int>>("dataBytes");       // per block, as sent
    QTest::addColumn<QList<QByteArray>>("endings");  // each block's last data bytes
    QTest::addColumn<QList<QByteArray>>("trailers"); // appended beyond each block's data
    QTest::addColumn<int>("traceSize");

    // Only the last block of a trace gets a trailer here. A cut in an earlier block would be worse
    // than at the end, since all samples after it would move forward.
    const QByteArray none;
    // 1024 samples and 6 locator bytes take two blocks; the unit sends the last one full.
    QTest::newRow("first block's samples end in END")
        << 1024 << QList<int>{1024, 1024} << QList<QByteArray>{"END", "xyz"} << QList<QByteArray>{none, none}
        << 26 + 2048;
    QTest::newRow("first block's samples end in END and a byte")
        << 1024 << QList<int>{1024, 1024} << QList<QByteArray>{"ENDq", "xyz"} << QList<QByteArray>{none, none}
        << 26 + 2048;
    QTest::newRow("locator words end in END")
        << 1024 << QList<int>{1024, 1024} << QList<QByteArray>{"abc", "END"} << QList<QByteArray>{none, none}
        << 26 + 2048;
    QTest::newRow("full last block with a trailer")
        << 1024 << QList<int>{1024, 1024} << QList<QByteArray>{"END", "END"}
        << QList<QByteArray>{none, QByteArray("END") + 'w'} << 26 + 2048;
    // 700 samples: 1406 data bytes, 382 of them in the short last block.
    QTest::newRow("short last block ending in END")
        << 700 << QList<int>{1024, 382} << QList<QByteArray>{"END", "END"} << QList<QByteArray>{none, none}
        << 26 + 1406;
    QTest::newRow("short last block with a trailer")
        << 700 << QList<int>{1024, 382} << QList<QByteArray>{"END", "ENDq"}
        << QList<QByteArray>{none, QByteArray("END")} << 26 + 1406;
}

void TestABChannel::blockDataEndingInEndKept()
{
    QFETCH(int, samples);
    QFETCH(QList<int>, dataBytes);
    QFETCH(QList<QByteArray>, endings);
    QFETCH(QList<QByteArray>, trailers);
    QFETCH(int, traceSize);

    CABChannel c(samples, false, 15);
    QList<QByteArray> delivered;
    QObject::connect(&c, &CABChannel::newUdpData, [&delivered](const QByteArray &t, int) { delivered << t; });
    QByteArray a;
    c.prepareCommand35(a, 1, true);
    QByteArray expected;
    const int count = int(dataBytes.size());
    for (int i = 0; i < count; ++i) {
        QByteArray block = makeBlock(1, count, i, 1, 0, char('a' + i), dataBytes[i]);
        block.replace(block.size() - endings[i].size(), endings[i].size(), endings[i]);
        // Taken after the ending is put in and before the trailer is added, so the expected trace
        // has the one and not the other.
        expected += block.mid(34);
        block += trailers[i];
        // makeBlock() set the length word for the block without trailer. An odd size rounds down:
        // 34 + 382 + 3 = 419 bytes give 207.
        put16(block, 2, int((block.size() - 4) / 2));
        bool lost = false;
        QVERIFY(c.addTraceBlock(block, lost));
    }
    QCOMPARE(c.traceState(), int(CABChannel::TraceComplete));
    c.deliverTrace();
    QCOMPARE(delivered.size(), 1);
    QCOMPARE(delivered[0].size(), traceSize);
    // Every sample where it was sent: nothing cut, nothing shifted.
    QCOMPARE(delivered[0].mid(26), expected);
}

void TestABChannel::traceAnswerSize_data()
{
    QTest::addColumn<int>("answerSamples");
    QTest::addColumn<int>("cut");       // bytes cut from the end of the answer
    QTest::addColumn<bool>("accepted");
    // A trace answer has 32 bytes besides its samples: 22 before the parameters, 4 in front of the
    // samples and 6 behind. Cutting four leaves 28 and is refused, while 32 with no samples is
    // accepted.
    QTest::newRow("28 bytes") << 0 << 4 << false;
    QTest::newRow("header and locator words only") << 0 << 0 << true;
    // 32 + 40,000 = 40,032 bytes is the largest size accepted, and one sample more is refused. The
    // channel itself is set to 511 samples, so an answer need not match that number to be taken.
    QTest::newRow("20,000 samples") << 20000 << 0 << true;
    QTest::newRow("20,001 samples") << 20001 << 0 << false;
    QTest::newRow("20,480 samples, 40,992 bytes") << 20480 << 0 << false;
}

void TestABChannel::traceAnswerSize()
{
    QFETCH(int, answerSamples);
    QFETCH(int, cut);
    QFETCH(bool, accepted);

    QByteArray answer = makeAnswer(10, QByteArray(4 + 2 * answerSamples + 6, '\x05'));
    if (cut) {
        answer.chop(cut);
        // The length word is made to fit again, so that the answer fails for being too short for a
        // trace and not because its length word is wrong.
        put16(answer, 2, int((answer.size() - 4) / 2));
    }
    CABChannel c(511, false, 15);
    QSignalSpy traces(&c, &CABChannel::newUdpData);
    QSignalSpy errors(&c, &CABChannel::writeErrorLog);
    QByteArray a;
    c.prepareCommand10(a);
    QCOMPARE(c.parseAnswer(answer), accepted);
    QCOMPARE(traces.size(), accepted ? 1 : 0);
    if (!accepted) {
        QCOMPARE(c.errorCode(), int(CABChannel::SizeError));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0][0].toString(),
                 QStringLiteral("Trace answer size error: %1 bytes [1]").arg(answer.size()));
        // The request comes again.
        QByteArray next;
        c.nextCommand(next);
        QCOMPARE(c.lastCommand(), 10);
        // Nothing counts as answered, which is why command 10 is offered again: a refused trace
        // costs one request and does not stop the dialogue.
        QCOMPARE(c.lastAnswered(), 0);
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The class is declared in this
// source file, so its moc output has to be included below it for the signals and slots to link.
QTEST_GUILESS_MAIN(TestABChannel)
#include "tst_abchannel.moc"
