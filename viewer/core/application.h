#pragma once

#include "abtypes.h"
#include "gainedcopy.h"
#include "layerhost.h"
#include "memorystatus.h"
#include "processingdocument.h"
#include "radargramdocument.h"
#include "radargramloader.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class BoardKeys;
class GprxArchive;
class LayerModel;
class CGainProfile;
class CProcessingLib;
class CStatusTable;
class LogFile;
class ProcessingDispatcher;
class ProgramTranslator;
class QTimer;
class RequestedEnd;
class QTranslator;
class SettingsFile;
class SettingsSaveNotice;
class UndoRing;

// The viewer's application object: the one owner of everything that is not a window — the
// log, the two settings stores, the status table, the antenna-unit table, the translators,
// the board keys, the command-line results and the loaded radargram (the document members it
// derives). Windows reach it through the Qt application instance. Its constructor runs the
// start-up steps in a fixed order and never fails as a whole: a step that fails is logged and
// start-up goes on.
//
// It owns the one undo ring of the radargram's samples and the processing dispatcher, both of
// which reach the radargram through the ProcessingDocument interface below.
class CApplication : public QApplication, public RadargramDocument, public LayerHost, public ProcessingDocument
{
    Q_OBJECT
public:
    // Where the program finds its files. The defaults are the real ones (the program's own
    // folder, the vendor's board library, the kernel's /proc); tests run the object in a
    // temporary copy of the suite tree with a fake board library.
    struct Environment {
        QString programDir;
        QString boardLibrary;
        QString procRoot;
    };

    CApplication(int &argc, char **argv, const Environment &environment = Environment());
    ~CApplication() override;

    // "-v" anywhere on the command line, the program path included.
    static bool versionRequested(int argc, char **argv);
    static QString versionLine();

    // --- the program's objects ---
    LogFile *log() const { return m_log; }
    SettingsFile *settings() const override { return m_settings; }
    SettingsFile *ldvSettings() const { return m_ldvSettings; }
    // Writes the keys of "VX.cfg" changed during the run. A failure is logged and, the first in
    // the run of any settings file, shown to the user: the main window saves this way as it
    // closes, while a message can still be seen.
    void saveSettings();
    CStatusTable *statusTable() const { return m_statusTable; }
    const CABTypes &abTypes() const { return m_abTypes; }
    QTranslator *translator() const;
    QTranslator *qtTranslator() const;
    BoardKeys *boardKeys() const { return m_boardKeys; }

    // --- board services (nothing happens while the board is not ready) ---
    void brightnessUp();
    void brightnessDown();
    void toggleGPIO(int pin);
    bool susiReady() const;
    int brightness() const;

    // --- other services ---
    // Logs the memory status and returns what a new allocation can use, in bytes.
    quint64 freeMemory();
    // The FILETIME's clock fields as local time, without a time-zone shift; an invalid value
    // (with three debug lines) when it has no calendar date.
    QDateTime fileTimeToDateTime(quint32 low, quint32 high);
    void dateTimeToFileTime(const QDateTime &dateTime, quint64 &fileTime) const;
    void setLanguage(const QString &language);
    int languageId() const override;
    QString dataStorageDir() const;
    QString antennaName(int channel) const;
    QString appDirPath() const { return m_programDir; }

    // --- layers, areas and text labels of the radargram ---
    LayerModel &layerModel() { return *m_layerModel; }

    // LayerHost: what the layer, area and label stores read and change of the radargram.
    int channelCount() const override { return m_channelCount; }
    int traceCount() const override { return m_traceCount; }
    int sampleCount() const override { return m_sampleCount; }
    using RadargramDocument::channelTall;
    int channelTall(int channel) const override { return RadargramDocument::channelTall(channel, true); }
    int channelShift(int channel) const override;
    float epsilon() const override { return m_epsilon; }
    double traceStep() const override { return RadargramDocument::traceStep(); }
    double depthRange(int channel, bool withShift) const override { return RadargramDocument::depthRange(channel, withShift); }
    qint32 traceLabelId(int trace) const override;
    void setTraceLabelId(int trace, qint32 id) override;
    quint16 traceLabelYPos(int trace) const override;
    void setTraceLabelYPos(int trace, quint16 yPos) override;
    int headerLabelCount() const override { return m_header.labelCount; }
    void setHeaderLabelCount(int count) override;
    void shiftTrace(int channel, int trace, int n) override { RadargramDocument::shiftTrace(channel, trace, n); }
    void emptyUndoRing() override;

    // ProcessingDocument: the radargram as the undo ring and the processing steps see it.
    float *channelData(int channel) override;
    int shownChannel() const override { return RadargramDocument::shownChannel(); }
    const GprFileHeader &fileHeader() const override { return m_header; }
    quint32 channelTimeRange(int channel) const override;
    quint32 channelBase(int channel) const override;
    const void *traceHeaders() const override;
    int formatVersion() const override { return m_formatVersion; }
    double step() const override { return double(m_step); }
    void showError(const QString &text) override;
    void setWaitCursor() override;
    void restoreCursor() override;

    // --- undo ring and processing steps ---
    // After a step that changed the samples the gained copy is rebuilt and m_samplesChanged is
    // set; a refused or cancelled step leaves both as they were.
    UndoRing &undoRing() { return *m_undoRing; }
    const UndoRing &undoRing() const { return *m_undoRing; }
    // Stores the current samples as a new undo step (the macro player, before steps that store
    // none of their own).
    void prepareUndo();
    // True when a further undo is possible.
    bool undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    // Processing type 0 (aperture synthesis by the library in slot 0), 1 (average subtraction)
    // or 2 (amplitude envelope) on the channels in view. False when refused or nothing loaded.
    bool doProcessing(quintptr parent, int type, bool prepareUndo);
    void processingOptions(quintptr parent, int type);
    bool doSmoothing(bool prepareUndo);
    // f1, f2 in cycles per sample; channel index 0 or 1. False when cancelled or refused.
    bool bandPassFiltration(double f1, double f2, int taps, int channel, bool prepareUndo);
    // referenceTrace from 1; channel 1 or 2. False when cancelled, refused or nothing loaded.
    bool equalizeSignals(int referenceTrace, int peakSample, int channel, bool interactive);
    // The library of a processing type; null for an empty slot.
    CProcessingLib *processingLib(int type) const;
    bool processingLibLoaded(int type) const;
    // showProgressBar, hideProgressBar, writeErrorLog and writeDebugLog of LayerHost are the
    // signals and slots of the same names below.

    // --- radargram files ---
    // Reads a radargram (.gpr2, .gpr or a .gprx archive) and its companion files, replacing the
    // one held; false after any failure, each told to the user with a message box. A load asked
    // for while another runs (the progress form lets queued events through) is refused.
    bool loadRD(const QString &path);
    bool loadInProgress() const { return m_loadInProgress; }
    // Converts the older ".log" GPS track into ".gps" when there is none yet.
    void convertGPSFile(const QString &path);
    // Gives every trace a position from the ".gps" track (m_gpsPoints).
    void loadGPSFile(const QString &path);
    GpsPoint traceGpsPoint(int trace) const;
    // The archives' unpacking and packing, logging through this object.
    GprxArchive &gprxArchive() { return *m_gprx; }
    void makeGprxTempDir();
    // Removes the work folders of archives other than the one of the radargram in memory.
    void releaseUnusedGprxFolders();

    // --- saving (RadargramSaver) ---
    // Writes the radargram to the file it came from (empty target, or any spelling of the loaded
    // file) or under a new name (.gpr2/.gpr, or .gprx packed with its companion files). True when
    // everything was written; on failure the user was told and the change flags stay set, so the
    // caller keeps its own changed flag too. dataChanged: samples, records or header changed.
    bool saveRD(const QString &targetName, bool dataChanged);
    // Whether the last saveRD() put the radargram into its file, even when a companion failed.
    bool lastSaveCommitted() const { return m_lastSaveCommitted; }
    // Whether the last save left its journal beside the radargram it put in place: a file of its
    // set is not in place, or not surely on the disk, and the document still counts as changed.
    bool lastSaveLeftJournal() const { return m_lastSaveLeftJournal; }
    // The companion files of the radargram at `target` that Save as onto it overwrites or
    // deletes; `kept` takes those it has none of its kind for, which it keeps beside it under
    // the names `keptAs` takes (SavePlan::companionsReplaced).
    QStringList companionsReplacedBySaveAs(const QString &target, QStringList *kept, QStringList *keptAs = nullptr);
    // The decoded JPEG of a photo label (ids in m_photoIds); a null image on any failure.
    QImage photoLabelImage(int id);

    // --- ending on request ---
    // The file the user knows the radargram by: the archive for one opened from a .gprx (the
    // radargram itself is then a hidden work copy), else the radargram.
    QString documentPath() const;
    // A save runs: saveRD() has not returned (its progress window lets events through).
    bool saveRunning() const { return m_saveRunning; }
    // A request to end (SIGTERM, the session's end) while a save runs. Ending there would leave
    // the save to chance and the log to guess, so the save goes on to its end, or to its own
    // rollback, without waiting for anyone: a box it would show is logged instead and a question
    // is answered No. Then the log says how the save ended, and the program ends from the event
    // loop (endAfterSave(), then quit). True when the end is held so; false when no save runs and
    // the caller ends at once.
    bool holdEndUntilSaved();
    // Watches for a request to end from the start of the program: a box up then (a settings file
    // that cannot be written, at start) is closed, and none is shown after it (showMessage() logs
    // it). The window ends on its endRequested() as it ends on the session's end.
    RequestedEnd *requestedEnd() const { return m_requestedEnd; }
    // The signal of a request to end that has come, 0 while none has: one during the start ends
    // the program before its window is shown.
    int endRequestedBy() const { return m_endRequestedBy; }
    // An end asked for during the last save follows it (endHeldSave()): nothing more is to be
    // said of the changes.
    bool endFollowsSave() const { return m_endHeld && !m_saveRunning; }

    // --- layer reports ---
    // The layers spreadsheet of a channel at `path`: a row every "LDReportStep" metres, or every
    // trace, under the progress display with Cancel. False when the report could not be written
    // (logged, and told to the user); a channel without layers or a cancel writes nothing.
    bool saveLayersReport(int channel, const QString &path);
    // The road layer-thickness report of a channel with exactly two layers, named after its layer
    // file, with the settings of "VX_LDV.cfg". False when it could not be written (logged, and
    // told to the user).
    bool createLayersReport(int channel);

    // --- gain ---
    // Rebuilds m_viewData, m_viewMax and m_viewMin (and unset signal starts) from m_data with
    // the channels' gain profiles; false, doing nothing, when a sample buffer is missing.
    bool applyGainProfile() override;
    // The gain step right after a load: the same values and extremes, but the gained copy is
    // made only as it is asked for (gainTraces(), finishGain()) and, after continueGain(), a few
    // blocks at a time from the event loop, so that the first picture waits only for the traces
    // it shows.
    // Runs applyGainProfile() when the loader left no usable extremes.
    bool startGainProfile();
    // Makes traces [first, last) of the gained copy, when a gain step left them to be made.
    void gainTraces(int first, int last);
    // Makes the whole gained copy, for anything that reads more than a few traces of it.
    void finishGain();
    // Goes on making what a gain step left from the event loop, a few blocks at a time (the
    // view calls it once the first picture is on screen).
    void continueGain();
    // Both profile files of the loaded radargram (message box when one cannot be written/read);
    // false when one could not be written.
    // Writes the gain profiles beside `radargram` (the radargram held when empty). With `failed`,
    // a profile that cannot be written is named there ("<file> (<reason>)") instead of in a box.
    bool saveGainProfile(const QString &radargram = QString(), QStringList *failed = nullptr);
    void loadGainProfile();
    // At exit: writes the profiles only when they changed since they were last read or written.
    void saveGainProfileIfChanged();
    // The profile files a save would write over that another program wrote, replaced or made
    // since this one read or wrote them (or, for a name it did neither with, since the radargram
    // was loaded).
    QStringList gainProfilesChangedOnDisk() const;
    CGainProfile *gainProfile(int channel) const { return (channel == 0 || channel == 1) ? m_gainProfiles[channel] : nullptr; }
    // While set, a load keeps the current profiles instead of reading the radargram's files.
    bool m_fixGainProfile = false;
    bool gainProfilesChanged() const;
private:
    bool m_loadInProgress = false;
public:

    // --- messages to the user ---
    // Modal box without a parent and one OK button; the texts are translated by the caller.
    // `informative`, when given, is the box's informative text under the message.
    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text,
                     const QString &informative = QString());
    // A file that could not be read or written: the message stays the first line, the file's
    // name and the reason (`fileReason`) follow as the informative text.
    void showFileError(const QString &text, const QString &path, const QString &systemReason);
    // Why a file could not be used: a folder, or a file where the path needs a folder, says so
    // (the system's words for these are unclear); anything else gives the system's reason.
    static QString fileReason(const QString &path, const QString &systemReason);
    using MessageHandler = std::function<void(QMessageBox::Icon, const QString &title, const QString &text)>;
    // Replaces the boxes (tests record the messages instead of waiting for a click); an empty
    // handler brings the boxes back.
    static void setMessageHandler(MessageHandler handler);
    // With a message handler: receives the informative text of each message that has one.
    using InformativeHandler = std::function<void(const QString &informative)>;
    static void setInformativeHandler(InformativeHandler handler);
    // Before a save writes layers or areas (`layers`, `areas`) of the radargram at `target` under
    // names that other radargrams of its folder have as their own (CompanionFiles::othersNames),
    // asks once, naming those radargrams and files; Yes lets the save write them, No keeps them as
    // they are and leaves that content unsaved.
    void askAboutOthersNames(const QString &target, bool layers, bool areas);
    // The files the user agreed to replace in a question that named their radargrams (Save as):
    // the layers and areas are written there.
    void agreeToWriteOthersNames(const QStringList &files);
    // A Yes/No question of every program's kind (QuestionBox), No by default; true for Yes. While
    // an end waits for a save, nobody is asked: No.
    bool askQuestion(const QString &title, const QString &text);
    // Replaces the question boxes of every program in this process, the suite's one handler
    // (QuestionBox::setHandler); an empty handler brings the boxes back.
    using QuestionHandler = std::function<bool(const QString &title, const QString &text)>;
    static void setQuestionHandler(QuestionHandler handler);

    // --- command line and map mode ---
    int m_mapMode = 0;
    bool m_mapByWheel = false;
    QString m_startFile;

signals:
    // An end asked for during a save follows now that the save is over: whoever would ask the
    // user about the data before ending must not (the application quits right after).
    void endAfterSave();
    void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title, bool waitCursorOnly) override;
    void setProgressValue(int value, bool &cancel) override;
    void hideProgressBar() override;
    void susiIndicatorSignal(int code);

public slots:
    void writeErrorLog(const QString &text) override;
    void writeDebugLog(const QString &text, int module);
    void writeDebugLog(const QString &text) override;
    void writeInfoLog(const QString &text);
    // A warning box (LayerHost).
    void tellUser(const QString &text) override;

protected:
    // The session's end arrives as a Quit event: during a save it is held (holdEndUntilSaved()).
    bool event(QEvent *event) override;

private:
    friend class RadargramLoader;
    friend class RadargramSaver;
    friend class SavePlan;
    // Hooks of the load into the layer, area and label stores.
    void clearLoadedLabels();
    void storeLoadedLabels(const QList<LoadedLabel> &labels, const QList<LabelDuplicate> &duplicates);
    void resetLayerCopyState();
    void releaseLayers();
    void resetLayerUndo();
    void loadCompanionFiles(const QString &path);
    // The layer files of the radargram being read, read meanwhile for loadCompanionFiles.
    void readLayerFilesAhead(const QString &path);
    // Change counts of the two profiles when they were last read or written: the profiles are
    // written at exit only when they changed since.
    void noteGainProfilesUnchanged();
    // Notes what lies at the profile names of the radargram now.
    void noteGainProfileNames();
    // What this program last saw at each profile file name (a null stamp: no file there).
    QHash<QString, FileStamp> m_gainProfilesSeen;

    QString programPath(const QString &name) const;
    void setUpLanguage();
    void readCommandLine();
    void registerResources();
    void setUpBoard(const QString &library);
    void placeJpegPlugin();

    // The log line of an end held for a save, and the end itself from the event loop; `committed`:
    // the save replaced the file the user knows (RadargramSaver::committed()).
    void endHeldSave(bool saved, bool committed, const QString &target);

    bool m_saveRunning = false;
    bool m_lastSaveCommitted = false;
    bool m_lastSaveLeftJournal = false;
    // The files of the set that the last save could not put in place, kept beside it with its
    // journal: this program's own content, which the next save finishes first.
    QStringList m_unplacedByLastSave;
    // The file the running save writes (the new name of a Save As), for the lines of its end.
    QString m_saveTarget;
    // An end was asked for during a save: no box waits for an answer any more.
    bool m_endHeld = false;
    // The end took a question of the running save as No: the save was declined, not failed.
    bool m_questionUnanswered = false;
    // The box showMessage() or askQuestion() shows now, closed when an end is held; whether it
    // is a question.
    QPointer<QMessageBox> m_shownBox;
    bool m_questionShown = false;

    QString m_programDir;
    MemoryStatus m_memoryStatus;
    LogFile *m_log = nullptr;
    SettingsFile *m_settings = nullptr;
    SettingsFile *m_ldvSettings = nullptr;
    SettingsSaveNotice *m_settingsNotice = nullptr;
    RequestedEnd *m_requestedEnd = nullptr;
    int m_endRequestedBy = 0;
    CStatusTable *m_statusTable = nullptr;
    CABTypes m_abTypes;
    ProgramTranslator *m_translators = nullptr;
    BoardKeys *m_boardKeys = nullptr;

    // One gain profile per channel.
    CGainProfile *m_gainProfiles[2] = {nullptr, nullptr};
    // The part of the gained copy a gain step left to be made, and the timer that makes it.
    GainedCopy m_gainedCopy;
    QTimer *m_gainTimer = nullptr;
    QElapsedTimer m_gainStarted;
    void gainSomeBlocks();
    // Both channels' sample buffers and gained copies are there for the traces and samples.
    bool gainBuffersReady() const;
    // The gain factor of each sample of a channel, and the signal start it finds when unset.
    std::vector<float> gainFactors(int channel);
    int m_gainChangesSeen[2] = {0, 0};
    GprxArchive *m_gprx = nullptr;
    LayerModel *m_layerModel = nullptr;
    // The dispatcher holds one library slot per processing type (0 aperture synthesis; 1 and 2
    // are built in and stay empty).
    std::unique_ptr<UndoRing> m_undoRing;
    std::unique_ptr<ProcessingDispatcher> m_processing;
    // The 44-byte trace records handed to a processing library, rebuilt for each call.
    mutable QByteArray m_traceRecordBytes;
};

// The application object, or null before it exists.
inline CApplication *vxApp()
{
    return qobject_cast<CApplication *>(QCoreApplication::instance());
}
