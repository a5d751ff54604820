#include "tracefilters.h"

#include "parallelfor.h"
#include "vectorclones.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace vxdsp {

namespace {

using V8d = double __attribute__((vector_size(64)));
using V8f = float __attribute__((vector_size(32)));

template <typename V, typename T>
inline V load(const T *p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V, typename T>
inline void store(T *p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// The window's mean at one run of positions after the newest trace x came in: the oldest
// trace's quotient leaves, the new one enters and takes its slot. Scalar or eight lanes.
template <typename F, typename D>
inline D slideMean(F x, float wf, double *mean, float *ring)
{
    const F q = x / wf;
    D m = load<D>(mean);
    if constexpr (std::is_same_v<F, float>)
        m = m - D(load<F>(ring)) + D(q);
    else
        m = m - __builtin_convertvector(load<F>(ring), D) + __builtin_convertvector(q, D);
    store(mean, m);
    store(ring, q);
    return m;
}

// One trace of the running average over positions [s0, s1). The ring slot holds each old
// trace divided by the window (the very quotient the mean took in), so a sample costs one
// division. in and out may be the same row: each position is read before it is written.
// `sum` is null once the window is full; before that the output uses the mean of every trace
// so far (`seen` of them).
VX_VECTOR_CLONES
void averageRow(const float *in, float *out, double *__restrict mean, double *__restrict sum,
                float *__restrict ring, std::size_t s0, std::size_t s1, float wf, double c, double seen)
{
    std::size_t s = s0;
    if (sum) {
        for (; s + 8 <= s1; s += 8) {
            const V8f x = load<V8f>(in + s);
            slideMean<V8f, V8d>(x, wf, mean + s, ring + s);
            const V8d xd = __builtin_convertvector(x, V8d);
            const V8d total = load<V8d>(sum + s) + xd;
            store(sum + s, total);
            store(out + s, __builtin_convertvector(xd - c * total / seen, V8f));
        }
        for (; s < s1; ++s) {
            const float x = in[s];
            slideMean<float, double>(x, wf, mean + s, ring + s);
            sum[s] = sum[s] + x;
            out[s] = static_cast<float>(x - c * sum[s] / seen);
        }
    } else {
        for (; s + 8 <= s1; s += 8) {
            const V8f x = load<V8f>(in + s);
            const V8d m = slideMean<V8f, V8d>(x, wf, mean + s, ring + s);
            store(out + s, __builtin_convertvector(__builtin_convertvector(x, V8d) - c * m, V8f));
        }
        for (; s < s1; ++s) {
            const float x = in[s];
            out[s] = static_cast<float>(x - c * slideMean<float, double>(x, wf, mean + s, ring + s));
        }
    }
}

VX_VECTOR_CLONES
void addRow(const float *__restrict row, double *__restrict sum, std::size_t s0, std::size_t s1)
{
    for (std::size_t s = s0; s < s1; ++s)
        sum[s] = sum[s] + row[s];
}

// The passes over every trace that each sample position needs on its own (running average, sums
// over traces) run on the calling thread: they do a few operations per sample, and one thread
// already streams the channel at the memory's pace. Threads that each take a slice of positions
// of every trace fetch the same cache lines in more, shorter runs, and measured slower at every
// trace length tried (512 to 8192 samples, 2 to 8 threads). The traces a few steps ahead are
// asked for while one is worked on.
inline void prefetchAhead(const float *trace, std::size_t n, std::size_t s0, std::size_t s1)
{
    for (std::size_t s = s0; s < s1; s += 16)
        __builtin_prefetch(trace + 4 * n + s);
}

} // namespace

void sumOverTraces(const float *x, int traces, int samples, const unsigned char *take, double *sum)
{
    if (traces <= 0 || samples <= 0)
        return;
    const std::size_t n = static_cast<std::size_t>(samples);
    for (int t = 0; t < traces; ++t) {
        const float *row = x + static_cast<std::size_t>(t) * n;
        if (t + 4 < traces)
            prefetchAhead(row, n, 0, n);
        if (!take || take[t])
            addRow(row, sum, 0, n);
    }
}

VX_VECTOR_CLONES
void subtractMeanWhereSmaller(const float *__restrict x, const double *__restrict mean, float *__restrict dst,
                              int samples)
{
    for (int s = 0; s < samples; ++s) {
        const float d = static_cast<float>(static_cast<double>(x[s]) - mean[s]);
        dst[s] = std::fabs(x[s]) < std::fabs(d) ? x[s] : d;
    }
}

bool subtractRunningAverage(const float *src, float *dst, int traces, int samples,
                            int windowSize, int accuracyPercent)
{
    if (traces <= 0 || samples <= 0 || windowSize < 1)
        return false;

    double c = accuracyPercent / 100.0;
    if (c > 1.0)
        c = 1.0;
    if (!(c > 0.0))
        c = 0.0;

    const std::size_t n = static_cast<std::size_t>(samples);
    // The last windowSize traces (each divided by the window); the oldest one is replaced by
    // each new trace. A window longer than the radargram never wraps, so it needs no more slots
    // than there are traces.
    const std::size_t slots = static_cast<std::size_t>(std::min(windowSize, traces));
    std::vector<double> mean, sum;
    std::vector<float> ring;
    try {
        mean.assign(n, 0.0);
        sum.assign(n, 0.0);
        ring.assign(slots * n, 0.0f);
    } catch (const std::bad_alloc &) {
        return false;
    }
    const float wf = static_cast<float>(windowSize);

    // One pass on the calling thread (see prefetchAhead); every sample position runs its own
    // mean along the profile.
    const auto pass = [&](std::int64_t s0, std::int64_t s1) {
        bool full = false;
        int slot = 0;
        for (int t = 0; t < traces; ++t) {
            const std::size_t base = static_cast<std::size_t>(t) * n;
            if (t + 4 < traces)
                prefetchAhead(src + base, n, static_cast<std::size_t>(s0), static_cast<std::size_t>(s1));
            averageRow(src + base, dst + base, mean.data(), full ? nullptr : sum.data(),
                       ring.data() + static_cast<std::size_t>(slot) * n, static_cast<std::size_t>(s0),
                       static_cast<std::size_t>(s1), wf, c, t + 1.0);
            full = full || slot + 1 >= windowSize;
            slot = (slot + 1 >= windowSize) ? 0 : slot + 1;
        }
    };
    pass(0, samples);
    return true;
}

namespace {

// Envelope of traces [t0, t1).
void envelopeTraces(const float *src, float *dst, int t0, int t1, std::size_t n)
{
    // Peak positions and their amplitudes, taken before the first write so that in place
    // works from the input values. A trace has at most n peaks.
    std::vector<int> where(n + 1);
    std::vector<float> height(n + 1);

    for (int t = t0; t < t1; ++t) {
        const std::size_t base = static_cast<std::size_t>(t) * n;
        const float *in = src + base;
        float *out = dst + base;

        // A peak is where a rise of |x| ends. Equal neighbours do not rise, so a plateau's
        // first sample is the peak; the last sample never is one. Written without branches:
        // every sample is stored, and the count only moves on at a peak.
        std::size_t peaks = 0;
        bool rising = true;
        float a = std::fabs(in[0]);
        for (std::size_t j = 0; j + 1 < n; ++j) {
            const float next = std::fabs(in[j + 1]);
            const bool r = a < next;
            where[peaks] = static_cast<int>(j);
            height[peaks] = a;
            peaks += static_cast<std::size_t>(rising & !r);
            rising = r;
            a = next;
        }
        if (peaks < 2)
            continue;

        // Segment k runs from its start peak (the first one) or the sample after it up to and
        // including the next peak.
        for (std::size_t k = 0; k + 1 < peaks; ++k) {
            const int j0 = where[k];
            const int j1 = where[k + 1];
            const double a0 = height[k];
            const double slope = (static_cast<double>(height[k + 1]) - a0) / (j1 - j0);
            for (int j = k == 0 ? j0 : j0 + 1; j <= j1; ++j)
                out[j] = static_cast<float>(a0 + slope * (j - j0));
        }
    }
}

} // namespace

void amplitudeEnvelopeOfTraces(const float *src, float *dst, int first, int end, int samples)
{
    if (first < end && samples > 0)
        envelopeTraces(src, dst, first, end, static_cast<std::size_t>(samples));
}

bool amplitudeEnvelope(const float *src, float *dst, int traces, int samples)
{
    if (traces <= 0 || samples <= 0)
        return false;

    const std::size_t n = static_cast<std::size_t>(samples);
    // Traces are independent; each chunk of them keeps its own peak lists.
    parallelFor(traces, std::max<std::int64_t>(1, 65536 / samples), [&](std::int64_t t0, std::int64_t t1) {
        envelopeTraces(src, dst, static_cast<int>(t0), static_cast<int>(t1), n);
    });
    return true;
}

namespace {

// One step of band d of the box filter: step 0 sums the first window, step j slides it by one
// column. Reads src as it holds at this moment and writes one value of row d + size / 2.
inline void boxStep(const float *src, float *dst, std::size_t len, int b, int d, int j, double area,
                    double &sum)
{
    const int h = b / 2;
    if (j == 0) {
        sum = 0.0;
        for (int r = d; r < d + b; ++r) {
            const float *row = src + static_cast<std::size_t>(r) * len;
            for (int c = 0; c < b; ++c)
                sum += row[c];
        }
    } else {
        for (int r = d; r < d + b; ++r) {
            const float *row = src + static_cast<std::size_t>(r) * len;
            sum -= row[j - 1];
            sum += row[j - 1 + b];
        }
    }
    dst[static_cast<std::size_t>(d + h) * len + h + j] = static_cast<float>(sum / area);
}

} // namespace

namespace {

// Bands [d0, d1) of the box filter, in the order of running them one after another.
void boxBands(const float *src, float *dst, std::size_t len, int b, int steps, int d0, int d1)
{
    const double area = static_cast<double>(b) * b;
    const int h = b / 2;
    // With src == dst later reads see earlier writes. Each sliding sum is one long chain of
    // dependent additions, so a few consecutive bands run interleaved, each `lag` steps behind
    // the one before: far enough that it reads a row of an earlier band only where that band
    // has already written it, and close enough that an earlier band reads the row of a later
    // one before the later band writes there. Every read and write then sees what it sees in
    // the one-after-another order.
    constexpr int kGroup = 4;
    const int lag = std::max(b - 1 - h, h + 1);
    int d = d0;
    for (; d + kGroup - 1 < d1; d += kGroup) {
        double sum[kGroup] = {};
        for (int tau = 0; tau < steps + (kGroup - 1) * lag; ++tau) {
            for (int g = 0; g < kGroup; ++g) {
                const int j = tau - g * lag;
                if (j >= 0 && j < steps)
                    boxStep(src, dst, len, b, d + g, j, area, sum[g]);
            }
        }
    }
    for (; d < d1; ++d) {
        double sum = 0.0;
        for (int j = 0; j < steps; ++j)
            boxStep(src, dst, len, b, d, j, area, sum);
    }
}

} // namespace

bool boxFilter2D(const float *src, float *dst, int rows, int rowLength, int size)
{
    if (rows <= 0 || size < 1 || size > rowLength)
        return false;

    const std::size_t len = static_cast<std::size_t>(rowLength);
    const int b = size;
    const int steps = std::max(1, rowLength - b);
    const int bands = std::max(0, rows - b);
    if (src == dst) {
        // In place each band reads rows that earlier bands wrote: one chain along the profile.
        boxBands(src, dst, len, b, steps, 0, bands);
        return true;
    }
    // Into another buffer the bands only read the source: any split gives the same values.
    const std::int64_t perBand = static_cast<std::int64_t>(steps) * b * 2;
    parallelFor(bands, std::max<std::int64_t>(4, 400000 / std::max<std::int64_t>(1, perBand)),
                [&](std::int64_t d0, std::int64_t d1) {
                    boxBands(src, dst, len, b, steps, static_cast<int>(d0), static_cast<int>(d1));
                });
    return true;
}

void convolveFir(const float *x, int n, const float *h, int m, float *out)
{
    // Only the band where both x[j] (j < n) and h[i - j] (i - j < m) can be non-zero is summed,
    // in the same ascending order; the zero-extended terms outside it add nothing. This keeps the
    // cost at m products per output instead of growing with the square of the length.
    const int count = n + m;
    auto edge = [&](int i) {
        float acc = 0.0f;
        const int lo = i - m + 1 > 0 ? i - m + 1 : 0;
        const int hi = i < n - 1 ? i : n - 1;
        for (int j = lo; j <= hi; ++j)
            acc = acc + x[j] * h[i - j];
        out[i] = acc;
    };
    // Outputs m - 1 .. n - 1 take all m terms: a tile of them is summed together, each output
    // still adding its terms in ascending j, so the vector form gives the same floats.
    constexpr int kTile = 16;
    const int full0 = m - 1;
    const int full1 = n - 1; // last output with every term inside the trace
    int i = 0;
    for (; i < full0 && i < count; ++i)
        edge(i);
    for (; i + kTile - 1 <= full1; i += kTile) {
        float acc[kTile] = {};
        const float *const __restrict base = x + i - (m - 1);
        for (int q = 0; q < m; ++q) {
            const float c = h[m - 1 - q];
            const float *const __restrict p = base + q;
            for (int u = 0; u < kTile; ++u)
                acc[u] = acc[u] + p[u] * c;
        }
        for (int u = 0; u < kTile; ++u)
            out[i + u] = acc[u];
    }
    for (; i < count; ++i)
        edge(i);
}

} // namespace vxdsp
