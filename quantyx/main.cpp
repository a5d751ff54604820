#include "displayloss.h"
#include "keyrepeatgate.h"
#include "mainwindow.h"
#include "quantyxapplication.h"
#include "terminationwatcher.h"

#include <QLocale>

int main(int argc, char *argv[])
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Ended by the session or by `kill`, the program still closes its window and writes its
    // settings, as it does when the user closes it. A request that comes before the application
    // object watches for it waits for it.
    TerminationWatcher::installHandlers();
    DisplayLoss::install();
    // Set before the application object exists: a box of its start may be up when the display goes.
    const DisplayLoss::Logged<CApplication> lost;
    int code = 0;
    {
        CApplication app(argc, argv);
        new KeyRepeatGate;  // the application owns it: a held key acts once
        // Asked to end while it started: it ends here, in order, without showing its window.
        if (!app.endRequested()) {
            CMainWindow window;
            window.showMaximized();
            code = app.exec();
        }
    }
    return code;
}
