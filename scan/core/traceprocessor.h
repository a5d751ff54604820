#pragma once

#include "gprrecords.h"
#include "recordingsettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class CStatusTable;

// The polling thread's handling of one complete set of traces before anything is recorded:
// the navigation values as the settings want them, the distance shown to the operator, whether
// the set is recorded and at which distances, and each trace's samples as floats. The
// inversions are applied to a copy on every set, so the unit's own values are never flipped
// twice between two of its answers.
class CTraceProcessor
{
public:
    using DebugSink = std::function<void(const QString &)>;

    static constexpr double kPi = 3.1415;          // the navigation unit's degree conversion
    static constexpr int kDatagramHeader = 26;     // samples start here
    static constexpr int kDatagramTrailer = 6;     // three locator magnitudes end the datagram
    static constexpr int kLinkStatusId = 5;
    static constexpr int kDistanceStatusId = 1;
    static constexpr int kNavXStatusId = 27;
    static constexpr int kNavYStatusId = 28;
    static constexpr int kNavAngleStatusId = 29;

    struct Navigation
    {
        double x = 0.0;
        double y = 0.0;
        double angle = 0.0;   // radians
    };

    // What the write decision reads of the program's state.
    struct WriteState
    {
        bool linkUp = false;          // status id 5 reads "1"
        bool channelsReady = false;   // every used channel initialised and delivered a trace
        bool paused = false;          // write mode 0's pause
        bool voiceNotePending = false;
        bool writeRequest = false;    // one trace asked for (write mode 2)
    };

    // The records one set yields: their distances in write modes 1 and 2, the live distance in
    // write mode 0.
    struct RecordPlan
    {
        qint64 previous = 0;
        int sign = 1;
        qint64 count = 0;
        QList<qint32> distances;
    };

    CTraceProcessor(const RecordingSettings &settings, const DebugSink &debug = {});

    const RecordingSettings &settings() const { return m_settings; }

    // The navigation unit's latest answer, as it reports it.
    void setNavigation(double x, double y, double angle);
    bool navigationValid() const { return m_navValid; }
    // The travelled distance in millimetres, from whichever source reports it.
    double &distance() { return m_distance; }
    bool &distanceKnown() { return m_distanceKnown; }
    qint64 distanceInt() const { return m_distanceInt; }
    qint64 lastSavedDistance() const { return m_lastSavedDistance; }
    void setLastSavedDistance(qint64 value) { m_lastSavedDistance = value; }
    // Recording start and stop.
    void resetDistance();

    // The first step of a set: the navigation values after the inversions (a copy), the
    // operator's distance and position in the status table. The navigation unit's heading
    // becomes the start course once per run, in degrees, through `startCourseDegrees`.
    // `planPoint` receives the position when the unit has answered; with `testMoveDistance` the
    // test key's distance stands for the travelled one and for both coordinates' doubled value.
    Navigation publishNavigation(CStatusTable &status, double *startCourseDegrees = nullptr,
                                 const std::function<void(double, double)> &planPoint = {},
                                 const double *testMoveDistance = nullptr, bool *courseTaken = nullptr);
    bool shouldWrite(const WriteState &state) const;
    // Takes the set: moves the saved distance on and says how many records it yields.
    RecordPlan planRecords(bool writeRequest);

    // The trace's samples as floats, at most "SamplesNum" of them; what the datagram does not
    // hold is zero (reported once). Returns the samples read from the datagram.
    int readSamples(const QByteArray &datagram, int samples);
    const float *sampleBuffer() const { return m_sampleBuffer.data(); }
    int sampleCapacity() const { return int(m_sampleBuffer.size()); }

    // The value of a channel's record label at the start of a file: the channel's time range
    // (256-sample blocks x tall x tall step) above the antenna type's low byte.
    static qint32 channelRecordValue(int samples, int tall, int tallStep, quint16 antennaType);
    // Words 8 and 10 from the datagram's three locator magnitudes; a datagram too short to hold
    // them leaves both 0.
    static void setTiWords(GprTraceHeader &header, const QByteArray &datagram);

    // A double in millimetres as the records hold it: truncated to 32 bits.
    static qint32 truncate32(double value);

private:
    void debug(const QString &text) const;

    RecordingSettings m_settings;
    DebugSink m_debug;

    double m_navX = 0.0;
    double m_navY = 0.0;
    double m_navAngle = 0.0;
    bool m_navValid = false;
    bool m_startCourseTaken = false;
    double m_distance = 0.0;
    bool m_distanceKnown = false;
    qint64 m_distanceInt = 0;
    qint64 m_lastSavedDistance = 0;
    std::vector<float> m_sampleBuffer;
    bool m_shortTraceReported = false;
};
