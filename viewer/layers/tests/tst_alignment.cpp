// Alignment by a layer on a small synthetic radargram: trace data, layers, labels and areas move
// together.

#include "layermodel.h"
#include "synthetichost.h"

#include <QtTest>

namespace {

// Sample value the synthetic radargram holds at (channel, trace, sample) before any change.
float original(int channel, int trace, int sample)
{
    // Must stay the same formula as the one in the SyntheticHost constructor, since the tests
    // compare against it for equality.
    return float(channel * 1000000 + trace * 1000 + sample);
}

} // namespace

// Each test builds its own host and model, so nothing carries over from one to the next. The slots
// ending in _data supply the rows for the slot of the same name.
class TestAlignment : public QObject
{
    Q_OBJECT

private slots:
    void shiftsPerTrace_data();
    void shiftsPerTrace();
    void otherLayersMoveWithTheirTraces();
    void labels_data();
    void labels();
    void areaVerticesMoveWithTheirTrace();
    void progressAndUndoRing();
    void layerWithoutPointsChangesNoTrace();
    void unknownLayerDoesNothing();
};

void TestAlignment::shiftsPerTrace_data()
{
    QTest::addColumn<QVector<int>>("points");
    QTest::addColumn<QVector<int>>("shifts");
    QTest::addColumn<QVector<int>>("after");

    // The first point is the reference and a shift is reference minus point: 100 - 102 = -2 and
    // 100 - 98 = 2. The trace without a point takes the -2 of the trace before it, and its point
    // stays -1.
    QTest::newRow("gap keeps the previous shift")
        << QVector<int>{100, 102, -1, 98} << QVector<int>{0, -2, -2, 2} << QVector<int>{100, 100, -1, 100};
    // Traces ahead of the first point are not shifted. Trace 10 sets the reference 50, trace 11
    // moves by 50 - 47 = 3, the gap at trace 12 keeps 3, and trace 13 is back at 0.
    QVector<int> late(14, -1), lateShifts(14, 0), lateAfter(14, -1);
    late[10] = 50, late[11] = 47, late[12] = -1, late[13] = 50;
    lateShifts[11] = 3, lateShifts[12] = 3;
    lateAfter[10] = 50, lateAfter[11] = 50, lateAfter[13] = 50;
    QTest::newRow("first point at trace 10") << late << lateShifts << lateAfter;
    QTest::newRow("already flat") << QVector<int>{60, 60, 60} << QVector<int>{0, 0, 0} << QVector<int>{60, 60, 60};
}

void TestAlignment::shiftsPerTrace()
{
    QFETCH(QVector<int>, points);
    QFETCH(QVector<int>, shifts);
    QFETCH(QVector<int>, after);
    const int traces = int(points.size()), samples = 128;
    SyntheticHost host(2, traces, samples);
    LayerModel model(&host);
    model.layers().resetForRadargram();
    QVERIFY(model.layers().addLayer(1));
    setPoints(model.layers(), 1, 0, points);
    // Cleared after the setup, so that the flag read at the end speaks for the alignment alone.
    model.layers().setLayersChanged(false);

    model.alignByLayer(1, 0);
    for (int t = 0; t < traces; ++t) {
        QCOMPARE(model.layers().layerPoint(1, t, 0), after[t]);
        for (int s = 0; s < samples; ++s) {
            // A sample now at s was at s - shift before. With shift -2, s = 0 comes from 2, while
            // s = 126 and 127 would come from 128 and 129, outside the trace, and must be zero.
            const int from = s - shifts[t];
            const float want = from >= 0 && from < samples ? original(1, t, from) : 0.0f;
            QCOMPARE(host.sample(1, t, s), want);
            QCOMPARE(host.sample(0, t, s), original(0, t, s)); // the other channel stays
        }
    }
    // An alignment that finds the layer already flat must not mark the layers as changed.
    const bool moved = std::any_of(shifts.begin(), shifts.end(), [](int s) { return s != 0; });
    QCOMPARE(model.layers().layersChanged(), moved);
}

void TestAlignment::otherLayersMoveWithTheirTraces()
{
    SyntheticHost host(1, 3, 256);
    LayerModel model(&host);
    model.layers().resetForRadargram();
    QVERIFY(model.layers().addLayer(0));
    QVERIFY(model.layers().addLayer(0));
    setPoints(model.layers(), 0, 0, {150, -1, 150});
    // Layer 1 is the reference: 40, 35, 45 give the shifts 0, 5 and -5. Layer 0 follows with 150 -
    // 5 = 145 on trace 2, and its missing point on trace 1 stays -1 instead of becoming 4.
    setPoints(model.layers(), 0, 1, {40, 35, 45});
    model.alignByLayer(0, 1);
    QCOMPARE(model.layers().layer(0, 0)->points, QVector<qint32>({150, -1, 145}));
    QCOMPARE(model.layers().layer(0, 1)->points, QVector<qint32>({40, 40, 40}));
}

void TestAlignment::labels_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("yPos");
    QTest::addColumn<int>("expected");

    // With two channels an odd yPos belongs to the first channel and an even one to the second. A
    // move that breaks the parity is raised by one: 41 + 3 = 44 becomes 45, and 40 + 3 = 43
    // becomes 44.
    QTest::newRow("first channel, +4 keeps odd") << 2 << 0 << 4 << 41 << 45;
    QTest::newRow("first channel, +3 made odd") << 2 << 0 << 3 << 41 << 45;
    QTest::newRow("second channel, +3 made even") << 2 << 1 << 3 << 40 << 44;
    // An even yPos belongs to the second channel, so aligning the first leaves it alone.
    QTest::newRow("label of the other channel stays") << 2 << 0 << 4 << 40 << 40;
    // A yPos of 0 means the label has no depth, and a shift must not give it one.
    QTest::newRow("no depth stays without one") << 2 << 1 << 4 << 0 << 0;
    // With a single channel parity carries no meaning, so labels of either parity move and the
    // result is not adjusted.
    QTest::newRow("one channel: even label moves") << 1 << 0 << 3 << 40 << 43;
    QTest::newRow("one channel: odd label moves") << 1 << 0 << -3 << 41 << 38;
    // 11 - 20 = -9 would lie above the trace; the result stops at 1, because 0 would turn it into
    // a label without depth.
    QTest::newRow("moved past the top keeps a depth") << 2 << 0 << -20 << 11 << 1;
}

void TestAlignment::labels()
{
    QFETCH(int, channels);
    QFETCH(int, channel);
    QFETCH(int, shift);
    QFETCH(int, yPos);
    QFETCH(int, expected);
    SyntheticHost host(channels, 2, 128);
    // The upper half of the word is not part of the label, and the last check expects it
    // unchanged.
    host.word8[1] = 0x5A5A0000;
    LayerModel model(&host);
    model.layers().resetForRadargram();
    QVERIFY(model.layers().addLayer(channel));
    // Trace 0 sets the reference 60, so trace 1, which carries the label, moves by 60 - (60 -
    // shift) = shift.
    setPoints(model.layers(), channel, 0, {60, 60 - shift});
    model.labels().addLabel("x", 1, yPos, 0, 0);
    model.alignByLayer(channel, 0);
    QCOMPARE(model.labels().labelYPos(1), expected);
    QCOMPARE(host.word8[1], 0x5A5A0000u | quint32(expected));
}

void TestAlignment::areaVerticesMoveWithTheirTrace()
{
    SyntheticHost host(1, 4, 128);
    LayerModel model(&host);
    model.layers().resetForRadargram();
    QVERIFY(model.layers().addLayer(0));
    // The shifts are 0, -5, 5 and 0. Each vertex moves by the shift of the trace it stands on, so
    // 10 and 30 on trace 1 become 5 and 25, and 20 on trace 2 becomes 25.
    setPoints(model.layers(), 0, 0, {50, 55, 45, 50});
    model.areas().addArea(0, {QPoint(1, 10), QPoint(2, 20), QPoint(1, 30), QPoint(3, 40)}, 0, 0, "a");
    model.areas().addArea(0, {QPoint(0, 10), QPoint(0, 20)}, 0, 0, "trace 0 only");
    model.areas().setAreasChanged(false);
    model.alignByLayer(0, 0);
    QCOMPARE(model.areas().area(0, 0).outline,
             (QList<QPoint>{QPoint(1, 5), QPoint(2, 25), QPoint(1, 25), QPoint(3, 40)}));
    QCOMPARE(model.areas().area(0, 1).outline, (QList<QPoint>{QPoint(0, 10), QPoint(0, 20)}));
    QVERIFY(model.areas().areasChanged());
}

void TestAlignment::progressAndUndoRing()
{
    SyntheticHost host(1, 3, 64);
    LayerModel model(&host);
    model.layers().resetForRadargram();
    QVERIFY(model.layers().addLayer(0));
    setPoints(model.layers(), 0, 0, {10, 12, 9});
    model.alignByLayer(0, 0);
    QCOMPARE(host.undoRingEmptied, 1);
    // The range runs to the sample count, 64, and the final 1 asks for the wait cursor only.
    QCOMPARE(host.progress, QStringList({"show 0 64 0 Radarogramm alignment 1", "hide"}));

    // 25,600,000 samples and more: a progress form instead of the wait cursor alone.
    SyntheticHost big(1, 25600, 1000, false);
    LayerModel bigModel(&big);
    bigModel.layers().resetForRadargram();
    QVERIFY(bigModel.layers().addLayer(0));
    // The layer has no points, so no trace is shifted and the host can do without sample data.
    bigModel.alignByLayer(0, 0);
    QCOMPARE(big.progress.first(), QString("show 0 1000 0 Radarogramm alignment 0"));
}

void TestAlignment::layerWithoutPointsChangesNoTrace()
{
    SyntheticHost host(1, 3, 32);
    LayerModel model(&host);
    model.layers().resetForRadargram();
    QVERIFY(model.layers().addLayer(0));
    QVERIFY(model.layers().addLayer(0));
    setPoints(model.layers(), 0, 1, {5, 9, 7});
    model.layers().setLayersChanged(false);
    model.alignByLayer(0, 0);
    // A layer that exists but is empty still goes through the whole procedure: the undo ring is
    // emptied and the progress is shown and hidden, although nothing moves.
    QCOMPARE(host.undoRingEmptied, 1);
    QCOMPARE(host.progress.size(), 2);
    QVERIFY(!model.layers().layersChanged());
    QCOMPARE(model.layers().layer(0, 1)->points, QVector<qint32>({5, 9, 7}));
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < 32; ++s)
            QCOMPARE(host.sample(0, t, s), original(0, t, s));
}

void TestAlignment::unknownLayerDoesNothing()
{
    SyntheticHost host(1, 3, 32);
    LayerModel model(&host);
    model.layers().resetForRadargram();
    QVERIFY(model.layers().addLayer(0));
    // Neither a missing layer nor a missing channel may get as far as emptying the undo ring or
    // showing progress.
    model.alignByLayer(0, 1);
    model.alignByLayer(1, 0);
    QCOMPARE(host.undoRingEmptied, 0);
    QVERIFY(host.progress.isEmpty());
}

QTEST_GUILESS_MAIN(TestAlignment)
#include "tst_alignment.moc"
