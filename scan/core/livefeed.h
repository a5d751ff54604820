#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// The one hand-over of live data from the polling thread to the window. The polling thread
// puts every trace the window should draw here once; the GUI thread takes them in batches as
// fast as it can draw. Nothing piles up in the GUI's event queue: the feed holds at most
// kCapacity traces (and kByteLimit bytes of them), and when the window falls that far behind
// the oldest whole sets of traces are dropped and counted, so the screen skips ahead rather
// than lagging. What only the newest value matters for (the trace and gain views' traces, the
// locator markers, the distance) is kept as the latest value alone. The feed keeps copies of
// its own: no datagram buffer is shared by the two threads.
//
// At most one wake-up is outstanding: the first item after the GUI has taken everything calls
// the wake function (from the pushing thread), which schedules a drain on the GUI thread
// (LiveFeedWaker below).
class LiveFeed
{
public:
    static constexpr int kCapacity = 1024;
    static constexpr qsizetype kByteLimit = 8 * 1024 * 1024;

    struct Trace
    {
        QByteArray datagram;
        int channel = 0;
    };

    // What the GUI takes besides the traces: each latest value once.
    struct Latest
    {
        QByteArray vis[2];   // per channel 1 and 2, empty when none came
        QByteArray ti;
        int tiChannel = -1;  // -1: no locator data came
        bool distanceSet = false;
        int distance = 0;
    };

    struct Stats
    {
        quint64 pushed = 0;
        quint64 taken = 0;
        quint64 dropped = 0;
        int queued = 0;
        int highWater = 0;
    };

    explicit LiveFeed(std::function<void()> wake = {});

    void setWake(std::function<void()> wake);
    // Sets of traces start with the lowest channel; with two channels a dropped first trace
    // takes its partner along so the strips stay in step.
    void setChannels(int channels);

    // Any thread.
    void pushTrace(const QByteArray &datagram, int channel);
    void setVis(const QByteArray &datagram, int channel);
    void setTi(const QByteArray &datagram, int channel);
    void setDistance(int distance);

    // GUI thread: one trace (false when none is waiting), and the latest values.
    bool takeTrace(Trace &out);
    Latest takeLatest();
    // After a drain: true when something is still waiting, in which case the caller keeps the
    // wake-up for itself and drains again; false leaves the next push to wake it.
    bool endDrain();

    Stats stats() const;
    void clear();

private:
    void wakeLocked(std::unique_lock<std::mutex> &lock);
    bool waitingLocked() const;
    void dropOldestLocked();

    mutable std::mutex m_mutex;
    std::function<void()> m_wake;
    bool m_wakePending = false;
    int m_channels = 1;
    std::vector<Trace> m_ring;  // kCapacity slots
    int m_head = 0;
    int m_count = 0;
    qsizetype m_bytes = 0;
    Latest m_latest;
    bool m_latestWaiting = false;
    Stats m_stats;
};

class QSocketNotifier;

// The GUI thread's end of the feed's wake-up: a counter (Linux's eventfd) that the pushing thread
// writes and the GUI thread's event loop watches. Nothing but the counter passes between the
// threads, and the write and the read order the hand-over themselves. A wake-up posted into
// Qt's event queue instead would carry an event made on the pushing thread, read on the GUI
// thread and ordered only inside Qt's uninstrumented library, which the thread sanitizer does
// not see.
class LiveFeedWaker : public QObject
{
    Q_OBJECT

public:
    // On the thread that is to be woken.
    explicit LiveFeedWaker(QObject *parent = nullptr);
    ~LiveFeedWaker() override;

    // Any thread: `woken` follows on the waker's thread; wake-ups not yet taken come as one.
    void wake();

signals:
    void woken();

private:
    void take();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
