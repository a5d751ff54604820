/*
 * Shows a web map in a window, exchanges calls with the page's script and keeps the view between
 * sessions. The constructor wires view, cache and bridge; startMapCore() must follow, as it loads
 * the saved view, starts the choice between online and offline and creates the socket.
 * setMapMode() then writes the page, the first load attaches the listeners, and the page's answers
 * come back as MapBridge signals into the members that saveMapParameters() stores. Scripts run
 * asynchronously, so code that needs their result goes through runScriptAndWait(). shutdown()
 * needs the page alive for its last query.
 */
#include "mapmainwindow.h"

#include "diskcache.h"
#include "mapbridge.h"
#include "mapendpoints.h"
#include "mappage.h"
#include "mapparameters.h"
#include "maprenderarea.h"
#include "mapurlscheme.h"
#include "networkaccessmanager.h"
#include "susiindicatorwidget.h"
#include "windowposition.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWindow>

#include <cmath>

namespace {

using mappage::number;

// Six significant digits, for log lines only: 0.000123456789 becomes 0.000123457.
QString general(double value)
{
    return QString::number(value, 'g', 6);
}

// The bridge script, run in the page before any of its own: the web channel library, and a
// "mainWindow" that keeps the page's calls until the channel is up and then hands them on in
// order.
QString bridgeScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString library;
    if (file.open(QIODevice::ReadOnly))
        library = QString::fromUtf8(file.readAll());
    QStringList names;
    const QMetaObject &meta = MapBridge::staticMetaObject;
    // Starting at methodOffset() leaves out what QObject itself declares, such as deleteLater(),
    // so the waiting object offers only the bridge's own public slots.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public)
            names << mappage::jsonText(QString::fromLatin1(method.name()));
    }
    // A slot that is overloaded or has default arguments is listed more than once, but the script
    // needs its name only once.
    names.removeDuplicates();
    // arg() applies to the literal alone, so percent signs in the library stay untouched. A call
    // made too early is queued as a name with its arguments, such as ["setMapZoom", [12]]. The
    // waiting functions look at "real" on each call, so a reference to the early object that the
    // page has kept goes on working once the channel is up.
    return library + QStringLiteral(R"(
(function () {
  var names = [%1];
  var queue = [];
  var real = null;
  var waiting = {};
  names.forEach(function (name) {
    waiting[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      if (real) real[name].apply(real, args); else queue.push([name, args]);
    };
  });
  window.mainWindow = waiting;
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { setTimeout(connect, 10); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      real = channel.objects.mainWindow;
      window.mainWindow = real;
      for (var i = 0; i < queue.length; ++i) real[queue[i][0]].apply(real, queue[i][1]);
      queue = [];
    });
  }
  connect();
})();
)").arg(names.join(QLatin1Char(',')));
}

} // namespace

MapMainWindow::MapMainWindow(const MapCoreEnvironment &environment, QWidget *parent)
    : QMainWindow(parent)
    , env(environment)
{
    useBaidu = env.useBaidu;
    setWindowTitle(text("Network availability check..."));

    m_renderArea = new MapRenderArea(this, env.log);
    connect(m_renderArea, &QWebEngineView::loadFinished, this, &MapMainWindow::loadFinishedSlot);

    // The page loads every address through the manager: its cache, its offline mode.
    const QString cacheDir = CNetworkAccessManager::prepareCacheDirectory(QStringLiteral("offlineStorage"), env.programDir);
    m_manager = new CNetworkAccessManager(this, QString(), 0, env.log);
    m_manager->logPendingCount = true;
    m_diskCache = new CDiskCache(m_manager, env.log);
    m_diskCache->setCacheDirectory(cacheDir);
    m_diskCache->setMaximumCacheSize(CNetworkAccessManager::cacheBytes(env.cacheSizeMb));
    // The manager takes ownership of the cache, so the window never deletes it.
    m_manager->setCache(m_diskCache);
    auto *profile = new QWebEngineProfile(this);
    m_renderArea->setPage(new QWebEnginePage(profile, m_renderArea));
    mapurlscheme::install(profile, m_manager, env.log);

    m_bridge = new MapBridge(this);
    m_channel = new QWebChannel(this);
    // The name must match channel.objects.mainWindow in the bridge script, or the queued calls
    // would find no object to go to.
    m_channel->registerObject(QStringLiteral("mainWindow"), m_bridge);
    m_renderArea->page()->setWebChannel(m_channel);
    QWebEngineScript script;
    script.setName(QStringLiteral("mainWindow"));
    script.setSourceCode(bridgeScript());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world shares its global object with the page's own scripts; from an isolated world
    // they would not see window.mainWindow.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    m_renderArea->page()->scripts().insert(script);

    // The page reaches the window only through the bridge, the one object registered on the
    // channel, whose signals lead to these slots.
    connect(m_bridge, &MapBridge::mapCenter, this, &MapMainWindow::setMapCenter);
    connect(m_bridge, &MapBridge::mapZoom, this, &MapMainWindow::setMapZoom);
    connect(m_bridge, &MapBridge::mapType, this, &MapMainWindow::setMapType);
    connect(m_bridge, &MapBridge::horBound, this, &MapMainWindow::setHorBound);
    connect(m_bridge, &MapBridge::vertBound, this, &MapMainWindow::setVertBound);
    connect(m_bridge, &MapBridge::tilesLoaded, this, &MapMainWindow::tilesLoadedSlot);
    connect(m_bridge, &MapBridge::saveBitmapRequested, this, &MapMainWindow::saveBitmap);
    connect(m_bridge, &MapBridge::messageRequested, this, &MapMainWindow::showMessage);
    connect(m_bridge, &MapBridge::accurance, this, &MapMainWindow::setAccurance);
    connect(m_bridge, &MapBridge::boundsChanged, this, &MapMainWindow::boundsChangedSlot);
}

MapMainWindow::~MapMainWindow()
{
    // Must come first: saving the map parameters asks the page for its current view, so the view
    // and page must still exist.
    shutdown();
    // The view and its page go before the profile they use, whatever widget holds the view.
    delete m_renderArea;
    m_renderArea = nullptr;
    delete m_owner;
}

QString MapMainWindow::text(const char *source)
{
    return QCoreApplication::translate("CMainWindow", source);
}

QString MapMainWindow::programFile(const QString &name) const
{
    return env.programDir + QLatin1Char('/') + name;
}

void MapMainWindow::startMapCore()
{
    // Mode 0 tests the network, and any other mode is forced. Both ways the decision arrives from
    // the event loop after this function has returned, so the parameters loaded below are in place
    // when setMapMode() builds the page from them.
    if (env.mapMode != 0) {
        debug(QStringLiteral("Don't test map mode"));
        QTimer::singleShot(kModeDelayMs, this, &MapMainWindow::forceMapInit);
    } else {
        debug(QStringLiteral("Test map mode"));
        const QUrl home = mapendpoints::providerUrl(
            QLatin1String(useBaidu ? mapendpoints::kBaiduHome : mapendpoints::kGoogleHome));
        QNetworkRequest request(home);
        // A cached home page would say nothing about the network: the test asks the network,
        // and gives up after a time of its own.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(kNetworkTestTimeoutMs);
        // A plain manager of its own keeps the test apart from m_manager, whose disk cache and
        // offline switch serve the page.
        m_probe = new QNetworkAccessManager(this);
        QNetworkReply *reply = m_probe->get(request);
        // The reply is still emitting this signal when the lambda runs, so it is freed later, from
        // the event loop.
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            networkTestFinished(reply);
            reply->deleteLater();
        });
    }

    loadMapParameters();
    setOwnerWindow(env.parentWindow);
    windowRect = windowposition::defaultRect();
    loadWindowPosition();
    setGeometry(windowRect);

    // The socket object exists even when no port is given; it then stays closed, and
    // keyPressEvent() sends nothing.
    linkSocket = new QTcpSocket(this);
    connect(linkSocket, &QTcpSocket::connected, this, &MapMainWindow::serverConnected);
    connect(linkSocket, &QTcpSocket::disconnected, this, &MapMainWindow::serverDisconnected);
    connect(linkSocket, &QTcpSocket::errorOccurred, this, &MapMainWindow::serverError);
    connect(linkSocket, &QTcpSocket::readyRead, this, &MapMainWindow::serverReadyRead);
    if (env.serverPort != 0)
        linkSocket->connectToHost(QStringLiteral("127.0.0.1"), quint16(env.serverPort), QIODevice::ReadWrite);
    else
        debug(QStringLiteral("Don't connect to server because server port is not specified"));

    // The lambda keeps its own copy of the function and answers 0 when the environment has none.
    auto brightness = env.brightness;
    indicator = new SusiIndicatorWidget([brightness] { return brightness ? brightness() : 0; }, this);
    indicator->hide();
}

// --- scripts ---------------------------------------------------------------------------------

void MapMainWindow::runScript(const QStringList &lines)
{
    runScript(lines.join(QLatin1Char('\n')));
}

void MapMainWindow::runScript(const QString &script)
{
    // Announces the text before it is handed over. runJavaScript() returns at once, so neither the
    // signal nor the return from here means that the script has run.
    emit scriptRun(script);
    m_renderArea->page()->runJavaScript(script);
}

// Runs the lines and waits in a local event loop until the page reports their end. Returns false
// at once, running nothing, before the first page load, and false after timeoutMs without an
// answer. The calls the lines make on mainWindow go through the same channel ahead of
// scriptDone(), so on true their values have arrived. Other events are handled during the wait, so
// callers must expect members to change and slots to run.
bool MapMainWindow::runScriptAndWait(const QStringList &lines, int timeoutMs)
{
    if (!mapLoaded)
        return false;
    // The number ties an answer to its wait: if script 7 times out and finishes late, its
    // scriptDone(7) does not end the wait for script 8.
    const int id = m_nextScriptId++;
    QEventLoop loop;
    bool done = false;
    const QMetaObject::Connection connection = connect(m_bridge, &MapBridge::scriptFinished, &loop, [&](int finished) {
        if (finished == id) {
            done = true;
            loop.quit();
        }
    });
    // The loop is the timer's context, so a timer still running when the function returns is
    // dropped with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // The completion call comes whatever the script does, so a failing script costs no wait.
    runScript(QStringLiteral("try {\n%1\n} finally { mainWindow.scriptDone(%2); }")
                  .arg(lines.join(QLatin1Char('\n')))
                  .arg(id));
    // A quit() before exec() has no effect, so an answer that is already in must skip the loop or
    // it would cost the whole timeout.
    if (!done)
        loop.exec();
    // The lambda refers to local variables of this call and must not outlive them.
    disconnect(connection);
    return done;
}

// --- the page's calls ------------------------------------------------------------------------

void MapMainWindow::setMapCenter(double latitude, double longitude)
{
    debug(QStringLiteral("Map center: %1 %2").arg(number(latitude), number(longitude)));
    mapCenterLatitude = latitude;
    mapCenterLongitude = longitude;
}

void MapMainWindow::setMapZoom(int zoom)
{
    debug(QStringLiteral("Map zoom: %1").arg(zoom));
    mapZoom = zoom;
}

void MapMainWindow::setMapType(const QString &type)
{
    debug(QStringLiteral("Map type: %1").arg(type));
    // Only a known name may go into the next page's script.
    const QString known = MapParameters::normalizedType(type);
    // An unknown name leaves the earlier type in place.
    if (!known.isEmpty())
        mapType = known;
}

void MapMainWindow::setHorBound(double x1, double x2)
{
    // Degrees of longitude per pixel: bounds of 30.5 and 30.3 on a view 800 pixels wide give 0.2 /
    // 800 = 0.00025. The lower limit of 1 avoids a division by zero while the view has no width.
    horAccuracy = std::abs(x1 - x2) / std::max(1, m_renderArea->width());
    debug(QStringLiteral("x1=%1, x2=%2, horAcc=%3").arg(general(x1), general(x2), general(horAccuracy)));
}

void MapMainWindow::setVertBound(double y1, double y2)
{
    vertAccuracy = std::abs(y1 - y2) / std::max(1, m_renderArea->height());
    debug(QStringLiteral("y1=%1, y2=%2, vertAcc=%3").arg(general(y1), general(y2), general(vertAccuracy)));
    // Sent from here because boundsLines() reports the horizontal bounds first, so both accuracies
    // belong to the same report by now.
    emit boundsReported();
}

void MapMainWindow::tilesLoadedSlot()
{
    debug(QStringLiteral("Tiles loaded"));
    tilesLoaded = true;
    // The bounds are asked for again here, and the answer updates both accuracies later, through
    // the bridge.
    requestBounds();
}

void MapMainWindow::showMessage(double, double)
{
}

void MapMainWindow::setAccurance(double value)
{
    debug(QStringLiteral("Accurance: %1").arg(general(value)));
}

void MapMainWindow::boundsChangedSlot()
{
    debug(QStringLiteral("Bounds changed"));
}

void MapMainWindow::setMapView()
{
    // The type names belong to Google's script, so the call does nothing with Baidu. mapType is
    // not touched here; queryMapState() reads it back from the page.
    if (!useBaidu)
        runScript(QStringLiteral("map.setMapTypeId(google.maps.MapTypeId.ROADMAP);"));
}

void MapMainWindow::setSatView()
{
    if (!useBaidu)
        runScript(QStringLiteral("map.setMapTypeId(google.maps.MapTypeId.SATELLITE);"));
}

void MapMainWindow::saveBitmap()
{
    // Brings both accuracies up to date before a file is chosen. The result is ignored: after a
    // timeout the earlier values stay and the picture can still be saved.
    runScriptAndWait(boundsLines());
    const QString name = env.chooseScreenshotFile
                             ? env.chooseScreenshotFile(this)
                             : QFileDialog::getSaveFileName(this, text("Image file"), QStringLiteral("*.bmp"),
                                                            text("Bitmap files (*.bmp)"));
    // An empty name means that the choice was cancelled.
    if (name.isEmpty())
        return;
    // The web view draws through the GPU process; grab() asks it for the picture.
    m_renderArea->grab().toImage().convertToFormat(QImage::Format_RGB32).save(name, "BMP");
}

// --- page ------------------------------------------------------------------------------------

void MapMainWindow::mapPageHtml()
{
    // The Google page needs a valid type, so an empty or unknown one falls back to the road map.
    const QString type = MapParameters::normalizedType(mapType).isEmpty() ? QStringLiteral("ROADMAP")
                                                                          : MapParameters::normalizedType(mapType);
    const QStringList lines = useBaidu
                                  ? mappage::baiduPage(mapZoom, mapCenterLatitude, mapCenterLongitude)
                                  : mappage::googlePage(mapZoom, mapCenterLatitude, mapCenterLongitude, type,
                                                        QStringLiteral("3.2"));
    m_pageText = lines.join(QLatin1Char('\n'));
    m_pageBuilt = true;
    m_renderArea->setHtml(m_pageText, QUrl());
}

void MapMainWindow::loadFinishedSlot(bool)
{
    debug(QStringLiteral("Map load finished"));
    // The listeners are attached on the first load only; a second set on the same map would report
    // each event twice.
    if (firstLoad) {
        addScreenshotControl();
        installTilesListener();
        installClickListener();
        firstLoad = false;
        // Set before the signal, so that a receiver of mapPageLoaded() can already use
        // runScriptAndWait(), which refuses to run until then.
        mapLoaded = true;
        emit mapPageLoaded();
    }
    requestBounds();
}

void MapMainWindow::installTilesListener()
{
    // The two providers register events differently, but both handlers end in the same bridge
    // slot.
    runScript(useBaidu
                  ? QStringLiteral("map.addEventListener('tilesloaded', function() { mainWindow.tilesLoadedSlot(); });")
                  : QStringLiteral("google.maps.event.addDomListener(map, 'tilesloaded', function() { mainWindow.tilesLoadedSlot(); });"));
}

void MapMainWindow::installClickListener()
{
    runScript(useBaidu ? QStringList{QStringLiteral("map.addEventListener('click', function(e) {"),
                                     QStringLiteral("mainWindow.showMessage(e.point.lat, e.point.lng);"),
                                     QStringLiteral("});")}
                       : QStringList{QStringLiteral("google.maps.event.addListener(map, 'click', function(e) {"),
                                     QStringLiteral("mainWindow.showMessage(e.latLng.lat(), e.latLng.lng());"),
                                     QStringLiteral("});")});
}

// Baidu's points hold lat and lng as fields, while Google's return them from functions, so the
// lines cannot be shared. setVertBound() must stay last, because it announces the pair.
QStringList MapMainWindow::boundsLines() const
{
    if (useBaidu)
        return {QStringLiteral("var boundsPoint=map.getBounds();"),
                QStringLiteral("mainWindow.setHorBound(boundsPoint.getNorthEast().lng, boundsPoint.getSouthWest().lng);"),
                QStringLiteral("mainWindow.setVertBound(boundsPoint.getNorthEast().lat, boundsPoint.getSouthWest().lat);")};
    return {QStringLiteral("var boundsPoint=map.getBounds();"),
            QStringLiteral("mainWindow.setHorBound(boundsPoint.getNorthEast().lng(), boundsPoint.getSouthWest().lng());"),
            QStringLiteral("mainWindow.setVertBound(boundsPoint.getNorthEast().lat(), boundsPoint.getSouthWest().lat());")};
}

// Baidu's lines do not ask for the type, so a query leaves mapType as it was with that provider.
QStringList MapMainWindow::mapStateLines() const
{
    if (useBaidu)
        return {QStringLiteral("var mapCenter=map.getCenter();"),
                QStringLiteral("mainWindow.setMapCenter(mapCenter.lat, mapCenter.lng);"),
                QStringLiteral("mainWindow.setMapZoom(map.getZoom());")};
    return {QStringLiteral("var mapCenter=map.getCenter();"),
            QStringLiteral("mainWindow.setMapCenter(mapCenter.lat(), mapCenter.lng());"),
            QStringLiteral("mainWindow.setMapZoom(map.getZoom());"),
            QStringLiteral("mainWindow.setMapType(map.getMapTypeId());")};
}

void MapMainWindow::requestBounds()
{
    // Does not wait: the numbers arrive later through setHorBound() and setVertBound(), and
    // boundsReported() tells when they are in.
    runScript(boundsLines());
}

bool MapMainWindow::queryMapState()
{
    // On false the centre, zoom and type may still be those of an earlier report or of the
    // parameter file.
    return runScriptAndWait(mapStateLines());
}

void MapMainWindow::addScreenshotControl()
{
    if (useBaidu || !env.fileExists)
        return;
    // As text, not markup: a translation is shown as it stands.
    runScript(mappage::screenshotControl(text("Save screenshot"), text("Screenshot")));
}

// --- network and mode ------------------------------------------------------------------------

void MapMainWindow::networkTestFinished(QNetworkReply *reply)
{
    // The mode is decided once, so a reply that comes after the decision changes nothing.
    if (!networkTestPending)
        return;
    debug(QStringLiteral("Network test finished, %1").arg(int(reply->error())));
    // Any error counts as offline, including the transfer timeout, which ends the reply with an
    // error.
    setMapMode(reply->error() == QNetworkReply::NoError);
}

void MapMainWindow::forceMapInit()
{
    // Reached for every mode but 0: mode 1 gives online, anything else, such as 2, gives offline.
    setMapMode(env.mapMode == 1);
}

void MapMainWindow::setMapMode(bool online)
{
    if (!networkTestPending)
        return;
    if (online) {
        debug(QStringLiteral("Online mode"));
        setWindowTitle(text("Online mode"));
    } else {
        debug(QStringLiteral("Offline mode"));
        // Must be set before mapPageHtml(), because the page starts to request its addresses
        // through this manager as soon as it is loaded.
        m_manager->offlineMode = true;
        setWindowTitle(text("Offline mode"));
    }
    m_online = online;
    // Cleared before the page is built, so any further decision is turned away by the check at the
    // top.
    networkTestPending = false;
    mapPageHtml();
    // Comes last, so receivers find the mode stored and the page text built.
    emit mapModeDecided(online);
}

// --- frame -----------------------------------------------------------------------------------

void MapMainWindow::setOwnerWindow(qint64 handle)
{
    debug(QStringLiteral("Window class '%1' owner=%2").arg(QLatin1String(metaObject()->className())).arg(quint64(handle)));
    if (handle == 0)
        return;
    // The caller's window becomes the transient parent: the window manager keeps this window
    // above it and minimises it with it. X11 names the owner (WM_TRANSIENT_FOR) only for
    // windows of the dialog kind; the window keeps its title bar buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    // Called for its side effect: it creates the native window. Before that windowHandle() would
    // be null, and the owner could not be set on a window that has not been shown yet.
    winId();
    // Wraps a window this program did not create. The wrapper gets no parent, so the destructor
    // deletes it; a null result leaves the window without an owner.
    m_owner = QWindow::fromWinId(WId(handle));
    if (m_owner && windowHandle())
        windowHandle()->setTransientParent(m_owner);
}

void MapMainWindow::loadWindowPosition()
{
    windowposition::load(programFile(windowposition::fileName()), &windowRect, env.log);
}

void MapMainWindow::saveWindowPosition()
{
    windowposition::save(programFile(windowposition::fileName()), windowRect, env.log);
}

void MapMainWindow::loadMapParameters()
{
    MapParameters parameters;
    parameters.load(programFile(MapParameters::fileName()), env.log);
    mapZoom = parameters.zoom;
    mapCenterLatitude = parameters.latitude;
    mapCenterLongitude = parameters.longitude;
    mapType = parameters.type;
}

void MapMainWindow::saveMapParameters()
{
    // The result is ignored on purpose of keeping a usable file: if the window closes before the
    // page has loaded, the query fails at once and the values read at the start are written back.
    queryMapState();
    MapParameters parameters;
    parameters.zoom = mapZoom;
    parameters.latitude = mapCenterLatitude;
    parameters.longitude = mapCenterLongitude;
    const QString type = MapParameters::normalizedType(mapType);
    parameters.type = type.isEmpty() ? QStringLiteral("ROADMAP") : type;
    parameters.save(programFile(MapParameters::fileName()), env.log);
}

// Saves position and view and drops the server link, once. The order matters: saving the map
// parameters can wait in an event loop, so it comes after the socket is gone and no server event
// can arrive during the wait.
void MapMainWindow::shutdown()
{
    if (m_shutDown)
        return;
    // Set before the work starts, so a call that comes in during that wait returns at once instead
    // of saving again.
    m_shutDown = true;
    windowRect = geometry();
    saveWindowPosition();
    if (linkSocket) {
        // Closing our end is no reason to quit again.
        linkSocket->disconnect(this);
        linkSocket->close();
        delete linkSocket;
        // Keys pressed during the wait below still reach keyPressEvent(), which tests this
        // pointer.
        linkSocket = nullptr;
    }
    saveMapParameters();
}

void MapMainWindow::serverConnected()
{
    debug(QStringLiteral("Server connection has been established"));
}

void MapMainWindow::serverDisconnected()
{
    debug(QStringLiteral("Server connection has been disconnected"));
    // The program ends with its server connection; the environment may supply its own way to quit.
    if (env.quit)
        env.quit();
    else
        QCoreApplication::quit();
}

void MapMainWindow::serverError(QAbstractSocket::SocketError code)
{
    // The server closing its end is the ordinary way to finish and is handled by
    // serverDisconnected(). Other errors are only logged, so after a refused connection the map
    // goes on without a server.
    if (code != QAbstractSocket::RemoteHostClosedError)
        error(QStringLiteral("Server connection error %1").arg(int(code)));
}

void MapMainWindow::serverReadyRead()
{
    const QByteArray received = linkSocket->readAll();
    // TCP keeps no message borders, so new bytes join whatever the last call left over.
    inputBuffer += received;
    debug(QStringLiteral("%1 bytes has been received, %2 bytes in buffer").arg(received.size()).arg(inputBuffer.size()));
    qsizetype pos = 0;
    while (pos < inputBuffer.size()) {
        const auto code = qint8(inputBuffer.at(pos));
        // A last byte other than 1 is held back until more data follows. For the bytes 1, 5 the 1
        // is carried out and the 5 stays; when another 1 arrives the buffer is 5, 1, and both are
        // consumed.
        if (pos + 1 == inputBuffer.size() && code != 1) {
            debug(QStringLiteral("End of buffer after command reading"));
            break;
        }
        ++pos;
        debug(QStringLiteral("Command %1 has been received, buffer pos %2").arg(quint8(code)).arg(pos));
        if (code == 1 && windowState() == Qt::WindowMinimized) {
            debug(QStringLiteral("Restore window"));
            showNormal();
        }
    }
    debug(QStringLiteral("Buffer pos at end: %1").arg(pos));
    if (pos == inputBuffer.size()) {
        debug(QStringLiteral("Input buffer is processed completely"));
        inputBuffer.clear();
    } else {
        debug(QStringLiteral("%1 bytes left in the buffer").arg(inputBuffer.size() - pos));
        // Keeps only the bytes not yet consumed, so the next call starts with the command held
        // back here.
        inputBuffer = inputBuffer.right(inputBuffer.size() - pos);
    }
}

void MapMainWindow::keyPressEvent(QKeyEvent *event)
{
    // Shift combinations are handled in this program, through whichever functions the environment
    // supplies.
    if (event->modifiers() & Qt::ShiftModifier) {
        switch (event->key()) {
        case Qt::Key_F1:
            if (env.toggleGPIO)
                env.toggleGPIO(2);
            break;
        case Qt::Key_F2:
            if (env.toggleGPIO)
                env.toggleGPIO(1);
            break;
        case Qt::Key_F3:
            if (env.brightnessUp)
                env.brightnessUp();
            break;
        case Qt::Key_F4:
            if (env.brightnessDown)
                env.brightnessDown();
            break;
        default:
            break;
        }
        // With Shift held nothing goes to the server, even when the key has no local meaning.
        return;
    }
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        // Modifiers are never sent: the caller gets the keys they modify.
        return;
    default:
        break;
    }
    if (linkSocket && linkSocket->isOpen()) {
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        // QDataStream writes four bytes, highest first: the A key, 0x41, goes out as 00 00 00 41.
        // The receiver must read the code in that order.
        out << qint32(event->key());
        linkSocket->write(message);
        debug(QStringLiteral("Key code has been sent %1").arg(event->key()));
    }
}

void MapMainWindow::susiIndicatorSlot(int value)
{
    // The indicator is created in startMapCore(), so a value can be shown only after that, and
    // only when the environment has the interface turned on.
    if (env.susiInterface && indicator)
        indicator->showIndicator(value);
}
