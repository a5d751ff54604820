#pragma once

#include "devicetesthost.h"

#include <QApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWheelEvent>

class BoardKeys;
class CStatusTable;
class LogFile;
class ProgramTranslator;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QTranslator;
class SettingsFile;
class SettingsSaveNotice;

// What the launcher's application object takes from its surroundings. The defaults are the real
// ones; tests point them at files of their own. The program folder is always the folder of the
// program file.
struct LauncherEnvironment {
    // The board vendor's library (empty: SusiBoard's default).
    QString boardLibrary;
    // The kernel's power-supply folder.
    QString powerSupplyRoot = QStringLiteral("/sys/class/power_supply");
    // How long the network test waits for the map provider before maps go offline.
    int networkTestTimeoutMs = 10000;
};

// The launcher's application object: the one owner of the log, the two settings stores
// ("VX.cfg" with its scan profile, "VX_Map.cfg"), the status table with the launcher's ids, the
// translators and the display and I/O board of a field computer. Its constructor runs the
// start-up steps in a fixed order and never fails as a whole: a step that fails is logged and
// start-up goes on. Every wheel event of the program passes through it (it is its own event
// filter) and leaves as mouseWheelSignal, so that the main window decides what the wheel does.
//
// Everything lives on the GUI thread; the status table has no lock.
class CApplication : public QApplication, public DeviceTestHost
{
    Q_OBJECT
public:
    static constexpr char kVersion[] = "2.27.03";

    using Environment = LauncherEnvironment;

    CApplication(int &argc, char **argv, const Environment &environment = Environment());
    ~CApplication() override;

    // "VX_Main.exe version 2.27.03 build <date>" and a line end.
    static QString versionLine();
    // The date this program was built, as the compiler writes it ("Dec 12 2026").
    static QString buildDateText();

    // --- what the other parts of the launcher read ---
    CStatusTable *statusTable() const { return m_statusTable; }
    SettingsFile *settings() const { return m_settings; }
    // Signals the first failed settings save of the run; the main window shows it.
    SettingsSaveNotice *settingsNotice() const { return m_settingsNotice; }
    // The device test's view of the same.
    CStatusTable *statusTable() override { return m_statusTable; }
    SettingsFile *settings() override { return m_settings; }
    SettingsFile *mapSettings() const { return m_mapSettings; }
    bool simulationMode() const override { return m_simulationMode; }
    bool noRs485() const override { return m_noRs485; }
    int commandLineChannels() const { return m_commandLineChannels; }
    int mapMode() const { return m_mapMode; }
    // Changed by the settings handlers after a dialog set "MapMode".
    void setMapMode(int mode) { m_mapMode = mode; }
    const QString &version() const { return m_version; }
    const QString &buildDate() const { return m_buildDate; }
    // Stored by main once the object exists.
    void setVersion(const QString &version, const QString &buildDate);
    int backlightLevel() const;
    bool susiReady() const;
    const QList<int> &accLevels() const { return m_accLevels; }
    QTranslator *translator() const;
    QTranslator *qtTranslator() const;

    // Connects the wheel of the whole program to the window's mouseWheelSlot(QWheelEvent *).
    template <typename Window>
    void setMainWindow(Window *window)
    {
        connect(this, &CApplication::mouseWheelSignal, window, &Window::mouseWheelSlot);
    }

    // Once the window shows: a "VX.cfg" that was not clean text is told to the user (it is kept
    // as it is and not written while the program runs).
    void tellUnreadableSettings(QWidget *parent);

    // Replaces both translators by those of `code` ("en": none).
    void setLanguage(const QString &code);
    // Asks the map provider's home page; the answer decides online (1) or offline (2) maps.
    void testMapMode();
    void brightnessUp();
    void brightnessDown();
    void toggleGPIO(int pin);
    // Makes `profile` the active scan profile and saves "VX.cfg" at once.
    void setActiveProfile(int profile);
    // The battery values of a radar unit into status ids 30 to 35.
    void processAccLevels(int value, int battery1, int battery2) override;
    // Factory reset: "VX.cfg" (reloaded), "VX_RD.cfg" and "VX_Map.cfg" from their factory
    // copies, "VX_LD.cfg" removed, the default-calibration marker made. False, having done
    // nothing else, when "VX.cfg" could not be restored.
    bool returnToDefaults();
    bool restoreConfigFromDef(const QString &fileName);
    // The viewer program to start (one 64-bit build: Modules/VX_Viewer).
    QString viewerPath() const;
    // The data folder, ending with the separator.
    QString dataFolder() const;
    static QString modulesDirName() { return QStringLiteral("Modules"); }
    // Flushes the ARP cache of every running IPv4 network adapter.
    void clearArpCache();

    bool eventFilter(QObject *object, QEvent *event) override;

signals:
    void mouseWheelSignal(QWheelEvent *event);
    // 0 after a backlight change, pin + 256 x new level after an output pin change.
    void susiIndicatorSignal(int value);

public slots:
    void writeErrorLog(const QString &text) override;
    void writeRepeatableErrorLog(const QString &text, const QString &detail = QString()) override;
    void writeDebugLog(const QString &text, int module = 0) override;
    void writeInfoLog(const QString &text) override;
    void powerTimerTimeout();
    void replyFinished(QNetworkReply *reply);

private:
    QString programPath(const QString &name) const;
    void setUpLanguage();
    void fixOdometerTypeKeys();
    void loadAccLevels();
    void readCommandLine();
    void setUpNetworkTest();
    void setUpBoard(const QString &library);
    void shutDownBoard();

    Environment m_environment;
    QString m_programDir;
    LogFile *m_log = nullptr;
    CStatusTable *m_statusTable = nullptr;
    bool m_simulationMode = false;
    // The control unit is never polled over RS-485 by the launcher; "-noRS485" only confirms it.
    bool m_noRs485 = true;
    SettingsFile *m_settings = nullptr;
    SettingsSaveNotice *m_settingsNotice = nullptr;
    SettingsFile *m_mapSettings = nullptr;
    QTimer *m_powerTimer = nullptr;
    int m_mapMode = 0;
    QNetworkAccessManager *m_networkManager = nullptr;
    int m_commandLineChannels = 0;
    QString m_version;
    QString m_buildDate;
    ProgramTranslator *m_translators = nullptr;
    BoardKeys *m_boardKeys = nullptr;
    QList<int> m_accLevels;
};

// The application object, or null before it exists.
inline CApplication *launcherApp()
{
    return qobject_cast<CApplication *>(QCoreApplication::instance());
}

// Starts a program that runs on by itself. With no arguments `program` is a whole command line,
// split like a shell would split it (blanks, double quotes), but never run through a shell.
bool startDetached(const QString &program, const QStringList &arguments = QStringList());
// A folder chosen by the user (folders only shown), or an empty text when cancelled.
QString chooseDirectory(QWidget *parent, const QString &caption, const QString &startFolder);
