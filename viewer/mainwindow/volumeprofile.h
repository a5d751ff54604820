#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

// A point of the 3D window, in metres: x east, y north, z up.
struct VolumePoint
{
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
};

// One radargram profile as the 3D window takes it: the depth extent of every trace, the trace
// positions, and a colour per sample coloured as the radargram view colours it. Colours are
// R, G, B, A bytes in memory; row 0 is the deepest sample, and row r of trace t is at r x T + t.
class VolumeProfile
{
public:
    // The samples of one channel and how the view colours them.
    struct Channel
    {
        const float *samples = nullptr; // trace-major, T x S
        float maximum = 0.f;
        float minimum = 0.f;
        int brightness = 50;
        int contrast = 0;
        const quint32 *palette = nullptr; // 256 colours 0xAARRGGBB
    };

    struct Source
    {
        int traces = 0;
        int samples = 0;
        // 1: channel[0] alone; 2: channel[1] alone; 3: both combined, channel[0] on top down to
        // the bound.
        int view = 1;
        Channel channel[2];
        int bound = 0;
        int shift1 = 0;
        int shift2 = 0;
        double tallRatio = 1.0;
        // Samples the energy analysis marks (trace, sample); empty when it is not shown.
        std::function<bool(int trace, int sample)> energyMarked;
    };

    static constexpr quint32 kRed = 0xFF0000FFu; // 0xFFFF0000 with red and blue exchanged

    // Bytes the three arrays of a profile take, in 64 bits (zero for an empty profile).
    static quint64 bytesNeeded(int traces, int samples);

    // Fills the colour array; false, leaving it empty, for an empty or unknown source. Throws
    // std::bad_alloc when the array cannot be had.
    static bool buildColours(const Source &source, std::vector<quint32> &rgba);

    // Palette colour 0xAARRGGBB as R, G, B, 255 bytes in memory.
    static quint32 toRgba(quint32 argb) { return 0xFF000000u | (argb & 0xFFu) << 16 | (argb & 0xFF00u) | ((argb >> 16) & 0xFFu); }
};
