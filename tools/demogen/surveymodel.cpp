/*
 * Builds a random layered ground with buried point objects from one seed, then turns it into radar
 * traces for up to two channels. The constructor draws the layers, the targets and a noise table;
 * prepare() works out a channel's scale, wavelet table and shared background, which trace() and
 * the sample-position queries then read, so it has to run first. trace() sums background, noise,
 * layer reflections and target diffractions into the caller's buffer. The random draws share
 * m_state, so changing their number or order changes the ground that a seed gives.
 */
#include "surveymodel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Has to stay a power of two: trace() wraps its table index with & (kNoiseSize - 1).
constexpr int kNoiseSize = 1 << 18;
} // namespace

SurveyModel::SurveyModel(quint64 seed, int traces, double traceSpacing, double velocity)
    : m_state(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL)
    , m_traces(traces)
    , m_spacing(traceSpacing)
    , m_velocity(velocity)
{
    // At least 1 m, because the slopes below divide by it and a survey of no traces would give
    // zero.
    const double length = std::max(1.0, traces * traceSpacing);

    // Layers from the topsoil down to a bedrock that only the deeper channel reaches. Dips are
    // scaled to the line so that short and long lines both show them.
    double depth = 0.25 + 0.2 * uniform();
    const int layers = 6 + int(next() % 3);
    for (int k = 0; k < layers; ++k) {
        Interface f;
        f.depth = depth;
        // Over the whole line the top layer drifts by at most 0.2 m (0.5 * 0.4), and layer k = 7
        // by at most 1.25 m (0.5 * 2.5).
        f.slope = (uniform() - 0.5) * (0.4 + 0.3 * k) / length;
        f.waveAmp = (0.03 + 0.12 * uniform()) * (1.0 + 0.3 * k);
        f.wavePeriod = length / (0.7 + 2.5 * uniform());
        f.wavePhase = 2 * std::numbers::pi * uniform();
        f.reflectivity = (next() & 1 ? 1.0 : -1.0) * (0.25 + 0.75 * uniform());
        m_interfaces.push_back(f);
        depth += 0.5 + 2.2 * uniform() * (1.0 + 0.35 * k);
    }

    // Pipes, cables and stones: about one every four metres, mostly shallow.
    const int targets = std::max(1, int(length / 4.0));
    for (int k = 0; k < targets; ++k) {
        Target t;
        t.position = length * uniform();
        // The product of two uniform draws favours small values: depths run from 0.3 to 3.8 m but
        // average about 1.2 m. The 0.3 m floor also keeps the distance that trace() divides by
        // above zero.
        t.depth = 0.3 + 3.5 * uniform() * uniform();
        t.strength = (next() & 1 ? 1.0 : -1.0) * (0.4 + 1.2 * uniform());
        m_targets.push_back(t);
    }
    // trace() finds the targets near the antenna by binary search, which needs them in order of
    // position.
    std::sort(m_targets.begin(), m_targets.end(),
              [](const Target &a, const Target &b) { return a.position < b.position; });

    m_noise.resize(kNoiseSize);
    for (float &v : m_noise)
        v = float(normal());
}

quint64 SurveyModel::next()
{
    // splitmix64: the same sequence on every platform and compiler.
    quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double SurveyModel::uniform()
{
    // Keeps the top 53 bits, as many as a double holds exactly, and scales by 2^-53: the result is
    // at least 0 and below 1.
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

double SurveyModel::normal()
{
    // Box-Muller transform. uniform() can return 0, whose logarithm is infinite, hence the tiny
    // floor.
    const double u1 = std::max(uniform(), 1e-300);
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

double SurveyModel::interfaceDepth(const Interface &f, double x) const
{
    return f.depth + f.slope * x + f.waveAmp * std::sin(2 * std::numbers::pi * x / f.wavePeriod + f.wavePhase);
}

SurveyModel::Channel SurveyModel::demoChannel(int c, int samples)
{
    // The period scales with the sample count, so the centre frequency does not depend on it: 100
    // ns / 40 = 2.5 ns, or 400 MHz, for channel 0, and 300 ns / 55, or about 183 MHz, for channel
    // 1.
    return c == 0 ? Channel{samples, 100.0, samples / 40.0, 0.35} : Channel{samples, 300.0, samples / 55.0, 0.12};
}

double SurveyModel::interfaceSample(int channelIndex, int interface, int trace) const
{
    const ChannelState &s = m_channels[channelIndex];
    return directSample(channelIndex)
           + interfaceDepth(m_interfaces[size_t(interface)], trace * m_spacing) * s.samplesPerMetre;
}

double SurveyModel::targetSample(int channelIndex, const Target &target, int trace) const
{
    const ChannelState &s = m_channels[channelIndex];
    const double dx = trace * m_spacing - target.position;
    return directSample(channelIndex) + std::sqrt(target.depth * target.depth + dx * dx) * s.samplesPerMetre;
}

double SurveyModel::compensationDb(int channelIndex, double sample) const
{
    const ChannelState &s = m_channels[channelIndex];
    // Samples before the direct wave count as depth 0 and get 0 dB. With attenuation 0.35, a depth
    // of 2 m gives 3 * exp(0.7), about 6.04, or 15.6 dB.
    const double d = std::max(0.0, (sample - directSample(channelIndex)) / s.samplesPerMetre);
    return 20.0 * std::log10((1.0 + d) * std::exp(s.channel.attenuation * d));
}

double SurveyModel::targetVisibility(int channelIndex, const Target &target) const
{
    const double alpha = m_channels[channelIndex].channel.attenuation;
    // The same decay as in trace(), taken right above the target, where the distance equals the
    // depth.
    return std::abs(target.strength) * std::exp(-alpha * target.depth) / (1.0 + target.depth);
}

void SurveyModel::prepare(int channelIndex, const Channel &channel)
{
    ChannelState &s = m_channels[channelIndex];
    s.channel = channel;
    const double dtNs = channel.timeRangeNs / channel.samples;
    // The 2 stands for the way down and back. At 0.12 m/ns, 100 ns over 512 samples gives about
    // 85.3 samples per metre.
    s.samplesPerMetre = 2.0 / (m_velocity * dtNs);

    // Ricker wavelet at kSub sub-sample shifts, so placing a reflection costs no trigonometry.
    const double f = 1.0 / channel.periodSamples;
    // At 1.5 periods from the centre the wavelet has decayed to around 1e-8 or less, so cutting it
    // there leaves no visible step.
    s.halfWidth = int(std::ceil(1.5 * channel.periodSamples));
    const int width = 2 * s.halfWidth + 1;
    s.wavelet.assign(size_t(kSub * width), 0.0f);
    for (int sub = 0; sub < kSub; ++sub) {
        for (int j = 0; j < width; ++j) {
            // Row `sub` holds the wavelet with its centre moved sub / kSub of a sample later;
            // addWavelet() picks the row nearest to the wanted fraction.
            const double t = (j - s.halfWidth) - double(sub) / kSub;
            const double a = std::numbers::pi * std::numbers::pi * f * f * t * t;
            s.wavelet[size_t(sub * width + j)] = float((1.0 - 2.0 * a) * std::exp(-a));
        }
    }

    // What every trace shares: the direct wave through air and ground, and antenna ringing.
    s.background.assign(size_t(channel.samples), 0.0f);
    const double direct = 0.04 * channel.samples;
    // addWavelet() reads the half width and wavelet table from `s`, so both must be filled before
    // this.
    addWavelet(s, s.background.data(), direct, -22000.0);
    addWavelet(s, s.background.data(), direct + 0.6 * channel.periodSamples, 9000.0);
    for (int i = 0; i < channel.samples; ++i) {
        const double t = i - direct;
        if (t > 0)
            s.background[size_t(i)] += float(900.0 * std::exp(-t / (4.0 * channel.periodSamples))
                                             * std::sin(2 * std::numbers::pi * t / (0.9 * channel.periodSamples)));
    }
}

void SurveyModel::addWavelet(const ChannelState &s, float *out, double at, double amplitude) const
{
    const int n = s.channel.samples;
    const int width = 2 * s.halfWidth + 1;
    int base = int(std::floor(at));
    // Rounding can reach the next whole sample: for at = 10.97, 0.97 * 8 rounds to 8, which
    // becomes row 0 at base 11. For at = 10.3 it gives row 2 at base 10.
    int sub = int(std::lround((at - base) * kSub));
    if (sub == kSub) {
        sub = 0;
        ++base;
    }
    const float *w = s.wavelet.data() + sub * width;
    // Clips the wavelet to the trace. When it lies wholly outside, first exceeds last and nothing
    // is written.
    const int first = std::max(0, base - s.halfWidth);
    const int last = std::min(n - 1, base + s.halfWidth);
    const float a = float(amplitude);
    for (int i = first; i <= last; ++i)
        out[i] += a * w[i - base + s.halfWidth];
}

void SurveyModel::trace(int channelIndex, int trace, float *out)
{
    const ChannelState &s = m_channels[channelIndex];
    const int n = s.channel.samples;
    const double x = trace * m_spacing;
    const double direct = 0.04 * n;

    // Noise from a long pre-drawn table at a random offset: white, and cheap per sample.
    const float sigma = 15.0f;
    // This draw advances m_state, so a trace's noise depends on how many traces were made before
    // it, over both channels.
    const quint32 offset = quint32(next()) & (kNoiseSize - 1);
    for (int i = 0; i < n; ++i)
        out[i] = s.background[size_t(i)] + sigma * m_noise[(offset + quint32(i)) & (kNoiseSize - 1)];

    const double alpha = s.channel.attenuation;
    for (const Interface &f : m_interfaces) {
        const double d = interfaceDepth(f, x);
        const double at = direct + d * s.samplesPerMetre;
        // From here on the wavelet's first sample would fall at n or later, past the end of the
        // trace.
        if (at >= n + s.halfWidth)
            break;
        // Contrast along an interface changes with the material: the reflection fades and returns.
        const double contrast = 1.0 + 0.35 * std::sin(2 * std::numbers::pi * x / (0.37 * f.wavePeriod) + 2.0 * f.wavePhase);
        addWavelet(s, out, at, 9000.0 * f.reflectivity * contrast * std::exp(-alpha * d) / (1.0 + d));
    }

    // Diffractions: the two-way time to a point object grows with the antenna's distance from it.
    const double reach = (n - direct) / s.samplesPerMetre;
    auto it = std::lower_bound(m_targets.begin(), m_targets.end(), x - reach,
                               [](const Target &t, double v) { return t.position < v; });
    for (; it != m_targets.end() && it->position <= x + reach; ++it) {
        const double dx = x - it->position;
        const double r = std::sqrt(it->depth * it->depth + dx * dx);
        const double at = direct + r * s.samplesPerMetre;
        // Targets are ordered by position and not by distance, so a later one may still be in
        // range: skip, don't stop.
        if (at >= n + s.halfWidth)
            continue;
        // Weaker away from the apex, as the antenna's footprint falls off.
        const double obliquity = it->depth / r;
        addWavelet(s, out, at, 7000.0 * it->strength * obliquity * obliquity * std::exp(-alpha * r) / (1.0 + r));
    }
}
