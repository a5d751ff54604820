#pragma once

#include "settingsfile.h"

// "Quantyx.cfg": the attribute program's own settings, kept in the 8-bit Windows-1251 code page
// and written back in the order the keys were read, then first set (never sorted), so that a
// file edited by hand keeps its layout. Getters answer their default for an absent key without
// storing it; setters change memory only, and the program writes the file when it ends.
class QuantyxSettings : public SettingsFile
{
public:
    explicit QuantyxSettings(const QString &path);

    // "Yes" unless the file says otherwise: a first start logs everything.
    bool debugLog() const;

    int ku() const;
    void setKu(int value);
    int brightness() const;
    void setBrightness(int value);
    int contrast() const;
    void setContrast(int value);
    bool autoScale() const;
    void setAutoScale(bool on);
    int deltaT() const;
    void setDeltaT(int value);
    int intMode() const;
    void setIntMode(int value);
    int plotMode() const;
    void setPlotMode(int value);
    int plotAvSize() const;
    void setPlotAvSize(int value);
    int procMode() const;
    void setProcMode(int value);
    int avWinSize() const;
    void setAvWinSize(int value);

private:
    void setInt(const char *key, int value);
};
