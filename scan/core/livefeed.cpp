#include "livefeed.h"

#include <algorithm>

LiveFeed::LiveFeed(std::function<void()> wake)
    : m_wake(std::move(wake))
    , m_ring(kCapacity)
{
}

void LiveFeed::setWake(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}

void LiveFeed::setChannels(int channels)
{
    std::lock_guard lock(m_mutex);
    m_channels = std::clamp(channels, 1, 2);
}

void LiveFeed::wakeLocked(std::unique_lock<std::mutex> &lock)
{
    if (m_wakePending || !m_wake)
        return;
    m_wakePending = true;
    // The wake function only posts an event; it is called outside the lock all the same, so
    // that it may take locks of its own.
    const std::function<void()> wake = m_wake;
    lock.unlock();
    wake();
}

void LiveFeed::dropOldestLocked()
{
    Trace &t = m_ring[size_t(m_head)];
    const int channel = t.channel;
    m_bytes -= t.datagram.size();
    t.datagram = QByteArray();  // the slot no longer holds the datagram's memory
    m_head = (m_head + 1) % kCapacity;
    --m_count;
    ++m_stats.dropped;
    // A set's first trace goes with the rest of its set.
    if (m_channels == 2 && channel == 1 && m_count > 0 && m_ring[size_t(m_head)].channel == 2) {
        Trace &partner = m_ring[size_t(m_head)];
        m_bytes -= partner.datagram.size();
        partner.datagram = QByteArray();
        m_head = (m_head + 1) % kCapacity;
        --m_count;
        ++m_stats.dropped;
    }
}

void LiveFeed::pushTrace(const QByteArray &datagram, int channel)
{
    std::unique_lock lock(m_mutex);
    while (m_count > 0 && (m_count >= kCapacity || m_bytes + datagram.size() > kByteLimit))
        dropOldestLocked();
    Trace &slot = m_ring[size_t((m_head + m_count) % kCapacity)];
    slot.datagram = datagram;
    slot.channel = channel;
    m_bytes += datagram.size();
    ++m_count;
    ++m_stats.pushed;
    m_stats.highWater = std::max(m_stats.highWater, m_count);
    wakeLocked(lock);
}

void LiveFeed::setVis(const QByteArray &datagram, int channel)
{
    if (channel < 1 || channel > 2)
        return;
    std::unique_lock lock(m_mutex);
    m_latest.vis[channel - 1] = datagram;
    m_latestWaiting = true;
    wakeLocked(lock);
}

void LiveFeed::setTi(const QByteArray &datagram, int channel)
{
    std::unique_lock lock(m_mutex);
    m_latest.ti = datagram;
    m_latest.tiChannel = channel;
    m_latestWaiting = true;
    wakeLocked(lock);
}

void LiveFeed::setDistance(int distance)
{
    std::unique_lock lock(m_mutex);
    m_latest.distance = distance;
    m_latest.distanceSet = true;
    m_latestWaiting = true;
    wakeLocked(lock);
}

bool LiveFeed::takeTrace(Trace &out)
{
    std::lock_guard lock(m_mutex);
    if (m_count == 0)
        return false;
    Trace &t = m_ring[size_t(m_head)];
    out.datagram = std::move(t.datagram);
    out.channel = t.channel;
    t.datagram = QByteArray();
    m_bytes -= out.datagram.size();
    m_head = (m_head + 1) % kCapacity;
    --m_count;
    ++m_stats.taken;
    return true;
}

LiveFeed::Latest LiveFeed::takeLatest()
{
    std::lock_guard lock(m_mutex);
    Latest latest = std::move(m_latest);
    m_latest = Latest();
    m_latestWaiting = false;
    return latest;
}

bool LiveFeed::waitingLocked() const
{
    return m_count > 0 || m_latestWaiting;
}

bool LiveFeed::endDrain()
{
    std::lock_guard lock(m_mutex);
    if (waitingLocked())
        return true;
    m_wakePending = false;
    return false;
}

LiveFeed::Stats LiveFeed::stats() const
{
    std::lock_guard lock(m_mutex);
    Stats s = m_stats;
    s.queued = m_count;
    return s;
}

void LiveFeed::clear()
{
    std::lock_guard lock(m_mutex);
    while (m_count > 0) {
        m_ring[size_t(m_head)].datagram = QByteArray();
        m_head = (m_head + 1) % kCapacity;
        --m_count;
    }
    m_bytes = 0;
    m_latest = Latest();
    m_latestWaiting = false;
}
