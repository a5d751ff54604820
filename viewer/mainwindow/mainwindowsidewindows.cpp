// The main window's plan, panorama and photo label windows: created on first use at their
// remembered places, filled from the loaded radargram, closed (their places remembered) when
// another radargram is opened and when the main window ends.
#include "mainwindow.h"

#include "application.h"
#include "layermodel.h"
#include "panoramawindow.h"
#include "photolabelwindow.h"
#include "planrenderarea.h"
#include "planwindow.h"
#include "renderarea.h"
#include "statustable.h"
#include "viewerservices.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

void CMainWindow::connectSideWindows()
{
    // The services must exist before any of these slots runs, because each side window is built on
    // this object when it is first shown.
    m_sideServices = std::make_unique<ViewerServices>();
    connect(planAct, &QAction::triggered, this, &CMainWindow::showPlanWindow);
    connect(panoramaAct, &QAction::triggered, this, &CMainWindow::showPanoWindow);
    connect(m_renderArea, &RenderArea::showPhotoLabelWindow, this, &CMainWindow::showPhotoLabelWindow);
    connect(this, &CMainWindow::visibleTracesChanged, this, &CMainWindow::selectTracePartOnPlan);
}

CPlanWindow *CMainWindow::planWindow() const
{
    return m_planWindow;
}

CPanoramaWindow *CMainWindow::panoramaWindow() const
{
    return m_panoWindow;
}

CPhotoLabelWindow *CMainWindow::photoLabelWindow() const
{
    return m_photoWindow;
}

// The index picks the place in windowRects: 1 for the plan, 2 for the panorama, 3 for the photo
// labels. The right and bottom of a QRect lie inside it, so the size needs the + 1: left 100 and
// right 499 give a width of 400.
void CMainWindow::placeSideWindow(QWidget *window, int rectIndex)
{
    const QRect &r = windowRects[rectIndex];
    window->resize(r.right() - r.left() + 1, r.bottom() - r.top() + 1);
    window->move(r.left(), r.top());
}

void CMainWindow::closePlanPanoramaPhotoWindows()
{
    const std::pair<QWidget *, int> windows[] = {{m_panoWindow, 2}, {m_planWindow, 1}, {m_photoWindow, 3}};
    // A window that was never opened is skipped, so its remembered place stays as it was.
    for (const auto &[window, index] : windows) {
        if (!window)
            continue;
        // The geometry has to be read before the window is destroyed. The - 1 undoes the + 1 of
        // placeSideWindow(): left 100 and width 400 are kept as right 499, which gives 400 again.
        const QRect frame = window->geometry();
        windowRects[index] = QRect(QPoint(frame.left(), frame.top()),
                                   QPoint(frame.left() + frame.width() - 1, frame.top() + frame.height() - 1));
        window->close();
        delete window;
    }
    // The kept time stamps belong to the radargram being closed. With the flags left set, the next
    // plan could select them, or an equal range would pass for one already sent.
    m_planPostponedSelection = false;
    m_planSelectionSent = false;
    if (m_planTimer)
        m_planTimer->stop();
    if (m_renderArea)
        m_renderArea->setPlanWindowOpen(false);
}

// --- plan ---

void CMainWindow::showPlanWindow()
{
    CApplication *app = vxApp();
    // The window is kept between calls, but its points and labels are rebuilt from the trace
    // headers each time, so calling this again refreshes an open plan.
    if (!m_planWindow) {
        m_planWindow = new CPlanWindow(*m_sideServices, this);
        placeSideWindow(m_planWindow, 1);
    }
    // Override cursors stack, so this call needs the restoreOverrideCursor() at the end. A return
    // added in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_planWindow->renderArea()->clearAll();
    // The smaller count is taken because it bounds the index into m_traceHeaders, both in the loop
    // and for the marker below.
    const int traces = qMin(app->m_traceCount, int(app->m_traceHeaders.size()));
    const LabelStore &labels = app->layerModel().labels();
    for (int t = 0; t < traces; ++t) {
        const GprTraceHeader &h = app->m_traceHeaders[size_t(t)];
        // The point must go in before its label: the label call has no coordinates and relies on
        // the last point added.
        m_planWindow->addPoint(double(h.x), double(h.y), h.time);
        const int id = h.labelId;
        if (id == 0)
            continue;
        // With two channels the limit is 3, so ids 1 to 3 are logged but not drawn and 4 is the
        // first label drawn. With one channel any id except 0 is drawn.
        app->writeDebugLog(QStringLiteral("LabelID=%1").arg(id), 2);
        // In two-channel files the first ids mark the channels' own start marks, not labels.
        if (app->m_channelCount < 2 || id > app->m_channelCount + 1)
            m_planWindow->addLabelAtLastPoint(QColor::fromRgb(labels.labelColor(id)), labels.labelText(id), id);
    }
    selectedAreasChangedSlot();
    m_planWindow->requestRescale();
    // selectTracePartOnPlan() sets this flag when a range arrives while no plan exists. Each
    // 64-bit time stamp is passed as two 32-bit halves, the low one first.
    if (m_planPostponedSelection) {
        app->writeDebugLog(QStringLiteral("Make postponed selection on plan"));
        m_planWindow->setSelection(int(quint32(m_planSelectionStart)), int(quint32(m_planSelectionStart >> 32)),
                                   int(quint32(m_planSelectionEnd)), int(quint32(m_planSelectionEnd >> 32)));
    } else {
        app->writeDebugLog(QStringLiteral("Clear selection on plan"));
        m_planWindow->clearSelection();
    }
    const int current = m_renderArea->currentTrace();
    if (current > 0 && current < traces) {
        const GprTraceHeader &h = app->m_traceHeaders[size_t(current)];
        m_planWindow->setMarker(double(h.x), double(h.y));
    }
    if (m_planWindow->isVisible())
        m_planWindow->renderArea()->requestFullRepaint();
    else
        m_planWindow->show();
    m_renderArea->setPlanWindowOpen(true);
    m_planTimer->start(1000);
    QApplication::restoreOverrideCursor();
}

// Turns a range of traces into time stamps, then selects it on the plan or keeps it for
// showPlanWindow(). Repeats are recognised by the stamps, not by the trace numbers.
void CMainWindow::selectTracePartOnPlan(int first, int last, bool select)
{
    CApplication *app = vxApp();
    // A range may run past the end: with 1000 traces, a last trace of 1200 becomes 999.
    if (last >= app->m_traceCount)
        last = app->m_traceCount - 1;
    quint64 start = 0;
    quint64 end = 0;
    const bool fetched = app->traceTimeStamp(start, first) && app->traceTimeStamp(end, last);
    if (!select || !fetched) {
        if (m_planWindow)
            m_planWindow->clearSelection();
        m_planPostponedSelection = false;
        // The same range shown again after the whole profile was visible is selected again.
        m_planSelectionSent = false;
        return;
    }
    if (m_planSelectionSent && start == m_planSelectionStart && end == m_planSelectionEnd)
        return;
    // The range is stored before the window is tested, so showPlanWindow() finds it if there is no
    // plan yet.
    m_planSelectionSent = true;
    m_planSelectionStart = start;
    m_planSelectionEnd = end;
    if (m_planWindow)
        m_planWindow->setSelection(int(quint32(start)), int(quint32(start >> 32)), int(quint32(end)),
                                   int(quint32(end >> 32)));
    else
        m_planPostponedSelection = true;
}

// --- panorama ---

void CMainWindow::showPanoWindow()
{
    CApplication *app = vxApp();
    if (!m_panoWindow) {
        // The file name and trace count are handed over only at creation, so the window has to be
        // destroyed when another radargram is opened.
        m_panoWindow = new CPanoramaWindow(*m_sideServices, app->panoramaFileName(), app->m_traceCount, this);
        connect(m_panoWindow, &CPanoramaWindow::updateRenderArea, this, &CMainWindow::updateRenderAreaSlot);
        placeSideWindow(m_panoWindow, 2);
    }
    m_panoWindow->show();
    // The view marks the part of the profile that the panorama shows while this is "1".
    if (CStatusTable *parameters = m_sideServices->viewParameters())
        parameters->setValue(CPanoramaWindow::kShownId, QStringLiteral("1"));
    // The repaint comes after the parameter is set, so that the view is drawn with the new value.
    m_renderArea->repaint();
}

// --- photo labels ---

void CMainWindow::showPhotoLabelWindow(int index)
{
    CApplication *app = vxApp();
    app->writeDebugLog(QStringLiteral("Show photo label %1").arg(index), 0);
    // The index is a position in m_photoIds, not a label id; one outside the list opens nothing.
    if (index < 0 || index >= app->m_photoIds.size())
        return;
    if (!m_photoWindow) {
        // The lambda holds a plain pointer, since a unique_ptr cannot be copied into it. The
        // services must therefore outlive the photo window.
        ViewerServices *services = m_sideServices.get();
        m_photoWindow = new CPhotoLabelWindow(
            *services, [services](int id) { return services->photoLabelImage(id); }, this);
        connect(m_photoWindow, &CPhotoLabelWindow::clearLabelNum, this, &CMainWindow::clearLabelNumSlot);
        connect(m_photoWindow, &CPhotoLabelWindow::changeSelectedLabelNum, m_renderArea,
                &RenderArea::changeSelectedLabelNum);
        placeSideWindow(m_photoWindow, 3);
    }
    const int id = app->m_photoIds.at(index);
    m_photoWindow->setLabel(id);
    m_photoWindow->show();
    ensureTraceVisible(app->photoLabelTrace(quint16(id)));
}
