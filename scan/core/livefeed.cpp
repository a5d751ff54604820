#include "livefeed.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace {

// The feed keeps buffers of its own, so that no datagram buffer is shared between the threads:
// what the GUI takes it alone releases. A buffer shared with the polling thread's own copies
// would be counted down on both threads, partly inside Qt's library, where the thread
// sanitizer sees neither the count nor the order it gives, and the last release on one thread
// would look like a race with the use on the other.
QByteArray ownCopy(const QByteArray &datagram)
{
    return QByteArray(datagram.constData(), datagram.size());
}

} // namespace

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
    QByteArray copy = ownCopy(datagram);
    std::unique_lock lock(m_mutex);
    while (m_count > 0 && (m_count >= kCapacity || m_bytes + datagram.size() > kByteLimit))
        dropOldestLocked();
    Trace &slot = m_ring[size_t((m_head + m_count) % kCapacity)];
    slot.datagram = std::move(copy);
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
    QByteArray copy = ownCopy(datagram);
    std::unique_lock lock(m_mutex);
    m_latest.vis[channel - 1].swap(copy);
    m_latestWaiting = true;
    wakeLocked(lock);
}

void LiveFeed::setTi(const QByteArray &datagram, int channel)
{
    QByteArray copy = ownCopy(datagram);
    std::unique_lock lock(m_mutex);
    m_latest.ti.swap(copy);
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

LiveFeedWaker::LiveFeedWaker(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_LINUX
    m_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &LiveFeedWaker::take);
    }
#endif
}

LiveFeedWaker::~LiveFeedWaker()
{
    delete m_notifier;
    m_notifier = nullptr;
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

void LiveFeedWaker::wake()
{
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        const std::uint64_t one = 1;
        // Only a counter at its limit refuses, and then a wake-up is waiting already.
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
        return;
    }
#endif
    QMetaObject::invokeMethod(this, &LiveFeedWaker::woken, Qt::QueuedConnection);
}

void LiveFeedWaker::take()
{
#ifdef Q_OS_LINUX
    std::uint64_t count = 0;
    if (::read(m_fd, &count, sizeof count) != ssize_t(sizeof count) || count == 0)
        return;
#endif
    emit woken();
}
