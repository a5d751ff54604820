#pragma once

#include <QMutex>

#include <atomic>
#include <condition_variable>
#include <mutex>

// The lock of the recording's writer and names. The polling thread takes it for every set of
// traces, one right after the other while it catches up with the radar unit; the window's thread
// takes it for a start or a stop, a voice note's name, a photo. A mutex alone is no queue: the
// polling thread let it go and took it again before the window's thread, woken, had a processor,
// so on a busy machine with long traces and road tracking a stop key waited minutes. A taker
// that must not wait (`Urgent`) is let in at the polling thread's next turn: the polling thread
// asks for its turn (waitTurn) before each time it takes the mutex, and an urgent taker waits
// for at most what the polling thread holds it for once.
class RecordingLock
{
public:
    QMutex &mutex() { return m_mutex; }

    // The mutex, taken ahead of the polling thread's next turn; any thread but the polling one.
    class Urgent
    {
    public:
        explicit Urgent(RecordingLock &lock);
        ~Urgent();
        Urgent(const Urgent &) = delete;
        Urgent &operator=(const Urgent &) = delete;

    private:
        RecordingLock &m_lock;
    };

    // The polling thread, before it takes the mutex: returns once no urgent taker waits for it
    // or holds it.
    void waitTurn();
    // Urgent takers waiting or holding (tests).
    int urgentTakers() const { return m_urgent.load(); }

private:
    QMutex m_mutex;
    std::atomic<int> m_urgent{0};
    std::mutex m_turnMutex;
    std::condition_variable m_turn;
};
