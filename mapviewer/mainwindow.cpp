#include "mainwindow.h"

#include "application.h"
#include "mapbridge.h"
#include "mapendpoints.h"
#include "mappage.h"
#include "mapparameters.h"
#include "maprenderarea.h"
#include "mapurlscheme.h"
#include "networkaccessmanager.h"
#include "settingsfile.h"
#include "susiindicatorwidget.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWindow>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cmath>

namespace {

// How long closing waits for the page to report its view before the last known view is saved.
constexpr int kStateWaitMs = 1500;
constexpr int kSelectDelayMs = 200;
constexpr int kUpdateDelayMs = 500;

} // namespace

CMainWindow::CMainWindow(CApplication *app)
    : m_app(app)
    , m_log{[app](const QString &t) { app->writeDebugLog(t); }, [app](const QString &t) { app->writeErrorLog(t); }}
    , m_trace(app->settings()->useBaidu(), [this](const QString &s) { run(s); },
              [app](qint32 low, qint32 high) { return app->fileTimeToDateTime(low, high); }, m_log)
    , m_reader(this, m_log)
{
    m_useBaidu = app->settings()->useBaidu();
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(tr("Network availability check..."));

    m_view = new MapRenderArea(this, m_log);
    connect(m_view, &QWebEngineView::loadFinished, this, &CMainWindow::loadFinishedSlot);
    connect(m_view, &MapRenderArea::windowResizeSignal, this, &CMainWindow::requestBounds);
    setCentralWidget(m_view);

    // Network and tile cache.
    SettingsFile *mapSettings = app->mapSettings();
    m_manager = new CNetworkAccessManager(this, mapSettings->proxyHost(), mapSettings->proxyPort(), m_log);
    const QString cacheDir = CNetworkAccessManager::prepareCacheDirectory(QStringLiteral("offlineStorage"), app->programDir(), m_log);
    m_cache = m_manager->installCache(cacheDir, mapSettings->cacheSize());
    // A profile of the window's own, so that its pages load through this window's manager.
    auto *profile = new QWebEngineProfile(this);
    m_view->setPage(new QWebEnginePage(profile, m_view));
    mapurlscheme::install(profile, m_manager, m_log);

    m_bridge = new MapBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("mainWindow"), m_bridge);
    m_view->page()->setWebChannel(m_channel);
    connect(m_bridge, &MapBridge::channelReady, this, [this] {
        m_channelUp = true;
        pageUp();
    });
    connect(m_bridge, &MapBridge::mapCenter, this, [this](double lat, double lon) {
        debug(QStringLiteral("Map center: %1 %2").arg(QString::number(lat, 'e', 8), QString::number(lon, 'e', 8)));
        m_mapCenterLatitude = lat;
        m_mapCenterLongitude = lon;
    });
    connect(m_bridge, &MapBridge::mapZoom, this, [this](int zoom) {
        debug(QStringLiteral("Map zoom: %1").arg(zoom));
        m_mapZoom = zoom;
        m_stateReported = true;
    });
    connect(m_bridge, &MapBridge::mapType, this, [this](const QString &type) {
        debug(QStringLiteral("Map type: %1").arg(type));
        // The type goes into the next page's script: only a known name is taken.
        const QString known = MapParameters::normalizedType(type);
        if (!known.isEmpty())
            m_mapType = known;
    });
    connect(m_bridge, &MapBridge::horBound, this, [this](double x1, double x2) {
        m_trace.horAccuracy = std::abs(x1 - x2) / std::max(1, m_view->width());
        debug(QStringLiteral("x1=%1, x2=%2, horAcc=%3").arg(QString::number(x1, 'g', 6), QString::number(x2, 'g', 6),
                                                           QString::number(m_trace.horAccuracy, 'g', 6)));
    });
    connect(m_bridge, &MapBridge::vertBound, this, [this](double y1, double y2) {
        m_trace.vertAccuracy = std::abs(y1 - y2) / std::max(1, m_view->height());
        debug(QStringLiteral("y1=%1, y2=%2, vertAcc=%3").arg(QString::number(y1, 'g', 6), QString::number(y2, 'g', 6),
                                                            QString::number(m_trace.vertAccuracy, 'g', 6)));
    });
    connect(m_bridge, &MapBridge::tilesLoaded, this, [this] {
        debug(QStringLiteral("Tiles loaded"));
        m_tilesLoaded = true;
        requestBounds();
    });
    connect(m_bridge, &MapBridge::messageRequested, this, &CMainWindow::showMessage);
    connect(m_bridge, &MapBridge::saveBitmapRequested, this, &CMainWindow::saveBitmap);

    if (app->mapMode() != 0) {
        debug(QStringLiteral("Don't test map mode"));
        QTimer::singleShot(500, this, &CMainWindow::forceMapInit);
    } else {
        debug(QStringLiteral("Test map mode"));
        connect(m_manager, &QNetworkAccessManager::finished, this, &CMainWindow::replyFinished);
        m_manager->get(QNetworkRequest(mapendpoints::providerUrl(
            QLatin1String(m_useBaidu ? mapendpoints::kBaiduHome : mapendpoints::kGoogleHome))));
    }
    app->writeInfoLog(QStringLiteral("NA=%1").arg(-1));

    loadMapParameters();

    m_lastUpdateTimer = new QTimer(this);
    m_lastUpdateTimer->setSingleShot(true);
    connect(m_lastUpdateTimer, &QTimer::timeout, this, &CMainWindow::lastUpdateTimerSlot);
    m_lastSelectTimer = new QTimer(this);
    m_lastSelectTimer->setSingleShot(true);
    connect(m_lastSelectTimer, &QTimer::timeout, this, &CMainWindow::lastSelectTimerSlot);

    setOwnerWindow(app->parentWindow());
    m_windowRect = QRect(QPoint(100, 100), QPoint(699, 499));
    loadWindowPosition();
    setGeometry(m_windowRect);

    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &CMainWindow::serverConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &CMainWindow::serverDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &CMainWindow::serverError);
    connect(m_socket, &QTcpSocket::readyRead, this, &CMainWindow::serverReadyRead);
    if (app->serverPort() != 0)
        m_socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(app->serverPort()));
    else
        debug(QStringLiteral("Don't connect to server because server port is not specified"));

    m_indicator = new SusiIndicatorWidget([app] { return app->brightness(); }, this);
    m_indicator->hide();
    connect(app, &CApplication::susiIndicatorSignal, this, &CMainWindow::susiIndicatorSlot);

    // Keys typed into the page reach the page's own widgets first.
    qApp->installEventFilter(this);
}

CMainWindow::~CMainWindow()
{
    qApp->removeEventFilter(this);
    m_windowRect = geometry();
    saveWindowPosition();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->close();
        delete m_socket;
    }
    saveMapParameters();
    delete m_view;
    m_view = nullptr;
    if (windowHandle())
        windowHandle()->setTransientParent(nullptr);
}

QString CMainWindow::programFile(const QString &name) const
{
    return m_app->programDir() + QLatin1Char('/') + name;
}

void CMainWindow::debug(const QString &text) const
{
    m_app->writeDebugLog(text);
}

void CMainWindow::error(const QString &text) const
{
    m_app->writeErrorLog(text);
}

void CMainWindow::run(const QString &script)
{
    emit scriptRun(script);
    if (m_view)
        m_view->page()->runJavaScript(script);
}

// --- map mode and page --------------------------------------------------------------------

void CMainWindow::replyFinished(QNetworkReply *reply)
{
    if (!m_networkTestPending)
        return;
    debug(QStringLiteral("Network test finished, %1").arg(int(reply->error())));
    setMapMode(reply->error() == QNetworkReply::NoError);
}

void CMainWindow::forceMapInit()
{
    setMapMode(m_app->mapMode() == 1);
}

void CMainWindow::setMapMode(bool online)
{
    if (!m_networkTestPending)
        return;
    if (online) {
        debug(QStringLiteral("Online mode"));
        setWindowTitle(tr("Online mode"));
    } else {
        debug(QStringLiteral("Offline mode"));
        m_manager->offlineMode = true;
        setWindowTitle(tr("Offline mode"));
    }
    m_networkTestPending = false;
    mapPageHtml();
}

void CMainWindow::mapPageHtml()
{
    const QStringList lines = m_useBaidu
        ? mappage::baiduPage(m_mapZoom, m_mapCenterLatitude, m_mapCenterLongitude)
        : mappage::googlePage(m_mapZoom, m_mapCenterLatitude, m_mapCenterLongitude, m_mapType, QStringLiteral("3.2"));
    m_view->setHtml(mappage::withChannel(lines));
}

void CMainWindow::loadFinishedSlot(bool)
{
    debug(QStringLiteral("Map load finished"));
    m_loadDone = true;
    pageUp();
}

// The page counts as loaded once it has finished loading and its channel to this window is up:
// before that no script can reach "mainWindow".
void CMainWindow::pageUp()
{
    if (!m_firstLoad || !m_loadDone || !m_channelUp)
        return;
    addScreenshotControl();
    run(m_useBaidu ? QStringLiteral("map.addEventListener('tilesloaded', function() { mainWindow.tilesLoadedSlot(); });")
                   : QStringLiteral("google.maps.event.addDomListener(map, 'tilesloaded', function() { mainWindow.tilesLoadedSlot(); });"));
    m_firstLoad = false;
    m_trace.mapLoaded = true;
    QTimer::singleShot(m_manager->offlineMode ? 1500 : 500, this, &CMainWindow::showTraceSlot);
    // The first tiles may have come before the listener.
    requestBounds();
    emit pageReady();
}

void CMainWindow::requestBounds()
{
    if (!m_trace.mapLoaded)
        return;
    if (m_useBaidu)
        run(QStringLiteral("var boundsPoint=map.getBounds();\n"
                           "mainWindow.setHorBound(boundsPoint.getNorthEast().lng, boundsPoint.getSouthWest().lng);\n"
                           "mainWindow.setVertBound(boundsPoint.getNorthEast().lat, boundsPoint.getSouthWest().lat);"));
    else
        run(QStringLiteral("var boundsPoint=map.getBounds();\n"
                           "mainWindow.setHorBound(boundsPoint.getNorthEast().lng(), boundsPoint.getSouthWest().lng());\n"
                           "mainWindow.setVertBound(boundsPoint.getNorthEast().lat(), boundsPoint.getSouthWest().lat());"));
}

void CMainWindow::queryMapState()
{
    // The zoom comes last on both pages: its arrival marks the view as reported.
    if (m_useBaidu)
        run(QStringLiteral("var mapCenter=map.getCenter();\n"
                           "mainWindow.setMapCenter(mapCenter.lat, mapCenter.lng);\n"
                           "mainWindow.setMapZoom(map.getZoom());"));
    else
        run(QStringLiteral("var mapCenter=map.getCenter();\n"
                           "mainWindow.setMapCenter(mapCenter.lat(), mapCenter.lng());\n"
                           "mainWindow.setMapType(map.getMapTypeId());\n"
                           "mainWindow.setMapZoom(map.getZoom());"));
}

void CMainWindow::addScreenshotControl()
{
    if (m_useBaidu || !m_app->fileExists())
        return;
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
        QStringLiteral("controlUI.title = %1;").arg(MapTrace::scriptString(tr("Save screenshot"))),
        QStringLiteral("controlDiv.appendChild(controlUI);"),
        QStringLiteral("var controlText = document.createElement('div');"),
        QStringLiteral("controlText.style.fontFamily = 'Arial,sans-serif';"),
        QStringLiteral("controlText.style.fontSize = '12px';"),
        QStringLiteral("controlText.style.paddingLeft = '4px';"),
        QStringLiteral("controlText.style.paddingRight = '4px';"),
        QStringLiteral("controlText.textContent = %1;").arg(MapTrace::scriptString(tr("Screenshot"))),
        QStringLiteral("controlUI.appendChild(controlText);"),
        QStringLiteral("google.maps.event.addDomListener(controlUI, 'click', function() { mainWindow.saveBitmap() });"),
        QStringLiteral("}"),
        QStringLiteral("var homeControlDiv = document.createElement('div');"),
        QStringLiteral("var homeControl = new HomeControl(homeControlDiv, map);"),
        QStringLiteral("homeControlDiv.index = 1;"),
        QStringLiteral("map.controls[google.maps.ControlPosition.TOP_RIGHT].push(homeControlDiv);"),
    }.join(QLatin1Char('\n')));
}

void CMainWindow::saveBitmap()
{
    requestBounds();
    const QString name = QFileDialog::getSaveFileName(this, tr("Image file"), QStringLiteral("*.bmp"), tr("Bitmap files (*.bmp)"));
    if (name.isEmpty())
        return;
    QImage image(m_view->size(), QImage::Format_RGB32);
    m_view->render(&image);
    image.save(name, "BMP");
}

void CMainWindow::setMapView()
{
    if (!m_useBaidu)
        run(QStringLiteral("map.setMapTypeId(google.maps.MapTypeId.ROADMAP);"));
}

void CMainWindow::setSatView()
{
    if (!m_useBaidu)
        run(QStringLiteral("map.setMapTypeId(google.maps.MapTypeId.SATELLITE);"));
}

// --- the track ----------------------------------------------------------------------------

void CMainWindow::loadGpsFile(const QString &path)
{
    m_trace.loadGpsFile(path, m_app->fileExists(), m_app->debugOn());
}

void CMainWindow::showTraceSlot()
{
    loadGpsFile(m_app->fileToView());
    if (m_trace.postponedSelection) {
        debug(QStringLiteral("Do postpone selection"));
        const auto s = m_trace.pendingSelection;
        m_trace.selectTracePart(s[0], s[1], s[2], s[3]);
        m_trace.postponedSelection = false;
    }
    if (m_trace.postponedMarker) {
        debug(QStringLiteral("Do postpone marker show"));
        const auto m = m_trace.markerTime;
        m_trace.showTimeMarker(m[0], m[1]);
        m_trace.postponedMarker = false;
    }
}

void CMainWindow::showMessage(double latitude, double longitude)
{
    debug(QStringLiteral("Click: %1 %2").arg(QString::number(latitude, 'e', 8), QString::number(longitude, 'e', 8)));
    const QString time = m_trace.clickTime(latitude, longitude);
    if (time.isEmpty())
        return;
    m_app->showMessage(QMessageBox::Information, QStringLiteral("Click"),
                       QStringLiteral("%1 %2 %3").arg(QString::number(latitude, 'g', 6), QString::number(longitude, 'g', 6), time));
}

void CMainWindow::lastUpdateTimerSlot()
{
    if (m_trace.mapLoaded) {
        debug(QStringLiteral("Postponed show"));
        m_trace.drawTrace();
        return;
    }
    debug(QStringLiteral("Map has not been loaded yet - postpone show again"));
    m_lastUpdateTimer->start(kUpdateDelayMs);
}

void CMainWindow::lastSelectTimerSlot()
{
    if (m_trace.traceShown) {
        debug(QStringLiteral("Postponed select"));
        const auto s = m_trace.pendingSelection;
        m_trace.selectTracePart(s[0], s[1], s[2], s[3]);
        return;
    }
    m_lastSelectTimer->start(kSelectDelayMs);
}

// --- the link -----------------------------------------------------------------------------

void CMainWindow::serverConnected()
{
    debug(QStringLiteral("Server connection has been established"));
}

void CMainWindow::serverDisconnected()
{
    debug(QStringLiteral("Server connection has been disconnected"));
    // Queued: a disconnection during start-up must still end the event loop once it runs.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void CMainWindow::serverError(QAbstractSocket::SocketError code)
{
    if (code != QAbstractSocket::RemoteHostClosedError)
        error(QStringLiteral("Server connection error %1").arg(int(code)));
}

void CMainWindow::serverReadyRead()
{
    if (!m_socket)
        return;
    if (m_reader.feed(m_socket->readAll()))
        return;
    // A broken command: nothing after it can be read in step, so the link ends here.
    error(QStringLiteral("Map link closed after a protocol error"));
    m_socket->disconnect(this);
    m_socket->abort();
    serverDisconnected();
}

void CMainWindow::restoreWindow()
{
    if (windowState() == Qt::WindowMinimized) {
        debug(QStringLiteral("Restore window"));
        showNormal();
    }
}

void CMainWindow::selectionCode()
{
    m_lastSelectTimer->stop();
}

void CMainWindow::pointOrLabelCode()
{
    m_lastUpdateTimer->stop();
}

void CMainWindow::selection(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh)
{
    m_trace.pendingSelection = {startLow, startHigh, endLow, endHigh};
    m_lastSelectTimer->start(kSelectDelayMs);
}

void CMainWindow::setPoint(qint32 low, qint32 high, double latitude, double longitude)
{
    m_trace.addPoint(m_app->fileTimeToDateTime(low, high), latitude, longitude);
    m_lastUpdateTimer->start(kUpdateDelayMs);
}

void CMainWindow::setLabel(qint32 low, qint32 high, qint32 colour, const QString &text)
{
    m_trace.addLabel(m_app->fileTimeToDateTime(low, high), colour, text);
    m_lastUpdateTimer->start(kUpdateDelayMs);
}

void CMainWindow::timeMarker(qint32 low, qint32 high)
{
    m_trace.showTimeMarker(low, high);
}

// --- keys ---------------------------------------------------------------------------------

bool CMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != this) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this) {
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainWindow::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (event->modifiers() & Qt::ShiftModifier) {
        switch (event->key()) {
        case Qt::Key_F1: m_app->toggleGPIO(2); break;
        case Qt::Key_F2: m_app->toggleGPIO(1); break;
        case Qt::Key_F3: m_app->brightnessUp(); break;
        case Qt::Key_F4: m_app->brightnessDown(); break;
        default: break;
        }
        return;
    }
    if (!m_socket || !m_socket->isOpen())
        return;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << qint32(event->key());
    m_socket->write(message);
    debug(QStringLiteral("Key code has been sent %1").arg(event->key()));
}

void CMainWindow::susiIndicatorSlot(int value)
{
    if (m_app->settings()->susiInterface())
        m_indicator->showIndicator(value);
}

// --- window and map files -----------------------------------------------------------------

void CMainWindow::setOwnerWindow(int owner)
{
    debug(QStringLiteral("Window class '%1' owner=%2").arg(QLatin1String(metaObject()->className())).arg(quint32(owner)));
    if (owner == 0)
        return;
    // Only a dialog-type window is made transient for its owner by the window system layer;
    // the buttons of an ordinary window stay.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    winId();
    m_owner.reset(QWindow::fromWinId(WId(quint32(owner))));
    if (!m_owner)
        error(QStringLiteral("Owner window not found: %1").arg(quint32(owner)));
    if (m_owner && windowHandle())
        windowHandle()->setTransientParent(m_owner.get());
}

void CMainWindow::showEvent(QShowEvent *event)
{
    if (m_owner && windowHandle())
        windowHandle()->setTransientParent(m_owner.get());
    QMainWindow::showEvent(event);
    // The X11 layer marks the window transient for its own client leader rather than for a
    // foreign owner: the owner is named to the window manager here, once the window exists.
    if (m_owner)
        QTimer::singleShot(0, this, [this] {
            if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
                const xcb_window_t owner = xcb_window_t(m_owner->winId());
                xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                                    XCB_ATOM_WINDOW, 32, 1, &owner);
                xcb_flush(x11->connection());
            }
        });
}

void CMainWindow::loadWindowPosition()
{
    const QString path = programFile(QStringLiteral("WinPosMap.dat"));
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        error(QStringLiteral("Cannot open file for reading: %1").arg(path));
        return;
    }
    QDataStream in(&file);
    qint32 x = 0, y = 0, w = 0, h = 0;
    in >> x >> y >> w >> h;
    // A short file or a rectangle without area keeps the default place.
    if (in.status() != QDataStream::Ok || w <= 0 || h <= 0)
        return;
    m_windowRect = QRect(x, y, w, h);
}

void CMainWindow::saveWindowPosition()
{
    const QString path = programFile(QStringLiteral("WinPosMap.dat"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error(QStringLiteral("Cannot open file for writing: %1").arg(path));
        return;
    }
    QDataStream out(&file);
    out << qint32(m_windowRect.x()) << qint32(m_windowRect.y()) << qint32(m_windowRect.width()) << qint32(m_windowRect.height());
    if (out.status() != QDataStream::Ok || !file.flush() || !file.commit())
        error(QStringLiteral("Cannot open file for writing: %1").arg(path));
}

void CMainWindow::loadMapParameters()
{
    m_mapZoom = MapParameters::kDefaultZoom;
    m_mapCenterLatitude = m_useBaidu ? kBaiduLatitude : MapParameters::kDefaultLatitude;
    m_mapCenterLongitude = m_useBaidu ? kBaiduLongitude : MapParameters::kDefaultLongitude;
    m_mapType = QStringLiteral("ROADMAP");
    const QString path = programFile(MapParameters::fileName());
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        error(QStringLiteral("Cannot open file for reading: %1").arg(path));
        return;
    }
    // The type is pasted into the page's script: a record with an unknown type (or otherwise
    // not sound) is not taken.
    MapParameters read;
    if (!read.fromBytes(file.read(24 + MapParameters::kMaxTypeBytes + 2))) {
        error(QStringLiteral("Map parameters unreadable, defaults used: %1").arg(path));
        return;
    }
    m_mapZoom = read.zoom;
    m_mapCenterLatitude = read.latitude;
    m_mapCenterLongitude = read.longitude;
    m_mapType = read.type;
    debug(QStringLiteral("Map type: %1").arg(m_mapType));
}

void CMainWindow::saveMapParameters()
{
    // The page answers asynchronously: wait briefly for its view, else keep the last known one.
    if (m_trace.mapLoaded && m_view) {
        m_stateReported = false;
        queryMapState();
        QDeadlineTimer deadline(kStateWaitMs);
        while (!m_stateReported && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    MapParameters p;
    p.zoom = m_mapZoom;
    p.latitude = m_mapCenterLatitude;
    p.longitude = m_mapCenterLongitude;
    p.type = m_mapType;
    p.save(programFile(MapParameters::fileName()), m_log);
}
