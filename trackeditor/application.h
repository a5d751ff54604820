#pragma once

#include "mapcommandline.h"
#include "filestamp.h"
#include "gprrecords.h"
#include "moduleapplication.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BoardKeys;
class GprxArchive;
class LogFile;
class ProgramTranslator;
class QFile;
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
    // was cut short is settled (and only then is the file copied into "INITIAL_FILE"). What was
    // read must be whole: a save that another program made meanwhile changed the file's stamp
    // or left its journal beside it, and the file is settled and read again. The content read is
    // kept for the saves (see saveTrackCoordinates). A failed load leaves the loaded name empty
    // and every other member as it was.
    bool loadTrackCoordinates(const QString &path);
    // Writes this program's content: the radargram as it was loaded, with the start position,
    // the start angle and every record's X, Y and Z from here, into the loaded file (empty
    // target; for an archive, into its unpacked copy, which is then packed into the archive) or
    // into another file (save as). Nothing of what another program wrote into the file since
    // the load is mixed into it.
    //
    // The file is rewritten through a temporary copy that replaces it only once complete, so a
    // failure changes nothing, with a journal beside it that tells the next open which of the
    // two is whole should the program die meanwhile. That journal is the file's lock, held from
    // the check of the file to the rename (an archive's own lock is held from the check of the
    // archive through the packing to the archive's rename): another program's save meanwhile is
    // refused, as this one is while another program holds it. The file's stamp is compared
    // again right before each rename; this program's new stamp is taken from the file it wrote,
    // and a save whose file no longer has its name (another program renamed one over it) says
    // so and does not count as made.
    //
    // When the file (for an archive, the archive) was changed by another program since it was
    // loaded or last saved here, the user is asked first; a change found at the commit starts
    // the save again, up to three attempts. False when nothing was saved: shown to the user, or
    // the user chose to keep the other program's file (saveDeclined()).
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

    // Points of a coordinate save where a test may stop the process (to show what a crash there
    // leaves) or change the file as another program would.
    enum class SaveStage {
        Held,               // the file's lock is held (journal begun), nothing written yet
        ReplacementWritten, // the journal names the complete temporary file, not yet renamed
        Replaced            // renamed over the file, the journal not yet removed
    };
    static void setSaveStageHook(void (*hook)(SaveStage));
    // The point of a load where a test may change the file as another program's save would:
    // the header is read, the records not yet.
    static void setReadHook(void (*hook)(const QString &path));

    // What became of a file's copy in "INITIAL_FILE": made now, kept from before (never
    // replaced), failed, or none (no plain file to copy).
    enum class Backup { Made, Kept, Failed, None };
    // "INITIAL_FILE/<name>" beside the file.
    static QString backupPathOf(const QString &filePath);

public slots:
    void createBackupDir(const QString &filePath);
    Backup copyToBackupDir(const QString &filePath);

private:
    enum class SaveStep { Written, Failed, ChangedMeanwhile };
    enum class ReadStep { Read, Failed, ChangedMeanwhile };
    struct Reading;

    void setUpProxy();
    // What the user is told of the backup of a file that may hold part of a save that did not
    // finish (the box that says so ends with it).
    QString backupNote(const QString &filePath) const;
    // Whether the copies in "INITIAL_FILE" beside `filePath` (each file with what became of its
    // copy) are on the disk, their names and the folder's own name flushed; shown to the user
    // when not, and the copies made now removed again.
    bool backupsOnDisk(const QString &filePath, const QList<std::pair<QString, Backup>> &copies);
    // One reading of loadTrackCoordinates: settled, opened, read; ChangedMeanwhile when what was
    // read may not be whole.
    ReadStep readRadargram(const QString &path, bool archive, Reading &r);
    // Makes the copy of the content read that the saves write from (Reading::content).
    void keepContent(std::unique_ptr<QFile> &file, Reading &r);
    // One attempt of saveTrackCoordinates into an archive: the archive held, the unpacked copy
    // written, the archive packed.
    SaveStep saveIntoArchive();
    // One attempt of writing this program's content over `targetPath`.
    SaveStep writeTrackCoordinates(const QString &targetPath, bool inPlace);
    // Tells the user that another program is saving `path`: nothing was saved.
    void reportBusy(const QString &path, const QString &reason);
    // Tells the user that the name no longer leads to the file this save wrote.
    void reportLostName(const QString &path);

    Environment m_environment;
    SettingsFile *m_mapSettings = nullptr;
    GprxArchive *m_gprx = nullptr;
    MapCommandLine m_commandLine;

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
    // The content the saves write: its header and size as the load found them, and the copy of
    // it made at the load (an unnamed file that nobody else can reach) or, where no copy could be
    // made, the loaded file itself held open. Null for an archive's radargram: its unpacked copy
    // is this program's own.
    GprFileHeader m_loadedHeader;
    qint64 m_loadedFileSize = 0;
    // The load restored a recording cut short: m_loadedHeader holds the count of its whole
    // records, the file on disk none.
    bool m_restored = false;
    // Of such a recording whose photo block never reached the file: the labels it kept.
    std::optional<QByteArray> m_restoredLabels;
    std::unique_ptr<QFile> m_content;
    FileStamp m_contentStamp;
    // The radargram and the archive as loaded or last saved here.
    FileStamp m_fileStamp;
    FileStamp m_gprxStamp;
    bool m_saveDeclined = false;
};
