#include "aperturesynthesis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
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

constexpr int kLanes = 8;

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

Result focus(float *data, int traces, int samples, unsigned char *h)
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

    const std::size_t s = static_cast<std::size_t>(S);
    std::vector<int> W(static_cast<std::size_t>(T));
    std::vector<int> I(static_cast<std::size_t>(T));
    std::vector<float> weight(static_cast<std::size_t>(T));
    std::vector<char> inside(static_cast<std::size_t>(T));
    int touched = T;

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

        // Weights as the products use them, and which arrival samples lie inside the record.
        for (int d = 0; d <= K && d < T; ++d) {
            weight[d] = static_cast<float>(W[d]);
            inside[d] = I[d] >= 0 && I[d] < S;
        }
        auto outputSample = [&](int p) {
            const int from = std::max(p - K, 0);
            const int to = std::min(p + K, T - 1);
            double sum = 0.0;
            for (int q = from; q <= to; ++q) {
                const int d = p > q ? p - q : q - p;
                if (!inside[d])
                    continue;
                const float product = weight[d] * data[static_cast<std::size_t>(q) * s + I[d]];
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
            if (lanes > 1 && p - (lanes - 1) >= K && p + K <= T - 1) {
                double acc[kLanes] = {};
                for (int k = -K; k <= K; ++k) {
                    const int d = k < 0 ? -k : k;
                    if (!inside[d])
                        continue;
                    const float wd = weight[d];
                    const float *at = data + static_cast<std::size_t>(p + k) * s + I[d];
                    for (int u = 0; u < lanes; ++u) {
                        const float product = wd * at[-static_cast<std::ptrdiff_t>(u) * static_cast<std::ptrdiff_t>(s)];
                        acc[u] += product;
                    }
                }
                for (int u = 0; u < lanes; ++u)
                    data[static_cast<std::size_t>(p - u) * s + i] = static_cast<float>(acc[u] / 1000.0);
                p -= lanes;
            } else {
                data[static_cast<std::size_t>(p) * s + i] = outputSample(p);
                --p;
            }
        }
    }

    const int clearFrom = std::max(R - 1, 0);
    for (int p = 0; p < T; ++p)
        std::fill(data + static_cast<std::size_t>(p) * s + clearFrom, data + static_cast<std::size_t>(p + 1) * s, 0.0f);

    write<std::uint32_t>(h, header::kBase, 0u);
    const std::int16_t start = static_cast<std::int16_t>(static_cast<std::int16_t>(z) - static_cast<std::int16_t>(m));
    write<std::int32_t>(h, header::kStart, std::max<std::int32_t>(0, start));
    return Result::Done;
}

} // namespace focusgram
