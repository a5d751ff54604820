// Aperture synthesis of one channel at several lengths, in weighted products per second, beside
// a plain loop of the same sums in the same run (one thread each; the plain loop reads the
// trace-major channel directly, output after output, and must give the same samples).
//
// usage: bench_focusgram [samples [traces ...]]   (default 512 samples; 10000 50000 200000 traces)
// Run it with the machine otherwise idle: both figures fall on a loaded machine, the blocked
// routine's less than the plain loop's.

#include "aperturesynthesis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
void put(std::vector<unsigned char> &h, int offset, T v)
{
    std::memcpy(h.data() + offset, &v, sizeof v);
}

// The field geometry of the processing benchmark: 50 ns, permittivity 9, 50 mm steps, 100 mm base.
std::vector<unsigned char> header(int traces, int samples)
{
    std::vector<unsigned char> h(focusgram::header::kSize, 0);
    put<std::int32_t>(h, focusgram::header::kTraces, traces);
    put<std::int32_t>(h, focusgram::header::kSamples, samples);
    put<std::uint32_t>(h, focusgram::header::kTimeRange, 50u);
    put<float>(h, focusgram::header::kPermittivity, 9.0f);
    put<std::int32_t>(h, focusgram::header::kStep, 50);
    put<std::uint32_t>(h, focusgram::header::kBase, 100u);
    return h;
}

// The sums as plain loops over the trace-major channel: for each row and each output trace, the
// weighted samples of the neighbouring traces on the hyperbola, read from `in`.
std::uint64_t plainLoop(const float *in, float *out, int T, int S, const std::vector<unsigned char> &h)
{
    const float eps = 9.0f;
    const int step = 50;
    const std::uint32_t base = 100, tall = 50;
    const int N = std::max(S, 256);
    const float dt = static_cast<float>(tall) / N;
    const float dz = focusgram::lastSampleDepth(h.data()) / S;
    const float B = base * 0.5f;
    const float v = 300.0f / std::sqrt(eps) * dt;
    const int m = -static_cast<int>(std::trunc(static_cast<float>(base * static_cast<std::uint32_t>(N)) * std::sqrt(eps)
                                               / 300.0f / static_cast<float>(tall)))
                  + 1;
    const int R = S - std::max(m, 0);
    std::vector<int> W(static_cast<std::size_t>(T)), I(static_cast<std::size_t>(T));
    std::uint64_t products = 0;
    for (int i = 0; i + 1 < R; ++i) {
        const float w = (i + 1) * dz;
        std::fill(W.begin(), W.end(), 0);
        std::fill(I.begin(), I.end(), 0);
        W[0] = 100;
        int K = 0;
        for (int j = 0; j < T; ++j) {
            const float x = static_cast<float>(j * step);
            const float r1 = std::sqrt((x - B) * (x - B) + w * w);
            const float r2 = std::sqrt((x + B) * (x + B) + w * w);
            const int idx = static_cast<int>(std::trunc((r1 + r2) / v)) + m;
            if (idx < S - 1) {
                I[j] = idx;
                W[j] = static_cast<int>(std::trunc(100.0f * w / r1));
                ++K;
            }
            if (W[j] < 30)
                break;
        }
        for (int p = 0; p < T; ++p) {
            double sum = 0.0;
            for (int q = std::max(p - K, 0); q <= std::min(p + K, T - 1); ++q) {
                const int d = std::abs(p - q);
                if (I[d] < 0 || I[d] >= S)
                    continue;
                const float product = static_cast<float>(W[d]) * in[static_cast<std::size_t>(q) * S + I[d]];
                sum += product;
                ++products;
            }
            out[static_cast<std::size_t>(p) * S + i] = static_cast<float>(sum / 1000.0);
        }
    }
    for (int p = 0; p < T; ++p)
        std::fill(out + static_cast<std::size_t>(p) * S + std::max(R - 1, 0), out + static_cast<std::size_t>(p + 1) * S,
                  0.0f);
    return products;
}

} // namespace

int main(int argc, char **argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 512;
    std::vector<int> sizes;
    for (int a = 2; a < argc; ++a)
        sizes.push_back(std::atoi(argv[a]));
    if (sizes.empty())
        sizes = {10000, 50000, 200000};

    std::printf("aperture synthesis, %d samples, 50 ns, permittivity 9, 50 mm steps, 100 mm base; one thread\n",
                samples);
    for (int traces : sizes) {
        const std::size_t count = static_cast<std::size_t>(traces) * samples;
        std::vector<float> original(count);
        std::mt19937 gen(1);
        std::normal_distribution<float> noise(0.0f, 800.0f);
        for (std::size_t i = 0; i < count; ++i)
            original[i] = noise(gen) + 6000.0f * std::sin(0.09f * static_cast<float>(i % samples));

        // Best of two runs; each starts from the unprocessed channel, and the routine's own
        // working copy is part of its time.
        std::vector<float> ours(count);
        std::uint64_t products = 0;
        double best = 1e30;
        for (int run = 0; run < 2; ++run) {
            std::memcpy(ours.data(), original.data(), count * sizeof(float));
            std::vector<unsigned char> h = header(traces, samples);
            const auto t0 = Clock::now();
            focusgram::focus(ours.data(), traces, samples, h.data(), &products);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }

        std::vector<float> plain(count);
        const std::vector<unsigned char> h = header(traces, samples);
        const auto t0 = Clock::now();
        const std::uint64_t plainProducts = plainLoop(original.data(), plain.data(), traces, samples, h);
        const double plainSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const bool same = std::memcmp(plain.data(), ours.data(), count * sizeof(float)) == 0;

        const double rate = double(products) / best / 1e9;
        const double plainRate = double(plainProducts) / plainSeconds / 1e9;
        std::printf("%7d traces: %8.3f s, %.3g products, %5.2f G/s | plain loop %8.3f s, %5.2f G/s | %5.2f x%s\n",
                    traces, best, double(products), rate, plainSeconds, plainRate, rate / plainRate,
                    same && products == plainProducts ? "" : "  (RESULTS DIFFER)");
        std::fflush(stdout);
    }
    return 0;
}
