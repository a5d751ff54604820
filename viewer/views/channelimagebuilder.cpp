/*
 * Maps samples to palette indices around a centre set by the brightness, with separate slopes for
 * positive and negative values, and writes them as rows of pixels. The build takes one of two
 * paths over the same blocks of traces: a tiled one without energy display, and a sample-by-sample
 * one that can replace colours and adds a strip of class colours. Both must give a sample the same
 * index, or the picture would shift when the energy display is switched.
 */
#include "channelimagebuilder.h"

#include "parallelfor.h"

#include <algorithm>
#include <vector>

// Contrast narrows the range of values that fills the palette; the divisor stays positive up to
// contrast 100. With brightness 50 and contrast 0 the centre is 127, so the maximum lands on 127 +
// 128 = 255 and a negative minimum on 127 - 127 = 0.
void ChannelImageBuilder::scaleFactors(int brightness, int contrast, float maxValue, float minValue,
                                       double &up, double &down, double &centre)
{
    centre = brightness + 77;
    const double s = 1.0 - contrast / 101.0;
    up = 128.0 / (s * double(maxValue));
    down = 127.0 / (s * double(minValue));
}

int ChannelImageBuilder::paletteIndex(float v, double up, double down, double centre)
{
    // For a negative minimum `down` is negative too; negating it gives a positive slope, so
    // negative values fall below the centre.
    const float x = float(centre) + v * (v >= 0.f ? float(up) : float(-down));
    // NaN fails both comparisons and lands on 0.
    if (x >= 0.f && x < 256.f)
        return int(x);
    return x >= 256.f ? 255 : 0;
}

quint32 ChannelImageBuilder::energyClassColour(int energyClass)
{
    switch (energyClass) {
    case 0: return 0xFFDCDCFFu;
    case 1: return 0xFF80C4FFu;
    case 2: return 0xFF0080FFu;
    case 3: return 0xFF0000FFu;
    default: return 0xFF000000u;
    }
}

void ChannelImageBuilder::build(const Params &p, quint32 *pixels, qsizetype stride)
{
    const int traces = p.traceCount;
    const int samples = p.sampleCount;
    if (traces <= 0 || samples <= 0)
        return;

    quint32 palette[256];
    std::copy(p.palette, p.palette + 256, palette);

    double upC = 0, downC = 0, centre = 0;
    scaleFactors(p.brightness, p.contrast, p.channelMax, p.channelMin, upC, downC, centre);

    const Energy *en = p.energy;
    int halfMax = 1;
    int thresholdIndex = 0;
    // Full scale is reached at half the maximum. With a maximum of 1000 and a threshold of 50
    // percent, the threshold index is 127 and a value of 250 scales to 127 as well, so it is just
    // highlighted.
    if (en) {
        // A constant channel has a maximum of 0 or 1: keep the divisor at least 1.
        halfMax = std::max(1, en->maximum / 2);
        thresholdIndex = en->thresholdPercent * 255 / 100;
    }

    // Blocks of traces: the indices of each trace are computed in sample order (vectorised), kept
    // in a small tile, and written out row by row so that every row of the block is contiguous.
    // Blocks write separate columns of the image, so they are shared out among the threads.
    constexpr int kBlock = 16;
    // Rounded up, so that a last, narrower block takes the remaining traces: 100 traces make 7
    // blocks, the last with 4.
    const qint64 blocks = (traces + kBlock - 1) / kBlock;
    // Aims at about 65536 samples per grain: 8 blocks at 512 samples per trace, and one block once
    // traces are longer than 2048 samples.
    const qint64 grain = std::max<qint64>(1, 65536 / (qint64(kBlock) * samples));
    if (!en) {
        const float centreF = float(centre);
        vxdsp::parallelFor(blocks, grain, [&](qint64 b0, qint64 b1) {
        // Each call has its own tile, so threads share no scratch memory.
        std::vector<quint8> tile(size_t(kBlock) * samples);
        for (int t0 = int(b0 * kBlock); t0 < traces && t0 < b1 * kBlock; t0 += kBlock) {
            const int n = std::min(kBlock, traces - t0);
            for (int j = 0; j < n; ++j) {
                const float *tr = p.samples + qsizetype(t0 + j) * samples;
                double up = upC, down = downC;
                if (p.normalizeTraces) {
                    // Extremes of this trace alone replace the channel's. A NaN sample changes
                    // neither, since std::max and std::min then return their first argument.
                    float mx = -1000000.f, mn = 1000000.f;
                    for (int s = 0; s < samples; ++s) {
                        mx = std::max(mx, tr[s]);
                        mn = std::min(mn, tr[s]);
                    }
                    // The centre depends on brightness alone, so this one equals the channel's and
                    // is not used.
                    double c;
                    scaleFactors(p.brightness, p.contrast, mx, mn, up, down, c);
                }
                const float upF = float(up);
                const float downF = float(-down);
                quint8 *out = tile.data() + size_t(j) * samples;
                for (int s = 0; s < samples; ++s) {
                    const float v = tr[s];
                    // The arithmetic of paletteIndex written out; a change to one must be made in
                    // the other.
                    const float x = centreF + v * (v >= 0.f ? upF : downF);
                    // NaN fails both comparisons and lands on 0.
                    out[s] = quint8(x >= 0.f && x < 256.f ? int(x) : (x >= 256.f ? 255 : 0));
                }
            }
            for (int s = 0; s < samples; ++s) {
                quint32 *row = pixels + qsizetype(s) * stride + t0;
                for (int j = 0; j < n; ++j)
                    row[j] = palette[tile[size_t(j) * samples + s]];
            }
        }
        });
        return;
    }

    // With energy display: the same blocks, one sample at a time.
    vxdsp::parallelFor(blocks, grain, [&](qint64 b0, qint64 b1) {
    double ups[kBlock];
    double downs[kBlock];
    for (int t0 = int(b0 * kBlock); t0 < traces && t0 < b1 * kBlock; t0 += kBlock) {
        const int n = std::min(kBlock, traces - t0);
        for (int j = 0; j < n; ++j) {
            ups[j] = upC;
            downs[j] = downC;
            if (p.normalizeTraces) {
                const float *tr = p.samples + qsizetype(t0 + j) * samples;
                float mx = -1000000.f, mn = 1000000.f;
                for (int s = 0; s < samples; ++s) {
                    mx = std::max(mx, tr[s]);
                    mn = std::min(mn, tr[s]);
                }
                double u, d, c;
                scaleFactors(p.brightness, p.contrast, mx, mn, u, d, c);
                ups[j] = u;
                downs[j] = d;
            }
        }
        for (int s = 0; s < samples; ++s) {
            quint32 *row = pixels + qsizetype(s) * stride + t0;
            for (int j = 0; j < n; ++j) {
                const qsizetype at = qsizetype(t0 + j) * samples + s;
                const int index = paletteIndex(p.samples[at], ups[j], downs[j], centre);
                quint32 px = palette[index];
                if (en && en->highlight) {
                    const double ev = double(en->values[at]) / halfMax * 255.0;
                    const int e = ev >= 255.0 ? 255 : (ev > 0.0 ? int(ev) : 0);
                    if (e >= thresholdIndex) {
                        // The tint keeps the sample's shade: index 60 gives red and green 30 and
                        // blue 240, and blue stays at 255 from index 75 up.
                        const quint32 half = quint32(index / 2);
                        px = 0xFF000000u | (half << 16) | (half << 8) | quint32(std::min(index + 180, 255));
                    }
                }
                row[j] = px;
            }
        }
        // Drawn after the samples, which would otherwise overwrite it. The strip takes rows 3 to
        // 9, fewer when the traces are shorter, and stays within this block's columns.
        if (en) {
            for (int j = 0; j < n; ++j) {
                const quint32 c = energyClassColour(en->classes[t0 + j]);
                for (int s = 3; s <= 9 && s < samples; ++s)
                    pixels[qsizetype(s) * stride + t0 + j] = c;
            }
        }
    }
    });
}
