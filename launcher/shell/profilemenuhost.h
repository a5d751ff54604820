#pragma once

#include "settingsdialoghost.h"

class CApplication;

// What the profile menus need of the launcher beyond the settings dialogs' needs: the active
// scan profile and the service keys of a field computer's board. The launcher's application
// object provides it through ApplicationMenuHost; tests provide their own.
class ProfileMenuHost : public SettingsDialogHost
{
public:
    // Makes `profile` the active scan profile and saves "VX.cfg" at once.
    virtual void setActiveProfile(int profile) = 0;
    virtual void toggleGPIO(int pin) = 0;
    virtual void brightnessUp() = 0;
    virtual void brightnessDown() = 0;
};

class ApplicationMenuHost : public ProfileMenuHost
{
public:
    explicit ApplicationMenuHost(CApplication &app) : m_app(app) {}

    CStatusTable *statusTable() override;
    SettingsFile *settings() override;
    bool simulationMode() const override;
    bool noRs485() const override;
    void writeInfoLog(const QString &text) override;
    void writeDebugLog(const QString &text, int module) override;
    void writeErrorLog(const QString &text) override;
    void processAccLevels(int value, int battery1, int battery2) override;
    void setActiveProfile(int profile) override;
    void toggleGPIO(int pin) override;
    void brightnessUp() override;
    void brightnessDown() override;
    bool returnToDefaults() override;
    QString programFolder() const override;
    QString chooseDirectory(QWidget *parent, const QString &caption, const QString &startFolder) override;
    void showAbout(QWidget *parent) override;
    void applyMapMode(int mode) override;
    void applyLanguage(const QString &code) override;
    QString version() const override;

private:
    CApplication &m_app;
};
