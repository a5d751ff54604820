#include "profilearrays.h"

#include "gprfilecontainer.h"
#include "hugepagememory.h"

#include <cmath>

namespace {
constexpr double kShadedShare = 0.20792079207920788;
}

float ProfileArrays::positiveScale(float maximum)
{
    if (maximum == 0.0f || !std::isfinite(maximum))
        return 0.0f;
    return float(128.0 / (double(maximum) * kShadedShare));
}

float ProfileArrays::negativeScale(float minimum)
{
    if (minimum == 0.0f || !std::isfinite(minimum))
        return 0.0f;
    return float(127.0 / (double(minimum) * kShadedShare));
}

void ProfileArrays::build(const CGPRFileContainer &file, int slot, int yMm)
{
    const int traces = file.tracesPerChannel;
    const int samples = file.samples;
    const int length = file.endDistance - file.startDistance;
    const int end = file.alignOffset + length;
    const float depthValue = float(file.depthRange(slot));
    const float positive = positiveScale(file.sampleMaximum[slot]);
    const float negative = negativeScale(file.sampleMinimum[slot]);

    depth.assign(size_t(traces), depthValue);
    tops.assign(size_t(traces), VolumePoint{0.0f, 0.0f, 0.0f});
    // Every colour is written below; memory already held by the arrays is reused as it is, and
    // more of it comes on huge pages, whose first touch costs far less.
    const size_t count = size_t(traces) * size_t(samples);
    if (colours.capacity() < count) {
        std::vector<std::uint32_t>().swap(colours);
        colours.reserve(count);
        HugePageMemory::advise(colours.data(), count * sizeof(std::uint32_t));
    }
    colours.resize(count);
    const float y = float(yMm) / 1000.0f;
    const float *data = file.channelData[slot].data();
    for (int j = 0; j < traces; ++j) {
        const int a = file.traceRecords[size_t(j)].distance - file.startDistance;
        const int x = file.forward ? a + file.alignOffset : end - a;
        tops[size_t(j)] = VolumePoint{float(x) / 1000.0f, y, 0.0f};
    }
    // Traces in blocks, so that both the rows written and the traces read stay in the cache.
    constexpr int kBlock = 64;
    for (int j0 = 0; j0 < traces; j0 += kBlock) {
        const int j1 = j0 + kBlock < traces ? j0 + kBlock : traces;
        for (int k = 0; k < samples; ++k) {
            std::uint32_t *row = colours.data() + size_t(k) * size_t(traces);
            const size_t s = size_t(samples - 1 - k);
            for (int j = j0; j < j1; ++j)
                row[j] = grey(data[size_t(j) * size_t(samples) + s], positive, negative);
        }
    }
}
