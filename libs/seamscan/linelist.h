#pragma once

#include "gpr_line.h"
#include "growingarray.h"

class LineStore;

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// An ordered list of owned lines of one kind, in order of creation, with the indexes that keep
// tracking linear in the length of a radargram:
//  - removal leaves a hole that a later compaction closes, so removing is cheap and the order
//    stays the order of creation; while lines are never dropped at the front (post-processing)
//    their first traces rise along the list, so the lines starting in a range of traces are
//    found by binary search;
//  - the active set holds the lines that can still grow without being joined (those ending at
//    or after the current trace, and those still carried on across a gap);
//  - the end index buckets the lines of more than 21 points by their end, for the join pass;
//    every change of a bucket is stamped on its block of 64 ends, so that what a growing line
//    learnt from a range of ends stays usable until one of them changes.
class LineList
{
public:
    // The lines ending within reach of a growing line's start that pass the depth rules of a
    // join with it, as they stood at stamp (see WorkingArea::combineIndexed). Owned by the list
    // while the line is active; a line that leaves the active set or the list drops it.
    struct ReachCandidate
    {
        GPR_Line *line;
        float strength;
        int32_t dt;
        int32_t depthCost;
    };
    struct Reach
    {
        uint64_t stamp = 0; // 0: nothing learnt yet
        int32_t T = 0;
        int32_t start = 0;
        int32_t meanFirst15 = 0;
        int32_t lengthClass = 0;
        std::vector<ReachCandidate> candidates;
    };

    LineList() = default;
    LineList(const LineList &) = delete;
    LineList &operator=(const LineList &) = delete;
    ~LineList();

    // Slots in list order; a removed line leaves nullptr until the next compaction.
    const GrowingArray<GPR_Line *> &lines() const { return m_lines; }
    int size() const { return m_count; }
    // Position of a line among the lines of the list (for the log), -1 when absent.
    int indexOf(const GPR_Line *line) const;

    // Where the lines appended were made; without one they come from new and go with delete.
    void setStore(LineStore *store) { m_store = store; }
    void append(GPR_Line *line);
    // Removes and destroys.
    void destroy(GPR_Line *line);
    // Removes without destroying (the caller deletes it later).
    void detach(GPR_Line *line);
    void destroyAll();

    // First slot whose line starts at or after trace (post-processing order only).
    std::size_t lowerBoundStart(int trace) const;
    int slotStart(std::size_t slot) const { return m_starts[slot]; }
    // Keeps the recorded first trace in step after a line dropped its first point.
    void startChanged(GPR_Line *line);

    // Active set.
    const std::vector<GPR_Line *> &active() const { return m_active; }
    // Per line of the active set: it rides along with another line (see WorkingArea::RideGroup)
    // and is passed over by following and by the join pass, without being read.
    const std::vector<uint8_t> &riding() const { return m_riding; }
    void setRidingAt(std::size_t activeIndex, bool on) { m_riding[activeIndex] = on ? 1 : 0; }
    void setRiding(const GPR_Line *line, bool on);
    void activate(GPR_Line *line);
    // Keeps the lines that can still grow at nextTrace or later.
    void pruneActive(int nextTrace);
    // The same, looking only at the lines that may have stopped growing at the trace being
    // added: those told by mayEnd (the caller's visit of the active set: the lines that took
    // no point), and those activated since the last prune. Every other active line grew.
    void mayEnd(GPR_Line *line) { m_mayEnd.push_back(line); }
    void pruneMayEnd(int nextTrace);

    // End index of the lines of more than 21 points (switched on for the join pass).
    void setEndIndexing(bool on) { m_endIndexing = on; }
    void endChanged(GPR_Line *line);
    // After following at trace t: lines that grew to t + 1 at this trace leave the index
    // (they move on every trace, and only the lines starting at t could continue them);
    // every other active line is indexed at its end.
    void settleEnds(int t);
    // The same for a line that took a point by following at trace t (and was touched then).
    void settleGrown(GPR_Line *line, int t)
    {
        if (line->indexedEnd < 0)
            return;
        settleEnd(line, t);
    }
    // The same for one active line, as soon as it is followed at trace t.
    void settleEnd(GPR_Line *line, int t)
    {
        if (!m_endIndexing || line->length <= 21)
            return;
        // Most lines grew at this trace and are not indexed: nothing to do for them.
        if (line->touched && line->end == t + 1) {
            if (line->indexedEnd >= 0)
                unindexEnd(line);
        } else if (line->indexedEnd != line->end) {
            endChanged(line);
        }
    }
    struct EndEntry
    {
        GPR_Line *line;
        GPR_Line::JoinKey key;
    };
    const std::vector<EndEntry> &linesEndingAt(int end) const
    {
        if (end < 0 || static_cast<std::size_t>(end) >= m_byEnd.size())
            return m_noLines;
        return m_byEnd[static_cast<std::size_t>(end)];
    }
    // The first end at or after from that has lines of more than 21 points (INT_MAX when none).
    int nextIndexedEnd(int from) const;
    // Stamp of the latest change of the end index, and whether the buckets from .. to are
    // unchanged since stamp (judged by blocks of 64 ends, so a change nearby counts too).
    uint64_t endIndexStamp() const { return m_stamp; }
    bool endsUnchangedSince(int from, int to, uint64_t stamp) const
    {
        if (to < 0)
            return true;
        const std::size_t first = static_cast<std::size_t>(from > 0 ? from : 0) / 64;
        std::size_t last = static_cast<std::size_t>(to) / 64 + 1;
        if (last > m_blockStamps.size())
            last = m_blockStamps.size();
        for (std::size_t b = first; b < last; ++b)
            if (m_blockStamps[b] > stamp)
                return false;
        return true;
    }

    // Quiet lines. A growing line whose reach record stands and holds no candidate, and whose
    // reach lies among old ends, would be weighed again on every trace only to find the same;
    // it is marked with the list's quiet epoch instead, and left alone until the epoch moves
    // on: when the depth tolerance changes (the join pass's part), or when an old end changes
    // (a bucket of an old block is stamped). A block is old once its last end lies more than 64
    // traces before the trace being added; a line that leaves the active set is quiet no more.
    uint32_t quietEpoch() const { return m_quietEpoch; }
    void newQuietEpoch();
    bool isOldBlock(int block) const { return block >= 0 && (int64_t(block) + 2) * 64 <= m_trace; }
    bool isQuiet(const GPR_Line *line) const { return line->quietEpoch == m_quietEpoch; }
    void setQuiet(GPR_Line *line) { line->quietEpoch = m_quietEpoch; }

    // The reach record of an active line, made empty on first use.
    Reach &reachOf(GPR_Line *line)
    {
        if (line->reachSlot < 0)
            newReach(line);
        return m_reach[static_cast<std::size_t>(line->reachSlot)];
    }

    // Marks a line changed since the last call of clearTouched (first trace of each pass).
    // In the indexed build every line that takes a point at a trace is active, and so is
    // every line made there: the join pass finds them among the active lines, and clears
    // their marks as it screens them.
    void touch(GPR_Line *line)
    {
        if (m_endIndexing)
            line->touched = true;
    }
    // Clears the marks of every line of the list.
    void clearTouched();

private:
    std::size_t slotOf(const GPR_Line *line) const;
    void unindexEnd(GPR_Line *line);
    void compactIfSparse();
    void stampBucket(std::size_t bucket);
    void releaseReach(GPR_Line *line);
    void newReach(GPR_Line *line);

    void dispose(GPR_Line *line);

    LineStore *m_store = nullptr;
    GrowingArray<GPR_Line *> m_lines;
    GrowingArray<int32_t> m_starts;
    GrowingArray<uint64_t> m_seqs;
    int m_count = 0;
    uint64_t m_nextSeq = 1;

    std::vector<GPR_Line *> m_active;
    std::vector<uint64_t> m_activeSeqs; // beside m_active: their creation numbers
    std::vector<uint8_t> m_riding;      // beside m_active
    std::vector<GPR_Line *> m_mayEnd; // see pruneMayEnd
    std::vector<GPR_Line *> m_ended;

    bool m_endIndexing = false;
    // The buckets by end, in blocks that never move, from the pool of growing_block: one vector
    // of them, doubled as a channel grows, was copied into fresh memory again and again.
    class EndBuckets
    {
    public:
        using Bucket = std::vector<EndEntry>;
        EndBuckets() = default;
        EndBuckets(const EndBuckets &) = delete;
        EndBuckets &operator=(const EndBuckets &) = delete;
        ~EndBuckets() { clear(); }
        std::size_t size() const { return m_blocks.size() * kBlock; }
        Bucket &operator[](std::size_t i) { return m_blocks[i / kBlock][i % kBlock]; }
        const Bucket &operator[](std::size_t i) const { return m_blocks[i / kBlock][i % kBlock]; }
        void ensure(std::size_t n)
        {
            while (size() < n) {
                std::size_t bytes = kBlock * sizeof(Bucket);
                auto *block = static_cast<Bucket *>(growing_block::poolTake(bytes));
                std::uninitialized_value_construct_n(block, kBlock);
                m_blocks.push_back(block);
            }
        }
        void clear()
        {
            for (Bucket *block : m_blocks) {
                std::destroy_n(block, kBlock);
                growing_block::poolGive(block, kBlock * sizeof(Bucket));
            }
            m_blocks.clear();
        }

    private:
        static constexpr std::size_t kBlock = 4096;
        std::vector<Bucket *> m_blocks;
    };
    EndBuckets m_byEnd;
    const std::vector<EndEntry> m_noLines{};
    std::vector<std::vector<EndEntry>> m_spareBuckets;
    std::vector<uint64_t> m_usedBuckets; // one bit per end: its bucket holds lines
    std::vector<uint64_t> m_blockStamps; // per 64 ends: stamp of the latest change
    uint64_t m_stamp = 1;
    uint32_t m_quietEpoch = 1; // 0: no line is ever quiet in it
    int32_t m_trace = 0;       // the trace being added (from the prunes of the previous one)

    std::vector<Reach> m_reach;
    std::vector<int32_t> m_freeReach;

};
