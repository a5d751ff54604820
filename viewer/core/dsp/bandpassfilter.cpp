#include "bandpassfilter.h"

#include "bandpassfft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <utility>

namespace vxdsp {

namespace {

// pi and 2 pi as single-precision values: the coefficients are defined with them.
constexpr float kPi = 3.1415927410125732f;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr double kWindowA = 0.5434782608695652; // 25/46
constexpr double kWindowB = 0.4565217391304348; // 21/46

constexpr int kTile = 16;

// One trace: out[j] = sum over s of r[s] * x[j + half - s], s ascending, for j in [0, count).
// x points at the first trace sample; taps zeros lie in front of it and behind the trace.
// Outputs are computed a tile at a time so the partial sums stay in registers, and each output
// still adds its terms in ascending s, which keeps the result independent of the tiling.
// (Not under the thread sanitizer: see vectorclones.h.)
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void convolveTiles(const double *x, const double *r, int taps, int half, double *out, int count)
{
    int j = 0;
    for (; j + kTile <= count; j += kTile) {
        double acc[kTile] = {};
        const double *base = x + j + half;
        for (int s = 0; s < taps; ++s) {
            const double c = r[s];
            const double *p = base - s;
            for (int u = 0; u < kTile; ++u)
                acc[u] += c * p[u];
        }
        for (int u = 0; u < kTile; ++u)
            out[j + u] = acc[u];
    }
    for (; j < count; ++j) {
        double acc = 0.0;
        const double *p = x + j + half;
        for (int s = 0; s < taps; ++s)
            acc += r[s] * p[-s];
        out[j] = acc;
    }
}

} // namespace

std::vector<double> BandPassFilter::design(double f1, double f2, int taps)
{
    std::vector<double> h;
    if (taps < 1)
        return h;
    h.resize(static_cast<std::size_t>(taps));
    for (int i = 0; i < taps; ++i) {
        const float k = static_cast<float>(i - taps / 2);
        double ideal;
        if (k != 0.0f)
            ideal = (std::sin(f2 * k * kTwoPi) - std::sin(f1 * k * kTwoPi)) * (1.0 / (k * kPi));
        else
            ideal = 2.0 * (f2 - f1);
        const float angle = static_cast<float>(static_cast<double>(k) * kTwoPi / taps);
        const float cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
        const double w = kWindowA + kWindowB * cosine;
        h[static_cast<std::size_t>(i)] = w * ideal;
    }
    return h;
}

BandPassFilter::BandPassFilter(std::vector<double> coefficients, int samples)
    : h(std::move(coefficients)), n(samples > 0 ? samples : 0)
{
    const std::size_t m = h.size();
    reversed.resize(m);
    for (std::size_t s = 0; s < m; ++s)
        reversed[s] = h[m - 1 - s];
    input.assign(static_cast<std::size_t>(n) + 2 * m, 0.0);
    output.assign(static_cast<std::size_t>(n), 0.0);
}

void BandPassFilter::firFilterTrace(int trace, float *channelData)
{
    const int taps = static_cast<int>(h.size());
    if (n == 0 || taps == 0)
        return;
    float *samples = channelData + static_cast<std::size_t>(trace) * static_cast<std::size_t>(n);
    double *x = input.data() + taps; // zeros at x[-taps .. -1] and x[n .. n + taps - 1]
    for (int i = 0; i < n; ++i)
        x[i] = samples[i];
    convolveTiles(x, reversed.data(), taps, taps / 2, output.data(), n);
    for (int i = 0; i < n; ++i)
        samples[i] = static_cast<float>(output[static_cast<std::size_t>(i)]);
}

bool BandPassFilter::filterChannel(const std::vector<double> &coefficients, float *channelData, int traces,
                                   int samples, const ParallelFor::Progress &progress, Method method)
{
    if (traces <= 0 || samples <= 0 || coefficients.empty())
        return !progress || progress(0);
    const bool spectrum = method == Method::Spectrum
        || (method == Method::Automatic && static_cast<int>(coefficients.size()) >= kFftTaps);
    // Chunks of a few hundred thousand multiplications keep the progress receiver (and with it
    // the Cancel button) answering within milliseconds.
    const std::int64_t perTrace = static_cast<std::int64_t>(samples) * (spectrum ? 32 : coefficients.size());
    const std::int64_t grain = std::max<std::int64_t>(1, 400000 / std::max<std::int64_t>(1, perTrace));
    return ParallelFor::run(
        traces, grain,
        [&](std::int64_t begin, std::int64_t end) {
            if (spectrum) {
                BandPassFft filter(coefficients, samples);
                for (std::int64_t t = begin; t < end; ++t)
                    filter.filterTrace(static_cast<int>(t), channelData);
            } else {
                BandPassFilter filter(coefficients, samples);
                for (std::int64_t t = begin; t < end; ++t)
                    filter.firFilterTrace(static_cast<int>(t), channelData);
            }
        },
        progress);
}

} // namespace vxdsp
