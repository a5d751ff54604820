#pragma once

#include "odometercounter.h"
#include "traceinterpolator.h"
#include "traceprocessor.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <atomic>
#include <vector>

class CABChannel;
class CGpr2Writer;
class CStatusTable;
class QMutex;

// What the recording step needs of the program around it: the open radargram writer and the
// file change, the application's pending labels, the track file and the display. The
// acquisition program's application object implements it; tests implement it with a real
// writer in a temporary folder.
class RecordingHost
{
public:
    virtual ~RecordingHost() = default;

    // Per channel: the label the first record of a file points at, and whether a record of
    // the file carries it already. Cleared when a file is begun.
    struct ChannelLabel
    {
        qint32 id = 0;
        bool attached = false;
    };

    virtual CStatusTable &statusTable() = 0;
    virtual int channelsCount() const = 0;
    virtual CABChannel *channel(int number) = 0;
    virtual bool tiPresent() const = 0;
    // Write mode 0's pause.
    virtual bool paused() const = 0;
    // The one-trace request of write mode 2: `take` reads and clears it.
    virtual bool writeRequested() const = 0;
    virtual bool takeWriteRequest() = 0;
    // The voice note waiting for its label: action 1 started, 2 stopped; 0 none.
    virtual int voiceAction() const = 0;
    virtual int voiceNumber() const = 0;
    virtual void clearVoiceAction() = 0;
    virtual int pendingPhotoLabel() const = 0;
    virtual void clearPhotoLabel() = 0;
    // The recording's start point, course in degrees.
    virtual double startLatitude() const = 0;
    virtual double startLongitude() const = 0;
    virtual double startCourse() const = 0;
    virtual void setStartCourse(double degrees) = 0;
    virtual ChannelLabel &channelLabel(int index) = 0;

    // The file being recorded, or none.
    virtual CGpr2Writer *writer() = 0;
    // Finishes the full file and begins the next one; false stops the step.
    virtual bool createNewFile() = 0;
    virtual void traceWritten() = 0;
    virtual void decrementTracesCount() = 0;
    virtual void writeGpsLine(const QString &line) = 0;
    virtual bool layerRecording() const { return false; }
    // The channel's record just written lies at `metres` along the profile.
    virtual void writeLayerRecord(int channelIndex, double metres) {}
    // The channel's last trace record was removed (reversing): so goes its layer record.
    virtual void removeLayerRecord(int channelIndex) {}
    // The trace the window shows for a channel index (write modes 1 and 2).
    virtual QByteArray lastTraceData(int index) = 0;
    // "TestMove": the distance the operator's test key has stepped, else none.
    virtual bool testMove() const { return false; }
    virtual int testMoveDistance() const { return 0; }

    virtual QMutex &fileWritingMutex() = 0;

    // To the window, queued by the caller.
    virtual void emitDistance(int distance) = 0;
    virtual void emitTrace(const QByteArray &datagram, int channel) = 0;
    virtual void emitTiData(const QByteArray &datagram, int channel) = 0;
    virtual void emitPlanPoint(double x, double y) = 0;
    virtual void showError(const QString &text) = 0;
    virtual void errorLine(const QString &text) = 0;
    virtual void debugLine(const QString &text, int module) = 0;
};

// The polling thread's recording of a complete set of traces: odometer counts and navigation
// answers become the distance, the set becomes trace records of the open radargram (several
// per set in the distance modes, removed again while the cart goes backwards, three per set
// with intermediate traces for the streaming unit), and the position log lines follow the
// records. The whole step runs under the host's file-writing lock, so a start, stop or file
// change on another thread never falls into the middle of a set.
class CTraceRecorder
{
public:
    static constexpr int kCsvSamples = 256;
    static constexpr int kCsvDegreeDecimals = 8;
    static constexpr int kDebugModule = 2;

    CTraceRecorder(const RecordingSettings &settings, RecordingHost &host, bool zur3, quint32 odometerMask);

    CTraceProcessor &processor() { return m_processor; }
    const COdometerCounter &odometer() const { return m_odometer; }

    // A new odometer count of the radar unit (the channel the "-dp=" mask names).
    void processOdometer();
    // The navigation unit's answer; its distance counts from the unit's previous answer, so a
    // recording's reset of the distance holds.
    void setNavigation(double x, double y, double angle, double unitDistance);
    void setGps(double latitude, double longitude, int satellites);
    // Recording start and stop: distance 0, no interpolation from the earlier recording.
    void resetDistance();
    // One complete set of traces.
    void processTraces();

    // The CSV track log of the run; an existing file is appended to. False (with the shown
    // message) when it cannot be opened: no line is written in the whole run.
    bool openCsv(const QString &path);
    void closeCsv();
    bool csvOpen() const { return m_csv.isOpen(); }

    // Lowers the per-file record cap (tests; from any thread).
    void setTraceCap(int cap) { m_traceCap.store(cap); }
    int traceCap() const { return m_traceCap.load(); }
    int recordedTraces() const { return m_recordedTraces; }

    // The track file's lines, exact to the character (no line end).
    static QString gpsDateTime(const QDateTime &local);
    static QString gpsPositionLine(const QDateTime &local, double latitude, double longitude);
    static QString gpsMarkerLine(const QDateTime &local, quint32 colour, const QString &text);
    static QByteArray csvHeader();
    static QByteArray csvLine(const QTime &now, double latitude, double longitude, double distance,
                              const CTraceProcessor::Navigation &nav, int satellites, const QByteArray &datagram);
    // The name of a run's CSV log: its start time, to the second.
    static QString csvFileName(const QDateTime &runStart);

private:
    void debug(const QString &text) { m_host.debugLine(text, kDebugModule); }
    bool channelsReady();
    void writeRecords(const CTraceProcessor::Navigation &nav, const CTraceProcessor::RecordPlan &plan);
    bool writeOne(int c, GprTraceHeader header, bool &voiceRecorded);
    void writeIntermediate(int channels);
    void reportWriteFailure(const CGpr2Writer &writer);
    // A label the file's label log refused: the log takes no further one (the file takes them
    // at the stop), and the operator hears of it once.
    void reportLabelLogFailure(CGpr2Writer &writer);
    void writeTrackLines(quint64 fileTime);
    void writeCsvLine(const CTraceProcessor::Navigation &nav);

    RecordingHost &m_host;
    CTraceProcessor m_processor;
    COdometerCounter m_odometer;
    CTraceInterpolator m_interpolator;
    int m_odometerChannel = 0;
    bool m_zur3 = false;
    bool m_artpActive = false;
    std::atomic<int> m_traceCap{0};

    double m_lastUnitDistance = 0.0;
    bool m_unitDistanceSeen = false;

    double m_latitude = 0.0;
    double m_longitude = 0.0;
    int m_satellites = 0;
    bool m_gpsValid = false;
    double m_trackLatitude = 0.0;
    double m_trackLongitude = 0.0;
    bool m_trackLineWritten = false;  // the open file's track has a line
    int m_pendingMarkerAction = 0;
    QString m_pendingMarkerText;
    quint32 m_pendingMarkerColour = 0;

    double m_fileOriginX = 0.0;
    double m_fileOriginY = 0.0;
    int m_recordedTraces = 0;
    std::vector<float> m_samples;   // the record being written (interpolated or received)

    QFile m_csv;
    bool m_csvFailed = false;
};
