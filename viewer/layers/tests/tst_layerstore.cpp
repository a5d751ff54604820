// The layer store: new layers, fallbacks, removal and the copy source, copy and paste with time
// scaling, and the layer undo ring.

#include "layerstore.h"
#include "synthetichost.h"

#include <QColor>
#include <QtTest>

// Tests that need a store build their own SyntheticHost and LayerStore, so nothing carries over
// between them. The store holds a pointer to the host, which is why the host is declared first: it
// is then destroyed last.
class TestLayerStore : public QObject
{
    Q_OBJECT

private slots:
    void newLayers();
    void coloursOfManyLayers();
    void outOfRangeFallbacks();
    void removingLayersMovesCopySource();
    void pasteScaling_data();
    void pasteScaling();
    void pasteOffset_data();
    void pasteOffset();
    void pasteKeepsCopyAndDefaults();
    void undoRing_data();
    void undoRing();
    void undoAcrossLayers();
    void undoDebugLines();
    void resetForRadargram();
    void gpsPoints();
};

void TestLayerStore::newLayers()
{
    // Two channels, five traces and 100 samples. 6.5 is exact as a float, so the comparison with
    // the double below needs no tolerance.
    SyntheticHost host(2, 5, 100);
    host.eps = 6.5f;
    LayerStore store(&host);
    store.resetForRadargram();
    for (int i = 0; i < 3; ++i)
        QVERIFY(store.addLayer(1));
    // The default colour follows the index of the layer in its channel, starting with green.
    QCOMPARE(store.layerColor(1, 0), QColor(Qt::green).rgb());
    QCOMPARE(store.layerColor(1, 1), QColor(Qt::blue).rgb());
    QCOMPARE(store.layerColor(1, 2), QColor(Qt::cyan).rgb());
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(store.layerEpsilon(1, i), 6.5);
        QCOMPARE(store.layerDescription(1, i), QString(" "));
        // A new layer has one entry per trace, and -1 stands for "no point here".
        QCOMPARE(store.layer(1, i)->points, QVector<qint32>(5, -1));
    }
    QVERIFY(store.layersChanged());
    // Layers are counted per channel: the three added to channel 1 leave channel 0 empty. Channel
    // numbers outside 0 and 1 are refused.
    QCOMPARE(store.layerCount(0), 0);
    QVERIFY(!store.addLayer(2));
    QVERIFY(!store.addLayer(-1));
}

void TestLayerStore::coloursOfManyLayers()
{
    // The first twelve as Qt's global colours from green (the twelfth, transparent, as its RGB
    // value); after that a fixed cycle of the visible ones, never a number past Qt's colours.
    for (int i = 0; i < 12; ++i)
        QCOMPARE(LayerStore::defaultLayerColor(i), QColor(Qt::GlobalColor(i + 8)).rgb());
    QCOMPARE(LayerStore::defaultLayerColor(11), 0xFF000000u);
    for (int i = 12; i < 40; ++i) {
        // The cycle has eleven colours, because the twelfth is left out: layers 12 and 23 are both
        // green again.
        QCOMPARE(LayerStore::defaultLayerColor(i), LayerStore::defaultLayerColor((i - 12) % 11));
        QVERIFY(LayerStore::defaultLayerColor(i) != 0xFF000000u);
    }
}

// Getters answer an index out of range with a neutral value, and setters ignore it. The arguments
// of the point calls are channel, trace, layer.
void TestLayerStore::outOfRangeFallbacks()
{
    SyntheticHost host(1, 5, 100);
    host.eps = 4.0f;
    LayerStore store(&host);
    store.resetForRadargram();
    QVERIFY(store.addLayer(0));
    // Adding the layer has set the flag. It is cleared so that the check further down can show
    // that none of the rejected calls sets it again.
    store.setLayersChanged(false);

    QCOMPARE(store.layerPoint(0, 0, 1), -1);
    QCOMPARE(store.layerPoint(2, 0, 0), -1);
    // The fallback is the host's permittivity, not a fixed number.
    QCOMPARE(store.layerEpsilon(0, 1), 4.0);
    QCOMPARE(store.layerColor(0, 1), 0u);
    QCOMPARE(store.layerDescription(0, -1), QString());
    store.setLayerPoint(0, 0, 1, 7);
    store.setLayerEpsilon(0, 1, 2.0);
    store.setLayerColor(-1, 0, 1);
    store.setLayerDescription(0, 1, "x");
    store.removeLayer(0, 1);
    QVERIFY(!store.layersChanged());
    QCOMPARE(store.layerCount(0), 1);

    store.setLayerPoint(0, 2, 0, 7);
    QVERIFY(store.layersChanged());
    QCOMPARE(store.layerPoint(0, 2, 0), 7);
    // Writing -1 removes the point of a trace.
    store.setLayerPoint(0, 2, 0, -1);
    QCOMPARE(store.layerPoint(0, 2, 0), -1);
}

// The copy source is kept as a channel and a layer index, so a removal has to cancel it or move it
// along. Layers 0, 1 and 2 hold the points 10, 20 and 30, which tells them apart after their
// indices change.
void TestLayerStore::removingLayersMovesCopySource()
{
    SyntheticHost host(2, 3, 100);
    LayerStore store(&host);
    store.resetForRadargram();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(store.addLayer(0));
        store.setLayerPoint(0, 0, i, 10 * (i + 1));
    }
    QVERIFY(store.addLayer(1));

    // Removing the copied layer cancels the copy.
    store.copyLayer(0, 1);
    store.startLayerPaste(1);
    store.removeLayer(0, 1);
    QVERIFY(!store.copyPending());
    QVERIFY(!store.pasteActive());
    QCOMPARE(store.layerCount(0), 2);
    QCOMPARE(store.layerPoint(0, 0, 1), 30); // old layer 2 is now index 1

    // Removing a layer in front of the copied one keeps the copy on the same layer.
    store.copyLayer(0, 1);
    store.removeLayer(1, 0); // another channel: no effect on the source
    QCOMPARE(store.copySourceLayer(), 1);
    store.removeLayer(0, 0);
    QVERIFY(store.copyPending());
    QCOMPARE(store.copySourceChannel(), 0);
    // Layer 0 of the same channel is gone, so the source moves from index 1 to 0 and still means
    // the layer with point 30.
    QCOMPARE(store.copySourceLayer(), 0);
    store.startLayerPaste(0);
    store.pasteLayer(0);
    QCOMPARE(store.layerCount(0), 2);
    // A pasted layer is appended at the end, here as index 1, and carries the 30 of its source.
    QCOMPARE(store.layerPoint(0, 0, 1), 30);
}

// A point keeps its time, so its sample number is multiplied by the source range and divided by
// the target range: 100 * 50 / 25 = 200. Fractions are cut, as in 100 * 50 / 30 = 166.67, which
// gives 166. If either range is 0 the point is taken over unscaled.
void TestLayerStore::pasteScaling_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("tall0");
    QTest::addColumn<int>("tall1");
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("expected");

    QTest::newRow("same channel") << 0 << 0 << 50 << 25 << 100 << 100;
    QTest::newRow("50 ns to 25 ns") << 0 << 1 << 50 << 25 << 100 << 200;
    QTest::newRow("25 ns to 50 ns") << 1 << 0 << 50 << 25 << 101 << 50;
    QTest::newRow("50 ns to 30 ns truncates") << 0 << 1 << 50 << 30 << 100 << 166;
    QTest::newRow("target range 0") << 0 << 1 << 50 << 0 << 100 << 100;
    QTest::newRow("source range 0") << 0 << 1 << 0 << 25 << 100 << 100;
    QTest::newRow("point at sample 0 stays") << 0 << 1 << 50 << 25 << 0 << 0;
    QTest::newRow("no point stays") << 0 << 1 << 50 << 25 << -1 << -1;
}

void TestLayerStore::pasteScaling()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(int, tall0);
    QFETCH(int, tall1);
    QFETCH(int, point);
    QFETCH(int, expected);
    SyntheticHost host(2, 2, 1000);
    host.tall = {tall0, tall1};
    LayerStore store(&host);
    store.resetForRadargram();
    QVERIFY(store.addLayer(source));
    store.setLayerPoint(source, 1, 0, point);
    store.copyLayer(source, 0);
    QCOMPARE(store.pastePreviewPoint(1, target), 0); // no paste active yet
    store.startLayerPaste(target);
    QVERIFY(store.pasteActive());
    // The preview is compared only for real points. Rows with 0 or -1 go on to the pasted layer,
    // which must hold the value unchanged.
    if (point > 0)
        QCOMPARE(store.pastePreviewPoint(1, target), expected);
    store.pasteLayer(target);
    // The new layer is the last of the target channel: index 1 when source and target are the
    // same, index 0 otherwise.
    const int pasted = store.layerCount(target) - 1;
    QCOMPARE(store.layerPoint(target, 1, pasted), expected);
    // Trace 0 never had a point, and scaling must not turn its -1 into one.
    QCOMPARE(store.layerPoint(target, 0, pasted), -1);
}

// A layer that lies very deep is lifted so that its shallowest point lands in the middle: with 512
// samples, 470 gets the offset 256 - 470 = -214. At 460 the layer stays where it is.
void TestLayerStore::pasteOffset_data()
{
    QTest::addColumn<QVector<int>>("points");
    QTest::addColumn<int>("offset");

    QTest::newRow("shallowest 470 of 512") << QVector<int>{480, 470, -1} << 256 - 470;
    QTest::newRow("shallowest 460 of 512") << QVector<int>{460, 500, 0} << 0;
    // With no positive point the search for the shallowest one ends at its start value of
    // 10000000. The huge negative offset changes nothing, as only points above 0 are shifted.
    QTest::newRow("no positive point") << QVector<int>{-1, 0, -1} << 256 - 10000000;
}

void TestLayerStore::pasteOffset()
{
    QFETCH(QVector<int>, points);
    QFETCH(int, offset);
    SyntheticHost host(1, 3, 512);
    LayerStore store(&host);
    store.resetForRadargram();
    QVERIFY(store.addLayer(0));
    for (int t = 0; t < 3; ++t)
        store.setLayerPoint(0, t, 0, points[t]);
    store.copyLayer(0, 0);
    store.startLayerPaste(0);
    QCOMPARE(store.pasteOffset(), offset);
    // The view draws the preview with the offset; the preview point itself has none.
    QCOMPARE(store.pastePreviewPoint(0, 0), points[0]);
    store.setPasteOffset(store.pasteOffset() - 1); // the Up key
    store.pasteLayer(0);
    // The offset in force at the moment of pasting goes into the points: 470 becomes 470 - 214 - 1
    // = 255, while 0 and -1 stay.
    for (int t = 0; t < 3; ++t)
        QCOMPARE(store.layerPoint(0, t, 1), points[t] > 0 ? points[t] + offset - 1 : points[t]);
    // Pasting ends the paste mode and clears the offset, so the next paste starts afresh.
    QCOMPARE(store.pasteOffset(), 0);
    QVERIFY(!store.pasteActive());
}

// Only the points are copied. Permittivity, description and colour of a pasted layer are those of
// a new one, so the source's 12.0 and "source" do not show up in the copies.
void TestLayerStore::pasteKeepsCopyAndDefaults()
{
    SyntheticHost host(1, 2, 100);
    host.eps = 5.0f;
    LayerStore store(&host);
    store.resetForRadargram();
    QVERIFY(store.addLayer(0));
    store.setLayerEpsilon(0, 0, 12.0);
    store.setLayerDescription(0, 0, "source");
    store.setLayerPoint(0, 0, 0, 40);
    store.copyLayer(0, 0);
    store.startLayerPaste(0);
    store.cancelLayerPaste();
    QVERIFY(store.copyPending());
    QVERIFY(!store.pasteActive());
    QCOMPARE(store.pasteOffset(), 0);
    // The copy survives a cancelled paste, and pasteLayer() works without another
    // startLayerPaste().
    store.pasteLayer(0);
    store.pasteLayer(0); // the same layer can be pasted again
    QCOMPARE(store.layerCount(0), 3);
    QCOMPARE(store.layerEpsilon(0, 1), 5.0);
    QCOMPARE(store.layerDescription(0, 2), QString(" "));
    QCOMPARE(store.layerColor(0, 2), QColor(Qt::cyan).rgb());
    QCOMPARE(store.layerPoint(0, 0, 2), 40);
}

// The result of an undo step tells whether another one is possible, not whether this one did
// anything. In "e e u u u" the second undo restores the 0 and still returns false, because the
// counter has reached 0.
void TestLayerStore::undoRing_data()
{
    // Operations: e = save and edit (the point at trace 0 takes the next number), u = undo,
    // r = redo. Expected: the point after each operation; the results of the undo steps.
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QList<int>>("points");
    QTest::addColumn<QList<bool>>("undoResults");
    QTest::addColumn<int>("counter");

    QTest::newRow("undo then redo restores the edit")
        << "e e u r" << QList<int>{1, 2, 1, 2} << QList<bool>{true} << 2;
    QTest::newRow("undo to the start")
        << "e e u u u" << QList<int>{1, 2, 1, 0, 0} << QList<bool>{true, false, false} << 0;
    QTest::newRow("redo beyond the last edit does nothing")
        << "e u r r" << QList<int>{1, 0, 1, 1} << QList<bool>{false} << 1;
    QTest::newRow("an edit after undo drops redo")
        << "e e u e r" << QList<int>{1, 2, 1, 3, 3} << QList<bool>{true} << 2;
    // The ring holds five steps. After seven edits the undo gets from 7 back to 2, and the states
    // 1 and 0 are lost.
    QTest::newRow("seven edits, five undo steps")
        << "e e e e e e e u u u u u u" << QList<int>{1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 2}
        << QList<bool>{true, true, true, true, false, false} << 0;
    QTest::newRow("undo, redo and undo again")
        << "e e e u u r r u" << QList<int>{1, 2, 3, 2, 1, 2, 3, 2} << QList<bool>{true, true, true} << 2;
}

void TestLayerStore::undoRing()
{
    QFETCH(QString, ops);
    QFETCH(QList<int>, points);
    QFETCH(QList<bool>, undoResults);
    QFETCH(int, counter);
    SyntheticHost host(1, 4, 100);
    LayerStore store(&host);
    store.resetForRadargram();
    QVERIFY(store.addLayer(0));
    // Starts at 0 and not at -1, so an undo to the start differs from a layer without points.
    store.setLayerPoint(0, 0, 0, 0);
    int next = 1;
    QList<bool> results;
    const QStringList steps = ops.split(' ');
    QCOMPARE(steps.size(), points.size());
    for (int i = 0; i < steps.size(); ++i) {
        const bool changedBefore = store.layersChanged();
        if (steps[i] == "e") {
            // The state must be saved before the edit, since undo brings back what the layer held
            // at this call.
            store.prepareUndoLD(0, 0);
            store.setLayerPoint(0, 0, 0, next++);
        } else if (steps[i] == "u") {
            results << store.undoLD(0, 0);
            // Undo and redo leave the changed flag as it was. A caller that wants them to count as
            // changes has to set it.
            QCOMPARE(store.layersChanged(), changedBefore);
        } else {
            store.redoLD();
            QCOMPARE(store.layersChanged(), changedBefore);
        }
        QCOMPARE(store.layerPoint(0, 0, 0), points[i]);
        QCOMPARE(store.layerPoint(0, 1, 0), -1);
    }
    QCOMPARE(results, undoResults);
    QCOMPARE(store.undoCounter(), counter);
}

// Slots remember the channel and layer they were saved from. The arguments of undoLD() do not
// select the target: the second undoLD(1, 1) restores layer 0 of channel 0.
void TestLayerStore::undoAcrossLayers()
{
    SyntheticHost host(2, 2, 100);
    LayerStore store(&host);
    store.resetForRadargram();
    QVERIFY(store.addLayer(0));
    QVERIFY(store.addLayer(1));
    QVERIFY(store.addLayer(1));
    store.prepareUndoLD(0, 0);
    store.setLayerPoint(0, 0, 0, 11);
    store.prepareUndoLD(1, 1);
    store.setLayerPoint(1, 0, 1, 22);
    // Each slot goes back to the layer it was taken from.
    QVERIFY(store.undoLD(1, 1));
    QCOMPARE(store.layerPoint(1, 0, 1), -1);
    QCOMPARE(store.layerPoint(0, 0, 0), 11);
    QVERIFY(!store.undoLD(1, 1));
    QCOMPARE(store.layerPoint(0, 0, 0), -1);
    // A slot whose layer is gone restores nothing (and nothing else in its place).
    store.setLayerPoint(1, 0, 0, 5);
    store.removeLayer(1, 1);
    store.redoLD();
    store.redoLD();
    // Both redo steps are counted although neither changes a point, so the counter moves even when
    // the layer of a slot no longer exists.
    QCOMPARE(store.undoCounter(), 2);
    QCOMPARE(store.layerPoint(1, 0, 0), 5);
    QCOMPARE(store.layerPoint(0, 0, 0), -1);
    QCOMPARE(store.layerCount(1), 1);
    store.resetUndoLD();
    QCOMPARE(store.undoCounter(), 0);
    QCOMPARE(store.undoIndex(), 0);
    QCOMPARE(store.redoIndex(), 0);
    QVERIFY(!store.undoLD(0, 0));
}

// Fixes the wording and order of the debug lines. The index names the next slot and rises with the
// counter. An undo from the newest state first stores the current points, which is what a later
// redo brings back.
void TestLayerStore::undoDebugLines()
{
    SyntheticHost host(1, 2, 100);
    LayerStore store(&host);
    store.resetForRadargram();
    QVERIFY(store.addLayer(0));
    store.prepareUndoLD(0, 0);
    store.undoLD(0, 0);
    store.redoLD();
    QCOMPARE(host.debug, QStringList({
                             "Undo LD preparation (channel=0, layer=0): index=0, counter=0",
                             "Undo LD prepared (channel=0, layer=0): index=1, counter=1",
                             "Before undo LD (channel=0, layer=0): index=1, counter=1",
                             "Store REDO data",
                             "After undo LD (channel=0, layer=0): index=0, counter=0",
                             "Before redo LD: undo index=0, redo index=1",
                             "After redo LD (channel=0, layer=0): undo index=1, redo index=1",
                         }));
}

// Loading another radargram must leave nothing of the old one: layers, undo steps, the copy and an
// active paste all go.
void TestLayerStore::resetForRadargram()
{
    SyntheticHost host(1, 3, 100);
    LayerStore store(&host);
    store.resetForRadargram();
    QVERIFY(store.addLayer(0));
    store.prepareUndoLD(0, 0);
    store.copyLayer(0, 0);
    store.startLayerPaste(0);
    store.resetForRadargram();
    QCOMPARE(store.layerCount(0), 0);
    QCOMPARE(store.undoCounter(), 0);
    QCOMPARE(store.undoIndex(), 0);
    QVERIFY(!store.copyPending());
    QVERIFY(!store.pasteActive());
    // Without a copy source, pasting does nothing, so the count stays at 0.
    store.pasteLayer(0);
    QCOMPARE(store.layerCount(0), 0);
}

// A trace without a position gives (0, 0), whether its number is out of range or the list is too
// short: two positions for three traces leave trace 2 without one.
void TestLayerStore::gpsPoints()
{
    SyntheticHost host(1, 3, 100);
    LayerStore store(&host);
    for (int t = -1; t < 4; ++t)
        QCOMPARE(store.traceGpsPoint(t), QPointF(0, 0));
    store.setTraceGpsPoints({QPointF(55.5, 37.25), QPointF(55.6, 37.3)});
    QCOMPARE(store.traceGpsPoint(1), QPointF(55.6, 37.3));
    QCOMPARE(store.traceGpsPoint(2), QPointF(0, 0));
}

// QColor needs the GUI library but no running GUI application, so the tests work without a
// display.
QTEST_GUILESS_MAIN(TestLayerStore)
#include "tst_layerstore.moc"
