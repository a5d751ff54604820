/*
 * Holds the last two received traces of each channel and blends between them. For each received
 * trace, add moves the current trace to the previous one and stores their difference, which
 * interpolate then scales by the step. Headers and readiness move with channel 0 alone, so that
 * channel has to be added first in a set; ready turns true at its second trace. reset drops both
 * traces, and interpolation then needs two new ones.
 */
#include "traceinterpolator.h"

#include <algorithm>
#include <cmath>

CTraceInterpolator::CTraceInterpolator(int samples)
    : m_capacity(std::max(samples, 0))
{
    for (int c = 0; c < kChannels; ++c) {
        m_previous[c].assign(size_t(m_capacity), 0.0f);
        m_current[c].assign(size_t(m_capacity), 0.0f);
        m_difference[c].assign(size_t(m_capacity), 0.0f);
    }
}

int CTraceInterpolator::clampCount(int count) const
{
    return std::clamp(count, 0, m_capacity);
}

void CTraceInterpolator::reset()
{
    m_holdsOne = false;
    m_ready = false;
    m_previousHeader = GprTraceHeader();
    m_currentHeader = GprTraceHeader();
    for (int c = 0; c < kChannels; ++c) {
        std::fill(m_previous[c].begin(), m_previous[c].end(), 0.0f);
        std::fill(m_current[c].begin(), m_current[c].end(), 0.0f);
        std::fill(m_difference[c].begin(), m_difference[c].end(), 0.0f);
    }
}

void CTraceInterpolator::add(GprTraceHeader header, const float *samples, int count, int channel)
{
    if (channel < 0 || channel >= kChannels)
        return;
    if (channel == 0) {
        m_previousHeader = m_currentHeader;
        m_currentHeader = header;
        // Intermediate records never repeat a label.
        m_previousHeader.labelId = 0;
        m_previousHeader.photoId = 0;
        if (m_holdsOne)
            m_ready = true;
        m_holdsOne = true;
    }
    const int n = clampCount(count);
    float *previous = m_previous[channel].data();
    float *current = m_current[channel].data();
    float *difference = m_difference[channel].data();
    // The old current sample must be copied before it is overwritten. With 10 held and 16
    // arriving, the difference is 6, so steps 1 and 2 give 12 and 14.
    for (int i = 0; i < n; ++i) {
        previous[i] = current[i];
        current[i] = samples[i];
        difference[i] = current[i] - previous[i];
    }
}

namespace {

// Doubles hold the full difference of two 32-bit values, which could overflow in 32 bits.
// Truncation is towards zero: from -10 to -5 at one third gives -8.
qint32 between(qint32 previous, qint32 current, double t)
{
    return qint32(std::trunc(double(previous) + t * (double(current) - double(previous))));
}

// For words that use the top bit as data: 0x7FFF0000 to 0x80010000 is a small rise here, not a
// fall through the negative range.
qint32 betweenUnsigned(qint32 previous, qint32 current, double t)
{
    const double p = double(quint32(previous));
    const double c = double(quint32(current));
    return qint32(quint32(qint64(std::trunc(p + t * (c - p)))));
}

} // namespace

void CTraceInterpolator::interpolate(GprTraceHeader &header, float *samples, int count, int channel, int k) const
{
    if (channel < 0 || channel >= kChannels)
        return;
    const int n = clampCount(count);
    // The end steps replace the whole header, label and photo ids included, whereas the steps
    // between touch just the fields they compute.
    if (k <= 0 || k >= kSteps) {
        const bool atPrevious = k <= 0;
        header = atPrevious ? m_previousHeader : m_currentHeader;
        header.channel = channel + 1;
        std::copy_n((atPrevious ? m_previous : m_current)[channel].data(), n, samples);
        return;
    }
    const double t = k / double(kSteps);
    const float *previous = m_previous[channel].data();
    const float *difference = m_difference[channel].data();
    for (int i = 0; i < n; ++i)
        samples[i] = float(previous[i] + t * difference[i]);

    const GprTraceHeader &p = m_previousHeader;
    const GprTraceHeader &c = m_currentHeader;
    // Times are FILETIMEs: only their difference goes through a double, so no tick is lost.
    const qint64 span = qint64(c.time - p.time);
    header.time = p.time + quint64(qint64(std::trunc(t * double(span))));
    header.distance = between(p.distance, c.distance, t);
    header.x = between(p.x, c.x, t);
    header.y = between(p.y, c.y, t);
    header.z = between(p.z, c.z, t);
    header.labelWord = betweenUnsigned(p.labelWord, c.labelWord, t);
    header.tiWord = betweenUnsigned(p.tiWord, c.tiWord, t);
    header.channel = channel + 1;
}
