// Trace conditioning against the NumPy reference in reference/conditioning.txt (made by
// make_conditioning_reference.py beside this file), and the edge cases of each step.
#include "traceconditioner.h"
#include "workingarea.h"

#include <QFile>
#include <QtTest>

#include <bit>
#include <vector>

namespace {

// One case of the reference file: the words of its "case" line and the arrays below it in file
// order. An array name may occur several times, once per trace in the multi-trace kinds.
struct RefCase
{
    QList<QByteArray> header; // "case", kind, params...
    QList<QPair<QByteArray, std::vector<long long>>> arrays;

    // Searches forward from the cursor and leaves it just past the match, so calls must follow the
    // order of the file and a repeated name yields the next trace. A name not found gives an empty
    // vector and leaves the cursor at the end, so the later calls of that case come back empty
    // too.
    std::vector<long long> take(const QByteArray &key, int &cursor) const
    {
        while (cursor < arrays.size()) {
            const auto &a = arrays.at(cursor++);
            if (a.first == key)
                return a.second;
        }
        return {};
    }
};

const QList<RefCase> &referenceCases()
{
    // Parsed on the first call and kept, so the references handed out stay valid for the whole
    // run. An empty result is not remembered: the next call tries the file again.
    static QList<RefCase> cases;
    if (!cases.isEmpty())
        return cases;
    QFile f(QStringLiteral(VX_TEST_SOURCE_DIR "/reference/conditioning.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return cases;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split(' ');
        if (parts.first() == "case") {
            cases.append(RefCase{parts, {}});
            continue;
        }
        std::vector<long long> values;
        // An array line holds a name, a count and that many values: "in 3 5 6 7" gives {5, 6, 7}.
        // The array joins the latest case, so a "case" line must come before the first array.
        const int count = parts.at(1).toInt();
        values.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            values.push_back(parts.at(2 + i).toLongLong());
        cases.last().arrays.append({parts.first(), values});
    }
    return cases;
}

template<typename T>
std::vector<T> as(const std::vector<long long> &v)
{
    // Converts value by value without a range check; the reference numbers must fit T.
    return std::vector<T>(v.begin(), v.end());
}

template<typename T>
std::vector<long long> wide(const T *p, int n)
{
    // Widened to the element type of the reference arrays, so that QCOMPARE can take both sides.
    return std::vector<long long>(p, p + n);
}

std::vector<short> gained(const std::vector<short> &in)
{
    std::vector<short> out(in.size());
    TraceConditioner::enhancement(in.data(), out.data(), static_cast<int>(in.size()));
    return out;
}

// The main-extrema map as (layer numbers, kinds).
std::pair<std::vector<long long>, std::vector<long long>> mainExtrema(const short *trace, const int8_t *map, int n)
{
    // One entry per sample: both returned vectors are indexed by depth, like the trace, not by
    // extremum.
    std::vector<TraceConditioner::MainExtremum> main(static_cast<size_t>(n));
    TraceConditioner::only2MainLayers(trace, map, n, main.data());
    std::pair<std::vector<long long>, std::vector<long long>> out;
    for (const auto &m : main) {
        out.first.push_back(m.layer);
        out.second.push_back(m.kind);
    }
    return out;
}

} // namespace

// Qt Test runs the private slots; a slot ending in _data supplies the rows for the slot of the
// same name, which then runs once per row.
class TestConditioning : public QObject
{
    Q_OBJECT

private slots:
    void reference_data();
    void reference();
    void gainValues_data();
    void gainValues();
    void votesEdgeCases_data();
    void votesEdgeCases();
    void blurFirstTrace();
    void blurRestartsOnOtherLength();
    void mainExtremaOrder();
    void bandMasks();
};

void TestConditioning::reference_data()
{
    QTest::addColumn<int>("index");
    const auto &cases = referenceCases();
    // An unreadable file leaves the list empty, so it fails here instead of yielding no rows.
    QVERIFY2(cases.size() > 40, "reference/conditioning.txt missing or short");
    // The row is named after the header without the word "case", and carries only the index; the
    // test looks the case up again.
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases.at(i).header.mid(1).join(' ').constData()) << i;
}

// Replays one case according to its kind. The takes share one cursor, so the checks stand in the
// order in which the file lists the arrays; moving one would make a later take skip arrays it
// needs.
void TestConditioning::reference()
{
    QFETCH(int, index);
    const RefCase &c = referenceCases().at(index);
    const QByteArray kind = c.header.at(1);
    int cursor = 0;
    if (kind == "gain") {
        const auto in = as<short>(c.take("in", cursor));
        const auto out = gained(in);
        QCOMPARE(wide(out.data(), int(out.size())), c.take("out", cursor));
    } else if (kind == "blur") {
        // One conditioner serves all seven traces, because blur also averages over the earlier
        // traces it remembers. By the end the history must stand exactly at its cap.
        TraceConditioner conditioner;
        for (int step = 0; step < 7; ++step) {
            const auto in = as<short>(c.take("in", cursor));
            std::vector<short> out(in.size());
            conditioner.blur(in.data(), out.data(), int(in.size()));
            QCOMPARE(wide(out.data(), int(out.size())), c.take("out", cursor));
        }
        QCOMPARE(conditioner.historySize(), TraceConditioner::maxHistory);
    } else if (kind == "votes" || kind == "main") {
        // A "votes" case names its window in the fourth header word; a "main" case uses 8. Both
        // then share the map and main-extrema checks, and only "votes" has spacing arrays in
        // between.
        const int w = kind == "votes" ? c.header.at(3).toInt() : 8;
        const auto in = as<short>(c.take("in", cursor));
        const int n = int(in.size());
        TraceConditioner conditioner;
        std::vector<int8_t> map(in.size());
        conditioner.localMaximumMinimum(w, in.data(), n, map.data());
        QCOMPARE(wide(map.data(), n), c.take("map", cursor));
        if (kind == "votes") {
            // Filled with 77 so that an entry the call fails to write shows up in the comparison.
            std::vector<short> spacing(in.size(), 77);
            const int d = TraceConditioner::distanceBetweenMaxMin(map.data(), spacing.data(), n);
            QCOMPARE(wide(spacing.data(), n), c.take("spacing", cursor));
            QCOMPARE(static_cast<long long>(d), c.take("distance", cursor).at(0));
        }
        const auto [layer, mainKind] = mainExtrema(in.data(), map.data(), n);
        QCOMPARE(layer, c.take("layer", cursor));
        QCOMPARE(mainKind, c.take("kind", cursor));
    } else if (kind == "chain") {
        // The area's own pipeline: its conditioning and running mean spacing, trace by trace.
        const int n = c.header.at(2).toInt();
        const int startY = c.header.at(3).toInt();
        const int endY = c.header.at(4).toInt();
        // Two computations run side by side: the steps called by hand on this conditioner, and the
        // same raw traces fed to the area. Both live across all twelve traces, since the blur
        // history and the mean spacing carry over from one trace to the next.
        TraceConditioner conditioner;
        WorkingArea area(false, false, 0, std::string());
        area.setWorkingArea(startY, endY, 0, 1);
        float mean = -1.0f;
        for (int t = 0; t < 12; ++t) {
            const auto raw = as<short>(c.take("in", cursor));
            // The order matters: gain, then blur in place, then the band mask. Masking before the
            // blur would let zeros from outside the band bleed into its edge samples.
            std::vector<short> work = gained(raw);
            conditioner.blur(work.data(), work.data(), n);
            TraceConditioner::bandMask(work.data(), n, startY, endY);
            QCOMPARE(wide(work.data(), n), c.take("work", cursor));
            std::vector<int8_t> fine(static_cast<size_t>(n));
            conditioner.localMaximumMinimum(8, work.data(), n, fine.data());
            TraceConditioner::bandMaskMap(fine.data(), n, startY, endY);
            QCOMPARE(wide(fine.data(), n), c.take("fine", cursor));

            // The area takes the raw trace, as it does its own conditioning. It must be fed before
            // the coarse map is made, because the updated mean sets that map's window.
            area.addTrace(raw.data(), n);
            mean = area.meanSpacing();
            // Compares the bit pattern of the float, so even a difference in the last place fails.
            QCOMPARE(static_cast<long long>(std::bit_cast<int32_t>(mean)), c.take("meanbits", cursor).at(0));
            // The window is the mean times 2.3, cut to a whole number: a mean of 15 gives 34.5 and
            // so 34.
            const int w = static_cast<int>(static_cast<double>(mean) * 2.3);
            std::vector<int8_t> coarse(static_cast<size_t>(n));
            // Unlike the fine map, the coarse one gets no bandMaskMap afterwards; it is compared
            // as it comes from the masked trace.
            conditioner.localMaximumMinimum(w, work.data(), n, coarse.data());
            QCOMPARE(wide(coarse.data(), n), c.take("coarse", cursor));
            const auto [layer, mainKind] = mainExtrema(work.data(), coarse.data(), n);
            QCOMPARE(layer, c.take("layer", cursor));
            QCOMPARE(mainKind, c.take("kind", cursor));
        }
    } else {
        // A kind without a branch fails, so a new sort of reference case cannot pass unchecked.
        QFAIL(kind.constData());
    }
}

void TestConditioning::gainValues_data()
{
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("expected");
    QTest::newRow("surface unchanged") << 0 << 1234 << 1234;
    // The factor at sample 500 is about 14.636, so 3000 would come to some 43,900 and is held at
    // the limit. The limits are not symmetric: 32766 above, -32767 below.
    QTest::newRow("1000 at 500") << 500 << 1000 << 14636;
    QTest::newRow("3000 at 500 saturates") << 500 << 3000 << 32766;
    QTest::newRow("-3000 at 500 saturates") << 500 << -3000 << -32767;
    QTest::newRow("gain 1.11 at 100") << 100 << 10000 << 11090;
    // -7 times 1.109 is about -7.76; truncation gives -7, where rounding down would give -8.
    QTest::newRow("truncation toward zero") << 100 << -7 << -7;
}

void TestConditioning::gainValues()
{
    QFETCH(int, sample);
    QFETCH(int, input);
    QFETCH(int, expected);
    // The gain depends on the sample's depth, so the value goes last in a trace just long enough
    // to reach it, with zeros above.
    std::vector<short> in(static_cast<size_t>(sample) + 1, 0);
    in.back() = static_cast<short>(input);
    QCOMPARE(int(gained(in).back()), expected);
}

void TestConditioning::votesEdgeCases_data()
{
    QTest::addColumn<QVector<int>>("trace");
    QTest::addColumn<int>("w");
    QTest::addColumn<QVector<int>>("maxima");
    QTest::addColumn<QVector<int>>("minima");
    QTest::addColumn<int>("spacing");

    // A spacing of 15 is expected in every row whose map lacks either maxima or minima; only the
    // comb below has both.
    QTest::newRow("zero trace") << QVector<int>(100, 0) << 8 << QVector<int>{} << QVector<int>{} << 15;
    QTest::newRow("constant w=2") << QVector<int>(50, 700) << 2 << QVector<int>{} << QVector<int>{} << 15;
    QTest::newRow("constant w=8") << QVector<int>(50, -700) << 8 << QVector<int>{} << QVector<int>{} << 15;
    QVector<int> spike(100, 0);
    spike[50] = 900;
    QTest::newRow("spike") << spike << 8 << QVector<int>{50} << QVector<int>{} << 15;
    // The same spike as in the row before, but an empty window casts no votes, so nothing is
    // marked.
    QTest::newRow("window 0") << spike << 0 << QVector<int>{} << QVector<int>{} << 15;
    QVector<int> atZero(40, 0);
    atZero[0] = 500;
    // The first of the equal zeros takes the minimum votes of every window that holds it.
    QTest::newRow("sample 0 never an extremum") << atZero << 8 << QVector<int>{} << QVector<int>{1} << 15;
    QVector<int> floor(40, -32767);
    floor[20] = -32766;
    QTest::newRow("values at -32766 cannot be maxima") << floor << 8 << QVector<int>{} << QVector<int>{} << 15;
    QVector<int> comb(120, 0);
    for (int i = 10; i < 120; i += 20) {
        comb[i] = 1000;
        if (i + 10 < comb.size()) // the last peak has no trough after it inside the trace
            comb[i + 10] = -1000;
    }
    // The spacing is that of a full period: peaks at 10 and 30 lie 20 apart, though a peak and the
    // next trough are only 10 apart.
    QTest::newRow("comb spacing 20") << comb << 8 << QVector<int>{10, 30, 50, 70, 90, 110}
                                     << QVector<int>{20, 40, 60, 80, 100} << 20;
}

void TestConditioning::votesEdgeCases()
{
    QFETCH(QVector<int>, trace);
    QFETCH(int, w);
    QFETCH(QVector<int>, maxima);
    QFETCH(QVector<int>, minima);
    QFETCH(int, spacing);
    const std::vector<short> in(trace.begin(), trace.end());
    const int n = int(in.size());
    // Starts at 5, which is no valid mark, so an entry left unwritten fails the check for 0 below.
    std::vector<int8_t> map(in.size(), 5);
    TraceConditioner conditioner;
    conditioner.localMaximumMinimum(w, in.data(), n, map.data());
    QVector<int> gotMax, gotMin;
    // Positions are gathered from the top down, so the expected lists must be in ascending order.
    for (int i = 0; i < n; ++i) {
        if (map[size_t(i)] == 1)
            gotMax.append(i);
        else if (map[size_t(i)] == -1)
            gotMin.append(i);
        else
            QCOMPARE(int(map[size_t(i)]), 0);
    }
    QCOMPARE(gotMax, maxima);
    QCOMPARE(gotMin, minima);
    std::vector<short> sp(in.size());
    QCOMPARE(TraceConditioner::distanceBetweenMaxMin(map.data(), sp.data(), n), spacing);
    std::vector<TraceConditioner::MainExtremum> main(in.size());
    TraceConditioner::only2MainLayers(in.data(), map.data(), n, main.data());
    // Without extrema no sample may be given a kind or a layer. Rows that do have extrema are not
    // checked for their layers here.
    if (maxima.isEmpty() && minima.isEmpty())
        for (const auto &m : main)
            QVERIFY(m.layer == 0 && m.kind == 0);
}

void TestConditioning::blurFirstTrace()
{
    TraceConditioner conditioner;
    const std::vector<short> in{30, 60, 93, 5, 7, 8, 9, 10, 100};
    std::vector<short> out(in.size());
    conditioner.blur(in.data(), out.data(), int(in.size()));
    // With no earlier traces the result is the mean over three samples of this trace alone: 183 /
    // 3 = 61.
    QCOMPARE(int(out[0]), (30 + 60 + 93) / 3);
    // The last sample never enters a window: samples 5 .. 7 for the last one.
    QCOMPARE(int(out[8]), (8 + 9 + 10) / 3);
    // Negative sums truncate toward zero, in place.
    std::vector<short> neg{-10, -10, -11, -1, -1, -1, -1};
    // A new conditioner, so the first trace cannot enter the averages of this one.
    TraceConditioner second;
    second.blur(neg.data(), neg.data(), int(neg.size()));
    // -31 / 3 is -10 in integer arithmetic; rounding down would give -11.
    QCOMPARE(int(neg[0]), -31 / 3);
}

void TestConditioning::blurRestartsOnOtherLength()
{
    // A trace of another length is smoothed on its own instead of reading past the history.
    TraceConditioner conditioner;
    std::vector<short> a(100, 1000), b(40, 10), out(100);
    conditioner.blur(a.data(), out.data(), 100);
    conditioner.blur(a.data(), out.data(), 100);
    conditioner.blur(b.data(), out.data(), 40);
    // Two traces of 100 samples were remembered; the shorter one must drop them and count as the
    // first. Had they stayed in the average, sample 20 would come to 670 instead of 10.
    QCOMPARE(conditioner.historySize(), 1);
    QCOMPARE(int(out[20]), 10);
    // One-sample traces have no window.
    short one = 500, oneOut = 7;
    // The output starts at 7 to show that blur writes a zero and does not merely leave the sample
    // alone.
    conditioner.blur(&one, &oneOut, 1);
    QCOMPARE(int(oneOut), 0);
}

void TestConditioning::mainExtremaOrder()
{
    // Two maxima at 120 and 40 with the best scores: 40 is the upper (0), 120 the lower (1).
    const int n = 200;
    std::vector<short> trace(n, 0);
    std::vector<int8_t> map(n, 0);
    // The stronger maximum lies deeper on purpose: the layer number must follow depth, not
    // strength.
    trace[120] = 20000, map[120] = 1;
    trace[40] = 15000, map[40] = 1;
    trace[80] = 300, map[80] = 1;
    trace[60] = -5000, map[60] = -1;
    std::vector<TraceConditioner::MainExtremum> main(n);
    TraceConditioner::only2MainLayers(trace.data(), map.data(), n, main.data());
    QCOMPARE(main[40].kind, 1);
    QCOMPARE(main[40].layer, 0);
    QCOMPARE(main[120].kind, 1);
    QCOMPARE(main[120].layer, 1);
    // The third and weakest maximum is dropped, since only two of a kind are kept.
    QCOMPARE(main[80].kind, 0);
    // A lone minimum is numbered 0.
    QCOMPARE(main[60].kind, -1);
    QCOMPARE(main[60].layer, 0);
}

void TestConditioning::bandMasks()
{
    const int n = 400;
    std::vector<short> trace(n, 9);
    // The trace mask keeps both bounds, samples 100 to 300; the map mask below clears the bounds
    // too and keeps 101 to 299. An extremum right on the edge of the band is therefore not marked.
    TraceConditioner::bandMask(trace.data(), n, 100, 300);
    QCOMPARE(int(trace[99]), 0);
    QCOMPARE(int(trace[100]), 9);
    QCOMPARE(int(trace[300]), 9);
    QCOMPARE(int(trace[301]), 0);
    std::vector<int8_t> map(n, 1);
    TraceConditioner::bandMaskMap(map.data(), n, 100, 300);
    QCOMPARE(int(map[100]), 0);
    QCOMPARE(int(map[101]), 1);
    QCOMPARE(int(map[299]), 1);
    QCOMPARE(int(map[300]), 0);
    // Unset bounds (-1) and bounds outside the trace leave everything.
    std::vector<short> whole(n, 9);
    TraceConditioner::bandMask(whole.data(), n, -1, n + 5);
    QCOMPARE(std::count(whole.begin(), whole.end(), short(9)), long(n));
}

// Makes a main without a GUI application, so the tests need no display. The moc output is included
// at the end because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestConditioning)
#include "tst_conditioning.moc"
