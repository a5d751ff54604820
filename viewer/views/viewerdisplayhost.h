#pragma once

#include "displayhost.h"
#include "viewerservices.h"

class CApplication;

// The viewer's side of the display windows: the log and view parameters of its program
// services, everything else from its application object.
class ViewerDisplayHost : public DisplayHost
{
public:
    explicit ViewerDisplayHost(CApplication *app);

    CStatusTable *viewParameters() override { return services.viewParameters(); }
    bool debugLogEnabled(int module) const override { return services.debugLogEnabled(module); }
    void writeDebugLog(const QString &text, int module) override { services.writeDebugLog(text, module); }
    void writeErrorLog(const QString &text) override { services.writeErrorLog(text); }

    SettingsFile *settings() const override;
    QString programFolder() const override;
    QString dataFolder() const override;
    int channelCount() const override;
    int shownChannel() const override;
    int sampleCount() const override;
    int channelTall(int channel, bool zeroBased) const override;
    double permittivity() const override;
    QString antennaName(int channel) const override;
    CGainProfile *gainProfile(int index) const override;

private:
    CApplication *app;
    ViewerServices services;
};
