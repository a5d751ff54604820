/*
 * Turns the latest navigation values, travelled distance and datagram into what a set of traces
 * records. publishNavigation has to run first in a set, because it refreshes the integer distance
 * that shouldWrite and planRecords compare with the last saved one. planRecords then moves the
 * saved distance on, so it is called once per recorded set. readSamples fills one shared buffer,
 * which holds a trace until the next call.
 */
#include "traceprocessor.h"

#include "statustable.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

CTraceProcessor::CTraceProcessor(const RecordingSettings &settings, const DebugSink &debug)
    : m_settings(settings)
    , m_debug(debug)
    , m_sampleBuffer(size_t(std::max(settings.samplesNum, 1)), 0.0f)
{
    // planRecords divides by the step, so it must not be 0.
    m_settings.saveStep = std::max(m_settings.saveStep, 1);
}

void CTraceProcessor::debug(const QString &text) const
{
    if (m_debug)
        m_debug(text);
}

// Wraps to the low 32 bits instead of saturating: 3000000000.7 becomes 3000000000 and then
// -1294967296. NaN and infinity give 0.
qint32 CTraceProcessor::truncate32(double value)
{
    if (!std::isfinite(value))
        return 0;
    constexpr double lo = double(std::numeric_limits<qint64>::min());
    constexpr double hi = double(std::numeric_limits<qint64>::max());
    return qint32(qint64(std::clamp(std::trunc(value), lo, hi)));
}

void CTraceProcessor::setNavigation(double x, double y, double angle)
{
    m_navX = x;
    m_navY = y;
    m_navAngle = angle;
    m_navValid = true;
}

void CTraceProcessor::resetDistance()
{
    m_distance = 0.0;
    m_distanceInt = 0;
    m_lastSavedDistance = 0;
}

CTraceProcessor::Navigation CTraceProcessor::publishNavigation(CStatusTable &status, double *startCourseDegrees,
                                                               const std::function<void(double, double)> &planPoint,
                                                               const double *testMoveDistance, bool *courseTaken)
{
    debug(QStringLiteral("Process new BTP data"));
    Navigation nav{m_navX, m_navY, m_navAngle};
    if (m_settings.invertX) {
        nav.x = -nav.x;
        debug(QStringLiteral("Coordinate X has been inverted"));
    }
    if (m_settings.invertY) {
        nav.y = -nav.y;
        debug(QStringLiteral("Coordinate Y has been inverted"));
    }
    if (m_settings.invertX || m_settings.invertY)
        debug(QStringLiteral("After inversion: %1 %2").arg(nav.x).arg(nav.y));
    // Mirroring one axis reverses the sense of rotation; mirroring both restores it, so the angle
    // then keeps its sign.
    if (m_settings.invertX != m_settings.invertY) {
        nav.angle = -nav.angle;
        debug(QStringLiteral("Angle has been inverted"));
    }
    // resetDistance leaves this flag alone, so a later recording in the same run does not take a
    // new start course.
    if (m_navValid && !m_startCourseTaken) {
        // The unit reports radians; the start course is kept in degrees like the one given on
        // the command line.
        if (startCourseDegrees)
            *startCourseDegrees = nav.angle * 180.0 / kPi;
        m_startCourseTaken = true;
        if (courseTaken)
            *courseTaken = true;
        debug(QStringLiteral("Start point angle has been saved"));
    }
    if (m_navValid && planPoint)
        planPoint(nav.x, nav.y);
    // Comes after planPoint, which still gets the unit's position. A test distance of 3000 gives
    // 1500 for both coordinates and replaces the travelled distance.
    if (testMoveDistance) {
        m_distance = *testMoveDistance;
        nav.x = nav.y = *testMoveDistance / 2.0;
    }
    if (m_distanceKnown)
        status.setValue(kDistanceStatusId, QString::number(truncate32(m_distance) / 1000));
    m_distanceInt = truncate32(m_distance);
    if (m_navValid) {
        status.setValue(kNavXStatusId, QString::number(nav.x, 'g', 6));
        status.setValue(kNavYStatusId, QString::number(nav.y, 'g', 6));
        status.setValue(kNavAngleStatusId, QString::number(nav.angle, 'g', 6));
    }
    return nav;
}

// The step test works in both directions: with a step of 50 and 100 saved, 149 is refused while
// 150 and 50 pass. A voice note or a write request passes without any movement, but not without
// the link and the channels.
bool CTraceProcessor::shouldWrite(const WriteState &state) const
{
    if (!state.linkUp || !state.channelsReady)
        return false;
    return std::llabs(m_distanceInt - m_lastSavedDistance) >= m_settings.saveStep
        || (m_settings.writeMode == 0 && !state.paused) || state.voiceNotePending || state.writeRequest;
}

CTraceProcessor::RecordPlan CTraceProcessor::planRecords(bool writeRequest)
{
    debug(QStringLiteral("Trace should be saved"));
    RecordPlan plan;
    plan.previous = m_lastSavedDistance;
    m_lastSavedDistance = m_distanceInt;
    const qint64 step = m_settings.saveStep;
    plan.sign = m_distanceInt < plan.previous ? -1 : 1;
    plan.count = 1;
    if (m_settings.writeMode != 0) {
        // Whole steps only, the remainder waits for the next set. With 100 saved, a step of 50 and
        // a distance of 237, the records lie at 150 and 200 and 200 is saved. At -20 they lie at
        // 50 and 0. Less than a step gives an empty list.
        plan.count = std::llabs(m_distanceInt - plan.previous) / step;
        // The saved distance moves by whole steps only; the product is a 32-bit number.
        m_lastSavedDistance = plan.previous + qint32(plan.sign * plan.count * step);
        // A request yields exactly one record, even where the division gave 0.
        if (m_settings.writeMode == 2 && writeRequest) {
            plan.count = 1;
            debug(QStringLiteral("Write by step mode"));
        }
        for (qint64 i = 0; i < plan.count; ++i)
            plan.distances << qint32(plan.previous + (i + 1) * plan.sign * step);
    } else {
        plan.distances << truncate32(m_distance);
    }
    return plan;
}

int CTraceProcessor::readSamples(const QByteArray &datagram, int samples)
{
    const int wanted = std::clamp(samples, 0, sampleCapacity());
    const int held = std::max(0, int((datagram.size() - kDatagramHeader - kDatagramTrailer) / 2));
    // A 1056-byte datagram holds (1056 - 26 - 6) / 2 = 512 samples; one shorter than header and
    // trailer holds none.
    const int read = std::min(wanted, held);
    const uchar *bytes = reinterpret_cast<const uchar *>(datagram.constData());
    for (int k = 0; k < read; ++k)
        m_sampleBuffer[size_t(k)] = float(qFromLittleEndian<qint16>(bytes + kDatagramHeader + 2 * k));
    // Clears the tail, or samples of an earlier, longer trace would show up in this one.
    std::fill(m_sampleBuffer.begin() + read, m_sampleBuffer.end(), 0.0f);
    if (read < samples && !m_shortTraceReported) {
        m_shortTraceReported = true;
        debug(QStringLiteral("Trace holds %1 of %2 samples: the rest is recorded as 0").arg(read).arg(samples));
    }
    debug(QStringLiteral("Prepare trace data, buffer size=%1").arg(wanted));
    return read;
}

qint32 CTraceProcessor::channelRecordValue(int samples, int tall, int tallStep, quint16 antennaType)
{
    // Rounds up to whole blocks: 256 samples make 1 and 257 make 2. With 2 blocks, tall 4, tall
    // step 25 and antenna type 0x0103, the range is 200 and the result 200 * 256 + 3 = 51203.
    const int blocks = (samples - 1) / 256 + 1;
    const quint32 range = quint32(blocks) * quint32(tall) * quint32(tallStep);
    return qint32((range << 8) + (antennaType & 0xFFu));
}

void CTraceProcessor::setTiWords(GprTraceHeader &header, const QByteArray &datagram)
{
    header.labelWord = 0;
    header.tiWord = 0;
    const qsizetype size = datagram.size();
    if (size < kDatagramHeader + kDatagramTrailer)
        return;
    const uchar *end = reinterpret_cast<const uchar *>(datagram.constData()) + size;
    const quint32 first = qFromLittleEndian<quint16>(end - 6);
    const quint32 second = qFromLittleEndian<quint16>(end - 4);
    const quint32 third = qFromLittleEndian<quint16>(end - 2);
    // Magnitudes 1, 2 and 3 give tiWord 0x00020001 and labelWord 0x00030000.
    header.tiWord = qint32((second << 16) + first);
    header.labelWord = qint32(third << 16);
}
