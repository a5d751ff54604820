#include "application.h"
#include "displayloss.h"
#include "keyrepeatgate.h"
#include "platformhelpers.h"
#include "mainwindow.h"
#include "profilemenuhost.h"
#include "profwidget.h"
#include "settingsfile.h"
#include "terminationwatcher.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Before anything exists, so that the version question touches no file.
    if (versionOptionGiven(argc, argv)) {
        std::fputs(CApplication::versionLine().toLatin1().constData(), stdout);
        return 0;
    }
    TerminationWatcher::installHandlers();
    DisplayLoss::install();

    // Without a display the window goes unseen; the settings changed in the run reach the file as
    // they do at any end. The programs started from the menu run on their own. Set before the
    // application object exists: a box of its start may be up when the display goes.
    const DisplayLoss::Scope lost([](const QString &why) {
        auto *app = qobject_cast<CApplication *>(QCoreApplication::instance());
        if (!app)
            return;
        app->writeErrorLog(DisplayLoss::logLine(why));
        SettingsFile *settings = app->settings();
        if (settings && !settings->save())
            app->writeErrorLog(QStringLiteral("Settings file writing error: %1 (%2)").arg(settings->filePath(), settings->saveError()));
    });
    int result = 0;
    {
        CApplication app(argc, argv);
        new KeyRepeatGate;  // the application owns it: a held key acts once
        app.setVersion(QLatin1String(CApplication::kVersion), CApplication::buildDateText());
        TerminationWatcher watcher;
        QObject::connect(&watcher, &TerminationWatcher::terminationRequested, &app, [&app](int signalNumber) {
            app.writeInfoLog(QStringLiteral("Ended on request (%1)").arg(TerminationWatcher::signalName(signalNumber)));
        });
        auto *window = new Window();
        app.setMainWindow(window);
        // Options: the profile menus over the window's buttons, or the old settings dialog.
        ApplicationMenuHost menuHost(app);
        ProfWidget *profilesMenu = nullptr;
        window->setSettingsOpener([&](Window *w) { openSettingsOver(w, profilesMenu, menuHost); });
        window->showMaximized();
        app.tellUnreadableSettings(window);
        result = app.exec();
        delete window;
    }
    return result;
}
