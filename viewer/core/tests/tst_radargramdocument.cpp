/*
 * Checks RadargramDocument on its own, without loading a radargram: the tests set its public
 * fields directly and then compare what its methods return or change. Tests that touch samples
 * must call allocateSampleBuffers first, since traceData points into those buffers. No document is
 * shared between tests, so they can run singly or in any order. Only the companion file test uses
 * the disk, in a temporary folder that goes when the test ends.
 */
#include "radargramdocument.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name without the ending, which then runs once per
// row, so the two names must be changed together.
class TestRadargramDocument : public QObject
{
    Q_OBJECT

private slots:
    void startsEmpty();
    void channelMapping_data();
    void channelMapping();
    void buffersForOneAndTwoChannels_data();
    void buffersForOneAndTwoChannels();
    void impossibleSizesFailCleanly_data();
    void impossibleSizesFailCleanly();
    void shiftTrace_data();
    void shiftTrace();
    void geoStartPoint_data();
    void geoStartPoint();
    void channelAccessors();
    void headerEdits();
    void traceRecords();
    void companionFilesOfTheDocument();
    void swapRedBlue_data();
    void swapRedBlue();
};

void TestRadargramDocument::startsEmpty()
{
    RadargramDocument doc;
    QCOMPARE(doc.m_channelCount, 1);
    QVERIFY(!doc.m_samplesChanged);
    QCOMPARE(doc.m_tracesPerInterval, -1.0);
    QCOMPARE(doc.m_selectedLabel, -1);
    QCOMPARE(doc.m_channelShift[0], -1);
    QCOMPARE(doc.m_channelShift[1], -1);
    QCOMPARE(doc.m_labelsPos, qint64(-1));
    QVERIFY(doc.m_fileName.isEmpty());
    QVERIFY(doc.m_data[0].empty() && doc.m_data[1].empty());
    QVERIFY(!doc.isLoaded());
    QVERIFY(!doc.m_file);
}

// In a two-channel file the words 2 and 22 give index 0, 1 and 11 give index 1, and words outside
// these pairs, such as 0 or 3, give -1. With one channel the word is ignored: even 77 gives index
// 0.
void TestRadargramDocument::channelMapping_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("index");
    QTest::newRow("two channels, word 2 shown first") << 2 << 2 << 0;
    QTest::newRow("two channels, word 1 second") << 2 << 1 << 1;
    QTest::newRow("two channels, word 22") << 2 << 22 << 0;
    QTest::newRow("two channels, word 11") << 2 << 11 << 1;
    QTest::newRow("two channels, word 3") << 2 << 3 << -1;
    QTest::newRow("two channels, word 0") << 2 << 0 << -1;
    QTest::newRow("one channel, word 1") << 1 << 1 << 0;
    QTest::newRow("one channel, word 2") << 1 << 2 << 0;
    QTest::newRow("one channel, any word") << 1 << 77 << 0;
}

void TestRadargramDocument::channelMapping()
{
    QFETCH(int, channels);
    QFETCH(int, word);
    QFETCH(int, index);
    QCOMPARE(RadargramDocument::channelIndexOfWord(word, channels), index);
}

void TestRadargramDocument::buffersForOneAndTwoChannels_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("one channel") << 1;
    QTest::newRow("two channels") << 2;
}

void TestRadargramDocument::buffersForOneAndTwoChannels()
{
    QFETCH(int, channels);
    RadargramDocument doc;
    doc.m_channelCount = channels;
    QVERIFY(doc.allocateSampleBuffers(7, 5));
    QCOMPARE(doc.m_traceCount, 7);
    QCOMPARE(doc.m_sampleCount, 5);
    // Both channels are sized also for a one-channel file.
    for (int ch = 0; ch < 2; ++ch) {
        // 7 traces x 5 samples = 35 values, in the samples as read and in the view copy alike, so
        // code that indexes channel 1 stays within its buffer even when the file has one channel.
        QCOMPARE(doc.m_data[ch].size(), size_t(35));
        QCOMPARE(doc.m_viewData[ch].size(), size_t(35));
    }
    // Trace-major: sample s of trace t is element t x samples + s.
    doc.m_data[1][3 * 5 + 2] = 42.0f;
    // The value was written to element 3 x 5 + 2 = 17 of the flat buffer, so traceData(1, 3) has
    // to point at element 15.
    QCOMPARE(doc.traceData(1, 3)[2], 42.0f);
    QVERIFY(doc.isLoaded());
    doc.releaseSampleBuffers();
    QVERIFY(doc.m_data[0].empty() && doc.m_viewData[1].empty());
}

void TestRadargramDocument::impossibleSizesFailCleanly_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    QTest::newRow("zero traces") << 0 << 512;
    QTest::newRow("negative samples") << 100 << -1;
    // 2^62 bytes per buffer: computed in 64 bits it is refused instead of wrapping round.
    QTest::newRow("beyond memory") << std::numeric_limits<int>::max() << std::numeric_limits<int>::max();
}

void TestRadargramDocument::impossibleSizesFailCleanly()
{
    QFETCH(int, traces);
    QFETCH(int, samples);
    RadargramDocument doc;
    // Starts from valid 3 x 3 buffers, so the checks below prove that a refused request empties
    // what was there. A caller cannot count on the old samples after a failed allocation.
    QVERIFY(doc.allocateSampleBuffers(3, 3));
    QVERIFY(!doc.allocateSampleBuffers(traces, samples));
    for (int ch = 0; ch < 2; ++ch)
        QVERIFY(doc.m_data[ch].empty() && doc.m_viewData[ch].empty());
}

// A negative shift moves samples towards index 0, a positive one towards the end; places left free
// become 0 and samples pushed out are lost. The shift must be smaller than the sample count: with
// 5 samples, -4 still leaves the last value at the front, while 5 changes nothing instead of
// clearing the trace.
void TestRadargramDocument::shiftTrace_data()
{
    QTest::addColumn<int>("shift");
    QTest::addColumn<QList<float>>("expected");
    QTest::newRow("one earlier") << -1 << QList<float>{2, 3, 4, 5, 0};
    QTest::newRow("one later") << 1 << QList<float>{0, 1, 2, 3, 4};
    QTest::newRow("three later") << 3 << QList<float>{0, 0, 0, 1, 2};
    QTest::newRow("four earlier") << -4 << QList<float>{5, 0, 0, 0, 0};
    QTest::newRow("zero") << 0 << QList<float>{1, 2, 3, 4, 5};
    QTest::newRow("whole trace is refused") << 5 << QList<float>{1, 2, 3, 4, 5};
    QTest::newRow("beyond the trace is refused") << -9 << QList<float>{1, 2, 3, 4, 5};
}

void TestRadargramDocument::shiftTrace()
{
    QFETCH(int, shift);
    QFETCH(QList<float>, expected);
    RadargramDocument doc;
    QVERIFY(doc.allocateSampleBuffers(3, 5));
    // Every trace gets 1 to 5, with no 0 among them, so a 0 found later can only come from the
    // shift. The middle trace is the one moved, which lets a write past either of its ends show up
    // in a neighbour.
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < 5; ++s)
            doc.traceData(0, t)[s] = float(s + 1);
    doc.shiftTrace(0, 1, shift);
    for (int s = 0; s < 5; ++s) {
        QCOMPARE(doc.traceData(0, 1)[s], expected.at(s));
        QCOMPARE(doc.traceData(0, 0)[s], float(s + 1)); // neighbours untouched
        QCOMPARE(doc.traceData(0, 2)[s], float(s + 1));
    }
    // Out-of-range channel and trace change nothing and do not crash.
    doc.shiftTrace(2, 1, 1);
    // With three traces, 3 is the first index past the end: its samples would be elements 15 to 19
    // of a 15-element buffer. Trace -1 would lie before the buffer.
    doc.shiftTrace(0, 3, 1);
    doc.shiftTrace(0, -1, 1);
    QCOMPARE(doc.traceData(0, 2)[0], 1.0f);
}

// One coordinate other than 0 is enough for a start point, whatever its sign, so places on the
// equator or the prime meridian count. Both at 0 means that none was stored, and version 1 has
// none even when the fields are filled.
void TestRadargramDocument::geoStartPoint_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<bool>("expected");
    QTest::newRow("north-east") << 2 << 55.75 << 37.62 << true;
    QTest::newRow("southern survey") << 2 << -33.86 << 151.2 << true;
    QTest::newRow("western survey") << 2 << 40.7 << -74.0 << true;
    QTest::newRow("south-west") << 2 << -22.9 << -43.2 << true;
    QTest::newRow("on the equator") << 2 << 0.0 << 30.0 << true;
    QTest::newRow("on the prime meridian") << 2 << 51.48 << 0.0 << true;
    QTest::newRow("no start point") << 2 << 0.0 << 0.0 << false;
    QTest::newRow("version 1") << 1 << 55.75 << 37.62 << false;
}

void TestRadargramDocument::geoStartPoint()
{
    QFETCH(int, version);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(bool, expected);
    RadargramDocument doc;
    doc.m_formatVersion = version;
    doc.m_startLatitude = latitude;
    doc.m_startLongitude = longitude;
    QCOMPARE(doc.hasGeoStartPoint(), expected);
}

void TestRadargramDocument::channelAccessors()
{
    RadargramDocument doc;
    doc.m_tall[0] = 100;
    doc.m_shownChannel = 3;
    // One channel: the single channel whatever the mode, ratio 1, every Tall the first.
    QCOMPARE(doc.shownChannel(), 1);
    QCOMPARE(doc.tallRatio(), 1.0);
    // m_tall[1] has not been set here; the answer still comes from m_tall[0].
    QCOMPARE(doc.channelTall(1, true), 100);
    QCOMPARE(doc.channelTall(2, false), 100);

    doc.m_channelCount = 2;
    doc.m_tall[1] = 40;
    QCOMPARE(doc.shownChannel(), 3);
    QCOMPARE(doc.tallRatio(), 2.5);
    // The flag tells how the channel is counted: true takes an index from 0, false a number from
    // 1. The same argument 1 therefore gives 40 with true and 100 with false.
    QCOMPARE(doc.channelTall(0, true), 100);
    QCOMPARE(doc.channelTall(1, true), 40);
    QCOMPARE(doc.channelTall(1, false), 100);
    QCOMPARE(doc.channelTall(2, false), 40);
    // A second Tall of 0 cannot be divided by; the ratio falls back to 1.
    doc.m_tall[1] = 0;
    QCOMPARE(doc.tallRatio(), 1.0);

    doc.m_epsilon = 9.0f;
    doc.m_sampleCount = 512;
    doc.m_channelShift[0] = 128;
    // 100 x 0.3 / 6 = 5, where 6 is twice the square root of the epsilon 9. With the flag set, the
    // part before the channel shift is taken off: 128 of 512 samples is a quarter, which leaves
    // 3.75.
    QCOMPARE(doc.depthRange(0, false), 100 * 0.3 / 6.0);
    QCOMPARE(doc.depthRange(0, true), 100 * 0.3 / 6.0 * 0.75);

    // The header's whole-number step serves until m_traceStep is set; from then on m_traceStep
    // wins.
    doc.m_step = 25;
    QCOMPARE(doc.traceStep(), 25.0);
    doc.m_traceStep = 24.5;
    QCOMPARE(doc.traceStep(), 24.5);
}

void TestRadargramDocument::headerEdits()
{
    RadargramDocument doc;
    GprFileHeader header;
    header.magic = GprLayout::kMagic;
    header.traceCount = 77;
    doc.setFileHeader(header);
    QVERIFY(doc.m_headerChanged);
    QCOMPARE(doc.m_header.traceCount, 77);

    // Cleared by hand, because setFileHeader has just set it; otherwise the next checks could not
    // tell whether setChannelShift marks the header as changed.
    doc.m_headerChanged = false;
    doc.setChannelShift(1, 30);
    QCOMPARE(doc.m_channelShift[1], 30);
    QVERIFY(!doc.m_headerChanged);
    // The header has one signalStart, and it follows channel 0. A shift of channel 1 stays in the
    // document and does not mark the header as changed.
    QCOMPARE(doc.m_header.signalStart, 0);

    doc.setChannelShift(0, 12);
    QCOMPARE(doc.m_channelShift[0], 12);
    QCOMPARE(doc.m_header.signalStart, 12);
    QVERIFY(doc.m_headerChanged);
    // The edit reaches the header bytes at offset 104.
    const QByteArray bytes = doc.m_header.toBytes();
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 104), 12);
}

void TestRadargramDocument::traceRecords()
{
    RadargramDocument doc;
    QVERIFY(doc.allocateSampleBuffers(2, 4));
    doc.m_traceHeaders.resize(2);
    doc.m_traceHeaders[1].time = 0x01D0000012345678ull;
    quint64 stamp = 0;
    QVERIFY(doc.traceTimeStamp(stamp, 1));
    QCOMPARE(stamp, 0x01D0000012345678ull);
    // A known value goes in so that the last check can show that a refused trace number leaves the
    // caller's variable alone. With two traces, 2 is the first number out of range.
    stamp = 5;
    QVERIFY(!doc.traceTimeStamp(stamp, 2));
    QVERIFY(!doc.traceTimeStamp(stamp, -1));
    QCOMPARE(stamp, quint64(5));

    doc.m_photoTraces.insert(3, 1500);
    QCOMPARE(doc.photoLabelTrace(3), quint16(1500));
    QCOMPARE(doc.photoLabelTrace(9), quint16(0));
    // Asking for an unknown photo id adds it to the map with trace 0, so this lookup changes the
    // document and must not be made while iterating over m_photoTraces. The sound label lookup
    // below does the same with an empty name.
    QVERIFY(doc.m_photoTraces.contains(9));
    doc.m_soundLabelFiles.insert(4u, QStringLiteral("a_1.wav"));
    QCOMPARE(doc.soundLabelFile(4), QStringLiteral("a_1.wav"));
    QCOMPARE(doc.soundLabelFile(8), QString());
    QVERIFY(doc.m_soundLabelFiles.contains(8u));
}

void TestRadargramDocument::companionFilesOfTheDocument()
{
    QTemporaryDir dir;
    // The folder name has dots and the radargram's extension in it, so a companion name built by
    // cutting at the first dot, or by replacing the first .gpr2 in the path, would fail here.
    const QString folder = dir.filePath(QStringLiteral("survey.gpr2.d"));
    QVERIFY(QDir().mkpath(folder));
    RadargramDocument doc;
    doc.m_fileName = folder + QStringLiteral("/f.gpr2");
    QCOMPARE(doc.gpsFileName(), folder + QStringLiteral("/f.gps"));
    QCOMPARE(doc.panoramaFileName(), folder + QStringLiteral("/f.panoPelvar"));

    // The voice note is named only when it exists beside the radargram.
    QCOMPARE(doc.soundLabelFileName(QStringLiteral("Voice 3")), QString());
    QFile note(folder + QStringLiteral("/f_3.wav"));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    QCOMPARE(doc.soundLabelFileName(QStringLiteral("Voice 3")), folder + QStringLiteral("/f_3.wav"));
    // The label text must match exactly: with two spaces no name comes back, although f_3.wav now
    // exists.
    QCOMPARE(doc.soundLabelFileName(QStringLiteral("Voice  3")), QString());
    QCOMPARE(RadargramDocument::fileBaseName(doc.m_fileName), QStringLiteral("f"));
}

void TestRadargramDocument::swapRedBlue_data()
{
    QTest::addColumn<quint32>("colour");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("red to blue") << 0x000000FFu << 0x00FF0000u;
    QTest::newRow("green stays") << 0x0000FF00u << 0x0000FF00u;
    // The lowest byte 56 and the third byte 12 change places, 34 stays, and the top byte FF
    // becomes 0.
    QTest::newRow("alpha dropped") << 0xFF123456u << 0x00563412u;
}

void TestRadargramDocument::swapRedBlue()
{
    QFETCH(quint32, colour);
    QFETCH(quint32, expected);
    QCOMPARE(RadargramDocument::swapRedBlue(colour), expected);
    // Swapping twice restores the colour except for its top byte: 0xFF123456 becomes 0x00563412
    // and then 0x00123456.
    QCOMPARE(RadargramDocument::swapRedBlue(RadargramDocument::swapRedBlue(colour)), colour & 0xFFFFFFu);
}

QTEST_GUILESS_MAIN(TestRadargramDocument)
#include "tst_radargramdocument.moc"
