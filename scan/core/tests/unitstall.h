#pragma once

// A reader of the simulated unit's stream that falls behind, as on a loaded machine: the
// polling thread stands still until the unit has sent a given number of datagrams, counted in
// the unit's own trace log, so that a stall meant to lose part of the stream loses it however
// fast the unit gets the processor, and lasts no longer than that.

#include "datagramreader.h"
#include "devpoller.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>

// The unit's trace log read as it grows: one line per trace and channel sent, one datagram each
// for traces of up to 512 samples.
class UnitTraceLog
{
public:
    explicit UnitTraceLog(const QString &path) : m_file(path) {}

    // Lines written so far.
    qint64 lines()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return 0;
        for (QByteArray more = m_file.readAll(); !more.isEmpty(); more = m_file.readAll())
            m_lines += more.count('\n');
        return m_lines;
    }

private:
    QFile m_file;
    qint64 m_lines = 0;
};

// The datagrams of a stream of 1,058-byte datagrams that the unit sends during a stall that
// loses part of them however large a buffer the system grants the socket: more than the
// socket's buffer (at most twice net.core.rmem_max, and a datagram takes at least its own bytes
// of it), the reading thread's queue and the batch the polling thread has in hand hold
// together, by an eighth for what is on its way between them.
inline qint64 datagramsPastWhatIsHeld()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/rmem_max"));
    const qint64 rmemMax = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toLongLong() : 0;
    const qint64 socketBytes = 2 * std::min<qint64>(CDevPoller::kReceiveBufferBytes, std::max<qint64>(rmemMax, 212992));
    const qint64 held = socketBytes / 1058 + CDatagramReader::kDefaultCapacityBytes / (1058 + CDatagramReader::kEntryOverhead)
                        + CDevPoller::kMaxBatch;
    return held + held / 8;
}

// Holds the calling thread until the unit has sent `datagrams` more than it had, or a minute
// has passed.
inline void stallWhileTheUnitSends(UnitTraceLog &log, qint64 datagrams)
{
    const qint64 from = log.lines();
    QElapsedTimer clock;
    clock.start();
    while (log.lines() - from < datagrams && clock.elapsed() < 60000)
        QThread::msleep(10);
}
