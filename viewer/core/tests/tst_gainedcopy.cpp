/*
 * Checks two shortcuts of GainedCopy against GainedCopy::gain, which multiplies the samples of all
 * traces by one factor per sample in a single call. The first test runs gain over a small set of
 * traces, then gives extremesFrom no more than each sample's own maximum and minimum; both must
 * reach the same overall extremes, or extremesFrom must decline. The second test starts a copy of
 * two channels, has its blocks made out of order through make and makeSome, and compares the
 * output with that of gain.
 */
#include "gainedcopy.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// The extremes a gain step takes from each sample's extremes over the traces must be those of
// the products themselves, and the copy made in pieces the same as the one made at once.
class TestGainedCopy : public QObject
{
    Q_OBJECT
private slots:
    void extremesAreThoseOfTheProducts_data();
    void extremesAreThoseOfTheProducts();
    void copyInPiecesIsTheWholeCopy();
};

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace

void TestGainedCopy::extremesAreThoseOfTheProducts_data()
{
    QTest::addColumn<float>("factor");     // of sample 1
    QTest::addColumn<float>("odd");        // one input of sample 2
    QTest::addColumn<bool>("nanColumn");   // sample 3 without values
    QTest::addColumn<bool>("usable");
    QTest::newRow("positive factors") << 3.5f << 1.0f << false << true;
    // The largest product now comes from sample 1's smallest input: about -300 times -2.25 gives
    // 675, above the 600 or so that sample 3 reaches with its factor 2. Taking maximum from
    // maximum would show.
    QTest::newRow("negative factor turns the order") << -2.25f << 1.0f << false << true;
    QTest::newRow("zero factor") << 0.0f << 1.0f << false << true;
    QTest::newRow("a NaN input and a sample without values") << 1.5f << kNaN << true << true;
    QTest::newRow("products beyond the float range") << 3.0e38f << 1.0f << false << true;
    QTest::newRow("an infinite input") << 0.0f << kInf << false << false;
    QTest::newRow("an infinite factor") << kInf << 1.0f << false << false;
}

void TestGainedCopy::extremesAreThoseOfTheProducts()
{
    QFETCH(float, factor);
    QFETCH(float, odd);
    QFETCH(bool, nanColumn);
    QFETCH(bool, usable);
    const int traces = 200;
    const int samples = 5;
    std::vector<float> in(size_t(traces) * samples);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(0.7 * double(i)) * 300.0 + (i % 7 == 0 ? 1.0e-3 : 0.0));
    in[size_t(17) * samples + 2] = odd;
    if (nanColumn)
        for (int t = 0; t < traces; ++t)
            in[size_t(t) * samples + 3] = kNaN;
    const std::vector<float> factors = {1.0f, factor, 0.5f, 2.0f, -1.0f};

    std::vector<float> inputMax(samples, -kInf), inputMin(samples, kInf);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s) {
            const float x = in[size_t(t) * samples + s];
            // A comparison with NaN is false, so a NaN input leaves the extreme as it was. A
            // sample that is NaN in all traces keeps -inf as maximum and +inf as minimum, which is
            // how extremesFrom meets a sample without values.
            inputMax[size_t(s)] = x > inputMax[size_t(s)] ? x : inputMax[size_t(s)];
            inputMin[size_t(s)] = x < inputMin[size_t(s)] ? x : inputMin[size_t(s)];
        }
    std::vector<float> out(in.size());
    float maximum = -1.0e8f, minimum = 1.0e8f;
    GainedCopy::gain(in.data(), out.data(), factors.data(), traces, samples, maximum, minimum);
    // The same starting values as for gain above, since the results are compared directly.
    float fromInputs[2] = {-1.0e8f, 1.0e8f};
    QCOMPARE(GainedCopy::extremesFrom(inputMax.data(), inputMin.data(), factors.data(), samples, fromInputs[0],
                                      fromInputs[1]),
             usable);
    if (!usable) {
        QCOMPARE(fromInputs[0], -1.0e8f); // nothing set
        return;
    }
    QCOMPARE(fromInputs[0], maximum);
    QCOMPARE(fromInputs[1], minimum);
}

void TestGainedCopy::copyInPiecesIsTheWholeCopy()
{
    // Four full blocks and a fifth of only 3 traces.
    const int traces = 4 * GainedCopy::kTracesPerBlock + 3;
    const int samples = 7;
    std::vector<float> in[2], whole[2], pieces[2];
    GainedCopy::Channel channels[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(size_t(traces) * samples);
        for (size_t i = 0; i < in[c].size(); ++i)
            in[c][i] = float(std::cos(0.01 * double(i) + c) * 50.0);
        channels[c].factors = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, float(c + 7)};
        whole[c].resize(in[c].size());
        float mx = 0, mn = 0;
        GainedCopy::gain(in[c].data(), whole[c].data(), channels[c].factors.data(), traces, samples, mx, mn);
        // The output starts as -7 throughout, the mark by which waiting() below knows values not
        // yet written.
        pieces[c].assign(in[c].size(), -7.0f);
        // The channel holds bare pointers into these vectors, so they must not be resized until
        // the copy is done.
        channels[c].in = in[c].data();
        channels[c].out = pieces[c].data();
    }
    GainedCopy copy;
    copy.start(channels, 2, traces, samples);
    QVERIFY(copy.pending());
    auto made = [&](int c, int first, int last) {
        return std::memcmp(pieces[c].data() + qsizetype(first) * samples, whole[c].data() + qsizetype(first) * samples,
                           size_t(last - first) * samples * sizeof(float))
               == 0;
    };
    auto waiting = [&](int c, int first, int last) {
        return std::all_of(pieces[c].begin() + qsizetype(first) * samples,
                           pieces[c].begin() + qsizetype(last) * samples, [](float v) { return v == -7.0f; });
    };
    const int block = GainedCopy::kTracesPerBlock;
    // The last, short block and one across two blocks' border.
    copy.make(traces - 1, traces + 100);
    // Trace 2 * block - 1 ends block 1 and trace 2 * block begins block 2. Asking for them makes
    // both blocks whole, while blocks 0 and 3 stay untouched.
    copy.make(2 * block - 1, 2 * block + 1);
    for (int c = 0; c < 2; ++c) {
        QVERIFY(waiting(c, 0, block));
        QVERIFY(made(c, block, 3 * block));
        QVERIFY(waiting(c, 3 * block, 4 * block));
        QVERIFY(made(c, 4 * block, traces));
    }
    // A few at a time from the first waiting block on.
    QVERIFY(copy.makeSome(1));
    for (int c = 0; c < 2; ++c)
        QVERIFY(made(c, 0, block) && waiting(c, 3 * block, 4 * block));
    // The call that makes block 3, the last one waiting, already returns false: true means that
    // more is left to do.
    QVERIFY(!copy.makeSome(1));
    QVERIFY(!copy.pending());
    for (int c = 0; c < 2; ++c)
        QVERIFY(made(c, 0, traces));
}

QTEST_GUILESS_MAIN(TestGainedCopy)
#include "tst_gainedcopy.moc"
