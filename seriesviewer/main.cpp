#include "application.h"
#include "displayloss.h"
#include "keyrepeatgate.h"
#include "mainwindow.h"
#include "platformhelpers.h"
#include "terminationwatcher.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Before anything exists, so that the version question touches no file.
    if (versionOptionGiven(argc, argv)) {
        std::fputs(CApplication::versionLine().toLatin1().constData(), stdout);
        return 0;
    }
    // Ended by the session or by `kill`, the program still closes its window, removes what it
    // unpacked and writes its settings, as it does when the user closes it. The application
    // object watches for the request from its start, when its boxes may already be up.
    TerminationWatcher::installHandlers();
    DisplayLoss::install();
    // Set before the application object exists: a box of its start may be up when the display goes.
    const DisplayLoss::Logged<CApplication> lost;
    int result = 0;
    {
        CApplication app(argc, argv);
        new KeyRepeatGate;  // the application owns it: a held key acts once
        // Asked to end while it started: it ends here, in order, without showing its window.
        if (!app.endRequested()) {
            CMainWindow window;
            window.show();
            result = app.exec();
        }
    }
    return result;
}
