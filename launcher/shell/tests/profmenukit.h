#pragma once

// The profile menus over a plain 1024 x 768 parent: a launcher host with its own settings file
// and status table (all device flags set), a device test that runs no channel, and the board's
// service keys counted instead of switched.

#include "devicetestfixture.h"
#include "settingsdialogkit.h"
#include "profilemenuhost.h"
#include "profwidget.h"

#include <QApplication>
#include <QResource>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

class MenuHost : public FixtureSettingsHost<ProfileMenuHost>
{
public:
    explicit MenuHost(bool simulation = false)
        : FixtureSettingsHost(simulation)
    {
        fixture.table.setValue(CDeviceTest::kDeviceFlagsId, QStringLiteral("1111111111111111"));
    }
    void setActiveProfile(int profile) override { fixture.settingsFile->setActiveProfile(profile); }
    void toggleGPIO(int pin) override { serviceKeys << QStringLiteral("gpio%1").arg(pin); }
    void brightnessUp() override { serviceKeys << QStringLiteral("up"); }
    void brightnessDown() override { serviceKeys << QStringLiteral("down"); }

    // Device flag n (1-based).
    void setDeviceFlag(int n, char value)
    {
        QString flags = fixture.table.value(CDeviceTest::kDeviceFlagsId);
        flags[n - 1] = QLatin1Char(value);
        fixture.table.setValue(CDeviceTest::kDeviceFlagsId, flags);
    }

    QStringList serviceKeys;
};

struct MenuRig
{
    explicit MenuRig(bool simulation = false)
        : host(simulation)
    {
        QResource::registerResource(QStringLiteral(VX_SUITE_DIR "/VX_Main.rcc"));
        parent.resize(1024, 768);
        test = std::make_unique<CDeviceTest>(host, host.fixture.options());
        menu = std::make_unique<ProfWidget>(host, test.get(), &parent, QRect(0, 0, 1024, 768));
    }
    // The set-up menu of `profile`, shown by the profiles menu.
    ProfSetupWidget *setupMenu(int profile)
    {
        host.setActiveProfile(profile);
        menu->showSetupMenu();
        return menu->setupMenu;
    }

    MenuHost host;
    QWidget parent;
    std::unique_ptr<CDeviceTest> test;
    std::unique_ptr<ProfWidget> menu;
};

// Runs `inside` on the modal dialog that `open` brings up (which must close it), then returns
// that dialog's class name; "" when none came up.
inline QString runModal(const std::function<void()> &open, const std::function<void(QWidget *)> &inside)
{
    QString name;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll.stop();
        name = QLatin1String(modal->metaObject()->className());
        inside(modal);
        if (modal->isVisible())
            modal->close();
    });
    poll.start();
    open();
    poll.stop();
    return name;
}

inline void turn(int delta, const std::function<void(QWheelEvent *)> &send)
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    send(&event);
}
