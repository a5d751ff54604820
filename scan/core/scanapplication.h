#pragma once

#include "abtypes.h"
#include "displayhost.h"
#include "layerfiles.h"
#include "layertracking.h"
#include "livetrace.h"
#include "livefeed.h"
#include "pollerhost.h"
#include "recordinglock.h"
#include "recordingsync.h"
#include "tracerecorder.h"

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class BoardKeys;
class CCameraControl;
class CameraLibrary;
class CSoundRecThread;
class CDevPoller;
class CGpr2Writer;
class SaveJournal;
class CPollingThread;
class CABChannel;
class CGainProfile;
class CStatusTable;
class LogFile;
class ProgramTranslator;
class QFile;
class QTextStream;
class QTimer;
class QWheelEvent;
class SettingsFile;
class SettingsSaveNotice;

// What the acquisition program's command line asks for. Every argument is looked at, the
// program path included; a later one overrides an earlier one, and a bad value leaves what was
// there before (a "-dp=" that does not convert leaves 0).
struct ScanCommandLine
{
    bool tiPresent = false;
    bool gpsOnControlUnit = false;
    bool zur3 = false;
    QString navPortName;
    quint32 odometerMask = 0;
    bool startPointGiven = false;
    double latitude = 0.0;
    double longitude = 0.0;
    double course = 0.0;
    int channels = 0;       // 0: not given
    int mapMode = 0;
    bool simulator = false; // "-s": the radar unit at 127.0.0.1

    // `debug` and `error` receive the log lines in order.
    static ScanCommandLine parse(const QStringList &arguments, int channels, int mapMode,
                                 const std::function<void(const QString &)> &debug,
                                 const std::function<void(const QString &)> &error);
};

// The acquisition program's application object: the owner of the log, the three settings
// stores, the status table, the two radar channels, the gain profiles, the translators and the
// board keys, and the run-time state that the polling thread, the scan window and the
// recording share. Its constructor runs the start-up steps in a fixed order and never fails as
// a whole: a step that fails is logged and start-up goes on.
//
// Values that the polling thread and the GUI thread both touch are atomics; values that belong
// together (the start point, a channel's layer values) are read and written as one snapshot
// under a lock of their own, so no thread ever sees half of an update.
class CApplication : public QApplication, public DisplayHost, public PollerHost, public RecordingHost
{
    Q_OBJECT
public:
    // Where the program finds its files; the defaults are the real ones. Tests run the object
    // in a temporary copy of the suite tree with a fake board library and power-supply folder.
    struct Environment {
        QString programDir;
        QString boardLibrary;
        QString powerSupplyRoot;
        quint16 radarPort = 28698;
        quint16 pollerPort = 28442;  // the poller's own UDP port; 0: any free one
    };

    static constexpr int kRadarPort = 28698;
    static constexpr int kPowerIntervalMs = 1000;
    static constexpr int kPollingStartDelayMs = 1000;

    CApplication(int &argc, char **argv);
    CApplication(int &argc, char **argv, const Environment &environment);
    ~CApplication() override;
    // Ends what the program owns: stops the polling and the sound threads, finishes the open
    // recording and its companion files, saves the settings and closes the log. The destructor
    // calls it when nobody did.
    void shutDown();

    static bool versionRequested(int argc, char **argv);
    static QString versionLine();

    // --- pure rules, public for their tables ---
    // "AccLevels": five ":"-separated integers, else none.
    static QList<int> parseAccLevels(const QString &text, const std::function<void(const QString &)> &debug,
                                     const std::function<void(const QString &)> &error);
    // Whether a debug line of `module` is written.
    static bool debugLineWanted(bool debugLog, int mask, int module);
    // Battery level 0 to 5 from the computer's charge percent (255: unknown).
    static int batteryLevel(int percent);
    // The time range of a channel: tall × tall step × 256-sample blocks.
    static int timeRangeOf(int tall, int tallStep, int samples);
    // The first free file number in `dataFolder` for names "<prefix>_<n>".
    static int fileCounterFor(const QString &dataFolder, const QString &prefix);
    static QString prefixedBaseName(const QString &prefix, int counter);
    // The channel count every divisor and loop bound uses: the option, else the setting, else 1.
    static int effectiveChannelsCount(int channelsInUse, int channelsSetting);
    // The control unit's three battery values into the status table (ids 34, 36, 38 to 41).
    static void applyAccLevels(CStatusTable &table, const QList<int> &bounds, int first, int second, int third);
    // The shown channel: 1 with one channel, else the stored view mode.
    static int effectiveViewMode(int channelsInUse, int channelsSetting, int viewMode);

    // --- owned objects ---
    LogFile *log() const { return m_log; }
    SettingsFile *settings() const override { return m_settings; }
    // Signals the first failed settings save of the run; the scan window shows it as it shows
    // its other errors, in the status bar, without stopping the recording.
    SettingsSaveNotice *settingsNotice() const { return m_settingsNotice; }
    SettingsFile *mapSettings() const { return m_mapSettings; }
    SettingsFile *ldSettings() const { return m_ldSettings; }
    CStatusTable &statusTable() override { return *m_statusTable; }
    CABChannel *channel(int number) override;
    CPollingThread *pollingThread() const { return m_pollingThread; }
    BoardKeys *boardKeys() const { return m_boardKeys; }
    ProgramTranslator *translators() const { return m_translators; }
    QString appDirPath() const { return m_programDir; }
    QString radarAddress() const { return m_radarAddress; }
    int radarPort() const { return m_radarPort; }
    QString dataFolder() const override;

    // --- services ---
    int channelsCount() const override;
    int channelsInUse() const { return m_channelsInUse; }
    int channelTimeRange(int channel);
    int channelSamples(int channel);
    QString channelAntennaName(int channel);
    QString palettePath(const QString &fileName) const;
    QDateTime fileTimeToDateTime(quint64 fileTime);
    void dateTimeToFileTime(const QDateTime &dateTime, quint64 &fileTime) const;
    void decrementTracesCount();
    int tracesCount() const { return m_tracesInFile.load(); }
    void setTracesInFile(int count) { m_tracesInFile.store(count); }
    // Opens the track file of a recording (replacing any open one); false when it cannot be made.
    bool openGpsFile(const QString &path);
    void writeGpsLine(const QString &line);
    void closeGpsFile();
    bool gpsFileOpen() const { return m_gpsFile != nullptr; }
    // Runs `ip neigh flush` for every adapter; returns when all have finished.
    void clearArpCache();

    // --- recording ---
    // Starts or stops recording; ignored until polling has started.
    void startStopRecording();
    bool recording() const { return m_recording.load(); }
    // Finishes the running file (with its companions) and begins the next one.
    bool createNewFile() override;
    void closeFile();
    // The base data folder, and while a file is open the file's own folder, with a trailing
    // separator.
    QString recordFolder() const;
    void traceWritten() override;
    void storeGainCurve();
    void saveRecordGainProfiles();
    bool createGpsFile(const QString &path);
    // The radargram's label log (CGpr2Writer::beginLabelLog), or the operator told it could not
    // be made; and what went wrong with it at the file's end, told once.
    void createLabelLog();
    void reportLabelLogFailure();
    QString screenshotFileName() const;
    QString recordFileName() const;
    QString currentRecordPath() const;
    // Packs a finished record folder into "<folder>.gprx" beside it; the emptied folder is
    // removed later by the clean-up timer. Always runs on the GUI thread.
    void packGprx(const QString &folder);
    QStringList pendingFolders() const { return m_pendingFolders; }
    CTraceRecorder *recorder() const { return m_recorder; }
    // The program that packs record folders (tests point it elsewhere).
    void setZipProgram(const QString &program) { m_zipProgram = program; }

    void loadTranslators(const QString &language);
    void loadGainProfiles();
    void saveGainProfiles();
    // The operator's gain profile of a channel, beside the program.
    QString gainProfileFile(int channel) const;
    // A profile left in the working folder by an earlier version, adopted when none lies beside
    // the program; false when there is none to adopt.
    bool takeOverGainProfile(int channel);
    // The texts of the map windows and the map preparation's progress form (indexes 1 to 12),
    // in the operator's language; "?" outside the table.
    static QString uiText(int index);
    void stepTestMove();
    int testMoveStep() const { return m_testMoveStep.load(); }
    void brightnessUp();
    void brightnessDown();
    void toggleGPIO(int pin);
    bool susiReady() const;
    int brightness() const;

    QByteArray lastTraceData(int index);
    // A voice label: 1 starts a note (and counts it), 2 stops it. The trace processing writes
    // the radargram label from the action and the note number.
    void voiceLabel(int action);
    int viewMode() const;
    void setViewMode(int mode) { m_viewMode.store(mode); }
    void requestCommand35Resend();
    void processAccLevels(int first, int second, int third);
    const QList<int> &accLevels() const { return m_accLevels; }

    int fileCounter() const { return m_fileCounter.load(); }
    QString prefixedBaseName() const;

    // --- shared state ---
    struct StartPoint {
        double latitude = 0.0;
        double longitude = 0.0;
        double course = 0.0;
        bool known = false;
    };
    StartPoint startPoint() const;
    void setStartPoint(const StartPoint &point);

    struct LayerValues {
        int up = 0;
        int down = 0;
    };
    LayerValues layerValues(int channel) const;
    void setLayerValues(int channel, const LayerValues &values);

    // The recording's own tracking of every record. The recording's layer file k (X_1.ldt for
    // k = 0) takes view index k's: both the live view and the viewer put channel 2 of a
    // two-channel radargram first, and the viewer pairs X_1.ldt with it.
    CLayerTracking &layerTracking() { return m_layerTracking; }
    // The bytes after a trace datagram's samples: the locator words, or the TI values.
    int traceTrailerBytes() const { return m_tiPresent.load() ? 12 : LiveTrace::kTrailerBytes; }

    // The layer files of the radargram being recorded (while the layer flag is set when it is
    // begun) and their reports.
    void createLayerFiles(const QString &radargramPath);
    void closeLayerFiles();
    CLayerFiles *layerFiles() const { return m_layerFiles; }

    // The camera beside the recording ("Camstrip" in the program folder).
    CCameraControl *camera();
    void startPhotoCamera();
    void stopPhotoCamera();
    void stopPanorama();
    bool savePhotoLabel();
    void setPanoramaWindowRect(const QRect &rect);
    QRect panoramaWindowRect();
    void setPanoramaWindowVisible(bool visible);

    // The voice-note thread; where a note started now would be recorded.
    CSoundRecThread *soundThread() const { return m_soundThread; }
    QString voiceNotePath(int number);

    int unitCode() const { return m_unitCode; }
    int channelFlagWord(int index) const { return index == 0 ? m_channelFlags[0] : m_channelFlags[1]; }
    bool writeModeNonZero() const { return m_writeModeNonZero; }
    // The hand-over of live traces to the window (benchmarks and tests read its counts).
    LiveFeed &liveFeed() { return m_liveFeed; }
    static constexpr int kDrainBudgetMs = 20;
    bool writerMode1() const { return m_writerMode1; }
    int debugModulesMask() const { return m_debugMask; }
    int mapMode() const { return m_mapMode; }
    QString navPortName() const;
    QDateTime recordStartTime() const { return m_recordStartTime; }

    std::atomic<bool> m_tiPresent{false};
    std::atomic<bool> m_zur3{false};
    std::atomic<bool> m_gpsOnControlUnit{false};
    std::atomic<quint32> m_odometerMask{0};
    std::atomic<bool> m_quitStarted{false};
    bool m_shutDown = false;
    std::atomic<bool> m_pollingStarted{false};
    std::atomic<bool> m_radarInitialised{false};
    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_pause{false};
    std::atomic<bool> m_menuOpen{false};
    std::atomic<bool> m_mapWindowOpen{true};
    std::atomic<bool> m_sendA{false};
    std::atomic<bool> m_sendW{false};
    std::atomic<bool> m_oneTraceWrite{false};
    std::atomic<bool> m_fileOpen{false};
    std::atomic<bool> m_layerRecording{false};
    std::atomic<int> m_pendingPhotoLabel{0};
    std::atomic<int> m_voiceAction{0};
    std::atomic<int> m_voiceNumber{0};
    std::atomic<quint32> m_reRequestCount{0};
    std::atomic<quint32> m_fixedLossCount{0};
    std::atomic<quintptr> m_windowHandle{0};

    // The four locks, taken in the order file-writing state, then file creation or trace
    // buffer, then log; the log lock is always innermost. The window's thread takes the
    // file-writing lock as an urgent taker, the polling thread in its turn (RecordingLock).
    QMutex m_logMutex;
    QMutex m_fileCreationMutex;
    QMutex m_traceBufferMutex;
    mutable RecordingLock m_fileLock;

    // --- PollerHost ---
    bool isZur3() const override { return m_zur3.load(); }
    bool debugLog() const override { return m_debugLog.load(); }
    bool gpsOnControlUnit() const override { return m_gpsOnControlUnit.load(); }
    quint32 odometerMask() const override { return m_odometerMask.load(); }
    int gpsType() const override { return m_gpsType; }
    int dispSensorType() const override { return m_dispSensorType; }
    QString extGpsPortName() const override { return m_serialSettings.extGpsPortName; }
    int extGpsSpeed() const override { return m_serialSettings.extGpsSpeed; }
    bool testGpsMoving() const override { return m_serialSettings.testGpsMoving; }
    bool mapByWheel() const override { return m_serialSettings.mapByWheel; }
    bool reverseRD() const override { return m_serialSettings.reverseRd; }
    QString defCalibrPars() const override { return m_serialSettings.defCalibrPars; }
    QString defCalibrFlagPath() const override;
    bool startPositionGiven() const override { return m_startGiven; }
    double startCourse() const override { return startPoint().course; }
    bool takeSendA() override { return m_sendA.exchange(false); }
    bool takeSendW() override { return m_sendW.exchange(false); }
    void setStartPosition(double latitude, double longitude) override;
    bool quitStarted() const override { return m_quitStarted.load(); }
    void setPollingStarted(bool on) override { m_pollingStarted.store(on); }
    void setRadarInitialised(bool on) override { m_radarInitialised.store(on); }
    void setTiPresent(bool on) override { m_tiPresent.store(on); }
    quint32 reRequestCount() const override { return m_reRequestCount.load(); }
    void setReRequestCount(quint32 value) override { m_reRequestCount.store(value); }
    quint32 fixedLossCount() const override { return m_fixedLossCount.load(); }
    void setFixedLossCount(quint32 value) override { m_fixedLossCount.store(value); }
    void indicateAccumulators(int voltage, int state1, int state2) override { processAccLevels(voltage, state1, state2); }
    void openSerialLinks(CDevPoller &poller) override;
    void closeSerialLinks(CDevPoller &poller) override;
    void processOdometer(CDevPoller &poller) override;
    void processTraces(CDevPoller &poller) override;
    void resetDistance() override;
    void publishGpsPosition(CDevPoller &poller, double latitude, double longitude, int satellites) override;
    void setNavigation(double x, double y, double angle, double distance) override;

    // --- RecordingHost ---
    bool tiPresent() const override { return m_tiPresent.load(); }
    bool paused() const override { return m_pause.load(); }
    bool writeRequested() const override { return m_oneTraceWrite.load(); }
    bool takeWriteRequest() override { return m_oneTraceWrite.exchange(false); }
    int voiceAction() const override { return m_voiceAction.load(); }
    int voiceNumber() const override { return m_voiceNumber.load(); }
    void clearVoiceAction() override { m_voiceAction.store(0); }
    int pendingPhotoLabel() const override { return m_pendingPhotoLabel.load(); }
    void clearPhotoLabel() override { m_pendingPhotoLabel.store(0); }
    double startLatitude() const override { return startPoint().latitude; }
    double startLongitude() const override { return startPoint().longitude; }
    void setStartCourse(double degrees) override;
    ChannelLabel &channelLabel(int index) override { return m_channelLabels[index == 1 ? 1 : 0]; }
    CGpr2Writer *writer() override { return m_writer; }
    bool testMove() const override { return m_testMove; }
    int testMoveDistance() const override { return m_testMoveStep.load(); }
    QMutex &fileWritingMutex() override { return m_fileLock.mutex(); }
    bool layerRecording() const override { return m_layerRecording.load(); }
    void writeLayerRecord(int channelIndex, double position) override;
    void removeLayerRecord(int channelIndex) override;
    void emitDistance(int distance) override;
    void emitTrace(const QByteArray &datagram, int channel) override;
    void emitTiData(const QByteArray &datagram, int channel) override;
    void emitPlanPoint(double x, double y) override;
    void showError(const QString &text) override;
    void errorLine(const QString &text) override { writeErrorLog(text); }
    void debugLine(const QString &text, int module) override { writeDebugLog(text, module); }

    // --- DisplayHost ---
    CStatusTable *viewParameters() override { return m_statusTable; }
    bool debugLogEnabled(int module) const override;
    QString programFolder() const override { return m_programDir; }
    int channelCount() const override { return channelsCount(); }
    int shownChannel() const override { return viewMode(); }
    int sampleCount() const override;
    int channelTall(int channel, bool zeroBased) const override;
    double permittivity() const override;
    QString antennaName(int channel) const override;
    CGainProfile *gainProfile(int index) const override;

signals:
    void newUdpData(const QByteArray &datagram, int channel);
    void newTIData(const QByteArray &datagram, int channel);
    void setTracesCount(int count);
    void newGprFile();
    void newDistanceVal(int distance);
    void setMessage(const QString &text, Qt::GlobalColor colour, int period);
    void showErrorMessage(const QString &text);
    void newVisData(const QByteArray &datagram, int channel);
    void resetVXImages();
    void photoLabelSaved();
    void mouseWheelSignal(QWheelEvent *event);
    void susiIndicatorSignal(int code);

public slots:
    // The three log slots; also called directly, from any thread.
    void writeErrorLog(const QString &text) override;
    void writeDebugLog(const QString &text, int module = 0) override;
    void writeInfoLog(const QString &text);
    void powerTimerTimeout();
    void soundStopTimerTimeout();
    void startSoundServer();
    void newUdpDataSlot(const QByteArray &datagram, int channel);
    void newDistanceValSlot(int distance);
    void showErrorMessageSlot(const QString &text);
    void newUdpDataSlotThread(const QByteArray &datagram, int channel);
    void newTIDataSlotThread(const QByteArray &datagram, int channel);
    void dirsDeleteTimerTimeout();
    // GUI thread: hands what waits in the live feed to the window, for at most kDrainBudgetMs
    // at a time so that keys and signals are served between batches.
    void drainLiveFeed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The end was asked: no further trace, and no further file once a full one is finished.
    void endRecordingRequests();
    bool m_endRequested = false;
    QString programPath(const QString &name) const;
    void clearArpCacheOnThisThread();
    void logLine(const QString &text);
    void setUpLanguage();
    void createChannels();
    void registerResources();
    void setUpBoard(const QString &library);
    // Finishes the running file with its companions; false when the file could not be finished.
    bool finishFile(bool fileChange);
    // A finished file without a record (every one taken back while reversing, or the first one
    // refused by the disk) holds nothing: it goes with the companions made for it, and its
    // folder when nothing else is left in it. `why` names the file as %1 in the log line.
    bool removeEmptyRecording(const QString &radargram, const QString &folder, const QString &why);
    // The recording's folder and the data folder to the disk, and with `withFiles` every file
    // of the recording first; a failure is logged and shown.
    void syncRecordingToDisk(const QString &folder, bool withFiles);
    // A file whose start could not be written, and the folder made for it when it is empty.
    void discardUnbegunFile(const QString &radargram, const QString &madeFolder);
    // At the start, before any recording of this run: the empty folders that a recording's start
    // made and a killed run left (named as a recording's folder is by its start time,
    // "dd.MM.yyyy_hh.mm.ss" with "_N" when that second was taken, real folders, nothing in them).
    // Only this program makes such folders, and only one of it runs, so none is another's at
    // work; a folder that holds anything at all stays.
    void removeFoldersOfKilledStarts();
    // The recording's set lock (the radargram's save journal, SaveJournal), taken before the
    // radargram is created and let go once it and its companions are closed: FileMover and the
    // savers leave a set alone while it is written. A recording goes on without it (logged).
    void lockRecording(const QString &radargram);
    void unlockRecording();
    static bool validChannel(int channel) { return channel == 1 || channel == 2; }

    QString m_programDir;
    QString m_powerSupplyRoot;
    LogFile *m_log = nullptr;
    SettingsFile *m_settings = nullptr;
    SettingsSaveNotice *m_settingsNotice = nullptr;
    SettingsFile *m_mapSettings = nullptr;
    SettingsFile *m_ldSettings = nullptr;
    CStatusTable *m_statusTable = nullptr;
    CABChannel *m_channels[2] = {nullptr, nullptr};
    CGainProfile *m_gainProfiles[2] = {nullptr, nullptr};
    ProgramTranslator *m_translators = nullptr;
    BoardKeys *m_boardKeys = nullptr;
    bool m_silentIndicator = false;
    CABTypes m_abTypes;

    QTimer *m_powerTimer = nullptr;
    QTimer *m_soundStopTimer = nullptr;
    QTimer *m_dirsDeleteTimer = nullptr;

    // Cached at start.
    std::atomic<bool> m_debugLog{false};
    int m_debugMask = 65535;
    int m_gpsType = 0;
    int m_dispSensorType = 0;
    // What the serial links read on the polling thread, taken at start-up.
    struct SerialSettings {
        QString extGpsPortName;
        int extGpsSpeed = 9600;
        bool testGpsMoving = false;
        bool mapByWheel = false;
        bool reverseRd = true;
        QString defCalibrPars;
    } m_serialSettings;
    bool m_startGiven = false;  // "-nt="
    quint16 m_radarPort = kRadarPort;
    quint16 m_pollerPort = 28442;
    CPollingThread *m_pollingThread = nullptr;
    bool m_writeCsv = false;
    int m_channelsSetting = 0;
    int m_channelsInUse = 0;
    bool m_writeModeNonZero = false;
    bool m_writerMode1 = false;
    QList<int> m_accLevels;
    QString m_radarAddress;
    int m_mapMode = 0;
    int m_unitCode = 15;
    int m_channelFlags[2] = {0x104000, 0};
    QDateTime m_recordStartTime;

    std::atomic<int> m_viewMode{0};
    std::atomic<int> m_testMoveStep{0};
    std::atomic<int> m_tracesInFile{0};
    std::atomic<bool> m_recordsTakenBack{false};  // of the current file, while reversing
    bool m_voiceNoteRefused = false;              // the last note found no sound input (GUI thread)
    std::atomic<int> m_fileCounter{1};

    mutable QMutex m_stateMutex;  // the start point, the layer values and the COM port name
    StartPoint m_startPoint;
    LayerValues m_layerValues[2];
    CLayerTracking m_layerTracking;
    CLayerFiles *m_layerFiles = nullptr;  // under the file-writing lock
    CameraLibrary *m_cameraLibrary = nullptr;
    CCameraControl *m_camera = nullptr;
    CSoundRecThread *m_soundThread = nullptr;
    QString m_navPortName;

    QByteArray m_lastTrace[2];  // under m_traceBufferMutex
    LiveFeed m_liveFeed;
    LiveFeedWaker *m_liveFeedWaker = nullptr;  // the feed's wake-up of the GUI thread

    QFile *m_gpsFile = nullptr;
    QTextStream *m_gpsStream = nullptr;
    RecordingSync::Handle m_gpsSync;  // the track reaches the disk with the radargram

    // Recording: the writer and names belong to whoever holds the file-writing lock.
    RecordingSettings m_recordingSettings;
    CTraceRecorder *m_recorder = nullptr;
    CDevPoller *m_currentPoller = nullptr;  // polling thread: the poller of the running hook
    CGpr2Writer *m_writer = nullptr;
    std::unique_ptr<SaveJournal> m_recordLock;  // held with m_writer's file
    ChannelLabel m_channelLabels[2];
    bool m_testMove = false;
    QString m_folderSuffix;      // "_2", "_3", ... when the folder's name was taken already
    QString m_currentFileName;
    QString m_currentRecordPath;
    QStringList m_pendingFolders;  // GUI thread
    QString m_zipProgram = QStringLiteral("zip");
    QDateTime m_runStart;
};

inline CApplication *scanApp()
{
    return static_cast<CApplication *>(QCoreApplication::instance());
}
