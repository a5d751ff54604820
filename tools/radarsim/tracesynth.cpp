/*
 * Each trace is a sum of scaled copies of one shared wavelet, built in two stages. What stays the
 * same from trace to trace is cached per channel slot; rendering copies that cache, adds the
 * moving parts, converts to 16 bits and writes the tag last. The cache is rebuilt only when the
 * sample count changes, so the wave has to be set before the first render.
 */
#include "tracesynth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHalfWidth = 12;

// Rounds the centre to a whole sample and clips at both ends: with 200 samples the direct wave is
// centred on 8, so its part from -4 to -1 is dropped.
void addWavelet(std::vector<float> &trace, const std::vector<float> &wavelet, double centre, float gain)
{
    const int c = int(std::lround(centre));
    const int n = int(trace.size());
    for (int i = -kHalfWidth; i <= kHalfWidth; ++i) {
        const int s = c + i;
        if (s >= 0 && s < n)
            trace[size_t(s)] += gain * wavelet[size_t(i + kHalfWidth)];
    }
}

} // namespace

void TraceSynth::prepare(int channel, int samples)
{
    if (m_wavelet.empty()) {
        // Ricker wavelet, about six samples per period.
        m_wavelet.resize(2 * kHalfWidth + 1);
        for (int i = -kHalfWidth; i <= kHalfWidth; ++i) {
            const double a = (M_PI * i / 6.0) * (M_PI * i / 6.0);
            m_wavelet[size_t(i + kHalfWidth)] = float((1.0 - 2.0 * a) * std::exp(-a));
        }
    }
    Base &b = m_base[channel == 2 ? 1 : 0];
    if (b.samples == samples)
        return;
    b.samples = samples;
    b.values.assign(size_t(std::max(samples, 0)), 0.0f);
    // Layers at fixed fractions of the trace; the second channel sees them a little deeper. The
    // upper two go into each trace when they move.
    const double shift = channel == 2 ? 0.03 : 0.0;
    addWavelet(b.values, m_wavelet, 0.04 * samples, 12000.0f);
    if (m_wave == 0) {
        addWavelet(b.values, m_wavelet, (0.22 + shift) * samples, 5000.0f);
        addWavelet(b.values, m_wavelet, (0.45 + shift) * samples, -3500.0f);
    }
    addWavelet(b.values, m_wavelet, (0.70 + shift) * samples, 2500.0f);
}

double TraceSynth::layerCentre(int channel, int layer, quint32 trace, int samples) const
{
    const double shift = channel == 2 ? 0.03 : 0.0;
    // Trace 100 gives the full +m_wave, trace 300 gives -m_wave.
    const double wave = m_wave * std::sin(2.0 * M_PI * double(trace % kWavePeriod) / kWavePeriod);
    return ((layer == 0 ? 0.22 : 0.45) + shift) * samples + wave;
}

void TraceSynth::render(int channel, quint32 trace, int samples, char *out)
{
    if (samples <= 0)
        return;
    prepare(channel, samples);
    const Base &b = m_base[channel == 2 ? 1 : 0];
    m_work.assign(b.values.begin(), b.values.end());
    if (m_wave != 0) {
        addWavelet(m_work, m_wavelet, layerCentre(channel, 0, trace, samples), 5000.0f);
        addWavelet(m_work, m_wavelet, layerCentre(channel, 1, trace, samples), -3500.0f);
    }

    // Point reflector: apex at trace 50 of every hundred, at a third of the trace.
    const double x = double(int(trace % 100) - 50);
    const double t0 = samples / 3.0;
    // With 512 samples t0 is about 170.7; at x = -50 the root is about 262.9, so the wavelet lands
    // on sample 263.
    const double t = std::sqrt(t0 * t0 + 16.0 * x * x);
    addWavelet(m_work, m_wavelet, t, 4000.0f);

    for (int i = 0; i < samples; ++i) {
        // Clamped before the cast, because converting a float outside the qint16 range is
        // undefined.
        const float v = std::clamp(m_work[size_t(i)], -32768.0f, 32767.0f);
        const auto s = quint16(qint16(v));
        out[2 * i] = char(s & 0xFF);
        out[2 * i + 1] = char(s >> 8);
    }
    // Written after the loop so that the tag replaces the waveform in the first samples.
    const auto tag = quint16(kTagBase + channel);
    out[0] = char(tag & 0xFF);
    out[1] = char(tag >> 8);
    if (samples > 1) {
        out[2] = char(trace & 0xFF);
        out[3] = char((trace >> 8) & 0xFF);
    }
}
