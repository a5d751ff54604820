#pragma once
// Synthetic profiles for the test host and the benchmark: straight lines running north, side by
// side one metre apart, 2 m deep.
#include "depthbox.h"

#include <cstdint>
#include <vector>

struct HostProfile
{
    int traces = 0;
    int samples = 0;
    std::vector<float> depth;
    std::vector<VolumePoint> top;
    std::vector<std::uint32_t> colours;
};

// `colour` 0: a pattern that changes along the traces and with depth; else every sample in it.
inline HostProfile makeHostProfile(int index, int count, int traces, int samples, std::uint32_t colour)
{
    HostProfile p;
    p.traces = traces;
    p.samples = samples;
    p.depth.assign(traces, 2.0f);
    p.top.resize(traces);
    const float x = float(index) - float(count - 1) / 2.0f;
    for (int t = 0; t < traces; ++t)
        p.top[t] = {x, traces > 1 ? -2.0f + 4.0f * float(t) / float(traces - 1) : 0.0f, 0.0f};
    p.colours.resize(std::size_t(traces) * samples);
    for (int s = 0; s < samples; ++s)
        for (int t = 0; t < traces; ++t) {
            const std::uint32_t grey = std::uint32_t((t * 7 + s * 3 + index * 11) & 0xFF);
            p.colours[std::size_t(s) * traces + t] = colour ? colour : (0xFFu << 24) | (grey << 16) | (grey << 8) | grey;
        }
    return p;
}
