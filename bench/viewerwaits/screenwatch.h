#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct xcb_connection_t;

// What a user sees, taken from the X server itself: a thread with a connection of its own reads
// the whole screen over and over and notes when its picture changes. The moment a program's
// picture is on the screen for good is the last change before the screen stays still; a change
// is noted when the first read that shows it returns, so a time is late by at most one read
// (period()).
class ScreenWatch
{
public:
    using Clock = std::chrono::steady_clock;

    // Connects to the display in $DISPLAY and starts reading; valid() is false without one.
    ScreenWatch();
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch &) = delete;
    ScreenWatch &operator=(const ScreenWatch &) = delete;

    bool valid() const { return m_connection != nullptr; }

    // From now on: changes are counted and timed from this moment.
    void restart();
    // Changes since restart().
    int changes() const;
    // Seconds from restart() to the last change; -1 when there was none.
    double lastChange() const;
    // Seconds since the last change (or since restart() when there was none).
    double stillFor() const;
    // Seconds from restart() to each change.
    std::vector<double> changeTimes() const;
    // Mean seconds from one read of the screen to the next since restart(); -1 before two reads.
    double period() const;

private:
    void loop();

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_lock;
    Clock::time_point m_start;
    Clock::time_point m_last;
    int m_changes = 0;
    std::vector<double> m_changeTimes;
    int m_reads = 0;
    Clock::time_point m_firstRead;
    Clock::time_point m_lastRead;
};
