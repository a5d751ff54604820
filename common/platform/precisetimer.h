#pragma once

#include <QObject>

#include <chrono>

class QSocketNotifier;
class QTimer;

// A single-shot timer with microsecond resolution for the thread it is made on. QTimer counts
// whole milliseconds, far coarser than a wait of some tens of microseconds. On Linux it is a
// timerfd on CLOCK_MONOTONIC that the thread's event loop watches with a socket notifier; where
// there is none (or the descriptor cannot be made) a precise QTimer stands in, rounded up to
// whole milliseconds.
//
// start() while running starts it again; after stop() or a new start() an expiry that the event
// loop has already seen but not yet delivered is not reported. stop() makes no system call: the
// run it ends may still wake the thread's event loop once, and is dropped there.
class PreciseTimer : public QObject
{
    Q_OBJECT

public:
    explicit PreciseTimer(QObject *parent = nullptr);
    ~PreciseTimer() override;

    // timeout() once, `interval` from now (at least one microsecond).
    void start(std::chrono::microseconds interval);
    void stop();
    bool isActive() const { return m_active; }
    // Whether waits are kept to the microsecond (false: the millisecond stand-in).
    bool isPrecise() const { return m_fd >= 0; }

signals:
    void timeout();

private:
    void expired();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_fallback = nullptr;
    bool m_active = false;
};
