/*
 * Multiplies the samples of one or two channels by per-sample factors, filling the output in
 * blocks of traces as they are wanted. start() marks every block pending; make(), makeSome() and
 * finish() each pick a block range and hand it to makeBlocks(), which skips blocks already made
 * and lowers the pending count. The marks, the count and the scan position carry over between
 * these calls without a lock, so the calls must not overlap.
 */
#include "gainedcopy.h"

#include "parallelfor.h"

#include <algorithm>
#include <cmath>

void GainedCopy::start(const Channel *channels, int channelCount, int traces, int samples)
{
    // Clearing first means that empty dimensions leave nothing pending, and the scan restarts at
    // block 0.
    clear();
    if (channelCount <= 0 || traces <= 0 || samples <= 0)
        return;
    m_channelCount = std::min(channelCount, 2);
    for (int c = 0; c < m_channelCount; ++c)
        m_channels[c] = channels[c];
    m_traces = traces;
    m_samples = samples;
    // Rounds up so that a short last block counts: 2500 traces give 3523 / 1024 = 3 blocks.
    const int blocks = (traces + kTracesPerBlock - 1) / kTracesPerBlock;
    m_made.assign(size_t(blocks), 0);
    m_left = blocks;
}

void GainedCopy::clear()
{
    for (Channel &c : m_channels)
        c = Channel();
    m_channelCount = 0;
    m_traces = m_samples = 0;
    m_made.clear();
    m_left = 0;
    m_next = 0;
}

void GainedCopy::make(int first, int last)
{
    if (m_left == 0)
        return;
    first = std::clamp(first, 0, m_traces);
    last = std::clamp(last, first, m_traces);
    // Traces [1000, 1025) touch blocks 0 and 1, so both are made whole.
    if (last > first)
        makeBlocks(first / kTracesPerBlock, (last - 1) / kTracesPerBlock + 1);
}

bool GainedCopy::makeSome(int blocks)
{
    const int count = int(m_made.size());
    while (m_left > 0 && m_next < count && m_made[size_t(m_next)])
        ++m_next;
    // The range may include blocks make() has already filled, so fewer than `blocks` can be made;
    // zero or less still asks for one.
    if (m_left > 0 && m_next < count)
        makeBlocks(m_next, std::min(count, m_next + std::max(1, blocks)));
    return m_left > 0;
}

void GainedCopy::finish()
{
    if (m_left > 0)
        makeBlocks(0, int(m_made.size()));
}

void GainedCopy::makeBlocks(int b0, int b1)
{
    std::vector<int> todo;
    for (int b = b0; b < b1; ++b)
        if (!m_made[size_t(b)])
            todo.push_back(b);
    if (todo.empty())
        return;
    const qsizetype samples = m_samples;
    vxdsp::parallelFor(qsizetype(todo.size()) * m_channelCount, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t k = begin; k < end; ++k) {
            const int b = todo[size_t(k / m_channelCount)];
            const Channel &c = m_channels[k % m_channelCount];
            const qsizetype t0 = qsizetype(b) * kTracesPerBlock;
            const qsizetype t1 = std::min<qsizetype>(t0 + kTracesPerBlock, m_traces);
            float maximum = 0.f;
            float minimum = 0.f;
            gain(c.in + t0 * samples, c.out + t0 * samples, c.factors.data(), t1 - t0, samples, maximum, minimum);
        }
    });
    for (int b : todo)
        m_made[size_t(b)] = 1;
    m_left -= int(todo.size());
}

void GainedCopy::gain(const float *in, float *out, const float *factors, qsizetype traces, qsizetype samples,
                      float &maximum, float &minimum)
{
    float bmax = maximum;
    float bmin = minimum;
    for (qsizetype t = 0; t < traces; ++t) {
        const float *src = in + t * samples;
        float *dst = out + t * samples;
        for (qsizetype s = 0; s < samples; ++s) {
            const float v = factors[s] * src[s];
            dst[s] = v;
            bmax = v > bmax ? v : bmax;
            bmin = v < bmin ? v : bmin;
        }
    }
    maximum = bmax;
    minimum = bmin;
}

bool GainedCopy::extremesFrom(const float *inputMax, const float *inputMin, const float *factors, qsizetype samples,
                              float &maximum, float &minimum)
{
    float bmax = maximum;
    float bmin = minimum;
    for (qsizetype s = 0; s < samples; ++s) {
        // Written as a negation so that a NaN extreme skips the sample too.
        if (!(inputMax[s] >= inputMin[s]))
            continue; // no values
        if (!std::isfinite(inputMax[s]) || !std::isfinite(inputMin[s]) || !std::isfinite(factors[s]))
            return false;
        const float a = factors[s] * inputMax[s];
        const float b = factors[s] * inputMin[s];
        // Factor -2 on extremes 3 and -1 gives -6 and 2, so the high comes from the minimum.
        const float high = a > b ? a : b;
        const float low = a < b ? a : b;
        bmax = high > bmax ? high : bmax;
        bmin = low < bmin ? low : bmin;
    }
    maximum = bmax;
    minimum = bmin;
    return true;
}
