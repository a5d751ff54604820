/*
 * Keeps a picture of a span of one channel's traces and builds it only when asked to cover traces
 * it lacks. Setting new parameters or clearing drops the picture but keeps its memory, which the
 * next build reuses if it is large enough.
 */
#include "channelimagewindow.h"

#include "hugepagememory.h"

#include <algorithm>

ChannelImageWindow::ChannelImageWindow() = default;

ChannelImageWindow::~ChannelImageWindow()
{
    // The image refers to the buffer.
    m_image.reset();
    HugePageMemory::release(m_buffer, m_bytes);
}

void ChannelImageWindow::reset(const ChannelImageBuilder::Params &params, std::shared_ptr<const void> energyOwner)
{
    m_params = params;
    if (params.palette)
        std::copy(params.palette, params.palette + 256, m_palette);
    // The palette and the energy record are copied and the pointers turned to the copies, so the
    // caller's may go. The samples are not copied and must stay alive while these parameters are
    // in use.
    m_params.palette = m_palette;
    if (params.energy) {
        m_energy = *params.energy;
        m_params.energy = &m_energy;
    }
    m_energyOwner = std::move(energyOwner);
    m_set = true;
    m_image.reset();
    m_first = m_count = 0;
}

void ChannelImageWindow::clear()
{
    m_params = ChannelImageBuilder::Params();
    m_energyOwner.reset();
    m_set = false;
    m_image.reset();
    m_first = m_count = 0;
}

bool ChannelImageWindow::cover(int first, int last, int margin)
{
    if (!m_set)
        return false;
    if (covers(first, last))
        return true;
    const int traces = m_params.traceCount;
    const int samples = m_params.sampleCount;
    // Here `last` is exclusive: traces 100 to 200 with margin 50, out of 220, give 50 to 220.
    const int w0 = std::clamp(first - std::max(0, margin), 0, traces);
    const int w1 = std::clamp(last + std::max(0, margin), w0, traces);
    if (w1 <= w0 || samples <= 0)
        return false;

    // The pixels are written whole before they are read: fresh huge pages rather than
    // zero-filled ones, and the last window's memory when it is large enough.
    m_image.reset();
    const std::size_t bytes = std::size_t(w1 - w0) * std::size_t(samples) * 4;
    // The old block is released first, so both are never held at once; after a failed allocation
    // the size is 0 and the next call tries again.
    if (bytes > m_bytes) {
        HugePageMemory::release(m_buffer, m_bytes);
        m_buffer = static_cast<uchar *>(HugePageMemory::allocate(bytes));
        m_bytes = m_buffer ? bytes : 0;
        if (!m_buffer)
            return false;
    }
    // The image uses the buffer without copying it, with rows packed without padding.
    m_image = std::make_unique<QImage>(m_buffer, w1 - w0, samples, qsizetype(w1 - w0) * 4, QImage::Format_RGB32);
    if (m_image->isNull()) {
        m_image.reset();
        return false;
    }
    m_first = w0;
    m_count = w1 - w0;
    auto *pixels = reinterpret_cast<quint32 *>(m_buffer);
    if (!m_params.samples) {
        std::fill(pixels, pixels + std::size_t(m_count) * samples, 0xFF7F7F7Fu);
        return true;
    }
    ChannelImageBuilder::Params p = m_params;
    // Trace 0 of the build is trace w0 of the channel. The extremes remain the whole channel's, so
    // colours do not depend on the window.
    p.samples += qsizetype(w0) * samples;
    p.traceCount = m_count;
    ChannelImageBuilder::Energy energy;
    if (m_params.energy) {
        energy = m_energy;
        energy.values += qsizetype(w0) * samples;
        energy.classes += w0;
        p.energy = &energy;
    }
    ChannelImageBuilder::build(p, pixels, m_count);
    return true;
}
