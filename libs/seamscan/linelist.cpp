/*
 * Keeps lines in creation order, with an active set and an index of lines by their end. append
 * gives each line a rising number, so the slots and the active set stay sorted and are searched by
 * it. Arrays that share a position (m_lines with m_starts and m_seqs, m_active with m_activeSeqs
 * and m_riding) have to change together. The prunes take lines out of the active set but leave
 * them in the list and the end index, while detach takes a line out of all three. Changes of the
 * end index are stamped, which outdates what growing lines learnt from it.
 */
#include "linelist.h"

#include "linestore.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace {

// Lower bound in a sorted array whose searches mostly ask for recent (large) values: gallop
// back from the end first, so that the search stays in the recently written part of a long
// array.
template<typename Array, typename T>
size_t lowerBoundFromBack(const Array &sorted, T value)
{
    // Everything at hi and beyond is known to be at least value. With 100 values and the answer at
    // 90, the probes are 99, 97, 93 and 85; the one at 85 is the first below value, so 85 to 92
    // are searched.
    size_t hi = sorted.size();
    size_t step = 1;
    while (hi > 0) {
        const size_t probe = hi > step ? hi - step : 0;
        if (sorted[probe] < value) {
            const auto it = std::lower_bound(sorted.begin() + static_cast<std::ptrdiff_t>(probe),
                                             sorted.begin() + static_cast<std::ptrdiff_t>(hi), value);
            return static_cast<size_t>(it - sorted.begin());
        }
        hi = probe;
        step *= 2;
    }
    // Even the first value is not below value, or the array is empty.
    return 0;
}

} // namespace

// Lines of a store are destroyed in place, so the store has to outlive the lines held here.
LineList::~LineList()
{
    destroyAll();
}

// Holes are not counted: with slots A, hole, B the index of B is 1, though its slot is 2.
int LineList::indexOf(const GPR_Line *line) const
{
    int index = 0;
    for (const GPR_Line *l : m_lines) {
        if (!l)
            continue;
        if (l == line)
            return index;
        ++index;
    }
    return -1;
}

// The line's start must be set before, as it is recorded here. The line is neither activated nor
// indexed by its end.
void LineList::append(GPR_Line *line)
{
    line->seq = m_nextSeq++;
    m_lines.push_back(line);
    m_starts.push_back(line->start);
    m_seqs.push_back(line->seq);
    ++m_count;
}

size_t LineList::slotOf(const GPR_Line *line) const
{
    // The lines removed are mostly recent ones.
    return lowerBoundFromBack(m_seqs, line->seq);
}

void LineList::destroy(GPR_Line *line)
{
    const size_t slot = slotOf(line);
    // A line that is not in this list must not be disposed of, and detach does not tell whether it
    // found it.
    if (slot >= m_lines.size() || m_lines[slot] != line)
        return;
    // Must come before dispose, since it reads the line's number, flags and index positions.
    detach(line);
    dispose(line);
}

void LineList::dispose(GPR_Line *line)
{
    if (m_store)
        m_store->destroy(line);
    else
        delete line;
}

void LineList::detach(GPR_Line *line)
{
    const size_t slot = slotOf(line);
    if (slot >= m_lines.size() || m_lines[slot] != line)
        return;
    if (line->active) {
        // The active set is in order of creation; the lines detached are mostly recent ones.
        const auto at = std::lower_bound(m_activeSeqs.begin(), m_activeSeqs.end(), line->seq) - m_activeSeqs.begin();
        // The position needs no check, because an active line is in the set.
        m_riding.erase(m_riding.begin() + at);
        m_activeSeqs.erase(m_activeSeqs.begin() + at);
        m_active.erase(m_active.begin() + at);
        line->active = false;
    }
    if (!m_mayEnd.empty()) {
        const auto it = std::find(m_mayEnd.begin(), m_mayEnd.end(), line);
        if (it != m_mayEnd.end())
            m_mayEnd.erase(it);
    }
    releaseReach(line);
    unindexEnd(line);
    // m_starts and m_seqs keep their values for the hole, so both stay sorted for the binary
    // searches.
    m_lines[slot] = nullptr;
    --m_count;
    compactIfSparse();
}

void LineList::destroyAll()
{
    for (GPR_Line *l : m_lines) {
        if (!l)
            continue;
        if (m_store)
            l->~GPR_Line(); // its memory goes with the store's
        else
            delete l;
    }
    m_lines.clear();
    m_starts.clear();
    m_seqs.clear();
    m_count = 0;
    m_active.clear();
    m_activeSeqs.clear();
    m_riding.clear();
    m_mayEnd.clear();
    m_byEnd.clear();
    m_spareBuckets.clear();
    m_usedBuckets.clear();
    m_blockStamps.clear();
    m_reach.clear();
    m_freeReach.clear();
}

void LineList::compactIfSparse()
{
    const size_t holes = m_lines.size() - static_cast<size_t>(m_count);
    // With 100 live lines, 99 holes are left alone and 100 are closed. The slots walked are at
    // most twice the holes, so the removals pay for the walk. Slot numbers held across a removal
    // may be stale afterwards.
    if (holes < 64 || holes < static_cast<size_t>(m_count))
        return;
    size_t out = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (!m_lines[i])
            continue;
        m_lines[out] = m_lines[i];
        m_starts[out] = m_starts[i];
        m_seqs[out] = m_seqs[i];
        ++out;
    }
    m_lines.resize(out);
    m_starts.resize(out);
    m_seqs.resize(out);
}

// The slot found may be a hole, and equals the number of slots when no line starts that late.
size_t LineList::lowerBoundStart(int trace) const
{
    // Searches mostly ask for recent traces.
    return lowerBoundFromBack(m_starts, trace);
}

void LineList::startChanged(GPR_Line *line)
{
    const size_t slot = slotOf(line);
    if (slot < m_lines.size() && m_lines[slot] == line)
        m_starts[slot] = line->start;
}

void LineList::setRiding(const GPR_Line *line, bool on)
{
    // By the creation numbers kept beside the active set: the lines themselves lie all over
    // the heap.
    const size_t at = static_cast<size_t>(std::lower_bound(m_activeSeqs.begin(), m_activeSeqs.end(), line->seq)
                                          - m_activeSeqs.begin());
    if (at < m_active.size() && m_active[at] == line)
        m_riding[at] = on ? 1 : 0;
}

void LineList::activate(GPR_Line *line)
{
    if (line->active)
        return;
    line->active = true;
    m_mayEnd.push_back(line);
    // Mostly new lines, which come last; a joined line goes back to its place.
    if (m_active.empty() || m_activeSeqs.back() < line->seq) {
        m_active.push_back(line);
        m_activeSeqs.push_back(line->seq);
        m_riding.push_back(0);
        return;
    }
    // With active numbers 3, 7 and 9, a line numbered 5 goes to position 1.
    const auto at = std::upper_bound(m_activeSeqs.begin(), m_activeSeqs.end(), line->seq) - m_activeSeqs.begin();
    m_riding.insert(m_riding.begin() + at, uint8_t(0));
    m_activeSeqs.insert(m_activeSeqs.begin() + at, line->seq);
    m_active.insert(m_active.begin() + at, line);
}

namespace {

// The second test ignores nextTrace: a line of 51 points ending at 198 stays with realEnd 181 (a
// gap of 17) and stops with 180.
bool keepActive(const GPR_Line *l, int nextTrace)
{
    return l->end >= nextTrace || (l->length > 50 && l->end - l->realEnd <= 17);
}

} // namespace

void LineList::pruneActive(int nextTrace)
{
    // m_trace never goes back, so a block of ends once old stays old.
    if (nextTrace > m_trace)
        m_trace = nextTrace;
    // The whole set is examined below, so the noted lines need no second look.
    m_mayEnd.clear();
    size_t out = 0;
    for (size_t i = 0; i < m_active.size(); ++i) {
        GPR_Line *l = m_active[i];
        if (keepActive(l, nextTrace)) {
            m_riding[out] = m_riding[i];
            m_activeSeqs[out] = m_activeSeqs[i];
            m_active[out++] = l;
        } else {
            l->active = false;
            releaseReach(l);
        }
    }
    m_active.resize(out);
    m_activeSeqs.resize(out);
    m_riding.resize(out);
}

void LineList::pruneMayEnd(int nextTrace)
{
    if (nextTrace > m_trace)
        m_trace = nextTrace;
    m_ended.clear();
    for (GPR_Line *l : m_mayEnd) {
        // A line noted twice is inactive by its second turn, so m_ended holds it once, as the
        // matching below needs.
        if (!l->active || keepActive(l, nextTrace))
            continue;
        l->active = false;
        releaseReach(l);
        m_ended.push_back(l);
    }
    m_mayEnd.clear();
    if (m_ended.empty())
        return;
    // Out of the active set without visiting the lines that stay: both are in creation order,
    // and the lines that stop are mostly young ones, near the end.
    auto bySeq = [](const GPR_Line *a, const GPR_Line *b) { return a->seq < b->seq; };
    std::sort(m_ended.begin(), m_ended.end(), bySeq);
    size_t out = static_cast<size_t>(std::lower_bound(m_activeSeqs.begin(), m_activeSeqs.end(), m_ended.front()->seq)
                                     - m_activeSeqs.begin());
    size_t k = 0;
    for (size_t i = out; i < m_active.size(); ++i) {
        GPR_Line *l = m_active[i];
        if (k < m_ended.size() && l == m_ended[k]) {
            ++k;
        } else {
            m_riding[out] = m_riding[i];
            m_activeSeqs[out] = m_activeSeqs[i];
            m_active[out++] = l;
        }
    }
    m_active.resize(out);
    m_activeSeqs.resize(out);
    m_riding.resize(out);
}

void LineList::endChanged(GPR_Line *line)
{
    // Every change of a line moves its end, so the entry's key is rebuilt with the bucket.
    if (!m_endIndexing || line->length <= 21 || line->indexedEnd == line->end)
        return;
    // Has to run before indexedEnd and indexedPos are overwritten, as they locate the old entry.
    unindexEnd(line);
    if (line->end < 0)
        return;
    const size_t bucket = static_cast<size_t>(line->end);
    m_byEnd.ensure(bucket + 1);
    std::vector<EndEntry> &entries = m_byEnd[bucket];
    if (m_usedBuckets.size() <= bucket / 64)
        m_usedBuckets.resize(bucket / 64 + 64, 0);
    // End 200 is bit 8 of word 3.
    m_usedBuckets[bucket / 64] |= uint64_t(1) << (bucket % 64);
    stampBucket(bucket);
    if (entries.capacity() == 0 && !m_spareBuckets.empty()) {
        entries = std::move(m_spareBuckets.back());
        m_spareBuckets.pop_back();
    }
    // Taken before the push, so it is the position the new entry gets.
    line->indexedPos = static_cast<int32_t>(entries.size());
    entries.push_back(EndEntry{line, line->joinKey()});
    line->indexedEnd = line->end;
}

void LineList::settleEnds(int t)
{
    if (!m_endIndexing)
        return;
    for (GPR_Line *line : m_active)
        settleEnd(line, t);
}

void LineList::unindexEnd(GPR_Line *line)
{
    if (line->indexedEnd < 0)
        return;
    std::vector<EndEntry> &bucket = m_byEnd[static_cast<size_t>(line->indexedEnd)];
    stampBucket(static_cast<size_t>(line->indexedEnd));
    const size_t pos = static_cast<size_t>(line->indexedPos);
    if (pos < bucket.size() && bucket[pos].line == line) {
        // The last entry fills the gap, so removal needs no shifting but the order in a bucket is
        // not kept: A, B, C without A becomes C, B.
        bucket[pos] = bucket.back();
        bucket[pos].line->indexedPos = static_cast<int32_t>(pos);
        bucket.pop_back();
    }
    if (bucket.empty()) {
        const size_t b = static_cast<size_t>(line->indexedEnd);
        m_usedBuckets[b / 64] &= ~(uint64_t(1) << (b % 64));
    }
    if (bucket.empty() && bucket.capacity() > 0) {
        // Live lines move to the next bucket on every trace: reuse the storage they leave.
        m_spareBuckets.push_back(std::move(bucket));
        // Leaves the bucket with no capacity, which is how endChanged knows to take a spare one.
        bucket = std::vector<EndEntry>();
    }
    line->indexedEnd = -1;
    line->indexedPos = -1;
}

int LineList::nextIndexedEnd(int from) const
{
    if (from < 0)
        from = 0;
    size_t word = static_cast<size_t>(from) / 64;
    if (word >= m_usedBuckets.size())
        return INT_MAX;
    // Drops the ends before from: for 200, bits 0 to 7 of word 3 are masked out. Later words are
    // taken whole.
    uint64_t bits = m_usedBuckets[word] & (~uint64_t(0) << (static_cast<size_t>(from) % 64));
    for (;;) {
        if (bits)
            return static_cast<int>(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
        if (++word >= m_usedBuckets.size())
            return INT_MAX;
        bits = m_usedBuckets[word];
    }
}

void LineList::stampBucket(size_t bucket)
{
    if (m_blockStamps.size() <= bucket / 64)
        m_blockStamps.resize(std::max(bucket / 64 + 64, m_blockStamps.size() * 2), 0);
    // The counter is shared by all blocks, so a record made at stamp s is outdated by any block
    // stamped above s.
    m_blockStamps[bucket / 64] = ++m_stamp;
    // Block 2 holds ends 128 to 191 and is old once m_trace reaches 256. Quiet lines rely on such
    // ends staying as they are.
    if (isOldBlock(static_cast<int>(bucket / 64)))
        newQuietEpoch();
}

void LineList::newQuietEpoch()
{
    if (++m_quietEpoch == 0) {
        // After 2^32 epochs a line may still hold an old one: none is quiet any more.
        for (GPR_Line *l : m_active)
            l->quietEpoch = 0;
        m_quietEpoch = 1;
    }
}

void LineList::newReach(GPR_Line *line)
{
    if (m_freeReach.empty()) {
        line->reachSlot = static_cast<int32_t>(m_reach.size());
        // May move the records, so a reference from reachOf must not be kept while another line
        // gets its first record.
        m_reach.emplace_back();
    } else {
        line->reachSlot = m_freeReach.back();
        m_freeReach.pop_back();
    }
    Reach &r = m_reach[static_cast<size_t>(line->reachSlot)];
    r.stamp = 0;
    // A reused record keeps the storage of its candidates.
    r.candidates.clear();
}

void LineList::releaseReach(GPR_Line *line)
{
    if (line->reachSlot < 0)
        return;
    m_freeReach.push_back(line->reachSlot);
    line->reachSlot = -1;
    // The current epoch is never 0, so the line no longer counts as quiet.
    line->quietEpoch = 0;
}

void LineList::clearTouched()
{
    for (GPR_Line *l : m_lines)
        if (l)
            l->touched = false;
}
