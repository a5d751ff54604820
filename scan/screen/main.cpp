#include "scanapplication.h"
#include "singleinstance.h"
#include "terminationwatcher.h"
#include "window.h"
#include "mapurlscheme.h"
#include "scanmapwiring.h"

#include <QScreen>
#include <QWheelEvent>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    // Texts of this program are UTF-8 in the source; 8-bit file texts go through the cp1251 codec.
    if (CApplication::versionRequested(argc, argv)) {
        std::fputs(CApplication::versionLine().toLatin1().constData(), stdout);
        return 0;
    }
    TerminationWatcher::installHandlers();
    // At a file-size limit a write fails with EFBIG and is handled like a full disk; the
    // signal's default action would end the program with a record cut in half.
    std::signal(SIGXFSZ, SIG_IGN);

    // At most one acquisition program: the launcher watches this lock to know that one runs.
    // It stays held until the process ends.
    static SingleInstance instance;
    if (instance.acquire() != SingleInstance::Result::Acquired)
        return 1;

    // The map pages load through a scheme of their own, which must be known before the
    // application object exists.
    mapurlscheme::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    int result = 0;
    {
        CApplication app(argc, argv);
        TerminationWatcher watcher;
        auto *window = new Window;
        QObject::connect(&app, &CApplication::mouseWheelSignal, window, &Window::mouseWheelSlot);
        QObject::connect(window, &Window::recordingToggleRequested, &app, &CApplication::startStopRecording);
        QObject::connect(&app, &CApplication::newGprFile, window,
                         [&app, window] { window->setRecordFileName(app.recordFileName()); });
        installMapWindows(window, app);
        app.m_windowHandle = quintptr(window->winId());
        // Without a window manager full screen alone leaves the window at its size hint.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            window->setGeometry(screen->geometry());
        window->showFullScreen();
        result = app.exec();
        delete window;
    }
    return result;
}
