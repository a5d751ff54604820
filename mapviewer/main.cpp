#include "application.h"
#include "childprocesses.h"
#include "displayloss.h"
#include "keyrepeatgate.h"
#include "mainwindow.h"
#include "mapurlscheme.h"
#include "platformhelpers.h"
#include "terminationwatcher.h"

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    // Before anything exists, so that the version question touches no file.
    if (versionOptionGiven(argc, argv)) {
        std::fputs(CApplication::versionLine().toLatin1().constData(), stdout);
        return 0;
    }
    mapurlscheme::registerSchemes();
    // Ended by the session or by `kill`, the program still closes its window and writes its files.
    // A request that comes before the application object watches for it waits for it.
    TerminationWatcher::installHandlers();
    DisplayLoss::install();
    // Set before the application object exists: a box of its start may be up when the display goes.
    const DisplayLoss::Logged<CApplication> lost;
    int result = 0;
    {
        CApplication app(argc, argv);
        new KeyRepeatGate;  // the application owns it: a held key acts once
        // Asked to end while it started (a box of its start may have been up): it ends here, in
        // order, without showing its window. Later the application object's watcher ends the loop.
        if (!app.endRequested()) {
            auto window = std::make_unique<CMainWindow>(&app);
            window->show();
            result = app.exec();
        }
    }
    // The web engine told its helpers to go as the application object went: the program ends
    // once they have.
    ChildProcesses::end();
    return result;
}
