#pragma once

#include "channelimagebuilder.h"

#include <QImage>

#include <cstddef>
#include <memory>

// The picture of one channel for the traces on screen and some on either side, built on demand.
// A whole channel of a long survey as one image is hundreds of megabytes that a user waits for
// before the first paint and mostly never looks at; a window of traces costs milliseconds, and
// is built again only when the traces wanted leave it.
//
// What the picture is made of (samples, scale, palette, energy display) is fixed by reset() and
// stays so until the next reset, as one image built at that moment would: the palette and the
// energy settings are copied, and the owner of the samples and the energy values keeps them
// until the next reset (the energy values are held here too).
class ChannelImageWindow
{
public:
    ChannelImageWindow();
    ~ChannelImageWindow();
    ChannelImageWindow(const ChannelImageWindow &) = delete;
    ChannelImageWindow &operator=(const ChannelImageWindow &) = delete;

    // `params.samples` null: a channel without samples, drawn grey. `energyOwner` keeps the
    // energy values `params.energy` points to alive.
    void reset(const ChannelImageBuilder::Params &params, std::shared_ptr<const void> energyOwner = {});
    // Nothing to draw any more; the memory of the last window is kept for the next one.
    void clear();
    bool isSet() const { return m_set; }
    const float *samples() const { return m_params.samples; }

    // Makes traces [first, last) part of the window, building one that reaches `margin` traces
    // beyond them on either side when they are not. False when the memory for it could not be
    // had (nothing is built then).
    bool cover(int first, int last, int margin);
    bool covers(int first, int last) const { return m_image && first >= m_first && last <= m_first + m_count; }

    // Columns 0 .. count() - 1 of the image are traces firstTrace() ...; null before a window
    // was built.
    const QImage *image() const { return m_image.get(); }
    int firstTrace() const { return m_first; }
    int count() const { return m_count; }

private:
    ChannelImageBuilder::Params m_params;
    quint32 m_palette[256] = {};
    ChannelImageBuilder::Energy m_energy;
    std::shared_ptr<const void> m_energyOwner;
    bool m_set = false;
    // The pixels, in huge pages; the image refers to them.
    uchar *m_buffer = nullptr;
    std::size_t m_bytes = 0;
    std::unique_ptr<QImage> m_image;
    int m_first = 0;
    int m_count = 0;
};
