#pragma once

// Synthetic radargram channels for the tracker's tests and benchmark: horizons (wavelets along
// slowly drifting depths), diffraction hyperbolas and noise, made trace by trace so that long
// channels need no memory. Deterministic for a given seed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

class SyntheticRadargram
{
public:
    struct Horizon
    {
        double depth;     // sample at trace 0
        double drift;     // samples per trace
        double waveAmp;   // sinusoidal wander, samples
        double wavePeriod; // traces
        double amplitude;  // wavelet peak
        int firstTrace = 0;
        int lastTrace = 1 << 30;
    };
    struct Hyperbola
    {
        double apexTrace;
        double apexDepth;
        double spread; // samples per trace at the flanks
        double amplitude;
    };

    SyntheticRadargram(int samples, double noise, uint64_t seed)
        : m_samples(samples), m_noise(noise), m_seed(seed ? seed : 1)
    {
    }

    void addHorizon(const Horizon &h) { m_horizons.push_back(h); }
    void addHyperbola(const Hyperbola &h) { m_hyperbolas.push_back(h); }
    // Repeats a hyperbola every period traces (for channels of any length).
    void setHyperbolaPeriod(int period) { m_hyperbolaPeriod = period; }
    int samples() const { return m_samples; }

    void trace(int x, short *out) const
    {
        m_acc.assign(static_cast<size_t>(m_samples), 0.0);
        for (const Horizon &h : m_horizons) {
            if (x < h.firstTrace || x > h.lastTrace)
                continue;
            const double depth = h.depth + h.drift * x + h.waveAmp * std::sin(x * 2.0 * M_PI / h.wavePeriod);
            addWavelet(depth, h.amplitude);
        }
        for (const Hyperbola &h : m_hyperbolas) {
            double apex = h.apexTrace;
            if (m_hyperbolaPeriod > 0)
                apex += std::floor((x - h.apexTrace) / m_hyperbolaPeriod + 0.5) * m_hyperbolaPeriod;
            const double dx = (x - apex) * h.spread;
            if (std::abs(dx) > m_samples)
                continue;
            addWavelet(std::sqrt(h.apexDepth * h.apexDepth + dx * dx), h.amplitude);
        }
        uint64_t state = m_seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(x) * 0xBF58476D1CE4E5B9ull;
        for (int i = 0; i < m_samples; ++i) {
            double v = m_acc[static_cast<size_t>(i)];
            if (m_noise > 0) {
                // Sum of uniforms: a cheap, portable bell-shaped noise.
                double s = 0;
                for (int k = 0; k < 4; ++k)
                    s += uniform(state) - 0.5;
                v += s * m_noise * 1.7320508;
            }
            out[i] = static_cast<short>(std::clamp(std::lround(v), -32767L, 32767L));
        }
    }

    std::vector<short> trace(int x) const
    {
        std::vector<short> t(static_cast<size_t>(m_samples));
        trace(x, t.data());
        return t;
    }

    // A few horizons, hyperbolas and noise: the mix the tracker meets in the field.
    static SyntheticRadargram survey(int samples, double noise, uint64_t seed)
    {
        SyntheticRadargram r(samples, noise, seed);
        r.addHorizon({samples * 0.08, 0.0, 2.0, 90.0, 6000.0});
        r.addHorizon({samples * 0.25, 0.01, 4.0, 230.0, -3500.0});
        r.addHorizon({samples * 0.45, -0.004, 6.0, 410.0, 1500.0});
        r.addHorizon({samples * 0.70, 0.0, 3.0, 150.0, -600.0});
        r.addHyperbola({60.0, samples * 0.35, 1.5, 1200.0});
        r.addHyperbola({170.0, samples * 0.55, 0.8, -700.0});
        r.setHyperbolaPeriod(240);
        return r;
    }

private:
    static double uniform(uint64_t &s)
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return static_cast<double>((s * 0x2545F4914F6CDD1Dull) >> 11) / 9007199254740992.0;
    }

    void addWavelet(double centre, double amplitude) const
    {
        const int lo = std::max(0, static_cast<int>(centre) - 24);
        const int hi = std::min(m_samples - 1, static_cast<int>(centre) + 24);
        for (int i = lo; i <= hi; ++i) {
            const double d = (i - centre) / 5.0;
            m_acc[static_cast<size_t>(i)] += amplitude * (1.0 - 2.0 * d * d) * std::exp(-d * d);
        }
    }

    int m_samples;
    double m_noise;
    uint64_t m_seed;
    int m_hyperbolaPeriod = 0;
    std::vector<Horizon> m_horizons;
    std::vector<Hyperbola> m_hyperbolas;
    mutable std::vector<double> m_acc;
};
