#pragma once

#include "devicetesthost.h"

class QWidget;

// What the basic and additional settings dialogs need of the launcher beyond the device test's
// needs: the factory reset, the program folder with its translations, the folder chooser and
// the About dialog, and what their openers do with a new map mode or language. The launcher's
// application object provides it; tests provide their own.
class SettingsDialogHost : public DeviceTestHost
{
public:
    // "VX.cfg" (reloaded), "VX_RD.cfg" and "VX_Map.cfg" from their factory copies. False when
    // "VX.cfg" could not be restored; the settings in memory are then untouched.
    virtual bool returnToDefaults() = 0;
    // The folder of the launcher's program and of its translations "VX_Main*.qm".
    virtual QString programFolder() const = 0;
    // A folder chosen by the operator, empty when cancelled.
    virtual QString chooseDirectory(QWidget *parent, const QString &caption, const QString &startFolder) = 0;
    virtual void showAbout(QWidget *parent) = 0;
    // An accepted dialog changed "MapMode": the program's map mode follows (0 tests the network
    // again).
    virtual void applyMapMode(int mode) = 0;
    // An accepted dialog changed "Language".
    virtual void applyLanguage(const QString &code) = 0;
    // The program's version, for window titles.
    virtual QString version() const = 0;
};
