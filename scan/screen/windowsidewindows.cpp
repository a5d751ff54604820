// The scan window's side windows: the plan, trace and parameter windows, the hook for the map
// window, their tiling, their places kept in "WinPos.dat", and the scan menu.
#include "window.h"

#include "abchannel.h"
#include "basewidget.h"
#include "liverenderarea.h"
#include "maintrans.h"
#include "menuwidget.h"
#include "parswindow.h"
#include "planrenderarea.h"
#include "planwindow.h"
#include "pollingthread.h"
#include "scanapplication.h"
#include "settingsfile.h"
#include "statustable.h"
#include "viswindow.h"

#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {
// Keys into the status table. Its values are read as text, so numbers have to be converted, and
// the start-point entry is compared with the strings "0" and "1".
constexpr int kGpsStateId = 0;
constexpr int kDistanceId = 1;
constexpr int kLatitudeId = 2;
constexpr int kLongitudeId = 3;
constexpr int kStartPointSetId = 25;

// showNormal() also brings back a minimised window, which raise() alone would not do.
void showNormalAndRaise(QWidget *w)
{
    w->showNormal();
    w->raise();
}
} // namespace

// Loads the saved places before anything else, because the map, plan and panorama windows take
// their first size and position from m_positions. It then sets up two single-shot timers whose
// slots start them again until their condition is met, which makes each a 500 ms poll that ends by
// itself.
void Window::initSideWindows()
{
    CApplication *app = scanApp();
    loadWindowPositions();
    // A countdown already running starts afresh, so the trace window stays up for the full timeout
    // counted from here.
    if (m_hideVisirTimer->isActive())
        m_hideVisirTimer->start(visirTimeoutMs);

    m_checkDistTimer = new QTimer(this);
    m_checkDistTimer->setSingleShot(true);
    connect(m_checkDistTimer, &QTimer::timeout, this, &Window::checkDist);
    // Outside write mode 1 the timer is created but not started here, so hideVisir() can still
    // stop it without harm.
    if (app->settings()->writeMode() == 1)
        m_checkDistTimer->start(500);

    m_antInitTimer = new QTimer(this);
    m_antInitTimer->setSingleShot(true);
    connect(m_antInitTimer, &QTimer::timeout, this, &Window::antInitCheck);
    m_antInitTimer->start(500);
}

QString Window::windowPositionsPath()
{
    return scanApp()->appDirPath() + QLatin1Char('/') + WindowPositions::fileName();
}

// ---------------------------------------------------------------------------------------------
// Map and plan

void Window::setMapWindow(QWidget *window)
{
    // Null is stored as well: addPointToTheMapSlot() then drops its points, and showMapWindow()
    // asks for a window again.
    m_mapWindow = window;
    if (!window)
        return;
    window->resize(m_positions.map.size());
    window->move(m_positions.map.topLeft());
    if (CPollingThread *thread = scanApp()->pollingThread())
        connect(thread, &CPollingThread::setNewMapPoint, this, &Window::addPointToTheMapSlot);
    // Needed even when no plan window exists, since addPointToThePlanSlot() turns plan points into
    // map points when the map is drawn by the wheel.
    connectPlanPoints();
}

void Window::connectPlanPoints()
{
    // Whichever of the map and plan windows comes first connects the plan points, so each
    // point arrives once.
    if (m_planPointsConnected)
        return;
    // The flag is set only once a polling thread was there to connect to, so a call made too early
    // leaves the next one free to try again.
    if (CPollingThread *thread = scanApp()->pollingThread()) {
        connect(thread, &CPollingThread::setNewPlanPoint, this, &Window::addPointToThePlanSlot);
        m_planPointsConnected = true;
    }
}

// Shows the map window, asking for one first if there is none. A slot that runs directly on
// mapWindowRequested() can supply it through setMapWindow() before the emit returns, which is why
// the pointer is tested a second time.
void Window::showMapWindow()
{
    CApplication *app = scanApp();
    const bool first = !m_mapWindow;
    if (first)
        emit mapWindowRequested();
    if (!m_mapWindow)
        return;
    showNormalAndRaise(m_mapWindow);
    app->m_mapWindowOpen.store(true);
    if (m_visWindow && m_visWindow->isVisible())
        m_visWindow->raise();
    // Only a window obtained during this call is given the last position; one that already existed
    // is just brought forward.
    if (!first)
        return;
    bool ok = false;
    // Text that is not a number leaves ok false and counts as no position. A state of 3 stops
    // here, a state of 4 goes on.
    const int gpsState = app->statusTable().value(kGpsStateId).toInt(&ok);
    if (!ok || gpsState < 4)
        return;
    // With both settings in force the GPS position is not sent.
    if (app->settings()->mapByWheel() && app->settings()->dispSensorType() == 1)
        return;
    app->writeDebugLog(QStringLiteral("Set last GPS point"), 32);
    emit appendMapPoint(app->statusTable().value(kLatitudeId).toDouble(),
                        app->statusTable().value(kLongitudeId).toDouble());
}

// Common end of two routes: points from the polling thread, and points that
// addPointToThePlanSlot() works out from the wheel. Without a map window the point is dropped, not
// queued.
void Window::addPointToTheMapSlot(double latitude, double longitude)
{
    CApplication *app = scanApp();
    app->writeDebugLog(QStringLiteral("addPointToTheMapSlot"), 32);
    if (!m_mapWindow)
        return;
    app->writeDebugLog(QStringLiteral("addPointToTheMapSlot %1 %2")
                           .arg(latitude, 0, 'e', 8)
                           .arg(longitude, 0, 'e', 8),
                       32);
    emit appendMapPoint(latitude, longitude);
}

// Gives the point to the plan window if there is one, then, in wheel mode, tries to derive a map
// point from it. The map part does not depend on the plan window being open.
void Window::addPointToThePlanSlot(double x, double y)
{
    if (m_planWindow)
        m_planWindow->addLivePoint(x, y);
    CApplication *app = scanApp();
    if (!m_mapByWheel)
        return;
    const CApplication::StartPoint start = app->startPoint();
    // The wheel track is computed relative to a geographic start point, so until one is known no
    // latitude or longitude can be given.
    if (!start.known)
        return;
    const auto step = m_wheelTrack.step(x, y, start.latitude, start.longitude);
    if (!step.latLon) {
        app->writeDebugLog(QStringLiteral("Skip map by wheel - small distance (%1)").arg(step.distance), 32);
        return;
    }
    app->writeDebugLog(QStringLiteral("Set map by wheel"), 32);
    // In this result x() carries the latitude and y() the longitude, matching the slot's argument
    // order.
    addPointToTheMapSlot(step.latLon->x(), step.latLon->y());
}

void Window::showPlanWindow()
{
    // The stored place is applied only when the window is created, so showing it again leaves it
    // where the user has moved it.
    if (!m_planWindow) {
        m_planWindow = new CPlanWindow(*scanApp(), this);
        connect(m_planWindow, &CPlanWindow::screenButton, this, &Window::screenButtonSlot);
        m_planWindow->resize(m_positions.plan.size());
        m_planWindow->move(m_positions.plan.topLeft());
        connectPlanPoints();
    }
    showNormalAndRaise(m_planWindow);
    if (m_visWindow && m_visWindow->isVisible())
        m_visWindow->raise();
}

// Runs the start-point dialog modally. exec() spins its own event loop, so this slot can be
// entered again while the dialog is open; m_startPointWindow marks that state and must be set
// before exec() and cleared after it.
void Window::setStartPointSlot()
{
    // One start-point window at a time: a request that was under way when it opened only
    // brings it forward.
    if (m_startPointWindow) {
        m_startPointWindow->raise();
        m_startPointWindow->activateWindow();
        return;
    }
    emit startPointRequested();
    if (!m_startPointDialog)
        return;
    // The function held in m_startPointDialog builds the dialog, and this method deletes it at the
    // end. A null result means there is nothing to show.
    const QPointer<QDialog> dialog = m_startPointDialog(this);
    if (!dialog)
        return;
    if (const QScreen *s = screen()) {
        const QRect area = s->geometry();
        // Two thirds of the screen, centred across and a tenth of the way down: on a 1920 x 1080
        // screen at the origin that is 1280 x 720 at (320, 108).
        dialog->resize(area.width() * 2 / 3, area.height() * 2 / 3);
        dialog->move(area.x() + area.width() / 6, area.y() + area.height() / 10);
    }
    dialog->setModal(true);
    m_startPointWindow = dialog;
    scanApp()->writeDebugLog(QStringLiteral("Show start point window"), 0);
    const int result = dialog->exec();
    m_startPointWindow = nullptr;
    scanApp()->writeDebugLog(QStringLiteral("Start point window closed"), 0);
    if (result == QDialog::Accepted) {
        CStatusTable &status = scanApp()->statusTable();
        // "0" means no start point had been set yet, so the plan is cleared and the map is told to
        // reset its trace. With any other value the call counts as an adjustment and both traces
        // are kept.
        if (status.value(kStartPointSetId) == QLatin1String("0")) {
            if (m_planWindow)
                m_planWindow->renderArea()->clearAll();
            if (m_mapWindow)
                emit resetMapTrace(false);
            setMessage(tr("Start point has been set"), Qt::green, 2);
            status.setValue(kStartPointSetId, QStringLiteral("1"));
        } else {
            setMessage(tr("Position adjustment has been done"), Qt::green, 2);
        }
    }
    // The QPointer turns null if the dialog was destroyed during exec(), and deleting null does
    // nothing.
    delete dialog.data();
}

// ---------------------------------------------------------------------------------------------
// Trace window and its Shift box

void Window::showVisir()
{
    CApplication *app = scanApp();
    if (m_visWindow) {
        // A hide timer left over from an earlier showing would otherwise close the window the user
        // has just asked for.
        m_hideVisirTimer->stop();
    } else {
        m_visWindow = new CVisWindow(app, this, true, false, -1);
        connect(m_visWindow, &CVisWindow::hideVisir, this, &Window::hideVisir);
        connect(m_visWindow, &CVisWindow::setNewShift, this, &Window::setNewABShiftSlot);
    }
    // A fifth of this window's width along its left edge, as tall as the base widget: 1500 pixels
    // wide gives 300. The corner is mapped to screen coordinates for move().
    m_visWindow->resize(width() / 5, m_baseWidget->height());
    m_visWindow->move(mapToGlobal(QPoint(0, m_baseWidget->y())));
    showNormalAndRaise(m_visWindow);
    app->writeDebugLog(QStringLiteral("Show visir"), 0);
    m_statusBar->setFocus();
    const int shown = app->viewMode();
    // If the radar is not ready yet the shift is left unset here, and antInitCheck() fills it in
    // once initialisation is done.
    if ((shown == 1 || shown == 2) && app->m_radarInitialised.load())
        loadShiftBox();
}

// Reached from the trace window's own signal and from checkDist(). Both timers are stopped so that
// neither acts later on a window that is already hidden; the distance timer exists only after
// initSideWindows(), hence its null test.
void Window::hideVisir()
{
    scanApp()->writeDebugLog(QStringLiteral("Hide visir"), 0);
    m_hideVisirTimer->stop();
    if (m_checkDistTimer)
        m_checkDistTimer->stop();
    if (m_visWindow)
        m_visWindow->hide();
    m_statusBar->setFocus();
}

// Polls the status table until it holds a positive whole distance, then hides the trace window. An
// empty entry, "0" or "-3" starts another 500 ms wait; "1" ends the polling.
void Window::checkDist()
{
    bool ok = false;
    const int distance = scanApp()->statusTable().value(kDistanceId).toInt(&ok, 10);
    if (!ok || distance <= 0) {
        m_checkDistTimer->start(500);
        return;
    }
    scanApp()->writeDebugLog(QStringLiteral("Hide visir by distance"), 0);
    hideVisir();
}

// Waits in 500 ms steps for the radar to be initialised, then fills the shift box once. If the
// trace window does not exist by then, showVisir() loads the box when it is opened.
void Window::antInitCheck()
{
    CApplication *app = scanApp();
    if (!app->m_radarInitialised.load()) {
        m_antInitTimer->start(500);
        return;
    }
    app->writeDebugLog(QStringLiteral("All channels have been inited, set shift to vis window"), 0);
    const int shown = app->viewMode();
    if (m_visWindow && (shown == 1 || shown == 2))
        loadShiftBox();
}

void Window::loadShiftBox()
{
    if (!m_visWindow)
        return;
    CApplication *app = scanApp();
    // The rule returns an index one lower than the number channel() takes, so index 0 asks for
    // channel 1. setNewABShiftSlot() must use the same offset, or the box would show one channel
    // and change another.
    CABChannel *channel = app->channel(SideWindowRules::shiftChannelIndex(m_channels, app->viewMode()) + 1);
    if (!channel)
        return;
    m_visWindow->setShiftValue(channel->ptz0(), channel->maxShift());
}

void Window::setNewABShiftSlot(int, int shift)
{
    CApplication *app = scanApp();
    // The signal's first argument is ignored; the target channel follows from the current view
    // mode, just as in loadShiftBox().
    const int index = SideWindowRules::shiftChannelIndex(m_channels, app->viewMode());
    CABChannel *channel = app->channel(index + 1);
    if (!channel)
        return;
    // A value equal to the channel's current shift ends here, so neither setShift() nor the
    // command resend is triggered for nothing.
    if (shift == channel->ptz0()) {
        app->writeDebugLog(QStringLiteral("Shift really is not changed: %1").arg(shift), 0);
        return;
    }
    app->writeDebugLog(QStringLiteral("Set new shift for channel %1 (%2)").arg(index).arg(shift), 0);
    channel->setShift(shift);
    if (app->isZur3())
        app->requestCommand35Resend();
}

// ---------------------------------------------------------------------------------------------
// Parameter window

void Window::showParWin()
{
    CApplication *app = scanApp();
    // Allowed in view modes 1 and 2, or in whatever mode when there is a single channel.
    if (!(m_viewMode == 1 || m_viewMode == 2 || m_channels == 1))
        return;
    if (!m_parsWindow) {
        m_parsWindow = new CParsWindow(app, this);
        connect(m_parsWindow, &CParsWindow::kuChangedSignal, this, &Window::parChangedSlot);
        connect(m_parsWindow, &CParsWindow::brightnessChangedSignal, this, &Window::parChangedSlot);
        connect(m_parsWindow, &CParsWindow::contrastChangedSignal, this, &Window::parChangedSlot);
        connect(m_parsWindow, &CParsWindow::hideWindow, this, &Window::hideParWin);
        connect(m_parsWindow, &CParsWindow::paletteChanged, this, &Window::paletteChangedSlot);
        m_parsWindow->setKeyNavigationEnabled(true);
    }
    // The window is kept between showings, so its controls have to be brought up to date with the
    // settings each time.
    m_parsWindow->updateFromSettings();
    m_parsWindow->setGeometry(width() - kParsWindowWidth, m_baseWidget->y(), kParsWindowWidth, m_baseWidget->height());
    m_parsWindow->show();
    m_parsWindow->raise();
    layoutBaseWidget(false, false);
    app->writeDebugLog(QStringLiteral("Show pars window"), 0);
    // The flags set by this call tell hideParWin() which windows to bring back.
    hideSideWindows();
    m_statusBar->setFocus();
}

void Window::hideParWin()
{
    scanApp()->writeDebugLog(QStringLiteral("Hide pars window"), 0);
    if (!m_parsWindow)
        return;
    // hide(), not close(): closing emits hideWindow, which leads back here.
    m_parsWindow->hide();
    m_statusBar->setFocus();
    layoutBaseWidget(false, false);
    restoreSideWindows();
}

// Hides the side windows that are showing and notes each one. The flags are only ever raised here,
// so a second call while the windows are already hidden does not forget them; restoreSideWindows()
// is what clears them.
void Window::hideSideWindows()
{
    if (m_mapWindow && m_mapWindow->isVisible()) {
        m_mapWindow->hide();
        m_mapHiddenForPars = true;
    }
    if (m_planWindow && m_planWindow->isVisible()) {
        m_planWindow->hide();
        m_planHiddenForPars = true;
    }
    // The panorama is judged by its recording hook, not by visibility. Each hook may be empty and
    // is tested before it is called.
    if (m_panorama.recording && m_panorama.recording()) {
        if (m_panorama.setVisible)
            m_panorama.setVisible(false);
        m_panoramaHiddenForPars = true;
    }
}

void Window::restoreSideWindows()
{
    if (m_mapHiddenForPars && m_mapWindow)
        m_mapWindow->show();
    if (m_planHiddenForPars && m_planWindow)
        m_planWindow->show();
    // While the application is recording, the panorama stays hidden.
    if (m_panoramaHiddenForPars && !scanApp()->m_recording.load() && m_panorama.setVisible)
        m_panorama.setVisible(true);
    // Cleared even for windows that were not shown again, so an old flag cannot reopen one after a
    // later use of the parameter window.
    m_mapHiddenForPars = m_planHiddenForPars = m_panoramaHiddenForPars = false;
}

// ---------------------------------------------------------------------------------------------
// Tiling

void Window::adjustWindowsSlot()
{
    CApplication *app = scanApp();
    SideWindowRules::TilingInput in;
    in.map = m_mapWindow && m_mapWindow->isVisible();
    in.plan = m_planWindow && m_planWindow->isVisible();
    in.panorama = m_panorama.recording && m_panorama.recording();
    // Photo labels count only together with a panorama; without one the hook is not even called.
    in.photoLabels = in.panorama && m_panorama.photoLabels && m_panorama.photoLabels();
    if (in.map)
        app->writeDebugLog(QStringLiteral("Map window is present"), 0);
    if (in.plan)
        app->writeDebugLog(QStringLiteral("Plan window is present"), 0);
    if (in.panorama)
        app->writeDebugLog(QStringLiteral("Pano window is present"), 0);
    const int count = int(in.map) + int(in.plan) + int(in.panorama);
    if (count == 0)
        return;
    app->writeDebugLog(QStringLiteral("Windows count %1").arg(count), 0);
    // Tiling works in screen coordinates, so the base widget's corner is mapped from its local (0,
    // 0).
    in.base = QRect(m_baseWidget->mapToGlobal(QPoint(0, 0)), m_baseWidget->size());
    in.radargramWidth = m_renderArea->width();
    const auto placements = SideWindowRules::tile(in);
    for (const auto &p : placements) {
        if (p.kind == SideWindowRules::Placement::Panorama) {
            if (m_panorama.setRect)
                m_panorama.setRect(p.rect);
            app->writeDebugLog(SideWindowRules::tilingLogLine(p, p.rect.height()), 0);
            continue;
        }
        QWidget *w = p.kind == SideWindowRules::Placement::Map ? m_mapWindow.data() : static_cast<QWidget *>(m_planWindow);
        // A tile's height includes the window frame, but resize() sets the size without it. With a
        // frame height of 430 and an inner height of 400 the extra is 30, so a 500-pixel tile gets
        // an inner height of 470.
        const int frameExtra = w->frameGeometry().height() - w->height();
        const int clientHeight = p.rect.height() - frameExtra;
        w->move(p.rect.topLeft());
        w->resize(p.rect.width(), clientHeight);
        app->writeDebugLog(SideWindowRules::tilingLogLine(p, clientHeight), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Places kept between runs

QRect Window::sideWindowRect(const QWidget *window) const
{
    // pos() includes the frame and size() does not, the same pair that move() and resize() take
    // when the place is restored. Mixing in geometry() or frameGeometry() would shift or grow the
    // window a little on each run.
    return QRect(window->pos(), window->size());
}

void Window::setPanoramaHooks(const PanoramaHooks &hooks)
{
    m_panorama = hooks;
    // The panorama gets its stored place as soon as hooks arrive, so the positions should be
    // loaded before this call; otherwise it is given the defaults.
    if (m_panorama.setRect)
        m_panorama.setRect(m_positions.panorama);
}

void Window::loadWindowPositions()
{
    QString error;
    // A failed load still returns usable default places, so the error is logged and startup goes
    // on.
    m_positions = WindowPositions::load(windowPositionsPath(), WindowPositions::onAnyScreen, &error);
    if (!error.isEmpty())
        scanApp()->writeErrorLog(error);
}

// Refreshes only the entries of windows that exist now. A window not opened in this run keeps the
// place that was loaded, and an invalid panorama rectangle does not overwrite the stored one.
void Window::saveWindowPositions()
{
    if (m_mapWindow)
        m_positions.map = sideWindowRect(m_mapWindow);
    if (m_planWindow)
        m_positions.plan = sideWindowRect(m_planWindow);
    if (m_panorama.rect) {
        const QRect panorama = m_panorama.rect();
        if (panorama.isValid())
            m_positions.panorama = panorama;
    }
    QString error;
    if (!m_positions.save(windowPositionsPath(), &error))
        scanApp()->writeErrorLog(error);
}

// ---------------------------------------------------------------------------------------------
// Scan menu

void Window::openMenu()
{
    CApplication *app = scanApp();
    if (!m_menu) {
        m_menu = new MenuWidget(this);
        connect(m_menu, &MenuWidget::showMapWindow, this, &Window::showMapWindow);
        connect(m_menu, &MenuWidget::showPlanWindow, this, &Window::showPlanWindow);
        connect(m_menu, &MenuWidget::exitFromApp, this, &Window::exitFromApp);
        connect(m_menu, &MenuWidget::adjustWindows, this, &Window::adjustWindowsSlot);
        connect(m_menu, &MenuWidget::setStartPoint, this, &Window::setStartPointSlot);
        connect(m_menu, &MenuWidget::setLayersDetection, this, &Window::layersDetectionRequested);
        connect(m_menu, &MenuWidget::hideSignal, this, &Window::hideMenu);
        m_menu->setWindowModality(Qt::WindowModal);
    }
    m_menu->show();
    // Must follow show(), as Qt lets only a visible widget grab the mouse. While the grab lasts,
    // clicks elsewhere in the application go to the menu, so each way of closing it has to release
    // the mouse.
    m_menu->grabMouse();
    app->m_menuOpen.store(true);
    app->writeDebugLog(QStringLiteral("Open menu"), 0);
}

void Window::hideMenu()
{
    CApplication *app = scanApp();
    if (!app->m_menuOpen.load())
        return;
    // Cleared before hide(), so if hiding emits hideSignal again the nested call returns at the
    // test above.
    app->m_menuOpen.store(false);
    app->writeDebugLog(QStringLiteral("Close menu by hide signal"), 0);
    if (m_menu) {
        m_menu->releaseMouse();
        m_menu->hide();
        // The menu may be the sender of the signal being handled, so it is destroyed only after
        // control returns to the event loop.
        m_menu->deleteLater();
        m_menu = nullptr;
    }
}

void Window::closeMenuLater()
{
    CApplication *app = scanApp();
    if (!app->m_menuOpen.load())
        return;
    app->writeDebugLog(QStringLiteral("Close menu from main (later)"), 0);
    if (m_menu) {
        m_menu->releaseMouse();
        m_menu->hide();
        // Later: the menu may be running a modal window of its own further up the stack.
        m_menu->deleteLater();
        // With the pointer cleared, the next openMenu() builds and connects a fresh menu instead
        // of reusing one that is about to be deleted.
        m_menu = nullptr;
    }
    app->m_menuOpen.store(false);
}

// Unlike the two methods above, this does not test the open flag first, so a menu object is
// removed whatever the flag says. With no menu it only clears the flag.
void Window::closeMenuFromMain()
{
    CApplication *app = scanApp();
    app->writeDebugLog(QStringLiteral("Close menu from main"), 0);
    app->m_menuOpen.store(false);
    if (m_menu) {
        m_menu->releaseMouse();
        m_menu->hide();
        m_menu->deleteLater();
        m_menu = nullptr;
    }
}
