#pragma once

// A program stand-in for the display windows' tests: settings in a temporary folder, the
// program folder with its "Palettes" subfolder, a data folder, collected log lines, and the
// radargram dimensions the windows read.

#include "displayhost.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#ifdef VX_TEST_HAS_GAIN_PROFILE
#include "gainprofile.h"
#endif

class TestDisplayHost : public DisplayHost
{
public:
    TestDisplayHost()
    {
        QDir root(dir.path());
        root.mkpath(QStringLiteral("Modules/Palettes"));
        root.mkpath(QStringLiteral("Data/DataStorage"));
        store = std::make_unique<SettingsFile>(dir.filePath(QStringLiteral("VX.cfg")));
    }

    SettingsFile *settings() const override { return store.get(); }
    QString programFolder() const override { return dir.filePath(QStringLiteral("Modules")); }
    QString dataFolder() const override { return dir.filePath(QStringLiteral("Data/DataStorage")) + QDir::separator(); }
    CStatusTable *viewParameters() override { return &table; }
    bool debugLogEnabled(int) const override { return true; }
    void writeDebugLog(const QString &text, int) override { debugLines.append(text); }
    void writeErrorLog(const QString &text) override { errorLines.append(text); }
    int channelCount() const override { return channels; }
    int shownChannel() const override { return channels < 2 ? 1 : shown; }
    int sampleCount() const override { return samples; }
    int channelTall(int channel, bool zeroBased) const override
    {
        const int index = zeroBased ? channel : channel - 1;
        return (index == 1 && channels >= 2) ? tall[1] : tall[0];
    }
    double permittivity() const override { return epsilon; }
    QString antennaName(int channel) const override { return channel == 1 ? QStringLiteral("ANT-A") : QStringLiteral("ANT-B"); }
    CGainProfile *gainProfile(int index) const override
    {
#ifdef VX_TEST_HAS_GAIN_PROFILE
        return (index == 0 || index == 1) ? const_cast<CGainProfile *>(&profiles[index]) : nullptr;
#else
        Q_UNUSED(index);
        return nullptr;
#endif
    }

    QString palettesFolder() const { return programFolder() + QStringLiteral("/Palettes"); }
    QString root() const { return dir.path(); }

    QTemporaryDir dir;
    std::unique_ptr<SettingsFile> store;
    CStatusTable table{CStatusTable::Program::Viewer};
    QStringList debugLines;
    QStringList errorLines;
    int channels = 1;
    int shown = 1;
    int samples = 512;
    int tall[2] = {100, 100};
    double epsilon = 9.0;
#ifdef VX_TEST_HAS_GAIN_PROFILE
    CGainProfile profiles[2];
#endif
};

// Runs `action` on the next modal dialog of type T to appear (the code under test blocks in its
// exec()); dialogs of other types already open are left alone. The action waits until the
// dialog's own event loop runs (the dialog seen on two timer ticks inside an event loop): a
// dialog closed while exec() is still showing it (some dialogs process events while they show)
// would leave exec() waiting for ever.
template<typename T>
void whenModal(std::function<void(T *)> action)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    auto seen = std::make_shared<QPointer<T>>();
    QObject::connect(timer, &QTimer::timeout, [timer, action, seen]() {
        T *modal = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible() || QThread::currentThread()->loopLevel() == 0) {
            *seen = nullptr;
            return;
        }
        if (seen->data() != modal) {
            *seen = modal;
            return;
        }
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}
