/*
 * Links the extrema of successive traces into lines and lets chosen lines stand for layers.
 * addTrace conditions a trace, extends the lines with its extrema, starts lines on those left over
 * and, with realTime off, joins broken lines. Until that is done xTrace is the number of the trace
 * in work; afterwards it is the count, so queries ask about xTrace - 1. With realTime on, a layer
 * is a number set on a live line that pointerlineLayers refers to; with it off, linesLayers owns
 * separate copies. A line must leave pointerlineLayers before it is destroyed.
 */
#include "workingarea.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <sstream>

namespace {

// Joins reach at most this many traces past a line's last trace: the cost of a join is at
// least the distance in traces, and a cost of 35 or more is refused.
constexpr int joinReach = 34;

std::string text(const char *a, int x, const char *b, int y)
{
    std::ostringstream s;
    s << a << x << b << y;
    return s.str();
}

} // namespace

WorkingArea::WorkingArea(bool realTime_, bool debug, int areaID_, const std::string &logFolder)
    : areaID(areaID_)
    , _debug(debug)
    , realTime(realTime_)
{
    // The log is opened only in debug mode with a folder given; otherwise the calls to m_log find
    // no open file, which is why costly messages are built behind m_log.on().
    if (_debug && !logFolder.empty())
        m_log.open(SeamLog::joinPath(logFolder, "seamTrackerLogArea" + std::to_string(areaID) + ".txt"));
    m_log.l("WorkingArea constructor realTime=", realTime ? 1 : 0);
    m_log.l("WorkingArea constructor _debug=", _debug ? 1 : 0);
    // Joins happen after the fact only; the end index serves them alone.
    linesMax.setEndIndexing(!realTime);
    linesMin.setEndIndexing(!realTime);
}

WorkingArea::~WorkingArea()
{
    m_log.l("\nDESTRUCTOR");
    m_log.l("delete linesLayers");
    // The layers here are copies owned by this vector, so they are deleted. pointerlineLayers
    // refers to lines that belong to linesMax and linesMin, so it is merely cleared, before
    // destroyAll takes those lines away.
    for (GPR_Line *l : linesLayers)
        delete l;
    m_log.l("clear linesLayers");
    linesLayers.clear();
    pointerlineLayers.clear();
    m_log.l("delete linesMax");
    linesMax.destroyAll();
    m_log.l("clear linesMax");
    m_log.l("delete linesMin");
    linesMin.destroyAll();
    m_log.l("clear linesMin");
    // These blocks held joined lines whose destructor has already run in releaseJoined. They are
    // raw memory by now, so a delete expression, which would run the destructor a second time,
    // must not be used on them.
    for (void *memory : m_spareLines)
        ::operator delete(memory);
    m_spareLines.clear();
    m_log.l("delete buffersForBlure");
    buffersForBlure.clearHistory();
    m_log.l("clear buffersForBlure");
    m_log.close();
}

// The new band applies from the next trace on; lines already found stay as they are. nAreas has to
// be stored before the layers are chosen, because chooseLayerAuto picks its method by it. Before
// the first trace xTrace - 1 is -1, which chooseLayerAuto refuses.
void WorkingArea::setWorkingArea(int startY, int endY, int areaID_, int nAreas_)
{
    m_log.l("setWorkingArea areaID=", areaID_);
    m_log.l("setWorkingArea nAreas=", nAreas_);
    workingAreaStartY = startY;
    workingAreaEndY = endY;
    areaID = areaID_;
    nAreas = nAreas_;
    if (realTime) {
        chooseLayerAuto(0, xTrace - 1);
        chooseLayerAuto(1, xTrace - 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Per-trace pipeline

void WorkingArea::addTrace(const short *trace, int n)
{
    // t stays the number of this trace through following and joining, since xTrace is advanced
    // only near the end. A line's end is one past its last trace, so a line that reached the
    // previous trace has end == t, and one that got a point here has end == t + 1.
    const int t = xTrace;
    m_log.l("\tSTART addTrace ");
    m_log.l("\txTrace=", t);
    m_log.l("\tnSamples=", n);
    if (n < 0)
        n = 0;
    const size_t sn = static_cast<size_t>(n);
    m_work.resize(sn);
    m_fine.resize(sn);
    m_taken.resize(sn);
    m_coarse.resize(sn);
    m_spacing.resize(sn);
    m_main.resize(sn);
    // Two answers per sample, one for maxima and one for minima; followList computes the index.
    m_nearest.resize(2 * sn);

    TraceConditioner::enhancement(trace, m_work.data(), n);
    m_log.l("\ttraceToEnhancementTrace ok");
    buffersForBlure.blur(m_work.data(), m_work.data(), n);
    m_log.l("\ttraceToBlureTrace ok");
    TraceConditioner::bandMask(m_work.data(), n, workingAreaStartY, workingAreaEndY);
    // This narrow map, cut to the band, is the one that lines follow and start from. The wider map
    // made below only tells which of these extrema count as main ones.
    buffersForBlure.localMaximumMinimum(8, m_work.data(), n, m_fine.data());
    TraceConditioner::bandMaskMap(m_fine.data(), n, workingAreaStartY, workingAreaEndY);
    m_log.l("\tgetLocalMaximumMinimum ok");

    const int d = TraceConditioner::distanceBetweenMaxMin(m_fine.data(), m_spacing.data(), n);
    // Running mean of the spacing over all traces, with -1 standing for no value yet. With t = 3,
    // a mean of 12 so far and d = 16 it becomes (3 * 12 + 16) / 4 = 13. The follow and join
    // tolerances and the wide window all derive from it, so they settle as traces come in.
    if (distanceBetweenMaxMin == -1.0f)
        distanceBetweenMaxMin = static_cast<float>(d);
    else
        distanceBetweenMaxMin = (static_cast<float>(t) * distanceBetweenMaxMin + static_cast<float>(d))
                                / static_cast<float>(t + 1);
    m_log.l("\tgetDistanceBetweenMaxMin ok");
    const int md = static_cast<int>(distanceBetweenMaxMin);
    // For a mean spacing of 15 the window is 34 samples (34.5 cut down), a little over two
    // spacings, so fewer extrema win its votes than in the 8-wide pass.
    const int w = static_cast<int>(static_cast<double>(distanceBetweenMaxMin) * 2.3);

    buffersForBlure.localMaximumMinimum(w, m_work.data(), n, m_coarse.data());
    m_log.l("\tgetLocalMaximumMinimum ok");
    m_log.l("\tdeleteForWorkingArea ok");
    TraceConditioner::only2MainLayers(m_work.data(), m_coarse.data(), n, m_main.data());
    m_log.l("\tgetOnly2MainLayersForTrace ok");

    // Following comes before joining because the joins compare line ends and starts as they stand
    // after this trace.
    followLines(t, n, md);
    m_log.l("\ttrMaxMinAddToLine ok");

    if (!realTime) {
        if (m_naive) {
            // The indexed build settles each active line's end as it follows it.
            linesMax.settleEnds(t);
            linesMin.settleEnds(t);
        }
        combineNearlyLine(md);
    }

    // The count moves on before pruning: a line that reached this trace now has end == xTrace, and
    // the prune calls are given that new value.
    ++xTrace;
    if (m_naive) {
        linesMax.pruneActive(xTrace);
        linesMin.pruneActive(xTrace);
    } else {
        // The visit of the active lines told which of them took no point.
        linesMax.pruneMayEnd(xTrace);
        linesMin.pruneMayEnd(xTrace);
    }
    m_log.l("\tdelete trMaxMin trDistanceBetweenLines retLayersForTrace retMainLayersForTrace "
            "retMainLayersForTrace traceCopy");
    m_log.l("\tEND addTrace ok");
}

// About a third of the mean spacing, which keeps a line from jumping to the neighbouring extremum
// of its kind. A spacing of 15 gives 5, and as nearestExtremum stops short of tol, that means up
// to 4 samples either way.
int WorkingArea::followTolerance(int md)
{
    return static_cast<int>(static_cast<float>(md) / 2.9f);
}

// Searches outwards from y0 and tries the smaller sample first at each distance, so a tie goes to
// the shallower one: with y0 = 100 and matches at 98 and 102 the result is 98. Both sides are
// checked against the trace, so y0 itself may lie outside it. A tol of 0 or less finds nothing.
int WorkingArea::nearestExtremum(const int8_t *map, int n, int y0, int tol, int kind)
{
    for (int dist = 0; dist < tol; ++dist) {
        const int below = y0 - dist;
        const int above = y0 + dist;
        if (below >= 0 && below < n && map[below] == kind)
            return below;
        if (above >= 0 && above < n && map[above] == kind)
            return above;
    }
    return -1;
}

void WorkingArea::followLines(int t, int n, int md)
{
    const int tol = followTolerance(md);
    // Lines search m_fine, which stays whole, and strike what they use from m_taken. Two lines may
    // therefore take the same extremum, while only extrema that no line took start a new line
    // below.
    std::copy(m_fine.begin(), m_fine.end(), m_taken.begin());
    // Lines that follow the same extremum side by side look for the same nearest extremum:
    // each answer of this trace is kept for the next line that asks it.
    if (++m_nearStamp == 0) {
        // The stamp has wrapped round to 0. Answers from long ago could carry a number that is
        // about to be used again, so they are all wiped, and counting restarts at 1 because 0
        // marks an unused entry.
        std::fill(m_nearest.begin(), m_nearest.end(), NearestAnswer{});
        m_nearStamp = 1;
    }
    followList(linesMax, t, n, tol);
    followList(linesMin, t, n, tol);

    // New lines are made after both lists have been followed, so a line begun at this trace cannot
    // be followed at the same trace. Touching it puts it among the changed lines that joining
    // looks at.
    for (int j = 0; j < n; ++j) {
        const int kind = m_taken[static_cast<size_t>(j)];
        if (kind == 0)
            continue;
        const short amplitude = m_work[static_cast<size_t>(j)];
        GPR_Line *line = newLine(t, static_cast<short>(j), kind, amplitude);
        LineList &list = listOf(kind);
        list.append(line);
        list.activate(line);
        list.touch(line);
        if (m_log.on()) {
            std::ostringstream s;
            s << "\t\tnew GPR_Line  xTrace=" << t << " y=" << j << " pointMaxMin=" << kind
              << " pointAmplitude=" << amplitude;
            m_log.l(s.str());
        }
    }
}

void WorkingArea::followList(LineList &list, int t, int n, int tol)
{
    const uint32_t stamp = m_nearStamp;
    NearestAnswer *const nearest = m_nearest.data();
    const int8_t *const fine = m_fine.data();
    int8_t *const taken = m_taken.data();
    const short *const work = m_work.data();
    const TraceConditioner::MainExtremum *const mainExtrema = m_main.data();
    // One visit per line: it follows the nearest extremum (true when it took a point); a long
    // line that found none is carried on over the gap (lines of the other list and the lines
    // made at this trace play no part in either).
    auto visit = [&](GPR_Line *line) __attribute__((always_inline)) -> bool {
        if (line->end == t) {
            const int y0 = line->lastY();
            const int kind = line->maxMin;
            int found;
            // As unsigned, a negative y0 becomes a huge number, so this one comparison checks both
            // ends of the range. Together with the test of kind it keeps the index into the answer
            // table within its 2 * n entries.
            if (static_cast<unsigned>(y0) < static_cast<unsigned>(n) && (kind == 1 || kind == -1)) {
                // Lines that follow the same extremum side by side ask the same question.
                NearestAnswer &answer = nearest[2 * static_cast<size_t>(y0) + (kind == 1 ? 0 : 1)];
                if (answer.stamp != stamp)
                    answer = NearestAnswer{stamp, nearestExtremum(fine, n, y0, tol, kind)};
                found = answer.sample;
            } else {
                found = nearestExtremum(fine, n, y0, tol, kind);
            }
            if (found >= 0) {
                const TraceConditioner::MainExtremum &main = mainExtrema[static_cast<size_t>(found)];
                // The main-layer number is kept only when the main extremum is of the line's own
                // kind; otherwise the point gets -1. chooseLayerAuto_old counts these numbers
                // later to decide which line is which layer.
                const short layerNumber = main.kind == kind ? static_cast<short>(main.layer) : short(-1);
                line->addPoint(static_cast<short>(found), work[static_cast<size_t>(found)], layerNumber);
                list.touch(line);
                taken[static_cast<size_t>(found)] = 0;
                return true;
            }
        }
        // Short lines are not carried over a gap: with 50 points or fewer, a line that finds no
        // extremum simply stops. Longer ones have shown enough continuity to be worth bridging.
        if (line->end == t + 1 || line->length <= 50)
            return false;
        // The gap so far is how far end has run ahead of realEnd, the end of the points that were
        // really found. While it is 17 or less one more point is added; beyond that the line is
        // left to end.
        const int g = line->end - line->realEnd;
        if (g < 0 && m_log.on())
            m_log.l(text("\t\tERROR end<realEnd  end=", line->end, " realEnd=", line->realEnd));
        if (g <= 17) {
            line->addGapPoint();
            list.touch(line);
        }
        return false;
    };
    if (m_naive) {
        // The naive build looks at every line; its end index is settled after following.
        for (GPR_Line *line : list.lines())
            if (line)
                visit(line);
        return;
    }
    // The active set holds every line that can grow. Its lines lie all over the heap, and each
    // is visited once per trace: the next ones are asked for while one is handled, first the
    // line, then the ends of its points. A line's entry in the end index is settled as soon as
    // it is followed (see LineList::settleEnds); most lines grew and are not indexed.
    GPR_Line *const *const active = list.active().data();
    // Data pointer and count are read once, so nothing done during the loop may add to or remove
    // from the active set. A line that took no point is therefore only reported with mayEnd, and
    // addTrace prunes after following.
    const size_t count = list.active().size();
    auto visitAndSettle = [&](GPR_Line *line) __attribute__((always_inline)) {
        if (visit(line)) {
            list.settleGrown(line, t);
        } else {
            list.settleEnd(line, t);
            // An end at or before t means that neither an extremum nor a gap point was added at
            // this trace, so the line is a candidate for leaving the active set.
            if (line->end <= t)
                list.mayEnd(line);
        }
    };
    size_t i = 0;
    // The bound keeps active[i + 8] inside the array; the last eight lines are left to the second
    // loop.
    for (; i + 8 < count; ++i) {
        const char *ahead = reinterpret_cast<const char *>(active[i + 8]);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 64);
        // Asking for the ends of the points reads the line object itself. That is why it is done
        // four lines ahead, when the object requested four steps earlier has had time to arrive.
        const GPR_Line *near = active[i + 4];
        __builtin_prefetch(near->coordPoints.end());
        __builtin_prefetch(near->nambersLayerAuto.end());
        visitAndSettle(active[i]);
    }
    for (; i < count; ++i) {
        if (i + 4 < count) {
            const GPR_Line *near = active[i + 4];
            __builtin_prefetch(near->coordPoints.end());
            __builtin_prefetch(near->nambersLayerAuto.end());
        }
        visitAndSettle(active[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// Line joining (after the fact only)

// Cost of continuing l1 with l2, or -1 when l2 is no candidate or does not qualify.
int WorkingArea::joinCost(const GPR_Line *l1, const GPR_Line *l2, int T)
{
    // Turns away lines that start before l1's last trace without building either key. With l1->end
    // = 100 the last trace is 99, and a start of 99 is the earliest that passes.
    if (l2->start - (l1->end - 1) < 0)
        return -1;
    return joinCost(l1->joinKey(), l2->joinKey(), T);
}

// Returns the depth part of the cost, or -1 for a refusal, and leaves the weighted trace distance
// in dt. Short continuations must lie closer: a distance of 5 counts as 5 for 100 points or more,
// 10 below that and 30 below 20 points. The depth difference is squared when a line is short: a
// difference of 6 costs 18 if l2 has under 80 points, 9 if only l1 has, and 6 if both are longer.
// The result may not exceed T.
__attribute__((always_inline)) inline int WorkingArea::joinDepthCost(const GPR_Line::JoinKey &l1, int start2, int length2, int meanFirst2, int T, int &dt)
{
    dt = start2 - (l1.end - 1);
    if (dt < 0)
        return -1;
    if (length2 < 100)
        dt *= 2;
    if (length2 < 20)
        dt *= 3;
    if (dt >= 35)
        return -1; // the cost below could not stay under 35
    int e = l1.meanLast15 - meanFirst2;
    if (length2 < 80)
        e = e * e / 2;
    else if (l1.length < 80)
        e = static_cast<int>(static_cast<float>(e * e) * 0.25f);
    e = std::abs(e);
    return e > T ? -1 : e;
}

// Two lengths of one class get the same factors in joinDepthCost, so a stored depth cost stays
// valid while the class does. Growing from 40 to 79 points changes nothing; reaching 80 does. The
// limits here must follow any change of the limits there.
__attribute__((always_inline)) inline int WorkingArea::joinLengthClass(int length2)
{
    // The thresholds of l2's length in joinDepthCost.
    return length2 < 20 ? 0 : length2 < 80 ? 1 : length2 < 100 ? 2 : 3;
}

// The limit of 35 applies to strength difference plus distance, before the depth cost is added, so
// the total may exceed it. Strengths of 20 and 32.5 with dt = 10 give 22.5, cut to 22; a depth
// cost of 6 makes it 28.
__attribute__((always_inline)) inline int WorkingArea::joinStrengthCost(float strength1, float strength2, int dt, int e)
{
    const float c = std::fabs(strength1 - strength2) + static_cast<float>(dt);
    const int ci = static_cast<int>(c);
    return ci >= 35 ? -1 : ci + e;
}

int WorkingArea::joinCost(const GPR_Line::JoinKey &l1, const GPR_Line::JoinKey &l2, int T)
{
    int dt = 0;
    const int e = joinDepthCost(l1, l2.start, l2.length, l2.meanFirst15, T, dt);
    return e < 0 ? -1 : joinStrengthCost(l1.strength, l2.strength, dt, e);
}

// The join tolerance is wider than the one for following: a spacing of 15 gives T = 9, against 5
// there. Maxima and minima are joined separately, so a join cannot mix the two kinds.
void WorkingArea::combineNearlyLine(int md)
{
    const int T = static_cast<int>(static_cast<double>(md) / 1.6);
    combineList(linesMax, T);
    combineList(linesMin, T);
}

void WorkingArea::combineList(LineList &list, int T)
{
    // The last tolerance is remembered per list, because combineIndexed compares it with T to
    // decide whether lines already ruled out must be looked at again. The naive path stores it
    // too, so both leave the same state behind.
    int &lastT = (&list == &linesMax) ? m_lastJoinTMax : m_lastJoinTMin;
    if (m_naive) {
        combineNaive(list, T);
        list.clearTouched();
        lastT = T;
        releaseJoined();
    } else {
        combineIndexed(list, T, lastT);
    }
}

// Finds the cheapest line that may follow l1, or null when none qualifies. The comparison is
// strict, so of equally cheap candidates the first in list order wins. Both modes give the same
// answer: the naive one looks at every slot and leaves it to joinDepthCost to refuse those out of
// reach.
GPR_Line *WorkingArea::bestContinuation(const LineList &list, const GPR_Line *l1, int T, bool naive) const
{
    int best = 1000000;
    GPR_Line *winner = nullptr;
    const auto &slots = list.lines();
    size_t from = 0;
    size_t to = slots.size();
    if (!naive) {
        // Candidates start between l1's last trace and joinReach traces after it.
        from = list.lowerBoundStart(l1->end - 1);
        to = list.lowerBoundStart(l1->end + joinReach);
    }
    const GPR_Line::JoinKey key1 = l1->joinKey();
    for (size_t i = from; i < to; ++i) {
        const GPR_Line *l2 = slots[i];
        if (!l2 || l2 == l1)
            continue;
        // The integer conditions first: most candidates fail them.
        int dt = 0;
        const int e = joinDepthCost(key1, l2->start, l2->length, l2->meanFirst15(), T, dt);
        if (e < 0)
            continue;
        const int cost = joinStrengthCost(key1.strength, l2->strength(), dt, e);
        if (cost >= 0 && cost < best) {
            best = cost;
            winner = slots[i];
        }
    }
    return winner;
}

// Rescans from the top after each join and stops when a whole pass finds none. The break is needed
// as well as wanted: joinLines detaches l2 from the list being walked. It terminates because each
// join leaves one line fewer. Only l1 must have more than 21 points; l2 may be shorter.
void WorkingArea::combineNaive(LineList &list, int T)
{
    bool joined = true;
    while (joined) {
        joined = false;
        for (GPR_Line *l1 : list.lines()) {
            if (!l1 || l1->length <= 21)
                continue;
            if (GPR_Line *l2 = bestContinuation(list, l1, T, true)) {
                joinLines(list, l1, l2);
                joined = true;
                break; // start again at the first line
            }
        }
    }
}

// The first line in list order that has a continuation joins, then the scan starts again: a
// line that had none keeps having none until a line it could join changes, so only lines that
// changed, and lines within reach of a changed line, need to be looked at again. When the
// depth tolerance grows, every line may qualify again.
void WorkingArea::learnReach(const LineList &list, const GPR_Line *changed, LineList::Reach &reach, int T,
                             int lengthClass)
{
    const int start = changed->start;
    const int length = changed->length;
    const int meanFirst = changed->meanFirst15();
    reach.candidates.clear();
    // Walks the ends from which this start can be reached. For a start of 200 these are 167 to
    // 201: a line with end 201 has its last trace at 200, distance 0, and one with end 167 lies 34
    // traces back.
    for (int e = list.nextIndexedEnd(start + 1 - joinReach); e <= start + 1; e = list.nextIndexedEnd(e + 1)) {
        for (const LineList::EndEntry &entry : list.linesEndingAt(e)) {
            if (entry.line == changed)
                continue;
            int dt = 0;
            const int depth = joinDepthCost(entry.key, start, length, meanFirst, T, dt);
            // Strength is left out on purpose. dt and the depth cost are stored instead, so the
            // caller can weigh the strength again at every trace without repeating this walk.
            if (depth >= 0)
                reach.candidates.push_back({entry.line, entry.key.strength, dt, depth});
        }
    }
    // These values are what the stored candidates depend on. combineIndexed compares them before
    // using the candidates again, so a new input to joinDepthCost must be recorded here and
    // checked there.
    reach.stamp = list.endIndexStamp();
    reach.T = T;
    reach.start = start;
    reach.meanFirst15 = meanFirst;
    reach.lengthClass = lengthClass;
}

// Does the same job as combineNaive without rescanning. First the queue is filled with lines that
// may have gained a continuation, either all long enough ones or those affected by this trace;
// then it is emptied in creation order. Each join queues the grown line again, along with the
// lines that can reach it.
void WorkingArea::combineIndexed(LineList &list, int T, int &lastT)
{
    // Lines to look at, smallest creation number (first in the list) first.
    std::vector<std::pair<uint64_t, GPR_Line *>> &queue = m_joinQueue;
    queue.clear();
    // The queued flag keeps a line from entering the heap twice. std::greater turns the standard
    // max-heap into one with the smallest creation number in front; the pop below has to use the
    // same comparison.
    auto push = [&](GPR_Line *line) {
        if (line->queued)
            return;
        line->queued = true;
        queue.emplace_back(line->seq, line);
        std::push_heap(queue.begin(), queue.end(), std::greater<>());
    };
    auto pushReaching = [&](GPR_Line *changed) __attribute__((always_inline)) {
        // Lines l1 whose reach covers changed->start: end - 1 <= start <= end - 1 + joinReach,
        // screened on the keys kept in the end index.
        // A growing line is looked at on every trace while the ends near its start, long past,
        // seldom change, and of its own key only the strength moves once it is 100 points long.
        // The lines there that pass the depth rules are kept with the line, and only their
        // strength is weighed again until the depth rules' inputs change. A line that is not
        // growing keeps nothing.
        const int start = changed->start;
        const int lengthClass = joinLengthClass(changed->length);
        LineList::Reach *reach = &m_passingReach;
        // An active line has a Reach of its own that lasts from trace to trace. The others share
        // one scratch object, and its stamp of 0 forces it to be learnt afresh for each of them.
        if (changed->active)
            reach = &list.reachOf(changed);
        else
            m_passingReach.stamp = 0;
        if (reach->stamp == 0 || reach->T != T || reach->start != start || reach->meanFirst15 != changed->meanFirst15()
            || reach->lengthClass != lengthClass
            || !list.endsUnchangedSince(start + 1 - joinReach, start + 1, reach->stamp))
            learnReach(list, changed, *reach, T, lengthClass);
        // Most growing lines have none: their strength is not worked out then. A long one
        // whose reach lies among old ends goes quiet (see LineList::quietEpoch): its start,
        // mean of the first positions and length class cannot change any more.
        if (reach->candidates.empty()) {
            if (changed->active && changed->length >= 100 && list.isOldBlock((start + 1) / 64))
                list.setQuiet(changed);
            return;
        }
        const float strength = changed->strength();
        for (const LineList::ReachCandidate &c : reach->candidates)
            if (joinStrengthCost(c.strength, strength, c.dt, c.depthCost) >= 0 && !c.line->queued)
                push(c.line);
    };

    // A line went quiet because it had no candidates under the previous tolerance, so the quiet
    // marks lapse as soon as T differs.
    if (T != lastT)
        list.newQuietEpoch();
    if (T > lastT) {
        for (GPR_Line *l : list.lines())
            if (l && l->length > 21)
                push(l);
        // All lines that could continue are queued already, so the marks of this trace have
        // nothing left to tell.
        list.clearTouched();
    } else {
        // A line that got a point at this trace can only continue into the lines that start
        // here (when none starts later): it is queued only when one of them passes the rules
        // of a join with it, which are weighed here on the few whose first positions lie
        // within the depth tolerance (|difference| <= T + 2 covers every depth rule). The
        // positions within that tolerance of a line starting here are marked first.
        const int t = xTrace;
        const auto &lines = list.lines();
        // A line with a point at this trace has end t + 1 and can reach only starts from t on. If
        // no line starts after t, the fresh lines gathered below are all its possible
        // continuations.
        const bool nothingLater = list.lowerBoundStart(t + 1) == lines.size();
        std::vector<FreshStart> &fresh = m_freshStarts;
        fresh.clear();
        for (size_t i = list.lowerBoundStart(t); i < lines.size(); ++i)
            if (const GPR_Line *l2 = lines[i])
                fresh.push_back({l2->meanFirst15(), l2->start, l2->length, l2});
        std::sort(fresh.begin(), fresh.end(),
                  [](const FreshStart &a, const FreshStart &b) { return a.meanFirst15 < b.meanFirst15; });
        if (++m_freshStamp == 0) {
            std::fill(m_freshNear.begin(), m_freshNear.end(), 0u);
            m_freshStamp = 1;
        }
        const uint32_t freshStamp = m_freshStamp;
        // New entries are 0, which cannot equal the current stamp because the wrap above skips 0.
        if (m_freshNear.size() < m_work.size())
            m_freshNear.resize(m_work.size(), 0u);
        const int nearSize = static_cast<int>(m_freshNear.size());
        for (const FreshStart &f : fresh) {
            // The extra 2 is needed because squared differences of short lines are scaled down.
            // With T = 1 a difference of 2 costs 4 * 0.25 = 1 and passes, although it is larger
            // than T. Marks are clamped to the table.
            const int lo = std::max(f.meanFirst15 - (T + 2), 0);
            const int hi = std::min(f.meanFirst15 + T + 2, nearSize - 1);
            for (int m = lo; m <= hi; ++m)
                m_freshNear[static_cast<size_t>(m)] = freshStamp;
        }
        auto continuesIntoFresh = [&](const GPR_Line *l) {
            // A quick refusal for the many lines with no fresh start nearby. A mean outside the
            // table says nothing either way, so it goes on to the search in the sorted list.
            const int m1 = l->meanLast15();
            if (m1 >= 0 && m1 < nearSize && m_freshNear[static_cast<size_t>(m1)] != freshStamp)
                return false;
            auto it = std::lower_bound(fresh.begin(), fresh.end(), m1 - (T + 2),
                                       [](const FreshStart &f, int m) { return f.meanFirst15 < m; });
            // As bestContinuation weighs l2 against l (l's key cannot change before it is
            // taken from the queue, and the lines here can only leave the list meanwhile).
            const GPR_Line::JoinKey key1 = l->joinKey();
            for (; it != fresh.end() && it->meanFirst15 <= m1 + T + 2; ++it) {
                if (it->line == l)
                    continue;
                int dt = 0;
                const int e = joinDepthCost(key1, it->start, it->length, it->meanFirst15, T, dt);
                if (e >= 0 && joinStrengthCost(key1.strength, it->line->strength(), dt, e) >= 0)
                    return true;
            }
            return false;
        };
        // The lines that changed at this trace are either queued or ruled out here, and the
        // end index holds every other line: the ones within reach of a changed line. (They
        // were all visited by following a moment ago.)
        const auto &active = list.active();
        const size_t count = active.size();
        for (size_t i = 0; i < count; ++i) {
            GPR_Line *l = active[i];
            if (!l->touched)
                continue;
            // Queued if it has enough points to continue and was not shown above to have nowhere
            // to go. The shortcut holds only for lines that end at this trace.
            if (l->length > 21 && !(nothingLater && l->end == t + 1 && !continuesIntoFresh(l)))
                push(l);
            // Done for short lines too: a line with too few points to continue into another can
            // still be the continuation of an older one, and its new point may have changed what
            // that join costs.
            if (!list.isQuiet(l))
                pushReaching(l);
            l->touched = false; // as clearTouched, in the same visit
        }
    }
    lastT = T;

    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), std::greater<>());
        GPR_Line *l1 = queue.back().second;
        queue.pop_back();
        l1->queued = false;
        // joinLines sets maxMin to 0 on the line it absorbed. Reading it here is possible because
        // absorbed lines stay allocated until releaseJoined, after the queue is empty.
        if (l1->maxMin == 0)
            continue; // joined into another line meanwhile
        if (l1->length <= 21)
            continue;
        GPR_Line *l2 = bestContinuation(list, l1, T, false);
        if (!l2)
            continue;
        joinLines(list, l1, l2);
        // The longer line has a new end and may go on from there, and its changed length and
        // strength may make it acceptable to lines before it. Both are queued, so chains of
        // several pieces are joined in one call.
        push(l1);
        pushReaching(l1);
    }
    releaseJoined();
}

// Builds the line in the memory of an earlier joined one when there is any. Blocks on m_spareLines
// come from GPR_Line objects, so size and alignment fit.
GPR_Line *WorkingArea::newLine(int t, short y, int kind, short amplitude)
{
    if (m_spareLines.empty())
        return new GPR_Line(t, y, kind, amplitude);
    void *memory = m_spareLines.back();
    m_spareLines.pop_back();
    return ::new (memory) GPR_Line(t, y, kind, amplitude);
}

void WorkingArea::releaseJoined()
{
    // The memory of a joined line, touched by the join a moment ago, takes a new line of the
    // next traces: it costs the allocator nothing either way.
    for (GPR_Line *l : m_joined) {
        // Ends the object's life but keeps its block, which from here on may only be reused by
        // newLine or freed by the destructor of the area.
        l->~GPR_Line();
        m_spareLines.push_back(l);
    }
    m_joined.clear();
}

// Appends l2 to l1 and takes l2 out of the list. If l1 ends at 100 and l2 starts at 104, four
// points at l1's last position fill traces 100 to 103, marked -1 so they do not count as
// main-layer points. The points of l2 come in with its middlePower rather than amplitudes of their
// own.
void WorkingArea::joinLines(LineList &list, GPR_Line *l1, GPR_Line *l2)
{
    const int gap = l2->start - l1->end;
    for (int k = 0; k < gap; ++k)
        l1->addPoint(l1->lastY(), static_cast<short>(l1->middlePower), -1);
    const short power2 = static_cast<short>(l2->middlePower);
    for (size_t k = 0; k < l2->coordPoints.size(); ++k)
        l1->addPoint(l2->coordPoints[k], power2, l2->nambersLayerAuto[k]);
    // l2's layer number has to be read before the second call, which removes it from l2.
    setLineLayer(l1, l2->nLayerID);
    setLineLayer(l2, -1);
    m_log.l("\tcombineNearlyLine delete line2");
    ++m_joins;
    // The end has moved, so its index entry must follow. l1 may have ended long ago and left the
    // active set; with l2's points it can reach the current trace and grow again, hence the
    // activation.
    list.endChanged(l1);
    list.activate(l1);
    const auto it = std::find(pointerlineLayers.begin(), pointerlineLayers.end(), l2);
    if (it != pointerlineLayers.end())
        pointerlineLayers.erase(it);
    // Kept until the end of the pass: the pass's queue may still refer to it.
    list.detach(l2);
    l2->maxMin = 0;
    m_joined.push_back(l2);
}

void WorkingArea::destroyTracked(LineList &list, GPR_Line *line)
{
    // A pointer left in pointerlineLayers would be read by the next layer lookup after the line is
    // gone.
    const auto it = std::find(pointerlineLayers.begin(), pointerlineLayers.end(), line);
    if (it != pointerlineLayers.end())
        pointerlineLayers.erase(it);
    list.destroy(line);
}

// ---------------------------------------------------------------------------------------------
// Queries

WorkingArea::Nearest WorkingArea::findNearestLine(int kind, int trace, int sample) const
{
    Nearest best;
    // Starts at the largest distance, so the first line covering the trace is taken. If none does,
    // the result keeps its null line, which setLayerPosition tests. Lines at equal distance keep
    // list order, and at distance 0 the search can stop as nothing can be nearer.
    int bestDistance = INT_MAX;
    int index = 0;
    for (GPR_Line *line : listOf(kind).lines()) {
        if (!line)
            continue;
        if (line->covers(trace)) {
            const int d = std::abs(sample - line->yAt(trace));
            if (d < bestDistance) {
                bestDistance = d;
                best = Nearest{line, index, d};
                if (d == 0)
                    break;
            }
        }
        // Counts live lines only; empty slots are skipped, so the index is not a position in
        // lines().
        ++index;
    }
    return best;
}

std::vector<GPR_Line *> WorkingArea::findAllExistingLine(int trace) const
{
    std::vector<GPR_Line *> found;
    for (GPR_Line *line : listOf(maxMinMode).lines())
        if (line && line->covers(trace))
            found.push_back(line);
    return found;
}

// Keeps lines whose sample at the trace lies from startY up to but not including endY. A window of
// 85 to 115 therefore accepts 85 and refuses 115.
std::vector<GPR_Line *> WorkingArea::getLinesInArea(int startY, int endY, int trace)
{
    const LineList &list = listOf(maxMinMode);
    m_log.l("getLinesInArea start");
    m_log.l("startY=", startY);
    m_log.l("endY=", endY);
    m_log.l("lines->size()=", list.size());
    std::vector<GPR_Line *> found;
    for (GPR_Line *line : list.lines()) {
        if (!line)
            continue;
        m_log.l("line->end=", line->end);
        m_log.l("xTrace=", trace);
        if (!line->covers(trace))
            continue;
        const int y = line->yAt(trace);
        m_log.l("pointY_InXtrace=", y);
        if (startY <= y && y < endY) {
            m_log.l("lastPointY>startY && lastPointY< endY ok");
            found.push_back(line);
        }
    }
    return found;
}

GPR_Line *WorkingArea::getLineMaxAmp(const std::vector<GPR_Line *> &lines)
{
    m_log.l("getLineMaxAmp Start");
    // Starting below zero lets a line of zero power win over no line at all, so the result is null
    // only for an empty input. Of equal powers the first is kept.
    float maxMiddlePower = -1.0f;
    GPR_Line *best = nullptr;
    for (GPR_Line *line : lines) {
        const float absPower = std::fabs(line->middlePower);
        m_log.l("absPower=", absPower);
        m_log.l("maxMiddlePower=", maxMiddlePower);
        if (absPower > maxMiddlePower) {
            m_log.l("absPower>maxMiddlePower ");
            maxMiddlePower = absPower;
            best = line;
        }
    }
    return best;
}

// Destroys lines that ended before bound and carry no layer number. They are collected first,
// because destroying changes the list being walked. A line that holds a layer stays however old it
// is.
void WorkingArea::deleteOldLine(LineList &list, int bound)
{
    m_log.l("\t\tSTART deleteOldLine");
    std::vector<GPR_Line *> old;
    for (GPR_Line *line : list.lines())
        if (line && line->end < bound && line->nLayerID == -1)
            old.push_back(line);
    for (GPR_Line *line : old) {
        m_log.l("\t\tdelete line");
        destroyTracked(list, line);
    }
}

// Two lines of a kind on the same newest sample get the same answer at the next trace as well, so
// one of them is redundant. The oldest stays, unless it has no layer and a later one has; two
// lines that both hold layers both stay.
void WorkingArea::retireMergedLines(LineList &list)
{
    // The active set is in order of creation, so the first line met on a sample is the oldest.
    m_retired.clear();
    for (GPR_Line *line : list.active()) {
        // xTrace has been advanced by now, so both ends equal to it mean an extremum really found
        // at the newest trace. A line on a gap point only repeats a position and is left alone.
        if (line->end != xTrace || line->realEnd != xTrace || line->coordPoints.empty())
            continue;
        const int y = line->lastY();
        if (y < 0)
            continue;
        if (static_cast<size_t>(y) >= m_atSample.size())
            m_atSample.resize(static_cast<size_t>(y) + 1, nullptr);
        GPR_Line *&kept = m_atSample[static_cast<size_t>(y)];
        if (!kept) {
            kept = line;
        } else if (line->nLayerID == -1) {
            m_retired.push_back(line);
        } else if (kept->nLayerID == -1) {
            m_retired.push_back(kept);
            kept = line;
        }
    }
    // Empties the sample table for the next call by resetting just the entries in use. It must
    // come before the loop below, since the positions are read from lines that are about to be
    // destroyed.
    for (GPR_Line *line : list.active())
        if (!line->coordPoints.empty() && line->lastY() >= 0 && static_cast<size_t>(line->lastY()) < m_atSample.size())
            m_atSample[static_cast<size_t>(line->lastY())] = nullptr;
    for (GPR_Line *line : m_retired) {
        m_log.l("		retire merged line");
        destroyTracked(list, line);
    }
}

// Drops one point per call from lines of more than 1000. As following adds at most one point per
// trace, that is enough to hold a growing line at 1000. The start moves with it, so the list has
// to be told.
void WorkingArea::shortenLongLine()
{
    for (LineList *list : {&linesMax, &linesMin}) {
        for (GPR_Line *line : list->lines()) {
            if (line && line->length > 1000) {
                line->dropFirstPoint();
                list->startChanged(line);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Layers

GPR_Line *WorkingArea::layerLine(int id) const
{
    // With realTime on these are live lines of the lists; with it off they are copies that
    // following does not extend.
    const auto &layers = realTime ? pointerlineLayers : linesLayers;
    for (GPR_Line *line : layers)
        if (line->nLayerID == id)
            return line;
    return nullptr;
}

// Returns the position in the layer vector, or -1 when no line has this number. layer may be null,
// and it is left unchanged when nothing is found, so callers test the result first.
int WorkingArea::getLayer(int id, GPR_Line **layer)
{
    const auto &layers = realTime ? pointerlineLayers : linesLayers;
    for (size_t i = 0; i < layers.size(); ++i) {
        GPR_Line *line = layers[i];
        if (line->nLayerID != id)
            continue;
        if (!realTime) {
            if (line->coordPoints.empty())
                m_log.l("getLayer layer->coordPoints.size()=0", 0);
            else
                m_log.l("getLayer layer last Y=", static_cast<int>(line->lastY()));
        }
        if (layer)
            *layer = line;
        return static_cast<int>(i);
    }
    return -1;
}

// Adds a trace and reports where layers 0 and 1 lie on it, so both arrays need two entries. An
// entry of newUserCoordLayers from 0 up is a sample to put the layer on, -2 and -3 are steps, and
// others leave the layer alone. The order matters: lost layers are chosen first, the user's wishes
// override that, and lines are cleaned up last, when the layer numbers that protect them are
// settled.
void WorkingArea::addTraceAndGetLastPointsLayers(const short *trace, int n, const int *newUserCoordLayers,
                                                 int *outPoints)
{
    outPoints[0] = -1;
    outPoints[1] = -1;
    if (m_log.on()) {
        m_log.l("START addTraceAndGetLastPointsLayers");
        m_log.l("_trace=", static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(trace)));
        m_log.l("nSamples=", n);
        m_log.l("newUserCoordLayers[0]=", newUserCoordLayers[0]);
        m_log.l("newUserCoordLayers[1]=", newUserCoordLayers[1]);
        m_log.l("----------------------------");
    }
    m_log.l("addTrace");
    addTrace(trace, n);
    m_log.l("addTrace OK");
    const int c = xTrace - 1;

    // Lost layers: none yet, or no point on any of the last 10 traces.
    for (int id = 0; id < 2; ++id) {
        GPR_Line *layer = nullptr;
        if (getLayer(id, &layer) < 0) {
            m_log.l("              is broken getLayer ret!=0");
            chooseLayerAuto(id, c);
        } else {
            m_log.l("           is broken getLayer ret==0");
            // With c = 500 a layer with end 492 gives 10 and is kept, while end 491 gives 11 and
            // is chosen again. Points carried over a gap count too, since they move the end.
            if (c + 2 - layer->end > 10) {
                m_log.l("           is broken delta>10");
                chooseLayerAuto(id, c);
            }
        }
    }

    if (newUserCoordLayers[0] >= 0) {
        setLayerPosition(0, c, newUserCoordLayers[0]);
        m_log.l(" setLayerPosition 0 OK");
    }
    if (newUserCoordLayers[1] >= 0) {
        setLayerPosition(1, c, newUserCoordLayers[1]);
        m_log.l(" setLayerPosition 1 OK");
    }
    m_log.l("newUserCoord ok");

    // -2: next line above, -3: next line below, among the lines present at the newest trace.
    for (int id = 0; id < 2; ++id) {
        const int command = newUserCoordLayers[id];
        if (command != -2 && command != -3)
            continue;
        m_log.l("layerNewCoordUserUpOrDown");
        std::vector<GPR_Line *> lines = findAllExistingLine(c);
        // Orders the lines by depth, with list order for equal depths. They all cover the newest
        // trace, so their last position is the one on it.
        std::stable_sort(lines.begin(), lines.end(),
                         [](const GPR_Line *a, const GPR_Line *b) { return a->lastY() < b->lastY(); });
        m_log.l("sort ok");
        int k = -1;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The layer must itself be one of the live lines. With realTime off layers are copies,
            // so none matches and the step is passed over.
            if (lines[i]->nLayerID == id && layerLine(id) == lines[i]) {
                k = static_cast<int>(i);
                break;
            }
        }
        m_log.l("indexLayer ok");
        if (k < 0)
            continue;
        const int y = lines[static_cast<size_t>(k)]->lastY();
        GPR_Line *target = nullptr;
        if (command == -2)
            m_log.l("newUserCoordLayers[indexLayerUserCoord]==-2");
        else
            m_log.l("newUserCoordLayers[indexLayerUserCoord]==-3");
        const int count = static_cast<int>(lines.size());
        // Lines on the same sample are stepped over so that the layer really moves. With depths
        // 80, 95, 95, 110 and the layer on the second 95, -2 passes the first 95 and lands on 80.
        // At the edge the layer stays where it is.
        for (int step = 1;; ++step) {
            const int i = command == -2 ? k - step : k + step;
            if (i < 0 || i >= count)
                break;
            m_log.l("1111 indexLayer=", k);
            m_log.l("1111 i=", step);
            m_log.l("1111 allLine s=", count);
            if (command == -2) {
                m_log.l("11112");
                m_log.l("11113");
            }
            if (lines[static_cast<size_t>(i)]->lastY() != y) {
                target = lines[static_cast<size_t>(i)];
                break;
            }
        }
        if (target && !target->coordPoints.empty()) {
            if (m_log.on()) {
                m_log.l("pointer layer was before=", static_cast<const void *>(layerLine(id)));
                m_log.l("pointer line=", static_cast<const void *>(target));
                m_log.l("layer y=", y);
                m_log.l("line y=", static_cast<int>(target->lastY()));
            }
            // The line is looked up again by its depth. If several lie on that sample, the first
            // in list order gets the layer.
            setLayerPosition(id, c, target->lastY());
            if (m_log.on()) {
                GPR_Line *now = layerLine(id);
                if (now)
                    m_log.l("pointer layer now=", static_cast<const void *>(now));
                else
                    m_log.l("error layer not found");
            }
        }
    }
    m_log.l("layerNewCoordUserUpOrDown ok");

    m_log.l("WrightRetCoordLayers");
    for (int id = 0; id < 2; ++id) {
        GPR_Line *layer = nullptr;
        // A layer that does not reach the newest trace keeps the -1 set at the start, so the
        // caller gets no stale position.
        if (getLayer(id, &layer) >= 0 && !layer->coordPoints.empty() && layer->start + layer->length == xTrace)
            outPoints[id] = layer->lastY();
    }
    m_log.l("WrightRetCoordLayers 0 1 OK");

    retireMergedLines(linesMax);
    retireMergedLines(linesMin);
    m_log.l("delete old line");
    if (xTrace - 300 > 0) {
        deleteOldLine(linesMax, xTrace - 300);
        deleteOldLine(linesMin, xTrace - 300);
    }
    m_log.l("delete old line ok");
    m_log.l("shortenLongLine");
    shortenLongLine();
    m_log.l("shortenLongLine ok");
    m_log.l("END addTraceAndGetLastPointsLayers OK");
}

// Puts a layer on a line without the user's help. With fewer than two areas the main-layer numbers
// of the points decide; with more, an area has layer 0 alone and takes its strongest line. With
// modeLayer 0, lines within one mean spacing of the layer's last position come first, and the
// others are tried only if there are none.
bool WorkingArea::chooseLayerAuto(int id, int trace)
{
    m_log.l("   chooseLayerAuto start");
    m_log.l("   chooseLayerAuto nLayerID=", id);
    m_log.l("   chooseLayerAuto trace=", trace);
    if (trace < 0)
        return false;
    if (nAreas < 2) {
        m_log.l("chooseLayerAuto_old nAreas=", nAreas);
        return chooseLayerAuto_old(id, trace);
    }
    if (id != 0)
        return false;
    m_log.l("   chooseLayerAuto new nAreas=", nAreas);
    const int tol = static_cast<int>(distanceBetweenMaxMin);

    std::vector<GPR_Line *> candidates;
    if (modeLayer != 0) {
        m_log.l("     chooseLayerAuto modeLayer !=0");
        candidates = findAllExistingLine(trace);
        m_log.l("     chooseLayerAuto modeLayer !=0 findAllExistingLine ok");
    } else {
        m_log.l("     chooseLayerAuto modeLayer==0");
        GPR_Line *layer = nullptr;
        if (getLayer(0, &layer) >= 0 && !layer->coordPoints.empty()) {
            m_log.l("     chooseLayerAuto getLayer ret==0");
            const int y = layer->lastY();
            candidates = getLinesInArea(y - tol, y + tol, trace);
            m_log.l("     chooseLayerAuto modeLayer==0 getLinesInArea ok");
        }
        if (candidates.empty()) {
            m_log.l("     chooseLayerAuto modeLayer ==0 linesInArea.size()==0");
            candidates = findAllExistingLine(trace);
            m_log.l("     chooseLayerAuto modeLayer ==0 findAllExistingLine ok");
        }
    }
    if (candidates.empty())
        return false;
    // The list is not empty here, so getLineMaxAmp returns a line and best can be used without a
    // test.
    GPR_Line *best = getLineMaxAmp(candidates);
    if (m_log.on()) {
        m_log.l("\tchooseLayerAuto getLineMaxAmp ok");
        m_log.l("xTrace-1=", xTrace - 1);
        m_log.l("lineMaxAmpl=", static_cast<const void *>(best));
        m_log.l("lineMaxAmpl->coordPoints[lineMaxAmpl->coordPoints.size()-1]=", static_cast<int>(best->lastY()));
    }
    return setLayerPosition(0, trace, best->yAt(trace));
}

// Chooses the line whose recent points were most often main extremum number id. For trace 500 and
// a line that starts at 100, points 200 to 400 are counted, 201 in all. Starting best at 66 means
// at least 67 hits are needed, a third of a full window. Lines of 200 points or fewer do not take
// part.
bool WorkingArea::chooseLayerAuto_old(int id, int trace)
{
    m_log.l("chooseLayerAuto_old start");
    m_log.l("   chooseLayerAuto_old nLayerID=", id);
    m_log.l("   chooseLayerAuto_old trace=", trace);
    int best = 66;
    GPR_Line *winner = nullptr;
    for (GPR_Line *line : listOf(maxMinMode).lines()) {
        if (!line)
            continue;
        m_log.l("line start", line->start);
        m_log.l("line end", line->end);
        if (!line->covers(trace) || line->length <= 200)
            continue;
        m_log.l("line Existing and > minLength");
        const int r = trace - line->start;
        const int from = std::max(r - 200, 0);
        int sum = 0;
        for (int k = from; k <= r; ++k)
            if (line->nambersLayerAuto[static_cast<size_t>(k)] == id)
                ++sum;
        m_log.l("start=", from);
        m_log.l("end=", r + 1);
        m_log.l("line->nambersLayerAuto.size()=", line->nambersLayerAuto.size());
        m_log.l("sum=", sum);
        if (sum > best) {
            best = sum;
            winner = line;
        }
    }
    if (!winner)
        return false;
    return setLayerPosition(id, trace, winner->yAt(trace));
}

// Gives layer id to the line nearest to the sample, or returns false when no line covers the
// trace. With realTime on the number moves to that live line. With it off the layer's own copy is
// cut after the trace and continued with the line's points. The loop comes round again only when
// the old layer had to be deleted.
bool WorkingArea::setLayerPosition(int id, int trace, int sample)
{
    for (;;) {
        m_log.l("setLayerPosition start \n nLayerID=", id);
        m_log.l("setLayerPosition start  nTraceX=", trace);
        m_log.l("setLayerPosition start  nSampleY=", sample);
        const Nearest nearest = findNearestLine(maxMinMode, trace, sample);
        m_log.l("setLayerPosition pointer nearestLine=", static_cast<const void *>(nearest.line));
        m_log.l("setLayerPosition retIndexLine nearestLine=", nearest.index);
        if (!nearest.line) {
            m_log.l("setLayerPosition nearestLine==0 return false;");
            return false;
        }
        GPR_Line *line = nearest.line;
        m_log.l("setLayerPosition nearestLine Y=", static_cast<int>(line->yAt(trace)));

        if (realTime) {
            m_log.l("\t\t\tsetLayerPosition pointerlineLayers size", pointerlineLayers.size());
            for (size_t i = 0; i < pointerlineLayers.size(); ++i) {
                GPR_Line *entry = pointerlineLayers[i];
                if (m_log.on()) {
                    std::ostringstream s;
                    s << "\t\t\tsetLayerPosition linePointer[" << i << "] nLayerID=";
                    m_log.l(s.str(), entry->nLayerID);
                }
                if (entry->nLayerID == id) {
                    m_log.l("\t\t\tsetLayerPosition size", pointerlineLayers.size());
                    if (m_log.on()) {
                        std::ostringstream s;
                        s << "\t\t\tsetLayerPosition erase[" << i << "] nLayerID=";
                        m_log.l(s.str(), id);
                    }
                    // The previous holder becomes an ordinary line again and can be removed once
                    // it is old. Erasing shifts the entries, so the loop must end here.
                    entry->nLayerID = -1;
                    pointerlineLayers.erase(pointerlineLayers.begin() + static_cast<std::ptrdiff_t>(i));
                    m_log.l("\t\t\tsetLayerPosition size", pointerlineLayers.size());
                    break;
                }
            }
            // A line carries one number. If it held the other layer, that entry goes and the other
            // layer has no line until one is chosen for it.
            const auto it = std::find(pointerlineLayers.begin(), pointerlineLayers.end(), line);
            if (it != pointerlineLayers.end())
                pointerlineLayers.erase(it);
            line->nLayerID = id;
            pointerlineLayers.push_back(line);
            if (m_log.on()) {
                m_log.l("\t\t\tpointerlineLayers.push_back");
                m_log.l("\t\t\tpointerlineLayers size", pointerlineLayers.size());
                for (GPR_Line *entry : pointerlineLayers) {
                    m_log.l("\t\t\tpointerlineLayers linePointer->nLayerID=", entry->nLayerID);
                    m_log.l("\t\t\tpointer linePointer=", static_cast<const void *>(entry));
                }
                m_log.l("return true");
            }
            return true;
        }

        m_log.l("setLayerPosition realTime false=");
        auto found = std::find_if(linesLayers.begin(), linesLayers.end(),
                                  [id](const GPR_Line *l) { return l->nLayerID == id; });
        if (found == linesLayers.end()) {
            m_log.l("setLayerPosition it is new layer");
            GPR_Line *copy = line->clone();
            copy->nLayerID = id;
            linesLayers.push_back(copy);
            m_log.l("setLayerPosition newLine Y=", static_cast<int>(copy->yAt(trace)));
            m_log.l("setLayerPosition linesLayers size()=", linesLayers.size());
            return true;
        }
        GPR_Line *layer = *found;
        // Number of layer points after the trace: with end 120 and trace 99 there are 20. A
        // negative value means that the layer stops before the trace.
        const int del = layer->end - trace - 1;
        m_log.l("!delNPoints=", del);
        if (del < 0) {
            m_log.l("delNPoints<0");
            const int a = layer->end - line->start;
            m_log.l("addNPoints=", a);
            // Fills the stretch between the layer's end and the line's start with position -1. A
            // layer ending at 100 and a line starting at 105 get five such points; if the line
            // starts earlier, none are needed.
            for (int k = 0; k < -a; ++k)
                layer->addPoint(-1, static_cast<short>(layer->middlePower), -1);
        } else if (del < layer->length) {
            m_log.l("delNPoints<layer->length");
            for (int k = 0; k < del; ++k)
                layer->dropLastPoint();
        } else {
            // The trace lies before the layer: the layer is made again from the nearest line.
            m_log.l("delNPoints>=layer->length");
            delete layer;
            linesLayers.erase(found);
            continue;
        }
        // Index of the line's point that belongs at the layer's end, which keeps points and traces
        // aligned. If the layer was cut to end 100 and the line starts at 60, copying begins at
        // point 40.
        const int p = layer->end - line->start;
        m_log.l("IndPoint=", p);
        const short power = static_cast<short>(line->middlePower);
        for (int k = std::max(p, 0); k < line->length; ++k)
            layer->addPoint(line->coordPoints[static_cast<size_t>(k)], power, -1);
        return true;
    }
}

// Replaces layer id by one built from given positions, the first at trace start and one per trace
// after it. An empty list returns early and leaves the existing layer in place.
void WorkingArea::setLayer(int id, std::vector<short> ys, int start)
{
    m_log.l("setLayer start");
    if (ys.empty())
        return;
    m_log.l("setLayer newLayer");
    auto *layer = new GPR_Line(start, ys[0], 0, 0);
    for (size_t k = 1; k < ys.size(); ++k)
        layer->addPoint(ys[k], 0, static_cast<short>(id));
    layer->nLayerID = id;
    m_log.l("setLayer newLayer ok");
    for (auto it = linesLayers.begin(); it != linesLayers.end();) {
        if ((*it)->nLayerID != id) {
            ++it;
            continue;
        }
        m_log.l("setLayer delete old layer linesLayers size=", linesLayers.size());
        delete *it;
        it = linesLayers.erase(it);
        m_log.l("setLayer delete old layer ok linesLayers size=", linesLayers.size());
    }
    m_log.l("setLayer delete old ok");
    m_log.l("setLayer push_back new layer");
    // Added only after the old ones are gone, as the loop above would otherwise delete the new
    // layer along with them.
    linesLayers.push_back(layer);
    m_log.l("setLayer push_back new layer ok");
}

// Removes the owned copies only. Layer numbers on live lines, kept in pointerlineLayers, are not
// affected.
void WorkingArea::clearAllLayer()
{
    m_log.l("clearAllLayer start");
    for (GPR_Line *l : linesLayers)
        delete l;
    m_log.l("clear linesLayers");
    linesLayers.clear();
}

// Moves layer id to the line, keeping one line per layer and one entry per line: the previous
// holder loses the number, and so does the line itself if it held another. With -1 the line ends
// up without a layer.
void WorkingArea::setLineLayer(GPR_Line *line, int id)
{
    for (auto it = pointerlineLayers.begin(); it != pointerlineLayers.end(); ++it) {
        if ((*it)->nLayerID == id) {
            (*it)->nLayerID = -1;
            pointerlineLayers.erase(it);
            break;
        }
    }
    const auto it = std::find(pointerlineLayers.begin(), pointerlineLayers.end(), line);
    if (it != pointerlineLayers.end()) {
        line->nLayerID = -1;
        pointerlineLayers.erase(it);
    }
    if (id != -1) {
        line->nLayerID = id;
        pointerlineLayers.push_back(line);
    }
}
