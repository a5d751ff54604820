/*
 * Joins the scan window's map signals and its start-point dialog factory to the application's
 * state. Settings are copied into a map window when it is made, while its log sinks and the
 * position host's callbacks hold a reference to the application and act on it at call time. The
 * application must therefore outlive every window made here.
 */
#include "scanmapwiring.h"

#include "mapwindow.h"
#include "mapwindownt.h"
#include "scanapplication.h"
#include "settingsfile.h"
#include "statustable.h"
#include "window.h"

namespace {

MapWindowSettings mapSettings(CApplication &app)
{
    MapWindowSettings settings;
    settings.useBaidu = app.settings() && app.settings()->useBaidu();
    settings.mapMode = app.mapMode();
    settings.programDir = app.appDirPath();
    // Without map settings, the cache and proxy fields keep the defaults of MapWindowSettings.
    if (SettingsFile *map = app.mapSettings()) {
        settings.cacheDir = map->cacheDir();
        settings.cacheSizeMb = map->cacheSize();
        settings.proxyHost = map->proxyHost();
        settings.proxyPort = map->proxyPort();
    }
    settings.uiText = &CApplication::uiText;
    settings.log = LogSink{[&app](const QString &text) { app.writeDebugLog(text, 32); },
                           [&app](const QString &text) { app.writeErrorLog(text); }};
    return settings;
}

PositionAdjustmentHost positionHost(CApplication &app)
{
    PositionAdjustmentHost host;
    host.status = [&app](int id) { return app.statusTable().value(id); };
    host.setStatus = [&app](int id, const QString &value) { app.statusTable().setValue(id, value); };
    host.startPoint = [&app] {
        // The two StartPoint types are separate, so values are copied by position; swapping two of
        // the doubles would still compile.
        const CApplication::StartPoint s = app.startPoint();
        return PositionAdjustmentHost::StartPoint{s.latitude, s.longitude, s.course, s.known};
    };
    host.setStartPoint = [&app](const PositionAdjustmentHost::StartPoint &s) {
        app.setStartPoint({s.latitude, s.longitude, s.course, s.known});
    };
    // Only raises the two flags and returns; nothing is sent within this call.
    host.requestSend = [&app] {
        app.m_sendA.store(true);
        app.m_sendW.store(true);
    };
    return host;
}

} // namespace

void installMapWindows(Window *window, CApplication &app)
{
    QObject::connect(window, &Window::mapWindowRequested, window, [&app, window] {
        auto *map = new CMapWindow(mapSettings(app), window);
        QObject::connect(window, &Window::appendMapPoint, map, &CMapWindow::addPoint);
        QObject::connect(window, &Window::appendMapLabel, map, &CMapWindow::addLabel);
        // With the map as context object, the lambda is disconnected when the map is destroyed, so
        // its pointer cannot dangle. Points go only when clearPoints is true, the trace on every
        // reset.
        QObject::connect(window, &Window::resetMapTrace, map, [map](bool clearPoints) {
            map->deleteTrace(true, true);
            if (clearPoints)
                map->clearPoints();
        });
        QObject::connect(map, &CMapWindow::screenButton, window, &Window::screenButtonSlot);
        QObject::connect(map, &CMapWindow::mapWindowClosed, &app, [&app] { app.m_mapWindowOpen.store(false); });
        window->setMapWindow(map);
    });
    // Settings and host are built on each call, so every dialog starts from the current ones.
    window->setStartPointDialogFactory([&app](QWidget *parent) -> QDialog * {
        return new CMapWindowNT(mapSettings(app), positionHost(app), parent);
    });
}
