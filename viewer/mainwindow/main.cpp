#include "application.h"
#include "displayloss.h"
#include "keyrepeatgate.h"
#include "mainwindow.h"
#include "requestedend.h"
#include "terminationwatcher.h"

#include <QPointer>

#include <cstdio>

int main(int argc, char **argv)
{
    // Texts of this program are UTF-8 in the source; 8-bit file texts go through the cp1251 codec.
    if (CApplication::versionRequested(argc, argv)) {
        std::fputs(CApplication::versionLine().toLatin1().constData(), stdout);
        return 0;
    }
    // A request that comes before the application object watches for it waits for it.
    TerminationWatcher::installHandlers();
    DisplayLoss::install();

    int result = 0;
    {
        CApplication app(argc, argv);
        QPointer<CMainWindow> shown;
        const DisplayLoss::Scope lost([&app, &shown](const QString &why) {
            app.writeErrorLog(DisplayLoss::logLine(why));
            if (shown)
                shown->endOnLostDisplay();
        });
        new KeyRepeatGate;  // the application owns it: a held key acts once
        // Asked to end while it started (the box of a settings file that cannot be written may
        // have been up): it ends here, in order, without showing its window.
        if (const int signalNumber = app.endRequestedBy()) {
            app.writeInfoLog(QStringLiteral("Ended on request (%1) before the window was shown")
                                 .arg(RequestedEnd::signalName(signalNumber)));
            return 0;
        }
        auto *window = new CMainWindow;
        shown = window;
        QObject::connect(app.requestedEnd(), &RequestedEnd::endRequested, window, &CMainWindow::endWithoutAsking);
        window->winId();
        window->showMaximized();
        result = app.exec();
        delete window;
    }
    return result;
}
