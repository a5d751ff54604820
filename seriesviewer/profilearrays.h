#pragma once

#include "depthbox.h"

#include <cstdint>
#include <vector>

class CGPRFileContainer;

// The three arrays the volume library takes for one profile of the series: the depth of every
// trace, the plan position of every trace's top (metres) and the grey of every sample, sample s
// of trace t at (samples - 1 - s) x traces + t, so that row 0 is the deepest sample.
struct ProfileArrays
{
    std::vector<float> depth;
    std::vector<VolumePoint> tops;
    std::vector<std::uint32_t> colours;

    // Fills the arrays from channel slot `slot` of the file, its profile `yMm` millimetres north
    // of the first, placed along the plan by the file's offset and direction.
    void build(const CGPRFileContainer &file, int slot, int yMm);

    // The grey of the scale factors of a slot: 128 over 20.8 % of the maximum above zero, 127
    // over 20.8 % of the minimum below. A slot whose maximum or minimum is 0 has a factor of 0
    // on that side, so its samples there show mid-grey.
    static float positiveScale(float maximum);
    static float negativeScale(float minimum);
    // Opaque grey (bytes R, G, B, A) of a sample.
    static std::uint32_t grey(float v, float positive, float negative)
    {
        float g = v >= 0.0f ? v * positive + 127.0f : 127.0f - v * negative;
        if (!(g == g))
            g = 127.0f;
        const int level = g >= 255.0f ? 255 : (g <= 0.0f ? 0 : int(g));
        return 0xFF000000u + std::uint32_t(level) * 0x10000u + std::uint32_t(level) * 0x100u + std::uint32_t(level);
    }
};
