#include "keyrepeatgate.h"
#include "mainwindow.h"
#include "quantyxapplication.h"
#include "terminationwatcher.h"

#include <QLocale>

int main(int argc, char *argv[])
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Ended by the session or by `kill`, the program still closes its window and writes its
    // settings, as it does when the user closes it.
    TerminationWatcher::installHandlers();
    int code = 0;
    {
        CApplication app(argc, argv);
        new KeyRepeatGate;  // the application owns it: a held key acts once
        TerminationWatcher watcher;
        {
            CMainWindow window;
            window.showMaximized();
            code = app.exec();
        }
    }
    return code;
}
