#include "recordinglock.h"

RecordingLock::Urgent::Urgent(RecordingLock &lock)
    : m_lock(lock)
{
    {
        // Under the turn's mutex: a polling thread that saw no urgent taker and went to sleep
        // on the turn cannot miss this one.
        std::lock_guard<std::mutex> guard(m_lock.m_turnMutex);
        m_lock.m_urgent.fetch_add(1);
    }
    m_lock.m_mutex.lock();
}

RecordingLock::Urgent::~Urgent()
{
    m_lock.m_mutex.unlock();
    {
        std::lock_guard<std::mutex> guard(m_lock.m_turnMutex);
        m_lock.m_urgent.fetch_sub(1);
    }
    m_lock.m_turn.notify_all();
}

void RecordingLock::waitTurn()
{
    // Every set of traces passes here: no lock while nobody is waiting.
    if (m_urgent.load() == 0)
        return;
    std::unique_lock<std::mutex> guard(m_turnMutex);
    m_turn.wait(guard, [this] { return m_urgent.load() == 0; });
}
