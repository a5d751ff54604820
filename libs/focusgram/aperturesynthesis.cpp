#include "aperturesynthesis.h"

#include "hugepagememory.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace focusgram {

namespace {

template <typename T>
T read(const unsigned char *h, int offset)
{
    T v;
    std::memcpy(&v, h + offset, sizeof v);
    return v;
}

template <typename T>
void write(unsigned char *h, int offset, T v)
{
    std::memcpy(h + offset, &v, sizeof v);
}

// Outputs computed together in one block; a multiple of every vector width in use.
constexpr int kLanes = 16;
// Output traces summed together over all rows: with the arrival rows of a few hundred offsets
// around them they stay in the second-level cache.
constexpr int kTile = 1024;
// Terms kept for all rows at once; beyond that (a wide aperture over many traces) each row's
// terms are made afresh for every tile.
constexpr std::size_t kKeptTerms = std::size_t(1) << 20;

// Traces [first, first + count) of a trace-major channel of `samples` samples into columns
// [column, column + count) of a field whose rows (one per sample) are `stride` floats apart.
void transposeIn(const float *data, int samples, int first, int count, float *field, std::size_t stride, int column)
{
    constexpr int kBlock = 32;
    for (int q0 = 0; q0 < count; q0 += kBlock) {
        const int q1 = std::min(count, q0 + kBlock);
        for (int r0 = 0; r0 < samples; r0 += kBlock) {
            const int r1 = std::min(samples, r0 + kBlock);
            for (int q = q0; q < q1; ++q) {
                const float *src = data + static_cast<std::size_t>(first + q) * static_cast<std::size_t>(samples);
                float *dst = field + column + q;
                for (int r = r0; r < r1; ++r)
                    dst[static_cast<std::size_t>(r) * stride] = src[r];
            }
        }
    }
}

// L neighbouring outputs of one row: output v adds, in term order, weight[t] * first[v + at[t]]
// (the product rounded to a float, the sum kept in double), and out[v * outStride] receives the
// sum / 1000. The caller has checked every index once.
template <int L>
// Not under the thread sanitizer, whose instrumented clone resolvers would run before its
// runtime is up (see viewer/core/dsp/vectorclones.h).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void block(const float *first, const float *__restrict weight, const std::ptrdiff_t *__restrict at, int terms,
           float *out, std::ptrdiff_t outStride)
{
    double acc[L] = {};
    for (int t = 0; t < terms; ++t) {
        const float w = weight[t];
        const float *src = first + at[t];
        for (int v = 0; v < L; ++v) {
            const float product = w * src[v];
            acc[v] += product;
        }
    }
    for (int v = 0; v < L; ++v)
        out[v * outStride] = static_cast<float>(acc[v] / 1000.0);
}

// The terms of one output row: [first, first + count) of the term arrays.
struct RowTerms
{
    int row = 0;
    std::size_t first = 0;
    int count = 0;
};

constexpr std::uint64_t kUint32Max = 0xFFFFFFFFu;
constexpr double kIntMin = -2147483648.0;
constexpr double kIntMax = 2147483647.0;

// The routine forms tall x 150, base x base and base x N as unsigned 32-bit products; a header
// whose values make any of them wrap describes no radargram and is refused.
bool productsFit(std::uint32_t tall, std::uint32_t base, int n)
{
    return std::uint64_t(tall) * 150u <= kUint32Max && std::uint64_t(base) * base <= kUint32Max
        && std::uint64_t(base) * std::uint64_t(n) <= kUint32Max;
}

} // namespace

float lastSampleDepth(const unsigned char *h)
{
    const std::uint32_t flags = read<std::uint32_t>(h, header::kFlags);
    const std::int32_t samples = read<std::int32_t>(h, header::kSamples);
    const std::uint32_t tall = read<std::uint32_t>(h, header::kTimeRange);
    float eps = read<float>(h, header::kPermittivity);
    const std::uint32_t base = read<std::uint32_t>(h, header::kBase);
    const std::int32_t o = read<std::int32_t>(h, header::kOffset);
    const std::int32_t z = read<std::int32_t>(h, header::kStart);

    const int n = std::max(samples, 256);
    if (!productsFit(tall, base, n))
        return std::numeric_limits<float>::quiet_NaN();
    if (!(eps >= 1.0f && eps <= 100.0f))
        eps = 1.0f;
    const float f = static_cast<float>(tall * 150u) / n;
    const std::uint32_t e = base * base / 400u;
    const float ef = static_cast<float>(e);

    float d;
    if ((flags & 0x204u) == 0) {
        const float t = (samples - 1) * f / std::sqrt(100.0f * eps);
        const float t2 = t * t;
        d = t2 >= ef ? std::sqrt(t2 - ef) : -std::sqrt(ef - t2);
    } else {
        const float g = f / std::sqrt(eps);
        // In 64 bits: offsets near the ends of the int range must not overflow.
        const double shift = std::trunc(base * 0.5f / g);
        if (!(std::fabs(shift) <= kIntMax))
            return std::numeric_limits<float>::quiet_NaN();
        const std::int64_t m2 = std::int64_t(z) - std::int64_t(shift);
        const std::int64_t last = std::int64_t(samples) - 1 + o;
        const auto fits = [](std::int64_t x) { return x >= std::int64_t(kIntMin) && x <= std::int64_t(kIntMax); };
        if (!fits(m2) || !fits(last) || !fits(last - m2))
            return std::numeric_limits<float>::quiet_NaN();
        if (last <= m2) {
            d = 0.0f;
        } else {
            const float t = static_cast<float>(last - m2) * g / 10.0f;
            const float t2 = t * t;
            d = t2 >= ef ? std::sqrt(t2 - ef) : 0.0f;
        }
    }
    return 10.0f * d;
}

Result focus(float *data, int traces, int samples, unsigned char *h, std::uint64_t *products)
{
    const std::int32_t T = read<std::int32_t>(h, header::kTraces);
    const std::int32_t S = read<std::int32_t>(h, header::kSamples);
    const std::uint32_t tall = read<std::uint32_t>(h, header::kTimeRange);
    const float eps = read<float>(h, header::kPermittivity);
    const std::int32_t step = read<std::int32_t>(h, header::kStep);
    const std::uint32_t base = read<std::uint32_t>(h, header::kBase);
    const std::int32_t z = read<std::int32_t>(h, header::kStart);

    if (tall == 0 || S == 0)
        return Result::NothingToDo;
    if (T < 0 || S < 0 || T != traces || S != samples)
        return Result::BadSize;
    // The geometry takes square roots of the permittivity: without a positive value every
    // sample would become NaN.
    if (!(eps > 0.0f) || !std::isfinite(eps))
        return Result::BadPermittivity;

    const int N = std::max(S, 256);
    if (!productsFit(tall, base, N))
        return Result::BadGeometry;
    const float dt = static_cast<float>(tall) / N;
    const float dz = lastSampleDepth(h) / S;
    const float B = base * 0.5f;
    const float v = 300.0f / std::sqrt(eps) * dt;
    // The first arrival sample and the depth step, formed in 64 bits and double, must fit the
    // int arithmetic of the summation.
    const double shift = std::trunc(static_cast<float>(base * static_cast<std::uint32_t>(N)) * std::sqrt(eps) / 300.0f
                                    / static_cast<float>(tall));
    const double mWide = double(z) - shift + 1.0;
    if (!std::isfinite(dz) || !(v > 0.0f) || !std::isfinite(v) || !(mWide >= kIntMin && mWide <= kIntMax))
        return Result::BadGeometry;
    const int m = static_cast<int>(mWide);
    const int R = S - std::max(m, 0);
    // Row R - 1 and every later sample end up 0, so rows 0 .. R - 2 are the ones summed.
    const int rows = T > 0 ? std::max(R - 1, 0) : 0;
    const std::size_t s = static_cast<std::size_t>(S);
    const std::size_t t = static_cast<std::size_t>(T);

    std::vector<int> W(t);
    std::vector<int> I(t);
    int touched = 0;
    // The terms of the rows in the order they are added: trace offsets k ascending, with their
    // weight and the arrival sample.
    std::vector<int> termK;
    std::vector<float> termWeight;
    std::vector<int> termRow;
    std::vector<RowTerms> kept;

    // The arrival samples and weights of row i, appended to the terms; returns the largest
    // trace offset of the row.
    auto addRow = [&](int i) {
        const float w = (i + 1) * dz;
        const float A = w * w;
        // Only the entries the last row wrote need clearing.
        std::fill(W.begin(), W.begin() + touched, 0);
        std::fill(I.begin(), I.begin() + touched, 0);
        W[0] = 100;
        int K = 0;
        touched = 1;
        for (int j = 0; j < T; ++j) {
            touched = j + 1;
            const float x = static_cast<float>(static_cast<std::int64_t>(j) * step);
            const float r1 = std::sqrt((x - B) * (x - B) + A);
            const float r2 = std::sqrt((x + B) * (x + B) + A);
            // Compared before it becomes an int, so that a far arrival cannot overflow.
            const double arrival = static_cast<double>(std::trunc((r1 + r2) / v)) + m;
            if (arrival < S - 1) {
                I[j] = static_cast<int>(arrival);
                // |w| <= r1, so the weight stays within 100 unless r1 is 0 (no depth, no base).
                W[j] = r1 > 0.0f ? static_cast<int>(std::trunc(100.0f * w / r1)) : 0;
                ++K;
            }
            if (W[j] < 30)
                break;
        }
        // Offsets whose arrival sample lies outside the record add nothing and are left out;
        // offsets beyond the last trace never take part.
        RowTerms r;
        r.row = i;
        r.first = termK.size();
        const int reach = std::min(K, T - 1);
        for (int k = -reach; k <= reach; ++k) {
            const int d = k < 0 ? -k : k;
            if (I[d] < 0 || I[d] >= S)
                continue;
            termK.push_back(k);
            termWeight.push_back(static_cast<float>(W[d]));
            termRow.push_back(I[d]);
        }
        r.count = static_cast<int>(termK.size() - r.first);
        return r;
    };

    // Every row's terms once: kept when they fit, and the widest reach H of any row.
    int H = 0;
    bool keepAll = true;
    for (int i = 0; i < rows; ++i) {
        const RowTerms r = addRow(i);
        if (r.count > 0)
            H = std::max({H, -termK[r.first], termK[r.first + static_cast<std::size_t>(r.count) - 1]});
        if (keepAll)
            kept.push_back(r);
        if (!keepAll || termK.size() > kKeptTerms) {
            keepAll = false;
            kept.clear();
            termK.clear();
            termWeight.clear();
            termRow.clear();
        }
    }

    // The sums read the channel as it came in, through a window of it transposed (trace index
    // fastest): neighbouring outputs of a row read neighbouring floats of each arrival row, and
    // a block of outputs becomes a few vector operations per term. The window holds the traces
    // a tile of outputs reads, those before the tile kept from before they were overwritten;
    // it moves along with the tiles, so that its size does not grow with the radargram.
    const int width = static_cast<int>(std::min<std::int64_t>(T, std::int64_t(kTile) + 2 * std::int64_t(H)));
    const std::size_t stride = static_cast<std::size_t>(width);
    std::unique_ptr<float[], HugePageMemory::Free> window;
    if (rows > 0) {
        const std::size_t windowBytes = stride * s * sizeof(float);
        window = std::unique_ptr<float[], HugePageMemory::Free>(
            static_cast<float *>(HugePageMemory::allocate(windowBytes)), HugePageMemory::Free{windowBytes});
        if (!window)
            return Result::NoMemory;
    }
    // Traces [w0, w1) are in the window's columns 0 .. w1 - w0 - 1.
    int w0 = 0;
    int w1 = 0;
    std::vector<std::ptrdiff_t> termAt;
    auto placeTerms = [&] {
        termAt.resize(termK.size());
        for (std::size_t u = 0; u < termK.size(); ++u)
            termAt[u] = termK[u] + static_cast<std::ptrdiff_t>(termRow[u]) * static_cast<std::ptrdiff_t>(stride);
    };
    if (keepAll)
        placeTerms();

    std::uint64_t summed = 0;

    // Output p of a row, taking only the terms whose trace p + k exists, in ascending k.
    auto outputSample = [&](const RowTerms &r, int p) {
        const int *k = termK.data() + r.first;
        const int first = static_cast<int>(std::lower_bound(k, k + r.count, -p) - k);
        const int last = static_cast<int>(std::upper_bound(k, k + r.count, T - 1 - p) - k);
        const float *weights = termWeight.data() + r.first;
        const std::ptrdiff_t *at = termAt.data() + r.first;
        const float *src = window.get() + (p - w0);
        double sum = 0.0;
        summed += static_cast<std::uint64_t>(std::max(0, last - first));
        for (int u = first; u < last; ++u) {
            const float product = weights[u] * src[at[u]];
            sum += product;
        }
        return static_cast<float>(sum / 1000.0);
    };

    // One row over the outputs p0 .. p1 - 1, written straight into the caller's array, which no
    // sum reads again.
    auto sweepRow = [&](const RowTerms &r, int p0, int p1) {
        float *const out = data + r.row;
        const float *weights = termWeight.data() + r.first;
        const std::ptrdiff_t *at = termAt.data() + r.first;
        const int kLow = r.count > 0 ? termK[r.first] : 0;
        const int kHigh = r.count > 0 ? termK[r.first + static_cast<std::size_t>(r.count) - 1] : 0;
        // Outputs lo .. hi - 1 have every term inside the record.
        const int lo = std::clamp(-kLow, p0, p1);
        const int hi = std::clamp(T - kHigh, lo, p1);
        int p = p0;
        for (; p < lo; ++p)
            out[static_cast<std::size_t>(p) * s] = outputSample(r, p);
        for (; p + kLanes <= hi; p += kLanes) {
            block<kLanes>(window.get() + (p - w0), weights, at, r.count, out + static_cast<std::size_t>(p) * s, S);
            summed += static_cast<std::uint64_t>(r.count) * kLanes;
        }
        for (; p < p1; ++p)
            out[static_cast<std::size_t>(p) * s] = outputSample(r, p);
    };

    for (int p0 = 0; p0 < T; p0 += kTile) {
        const int p1 = std::min(T, p0 + kTile);
        if (rows > 0) {
            // Slide the window to traces p0 - H .. p1 + H - 1: keep what it already holds of
            // them, bring the rest in from the caller's array, where they are still unchanged.
            const int n0 = std::max(0, p0 - H);
            const int n1 = static_cast<int>(std::min<std::int64_t>(T, std::int64_t(p1) + H));
            if (n0 > w0) {
                const int keep = std::max(0, w1 - n0);
                for (int r = 0; r < S; ++r) {
                    float *row = window.get() + static_cast<std::size_t>(r) * stride;
                    std::memmove(row, row + (n0 - w0), static_cast<std::size_t>(keep) * sizeof(float));
                }
                w1 = std::max(w1, n0);
                w0 = n0;
            }
            if (n1 > w1) {
                transposeIn(data, S, w1, n1 - w1, window.get(), stride, w1 - w0);
                w1 = n1;
            }
            if (keepAll) {
                for (const RowTerms &r : kept)
                    sweepRow(r, p0, p1);
            } else {
                for (int i = 0; i < rows; ++i) {
                    termK.clear();
                    termWeight.clear();
                    termRow.clear();
                    const RowTerms r = addRow(i);
                    placeTerms();
                    sweepRow(r, p0, p1);
                }
            }
        }
        for (int p = p0; p < p1; ++p)
            std::fill(data + static_cast<std::size_t>(p) * s + rows, data + static_cast<std::size_t>(p + 1) * s, 0.0f);
    }

    if (products)
        *products = summed;

    write<std::uint32_t>(h, header::kBase, 0u);
    const std::int16_t start = static_cast<std::int16_t>(static_cast<std::int16_t>(z) - static_cast<std::int16_t>(m));
    write<std::int32_t>(h, header::kStart, std::max<std::int32_t>(0, start));
    return Result::Done;
}

} // namespace focusgram
