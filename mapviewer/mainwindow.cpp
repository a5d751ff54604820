/*
 * Ties the map core's web page to the track in m_trace. Bytes from the link go through m_reader
 * and come back as Handler calls, which change m_trace and start one of two single-shot timers. A
 * new command of the same sort restarts its timer, so a burst of points ends in one redraw and a
 * burst of selections in one selection. The first finished page load marks the map as loaded and
 * soon afterwards loads the track file, then replays a selection or marker that came too early.
 */
#include "mainwindow.h"

#include "application.h"
#include "mapparameters.h"
#include "maprenderarea.h"
#include "networkaccessmanager.h"
#include "settingsfile.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTcpSocket>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

// The plain values are taken once, here. The functions keep the bare app pointer, so the
// application object must outlive the window; main destroys the window first.
MapCoreEnvironment environmentOf(CApplication *app)
{
    MapCoreEnvironment env;
    env.programDir = app->programDir();
    env.mapMode = app->mapMode();
    env.parentWindow = quint32(app->parentWindow());
    env.serverPort = app->serverPort();
    env.fileExists = app->fileExists();
    env.useBaidu = app->settings()->useBaidu();
    env.cacheSizeMb = app->mapSettings()->cacheSize();
    env.susiInterface = app->settings()->susiInterface();
    env.log = LogSink{[app](const QString &t) { app->writeDebugLog(t); }, [app](const QString &t) { app->writeErrorLog(t); }};
    env.toggleGPIO = [app](int pin) { app->toggleGPIO(pin); };
    env.brightnessUp = [app] { app->brightnessUp(); };
    env.brightnessDown = [app] { app->brightnessDown(); };
    env.brightness = [app] { return app->brightness(); };
    return env;
}

} // namespace

// The base is built before the members, so env is already filled when m_trace and m_reader take
// their values from it.
CMainWindow::CMainWindow(CApplication *app)
    : MapMainWindow(environmentOf(app))
    , m_app(app)
    , m_trace(env.useBaidu, [this](const QString &s) { runScript(s); },
              [app](qint32 low, qint32 high) { return app->fileTimeToDateTime(low, high); }, env.log)
    , m_reader(this, env.log)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setCentralWidget(renderArea());
    // Called from this body and not from the base constructor: virtual calls made during it reach
    // this class's overrides, such as loadMapParameters, with m_trace and m_reader already built.
    startMapCore();
    // The owner the core found for "parent=": the window system is told about it on show.
    m_owner = windowHandle() ? windowHandle()->transientParent() : nullptr;

    // Single-shot, and start() on a running timer begins the wait again: each new command pushes
    // the work back.
    m_lastUpdateTimer = new QTimer(this);
    m_lastUpdateTimer->setSingleShot(true);
    connect(m_lastUpdateTimer, &QTimer::timeout, this, &CMainWindow::lastUpdateTimerSlot);
    m_lastSelectTimer = new QTimer(this);
    m_lastSelectTimer->setSingleShot(true);
    connect(m_lastSelectTimer, &QTimer::timeout, this, &CMainWindow::lastSelectTimerSlot);
    connect(app, &CApplication::susiIndicatorSignal, this, &CMainWindow::susiIndicatorSlot);

    // Keys typed into the page reach the page's own widgets first.
    qApp->installEventFilter(this);
}

CMainWindow::~CMainWindow()
{
    // The filter goes first, so that key events sent during the shutdown no longer enter this
    // window. The shutdown runs here while m_trace and m_reader still exist.
    qApp->removeEventFilter(this);
    shutdown();
}

// The map viewer's defaults: on a Baidu page the centre is in China. The type read is checked,
// since it goes into the page's script.
void CMainWindow::loadMapParameters()
{
    // The defaults are set before the file is touched, so each early return below leaves usable
    // values.
    mapZoom = MapParameters::kDefaultZoom;
    mapCenterLatitude = useBaidu ? kBaiduLatitude : MapParameters::kDefaultLatitude;
    mapCenterLongitude = useBaidu ? kBaiduLongitude : MapParameters::kDefaultLongitude;
    mapType = QStringLiteral("ROADMAP");
    const QString path = programFile(MapParameters::fileName());
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        error(QStringLiteral("Cannot open file for reading: %1").arg(path));
        return;
    }
    MapParameters read;
    // The read is capped, so an oversized file is not loaded whole. Parsing goes into a local
    // object: a failure part way cannot leave the members half changed.
    if (!read.fromBytes(file.read(24 + MapParameters::kMaxTypeBytes + 2))) {
        error(QStringLiteral("Map parameters unreadable, defaults used: %1").arg(path));
        return;
    }
    mapZoom = read.zoom;
    mapCenterLatitude = read.latitude;
    mapCenterLongitude = read.longitude;
    mapType = read.type;
    debug(QStringLiteral("Map type: %1").arg(mapType));
}

// No click listener on the map and no bounds query here: clicks come from the drawn lines, the
// bounds with each tiles-loaded report. The track follows the page.
void CMainWindow::loadFinishedSlot(bool)
{
    debug(QStringLiteral("Map load finished"));
    // Later loads of the page end here, so the control and the listener are added once and the
    // track file is read once by this path.
    if (!firstLoad)
        return;
    addScreenshotControl();
    installTilesListener();
    firstLoad = false;
    MapMainWindow::mapLoaded = true;
    m_trace.mapLoaded = true;
    // The flags are set before this wait. A selection that arrives during it, with fewer than two
    // points known, is kept by m_trace and replayed by showTraceSlot.
    QTimer::singleShot(networkManager()->offlineMode ? 1500 : 500, this, &CMainWindow::showTraceSlot);
    emit mapPageLoaded();
}

void CMainWindow::loadGpsFile(const QString &path)
{
    m_trace.loadGpsFile(path, m_app->fileExists(), m_app->debugOn());
}

void CMainWindow::showTraceSlot()
{
    // The file comes before the replays, since both the selection and the marker need points to
    // work on. Each flag is cleared after its call, so a stored request is replayed once.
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
    // Copied at each click, because clickTime widens every track segment by these margins and
    // should use the window's current values.
    m_trace.horAccuracy = horAccuracy;
    m_trace.vertAccuracy = vertAccuracy;
    const QString time = m_trace.clickTime(latitude, longitude);
    // The click is not near any segment, or no date can be given for it: no box is shown.
    if (time.isEmpty())
        return;
    m_app->showMessage(QMessageBox::Information, QStringLiteral("Click"),
                       QStringLiteral("%1 %2 %3").arg(QString::number(latitude, 'g', 6), QString::number(longitude, 'g', 6), time));
}

void CMainWindow::lastUpdateTimerSlot()
{
    // Until the page is up the timer starts itself again, so the points received meanwhile are
    // drawn at most one delay after the load.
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
    // Selecting uses the shown flags that drawTrace sets on the points, so this asks again every
    // 200 ms until a track has been drawn.
    if (m_trace.traceShown) {
        debug(QStringLiteral("Postponed select"));
        const auto s = m_trace.pendingSelection;
        m_trace.selectTracePart(s[0], s[1], s[2], s[3]);
        return;
    }
    m_lastSelectTimer->start(kSelectDelayMs);
}

void CMainWindow::serverReadyRead()
{
    if (!linkSocket)
        return;
    if (m_reader.feed(linkSocket->readAll()))
        return;
    // A broken command: nothing after it can be read in step, so the link ends here.
    error(QStringLiteral("Map link closed after a protocol error"));
    // The socket's signals are cut off before abort, so the closing cannot call back into this
    // window; serverDisconnected then runs once, from the line below.
    linkSocket->disconnect(this);
    linkSocket->abort();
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
    // If the rest of the command has yet to arrive, the timer stays stopped until selection()
    // starts it, so the outdated range is not drawn in between.
    m_lastSelectTimer->stop();
}

void CMainWindow::pointOrLabelCode()
{
    // Points already added stay in m_trace; the redraw that setPoint or setLabel starts next draws
    // them together with the new one.
    m_lastUpdateTimer->stop();
}

void CMainWindow::selection(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh)
{
    // Each selection overwrites the one before: of three within 200 ms, just the last reaches the
    // page.
    m_trace.pendingSelection = {startLow, startHigh, endLow, endHigh};
    m_lastSelectTimer->start(kSelectDelayMs);
}

void CMainWindow::setPoint(qint32 low, qint32 high, double latitude, double longitude)
{
    m_trace.addPoint(m_app->fileTimeToDateTime(low, high), latitude, longitude);
    // With points arriving at 0, 300 and 600 ms the track is redrawn once, at 1100 ms.
    m_lastUpdateTimer->start(kUpdateDelayMs);
}

void CMainWindow::setLabel(qint32 low, qint32 high, qint32 colour, const QString &text)
{
    m_trace.addLabel(m_app->fileTimeToDateTime(low, high), colour, text);
    m_lastUpdateTimer->start(kUpdateDelayMs);
}

void CMainWindow::timeMarker(qint32 low, qint32 high)
{
    // No timer here: showTimeMarker moves the marker at once, or stores the time itself while the
    // map or the track is missing.
    m_trace.showTimeMarker(low, high);
}

bool CMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application and sees the events of all its objects. The window's own
    // key presses are let through, as they reach keyPressEvent the normal way.
    if (event->type() == QEvent::KeyPress && watched != this) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Key presses of other windows, such as message boxes, pass on untouched. Those for
        // widgets inside this window are handled here and go no further, so a key does not act
        // twice.
        if (widget && widget->window() == this) {
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        }
    }
    return MapMainWindow::eventFilter(watched, event);
}

void CMainWindow::showEvent(QShowEvent *event)
{
    MapMainWindow::showEvent(event);
    // The X11 layer marks a dialog-kind window transient for its own client leader rather than
    // for a foreign owner: the owner is named to the window manager here, once the window exists.
    if (!m_owner || !windowHandle())
        return;
    windowHandle()->setTransientParent(m_owner);
    // The zero timer lets the current show handling finish first. The call is dropped if this
    // window is destroyed before then, and the captured QPointer turns null if the owner is.
    QTimer::singleShot(0, this, [this, owner = m_owner] {
        // Null when Qt does not run on its X11 platform; there is then no property to set.
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !owner)
            return;
        const xcb_window_t id = xcb_window_t(owner->winId());
        xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &id);
        // Without the flush the request could wait in the connection's output buffer.
        xcb_flush(x11->connection());
    });
}
