// The one-step processing commands of the main window: each stores one undo step, changes the
// samples of the channels in view through the application object, and then refreshes the view
// and marks the document changed. A step the application refuses marks nothing.
#include "mainwindow.h"

#include "application.h"
#include "settingsfile.h"

#include <QMessageBox>

void CMainWindow::subtractAverage()
{
    CApplication *app = vxApp();
    if (app->settings()->subAvWinSize() >= app->m_traceCount) {
        app->showMessage(QMessageBox::Critical, tr("Error"),
                         tr("Average subtraction window size is too large. Please correct it"));
        return;
    }
    finishProcessingStep(app->doProcessing(quintptr(winId()), 1, true));
}

void CMainWindow::doHilbert()
{
    finishProcessingStep(vxApp()->doProcessing(quintptr(winId()), 2, true));
}

void CMainWindow::doApSintez()
{
    finishProcessingStep(vxApp()->doProcessing(quintptr(winId()), 0, true));
}

void CMainWindow::doSmoothFilt()
{
    finishProcessingStep(vxApp()->doSmoothing(true));
}

void CMainWindow::finishProcessingStep(bool changed)
{
    if (!changed)
        return;
    reapplyGainAndRefresh();
    setChangedFlag();
}
