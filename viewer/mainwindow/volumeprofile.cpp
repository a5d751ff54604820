#include "volumeprofile.h"

#include "channelimagebuilder.h"

#include <algorithm>
#include <cmath>

quint64 VolumeProfile::bytesNeeded(int traces, int samples)
{
    if (traces <= 0 || samples <= 0)
        return 0;
    const quint64 t = quint64(traces);
    return t * quint64(samples) * sizeof(quint32) + t * sizeof(float) + t * sizeof(VolumePoint);
}

bool VolumeProfile::buildColours(const Source &s, std::vector<quint32> &rgba)
{
    rgba.clear();
    const int T = s.traces;
    const int S = s.samples;
    if (T <= 0 || S <= 0 || s.view < 1 || s.view > 3)
        return false;
    const int first = s.view == 2 ? 1 : 0;
    const int second = s.view == 3 ? 1 : first;
    for (int c : {first, second})
        if (!s.channel[c].samples || !s.channel[c].palette)
            return false;

    // The two channels' colours as the view builds them: palette index from the channel's
    // brightness, contrast and extremes, then the palette colour in memory order.
    struct Mapping
    {
        double up = 0, down = 0, centre = 0;
        quint32 colours[256];
    } map[2];
    for (int c : {first, second}) {
        const Channel &ch = s.channel[c];
        ChannelImageBuilder::scaleFactors(ch.brightness, ch.contrast, ch.maximum, ch.minimum, map[c].up, map[c].down,
                                          map[c].centre);
        for (int k = 0; k < 256; ++k)
            map[c].colours[k] = toRgba(ch.palette[k]);
    }

    rgba.resize(size_t(T) * size_t(S));

    // What each row shows: which channel's sample, through which mapping; or red.
    struct Row
    {
        int channel = 0;
        int sample = 0;
        int mapping = 0;
        bool red = false;
    };
    std::vector<Row> rows(static_cast<size_t>(S));
    const int B = s.bound;
    for (int r = 0; r < S; ++r) {
        const int i = S - 1 - r;
        Row &row = rows[size_t(r)];
        row = {first, i, first, false};
        if (s.view != 3)
            continue;
        if (r == S - B || r == S - B + 1) {
            row.red = true;
            continue;
        }
        const int j = int(std::trunc((i + s.shift2 - s.shift1) / s.tallRatio));
        const bool upper = j >= 0 && j < S && i <= B;
        row.channel = upper ? 0 : 1;
        row.sample = upper ? j : i;
        row.mapping = r > S - B ? 0 : 1;
    }

    // Blocks of traces: each trace's samples are read in order, and each row of the block is
    // written as one run of neighbouring colours.
    constexpr int kBlock = 16;
    for (int t0 = 0; t0 < T; t0 += kBlock) {
        const int n = std::min(kBlock, T - t0);
        for (int r = 0; r < S; ++r) {
            const Row &row = rows[size_t(r)];
            quint32 *out = rgba.data() + size_t(r) * size_t(T) + size_t(t0);
            if (row.red) {
                std::fill(out, out + n, kRed);
                continue;
            }
            const Mapping &m = map[row.mapping];
            const float *data = s.channel[row.channel].samples + size_t(t0) * size_t(S) + size_t(row.sample);
            for (int k = 0; k < n; ++k)
                out[k] = m.colours[ChannelImageBuilder::paletteIndex(data[size_t(k) * size_t(S)], m.up, m.down, m.centre)];
            if (s.energyMarked)
                for (int k = 0; k < n; ++k)
                    if (s.energyMarked(t0 + k, S - 1 - r))
                        out[k] = kRed;
        }
    }
    return true;
}
