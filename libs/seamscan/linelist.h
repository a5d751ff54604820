#pragma once

#include "gpr_line.h"
#include "growingarray.h"

#include <cstddef>
#include <cstdint>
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
    void activate(GPR_Line *line);
    // Keeps the lines that can still grow at nextTrace or later.
    void pruneActive(int nextTrace);

    // End index of the lines of more than 21 points (switched on for the join pass).
    void setEndIndexing(bool on) { m_endIndexing = on; }
    void endChanged(GPR_Line *line);
    // After following at trace t: lines that grew to t + 1 at this trace leave the index
    // (they move on every trace, and only the lines starting at t could continue them);
    // every other active line is indexed at its end.
    void settleEnds(int t);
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
    bool endsUnchangedSince(int from, int to, uint64_t stamp) const;

    // The reach record of an active line, made empty on first use.
    Reach &reachOf(GPR_Line *line);

    // Lines changed since the last call of clearTouched (first trace of each pass).
    void touch(GPR_Line *line);
    const std::vector<GPR_Line *> &touched() const { return m_touched; }
    void clearTouched();

private:
    std::size_t slotOf(const GPR_Line *line) const;
    void unindexEnd(GPR_Line *line);
    void compactIfSparse();
    void stampBucket(std::size_t bucket);
    void releaseReach(GPR_Line *line);

    GrowingArray<GPR_Line *> m_lines;
    GrowingArray<int32_t> m_starts;
    GrowingArray<uint64_t> m_seqs;
    int m_count = 0;
    uint64_t m_nextSeq = 1;

    std::vector<GPR_Line *> m_active;

    bool m_endIndexing = false;
    std::vector<std::vector<EndEntry>> m_byEnd;
    const std::vector<EndEntry> m_noLines;
    std::vector<std::vector<EndEntry>> m_spareBuckets;
    std::vector<uint64_t> m_usedBuckets; // one bit per end: its bucket holds lines
    std::vector<uint64_t> m_blockStamps; // per 64 ends: stamp of the latest change
    uint64_t m_stamp = 1;

    std::vector<Reach> m_reach;
    std::vector<int32_t> m_freeReach;

    std::vector<GPR_Line *> m_touched;
};
