#include "keyrepeatgate.h"
#include "mainwindow.h"
#include "quantyxapplication.h"
#include "terminationwatcher.h"

#include <QLocale>

#include <csignal>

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
        // Told before the watcher quits: a computation that runs stops first, so that its
        // progress form does not refuse the quit.
        QObject::connect(&watcher, &TerminationWatcher::terminationRequested, &app, [&app](int signalNumber) {
            app.requestEnd(signalNumber == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
        });
        {
            CMainWindow window;
            window.showMaximized();
            code = app.exec();
        }
    }
    return code;
}
