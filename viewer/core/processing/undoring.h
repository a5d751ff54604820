#pragma once

#include "hugepagememory.h"

#include <QtGlobal>

#include <memory>
#include <vector>

class ProcessingDocument;

// The undo ring of the radargram's working samples.
//
// Before a step changes the samples, the step calls prepareUndo(): both channel buffers are
// copied whole into the next slot, the redo chain is dropped, and the number of steps that can
// be undone grows up to depth - 1 (one slot is always kept for the state that a redo returns
// to). undo() goes back one step (first saving the current samples when no undo has happened
// since the last snapshot, so that redo can return to them); redo() goes forward again. Each
// of them rebuilds the document's gained copy.
//
// A step that is cancelled after its own snapshot calls cancelSnapshot() instead of undo():
// the samples come back from that snapshot and the ring returns to its state before the
// snapshot, so the count never falls below 0 (also with a single slot) and no redo leads to
// half-processed samples. A step may offer Cancel only while canCancel() is true.
//
// The memory for the snapshots is reserved by allocate() when a radargram is loaded, never
// during processing. With depth 0, or before the first allocate(), everything is a no-op.
class UndoRing
{
public:
    static constexpr int kMaxDepth = 5;

    explicit UndoRing(ProcessingDocument &document);
    ~UndoRing();

    // Reserves depth buffers of two channels of valuesPerChannel floats and empties the ring.
    // On a failed allocation every slot is released, the depth becomes 0 and false is returned.
    bool allocate(int depth, qsizetype valuesPerChannel);
    void release();
    // Forgets every snapshot but keeps the memory (the samples changed in a way that no
    // snapshot can follow).
    void clear();

    void prepareUndo();
    // Returns true when a further undo is possible.
    bool undo();
    void redo();
    // Restores the samples from the snapshot that the last prepareUndo() stored.
    bool cancelSnapshot();
    bool canCancel() const { return snapshotPending; }
    // The step that took the last snapshot has finished: it can no longer be cancelled.
    void keepSnapshot() { snapshotPending = false; }

    int depth() const { return ringDepth; }
    int undoIndex() const { return index; }
    int redoIndex() const { return redoAt; }
    int undoCount() const { return count; }
    bool canUndo() const { return count > 0; }
    bool canRedo() const { return redoAt != index; }

private:
    bool usable() const;
    void copyIn(int entry);
    void copyOut(int entry);

    ProcessingDocument &doc;
    // Entry 2k channel 0, 2k + 1 channel 1; huge-page backed like the channels they copy.
    std::vector<std::unique_ptr<float[], HugePageMemory::Free>> buffers;
    qsizetype values = 0;
    int ringDepth = kMaxDepth;
    int index = 0;
    int redoAt = 0;
    int count = 0;

    // The ring before the last snapshot, while that snapshot is the last thing that happened.
    bool snapshotPending = false;
    int savedIndex = 0;
    int savedRedo = 0;
    int savedCount = 0;
};
