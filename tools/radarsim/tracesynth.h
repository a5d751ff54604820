#pragma once

#include <QtGlobal>

#include <vector>

// Synthetic radar traces: a direct wave, three flat layers and a hyperbola from a point
// reflector that repeats every 100 traces. The first two samples carry a tag so a receiver can
// tell which channel and which trace it got: sample 0 = 0x7A00 + channel, sample 1 = the low
// 16 bits of the trace number.
class TraceSynth
{
public:
    static constexpr qint16 kTagBase = 0x7A00;

    // Writes `samples` little-endian 16-bit samples to `out` (2 × samples bytes).
    void render(int channel, quint32 trace, int samples, char *out);

private:
    void prepare(int channel, int samples);

    struct Base
    {
        int samples = -1;
        std::vector<float> values;
    };
    Base m_base[2];
    std::vector<float> m_wavelet;
    std::vector<float> m_work;
};
