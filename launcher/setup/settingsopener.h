#pragma once

class CDeviceTest;
class QDialog;
class SettingsDialogHost;

// What the openers of a basic settings dialog (the main window's Options in the old layout, the
// profiles menu's "Additional\nparameters" in the new) do around it.
namespace settingsopener {

struct Outcome
{
    bool accepted = false;
    bool languageChanged = false;
    bool sensorTypeChanged = false;
};

// Runs `dialog` modally. Accepted: "VX.cfg" is saved, a new map mode and a new language are
// applied, and new cart geometry (status ids 4, 5, 10) is sent to the odometer unit when it is
// there. Either way a changed "RadarIP" is saved and sent to the radar unit three more times.
Outcome runBasicSettings(SettingsDialogHost &host, CDeviceTest *deviceTest, QDialog &dialog);

} // namespace settingsopener
