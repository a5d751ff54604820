#include "aperturesynthesis.h"

#include "hugepagememory.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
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

// rows x columns (row-major) into columns x rows.
void transpose(const float *src, float *dst, int rows, int columns)
{
    constexpr int kTile = 32;
    for (int r0 = 0; r0 < rows; r0 += kTile) {
        const int r1 = std::min(rows, r0 + kTile);
        for (int c0 = 0; c0 < columns; c0 += kTile) {
            const int c1 = std::min(columns, c0 + kTile);
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c)
                    dst[static_cast<std::size_t>(c) * rows + r] = src[static_cast<std::size_t>(r) * columns + c];
        }
    }
}

// L neighbouring outputs of one row of the transposed field: output v adds, in term order,
// weight[t] * first[v + at[t]] (the product rounded to a float, the sum kept in double), and
// out[v] receives the sum / 1000. The caller has checked every index once.
template <int L>
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void block(const float *first, const float *__restrict weight, const std::ptrdiff_t *__restrict at, int terms,
           float *out)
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
        out[v] = static_cast<float>(acc[v] / 1000.0);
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
    if (!(eps >= 1.0f && eps <= 100.0f))
        eps = 1.0f;
    const float f = static_cast<float>(static_cast<std::uint32_t>(tall * 150u)) / n;
    const std::uint32_t e = base * base / 400u;
    const float ef = static_cast<float>(e);

    float d;
    if ((flags & 0x204u) == 0) {
        const float t = (samples - 1) * f / std::sqrt(100.0f * eps);
        const float t2 = t * t;
        d = t2 >= ef ? std::sqrt(t2 - ef) : -std::sqrt(ef - t2);
    } else {
        const float g = f / std::sqrt(eps);
        const int m2 = z - static_cast<int>(std::trunc(base * 0.5f / g));
        if ((samples - 1) + o <= m2) {
            d = 0.0f;
        } else {
            const float t = ((samples - 1) + o - m2) * g / 10.0f;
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
    const float dt = static_cast<float>(tall) / N;
    const float dz = lastSampleDepth(h) / S;
    const float B = base * 0.5f;
    const float v = 300.0f / std::sqrt(eps) * dt;
    const int m = z - static_cast<int>(std::trunc(static_cast<std::uint32_t>(base * static_cast<std::uint32_t>(N))
                                                  * std::sqrt(eps) / 300.0f / tall)) + 1;
    const int R = S - std::max(m, 0);

    // The channel is worked on transposed (trace index fastest) when the memory is there:
    // neighbouring outputs of a row then read neighbouring floats of each arrival row, and a
    // block of outputs becomes a few vector operations per term. Otherwise it is worked on
    // where it is. Element (trace q, sample r) lies at q * qStride + r * rStride.
    const std::size_t fieldBytes = static_cast<std::size_t>(T) * static_cast<std::size_t>(S) * sizeof(float);
    std::unique_ptr<float[], HugePageMemory::Free> transposed(
        T > 1 ? static_cast<float *>(HugePageMemory::allocate(fieldBytes)) : nullptr, HugePageMemory::Free{fieldBytes});
    const bool byRow = transposed != nullptr;
    float *const field = byRow ? transposed.get() : data;
    const std::ptrdiff_t qStride = byRow ? 1 : S;
    const std::ptrdiff_t rStride = byRow ? T : 1;
    if (byRow)
        transpose(data, field, T, S);

    std::vector<int> W(static_cast<std::size_t>(T));
    std::vector<int> I(static_cast<std::size_t>(T));
    // The terms of one row in the order they are added: trace offset k = -K .. K with an
    // arrival sample inside the record, their weight and their place relative to the output.
    std::vector<int> termK;
    std::vector<float> termWeight;
    std::vector<std::ptrdiff_t> termAt;
    termK.reserve(2 * static_cast<std::size_t>(T) + 1);
    termWeight.reserve(2 * static_cast<std::size_t>(T) + 1);
    termAt.reserve(2 * static_cast<std::size_t>(T) + 1);
    int touched = T;
    std::uint64_t summed = 0;

    for (int i = 0; i < R; ++i) {
        const float w = (i + 1) * dz;
        const float A = w * w;
        // Only the entries the last row wrote need clearing.
        std::fill(W.begin(), W.begin() + touched, 0);
        std::fill(I.begin(), I.begin() + touched, 0);
        if (T > 0)
            W[0] = 100;
        int K = 0;
        touched = std::min(T, 1);
        for (int j = 0; j < T; ++j) {
            touched = j + 1;
            const float x = static_cast<float>(static_cast<std::int64_t>(j) * step);
            const float r1 = std::sqrt((x - B) * (x - B) + A);
            const float r2 = std::sqrt((x + B) * (x + B) + A);
            // Compared before it becomes an int, so that a far arrival cannot overflow.
            const double arrival = static_cast<double>(std::trunc((r1 + r2) / v)) + m;
            if (arrival < S - 1) {
                I[j] = static_cast<int>(arrival);
                W[j] = static_cast<int>(std::trunc(100.0f * w / r1));
                ++K;
            }
            if (W[j] < 30)
                break;
        }

        // The terms, checked once per row: offsets whose arrival sample lies outside the
        // record add nothing and are left out. Offsets beyond the last trace never take part.
        termK.clear();
        termWeight.clear();
        termAt.clear();
        const int reach = std::min(K, T - 1);
        for (int k = -reach; k <= reach; ++k) {
            const int d = k < 0 ? -k : k;
            if (I[d] < 0 || I[d] >= S)
                continue;
            termK.push_back(k);
            termWeight.push_back(static_cast<float>(W[d]));
            termAt.push_back(k * qStride + static_cast<std::ptrdiff_t>(I[d]) * rStride);
        }
        const int terms = static_cast<int>(termK.size());
        const float *const weights = termWeight.data();
        const std::ptrdiff_t *const at = termAt.data();
        float *const row = field + static_cast<std::ptrdiff_t>(i) * rStride;

        // Output p takes the terms whose trace p + k exists, in ascending k.
        auto outputSample = [&](int p) {
            const int first = static_cast<int>(std::lower_bound(termK.begin(), termK.end(), -p) - termK.begin());
            const int last = static_cast<int>(std::upper_bound(termK.begin(), termK.end(), T - 1 - p) - termK.begin());
            const float *base = field + static_cast<std::ptrdiff_t>(p) * qStride;
            double sum = 0.0;
            summed += static_cast<std::uint64_t>(std::max(0, last - first));
            for (int t = first; t < last; ++t) {
                const float product = weights[t] * base[at[t]];
                sum += product;
            }
            return static_cast<float>(sum / 1000.0);
        };

        // In place, from the last trace down: traces computed later in this row, and later
        // rows, read what has already been written. Output p reads the row being written only
        // at traces p + d whose arrival sample I[d] (d >= 1) is the row itself, so the outputs
        // p .. p - L + 1 with L the smallest such d do not read one another. They are computed
        // together (each adding its terms in the same order as alone) and then written.
        int lanes = kLanes;
        for (int d = 1; d <= K && d < T && d < lanes; ++d)
            if (I[d] == i)
                lanes = d;
        int p = T - 1;
        while (p >= 0) {
            // The widest block of outputs that may be computed together.
            const int width = lanes >= 16 ? 16 : lanes >= 8 ? 8 : lanes >= 4 ? 4 : 1;
            const int low = p - (width - 1);
            if (byRow && width > 1 && low >= K && p + K <= T - 1) {
                if (width == 16)
                    block<16>(field + low, weights, at, terms, row + low);
                else if (width == 8)
                    block<8>(field + low, weights, at, terms, row + low);
                else
                    block<4>(field + low, weights, at, terms, row + low);
                summed += static_cast<std::uint64_t>(terms) * width;
                p -= width;
            } else if (lanes > 1 && p - (lanes - 1) >= K && p + K <= T - 1) {
                double acc[kLanes] = {};
                for (int t = 0; t < terms; ++t) {
                    const float wd = weights[t];
                    const float *src = field + static_cast<std::ptrdiff_t>(p) * qStride + at[t];
                    for (int u = 0; u < lanes; ++u) {
                        const float product = wd * src[-static_cast<std::ptrdiff_t>(u) * qStride];
                        acc[u] += product;
                    }
                }
                for (int u = 0; u < lanes; ++u)
                    row[static_cast<std::ptrdiff_t>(p - u) * qStride] = static_cast<float>(acc[u] / 1000.0);
                summed += static_cast<std::uint64_t>(terms) * lanes;
                p -= lanes;
            } else {
                row[static_cast<std::ptrdiff_t>(p) * qStride] = outputSample(p);
                --p;
            }
        }
    }

    if (byRow)
        transpose(field, data, S, T);
    if (products)
        *products = summed;
    const std::size_t s = static_cast<std::size_t>(S);
    const int clearFrom = std::max(R - 1, 0);
    for (int p = 0; p < T; ++p)
        std::fill(data + static_cast<std::size_t>(p) * s + clearFrom, data + static_cast<std::size_t>(p + 1) * s, 0.0f);

    write<std::uint32_t>(h, header::kBase, 0u);
    const std::int16_t start = static_cast<std::int16_t>(static_cast<std::int16_t>(z) - static_cast<std::int16_t>(m));
    write<std::int32_t>(h, header::kStart, std::max<std::int32_t>(0, start));
    return Result::Done;
}

} // namespace focusgram
