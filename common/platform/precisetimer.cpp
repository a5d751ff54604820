#include "precisetimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <limits>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

PreciseTimer::PreciseTimer(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_LINUX
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PreciseTimer::expired);
        return;
    }
#endif
    m_fallback = new QTimer(this);
    m_fallback->setSingleShot(true);
    m_fallback->setTimerType(Qt::PreciseTimer);
    connect(m_fallback, &QTimer::timeout, this, &PreciseTimer::expired);
}

PreciseTimer::~PreciseTimer()
{
    delete m_notifier;
    m_notifier = nullptr;
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

void PreciseTimer::start(std::chrono::microseconds interval)
{
    const qint64 us = std::max<qint64>(interval.count(), 1);
    m_active = true;
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        // Setting the time also clears an expiry not yet read, so an earlier run never reports.
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(us / 1000000);
        spec.it_value.tv_nsec = long(us % 1000000) * 1000;
        if (::timerfd_settime(m_fd, 0, &spec, nullptr) != 0)
            m_active = false;
        return;
    }
#endif
    m_fallback->start(int(std::min<qint64>((us + 999) / 1000, std::numeric_limits<int>::max())));
}

void PreciseTimer::stop()
{
    m_active = false;
#ifdef Q_OS_LINUX
    // The descriptor stays set: setting a timer is a system call, and on a virtual machine it
    // traps to the host (several microseconds), while a wait that is stopped is mostly set again
    // by the next start before it would run out. When it does run out, expired() drops it.
    if (m_fd >= 0)
        return;
#endif
    m_fallback->stop();
}

void PreciseTimer::expired()
{
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        // Nothing to read: the timer was set again after the loop saw it expire.
        std::uint64_t expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) != ssize_t(sizeof expirations) || expirations == 0)
            return;
    }
#endif
    if (!m_active)
        return;  // a run that stop() ended
    m_active = false;
    emit timeout();
}
