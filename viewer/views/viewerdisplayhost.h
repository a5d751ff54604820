#pragma once

#include "displayhost.h"

class CApplication;

// The viewer's side of the display windows: everything comes from its application object.
class ViewerDisplayHost : public DisplayHost
{
public:
    explicit ViewerDisplayHost(CApplication *app);

    SettingsFile *settings() const override;
    QString programFolder() const override;
    QString dataFolder() const override;
    void writeDebugLog(const QString &text) override;
    void writeErrorLog(const QString &text) override;
    int channelCount() const override;
    int shownChannel() const override;
    int sampleCount() const override;
    int channelTall(int channel, bool zeroBased) const override;
    double permittivity() const override;
    QString antennaName(int channel) const override;
    CGainProfile *gainProfile(int index) const override;

private:
    CApplication *app;
};
