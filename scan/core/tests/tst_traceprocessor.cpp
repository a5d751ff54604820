// The first steps of a set of traces on the polling thread: navigation values and the
// operator's status texts, the write decision, the records a set yields per write mode and save
// step, and the samples taken from a trace datagram. Runs under a comma-decimal locale.
#include "statustable.h"
#include "traceprocessor.h"

#include <QtEndian>
#include <QtTest>

// Drives a CTraceProcessor through the steps that turn a trace datagram and a position into
// records. Each row builds a new processor from RecordingSettings, sets the last saved and current
// distances, and calls publishNavigation() before asking shouldWrite() or planRecords(). Status
// texts go into a CStatusTable and are read back by number. The sample tests feed datagrams built
// by a helper in the unnamed namespace, while the channel record value and the TI words come from
// functions that need no processor.
class TestTraceProcessor : public QObject
{
    Q_OBJECT

private slots:
    void records_data();
    void records();
    void decision_data();
    void decision();
    void navigation_data();
    void navigation();
    void startCourseTakenOnceInDegrees();
    void samples_data();
    void samples();
    void shortTraceReportedOnce();
    void channelRecordValue_data();
    void channelRecordValue();
    void tiWords_data();
    void tiWords();
};

namespace {

// Sets the two fields that the write rules depend on and leaves the rest at their defaults.
RecordingSettings settingsFor(int writeMode, int saveStep)
{
    RecordingSettings s;
    s.writeMode = writeMode;
    s.saveStep = saveStep;
    return s;
}

// A trace datagram as the unit sends it: 26 header bytes, the samples, three locator words.
QByteArray datagram(const QList<qint16> &samples, quint16 locator = 0x1111)
{
    // The header is filled with 0x55, so header bytes wrongly read as samples would give 21845
    // instead of a value from the table.
    QByteArray d(CTraceProcessor::kDatagramHeader, '\x55');
    for (qint16 v : samples) {
        char b[2];
        qToLittleEndian(v, b);
        d.append(b, 2);
    }
    // The default locator 0x1111 is not zero on purpose of the checks: read as a sample it would
    // show as 4369 where a short trace must give 0.
    for (int i = 0; i < 3; ++i) {
        char b[2];
        qToLittleEndian(locator, b);
        d.append(b, 2);
    }
    return d;
}

} // namespace

// In write modes 1 and 2 a set yields one record for each whole save step passed since the last
// saved distance; write mode 0 yields a single record at the live distance.
void TestTraceProcessor::records_data()
{
    QTest::addColumn<int>("writeMode");
    QTest::addColumn<int>("saveStep");
    QTest::addColumn<qint64>("lastSaved");
    QTest::addColumn<double>("distance");
    QTest::addColumn<bool>("writeRequest");
    QTest::addColumn<QList<qint32>>("distances");
    QTest::addColumn<qint64>("savedAfter");

    using L = QList<qint32>;
    // 35 / 10 gives three whole steps. The saved distance ends at 130, not 135, so the remaining 5
    // count towards the next set.
    QTest::newRow("write mode 1, 100 to 135") << 1 << 10 << 100LL << 135.0 << false << L{110, 120, 130} << 130LL;
    // A request cuts the plan to its first record, yet the saved distance still moves on to 130 as
    // if all three had been written.
    QTest::newRow("write mode 2 with a request") << 2 << 10 << 100LL << 135.0 << true << L{110} << 130LL;
    QTest::newRow("write mode 2 without a request") << 2 << 10 << 100LL << 135.0 << false << L{110, 120, 130} << 130LL;
    // Moving back works the same way with the sign turned: -25 / 10 truncates to -2, which gives
    // 120 and 110 and leaves -5 for later.
    QTest::newRow("write mode 1, 25 mm back") << 1 << 10 << 130LL << 105.0 << false << L{120, 110} << 110LL;
    QTest::newRow("write mode 1, less than a step") << 1 << 10 << 100LL << 109.9 << false << L{} << 100LL;
    QTest::newRow("write mode 1, fraction truncated") << 1 << 10 << 100LL << 119.99 << false << L{110} << 110LL;
    // The save step plays no part here: the distance loses its fraction, and the saved distance
    // becomes that same whole number.
    QTest::newRow("write mode 0 takes the live distance") << 0 << 10 << 100LL << 135.7 << false << L{135} << 135LL;
    QTest::newRow("write mode 0 truncates toward zero") << 0 << 10 << 0LL << -7.9 << false << L{-7} << -7LL;
    // A step below 1 is raised to 1, which avoids a division by zero and, in the next row, a step
    // in the wrong direction.
    QTest::newRow("save step 0 counts as 1") << 1 << 0 << 100LL << 103.0 << false << L{101, 102, 103} << 103LL;
    QTest::newRow("save step -4 counts as 1") << 1 << -4 << 10LL << 8.0 << false << L{9, 8} << 8LL;
}

void TestTraceProcessor::records()
{
    QFETCH(int, writeMode);
    QFETCH(int, saveStep);
    QFETCH(qint64, lastSaved);
    QFETCH(double, distance);
    QFETCH(bool, writeRequest);
    QFETCH(QList<qint32>, distances);
    QFETCH(qint64, savedAfter);

    CTraceProcessor p(settingsFor(writeMode, saveStep));
    CStatusTable status;
    p.setLastSavedDistance(lastSaved);
    // distance() and distanceKnown() return references, so the test assigns through them.
    p.distance() = distance;
    p.distanceKnown() = true;
    p.publishNavigation(status);
    const CTraceProcessor::RecordPlan plan = p.planRecords(writeRequest);
    QCOMPARE(plan.distances, distances);
    // planRecords() itself advances the saved distance. The plan keeps the old value in "previous"
    // for callers that still need it afterwards.
    QCOMPARE(plan.previous, lastSaved);
    QCOMPARE(p.lastSavedDistance(), savedAfter);
}

// The save step is 10 in each row. Link and channel readiness are required first; after that a
// moved step, a pending voice note, a request or a running write mode 0 can each lead to a write.
void TestTraceProcessor::decision_data()
{
    QTest::addColumn<int>("writeMode");
    QTest::addColumn<qint64>("lastSaved");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QString>("flags"); // L link up, C channels ready, P paused, V voice note, R request
    QTest::addColumn<bool>("write");

    QTest::newRow("a step forward") << 1 << 100LL << 110.0 << "LC" << true;
    // The size of the movement counts, not its direction: 90 is a full step away from 100.
    QTest::newRow("a step back") << 1 << 100LL << 90.0 << "LC" << true;
    QTest::newRow("less than a step") << 1 << 100LL << 109.9 << "LC" << false;
    QTest::newRow("link down") << 1 << 100LL << 200.0 << "C" << false;
    QTest::newRow("channels not ready") << 1 << 100LL << 200.0 << "L" << false;
    QTest::newRow("write mode 0 runs") << 0 << 100LL << 100.0 << "LC" << true;
    QTest::newRow("write mode 0 paused") << 0 << 100LL << 100.0 << "LCP" << false;
    // Pausing write mode 0 stops the writing at a standstill, but the distance rule still applies,
    // so a full step is written.
    QTest::newRow("write mode 0 paused, a step moved") << 0 << 100LL << 110.0 << "LCP" << true;
    // A pending voice note is written without any movement, so it need not wait for the next step.
    QTest::newRow("voice note pending") << 1 << 100LL << 100.0 << "LCV" << true;
    QTest::newRow("one trace asked for") << 2 << 100LL << 100.0 << "LCR" << true;
    // A request does not bypass the link check.
    QTest::newRow("one trace asked for, link down") << 2 << 100LL << 100.0 << "CR" << false;
}

void TestTraceProcessor::decision()
{
    QFETCH(int, writeMode);
    QFETCH(qint64, lastSaved);
    QFETCH(double, distance);
    QFETCH(QString, flags);
    QFETCH(bool, write);

    CTraceProcessor p(settingsFor(writeMode, 10));
    CStatusTable status;
    p.setLastSavedDistance(lastSaved);
    p.distance() = distance;
    p.publishNavigation(status);
    // Each letter in the row's flags sets one field, and a missing letter means false, so a row
    // names only what holds.
    CTraceProcessor::WriteState state;
    state.linkUp = flags.contains(QLatin1Char('L'));
    state.channelsReady = flags.contains(QLatin1Char('C'));
    state.paused = flags.contains(QLatin1Char('P'));
    state.voiceNotePending = flags.contains(QLatin1Char('V'));
    state.writeRequest = flags.contains(QLatin1Char('R'));
    QCOMPARE(p.shouldWrite(state), write);
}

void TestTraceProcessor::navigation_data()
{
    QTest::addColumn<bool>("invertX");
    QTest::addColumn<bool>("invertY");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QStringList>("expected"); // status ids 27, 28, 29, 1

    // Coordinates are shown with six significant digits, 1234.5678 as 1234.57. The distance is
    // divided by 1000 and truncated, so 12345.6 shows as 12.
    QTest::newRow("as reported") << false << false << 12345.6 << QStringList{"1234.57", "-0.5", "1.5", "12"};
    // Inverting X also turns the sign of the third value, status 29, but leaves Y alone. A
    // distance of 999.9 is still below 1000 and shows as 0.
    QTest::newRow("X inverted") << true << false << 999.9 << QStringList{"-1234.57", "-0.5", "-1.5", "0"};
    QTest::newRow("Y inverted") << false << true << -1500.0 << QStringList{"1234.57", "0.5", "-1.5", "-1"};
    // Each inversion turns the sign of the third value once, so the two cancel out and 1.5 comes
    // back.
    QTest::newRow("both inverted") << true << true << 2000000.0 << QStringList{"-1234.57", "0.5", "1.5", "2000"};
}

void TestTraceProcessor::navigation()
{
    QFETCH(bool, invertX);
    QFETCH(bool, invertY);
    QFETCH(double, distance);
    QFETCH(QStringList, expected);

    RecordingSettings s;
    s.invertX = invertX;
    s.invertY = invertY;
    CTraceProcessor p(s);
    CStatusTable status;
    p.setNavigation(1234.5678, -0.5, 1.5);
    p.distance() = distance;
    p.distanceKnown() = true;
    // Two sets before the unit's next answer see the same values: the inversion is not stored.
    for (int round = 0; round < 2; ++round) {
        const CTraceProcessor::Navigation nav = p.publishNavigation(status);
        // QString::number always formats in the C locale, so the expected text has a decimal point
        // whatever locale the program runs under.
        QCOMPARE(QString::number(nav.x, 'g', 6), expected[0]);
        QCOMPARE(status.value(27), expected[0]);
        QCOMPARE(status.value(28), expected[1]);
        QCOMPARE(status.value(29), expected[2]);
        QCOMPARE(status.value(1), expected[3]);
    }
}

// The start course is handed out through the optional pointer once, at the first publish that
// follows an answer of the unit. Before and after that, the caller's variable is left as it was.
void TestTraceProcessor::startCourseTakenOnceInDegrees()
{
    CTraceProcessor p(RecordingSettings{});
    CStatusTable status;
    double course = -1.0;
    p.publishNavigation(status, &course);
    QCOMPARE(course, -1.0); // no answer of the unit yet
    QVERIFY(status.value(27) != QLatin1String("0.5"));

    // The conversion uses 3.1415 for pi, and the test must do the same: with the exact value the
    // result would be about 89.997 and miss the tolerance of 1e-9.
    p.setNavigation(0.5, 0.0, 3.1415 / 2);
    p.publishNavigation(status, &course);
    QVERIFY(qAbs(course - 90.0) < 1e-9);
    p.setNavigation(0.5, 0.0, 3.1415);
    // Set back to -1 to show that the second answer, which would be 180 degrees, is not handed
    // out.
    course = -1.0;
    p.publishNavigation(status, &course);
    QCOMPARE(course, -1.0);
}

void TestTraceProcessor::samples_data()
{
    QTest::addColumn<int>("samplesNum");
    QTest::addColumn<QList<qint16>>("held");
    QTest::addColumn<int>("read");
    QTest::addColumn<QList<float>>("buffer");

    QTest::newRow("whole trace") << 4 << QList<qint16>{-3, 3, 32767, -32768} << 4
                                 << QList<float>{-3, 3, 32767, -32768};
    // Two samples are read and the other three places are zeroed. The three locator words follow
    // directly after the samples and would fill exactly those places if they were taken for data.
    QTest::newRow("short trace, rest zero, locators not read") << 5 << QList<qint16>{7, -7} << 2
                                                               << QList<float>{7, -7, 0, 0, 0};
    QTest::newRow("long trace cut to SamplesNum") << 2 << QList<qint16>{1, 2, 3, 4} << 2 << QList<float>{1, 2};
    QTest::newRow("no samples at all") << 3 << QList<qint16>{} << 0 << QList<float>{0, 0, 0};
}

void TestTraceProcessor::samples()
{
    QFETCH(int, samplesNum);
    QFETCH(QList<qint16>, held);
    QFETCH(int, read);
    QFETCH(QList<float>, buffer);

    RecordingSettings s;
    s.samplesNum = samplesNum;
    CTraceProcessor p(s);
    QCOMPARE(p.sampleCapacity(), samplesNum);
    // A full trace first, so stale samples would show.
    p.readSamples(datagram(QList<qint16>(samplesNum, 99)), samplesNum);
    // The return value counts the samples taken from the datagram, not the zeros added after them.
    QCOMPARE(p.readSamples(datagram(held), samplesNum), read);
    for (int i = 0; i < samplesNum; ++i)
        QCOMPARE(p.sampleBuffer()[i], buffer[i]);

    // A datagram cut inside its header holds nothing.
    QCOMPARE(p.readSamples(QByteArray(10, '\x7f'), samplesNum), 0);
    // The buffer is cleared even when nothing could be read, so the trace before it cannot be
    // recorded a second time.
    QCOMPARE(p.sampleBuffer()[0], 0.0f);
}

void TestTraceProcessor::shortTraceReportedOnce()
{
    RecordingSettings s;
    s.samplesNum = 8;
    QStringList lines;
    CTraceProcessor p(s, [&lines](const QString &t) { lines << t; });
    // Three short traces in a row must produce one line, or a unit that keeps sending short traces
    // would flood the log.
    for (int i = 0; i < 3; ++i)
        p.readSamples(datagram({1, 2, 3}), 8);
    p.readSamples(datagram({1, 2, 3, 4, 5, 6, 7, 8}), 8);
    // Filtered by text, so other lines from the processor do not disturb the count.
    const QStringList shortLines = lines.filter(QStringLiteral("Trace holds"));
    QCOMPARE(shortLines, QStringList{QStringLiteral("Trace holds 3 of 8 samples: the rest is recorded as 0")});
}

void TestTraceProcessor::channelRecordValue_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("tall");
    QTest::addColumn<int>("tallStep");
    QTest::addColumn<int>("antenna");
    QTest::addColumn<qint32>("value");

    // blocks = (samples - 1) / 256 + 1; value = blocks x tall x step x 256 + antenna's low byte
    QTest::newRow("511 samples") << 511 << 5 << 1 << 0x1234 << qint32(2 * 5 * 256 + 0x34);
    QTest::newRow("512 samples") << 512 << 5 << 1 << 0x1234 << qint32(2 * 5 * 256 + 0x34);
    // (513 - 1) / 256 + 1 = 3 blocks, so the value is 3 x 5 x 256 + 7 = 3847. The 511 and 512 rows
    // both stay at two blocks.
    QTest::newRow("513 samples") << 513 << 5 << 1 << 0x0007 << qint32(3 * 5 * 256 + 7);
    // One block, 1 x 4 x 3 = 12. The antenna byte is at its largest, 255, and still fits below the
    // part that is multiplied by 256.
    QTest::newRow("256 samples, tall step 3") << 256 << 4 << 3 << 0x00FF << qint32(12 * 256 + 255);
}

void TestTraceProcessor::channelRecordValue()
{
    QFETCH(int, samples);
    QFETCH(int, tall);
    QFETCH(int, tallStep);
    QFETCH(int, antenna);
    QFETCH(qint32, value);
    QCOMPARE(CTraceProcessor::channelRecordValue(samples, tall, tallStep, quint16(antenna)), value);
}

void TestTraceProcessor::tiWords_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("word8");
    QTest::addColumn<quint32>("word10");

    QByteArray d = datagram({1, 2});
    // Three little-endian words: 0x0102, 0x0304 and 0x0506. The third goes into the high half of
    // word 8, whose low half stays 0; the second and first form the high and low halves of word
    // 10.
    const char locators[] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05};
    // The locators are the last six bytes of the datagram, so their position depends on its size
    // and not on the configured number of samples.
    d.replace(d.size() - 6, 6, locators, 6);
    QTest::newRow("three magnitudes") << d << 0x05060000u << 0x03040102u;
    QTest::newRow("largest magnitudes") << datagram({}, 0xFFFF) << 0xFFFF0000u << 0xFFFFFFFFu;
    QTest::newRow("datagram too short") << QByteArray(20, '\x7f') << 0u << 0u;
}

void TestTraceProcessor::tiWords()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, word8);
    QFETCH(quint32, word10);
    GprTraceHeader h;
    // Preset to 77 so that the zeros expected for a datagram that is too short show a real write
    // and not an untouched header.
    h.labelWord = 77;
    h.tiWord = 77;
    CTraceProcessor::setTiWords(h, data);
    QCOMPARE(quint32(h.labelWord), word8);
    QCOMPARE(quint32(h.tiWord), word10);
}

QTEST_GUILESS_MAIN(TestTraceProcessor)
#include "tst_traceprocessor.moc"
