#pragma once

// The settings dialogs as their openers run them: a launcher host with its own settings file
// (in a temporary program folder that also holds the translations), status table and log, a
// device test that runs no channel, modal dialogs and message boxes handled as they come up.

#include "devicetestfixture.h"
#include "settingsdialoghost.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <memory>

// The launcher's services for the settings dialogs over a FixtureHost; `Host` is the interface
// a test needs (the settings dialogs' or the profile menus').
template <class Host>
class FixtureSettingsHost : public Host
{
public:
    explicit FixtureSettingsHost(bool simulation = false) : fixture(simulation) {}

    CStatusTable *statusTable() override { return &fixture.table; }
    SettingsFile *settings() override { return fixture.settingsFile.get(); }
    bool simulationMode() const override { return fixture.simulationMode(); }
    bool noRs485() const override { return true; }
    void writeInfoLog(const QString &text) override { fixture.log << text; }
    void writeDebugLog(const QString &text, int) override { fixture.log << text; }
    void writeErrorLog(const QString &text) override { fixture.log << QStringLiteral("ERROR: ") + text; }
    void processAccLevels(int, int, int) override {}
    bool returnToDefaults() override { return fixture.settingsFile->reloadFromDef(); }
    QString programFolder() const override { return fixture.dir.path(); }
    QString chooseDirectory(QWidget *, const QString &, const QString &) override { return chosenFolder; }
    void showAbout(QWidget *) override { ++abouts; }
    void applyMapMode(int mode) override { mapModes << mode; }
    void applyLanguage(const QString &code) override { languages << code; }
    QString version() const override { return QStringLiteral("9.9.9"); }

    void set(const char *key, const QString &text) { fixture.settingsFile->setValue(QLatin1String(key), text); }
    QString value(const char *key) const { return fixture.settingsFile->value(QLatin1String(key)); }
    QString path(const char *name) const { return fixture.dir.filePath(QLatin1String(name)); }
    QString fileText(const char *name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void setOdometerUnit(bool present)
    {
        QString flags = fixture.table.value(CDeviceTest::kDeviceFlagsId);
        flags[9] = present ? QLatin1Char('1') : QLatin1Char('0');
        fixture.table.setValue(CDeviceTest::kDeviceFlagsId, flags);
    }

    FixtureHost fixture;
    QString chosenFolder;
    int abouts = 0;
    QList<int> mapModes;
    QStringList languages;
};

// Both radar channels and the odometer unit present.
class SettingsHost : public FixtureSettingsHost<SettingsDialogHost>
{
public:
    SettingsHost() { fixture.table.setValue(CDeviceTest::kDeviceFlagsId, QStringLiteral("0101000001")); }
};

struct SettingsRig
{
    SettingsRig() { test = std::make_unique<CDeviceTest>(host, host.fixture.options()); }
    SettingsHost host;
    std::unique_ptr<CDeviceTest> test;
};

// Runs `inside` on each modal window that comes up while `open` runs, in turn; `inside` returns
// false to stop watching. Returns the class names of the windows seen.
inline QStringList whileModal(const std::function<void()> &open, const std::function<bool(QWidget *)> &inside)
{
    QStringList seen;
    bool watching = true;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A window is marked once handled: the next may come up at the same address.
        QWidget *modal = QApplication::activeModalWidget();
        if (!watching || !modal || modal->property("vxHandled").toBool())
            return;
        modal->setProperty("vxHandled", true);
        seen << QLatin1String(modal->metaObject()->className());
        watching = inside(modal);
    });
    poll.start();
    open();
    poll.stop();
    return seen;
}

inline void turnWheel(QObject *target, const char *slot, int delta)
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QMetaObject::invokeMethod(target, slot, Q_ARG(QWheelEvent *, &event));
}
