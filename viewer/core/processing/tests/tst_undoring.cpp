/*
 * Plays scripted operations on an UndoRing and checks after each one both the ring's counters and
 * the samples in the two channel buffers. A table row holds an operation string and one expected
 * entry per operation, and a single loop runs them, so a new case needs only a new row. Separate
 * tests cover the debug text, a document with one channel, an allocation that fails and a ring
 * that was never allocated. Each test declares its document before its ring, because the ring
 * keeps a reference to it.
 */
#include "memorydocument.h"
#include "undoring.h"

#include <QTemporaryDir>
#include <QtTest>

// Each state of the radargram is a number k: channel 0 holds k everywhere, channel 1 100 + k.
// The scripts below use S (snapshot, then a step that makes the next state), U (undo), R
// (redo) and C (snapshot, a step that is half done, then cancel). After each operation the
// expected ring is written "index,redo,count,state".
class TestUndoRing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sequences_data();
    void sequences();
    void debugLines();
    void oneChannelCopiesBoth();
    void failedAllocationSwitchesUndoOff();
    void nothingBeforeTheFirstAllocation();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestUndoRing::init()
{
    // Qt Test calls this before each test function and each data row; assigning the new pointer
    // removes the previous directory.
    dir = std::make_unique<QTemporaryDir>();
}

void TestUndoRing::sequences_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QStringList>("expected");

    // The worked sequence: two steps, two undos, two redos.
    QTest::newRow("depth 5 worked sequence")
        << 5 << "S S U U R R"
        << QStringList{"2,2,1,1", "4,4,2,2", "2,4,1,1", "0,4,0,0", "2,4,1,1", "4,4,2,2"};
    // The fifth snapshot wraps index from 8 to 0 and the sixth overwrites slot 0 (state 0) with
    // state 5. The first undo then saves state 6 in slot 2, over state 1, so four undos reach back
    // to state 2 and no further.
    QTest::newRow("depth 5 six snapshots wrap, four undos")
        << 5 << "S S S S S S U U U U"
        << QStringList{"2,2,1,1", "4,4,2,2", "6,6,3,3", "8,8,4,4", "0,0,4,5", "2,2,4,6",
                       "0,2,3,5", "8,2,2,4", "6,2,1,3", "4,2,0,2"};
    // The undo leaves redo at 4. The new snapshot, taken at index 2, moves both to 4, so state 2
    // is out of reach; the new state is 3 because numbers are not reused.
    QTest::newRow("undo then a new step drops redo")
        << 5 << "S S U S"
        << QStringList{"2,2,1,1", "4,4,2,2", "2,4,1,1", "4,4,2,3"};
    // With one slot the index wraps from 2 to 0 at once, and the count is limited to depth - 1 =
    // 0.
    QTest::newRow("depth 1 never undoes")
        << 1 << "S S S U"
        << QStringList{"0,0,0,1", "0,0,0,2", "0,0,0,3", "0,0,0,3"};
    QTest::newRow("depth 0 does nothing")
        << 0 << "S U R"
        << QStringList{"0,0,0,1", "0,0,0,1", "0,0,0,1"};
    // The undo saves state 2 in slot 0, over state 0, so only one of the two steps can be undone.
    QTest::newRow("depth 2 counts to 1")
        << 2 << "S S U R"
        << QStringList{"2,2,1,1", "0,0,1,2", "2,0,0,1", "0,0,1,2"};

    // Cancel right after the snapshot puts data and ring back as they were.
    QTest::newRow("cancel on a fresh ring")
        << 5 << "C" << QStringList{"0,0,0,0"};
    QTest::newRow("cancel after two steps")
        << 5 << "S S C U"
        << QStringList{"2,2,1,1", "4,4,2,2", "4,4,2,2", "2,4,1,1"};
    QTest::newRow("cancel with depth 1 keeps count 0")
        << 1 << "S C C S"
        << QStringList{"0,0,0,1", "0,0,0,1", "0,0,0,1", "0,0,0,2"};
    // The cancelled snapshot lands in slot 0, over state 0, which was already out of reach with
    // count 2. Both remaining undos still find states 2 and 1 in slots 4 and 2.
    QTest::newRow("cancel on a full ring keeps every undo")
        << 3 << "S S S C U U"
        << QStringList{"2,2,1,1", "4,4,2,2", "0,0,2,3", "0,0,2,3", "4,0,1,2", "2,0,0,1"};
    // The snapshot writes state 1 to slot 2, which holds it already, and cancel sets redo back to
    // 4, where state 2 still lies.
    QTest::newRow("cancel after an undo keeps the redo chain")
        << 5 << "S S U C R"
        << QStringList{"2,2,1,1", "4,4,2,2", "2,4,1,1", "2,4,1,1", "4,4,2,2"};
}

void TestUndoRing::sequences()
{
    QFETCH(int, depth);
    QFETCH(QString, ops);
    QFETCH(QStringList, expected);

    const int traces = 4, samples = 3;
    MemoryDocument doc(2, traces, samples, dir->filePath("VX.cfg"));
    UndoRing ring(doc);
    QVERIFY(ring.allocate(depth, traces * samples));
    QCOMPARE(ring.depth(), depth);

    int state = 0;
    int next = 1;
    doc.fill(0, 100);
    const QStringList steps = ops.split(' ', Qt::SkipEmptyParts);
    // expected is indexed by step below, so a row with unequal lengths must stop here.
    QCOMPARE(steps.size(), expected.size());
    for (int i = 0; i < steps.size(); ++i) {
        const QString &op = steps[i];
        if (op == "S") {
            ring.prepareUndo();
            state = next++;
            doc.fill(state, 100 + state);
        } else if (op == "U") {
            const bool more = ring.undo();
            QCOMPARE(more, ring.undoCount() > 0);
        } else if (op == "R") {
            ring.redo();
        } else if (op == "C") {
            ring.prepareUndo();
            QCOMPARE(ring.canCancel(), depth > 0);
            // Half of the samples of a step that is then cancelled.
            std::fill(doc.data[0].begin(), doc.data[0].begin() + 5, 999.0f);
            const bool restored = ring.cancelSnapshot();
            QCOMPARE(restored, depth > 0);
            if (!restored) // without undo the caller may not offer Cancel at all
                doc.fill(state, 100 + state);
            QVERIFY(!ring.canCancel());
        }
        const QStringList want = expected[i].split(',');
        const QString where = QStringLiteral("after op %1 (%2)").arg(i).arg(op);
        QVERIFY2(ring.undoIndex() == want[0].toInt(), qPrintable(where + " index " + QString::number(ring.undoIndex())));
        QVERIFY2(ring.redoIndex() == want[1].toInt(), qPrintable(where + " redo " + QString::number(ring.redoIndex())));
        QVERIFY2(ring.undoCount() == want[2].toInt(), qPrintable(where + " count " + QString::number(ring.undoCount())));
        QVERIFY2(ring.undoCount() >= 0, qPrintable(where));
        const float value = want[3].toFloat();
        // Exact comparison works because the states are small whole numbers, which float
        // represents exactly.
        for (float v : doc.data[0])
            QVERIFY2(v == value, qPrintable(where + " channel 0 holds " + QString::number(v)));
        for (float v : doc.data[1])
            QVERIFY2(v == 100 + value, qPrintable(where + " channel 1 holds " + QString::number(v)));
        QCOMPARE(ring.canRedo(), ring.redoIndex() != ring.undoIndex());
    }
}

void TestUndoRing::debugLines()
{
    MemoryDocument doc(1, 2, 2, dir->filePath("VX.cfg"));
    UndoRing ring(doc);
    QVERIFY(ring.allocate(5, 4));
    ring.prepareUndo();
    ring.undo();
    ring.redo();
    QCOMPARE(doc.debugLines,
             (QStringList{"Undo  preparation: index=0, counter=0", "Undo  prepared: index=2, counter=1",
                          "Before undo: index=2, counter=1", "After undo: index=0, counter=0",
                          "Before redo: undo index=0, redo index=2", "After redo: undo index=2, redo index=2"}));
    // Undo and redo rebuild the gained copy; the snapshot does not.
    QCOMPARE(doc.gainRebuilds, 2);
}

// Even with one channel the ring copies the second buffer, so its 7 must come back after the step
// wrote 8 over it.
void TestUndoRing::oneChannelCopiesBoth()
{
    MemoryDocument doc(1, 3, 5, dir->filePath("VX.cfg"));
    UndoRing ring(doc);
    QVERIFY(ring.allocate(3, 15));
    doc.fill(1, 7); // whatever the loader left in the second buffer
    ring.prepareUndo();
    doc.fill(2, 8);
    ring.undo();
    QCOMPARE(doc.data[0], std::vector<float>(15, 1.0f));
    QCOMPARE(doc.data[1], std::vector<float>(15, 7.0f));
}

void TestUndoRing::failedAllocationSwitchesUndoOff()
{
    MemoryDocument doc(2, 3, 5, dir->filePath("VX.cfg"));
    UndoRing ring(doc);
    QVERIFY(!ring.allocate(5, qsizetype(1) << 45)); // more than the address space
    QCOMPARE(ring.depth(), 0);
    doc.fill(3, 4);
    ring.prepareUndo();
    QVERIFY(!ring.undo());
    QCOMPARE(ring.undoCount(), 0);
    QCOMPARE(doc.data[0], std::vector<float>(15, 3.0f));
}

void TestUndoRing::nothingBeforeTheFirstAllocation()
{
    MemoryDocument doc(2, 3, 5, dir->filePath("VX.cfg"));
    UndoRing ring(doc);
    // depth() already reports 5, yet no buffer exists: usable() compares 0 buffers with 10, so the
    // calls below return before they log anything.
    QCOMPARE(ring.depth(), UndoRing::kMaxDepth);
    ring.prepareUndo();
    QVERIFY(!ring.canCancel());
    QVERIFY(!ring.undo());
    QCOMPARE(ring.undoIndex(), 0);
    QVERIFY(doc.debugLines.isEmpty());
}

QTEST_GUILESS_MAIN(TestUndoRing)
#include "tst_undoring.moc"
