#include "mapwindow.h"

#include "mapbridge.h"
#include "mapendpoints.h"
#include "mappage.h"
#include "maprenderarea.h"
#include "mapurlscheme.h"
#include "networkaccessmanager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cmath>

namespace {

using mappage::escaped;
using mappage::number;

// The colour 0x00BBGGRR as six hexadecimal digits red, green, blue.
QString rgbText(quint32 colour)
{
    return QStringLiteral("%1%2%3")
        .arg(colour & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((colour >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((colour >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy:MM:dd hh:mm:ss.z"));
}

// How long the destructor waits for the page to report its view before it writes the last view
// it knows.
constexpr int kStateWaitMs = 1500;

} // namespace

CMapWindow::CMapWindow(const MapWindowSettings &settings, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint)
    , settings(settings)
{
    setWindowTitle(uiText(9));
    setAttribute(Qt::WA_NoSystemBackground);
    resize(800, 600);

    debug(QStringLiteral("Create render area"));
    area = new MapRenderArea(this, settings.log);
    debug(QStringLiteral("Render area created"));
    connect(area, &MapRenderArea::windowResizeSignal, this, &CMapWindow::requestBounds);
    connect(area, &QWebEngineView::loadFinished, this, &CMapWindow::loadFinishedSlot);
    debug(QStringLiteral("Slots are connected"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(area);
    debug(QStringLiteral("Layout has been set"));

    debug(QStringLiteral("Cache size: %1 Mb").arg(settings.cacheSizeMb));
    manager = new CNetworkAccessManager(nullptr, settings.proxyHost, settings.proxyPort, settings.log);
    const QString dir = CNetworkAccessManager::prepareCacheDirectory(settings.cacheDir, settings.programDir, settings.log);
    diskCache = manager->installCache(dir, settings.cacheSizeMb);
    // A profile of the window's own, so that its pages load through this window's manager.
    auto *profile = new QWebEngineProfile(this);
    area->setPage(new QWebEnginePage(profile, area));
    mapurlscheme::install(profile, manager, settings.log);

    bridge = new MapBridge(this);
    channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("mainWindow"), bridge);
    area->page()->setWebChannel(channel);
    connect(bridge, &MapBridge::channelReady, this, [this] {
        channelUp = true;
        pageUp();
    });
    connect(bridge, &MapBridge::mapCenter, this, [this](double lat, double lon) {
        debug(QStringLiteral("Map center: %1 %2").arg(lat).arg(lon));
        parameters.latitude = lat;
        parameters.longitude = lon;
    });
    connect(bridge, &MapBridge::mapZoom, this, [this](int zoom) {
        debug(QStringLiteral("Map zoom: %1").arg(zoom));
        parameters.zoom = zoom;
        stateReported = true;
    });
    connect(bridge, &MapBridge::mapType, this, [this](const QString &type) {
        debug(QStringLiteral("Map type: %1").arg(type));
        // Only a known name may go into the next page's script.
        const QString known = MapParameters::normalizedType(type);
        if (!known.isEmpty())
            parameters.type = known;
    });
    connect(bridge, &MapBridge::horBound, this, [this](double a, double b) {
        horAcc = std::abs(b - a) / std::max(1, area->width());
        debug(QStringLiteral("x1=%1, x2=%2, horAcc=%3").arg(number(a), number(b), number(horAcc)));
        x1 = a;
        x2 = b;
    });
    connect(bridge, &MapBridge::vertBound, this, [this](double a, double b) {
        vertAcc = std::abs(b - a) / std::max(1, area->height());
        debug(QStringLiteral("y1=%1, y2=%2, vertAcc=%3").arg(number(a), number(b), number(vertAcc)));
        y1 = a;
        y2 = b;
        emit boundsReported();
    });
    connect(bridge, &MapBridge::tilesLoaded, this, &CMapWindow::tilesLoadedSlot);

    if (settings.mapMode != 0) {
        debug(QStringLiteral("Don't test map mode"));
        QTimer::singleShot(500, this, [this] { setMapMode(this->settings.mapMode == 1); });
    } else {
        debug(QStringLiteral("Test map mode"));
        const QUrl home = mapendpoints::providerUrl(QLatin1String(settings.useBaidu ? mapendpoints::kBaiduHome : mapendpoints::kGoogleHome));
        QNetworkRequest request(home);
        // The test asks the network, never the cache.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        QNetworkAccessManager *probe = new QNetworkAccessManager(this);
        probe->setProxy(manager->proxy());
        QNetworkReply *reply = probe->get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, probe] {
            networkTestFinished(reply);
            reply->deleteLater();
            probe->deleteLater();
        });
    }

    parameters.load(settings.programDir + QLatin1Char('/') + MapParameters::fileName(), settings.log);

    rtShowTimer = new QTimer(this);
    rtShowTimer->setSingleShot(true);
    connect(rtShowTimer, &QTimer::timeout, this, &CMapWindow::rtShowTimerTimeout);
    rtShowTimer->start(500);
    debug(QStringLiteral("Window has been created"));
}

CMapWindow::~CMapWindow()
{
    // The page reports its view asynchronously: wait briefly for it, else keep the last known.
    if (pageLoaded) {
        stateReported = false;
        fetchMapState();
        QDeadlineTimer deadline(kStateWaitMs);
        while (!stateReported && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    parameters.save(settings.programDir + QLatin1Char('/') + MapParameters::fileName(), settings.log);
    debug(QStringLiteral("Map parameters saved"));
    delete area;
    area = nullptr;
    debug(QStringLiteral("Render area has been destroyed"));
    delete manager;
    debug(QStringLiteral("Network manager has been destroyed"));
    debug(QStringLiteral("Main window has been destroyed"));
}

QString CMapWindow::uiText(int index) const
{
    static const char *const fallback[] = {"?", "Image file", "JPEG files (*.jpg)\nBMP files (*.bmp)",
                                           "Map preparing", "Preparing", "Save screenshot", "Screenshot",
                                           "Offline mode", "Online mode", "Network availability check...",
                                           "Map preparing", "Stop", "Remaining time:"};
    if (settings.uiText)
        return settings.uiText(index);
    return QString::fromLatin1(index >= 0 && index <= 12 ? fallback[index] : "?");
}

void CMapWindow::run(const QStringList &lines)
{
    run(lines.join(QLatin1Char('\n')));
}

void CMapWindow::run(const QString &script)
{
    emit scriptRun(script);
    if (area)
        area->page()->runJavaScript(script);
}

void CMapWindow::networkTestFinished(QNetworkReply *reply)
{
    if (!networkTestPending)
        return;
    debug(QStringLiteral("Network test finished, %1").arg(int(reply->error())));
    setMapMode(reply->error() == QNetworkReply::NoError);
}

void CMapWindow::setMapMode(bool online)
{
    if (!networkTestPending)
        return;
    if (online) {
        setWindowTitle(uiText(8));
        debug(QStringLiteral("Online mode"));
        debug(QStringLiteral("Clear disk cache"));
        diskCache->clear();
    } else {
        debug(QStringLiteral("Offline mode"));
        setWindowTitle(uiText(7));
        manager->offlineMode = true;
    }
    networkTestPending = false;
    buildMapPage();
}

void CMapWindow::buildMapPage()
{
    const QStringList lines = settings.useBaidu
                                  ? mappage::baiduPage(parameters.zoom, parameters.latitude, parameters.longitude)
                                  : mappage::googlePage(parameters.zoom, parameters.latitude, parameters.longitude, parameters.type);
    page = lines.join(QLatin1Char('\n'));
    area->setHtml(mappage::withChannel(lines));
}

void CMapWindow::loadFinishedSlot(bool)
{
    debug(QStringLiteral("Loading has been finished"));
    loadDone = true;
    pageUp();
}

void CMapWindow::pageUp()
{
    if (!firstLoad || !loadDone || !channelUp)
        return;
    run(settings.useBaidu
            ? QStringLiteral("map.addEventListener('tilesloaded', function() { mainWindow.tilesLoadedSlot(); });")
            : QStringLiteral("google.maps.event.addDomListener(map, 'tilesloaded', function() { mainWindow.tilesLoadedSlot(); });"));
    pageLoaded = true;
    if (!settings.useBaidu) {
        run(QStringList{
            QStringLiteral("function HomeControl(controlDiv, map) {"),
            QStringLiteral("var mapCenter=map.getCenter();"),
            QStringLiteral("controlDiv.style.padding = '5px';"),
            QStringLiteral("var controlUI = document.createElement('div');"),
            QStringLiteral("controlUI.style.backgroundColor = 'white';"),
            QStringLiteral("controlUI.style.borderStyle = 'solid';"),
            QStringLiteral("controlUI.style.borderColor = 'gray';"),
            QStringLiteral("controlUI.style.borderWidth = '1px';"),
            QStringLiteral("controlUI.style.cursor = 'pointer';"),
            QStringLiteral("controlUI.style.textAlign = 'center';"),
            QStringLiteral("controlUI.title = '%1';").arg(escaped(uiText(5))),
            QStringLiteral("controlDiv.appendChild(controlUI);"),
            QStringLiteral("var controlText = document.createElement('div');"),
            QStringLiteral("controlText.style.fontFamily = 'Arial,sans-serif';"),
            QStringLiteral("controlText.style.fontSize = '12px';"),
            QStringLiteral("controlText.style.paddingLeft = '4px';"),
            QStringLiteral("controlText.style.paddingRight = '4px';"),
            QStringLiteral("controlText.textContent = '%1';").arg(escaped(uiText(6))),
            QStringLiteral("controlUI.appendChild(controlText);"),
            QStringLiteral("google.maps.event.addDomListener(controlUI, 'click', function() { mainWindow.saveBitmap() });"),
            QStringLiteral("}"),
            QStringLiteral("var homeControlDiv = document.createElement('div');"),
            QStringLiteral("var homeControl = new HomeControl(homeControlDiv, map);"),
            QStringLiteral("homeControlDiv.index = 1;"),
            QStringLiteral("map.controls[google.maps.ControlPosition.TOP_RIGHT].push(homeControlDiv);"),
        });
    }
    if (showPending) {
        QTimer::singleShot(500, this, &CMapWindow::showTraceSlot);
        showPending = false;
    }
    if (startMarkerPostponed) {
        startMarkerPostponed = false;
        showStartMarker(startMarkerLat, startMarkerLon);
    }
    firstLoad = false;
    // The first tiles may have come before the listener: ask for the bounds once now.
    requestBounds();
    emit pageReady();
}

void CMapWindow::tilesLoadedSlot()
{
    debug(QStringLiteral("Tiles loaded"));
    requestBounds();
}

void CMapWindow::requestBounds()
{
    if (!pageLoaded)
        return;
    if (settings.useBaidu) {
        run(QStringList{QStringLiteral("var boundsPoint=map.getBounds();"),
                        QStringLiteral("mainWindow.setHorBound(boundsPoint.getNorthEast().lng, boundsPoint.getSouthWest().lng);"),
                        QStringLiteral("mainWindow.setVertBound(boundsPoint.getNorthEast().lat, boundsPoint.getSouthWest().lat);")});
    } else {
        run(QStringList{QStringLiteral("var boundsPoint=map.getBounds();"),
                        QStringLiteral("mainWindow.setHorBound(boundsPoint.getNorthEast().lng(), boundsPoint.getSouthWest().lng());"),
                        QStringLiteral("mainWindow.setVertBound(boundsPoint.getNorthEast().lat(), boundsPoint.getSouthWest().lat());")});
    }
}

void CMapWindow::fetchMapState()
{
    // The zoom comes last on both pages: its arrival marks the view as reported.
    if (settings.useBaidu) {
        run(QStringList{QStringLiteral("var mapCenter=map.getCenter();"),
                        QStringLiteral("mainWindow.setMapCenter(mapCenter.lat, mapCenter.lng);"),
                        QStringLiteral("mainWindow.setMapZoom(map.getZoom());")});
    } else {
        run(QStringList{QStringLiteral("var mapCenter=map.getCenter();"),
                        QStringLiteral("mainWindow.setMapCenter(mapCenter.lat(), mapCenter.lng());"),
                        QStringLiteral("mainWindow.setMapType(map.getMapTypeId());"),
                        QStringLiteral("mainWindow.setMapZoom(map.getZoom());")});
    }
}

void CMapWindow::closeEvent(QCloseEvent *event)
{
    debug(QStringLiteral("Close event"));
    event->accept();
    mapWindowOpen = false;
    emit mapWindowClosed();
}

void CMapWindow::showEvent(QShowEvent *event)
{
    mapWindowOpen = true;
    QDialog::showEvent(event);
}

void CMapWindow::keyPressEvent(QKeyEvent *event)
{
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
    else
        QDialog::keyPressEvent(event);
}

void CMapWindow::addPoint(double latitude, double longitude)
{
    if (!pageLoaded) {
        debug(QStringLiteral("Skip appeend point - map was not loaded yet"));
        return;
    }
    appendPoint(QDateTime::currentDateTime(), latitude, longitude);
}

void CMapWindow::appendPoint(const QDateTime &time, double lat, double lon)
{
    bool inOrder = false;
    if (mapWindowOpen) {
        if (hasLastPoint && lat == lastPointLat && lon == lastPointLon) {
            debug(QStringLiteral("The same coords"));
            return;
        }
        if (hasLastPoint)
            inOrder = time >= lastPointTime;
        else
            showStartMarker(lat, lon);
        lastPointTime = time;
        lastPointLat = lat;
        lastPointLon = lon;
        hasLastPoint = true;
    }
    debug(QStringLiteral("Append point bin: %1, %2, %3").arg(timeText(time)).arg(lat).arg(lon));
    pointsMap.insert(time, MapTracePoint{lat, lon, false, QString(), 0});
    if (!mapWindowOpen)
        showTrace(true, false);
    else if (traceShown && inOrder)
        appendToEnd(lat, lon);
    else if (!pageLoaded)
        showPending = true;
    else
        showTrace(true, false);
}

void CMapWindow::appendLabel(const QDateTime &time, quint32 colour, const QString &text)
{
    debug(QStringLiteral("Append label bin: %1, %2, %3").arg(timeText(time)).arg(colour).arg(text));
    pointsMap.insert(time, MapTracePoint{0, 0, true, text, colour});
    if (mapWindowOpen)
        labelsPending = true;
    else if (pageLoaded)
        showTrace(false, true);
    else
        showPending = true;
}

void CMapWindow::rtShowTimerTimeout()
{
    if (labelsPending) {
        if (pageLoaded)
            showTrace(false, true);
        else
            showPending = true;
        labelsPending = false;
    }
    rtShowTimer->start(500);
}

void CMapWindow::appendToEnd(double lat, double lon)
{
    if (!traceShown)
        return;
    debug(QStringLiteral("Append to the end %1 %2").arg(lat).arg(lon));
    if (settings.useBaidu) {
        run(QStringList{QStringLiteral("var path = tracePath.getPath();"),
                        QStringLiteral("path.push(new BMap.Point(%2, %1));").arg(number(lat), number(lon)),
                        QStringLiteral("tracePath.setPath(path);")});
    } else {
        run(QStringList{QStringLiteral("var path = tracePath.getPath();"),
                        QStringLiteral("path.push(new google.maps.LatLng(%1, %2, false));").arg(number(lat), number(lon))});
    }
    if (horAcc <= 0 || vertAcc <= 0)
        return;
    const int halfW = area->width() / 2;
    const int halfH = area->height() / 2;
    const double xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    const double ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    double dx = 0, dy = 0;
    if (lon <= xmin)
        dx = -(halfW + (xmin - lon) / horAcc);
    if (lon >= xmax)
        dx = halfW + (lon - xmax) / horAcc;
    if (lat <= ymin)
        dy = halfH + (ymin - lat) / vertAcc;
    if (lat >= ymax)
        dy = -(halfH + (lat - ymax) / vertAcc);
    const int ix = int(dx), iy = int(dy);
    if (ix == 0 && iy == 0)
        return;
    if (settings.useBaidu)
        run(QStringLiteral("map.panTo(new BMap.Point(%2, %1));").arg(QString::number(lat, 'g', 6), QString::number(lon, 'g', 6)));
    else
        run(QStringLiteral("map.panBy(%1, %2);").arg(ix).arg(iy));
    debug(QStringLiteral("Pan map by %1, %2").arg(ix).arg(iy));
    requestBounds();
}

void CMapWindow::showTrace(bool trace, bool labels)
{
    deleteTrace(trace, labels);
    if (pointsMap.isEmpty())
        return;
    if (pointsMap.size() == 1) {
        const MapTracePoint &only = pointsMap.first();
        // A lone label has no position of its own: nothing to pan to.
        if (only.isLabel)
            return;
        run(settings.useBaidu ? QStringLiteral("map.panTo(new BMap.Point(%2, %1));").arg(number(only.latitude), number(only.longitude))
                              : QStringLiteral("map.panTo(new google.maps.LatLng(%1, %2, false));").arg(number(only.latitude), number(only.longitude)));
        debug(QStringLiteral("First point positioning done"));
        return;
    }
    debug(QStringLiteral("Show trace"));
    if (traceShown) {
        debug(QStringLiteral("Do not update trace"));
    } else {
        const bool refill = pathOnPage && !settings.useBaidu;
        QStringList script{refill ? QStringLiteral("var oldTraceCoordinates = tracePath.getPath();\noldTraceCoordinates.clear();")
                                  : QStringLiteral("var traceCoordinates = [];")};
        bool first = true, any = false;
        double prevLat = 0, prevLon = 0, firstLat = 0, firstLon = 0;
        for (const MapTracePoint &p : std::as_const(pointsMap)) {
            if (p.isLabel)
                continue;
            if (!first && p.latitude == prevLat && p.longitude == prevLon)
                continue;
            if (first) {
                firstLat = p.latitude;
                firstLon = p.longitude;
            }
            first = false;
            any = true;
            prevLat = p.latitude;
            prevLon = p.longitude;
            if (refill)
                script << QStringLiteral("oldTraceCoordinates.push(new google.maps.LatLng(%1, %2));").arg(number(p.latitude), number(p.longitude));
            else if (settings.useBaidu)
                script << QStringLiteral("traceCoordinates.push(new BMap.Point(%2, %1));").arg(number(p.latitude), number(p.longitude));
            else
                script << QStringLiteral("traceCoordinates.push(new google.maps.LatLng(%1, %2));").arg(number(p.latitude), number(p.longitude));
        }
        if (!any) {
            debug(QStringLiteral("No points in the map"));
        } else if (refill) {
            run(script);
            debug(QStringLiteral("Trace coordinates have been updated"));
            traceShown = true;
        } else {
            if (settings.useBaidu) {
                script << QStringLiteral("var tracePath = new BMap.Polyline(")
                       << QStringLiteral("traceCoordinates, {strokeColor: '#FF0000', strokeOpacity: 1.0, strokeWeight: 3 });")
                       << QStringLiteral(" map.addOverlay(tracePath);");
            } else {
                script << QStringLiteral("var tracePath = new google.maps.Polyline({")
                       << QStringLiteral("path: traceCoordinates, geodesic: false, strokeColor: '#FF0000', strokeOpacity: 1.0, strokeWeight: 3 });")
                       << QStringLiteral("tracePath.setMap(map);");
            }
            run(script);
            debug(QStringLiteral("Trace created"));
            run(settings.useBaidu
                    ? QStringList{QStringLiteral("tracePath.addEventListener('click', function(e) {"),
                                  QStringLiteral("mainWindow.showMessage(e.point.lat, e.point.lng);"), QStringLiteral("});")}
                    : QStringList{QStringLiteral("google.maps.event.addListener(tracePath, 'click', function(e) {"),
                                  QStringLiteral("mainWindow.showMessage(e.latLng.lat(), e.latLng.lng());"), QStringLiteral("});")});
            debug(QStringLiteral("Listener has been registered"));
            pathOnPage = true;
            traceShown = true;
        }
        if (any) {
            if (settings.useBaidu)
                run(QStringLiteral("map.panTo(new BMap.Point(%2, %1));").arg(number(firstLat), number(firstLon)));
            else if (mapWindowOpen)
                run(QStringLiteral("map.panTo(new google.maps.LatLng(%1, %2, false));").arg(number(firstLat), number(firstLon)));
            debug(QStringLiteral("Positioning done"));
        }
    }
    if (labels) {
        // The Baidu markers are kept in the same page array so that they can be removed again.
        QStringList script{QStringLiteral("var traceLabels = [];")};
        bool havePoint = false;
        double lat = 0, lon = 0;
        for (const MapTracePoint &p : std::as_const(pointsMap)) {
            if (!p.isLabel) {
                havePoint = true;
                lat = p.latitude;
                lon = p.longitude;
                continue;
            }
            if (!havePoint)
                continue;
            if (settings.useBaidu)
                script << QStringLiteral("traceLabels.push(new BMap.Marker(new BMap.Point(%2, %1), {title: '%3'})); map.addOverlay(traceLabels[traceLabels.length - 1]);")
                              .arg(number(lat), number(lon), escaped(p.text));
            else
                script << QStringLiteral("traceLabels.push( new google.maps.Marker({position: new google.maps.LatLng(%1, %2, false), icon: {path: google.maps.SymbolPath.CIRCLE, scale: 5, strokeColor: '#%4'}, map: map, title: '%3'}));")
                              .arg(number(lat), number(lon), escaped(p.text), rgbText(p.colour));
        }
        if (script.size() == 1) {
            debug(QStringLiteral("No labels in the map"));
        } else {
            run(script);
            labelsShown = true;
            debug(QStringLiteral("Labels have been shown"));
        }
    }
}

void CMapWindow::deleteTrace(bool trace, bool labels)
{
    if (settings.useBaidu && trace) {
        run(labels ? QStringLiteral("map.clearOverlays();") : QStringLiteral("map.removeOverlay(tracePath);"));
        pathOnPage = false;
    }
    if (traceShown && trace) {
        traceShown = false;
        debug(QStringLiteral("Trace update flag is set"));
    }
    if (labelsShown && labels) {
        if (settings.useBaidu)
            run(QStringLiteral("for (var i =0; i < traceLabels.length; i++) {\nmap.removeOverlay(traceLabels[i]); }"));
        else
            run(QStringLiteral("for (var i =0; i < traceLabels.length; i++) {\ntraceLabels[i].setMap(null); }"));
        run(QStringLiteral("traceLabels.length=0;"));
        labelsShown = false;
        debug(QStringLiteral("Labels have been deleted"));
    }
}

void CMapWindow::clearPoints()
{
    labelsPending = false;
    pointsMap.clear();
    hasLastPoint = false;
    debug(QStringLiteral("Points map has been cleared"));
}

void CMapWindow::showStartMarker(double lat, double lon)
{
    if (startMarkerShown)
        return;
    if (!pageLoaded) {
        startMarkerLat = lat;
        startMarkerLon = lon;
        startMarkerPostponed = true;
        return;
    }
    if (settings.useBaidu)
        run(QStringLiteral("map.addOverlay(new BMap.Marker(new BMap.Point(%2, %1), {fillColor: 'yellow'}))").arg(number(lat), number(lon)));
    else
        run(QStringList{QStringLiteral("var theMark = {path: 'M -5,-10 5,-10 0,0 z',fillColor: 'yellow', fillOpacity: 1, scale: 1, strokeColor: 'black', strokeWeight: 1};"),
                        QStringLiteral("var startMarker = new google.maps.Marker({position: new google.maps.LatLng(%1, %2), icon: theMark, map: map});").arg(number(lat), number(lon))});
    startMarkerShown = true;
    debug(QStringLiteral("Start marker has been shown (%1, %2)").arg(lat).arg(lon));
}
