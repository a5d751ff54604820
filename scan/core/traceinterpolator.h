#pragma once

#include "gprrecords.h"

#include <vector>

// Intermediate traces for a streaming unit recording three records per received trace: keeps
// the previous and the current received trace of both channels and builds the traces at one
// and two thirds of the way between them. The headers kept are the first channel's; the
// second channel's intermediate records share its time, distance, position and TI words.
// Used on the polling thread only.
class CTraceInterpolator
{
public:
    static constexpr int kChannels = 2;
    static constexpr int kSteps = 3;

    // Room for `samples` samples per channel ("SamplesNum"); longer traces are cut to it.
    explicit CTraceInterpolator(int samples);

    int capacity() const { return m_capacity; }
    // A new received trace of channel index 0 or 1.
    void add(GprTraceHeader header, const float *samples, int count, int channel);
    // The trace at step k of 3 from the previous received trace (k 3 is the current one). For
    // the steps between, the caller's label id and photo-label word stay in the header.
    void interpolate(GprTraceHeader &header, float *samples, int count, int channel, int k) const;

    bool holdsOne() const { return m_holdsOne; }
    bool ready() const { return m_ready; }
    // A new recording must not interpolate from the last trace of the previous one.
    void reset();

private:
    int clampCount(int count) const;

    int m_capacity = 0;
    GprTraceHeader m_previousHeader;
    GprTraceHeader m_currentHeader;
    std::vector<float> m_previous[kChannels];
    std::vector<float> m_current[kChannels];
    std::vector<float> m_difference[kChannels];
    bool m_holdsOne = false;
    bool m_ready = false;
};
