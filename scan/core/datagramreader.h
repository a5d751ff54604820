#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The radar unit's UDP socket read on a thread of its own. The polling thread hands on every
// set of traces and has it written before it reads on, so on a loaded machine it is off the
// processor for longer than the socket's buffer holds of a streaming unit; whatever arrives
// meanwhile was dropped by the kernel and had to be asked for again. This thread does nothing
// but take datagrams off the socket as they come, stamp them with their arrival time and queue
// them, so it is back on a processor within a fraction of that time and the queue, not the
// socket, absorbs the polling thread's pauses.
//
// The queue is bounded in bytes: a program that stays behind the unit for longer than the
// queue holds loses what comes while it is full, as a full socket would lose it, and says so
// once per such spell through `overflowed`. The socket belongs to the caller; the thread only
// reads it, sends stay with the polling thread.
class CDatagramReader
{
public:
    struct Datagram
    {
        QByteArray data;
        quint32 sender = 0;   // IPv4 address, host order
        quint16 port = 0;
        qint64 arrivalMs = 0; // steadyMilliseconds() when it was taken off the socket
    };

    // What one reader holds at most: a few hundred milliseconds of the fastest stream, far more
    // than the socket's buffer.
    static constexpr qsizetype kDefaultCapacityBytes = 4 << 20;

    // `arrived` runs on the reader thread whenever the queue stops being empty; `overflowed`
    // runs there when the queue is full and a spell of losses begins.
    CDatagramReader(int socket, std::function<void()> arrived, std::function<void()> overflowed,
                    qsizetype capacityBytes = kDefaultCapacityBytes);
    // Stops and joins the thread; the socket stays open.
    ~CDatagramReader();
    CDatagramReader(const CDatagramReader &) = delete;
    CDatagramReader &operator=(const CDatagramReader &) = delete;

    bool isRunning() const { return m_thread.joinable(); }
    // Moves up to `max` datagrams, oldest first, to the end of `out`; returns how many.
    qsizetype take(QList<Datagram> &out, qsizetype max);
    bool isEmpty() const;
    // What the queue holds now, counted as its bound counts it.
    qsizetype queuedBytes() const;
    // Datagrams lost because the queue was full.
    quint64 overflowCount() const { return m_overflows.load(); }
    // Datagrams the socket's buffer dropped because this thread was not back in time, as the
    // kernel counts them.
    quint64 socketDropCount() const { return m_socketDrops.load(); }
    // Datagrams taken off the socket.
    quint64 receivedCount() const { return m_received.load(); }
    // What a queued datagram costs beyond its bytes (array header, queue entry), so that a
    // stream of small datagrams is bounded as well.
    static constexpr qsizetype kEntryOverhead = 64;
    qsizetype capacityBytes() const { return m_capacity; }

    // The clock of the arrival stamps.
    static qint64 steadyMilliseconds();

private:
    void run();

    const int m_socket;
    const qsizetype m_capacity;
    int m_stopFd = -1;
    std::function<void()> m_arrived;
    std::function<void()> m_overflowed;

    mutable std::mutex m_lock;
    std::deque<Datagram> m_queue;   // guarded by m_lock
    qsizetype m_bytes = 0;          // guarded by m_lock
    bool m_full = false;            // reader thread only: within a spell of losses
    std::atomic<quint64> m_overflows{0};
    std::atomic<quint64> m_socketDrops{0};
    std::atomic<quint64> m_received{0};
    std::thread m_thread;
};
