#pragma once

#include "gpr_line.h"
#include "linelist.h"
#include "linestore.h"
#include "seamlog.h"
#include "traceconditioner.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One band of samples of the traces fed to a container: conditions each trace, follows lines
// of local maxima and minima from trace to trace, joins lines that continue each other (after
// the fact only) and keeps up to two chosen lines as its layers.
//
// The indexed build (the default) visits only the lines that can take part in a step: the
// active lines for following and gap filling, and, for joining, the lines whose state changed
// and the lines whose end lies within reach of a changed line's start. The naive build scans
// every line on every trace; both give the same lines, point for point.
//
// After the fact, lines that reach the same extremum go on side by side for good, so the
// active set grows slowly with the length of a channel; what each active line costs per trace
// is kept small: one visit by following (which also settles its end in the index and tells
// whether it may leave the active set), and for joining a look at its last positions against
// the lines starting at that trace (a table of near positions) and, unless it is quiet (see
// LineList::quietEpoch), at its reach record.
class WorkingArea
{
public:
    struct Nearest
    {
        GPR_Line *line = nullptr;
        int index = -1;
        int distance = -1;
    };

    // With debug set and a log folder given, the area logs into "seamTrackerLogArea<id>.txt"
    // there; without a folder it stays silent.
    WorkingArea(bool realTime, bool debug, int areaID, const std::string &logFolder);
    ~WorkingArea();
    WorkingArea(const WorkingArea &) = delete;
    WorkingArea &operator=(const WorkingArea &) = delete;

    void setWorkingArea(int startY, int endY, int areaID, int nAreas);
    void addTrace(const short *trace, int n);

    // Queries on the lines of one kind (+1 maxima, -1 minima) or of the area's kind.
    Nearest findNearestLine(int kind, int trace, int sample) const;
    std::vector<GPR_Line *> findAllExistingLine(int trace) const;
    std::vector<GPR_Line *> getLinesInArea(int startY, int endY, int trace);
    GPR_Line *getLineMaxAmp(const std::vector<GPR_Line *> &lines);
    void deleteOldLine(LineList &list, int bound);
    void shortenLongLine();
    // Real time only: of the lines that reached the newest trace on the same extremum, only one
    // is kept (a layer before the others, else the oldest). Lines follow the nearest extremum,
    // so such lines would go on side by side for ever and never become old: every reflection
    // that crosses a lasting one would leave a line behind, and memory would grow with time.
    void retireMergedLines(LineList &list);

    // Layers.
    void addTraceAndGetLastPointsLayers(const short *trace, int n, const int *newUserCoordLayers, int *outPoints);
    bool chooseLayerAuto(int id, int trace);
    bool chooseLayerAuto_old(int id, int trace);
    bool setLayerPosition(int id, int trace, int sample);
    void setLayer(int id, std::vector<short> ys, int start);
    int getLayer(int id, GPR_Line **layer = nullptr);
    void clearAllLayer();
    void setLineLayer(GPR_Line *line, int id);

    // Settings from the container.
    void setMaxMinMode(int mode) { maxMinMode = mode; }
    void setModeLayer(int mode) { modeLayer = mode; }
    void log(const char *text) { m_log.l(text); }

    // Scans every line on every trace instead of using the indexes (reference for the tests).
    void setNaiveTracking(bool naive) { m_naive = naive; }
    // The join pass of one trace over both lists (run by addTrace after the fact).
    void combineNearlyLine(int md);
    int joinCount() const { return m_joins; }
    // Lines riding along with another at the moment (see RideGroup), for the tests.
    int riderCount() const
    {
        int n = 0;
        for (const RideGroup &group : m_groups)
            n += static_cast<int>(group.riders.size());
        return n;
    }

    // Following tolerance for a mean spacing md.
    static int followTolerance(int md);
    // Sample of the extremum of kind nearest to y0 and closer than tol (smaller sample on
    // ties), -1 when none.
    static int nearestExtremum(const int8_t *map, int n, int y0, int tol, int kind);
    // Cost of continuing l1 with l2 at depth tolerance T, -1 when l2 does not qualify.
    static int joinCost(const GPR_Line *l1, const GPR_Line *l2, int T);
    static int joinCost(const GPR_Line::JoinKey &l1, const GPR_Line::JoinKey &l2, int T);
    // The parts of the cost: depth (-1 when refused; dt receives the weighted distance in
    // traces) and strength (-1 when refused, else the whole cost).
    static int joinDepthCost(const GPR_Line::JoinKey &l1, int start2, int length2, int meanFirst2, int T, int &dt);
    static int joinStrengthCost(float strength1, float strength2, int dt, int e);
    // Lengths of l2 that joinDepthCost treats alike share a class.
    static int joinLengthClass(int length2);

    // The lines of a kind, every one up to date (see RideGroup).
    LineList &listOf(int kind)
    {
        settle();
        return lists(kind);
    }
    const LineList &listOf(int kind) const
    {
        const_cast<WorkingArea *>(this)->settle();
        return kind > 0 ? linesMax : linesMin;
    }
    int traceCount() const { return xTrace; }
    float meanSpacing() const { return distanceBetweenMaxMin; }
    int startY() const { return workingAreaStartY; }
    int endY() const { return workingAreaEndY; }
    int kind() const { return maxMinMode; }
    int layerMode() const { return modeLayer; }
    int areaCount() const { return nAreas; }

private:
    LineList &lists(int kind) { return kind > 0 ? linesMax : linesMin; }

    // After the fact, lines that reach the same extremum go on side by side for good, so their
    // number grows with the length of a channel, and each would be followed, and looked at by
    // the join pass, on every trace. A long line that took the same point as the first line of
    // the active set to take it, and whose last 15 positions are that line's, rides along with
    // it instead: it is passed over (by its flag beside the active set, without reading it)
    // while the leader records the points it takes, and takes them itself when anything reads
    // it. It does what the leader does on every trace as long as the leader takes a point; in
    // the join pass it would do nothing as long as it is quiet and no line starting at the trace
    // lies near its last positions. So the group breaks up, and the riders are brought up to
    // date and go on on their own, when the leader takes no point, joins or is joined, when the
    // quiet epoch moves on, when a line starts near its last positions, and before any query.
    struct RidePoint
    {
        int16_t y;
        int16_t amplitude;
        int16_t layer;
    };
    // The points taken by a leader, one array per value.
    struct RidePoints
    {
        std::vector<int16_t> ys, amplitudes, layers;
        std::size_t size() const { return ys.size(); }
        void push_back(const RidePoint &p)
        {
            ys.push_back(p.y);
            amplitudes.push_back(p.amplitude);
            layers.push_back(p.layer);
        }
        void clear()
        {
            ys.clear();
            amplitudes.clear();
            layers.clear();
        }
    };
    struct RideGroup
    {
        GPR_Line *leader = nullptr;
        LineList *list = nullptr;
        uint32_t epoch = 0;
        RidePoints points; // taken by the leader since the group began
        std::vector<GPR_Line *> riders;
        // What the join pass weighs of each rider, as of point `taken` of the record: its
        // running mean power and length, worked on here for all riders at once (the mean of a
        // line is a chain of divisions, one a point), so that neither a line starting near the
        // group nor bringing a rider up to date makes the riders be read one by one.
        std::vector<int32_t> starts;
        std::vector<int32_t> lengths;
        std::vector<float> powers;
        std::size_t taken = 0;
        // Takes the points recorded since into the riders' means.
        void takePoints();
        // Whether rider k continues into a line starting at this trace (by continues, on its
        // key as it stands; its mean of the last 15 positions is the leader's).
        template <typename Continues>
        bool riderContinues(std::size_t k, const Continues &continues) const;
        void remove(std::size_t k);
    };
    bool ridingAllowed() const { return !realTime && !m_naive && !m_log.on(); }
    // Whether rider may ride along with leader after both took this trace's point.
    bool canRide(const LineList &list, const GPR_Line *leader, const GPR_Line *rider) const;
    void startRiding(LineList &list, std::size_t activeIndex, GPR_Line *leader, GPR_Line *rider);
    RideGroup &groupOf(const GPR_Line *leader) { return m_groups[m_groupOf.find(leader)->second]; }
    void recordLeaderPoint(GPR_Line *leader, const RidePoint &point);
    // Brings a rider up to date.
    void catchUp(GPR_Line *rider);
    void catchUp(RideGroup &group, std::size_t k);
    static void prefetchRiders(const RideGroup &group, std::size_t k);
    void stopRiding(GPR_Line *rider);
    // Lets go the riders of leader's group that would continue into a line starting at this
    // trace (by continues, on their keys); they count as changed at this trace.
    template <typename Continues>
    void releaseContinuing(GPR_Line *leader, const Continues &continues);
    // Breaks up the group of leader; with touched, its riders count as changed at this trace.
    void breakUp(GPR_Line *leader, bool touched);
    void breakUpAll(const LineList *list);
    // Brings every line up to date for a reader.
    void settle() { breakUpAll(nullptr); }

    void followLines(int t, int n, int md);
    void followList(LineList &list, int t, int n, int tol);
    void combineList(LineList &list, int T);
    void combineNaive(LineList &list, int T);
    void combineIndexed(LineList &list, int T, int &lastT);
    // Works out again which lines ending within reach of changed's start pass the depth rules.
    void learnReach(const LineList &list, const GPR_Line *changed, LineList::Reach &reach, int T, int lengthClass);
    // Best continuation of l1 among the lines of the list; nullptr when none qualifies.
    GPR_Line *bestContinuation(const LineList &list, const GPR_Line *l1, int T, bool naive);
    void joinLines(LineList &list, GPR_Line *l1, GPR_Line *l2);
    void destroyTracked(LineList &list, GPR_Line *line);
    GPR_Line *layerLine(int id) const;

    int32_t areaID;
    int32_t nAreas = 1;
    LineStore m_lineStore; // before the lists: their lines live in it
    LineList linesMax;
    LineList linesMin;
    int32_t workingAreaStartY = -1;
    int32_t workingAreaEndY = -1;
    SeamLog m_log;
    int32_t modeLayer = 0;
    bool _debug;
    bool realTime;
    TraceConditioner buffersForBlure;
    std::vector<GPR_Line *> linesLayers;
    std::vector<GPR_Line *> pointerlineLayers;
    int32_t maxMinMode = -1;
    int32_t xTrace = 0;
    float distanceBetweenMaxMin = -1.0f;

    bool m_naive = false;
    int m_joins = 0;
    int m_lastJoinTMax = -1;
    int m_lastJoinTMin = -1;
    std::vector<std::pair<uint64_t, GPR_Line *>> m_joinQueue;
    std::vector<GPR_Line *> m_joined; // joined lines, released after the pass
    GPR_Line *newLine(int t, short y, int kind, short amplitude);
    void releaseJoined();
    struct FreshStart
    {
        int32_t meanFirst15;
        int32_t start;
        int32_t length;
        const GPR_Line *line;
    };
    std::vector<FreshStart> m_freshStarts; // the lines that start at the trace of a join pass
    std::vector<uint32_t> m_freshNear;     // per sample: m_freshStamp when near such a line's start
    uint32_t m_freshStamp = 0;
    LineList::Reach m_passingReach; // join candidates of a line outside the active set

    std::vector<RideGroup> m_groups;
    std::vector<uint32_t> m_freeGroups;
    std::unordered_map<const GPR_Line *, uint32_t> m_groupOf; // by leader
    std::vector<GPR_Line *> m_released; // releaseContinuing's riders

    // Work arrays of one trace, kept between traces.
    std::vector<short> m_work;
    std::vector<int8_t> m_fine;
    std::vector<int8_t> m_taken;
    std::vector<int8_t> m_coarse;
    std::vector<short> m_spacing;
    std::vector<TraceConditioner::MainExtremum> m_main;
    struct NearestAnswer
    {
        uint32_t stamp = 0; // the answer holds for the trace of this stamp
        int32_t sample = -1;
        GPR_Line *first = nullptr; // the first long line to take it, which others may ride along with
    };
    std::vector<NearestAnswer> m_nearest; // per sample, maxima then minima
    uint32_t m_nearStamp = 0;
    std::vector<GPR_Line *> m_atSample; // retireMergedLines: the line kept per sample
    std::vector<GPR_Line *> m_retired;
};
