#pragma once

#include <QString>
#include <QtGlobal>

class CABChannel;
class CDevPoller;
class CStatusTable;

// What the device poller needs of the program that runs it. The acquisition program's
// application object implements it; tests and benchmarks implement it with a few members.
// The poller calls every function on the polling thread: members that the GUI thread also
// touches (the flags, the counters) are the implementer's to keep safe, as single words or
// atomics.
class PollerHost
{
public:
    virtual ~PollerHost() = default;

    // The radar channel objects, 1 and 2; they belong to the GUI thread and are driven by the
    // poller without a lock.
    virtual CABChannel *channel(int number) = 0;
    // The option "-channels=", else the setting, else 1.
    virtual int channelsCount() const = 0;
    virtual CStatusTable &statusTable() = 0;

    // Options and settings the cycle reads.
    virtual bool isZur3() const = 0;              // "-zur3"
    virtual bool debugLog() const = 0;            // "DebugLog"
    virtual bool gpsOnControlUnit() const = 0;    // "-gpsonbu"
    virtual quint32 odometerMask() const = 0;     // "-dp=": channel byte in bits 16-23, mask below
    virtual int gpsType() const = 0;              // "GPSType"
    virtual int dispSensorType() const = 0;       // "DispSensorType"
    virtual QString extGpsPortName() const { return QStringLiteral("COM1"); }  // "ExtGPSPortName"
    virtual int extGpsSpeed() const { return 9600; }                            // "ExtGPSSpeed"
    virtual bool testGpsMoving() const { return false; }                        // "TestGPSMoving" Yes
    virtual bool mapByWheel() const { return false; }                           // "MapByWheel" Yes
    virtual bool reverseRD() const { return false; }                            // "ReverseRD" Yes
    virtual QString defCalibrPars() const { return QStringLiteral("494 600 450 0 200"); }  // "DefCalibrPars"
    // "doDefCalibr" in the program's parent folder; empty: no default calibration.
    virtual QString defCalibrFlagPath() const { return QString(); }
    // "-nt=": whether a start point was given and its course in degrees.
    virtual bool startPositionGiven() const { return false; }
    virtual double startCourse() const { return 0.0; }
    // The position-adjustment window's requests: true once per request, then cleared.
    virtual bool takeSendA() { return false; }
    virtual bool takeSendW() { return false; }

    // Shared flags.
    virtual bool quitStarted() const = 0;
    virtual void setPollingStarted(bool on) = 0;
    virtual void setRadarInitialised(bool on) = 0;
    virtual void setTiPresent(bool on) = 0;

    // Re-requests of the streaming unit and the losses they fixed (status ids 32 and 33).
    virtual quint32 reRequestCount() const = 0;
    virtual void setReRequestCount(quint32 value) = 0;
    virtual quint32 fixedLossCount() const = 0;
    virtual void setFixedLossCount(quint32 value) = 0;

    // The application object's debug-log slot, called directly from the polling thread.
    virtual void writeDebugLog(const QString &text, int module) = 0;

    // Hand-over points that later parts of the program fill; the poller passes itself so the
    // hook can emit the poller's signals (traces, map points, distance) on the polling thread.
    virtual void openSerialLinks(CDevPoller &poller) {}
    virtual void closeSerialLinks(CDevPoller &poller) {}
    virtual void processOdometer(CDevPoller &poller) {}
    // One complete set of traces: every polled channel's `lastTraceData`.
    virtual void processTraces(CDevPoller &poller) {}
    virtual void resetDistance() {}
    // Every position the poller publishes (after the test movement), for the trace processing.
    virtual void publishGpsPosition(CDevPoller &poller, double latitude, double longitude, int satellites) {}
    // The first position of the run with both coordinates not 0: the recording's start.
    virtual void setStartPosition(double latitude, double longitude) {}
    // The navigation unit's last Y answer: position (mm), heading (radians), distance (mm).
    virtual void setNavigation(double x, double y, double angle, double distance) {}
    virtual void indicateAccumulators(int voltage, int state1, int state2) {}
};
