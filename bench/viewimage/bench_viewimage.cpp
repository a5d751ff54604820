// Building one channel image of a large radargram (the view rebuilds after every load and step).
#include "channelimagebuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

static void BM_ChannelImage(benchmark::State &state)
{
    const int traces = int(state.range(0));
    const int samples = 512;
    const bool normalize = state.range(1) != 0;
    std::vector<float> data(size_t(traces) * samples);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            data[size_t(t) * samples + s] = std::sin(0.05f * s + 0.001f * t) * (1.f + 0.01f * s);
    std::vector<quint32> pal(256);
    for (int i = 0; i < 256; ++i)
        pal[i] = 0xFF000000u + quint32(i) * 0x010101u;
    std::vector<quint32> px(size_t(traces) * samples);
    ChannelImageBuilder::Params p;
    p.samples = data.data();
    p.traceCount = traces;
    p.sampleCount = samples;
    p.channelMax = 7.f;
    p.channelMin = -7.f;
    p.palette = pal.data();
    p.normalizeTraces = normalize;
    for (auto _ : state) {
        ChannelImageBuilder::build(p, px.data(), traces);
        benchmark::DoNotOptimize(px.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(traces) * samples);
}
BENCHMARK(BM_ChannelImage)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
