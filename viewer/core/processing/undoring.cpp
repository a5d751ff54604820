/*
 * Copies both channel buffers of a document to and from a ring of preallocated slots, so that
 * processing steps can be undone, redone or cancelled. A slot is a pair of buffers, so index and
 * redoAt are even and wrap at 2 * ringDepth. The next snapshot goes to the slot at index, count
 * tells how many slots behind it can be returned to, and redoAt marks the newest state. No samples
 * are copied unless usable() accepts the buffers and the document's size.
 */
#include "undoring.h"

#include "processingdocument.h"

#include <cstring>
#include <new>

UndoRing::UndoRing(ProcessingDocument &document) : doc(document) {}

UndoRing::~UndoRing() = default;

bool UndoRing::allocate(int depth, qsizetype valuesPerChannel)
{
    release();
    if (depth < 0)
        depth = 0;
    if (depth > kMaxDepth)
        depth = kMaxDepth;
    if (valuesPerChannel < 0)
        valuesPerChannel = 0;
    values = valuesPerChannel;
    for (int i = 0; i < 2 * depth; ++i) {
        // The extra float keeps the request above zero bytes when there are no samples.
        const std::size_t bytes = (static_cast<std::size_t>(values) + 1) * sizeof(float);
        float *p = static_cast<float *>(HugePageMemory::allocate(bytes));
        if (!p) {
            release();
            return false;
        }
        buffers.emplace_back(p, HugePageMemory::Free{bytes});
    }
    // Set last: release() zeroed the depth, so a failed allocation leaves the ring switched off.
    ringDepth = depth;
    return true;
}

void UndoRing::release()
{
    buffers.clear();
    ringDepth = 0;
    index = redoAt = count = 0;
    snapshotPending = false;
}

void UndoRing::clear()
{
    index = redoAt = count = 0;
    snapshotPending = false;
}

bool UndoRing::usable() const
{
    // The size test keeps the memcpy calls within both sides; the cast comes first so that the
    // product is not computed in int.
    return ringDepth > 0 && buffers.size() == static_cast<std::size_t>(2 * ringDepth)
        && doc.channelData(0) && doc.channelData(1)
        && static_cast<qsizetype>(doc.traceCount()) * doc.sampleCount() == values;
}

void UndoRing::copyIn(int entry)
{
    const std::size_t bytes = static_cast<std::size_t>(values) * sizeof(float);
    std::memcpy(buffers[entry].get(), doc.channelData(0), bytes);
    std::memcpy(buffers[entry + 1].get(), doc.channelData(1), bytes);
}

void UndoRing::copyOut(int entry)
{
    const std::size_t bytes = static_cast<std::size_t>(values) * sizeof(float);
    std::memcpy(doc.channelData(0), buffers[entry].get(), bytes);
    std::memcpy(doc.channelData(1), buffers[entry + 1].get(), bytes);
}

void UndoRing::prepareUndo()
{
    if (!usable())
        return;
    doc.writeDebugLog(QStringLiteral("Undo  preparation: index=%1, counter=%2").arg(index).arg(count));
    // Saved before anything moves, since cancelSnapshot() needs the redo position that is dropped
    // below.
    savedIndex = index;
    savedRedo = redoAt;
    savedCount = count;
    copyIn(index);
    index += 2;
    if (index >= 2 * ringDepth)
        index = 0;
    // A ring of 5 stops at 4, so undoing can't bring index round to redoAt, which would look like
    // nothing to redo.
    if (count < ringDepth - 1)
        ++count;
    doc.writeDebugLog(QStringLiteral("Undo  prepared: index=%1, counter=%2").arg(index).arg(count));
    redoAt = index;
    snapshotPending = true;
}

bool UndoRing::undo()
{
    if (!usable())
        return false;
    snapshotPending = false;
    doc.writeDebugLog(QStringLiteral("Before undo: index=%1, counter=%2").arg(index).arg(count));
    if (count <= 0) {
        // Nothing to go back to; the caller keeps Undo disabled then.
        doc.writeDebugLog(QStringLiteral("After undo: index=%1, counter=%2").arg(index).arg(count));
        return false;
    }
    // Equal indices mean the current samples may be in no slot yet. Otherwise an earlier undo or
    // redo loaded them from the slot at index.
    if (redoAt == index)
        copyIn(index);
    index -= 2;
    if (index < 0)
        index = 2 * ringDepth - 2;
    --count;
    copyOut(index);
    doc.applyGainProfile();
    doc.writeDebugLog(QStringLiteral("After undo: index=%1, counter=%2").arg(index).arg(count));
    return count > 0;
}

void UndoRing::redo()
{
    if (!usable() || redoAt == index)
        return;
    snapshotPending = false;
    doc.writeDebugLog(QStringLiteral("Before redo: undo index=%1, redo index=%2").arg(index).arg(redoAt));
    index += 2;
    if (index >= 2 * ringDepth)
        index = 0;
    copyOut(index);
    ++count;
    doc.applyGainProfile();
    doc.writeDebugLog(QStringLiteral("After redo: undo index=%1, redo index=%2").arg(index).arg(redoAt));
}

bool UndoRing::cancelSnapshot()
{
    if (!snapshotPending || !usable())
        return false;
    snapshotPending = false;
    doc.writeDebugLog(QStringLiteral("Before undo: index=%1, counter=%2").arg(index).arg(count));
    // The snapshot went to the slot the ring pointed at before it; that slot was either free
    // or held the same samples, so putting the ring back as it was loses nothing.
    copyOut(savedIndex);
    // The count is put back rather than lowered by one: on a full ring of 3 the snapshot left it
    // at 2, and subtracting would lose an undo.
    index = savedIndex;
    redoAt = savedRedo;
    count = savedCount;
    doc.writeDebugLog(QStringLiteral("After undo: index=%1, counter=%2").arg(index).arg(count));
    return true;
}
