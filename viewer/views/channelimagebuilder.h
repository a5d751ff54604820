#pragma once

#include <QtGlobal>

// Turns one channel's gained samples (trace-major) into 32-bit pixels (row = sample, column =
// trace) through a 256-colour palette, brightness and contrast, optionally tinting the results
// of an energy analysis. Plain code: the radargram view calls it for each channel image.
class ChannelImageBuilder
{
public:
    struct Energy
    {
        const float *values = nullptr;   // per sample, trace-major like the samples
        const quint8 *classes = nullptr; // per trace
        qint64 maximum = 0;
        int thresholdPercent = 50;
        bool highlight = true;
    };

    struct Params
    {
        const float *samples = nullptr; // trace t, sample s at t * sampleCount + s
        int traceCount = 0;
        int sampleCount = 0;
        float channelMax = 0.f;
        float channelMin = 0.f;
        int brightness = 50;
        int contrast = 0;
        bool normalizeTraces = false;
        const quint32 *palette = nullptr; // 256 entries
        const Energy *energy = nullptr;   // null: no energy display
    };

    // `pixels` holds rows of `stridePixels` (>= traceCount) entries, sampleCount rows.
    static void build(const Params &p, quint32 *pixels, qsizetype stridePixels);

    // The palette index of one value, given the channel's scale factors; 0 where the product has
    // no number (a zero value in a channel whose extreme is zero).
    static int paletteIndex(float v, double up, double down, double centre);
    static void scaleFactors(int brightness, int contrast, float maxValue, float minValue,
                             double &up, double &down, double &centre);
    // Colour of an energy class in the strip drawn at the top of each trace.
    static quint32 energyClassColour(int energyClass);
};
