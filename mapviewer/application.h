#pragma once

#include "moduleapplication.h"
#include "mapcommandline.h"

class SettingsFile;

// The map viewer's application object: log "VX_MapViewer.log", the suite settings "../VX.cfg"
// with their scan profile, the map settings "../VX_Map.cfg" (read only), translators, proxy, the
// command line (the same four arguments as the track editor's), the board keys of a field
// computer and the launcher's resource file. Everything runs on the GUI thread.
class CApplication : public ModuleApplication
{
    Q_OBJECT
public:
    static constexpr char kVersion[] = "1.10.00";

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

    SettingsFile *mapSettings() const { return m_mapSettings; }

private:
    SettingsFile *m_mapSettings = nullptr;
    MapCommandLine m_commandLine;
};
