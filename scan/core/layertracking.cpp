/*
 * Finds two layer boundaries in the traces it is given and turns their sample numbers into depths
 * and thicknesses. start() builds a fresh tracker for both view indices, track() feeds one a trace
 * with its waiting corrections, and stop() drops them. One mutex covers trackers, corrections and
 * last values, so a bounds change or a correction falls between two traces, never inside one.
 */
#include "layertracking.h"

#include "gpr_linescontainer.h"
#include "livetrace.h"

#include <cstdlib>

CLayerTracking::CLayerTracking() = default;

// Defined here because unique_ptr needs the complete GPR_LinesContainer to delete it.
CLayerTracking::~CLayerTracking() = default;

int CLayerTracking::samplesToDepthMm(int samples, const Geometry &g)
{
    if (g.samples <= 0)
        return 0;
    // The velocity is two-way, so the time is not halved; 10 turns cm into mm and the cast cuts
    // off the fraction. Sample 256 of 512 at 100 ns and 5 cm/ns gives 100 * 0.5 * 5 * 10 = 2500
    // mm.
    return int(g.timeRange * (double(samples) / g.samples) * g.velocity * 10.0);
}

LdtLayerValues CLayerTracking::values(int p0, int p1, const Geometry &g)
{
    LdtLayerValues r;
    r.depth1 = samplesToDepthMm(p0, g);
    r.sample1 = p0;
    r.depth2 = samplesToDepthMm(p1, g);
    r.sample2 = p1;
    r.thickness1 = std::abs(r.depth2 - r.depth1);
    r.thickness2 = std::abs(samplesToDepthMm(g.firstSamples, g) - r.depth2);
    return r;
}

void CLayerTracking::start(const Setup &setup)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int m = 0; m < 2; ++m) {
        // The window's trackers write the tracking's own logs; this one keeps none.
        auto tracker = std::make_unique<GPR_LinesContainer>(true, false);
        int start[2] = {setup.areaStart[m][0], setup.areaStart[m][1]};
        int end[2] = {setup.areaEnd[m][0], setup.areaEnd[m][1]};
        // The areas first, as the window's trackers take them: the extremum kind and the layer
        // mode go to the areas a tracker already has.
        tracker->setWorkingAreas(start, end, 2);
        if (setup.onMaximum)
            tracker->setOnlyMax();
        else
            tracker->setOnlyMin();
        tracker->setModeLayer(setup.global ? 1 : 0);
        m_trackers[m] = std::move(tracker);
        m_geometry[m] = setup.geometry[m];
        m_commands[m][0] = m_commands[m][1] = -1;
        m_last[m] = LdtLayerValues();
    }
}

void CLayerTracking::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &t : m_trackers)
        t.reset();
}

void CLayerTracking::setAreas(int m, const int start[2], const int end[2])
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (GPR_LinesContainer *t = m_trackers[m & 1].get()) {
        int s[2] = {start[0], start[1]};
        int e[2] = {end[0], end[1]};
        t->setWorkingAreas(s, e, 2);
    }
}

void CLayerTracking::correct(int m, int area, int command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // -1 means no correction; a second one before the next trace replaces the first.
    m_commands[m & 1][area & 1] = command;
}

LdtLayerValues CLayerTracking::track(int m, const QByteArray &datagram, int trailer)
{
    m &= 1;
    std::lock_guard<std::mutex> lock(m_mutex);
    GPR_LinesContainer *t = m_trackers[m].get();
    const int n = LiveTrace::sampleCount(datagram, trailer);
    // Without a tracker or samples, waiting corrections are kept for a later trace.
    if (!t || n <= 0)
        return m_last[m];
    m_trace.resize(size_t(n));
    for (int k = 0; k < n; ++k)
        m_trace[size_t(k)] = LiveTrace::sample(datagram, k);
    int points[2] = {-1, -1};
    t->addTraceAndGetLastPointsLayers(m_trace.data(), n, m_commands[m], points);
    m_commands[m][0] = m_commands[m][1] = -1;
    // One boundary alone changes nothing, so a record never mixes points of two traces.
    if (points[0] >= 0 && points[1] >= 0)
        m_last[m] = values(points[0], points[1], m_geometry[m]);
    return m_last[m];
}
