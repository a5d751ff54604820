#pragma once

#include "trackeditorcommandline.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QString>

#include <functional>

class BoardKeys;
class LogFile;
class ProgramTranslator;
class SettingsFile;

// The map viewer's application object: log "VX_MapViewer.log", the suite settings "../VX.cfg"
// with their scan profile, the map settings "../VX_Map.cfg" (read only), translators, proxy, the
// command line (the same four arguments as the track editor's), the board keys of a field
// computer and the launcher's resource file. Everything runs on the GUI thread.
class CApplication : public QApplication
{
    Q_OBJECT
public:
    static constexpr char kVersion[] = "1.10.00";

    using MessageHandler = std::function<void(QMessageBox::Icon, const QString &title, const QString &text)>;

    // `programDir` empty: the folder of the program file; `boardLibrary` empty: the board
    // library's default name.
    CApplication(int &argc, char **argv, const QString &programDir = QString(), const QString &boardLibrary = QString());
    ~CApplication() override;

    static CApplication *instance();

    // "VX_MapViewer.exe version 1.10.00 build <date>" and a line end.
    static QString versionLine();
    static QString buildDateText();

    const QString &fileToView() const { return m_commandLine.fileToView; }
    bool fileExists() const { return m_commandLine.fileExists; }
    int mapMode() const { return m_commandLine.mapMode; }
    int parentWindow() const { return m_commandLine.parentWindow; }
    int serverPort() const { return m_commandLine.serverPort; }

    SettingsFile *settings() const { return m_settings; }
    SettingsFile *mapSettings() const { return m_mapSettings; }
    const QString &programDir() const { return m_programDir; }
    bool debugOn() const;

    void setLanguage(const QString &code);
    bool susiReady() const;
    int brightness() const;
    void brightnessUp();
    void brightnessDown();
    void toggleGPIO(int pin);

    // The local time of a FILETIME given as two halves, low first; invalid (logged) when it
    // does not convert.
    QDateTime fileTimeToDateTime(qint32 low, qint32 high);

    // Message boxes go through here; tests replace the box by a handler.
    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text);
    static void setMessageHandler(MessageHandler handler);

signals:
    // 0 after a backlight change, pin + 256 x new level after an output pin change.
    void susiIndicatorSignal(int value);

public slots:
    void writeErrorLog(const QString &text);
    void writeDebugLog(const QString &text);
    void writeInfoLog(const QString &text);

private:
    QString programPath(const QString &name) const;

    QString m_programDir;
    LogFile *m_log = nullptr;
    SettingsFile *m_settings = nullptr;
    SettingsFile *m_mapSettings = nullptr;
    ProgramTranslator *m_translators = nullptr;
    BoardKeys *m_boardKeys = nullptr;
    TrackEditorCommandLine m_commandLine;
};
