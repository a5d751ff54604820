#pragma once

#include "programservices.h"

#include <QString>

class CGainProfile;
class SettingsFile;

// What the display windows (palette windows, parameters panel, gain editor, single-trace view)
// need of the program that shows them, beyond its log and view-parameter table. The viewer and
// the acquisition program each implement it over their own application object, so the windows
// never depend on either program.
class DisplayHost : public ProgramServices
{
public:
    virtual ~DisplayHost() = default;

    // The program's main settings store (display keys, "SusiInterface").
    virtual SettingsFile *settings() const = 0;
    // The folder the program runs from; palettes live in its "Palettes" subfolder.
    virtual QString programFolder() const = 0;
    // The folder where the user's files belong (proposed by the gain profile's Save dialog).
    virtual QString dataFolder() const = 0;

    // --- the radargram shown (or being recorded) ---
    virtual int channelCount() const = 0;
    // 1 with one channel, else the view mode's channel (0 both, 1 first, 2 second, 3 combined).
    virtual int shownChannel() const = 0;
    virtual int sampleCount() const = 0;
    // Time range in ns; `zeroBased` tells whether `channel` counts from 0 or from 1.
    virtual int channelTall(int channel, bool zeroBased) const = 0;
    virtual double permittivity() const = 0;
    virtual QString antennaName(int channel) const = 0;
    // The gain profile of channel index 0 or 1 (owned by the program); null for any other index.
    virtual CGainProfile *gainProfile(int index) const = 0;
};
