#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class CStatusTable;

// The impulse counter of the cart's odometer as the radar unit reports it with every answer:
// the 16-bit count of an ODO-1 odometer or the 32-bit count of a streaming (ZUR-3) unit. Each
// new count becomes a change of the travelled distance; the counters wrap, and a change of
// direction in write mode 1 flips the direction flag (status id 24) that makes the trace
// processing remove records instead of writing them. Used on the polling thread only.
class COdometerCounter
{
public:
    using DebugSink = std::function<void(const QString &)>;

    static constexpr double kPi = 3.1415;          // the wheel's circumference uses this value
    static constexpr qint64 kOdo1Limit = 32000;    // larger jumps of an ODO-1 count are wraps
    static constexpr qint64 kOdo1Span = 65535;
    static constexpr qint64 kZur3Limit = 0x8FFFFFFFLL;
    static constexpr int kDirectionStatusId = 24;

    // `impulseCount` below 1 leaves the counter without a distance per impulse: counts are
    // still followed, but no distance is ever reported.
    COdometerCounter(int wheelDiameter, int impulseCount, bool zur3);

    // Which channel object carries the count: the second (1) when the channel byte of the
    // "-dp=" sensor mask is 2, else the first (0).
    static int channelIndex(quint32 sensorMask);

    bool givesDistance() const { return m_givesDistance; }
    double mmPerImpulse() const { return m_mmPerImpulse; }
    // The line to log when the settings give no distance; empty when they are sound.
    QString settingsError() const;

    // One new count. Adds the travelled millimetres to `distance` and sets `distanceKnown`
    // (only when the odometer gives a distance); returns the impulse change (0 for the first
    // count, which is only taken).
    qint64 process(qint64 count, bool reverseRD, int writeMode, CStatusTable &status, double &distance,
                   bool &distanceKnown, const DebugSink &debug = {});

    bool started() const { return m_odometerStarted; }
    bool forward() const { return m_odometerForward; }
    qint64 lastCount() const { return m_lastOdometerCount; }

private:
    qint64 zur3Delta(qint64 count, const DebugSink &debug);
    qint64 odo1Delta(qint64 count, const DebugSink &debug);

    bool m_zur3 = false;
    bool m_odometerStarted = false;
    qint64 m_lastOdometerCount = 0;
    bool m_odometerForward = true;
    double m_mmPerImpulse = 0.0;
    bool m_givesDistance = false;
    int m_impulseCount = 0;
};
