/*
 * Turns raw odometer counts into signed impulse changes and adds them to a distance the caller
 * owns. The first count only sets the baseline; each later one goes through the wrap rule of its
 * counter type, which also stores it as the new baseline. A count must therefore be processed once
 * and in order of arrival.
 */
#include "odometercounter.h"

#include "statustable.h"

#include <cstdlib>

COdometerCounter::COdometerCounter(int wheelDiameter, int impulseCount, bool zur3)
    : m_zur3(zur3)
    , m_givesDistance(impulseCount >= 1)
    , m_impulseCount(impulseCount)
{
    // The check also avoids a division by zero. A 200 mm wheel with 100 impulses gives 6.283 mm
    // per impulse.
    if (m_givesDistance)
        m_mmPerImpulse = double(wheelDiameter) * kPi / double(impulseCount);
}

int COdometerCounter::channelIndex(quint32 sensorMask)
{
    return ((sensorMask >> 16) & 0xFFu) == 2u ? 1 : 0;
}

QString COdometerCounter::settingsError() const
{
    if (m_givesDistance)
        return QString();
    return QStringLiteral("ODO0ImpCount is %1: the odometer gives no distance").arg(m_impulseCount);
}

qint64 COdometerCounter::zur3Delta(qint64 count, const DebugSink &debug)
{
    const quint32 current = quint32(count);
    const quint32 last = quint32(m_lastOdometerCount);
    const qint64 d = qint64(current) - qint64(last);
    qint32 delta;
    // A jump beyond the limit is a wrap: from 4294967290 to 4 the unsigned difference is 10, and
    // the rule below makes it 9.
    if (std::llabs(d) <= kZur3Limit) {
        delta = qint32(current - last);
    } else {
        // The wrap rule is one off on purpose: recorded distances depend on it.
        if (debug)
            debug(QStringLiteral("ZUR-3 DP owerflow detected"));
        delta = current < last ? qint32(current - last - 1u) : qint32(current - last + 1u);
    }
    if (debug)
        debug(QStringLiteral("ZUR-3 DP: current=%1 last=%2 delta=%3").arg(current).arg(last).arg(delta));
    m_lastOdometerCount = qint64(current);
    return delta;
}

qint64 COdometerCounter::odo1Delta(qint64 count, const DebugSink &debug)
{
    const qint32 current = qint32(count);
    const qint64 d = qint64(current) - m_lastOdometerCount;
    qint64 delta = d;
    // From 65530 to 5 the difference is -65525, which adding the span turns into 10.
    if (std::llabs(d) > kOdo1Limit) {
        if (debug)
            debug(QStringLiteral("ODO-1 owerflow detected"));
        delta = current < m_lastOdometerCount ? d + kOdo1Span : d - kOdo1Span;
    }
    if (debug)
        debug(QStringLiteral("Odo-1: current=%1 last=%2 delta=%3").arg(current).arg(m_lastOdometerCount).arg(delta));
    m_lastOdometerCount = qint64(current);
    return delta;
}

qint64 COdometerCounter::process(qint64 count, bool reverseRD, int writeMode, CStatusTable &status, double &distance,
                                 bool &distanceKnown, const DebugSink &debug)
{
    if (debug)
        debug(QStringLiteral("Process ODO-1 data"));
    qint64 delta = 0;
    if (!m_odometerStarted) {
        m_lastOdometerCount = m_zur3 ? qint64(quint32(count)) : qint64(qint32(count));
    } else {
        delta = m_zur3 ? zur3Delta(count, debug) : odo1Delta(count, debug);
        const bool forward = delta >= 0;
        // A zero change counts as forward but says nothing about direction, so it must not flip
        // the flag.
        if (forward != m_odometerForward && delta != 0 && reverseRD && writeMode == 1) {
            if (debug)
                debug(QStringLiteral("Reverse radarogramm - ODO-1"));
            status.setValue(kDirectionStatusId, forward ? QStringLiteral("0") : QStringLiteral("1"));
            m_odometerForward = forward;
        }
        if (m_givesDistance) {
            // Without reverseRD the distance only grows: a change of -5 adds five impulses. With
            // it, the same change takes five away.
            const double impulses = reverseRD ? double(delta) : double(std::llabs(delta));
            distance += impulses * m_mmPerImpulse;
            distanceKnown = true;
        }
    }
    if (debug)
        debug(QStringLiteral("DP new data processed, new distance=%1").arg(distance, 0, 'g'));
    m_odometerStarted = true;
    return delta;
}
