// Intermediate traces of a streaming unit's three-records-per-trace recording: header words and
// samples between two received traces, label handling, both channels and the reset between
// recordings.
#include "traceinterpolator.h"

#include <QtTest>

#include <array>

// Feeds a CTraceInterpolator with pairs of traces and checks what it returns at steps 0 to 3: step
// 0 is the previous trace, step 3 the current one, and steps 1 and 2 lie one and two thirds of the
// way between. The order of calls is add() for each trace and channel, ready() once two traces are
// held, then interpolate(). Samples are kept per channel, while header words come from channel
// index 0 for both channels. The helpers in the unnamed namespace pick a header word by name, so
// that one table can cover all of them.
Q_DECLARE_METATYPE(GprTraceHeader)

class TestTraceInterpolator : public QObject
{
    Q_OBJECT

private slots:
    void headerWords_data();
    void headerWords();
    void samples_data();
    void samples();
    void firstTraceOnly();
    void labels();
    void secondChannelTakesFirstChannelsHeader();
    void resetBetweenRecordings();
    void longTraceIsCut();
};

namespace {

// At this size neighbouring doubles are 16 apart, so a time carried through a double could lose
// ticks. The tests therefore compare it as a 64-bit integer.
constexpr quint64 kT0 = 133000000000000000ULL; // a FILETIME in 2022

// The two TI words pass through quint32 so that a value such as 0xFFFF0000 keeps its bits in the
// signed field. A name not listed here sets nothing.
void setWord(GprTraceHeader &h, const QString &word, qint64 value)
{
    if (word == QLatin1String("time"))
        h.time = quint64(value);
    else if (word == QLatin1String("distance"))
        h.distance = qint32(value);
    else if (word == QLatin1String("x"))
        h.x = qint32(value);
    else if (word == QLatin1String("y"))
        h.y = qint32(value);
    else if (word == QLatin1String("z"))
        h.z = qint32(value);
    else if (word == QLatin1String("word8"))
        h.labelWord = qint32(quint32(value));
    else if (word == QLatin1String("word10"))
        h.tiWord = qint32(quint32(value));
}

// Reads back what setWord() stored. A name that matches none of the tests falls through to tiWord,
// so a new word must be added in both functions.
qint64 wordOf(const GprTraceHeader &h, const QString &name)
{
    if (name == QLatin1String("time"))
        return qint64(h.time);
    if (name == QLatin1String("distance"))
        return h.distance;
    if (name == QLatin1String("x"))
        return h.x;
    if (name == QLatin1String("y"))
        return h.y;
    if (name == QLatin1String("z"))
        return h.z;
    // Without the cast to unsigned, 0xFFFF0000 would widen to -65536 and fail to match the
    // positive number in the table.
    if (name == QLatin1String("word8"))
        return quint32(h.labelWord);
    return quint32(h.tiWord);
}

// Adds a for each channel before b, which makes a the previous trace and b the current one. The
// samples are zeros because the callers look at headers only. With the default of one channel,
// only index 0 is filled, and that is enough for ready().
void addPair(CTraceInterpolator &in, const GprTraceHeader &a, const GprTraceHeader &b, int channels = 1)
{
    const std::array<float, 4> zeros{};
    for (const GprTraceHeader *h : {&a, &b})
        for (int c = 0; c < channels; ++c)
            in.add(*h, zeros.data(), int(zeros.size()), c);
}

} // namespace

void TestTraceInterpolator::headerWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<qint64>("previous");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("oneThird");
    QTest::addColumn<qint64>("twoThirds");

    QTest::newRow("distance forward") << "distance" << 100LL << 130LL << 110LL << 120LL;
    QTest::newRow("distance backward") << "distance" << 130LL << 100LL << 120LL << 110LL;
    // A third of -10 is -3.33 and two thirds are -6.67; dropping the fraction gives -3 and -6.
    // Rounding down would give -4 and -7.
    QTest::newRow("x truncated toward zero") << "x" << 0LL << -10LL << -3LL << -6LL;
    QTest::newRow("y truncated toward zero") << "y" << 0LL << 10LL << 3LL << 6LL;
    // The range crosses zero: the difference is 60, so the steps are -30 + 20 = -10 and -30 + 40 =
    // 10.
    QTest::newRow("z") << "z" << -30LL << 30LL << -10LL << 10LL;
    QTest::newRow("time keeps every tick") << "time" << qint64(kT0) << qint64(kT0 + 30000) << qint64(kT0 + 10000)
                                          << qint64(kT0 + 20000);
    // Both thirds of a single tick truncate to 0, so steps 1 and 2 repeat the previous time and
    // only step 3 moves.
    QTest::newRow("time of 1 tick") << "time" << qint64(kT0) << qint64(kT0 + 1) << qint64(kT0) << qint64(kT0);
    // TI words as whole unsigned 32-bit numbers, the difference negative here.
    QTest::newRow("word 8 unsigned") << "word8" << 0xFFFF0000LL << 0x00010000LL << 0xAAAA5555LL << 0x5555AAAALL;
    // The word falls by 196602, a third of which is 65534. Taking that off 0x00050003 once gives
    // 0x00040005, and twice gives 0x00030007.
    QTest::newRow("word 10 unsigned") << "word10" << 0x00050003LL << 0x00020009LL << 0x00040005LL << 0x00030007LL;
}

void TestTraceInterpolator::headerWords()
{
    QFETCH(QString, word);
    QFETCH(qint64, previous);
    QFETCH(qint64, current);
    QFETCH(qint64, oneThird);
    QFETCH(qint64, twoThirds);

    CTraceInterpolator in(4);
    GprTraceHeader a;
    GprTraceHeader b;
    setWord(a, word, previous);
    setWord(b, word, current);
    addPair(in, a, b);
    QVERIFY(in.ready());

    std::array<float, 4> out{};
    // Indexed by step, so the two received traces must come back unchanged at the ends.
    const qint64 expected[] = {previous, oneThird, twoThirds, current};
    for (int k = 0; k <= 3; ++k) {
        // A new header for each step, so that a value left from the step before cannot satisfy the
        // comparison.
        GprTraceHeader h;
        in.interpolate(h, out.data(), int(out.size()), 0, k);
        QCOMPARE(wordOf(h, word), expected[k]);
        // Channels are passed as an index from 0 but written to the header counting from 1.
        QCOMPARE(h.channel, 1);
    }
}

void TestTraceInterpolator::samples_data()
{
    QTest::addColumn<QList<float>>("previous");
    QTest::addColumn<QList<float>>("current");
    QTest::addColumn<QList<float>>("oneThird");
    QTest::addColumn<QList<float>>("twoThirds");

    QTest::newRow("-3 to 3") << QList<float>{-3.0f} << QList<float>{3.0f} << QList<float>{-1.0f} << QList<float>{1.0f};
    // Each sample is interpolated on its own: 300 to 0 gives 200 and 100, while -600 to 600 gives
    // -200 and 200.
    QTest::newRow("several samples") << QList<float>{0.0f, 300.0f, -600.0f} << QList<float>{30.0f, 0.0f, 600.0f}
                                     << QList<float>{10.0f, 200.0f, -200.0f} << QList<float>{20.0f, 100.0f, 200.0f};
}

void TestTraceInterpolator::samples()
{
    QFETCH(QList<float>, previous);
    QFETCH(QList<float>, current);
    QFETCH(QList<float>, oneThird);
    QFETCH(QList<float>, twoThirds);

    const int n = int(previous.size());
    CTraceInterpolator in(n);
    // Both channels get the same pair, so a channel that read the wrong buffer position or was
    // never stored would differ from the shared expectation.
    for (int c = 0; c < 2; ++c) {
        in.add(GprTraceHeader(), previous.constData(), n, c);
        in.add(GprTraceHeader(), current.constData(), n, c);
    }
    const QList<float> expected[] = {previous, oneThird, twoThirds, current};
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k <= 3; ++k) {
            // Filled with 99, which no row expects, so a sample that interpolate() leaves
            // unwritten is noticed. The comparison allows 1e-4 because thirds are not exact in
            // float.
            QList<float> out(n, 99.0f);
            GprTraceHeader h;
            in.interpolate(h, out.data(), n, c, k);
            for (int i = 0; i < n; ++i)
                QVERIFY2(qAbs(out[i] - expected[k][i]) < 1e-4f, qPrintable(QStringLiteral("k %1 i %2: %3").arg(k).arg(i).arg(out[i])));
        }
}

// One trace is enough for holdsOne() but not for ready(), since there is nothing yet to
// interpolate towards.
void TestTraceInterpolator::firstTraceOnly()
{
    CTraceInterpolator in(2);
    QVERIFY(!in.holdsOne());
    QVERIFY(!in.ready());
    const float s[] = {5.0f, 6.0f};
    GprTraceHeader h;
    h.distance = 40;
    in.add(h, s, 2, 0);
    in.add(h, s, 2, 1);
    QVERIFY(in.holdsOne());
    QVERIFY(!in.ready());
    // The second channel's traces do not advance the first channel's headers.
    in.add(h, s, 2, 1);
    QVERIFY(!in.ready());
}

// Label and photo numbers are not interpolated. They belong to one received trace and appear at
// step 3 alone, so that each label is written once.
void TestTraceInterpolator::labels()
{
    CTraceInterpolator in(4);
    GprTraceHeader a;
    a.distance = 100;
    a.labelId = 5;
    a.photoId = 7;
    GprTraceHeader b;
    b.distance = 130;
    addPair(in, a, b);

    std::array<float, 4> out{};
    // The steps between keep what the caller put into the header.
    for (int k = 1; k <= 2; ++k) {
        GprTraceHeader h;
        // 9 and 3 differ both from zero and from the 5 and 7 of trace a, so clearing the fields or
        // copying the trace's own values would show.
        h.labelId = 9;
        h.photoId = 3;
        in.interpolate(h, out.data(), 4, 0, k);
        QCOMPARE(h.labelId, 9);
        QCOMPARE(h.photoId, 3);
    }
    // The previous trace's label is not repeated; the current one's stays until it is previous.
    GprTraceHeader h;
    in.interpolate(h, out.data(), 4, 0, 0);
    QCOMPARE(h.distance, 100);
    QCOMPARE(h.labelId, 0);
    QCOMPARE(h.photoId, 0);

    GprTraceHeader c;
    c.labelId = 6;
    c.photoId = 8;
    // Adding a third trace moves b to previous and makes c current. The sample buffer is only
    // filler here.
    in.add(c, out.data(), 4, 0);
    in.interpolate(h, out.data(), 4, 0, 3);
    QCOMPARE(h.labelId, 6);
    QCOMPARE(h.photoId, 8);
    b.labelId = 11;
    // Now c is the previous trace. The header h still holds 6 and 8 from the step before, so the
    // zeros below show that step 0 clears the fields instead of leaving them alone.
    in.add(b, out.data(), 4, 0);
    in.interpolate(h, out.data(), 4, 0, 0);
    QCOMPARE(h.labelId, 0);
    QCOMPARE(h.photoId, 0);
}

void TestTraceInterpolator::secondChannelTakesFirstChannelsHeader()
{
    CTraceInterpolator in(4);
    GprTraceHeader a;
    a.distance = 100;
    a.channel = 1;
    GprTraceHeader b;
    b.distance = 130;
    b.channel = 1;
    GprTraceHeader ignored;
    // A distance far outside 100 to 130, so any use of the second channel's own header stands out
    // in the results.
    ignored.distance = 5000;
    const std::array<float, 4> zeros{};
    in.add(a, zeros.data(), 4, 0);
    in.add(ignored, zeros.data(), 4, 1);
    in.add(b, zeros.data(), 4, 0);
    in.add(ignored, zeros.data(), 4, 1);

    std::array<float, 4> out{};
    const qint32 expected[] = {100, 110, 120, 130};
    for (int k = 0; k <= 3; ++k) {
        GprTraceHeader h;
        in.interpolate(h, out.data(), 4, 1, k);
        QCOMPARE(h.distance, expected[k]);
        // The channel number follows the channel asked for, although the header words were copied
        // from traces marked as channel 1.
        QCOMPARE(h.channel, 2);
    }
}

void TestTraceInterpolator::resetBetweenRecordings()
{
    CTraceInterpolator in(1);
    GprTraceHeader h;
    const float oldRun[] = {600.0f};
    h.distance = 9000;
    in.add(h, oldRun, 1, 0);
    // Two traces of the old run make the interpolator ready, so the reset has a full state to
    // clear.
    in.add(h, oldRun, 1, 0);
    QVERIFY(in.ready());

    // Recording stopped and started again: the first trace of the new run has no neighbour.
    in.reset();
    QVERIFY(!in.holdsOne());
    QVERIFY(!in.ready());
    const float first[] = {-3.0f};
    const float second[] = {3.0f};
    h.distance = 0;
    in.add(h, first, 1, 0);
    // If the old trace had survived the reset, this first trace would have completed a pair and
    // the object would be ready too early.
    QVERIFY(!in.ready());
    h.distance = 30;
    in.add(h, second, 1, 0);
    QVERIFY(in.ready());

    float out = 0.0f;
    GprTraceHeader mid;
    in.interpolate(mid, &out, 1, 0, 1);
    // A third of the way from 0 to 30, and from -3 to 3 for the sample. A remnant of 9000 or 600
    // would pull both far off.
    QCOMPARE(mid.distance, 10);
    QCOMPARE(out, -1.0f);
}

// Traces longer than the capacity are cut both when stored and when read out: six samples go in
// and six are asked for, but three are handled.
void TestTraceInterpolator::longTraceIsCut()
{
    CTraceInterpolator in(3);
    QCOMPARE(in.capacity(), 3);
    const float a[] = {0, 0, 0, 0, 0, 0};
    const float b[] = {3, 3, 3, 3, 3, 3};
    in.add(GprTraceHeader(), a, 6, 0);
    in.add(GprTraceHeader(), b, 6, 0);
    // -7 marks the places that must stay untouched. Beyond the capacity interpolate() writes
    // nothing, not even zeros, so the caller has to care for the rest of its buffer.
    float out[6] = {-7, -7, -7, -7, -7, -7};
    GprTraceHeader h;
    in.interpolate(h, out, 6, 0, 1);
    const float expected[] = {1, 1, 1, -7, -7, -7};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(out[i], expected[i]);
}

QTEST_GUILESS_MAIN(TestTraceInterpolator)
#include "tst_traceinterpolator.moc"
