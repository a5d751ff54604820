// Building one channel image of a large radargram (the view rebuilds after every load and step),
// next to the floor: a plain palette lookup of the same samples written in sample order.
#include "channelimagebuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kSamples = 512;

struct Channel
{
    std::vector<float> data;
    std::vector<quint32> palette;
    std::vector<quint32> pixels;
    int traces = 0;

    explicit Channel(int t) : data(size_t(t) * kSamples), palette(256), pixels(size_t(t) * kSamples), traces(t)
    {
        for (int tr = 0; tr < t; ++tr)
            for (int s = 0; s < kSamples; ++s)
                data[size_t(tr) * kSamples + s] = std::sin(0.05f * s + 0.001f * tr) * (1.f + 0.01f * s);
        for (int i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u + quint32(i) * 0x010101u;
    }
};

void BM_ChannelImage(benchmark::State &state)
{
    Channel ch(int(state.range(0)));
    ChannelImageBuilder::Params p;
    p.samples = ch.data.data();
    p.traceCount = ch.traces;
    p.sampleCount = kSamples;
    p.channelMax = 7.f;
    p.channelMin = -7.f;
    p.palette = ch.palette.data();
    p.normalizeTraces = state.range(1) != 0;
    for (auto _ : state) {
        ChannelImageBuilder::build(p, ch.pixels.data(), ch.traces);
        benchmark::DoNotOptimize(ch.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ch.traces) * kSamples);
    state.counters["us_per_trace"] = benchmark::Counter(double(ch.traces), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: one multiply-add, clamp and palette read per sample, written in the order read.
void BM_PlainPaletteLookup(benchmark::State &state)
{
    Channel ch(int(state.range(0)));
    const size_t n = ch.data.size();
    for (auto _ : state) {
        const float *in = ch.data.data();
        quint32 *out = ch.pixels.data();
        for (size_t i = 0; i < n; ++i) {
            const float x = in[i] * 18.f + 127.f;
            const int index = x <= 0.f ? 0 : (x >= 255.f ? 255 : int(x));
            out[i] = ch.palette[index];
        }
        benchmark::DoNotOptimize(ch.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
    state.counters["us_per_trace"] = benchmark::Counter(double(ch.traces), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ChannelImage)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPaletteLookup)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
