#include "childprocesses.h"
#include "displayloss.h"
#include "keyrepeatgate.h"
#include "scanapplication.h"
#include "singleinstance.h"
#include "terminationwatcher.h"
#include "window.h"
#include "mapurlscheme.h"
#include "scanmapwiring.h"
#include "gpr_linescontainer.h"

#include <QScreen>
#include <QWheelEvent>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // Texts of this program are UTF-8 in the source; 8-bit file texts go through the cp1251 codec.
    if (CApplication::versionRequested(argc, argv)) {
        std::fputs(CApplication::versionLine().toLatin1().constData(), stdout);
        return 0;
    }
    TerminationWatcher::installHandlers();
    DisplayLoss::install();
    // At a file-size limit a write fails with EFBIG and is handled like a full disk; the
    // signal's default action would end the program with a record cut in half.
    std::signal(SIGXFSZ, SIG_IGN);

    // At most one acquisition program: the launcher watches this lock to know that one runs.
    // It stays held until the process ends.
    static SingleInstance instance;
    if (instance.acquire() != SingleInstance::Result::Acquired)
        return 1;
    // A run that crashed left the layer tracker's logs in the temporary folder.
    GPR_LinesContainer::removeLogFolders();

    // The map pages load through a scheme of their own, which must be known before the
    // application object exists.
    mapurlscheme::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // That shared context brings up the OpenGL driver, and Mesa's driver starts a thread for its
    // on-disk shader cache at the lowest scheduling priority. The process is gone only when every
    // thread is: on a busy machine (a recording on the field computer, a loaded test machine) that
    // thread waited up to 3.4 s for the processor after the program had finished its own work.
    // The program compiles no shaders of its own.
    if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE"))
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");

    int result = 0;
    {
        CApplication app(argc, argv);
        // The display gone, the recording is finished as at any end, here and now: the polling
        // thread stopped, the file's header, companions and report written, its lock removed.
        // Nothing of the window may run then (it would draw on the display that is gone), so the
        // application's signals go nowhere.
        const DisplayLoss::Scope lost([&app](const QString &why) {
            app.writeErrorLog(DisplayLoss::logLine(why));
            app.blockSignals(true);
            app.shutDown();
            GPR_LinesContainer::removeLogFolders();
        });
        new KeyRepeatGate({Qt::CTRL | Qt::Key_F11});  // a held key acts once; the test move steps on
        TerminationWatcher watcher;
        QObject::connect(&watcher, &TerminationWatcher::terminationRequested, &app, [&app](int signalNumber) {
            app.writeInfoLog(QStringLiteral("Ended on request (%1)").arg(TerminationWatcher::signalName(signalNumber)));
        });
        auto *window = new Window;
        QObject::connect(&app, &CApplication::mouseWheelSignal, window, &Window::mouseWheelSlot);
        QObject::connect(window, &Window::recordingToggleRequested, &app, &CApplication::startStopRecording);
        // Queued: the signal comes while the recording's lock is held, which the name is read under.
        QObject::connect(
            &app, &CApplication::newGprFile, window, [&app, window] { window->setRecordFileName(app.recordFileName()); },
            Qt::QueuedConnection);
        installMapWindows(window, app);
        app.m_windowHandle = quintptr(window->winId());
        // Without a window manager full screen alone leaves the window at its size hint.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            window->setGeometry(screen->geometry());
        window->showFullScreen();
        result = app.exec();
        delete window;
        app.shutDown();
        // The quick exit below skips the static destructor that would remove the layer
        // tracker's logs; the window took the trackers with it.
        GPR_LinesContainer::removeLogFolders();
        // Everything of the program's own is finished and on disk now. What the application
        // object's destructor and the exit handlers would still do belongs to the libraries and
        // leaves nothing behind: joining the OpenGL driver's threads (among them a shader-cache
        // thread of the lowest priority, which a busy machine starves), tearing down the window
        // system connection and running the finalizers of the camera library's hundreds of
        // dependencies. That was 0.3 s of the 0.5 s from SIGTERM to the end on an idle machine
        // and seconds on a busy one, where a SIGTERM or the exit key must end the program at once.
        // The map windows' web engine is not shut down either: its helpers go with the program.
        ChildProcesses::end();
        std::fflush(nullptr);
        std::_Exit(result);
    }
}
