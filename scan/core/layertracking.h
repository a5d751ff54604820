#pragma once

#include "ldtwriter.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <vector>

class GPR_LinesContainer;

// The road-layer tracking the recording writes: one layer tracker per view index, fed on the
// recording path with the trace of every record, so that the layer files and their reports hold
// the layers of each record's own trace. The window's picture is tracked apart on the GUI thread
// from the traces it gets to draw, which fall behind or are skipped on a busy machine; what is
// drawn never decides what is written.
//
// The window starts it with the same bounds and modes as its own trackers, hands on each change
// of the bounds and each correction of the operator, and stops it with its own trackers. Any
// thread: one lock guards the trackers.
class CLayerTracking
{
public:
    // What the conversions need of the channel behind a view index.
    struct Geometry {
        int samples = 0;        // samples per trace of the view index's channel
        int timeRange = 0;      // its time range, ns
        int firstSamples = 0;   // samples per trace of channel 1
        double velocity = 0.0;  // cm/ns, two-way; 0 for a permittivity of 0 or less
    };
    struct Setup {
        bool onMaximum = true;
        bool global = true;
        int areaStart[2][2] = {{0, 0}, {0, 0}};
        int areaEnd[2][2] = {{0, 0}, {0, 0}};
        Geometry geometry[2];
    };
    // The operator's corrections, as the tracker takes them besides a sample number.
    static constexpr int kLayerUp = -2;
    static constexpr int kLayerDown = -3;
    // The debug log's module of the layer tracking's lines.
    static constexpr int kLogModule = 128;

    CLayerTracking();
    ~CLayerTracking();
    CLayerTracking(const CLayerTracking &) = delete;
    CLayerTracking &operator=(const CLayerTracking &) = delete;

    // The channel a view index shows: channel 2 - m of two, channel 1 of one.
    static int channelOf(int channelsCount, int viewIndex) { return channelsCount >= 2 ? 2 - viewIndex : 1; }
    static int samplesToDepthMm(int samples, const Geometry &g);
    // The six values of a record from the two layer points of a trace.
    static LdtLayerValues values(int p0, int p1, const Geometry &g);

    void start(const Setup &setup);
    void stop();
    // New bounds of view index m's two working areas.
    void setAreas(int m, const int start[2], const int end[2]);
    // A correction of area `area` of view index m, taken with that index's next trace: a
    // sample number, kLayerUp or kLayerDown.
    void correct(int m, int area, int command);

    // The values of view index m for a trace datagram of the radar unit (`trailer` bytes after
    // the samples): its own layers when both are found, else the last ones found (none before
    // the first).
    LdtLayerValues track(int m, const QByteArray &datagram, int trailer);

private:
    std::mutex m_mutex;
    std::unique_ptr<GPR_LinesContainer> m_trackers[2];
    Geometry m_geometry[2];
    int m_commands[2][2] = {{-1, -1}, {-1, -1}};
    LdtLayerValues m_last[2];
    std::vector<short> m_trace;
};
