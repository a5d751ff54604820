#pragma once

#include "trackeditorcommandline.h"
#include "filestamp.h"
#include "gprrecords.h"
#include "moduleapplication.h"

#include <QApplication>
#include <QMap>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <vector>

class BoardKeys;
class GprxArchive;
class LogFile;
class ProgramTranslator;
class SettingsFile;

// What the track editor's application object takes from its surroundings. The defaults are the
// real ones; tests point them elsewhere.
struct TrackEditorEnvironment {
    // The folder the program's files live in (empty: the folder of the program file).
    QString programDir;
    // The board vendor's library (empty: SusiBoard's default).
    QString boardLibrary;
    // The archive programs (empty: `zip` and `unzip` on the search path).
    QString zipProgram;
    QString unzipProgram;
};

// The track editor's application object: log, the two settings stores ("../VX.cfg" with its
// scan profile, "../VX_Map.cfg"), translators, proxy, command line, the display and I/O board
// of a field computer, and the radargram whose coordinates are being edited. The radargram
// operations (load, save, rotate, track export) live in trackcoordinates.cpp and trackexport.cpp.
//
// Everything runs on the GUI thread.
class CApplication : public ModuleApplication
{
    Q_OBJECT
public:
    static constexpr char kVersion[] = "1.12.00";

    using Environment = TrackEditorEnvironment;

    CApplication(int &argc, char **argv, const Environment &environment = Environment());
    ~CApplication() override;

    static CApplication *instance();

    // "VX_TrackEditor.exe version 1.12.00 build <date>" and a line end.
    static QString versionLine();
    static QString buildDateText();

    // --- command line ---
    const QString &fileToView() const { return m_commandLine.fileToView; }
    bool fileExists() const { return m_commandLine.fileExists; }
    int mapMode() const { return m_commandLine.mapMode; }
    int parentWindow() const { return m_commandLine.parentWindow; }
    int serverPort() const { return m_commandLine.serverPort; }

    // --- settings ---
    // "../VX.cfg" (settings()) is saved at exit with only the keys changed by setSuiteValue.
    SettingsFile *mapSettings() const { return m_mapSettings; }

    // --- the radargram ---
    QString loadedFileName() const { return m_loadedFileName; }
    bool fromGprx() const { return m_fromGprx; }
    const QString &gprxPath() const { return m_gprxPath; }
    const QString &gprxFolder() const { return m_gprxFolder; }
    int headerVersion() const { return m_headerVersion; }
    int channelCount() const { return m_channelCount; }
    int traceCount() const { return m_traceCount; }
    int sampleCount() const { return m_sampleCount; }
    double startLatitude() const { return m_startLatitude; }
    double startLongitude() const { return m_startLongitude; }
    double startAngle() const { return m_startAngle; }
    void setStartPosition(double latitude, double longitude) { m_startLatitude = latitude; m_startLongitude = longitude; }
    void setStartAngle(double degrees) { m_startAngle = degrees; }
    std::vector<GprTraceHeader> &traceRecords() { return m_traceRecords; }
    std::vector<GprTraceHeader> &sourceTraceRecords() { return m_sourceTraceRecords; }

    // Reads the coordinates of a .gpr2 (or of the .gpr2 inside a .gprx), once a save of it that
    // was cut short is settled (and only then is the file copied into "INITIAL_FILE"). A failed
    // load leaves the loaded name empty and every other member as it was.
    bool loadTrackCoordinates(const QString &path);
    // Writes the start position, the start angle and every record's X, Y and Z back: into the
    // loaded file (empty target) or into a copy of it (save as). The file is rewritten through a
    // temporary copy that replaces it only once complete, so a failure changes nothing, with a
    // journal beside it that tells the next open which of the two is whole should the program
    // die meanwhile, and that keeps other programs from saving the file at the same time. When
    // the file (for an archive, the archive) was changed by another program since it was loaded
    // or last saved here, the user is asked first. False when nothing was saved: shown to the
    // user, or the user chose to keep the other program's file (saveDeclined()).
    bool saveTrackCoordinates(const QString &target);
    // The last save left the file alone because the user chose to keep another program's changes.
    bool saveDeclined() const { return m_saveDeclined; }
    // Turns the loaded coordinates by `degrees` into the working records. False, shown to the
    // user, when a turned coordinate would not fit its 32-bit word: the records then stay.
    bool rotateTrackCoordinates(double degrees);
    // Writes the tab-separated track table; false (shown) when it could not be written whole.
    bool exportTrackFile(const QString &path);
    // Where the track table goes: beside the radargram the user opened, ".trk" in place of its
    // ".gpr2" or ".gprx" (an archive's radargram lies in a temporary folder the user never sees).
    QString trackTablePath() const;
    // The ".te" file of the loaded radargram; empty when its name does not end in ".gpr2".
    QString markerFileName() const;

    // A Yes/No question without a parent, No by default; true for Yes.
    bool askQuestion(const QString &title, const QString &text);
    // Replaces the question boxes (tests answer them); an empty handler brings the boxes back.
    using QuestionHandler = std::function<bool(const QString &title, const QString &text)>;
    static void setQuestionHandler(QuestionHandler handler);

    // Points of a coordinate save where a test may stop the process, to show what a crash there
    // leaves.
    enum class SaveStage {
        JournalSealed,      // the journal names the temporary file, nothing written yet
        ReplacementWritten, // the temporary file is complete, not yet renamed over the file
        Replaced            // renamed over the file, the journal not yet removed
    };
    static void setSaveStageHook(void (*hook)(SaveStage));

public slots:
    void createBackupDir(const QString &filePath);
    void copyToBackupDir(const QString &filePath);

private:
    enum class SaveStep { Written, Failed, Declined, ChangedMeanwhile };

    void setUpProxy();
    // Settles what a save cut short left beside the radargram before it is read; false, told,
    // when it must not be read.
    bool settleUnfinishedSave(const QString &path);
    // One attempt of saveTrackCoordinates.
    SaveStep writeTrackCoordinates(const QString &source, const QString &targetPath, bool inPlace);
    // When the file (or archive) a save in place overwrites was changed by another program since
    // it was loaded or last saved here, asks the user; false when the answer is to leave it.
    bool confirmOverwrite();

    Environment m_environment;
    SettingsFile *m_mapSettings = nullptr;
    GprxArchive *m_gprx = nullptr;
    TrackEditorCommandLine m_commandLine;

    QString m_loadedFileName;
    bool m_fromGprx = false;
    QString m_gprxPath;
    QString m_gprxFolder;
    int m_headerVersion = 0;
    int m_channelCount = 0;
    int m_traceCount = 0;
    int m_sampleCount = 0;
    double m_startLatitude = 0.0;
    double m_startLongitude = 0.0;
    double m_startAngle = 0.0;
    std::vector<GprTraceHeader> m_traceRecords;
    std::vector<GprTraceHeader> m_sourceTraceRecords;
    // What the save checks the file against: the header words that place the records, and the
    // file size, as the load found them.
    GprFileHeader m_loadedHeader;
    qint64 m_loadedFileSize = 0;
    // The radargram and the archive as loaded or last saved here.
    FileStamp m_fileStamp;
    FileStamp m_gprxStamp;
    bool m_saveDeclined = false;
};
