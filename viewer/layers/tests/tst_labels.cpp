// Text labels: ids, marks in the trace records, the hit tolerance, and label geometry.

#include "labelgeometry.h"
#include "labelstore.h"
#include "synthetichost.h"

#include <QtTest>

// Each test makes its own host, and a label store where it needs one. The host's public fields
// show what the store wrote into the trace records and the header.
class TestLabels : public QObject
{
    Q_OBJECT

private slots:
    void idsAndGaps();
    void idsCompareUnsigned();
    void outsideTracesChangeNothing();
    void marksInTraceRecords();
    void changeAndDelete();
    void unreferencedLabelKeepsTraceMark();
    void hitTolerance_data();
    void hitTolerance();
    void geometry_data();
    void geometry();
    void channelOfYPos_data();
    void channelOfYPos();
    void zeroStep();
};

void TestLabels::idsAndGaps()
{
    SyntheticHost host(1, 100, 64);
    LabelStore store(&host);
    store.addLabel("a", 10, 0, 0xFFFF0000, 0);
    QCOMPARE(store.ids(), QList<int>{1});
    store.addLabel("b", 20, 0, 0xFFFF0000, 0);
    store.addLabel("c", 30, 0, 0xFFFF0000, 0);
    // A new id is the highest one in the list plus one. With 3 deleted the highest is 2, so "d"
    // gets 3 again.
    store.deleteLabel(3);
    store.addLabel("d", 40, 0, 0xFFFF0000, 0);
    QCOMPARE(store.ids(), (QList<int>{1, 2, 3}));
    // A gap below the highest id is not filled: with 2 and 3 left, "e" gets 4 and not 1.
    store.deleteLabel(1);
    store.addLabel("e", 50, 0, 0xFFFF0000, 0);
    QCOMPARE(store.ids(), (QList<int>{2, 3, 4}));
    QCOMPARE(store.labelText(4), QString("e"));
}

void TestLabels::idsCompareUnsigned()
{
    SyntheticHost host(1, 100, 64);
    LabelStore store(&host);
    TextLabel loaded;
    loaded.id = 3;
    store.appendLoaded(loaded);
    loaded.id = -2; // 0xFFFFFFFE read from a file
    store.appendLoaded(loaded);
    store.addLabel("x", 5, 0, 0, 0);
    // Read as unsigned, 0xFFFFFFFE is the highest id and the next is 0xFFFFFFFF, which is -1 as a
    // signed number. A signed comparison would have taken 3 as the highest and given 4.
    QCOMPARE(store.ids().last(), -1);
}

void TestLabels::outsideTracesChangeNothing()
{
    SyntheticHost host(1, 100, 64);
    LabelStore store(&host);
    store.addLabel("x", -1, 5, 0, 0);
    // With 100 traces the last valid index is 99.
    store.addLabel("x", 100, 5, 0, 0);
    QVERIFY(store.ids().isEmpty());
    QCOMPARE(host.headerLabels, 0);
    QVERIFY(!host.headerChanged);
    QVERIFY(!store.labelsChanged());
    QCOMPARE(host.labelIds, QVector<qint32>(100, 0));
}

void TestLabels::marksInTraceRecords()
{
    SyntheticHost host(2, 100, 64);
    host.word8[12] = 0xABCD0000;
    LabelStore store(&host);
    store.addLabel("Труба", 12, 41, 0xFF00FF00, 3);
    QCOMPARE(host.labelIds[12], 1);
    QCOMPARE(host.word8[12], 0xABCD0029u); // yPos in the low half, the high half kept
    QCOMPARE(host.headerLabels, 1);
    QVERIFY(host.headerChanged);
    QVERIFY(store.labelsChanged());
    QCOMPARE(store.labelTrace(1), 12);
    QCOMPARE(store.labelYPos(1), 41);
    QCOMPARE(store.labelColor(1), 0xFF00FF00u);
    QCOMPARE(store.labelObjectType(1), quint8(3));
    QCOMPARE(store.labelText(1), QString("Труба"));
    // Unknown ids read as nothing.
    QCOMPARE(store.labelColor(9), 0u);
    QCOMPARE(store.labelText(9), QString());
    // Trace 0 is also a valid place for a label, so this result alone does not show that an id is
    // unknown.
    QCOMPARE(store.labelTrace(9), 0);
    QCOMPARE(store.labelYPos(9), 0);
    QCOMPARE(store.labelObjectType(9), quint8(0));
}

void TestLabels::changeAndDelete()
{
    SyntheticHost host(1, 100, 64);
    host.word8[7] = 0x00010000;
    LabelStore store(&host);
    store.addLabel("x", 7, 33, 1, 0);
    store.setLabelsChanged(false);
    // Takes no trace: the label stays on trace 7. The new yPos 0 clears the low half of the
    // trace's word, while the 0x0001 in the high half has to survive.
    store.changeLabel(1, "y", 0, 2, 5);
    QCOMPARE(store.labelTrace(1), 7);
    QCOMPARE(store.labelYPos(1), 0);
    QCOMPARE(host.word8[7], 0x00010000u);
    QCOMPARE(store.labelObjectType(1), quint8(5));
    QVERIFY(store.labelsChanged());

    store.setLabelsChanged(false);
    // There is no label 2, so neither call may mark the labels as changed.
    store.changeLabel(2, "z", 1, 1, 1);
    store.deleteLabel(2);
    QVERIFY(!store.labelsChanged());

    host.headerChanged = false;
    store.deleteLabel(1);
    QVERIFY(store.ids().isEmpty());
    // An id of 0 in the trace record means that the trace carries no label.
    QCOMPARE(host.labelIds[7], 0);
    QCOMPARE(host.headerLabels, 0);
    QVERIFY(host.headerChanged);
    QVERIFY(store.labelsChanged());

    // The header count never falls below zero.
    store.addLabel("w", 8, 0, 0, 0);
    host.headerLabels = 0;
    host.headerChanged = false;
    store.deleteLabel(2);
    QCOMPARE(host.headerLabels, 0);
    QVERIFY(!host.headerChanged);
}

void TestLabels::unreferencedLabelKeepsTraceMark()
{
    // The channel parameters of a two-channel file are labels at trace 0 that no trace record
    // carries; deleting one must leave the label that trace 0 does carry.
    SyntheticHost host(2, 10, 64);
    LabelStore store(&host);
    TextLabel parameters;
    parameters.id = 1;
    store.appendLoaded(parameters);
    // The trace record is marked by hand with the second label's id, so label 1 is in the list
    // without a mark on any trace.
    host.labelIds[0] = 2;
    host.word8[0] = 17;
    TextLabel real;
    real.id = 2;
    real.yPos = 17;
    store.appendLoaded(real);
    // The new yPos 4 belongs to label 1 only; written into trace 0 it would overwrite the 17 of
    // label 2.
    store.changeLabel(1, "p", 4, 0, 0);
    store.deleteLabel(1);
    QCOMPARE(host.labelIds[0], 2);
    QCOMPARE(host.word8[0], 17u);
}

void TestLabels::hitTolerance_data()
{
    QTest::addColumn<int>("firstTrace");
    QTest::addColumn<int>("firstType");
    QTest::addColumn<int>("secondTrace");
    QTest::addColumn<int>("secondType");
    QTest::addColumn<int>("probe");
    QTest::addColumn<int>("expected");

    // Plain labels are hit up to 3 traces away, those of types 2 and 6 up to 10. The list is
    // searched in order and the first hit wins, so label 1 is found at distance 3 although label 2
    // stands on the probe itself.
    QTest::newRow("plain labels 3 apart: the first added") << 50 << 0 << 53 << 0 << 53 << 1;
    QTest::newRow("plain label 4 away") << 50 << 0 << 80 << 0 << 54 << -1;
    QTest::newRow("local object 10 away") << 50 << 2 << 80 << 0 << 60 << 1;
    QTest::newRow("local object 11 away") << 50 << 2 << 80 << 0 << 39 << -1;
    // Both labels are 4 traces from the probe: too far for the plain first one, near enough for
    // the second one of type 6.
    QTest::newRow("each listed label by its own tolerance") << 50 << 0 << 58 << 6 << 54 << 2;
    QTest::newRow("list order before distance") << 50 << 6 << 52 << 0 << 52 << 1;
}

void TestLabels::hitTolerance()
{
    QFETCH(int, firstTrace);
    QFETCH(int, firstType);
    QFETCH(int, secondTrace);
    QFETCH(int, secondType);
    QFETCH(int, probe);
    QFETCH(int, expected);
    SyntheticHost host(1, 100, 64);
    LabelStore store(&host);
    // The store starts empty, so the two labels get the ids 1 and 2, which the expected column
    // refers to; -1 stands for no hit.
    store.addLabel("1", firstTrace, 0, 0, quint8(firstType));
    store.addLabel("2", secondTrace, 0, 0, quint8(secondType));
    QCOMPARE(store.labelAtTrace(probe), expected);
}

void TestLabels::geometry_data()
{
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("yPos");
    QTest::addColumn<double>("depth");
    QTest::addColumn<QString>("depthText");

    // 100 ns at permittivity 9 cover 5 m; 200 samples.
    QTest::newRow("no shift") << 0 << 101 << 2.525 << "2.52";
    // The shift is taken off first: (110 - 20) * 0.025 = 2.25.
    QTest::newRow("shift 20") << 20 << 110 << 2.25 << "2.25";
    // A position before the shifted start gives a negative depth, (11 - 20) * 0.025 = -0.225, and
    // is not cut off at zero.
    QTest::newRow("above the signal start") << 20 << 11 << -0.225 << "-0.23";
}

void TestLabels::geometry()
{
    QFETCH(int, shift);
    QFETCH(int, yPos);
    QFETCH(double, depth);
    QFETCH(QString, depthText);
    SyntheticHost host(1, 100, 200);
    host.tall = {100, 0};
    host.eps = 9.0f;
    host.shift = {shift, 0};
    QVERIFY(qAbs(LabelGeometry::depthOfYPos(host, yPos) - depth) < 1e-12);
    QCOMPARE(LabelGeometry::depthTextOfYPos(host, yPos), depthText);
    // The small addition keeps a depth that rounding left just under a sample from being converted
    // to the sample before it.
    QCOMPARE(LabelGeometry::yPosOfDepth(host, depth + 1e-9, 0), yPos);
}

void TestLabels::channelOfYPos_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("yPos");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("inChannel0");
    QTest::addColumn<int>("inChannel1");

    // The last two columns give the yPos made to fit each channel: odd for channel 0, even for
    // channel 1. A misfit goes up by one, so 7 becomes 8 and 8 becomes 9.
    QTest::newRow("two channels, odd") << 2 << 7 << 0 << 7 << 8;
    QTest::newRow("two channels, even") << 2 << 8 << 1 << 9 << 8;
    QTest::newRow("one channel, odd") << 1 << 7 << 0 << 7 << 8;
    // With a single channel an even yPos belongs to channel 0 too. The parity function knows
    // nothing of the channel count and still gives 9 for channel 0.
    QTest::newRow("one channel, even") << 1 << 8 << 0 << 9 << 8;
}

void TestLabels::channelOfYPos()
{
    QFETCH(int, channels);
    QFETCH(int, yPos);
    QFETCH(int, channel);
    QFETCH(int, inChannel0);
    QFETCH(int, inChannel1);
    SyntheticHost host(channels, 10, 64);
    QCOMPARE(LabelGeometry::channelOfYPos(host, yPos), channel);
    QCOMPARE(LabelGeometry::withChannelParity(yPos, 0), inChannel0);
    QCOMPARE(LabelGeometry::withChannelParity(yPos, 1), inChannel1);
}

void TestLabels::zeroStep()
{
    SyntheticHost host(1, 1000, 64);
    // Without a trace step a distance has no meaning; both directions give zero, and the way back
    // must not divide by the step.
    host.step = 0.0;
    QCOMPARE(LabelGeometry::distanceText(host, 500), QString("0.000"));
    QCOMPARE(LabelGeometry::traceOfDistance(host, 12.5), 0);
    host.step = 40.0;
    // The step is in millimetres and the distance in metres: 501 * 40 / 1000 = 20.040.
    QCOMPARE(LabelGeometry::distanceText(host, 501), QString("20.040"));
    // 12.539 * 1000 / 40 = 313.475, which gives trace 313.
    QCOMPARE(LabelGeometry::traceOfDistance(host, 12.539), 313);
}

QTEST_GUILESS_MAIN(TestLabels)
#include "tst_labels.moc"
