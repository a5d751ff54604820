#pragma once

#include <QtGlobal>

#include <vector>

// Synthetic radar traces: a direct wave, three layers (flat, or the upper two rising and falling
// along the profile) and a hyperbola from a point reflector that repeats every 100 traces. The first two samples carry a tag so a receiver can
// tell which channel and which trace it got: sample 0 = 0x7A00 + channel, sample 1 = the low
// 16 bits of the trace number.
class TraceSynth
{
public:
    static constexpr qint16 kTagBase = 0x7A00;

    static constexpr int kWavePeriod = 400;

    // Writes `samples` little-endian 16-bit samples to `out` (2 × samples bytes).
    void render(int channel, quint32 trace, int samples, char *out);
    // The upper two layers lie `samples` deeper or shallower, in a sine over kWavePeriod traces.
    void setWave(int samples) { m_wave = samples; }

private:
    // Where the upper (0) or middle (1) layer's wavelet is centred in a trace.
    double layerCentre(int channel, int layer, quint32 trace, int samples) const;
    void prepare(int channel, int samples);

    struct Base
    {
        int samples = -1;
        std::vector<float> values;
    };
    Base m_base[2];
    std::vector<float> m_wavelet;
    std::vector<float> m_work;
    int m_wave = 0;
};
