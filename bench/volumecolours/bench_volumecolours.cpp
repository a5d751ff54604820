// The colour array of the 3D window for 100,000 traces x 512 samples (one pass, rows from the
// deepest sample, trace after trace in each row), next to the floor: a plain palette lookup of the
// same samples written in the order they are read. Prints both times and their ratio.
#include "volumeprofile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTraces = 100000;
constexpr int kSamples = 512;
constexpr int kRuns = 5;

template <typename F>
double medianMs(F &&run)
{
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main()
{
    std::vector<float> data(size_t(kTraces) * kSamples);
    for (int t = 0; t < kTraces; ++t)
        for (int s = 0; s < kSamples; ++s)
            data[size_t(t) * kSamples + s] = std::sin(0.05f * s + 0.001f * t) * (1.f + 0.01f * s);
    std::vector<quint32> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = 0xFF000000u + quint32(i) * 0x010203u;

    VolumeProfile::Source source;
    source.traces = kTraces;
    source.samples = kSamples;
    source.view = 1;
    source.channel[0] = {data.data(), 6.2f, -6.2f, 50, 0, palette.data()};
    std::vector<quint32> rgba;
    const double build = medianMs([&] {
        VolumeProfile::buildColours(source, rgba);
        asm volatile("" : : "r"(rgba.data()) : "memory");
    });

    std::vector<quint32> plain(data.size());
    const double lookup = medianMs([&] {
        const float *in = data.data();
        quint32 *out = plain.data();
        for (size_t i = 0; i < data.size(); ++i) {
            const float x = in[i] * 20.6f + 127.f;
            const int index = x <= 0.f ? 0 : (x >= 255.f ? 255 : int(x));
            out[i] = palette[size_t(index)];
        }
        asm volatile("" : : "r"(plain.data()) : "memory");
    });

    std::printf("volume colours %d x %d: %.1f ms; plain palette lookup: %.1f ms; ratio %.2f\n", kTraces, kSamples,
                build, lookup, build / lookup);
    return 0;
}
