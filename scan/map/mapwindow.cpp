/*
 * Draws the recorded track, its labels and a start marker on the map page, and can walk the page
 * over finer zoom levels so that their tiles are loaded. Points and labels share one map ordered
 * by time; showTrace turns it into scripts, while appendToEnd adds a single new point to a line
 * already drawn. Work that arrives before the page is up is noted in flags that pageUp acts on.
 * The flags traceShown, pathOnPage and labelsShown mirror what the page holds and must change
 * together with the scripts sent. Preparation is a queue of scripts: one goes out by timer, and
 * the page's tiles-loaded report starts the timer for the next.
 */
#include "mapwindow.h"

#include "gpstrack.h"
#include "mapbridge.h"
#include "mapendpoints.h"
#include "mappage.h"
#include "maprenderarea.h"
#include "mapurlscheme.h"
#include "networkaccessmanager.h"
#include "scanprogressform.h"
#include "windowkeys.h"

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
    // The lowest byte is red: 0x000080FF becomes "FF8000". The script that uses the text adds the
    // "#".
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

// The longest preparation queue built (a walk of eight levels from the shown one).
constexpr qint64 kMaxPreparedTexts = 100000;

} // namespace

CMapWindow::CMapWindow(const MapWindowSettings &settings, QWidget *parent)
    : MapDialogBase(settings, QStringLiteral("3"), parent)
{
    // The view fills the window without margins, so no background of the window's own needs
    // painting.
    setAttribute(Qt::WA_NoSystemBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(area);
    debug(QStringLiteral("Layout has been set"));

    connect(bridge, &MapBridge::prepareRequested, this, &CMapWindow::startPrepare);

    rtShowTimer = new QTimer(this);
    // Single-shot: the slot starts it again when it is done, so slow drawing does not pile up
    // further timeouts.
    rtShowTimer->setSingleShot(true);
    connect(rtShowTimer, &QTimer::timeout, this, &CMapWindow::rtShowTimerTimeout);
    rtShowTimer->start(500);
    postponedCommandsTimer = new QTimer(this);
    postponedCommandsTimer->setSingleShot(true);
    connect(postponedCommandsTimer, &QTimer::timeout, this, &CMapWindow::postponedCommandsTimerSlot);

    // Once the map has been clicked its page has the focus and would scroll itself with the
    // scan window's arrows, page keys and Space: the scan window's keys reach it from the page as
    // they do from this window.
    if (parent) {
        QList<int> keys{Qt::Key_Up,    Qt::Key_Down,  Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Space, Qt::Key_Return,
                        Qt::Key_Enter, Qt::Key_Escape, Qt::Key_P,     Qt::Key_I,        Qt::Key_V};
        for (int f = Qt::Key_F1; f <= Qt::Key_F12; ++f)
            keys << f;
        new WindowKeys(this, keys);
    }
    debug(QStringLiteral("Window has been created"));
}

// Saving the view runs the event loop, so it has to happen here, while this class's members and
// overrides still exist.
CMapWindow::~CMapWindow()
{
    // Points and labels that still arrive while the page reports its view are not drawn.
    closing = true;
    closePreparationProgress();
    saveParametersAndCloseView();
    debug(QStringLiteral("Main window has been destroyed"));
}

void CMapWindow::pageUp()
{
    run(settings.useBaidu
            ? QStringLiteral("map.addEventListener('tilesloaded', function() { mainWindow.tilesLoadedSlot(); });")
            : QStringLiteral("google.maps.event.addDomListener(map, 'tilesloaded', function() { mainWindow.tilesLoadedSlot(); });"));
    // Set before the steps below, because showStartMarker would postpone itself again and
    // requestBounds would return without asking.
    pageLoaded = true;
    if (!settings.useBaidu)
        run(mappage::screenshotControl(uiText(5), uiText(6)));
    if (showPending) {
        // Points or labels came before the page was up; they are drawn half a second from now.
        QTimer::singleShot(500, this, &CMapWindow::showTraceSlot);
        showPending = false;
    }
    if (startMarkerPostponed) {
        startMarkerPostponed = false;
        showStartMarker(startMarkerLat, startMarkerLon);
    }
    // The first tiles may have come before the listener: ask for the bounds once now.
    requestBounds();
}

void CMapWindow::tilesLoaded()
{
    debug(QStringLiteral("Tiles loaded"));
    // While a preparation runs, this report means the current screen has its tiles. Starting the
    // timer again within the 100 ms merges several reports into one step, and the bounds are not
    // asked for until the queue is empty.
    if (!postponedCommands.isEmpty()) {
        postponedCommandsTimer->start(100);
        return;
    }
    requestBounds();
    closePreparationProgress();
}

void CMapWindow::closeEvent(QCloseEvent *event)
{
    debug(QStringLiteral("Close event"));
    event->accept();
    // The walk over the zoom levels ends with the window, and no preparationFinished is sent for
    // it.
    stopPreparation();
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
    // With a parent the key goes there and not to QDialog, so Escape does not close the map from
    // here.
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
    else
        QDialog::keyPressEvent(event);
}

void CMapWindow::addPoint(double latitude, double longitude)
{
    if (closing)
        return;
    if (!pageLoaded) {
        debug(QStringLiteral("Skip appeend point - map was not loaded yet"));
        return;
    }
    // A live point carries no time of its own and is stamped with the moment it arrives.
    appendPoint(QDateTime::currentDateTime(), latitude, longitude);
}

// Stores a point and picks the cheapest way to show it. With the window open, the first point just
// moves the view, the second creates the line through showTrace, and a third that is not older is
// pushed by appendToEnd.
void CMapWindow::appendPoint(const QDateTime &time, double lat, double lon)
{
    if (!GpsPoint::isOnGlobe(lat, lon)) {
        settings.log.writeError(GpsPoint::skippedText(time, lat, lon));
        return;
    }
    bool inOrder = false;
    if (mapWindowOpen) {
        // The comparison is with the previous point alone: of A, A, B, A the second A is dropped
        // and the last one is kept, since the track really returns there.
        if (hasLastPoint && lat == lastPointLat && lon == lastPointLon) {
            debug(QStringLiteral("The same coords"));
            return;
        }
        // inOrder stays false for the first point, which has nothing to be appended to.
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
    // In the open window, a point older than the last one belongs inside the line, so appending
    // would draw it in the wrong place: it takes the last branch, where the line is rebuilt in
    // time order. Before the page is up, showPending leaves the drawing to pageUp.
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
    // A label has no position; the zeros are never drawn. showTrace places it at the point that
    // precedes it in time.
    pointsMap.insert(time, MapTracePoint{0, 0, true, text, colour});
    // In the open window the label waits for rtShowTimer. Ten labels within half a second thus
    // cause one redraw of the labels, not ten.
    if (mapWindowOpen)
        labelsPending = true;
    else if (pageLoaded)
        showTrace(false, true);
    else
        showPending = true;
}

// Draws the labels gathered since the last timeout, or hands them to pageUp through showPending
// when the page is not up yet.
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

// Extends the drawn line by one point and, when that point lies on or beyond an edge of the view,
// moves the map so that it comes to the centre.
void CMapWindow::appendToEnd(double lat, double lon)
{
    if (!traceShown)
        return;
    debug(QStringLiteral("Append to the end %1 %2").arg(lat).arg(lon));
    if (settings.useBaidu) {
        // Baidu's points take the longitude first, hence %2 before %1. Its script sets the changed
        // path again, whereas Google's path is a live array and redraws after the push.
        run(QStringList{QStringLiteral("var path = tracePath.getPath();"),
                        QStringLiteral("path.push(new BMap.Point(%2, %1));").arg(number(lat), number(lon)),
                        QStringLiteral("tracePath.setPath(path);")});
    } else {
        run(QStringList{QStringLiteral("var path = tracePath.getPath();"),
                        QStringLiteral("path.push(new google.maps.LatLng(%1, %2, false));").arg(number(lat), number(lon))});
    }
    // Until the page has reported its edges there is no scale to turn degrees into pixels.
    if (horAcc <= 0 || vertAcc <= 0)
        return;
    const int halfW = area->width() / 2;
    const int halfH = area->height() / 2;
    // The page sends the edges as east, west and north, south, so they are sorted before
    // comparing.
    const double xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    const double ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    // Half the view plus the distance past the edge, in pixels. With a width of 800, 0.001 degrees
    // per pixel and an east edge at 30.8, the longitude 30.81 gives 400 + 10 = 410 to the right.
    // Vertically the sign turns round, because panBy counts y downwards while latitude grows
    // upwards.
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
    // Zero in both directions means the point is inside the view, which then stays where it is.
    if (ix == 0 && iy == 0)
        return;
    // Baidu is told the point to centre on; the pixel shift has served only to decide that a move
    // is needed.
    if (settings.useBaidu)
        run(QStringLiteral("map.panTo(new BMap.Point(%2, %1));").arg(QString::number(lat, 'g', 6), QString::number(lon, 'g', 6)));
    else
        run(QStringLiteral("map.panBy(%1, %2);").arg(ix).arg(iy));
    debug(QStringLiteral("Pan map by %1, %2").arg(ix).arg(iy));
    // The edges have changed with the move, and the next point must be tested against the new
    // ones.
    requestBounds();
}

// Brings the page in line with the stored points. `trace` forces the line to be drawn anew,
// because deleteTrace clears traceShown; without it a shown line stays, but one not shown yet is
// still drawn. `labels` replaces all labels.
void CMapWindow::showTrace(bool trace, bool labels)
{
    deleteTrace(trace, labels);
    if (pointsMap.isEmpty())
        return;
    // One point makes no line, so the view just moves to it and traceShown stays false.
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
        // On the Google page an existing line is emptied and filled again, which keeps the object
        // and its click listener. On Baidu deleteTrace has removed the line, so a new one is made.
        const bool refill = pathOnPage && !settings.useBaidu;
        QStringList script{refill ? QStringLiteral("var oldTraceCoordinates = tracePath.getPath();\noldTraceCoordinates.clear();")
                                  : QStringLiteral("var traceCoordinates = [];")};
        bool first = true, any = false;
        double prevLat = 0, prevLon = 0, firstLat = 0, firstLon = 0;
        for (const MapTracePoint &p : std::as_const(pointsMap)) {
            if (p.isLabel)
                continue;
            // Repeated positions in a row add nothing to the line: A, A, B gives A, B.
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
        // With labels alone there is no line to draw; the script is dropped and the flags stay as
        // they are.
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
            // The listener is tied to the line object, so it is registered here at creation and
            // not after a refill.
            run(settings.useBaidu
                    ? QStringList{QStringLiteral("tracePath.addEventListener('click', function(e) {"),
                                  QStringLiteral("mainWindow.showMessage(e.point.lat, e.point.lng);"), QStringLiteral("});")}
                    : QStringList{QStringLiteral("google.maps.event.addListener(tracePath, 'click', function(e) {"),
                                  QStringLiteral("mainWindow.showMessage(e.latLng.lat(), e.latLng.lng());"), QStringLiteral("});")});
            debug(QStringLiteral("Listener has been registered"));
            pathOnPage = true;
            traceShown = true;
        }
        // The view moves to the earliest point; on the Google page this happens only while the
        // window is open.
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
        // Walking in time order, lat and lon hold the latest point passed. With a label at 10:01,
        // a point at 10:02 and a label at 10:03, the first label has no position and is left out,
        // and the second is drawn at the point.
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
        // The script begins with one line that declares the array, so a size of 1 means no label
        // was added. The page is then left alone.
        if (script.size() == 1) {
            debug(QStringLiteral("No labels in the map"));
        } else {
            run(script);
            labelsShown = true;
            debug(QStringLiteral("Labels have been shown"));
        }
    }
}

// Removes from the page what showTrace is about to draw again. It must run before the new scripts,
// which declare traceLabels afresh and would lose the old markers.
void CMapWindow::deleteTrace(bool trace, bool labels)
{
    if (settings.useBaidu && trace) {
        run(labels ? QStringLiteral("map.clearOverlays();") : QStringLiteral("map.removeOverlay(tracePath);"));
        // The line object is gone from the Baidu map, so showTrace has to create another instead
        // of refilling it.
        pathOnPage = false;
    }
    if (traceShown && trace) {
        // On the Google page the old line remains visible for now; clearing the flag makes
        // showTrace refill it.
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

// Forgets the stored points and leaves the page as it is. With hasLastPoint cleared, the next
// point is not compared with a dropped one and counts as a first point again.
void CMapWindow::clearPoints()
{
    labelsPending = false;
    pointsMap.clear();
    hasLastPoint = false;
    debug(QStringLiteral("Points map has been cleared"));
}

void CMapWindow::showStartMarker(double lat, double lon)
{
    // The marker is drawn once in the life of the window, so the first point after clearPoints
    // adds no second one.
    if (startMarkerShown)
        return;
    if (!pageLoaded) {
        startMarkerLat = lat;
        startMarkerLon = lon;
        // pageUp calls this method again with the kept position.
        startMarkerPostponed = true;
        debug(QStringLiteral("Postpone start marker show"));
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

// ---------------------------------------------------------------------------------------------
// Offline preparation: the page walks the area screen by screen at every finer zoom level, one
// script per "tilesloaded", so that each tile it loads lands in the cache.

void CMapWindow::startPrepare()
{
    // Covers both phases of a running preparation: waiting for the page's view, and working
    // through the queue.
    if (!postponedCommands.isEmpty() || preparationAsked) {
        debug(QStringLiteral("Offline mode preparation already started"));
        return;
    }
    debug(QStringLiteral("Start offline mode preparation"));
    if (!pageLoaded) {
        // No page can answer yet, so the queue starts from the saved zoom and centre.
        buildPreparationQueue();
        return;
    }
    // The page reports its view asynchronously; the queue is built once the zoom has come.
    preparationAsked = true;
    fetchMapState();
}

void CMapWindow::viewReported()
{
    // The zoom is also reported when the window saves its view at the end; without a pending
    // request that must not start a preparation.
    if (!preparationAsked)
        return;
    preparationAsked = false;
    buildPreparationQueue();
}

// Queues, for each finer zoom level, the moves that visit the area of the present view screen by
// screen. A level n steps finer needs 2^n by 2^n screens: 4 for the next level, 16 for the one
// after.
void CMapWindow::buildPreparationQueue()
{
    const int startZoom = parameters.zoom;
    const int finest = parameters.type == QLatin1String("ROADMAP") ? 21 : 19;
    const int w = area->width();
    const int h = area->height();
    // Every level holds about four times the texts of the one before: levels that would make
    // the queue larger than the bound are left out rather than filling the memory.
    int deepest = startZoom;
    // Counts the three closing texts: the return to the first zoom, "ClosePB" and the final
    // script.
    qint64 total = 3;
    for (int z = startZoom + 1; z <= finest; ++z) {
        // The cap of 30 keeps the square below within 64 bits.
        const qint64 screens = qint64(1) << std::min(z - startZoom, 30);
        // Two texts enter a level, one centres the map again, and the walk takes screens * screens
        // - 1 moves. One level finer that is 2 + 3 + 1 = 6 texts, which is 4 + 2.
        total += screens * screens + 2;
        // Eight levels add up to 87399 texts and fit; the ninth alone would add 262146. Starting
        // at zoom 10 with a finest level of 21, the walk therefore ends at 18.
        if (total > kMaxPreparedTexts) {
            settings.log.writeError(QStringLiteral("Offline preparation is limited to zoom %1").arg(deepest));
            break;
        }
        deepest = z;
    }
    QStringList queue;
    for (int z = startZoom + 1; z <= deepest; ++z) {
        debug(QStringLiteral("Process offline map for zoom %1").arg(z));
        const int n = z - startZoom;
        const qint64 screens = qint64(1) << n;
        // Shift from the centre to the middle of the upper left screen. For a view of 800 by 600
        // one level finer this is 400 and 300 pixels.
        const qint64 a = qint64(w) * (screens - 1) / 2;
        const qint64 b = qint64(h) * (screens - 1) / 2;
        debug(QStringLiteral("deltaM=%1 scaleFactor=%5 A=%2 B=%3 N=%4").arg(n).arg(a).arg(b).arg(screens - 1).arg(screens));
        queue << QStringLiteral("map.setZoom(%1);").arg(z) << QStringLiteral("map.panBy(%1, %2);").arg(-a).arg(-b);
        int direction = 1;
        // The rows are walked in turns to the right and to the left, so each move goes to a
        // neighbouring screen and no long way back is needed.
        for (qint64 row = 0; row < screens; ++row) {
            for (qint64 i = 0; i + 1 < screens; ++i)
                queue << QStringLiteral("map.panBy(%1, 0);").arg(direction * w);
            if (row + 1 < screens) {
                queue << QStringLiteral("map.panBy(0, %1);").arg(h);
                direction = -direction;
            }
        }
        // Back to the centre, because the shift of the next level is measured from there.
        queue << QStringLiteral("map.setCenter(new google.maps.LatLng(%1, %2));").arg(number(parameters.latitude), number(parameters.longitude));
    }
    // "ClosePB" is no script: postponedCommandsTimerSlot recognises it and closes the progress
    // window before it sends the last text.
    queue << QStringLiteral("map.setZoom(%1);").arg(startZoom) << QStringLiteral("ClosePB")
          << QStringList{QStringLiteral("var tempCoordinates = ["),
                         QStringLiteral("new google.maps.LatLng(0.0, 0.0),"),
                         QStringLiteral("new google.maps.LatLng(0.1, 0.1)];"),
                         QStringLiteral("var tempPath = new google.maps.Polyline({"),
                         QStringLiteral("path: tempCoordinates, geodesic: false, strokeColor: '#FF0000', strokeOpacity: 0.1, strokeWeight: 1 });"),
                         QStringLiteral("tempPath.setMap(map);")}
                 .join(QLatin1Char('\n'));
    postponedCommands = queue;
    // At the finest level there is nothing to walk, just the closing texts, so no progress window
    // appears.
    if (startZoom != finest) {
        showPreparationProgress();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents();
        QGuiApplication::restoreOverrideCursor();
    }
    commandsTotal = int(postponedCommands.size());
    // Starts the chain; after this first text the next ones wait for the page's tiles-loaded
    // reports.
    postponedCommandsTimer->start(100);
}

void CMapWindow::showPreparationProgress()
{
    // A progress window that is already open is kept, so there is at most one.
    if (progressForm)
        return;
    progressForm = new VxScan::ProgressForm(0, int(postponedCommands.size()), this);
    VxScan::ProgressForm::reownNativeWindow(progressForm, winId());
    connect(progressForm, &VxScan::ProgressForm::cancelPressed, this, &CMapWindow::preparingCanceled);
    progressForm->show();
    QCoreApplication::processEvents();
}

void CMapWindow::closePreparationProgress()
{
    if (!progressForm)
        return;
    progressForm->finish();
    delete progressForm;
}

// Sends one text of the queue per timeout. The script moves the map, the page loads tiles and
// reports them, and tilesLoaded starts the timer again.
void CMapWindow::postponedCommandsTimerSlot()
{
    // Cancelling while buildPreparationQueue processes events empties the queue before the timer
    // is started, and that timeout ends here.
    if (postponedCommands.isEmpty()) {
        closePreparationProgress();
        return;
    }
    QString text = postponedCommands.takeFirst();
    if (text == QLatin1String("ClosePB")) {
        debug(QStringLiteral("Close progress form"));
        closePreparationProgress();
        if (postponedCommands.isEmpty()) {
            emit preparationFinished();
            return;
        }
        // The marker itself would cause no tiles-loaded report and the chain would stop, so the
        // text after it is sent in the same step.
        text = postponedCommands.takeFirst();
    }
    debug(QStringLiteral("Run command: %1").arg(text));
    debug(QStringLiteral("Cache data size: %1 Mb").arg(diskCache ? diskCache->cacheSize() / 1000000 : 0));
    run(text);
    // The value is the number of texts already taken: with 9 in total and 8 left it shows 1.
    if (progressForm)
        progressForm->setValue(commandsTotal - int(postponedCommands.size()));
    // Announced when the last script has been handed to the page, without waiting for its tiles.
    if (postponedCommands.isEmpty())
        emit preparationFinished();
}

// Ends a preparation in either phase. Clearing preparationAsked makes a zoom report that is still
// on its way harmless, and the emptied queue lets tilesLoaded ask for the bounds again. The signal
// preparationFinished is left to the caller.
void CMapWindow::stopPreparation()
{
    preparationAsked = false;
    if (postponedCommandsTimer)
        postponedCommandsTimer->stop();
    postponedCommands.clear();
    closePreparationProgress();
}

void CMapWindow::preparingCanceled()
{
    debug(QStringLiteral("Prepearing canceled by user"));
    stopPreparation();
    // Listeners get the same signal for a cancelled preparation as for a completed one.
    emit preparationFinished();
}
