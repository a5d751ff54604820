#include "application.h"
#include "keyrepeatgate.h"
#include "mainwindow.h"
#include "terminationwatcher.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Texts of this program are UTF-8 in the source; 8-bit file texts go through the cp1251 codec.
    if (CApplication::versionRequested(argc, argv)) {
        std::fputs(CApplication::versionLine().toLatin1().constData(), stdout);
        return 0;
    }
    TerminationWatcher::installHandlers();

    int result = 0;
    {
        CApplication app(argc, argv);
        new KeyRepeatGate;  // the application owns it: a held key acts once
        TerminationWatcher watcher;
        auto *window = new CMainWindow;
        QObject::connect(&watcher, &TerminationWatcher::terminationRequested, window, &CMainWindow::endWithoutAsking);
        window->winId();
        window->showMaximized();
        result = app.exec();
        delete window;
    }
    return result;
}
