#pragma once

// The launcher as the device test sees it: a status table with the launcher's presets, a
// settings file of the test's own, the log as lines ("ERROR: " before error lines, as the log
// file writes them) and the battery values handed on.

#include "devicetest.h"
#include "devicetesthost.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <memory>

class FixtureHost : public DeviceTestHost
{
public:
    explicit FixtureHost(bool simulation, const QString &radarIp = QStringLiteral("10.0.0.200"))
        : table(CStatusTable::Program::Launcher), simulation(simulation)
    {
        settingsFile = std::make_unique<SettingsFile>(dir.filePath(QStringLiteral("VX.cfg")));
        settingsFile->setValue(QStringLiteral("RadarIP"), radarIp);
        settingsFile->setValue(QStringLiteral("DebugLog"), QStringLiteral("Yes"));
    }

    CStatusTable *statusTable() override { return &table; }
    SettingsFile *settings() override { return settingsFile.get(); }
    bool simulationMode() const override { return simulation; }
    bool noRs485() const override { return true; }
    void writeInfoLog(const QString &text) override { log << text; }
    void writeDebugLog(const QString &text, int) override { log << text; }
    void writeErrorLog(const QString &text) override { log << QStringLiteral("ERROR: ") + text; }
    void processAccLevels(int value, int battery1, int battery2) override { batteries.append({value, battery1, battery2}); }

    qsizetype count(const QString &line) const { return log.count(line); }
    bool logged(const QString &line) const { return log.contains(line); }

    // An empty sysfs and COM map: no bridge, no port.
    CDeviceTest::Options options(int pollingMs = 20, int timeoutMs = 3000) const
    {
        CDeviceTest::Options o;
        o.pollingMs = pollingMs;
        o.radarTimeoutMs = timeoutMs;
        o.ports.sysfsRoot = dir.filePath(QStringLiteral("sys"));
        o.ports.portsFolder = dir.filePath(QStringLiteral("ports"));
        o.portsFileFolder = dir.path();
        return o;
    }

    QTemporaryDir dir;
    CStatusTable table;
    std::unique_ptr<SettingsFile> settingsFile;
    bool simulation;
    QStringList log;
    QList<std::array<int, 3>> batteries;
};
