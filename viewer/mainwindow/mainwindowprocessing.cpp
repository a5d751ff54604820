// The one-step processing commands of the main window: each stores one undo step, changes the
// samples of the channels in view through the application object, and then refreshes the view
// and marks the document changed. A step the application refuses marks nothing.
#include "mainwindow.h"

#include "application.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "signalignviswindow.h"
#include "stfiltwindow.h"
#include "subavsetupform.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>

namespace {

// The reference trace of the automatic equalization, counted from 1 (the application takes the
// last trace when there are fewer).
constexpr int kAutoReferenceTrace = 20;

} // namespace

// Needs the actions to exist already and must run only once: a second call would connect each
// action again, and one click would then run its command twice.
void CMainWindow::connectProcessingCommands()
{
    connect(subAvAct, &QAction::triggered, this, &CMainWindow::subtractAverage);
    connect(hilbertAct, &QAction::triggered, this, &CMainWindow::doHilbert);
    connect(apSintezAct, &QAction::triggered, this, &CMainWindow::doApSintez);
    connect(smoothAct, &QAction::triggered, this, &CMainWindow::doSmoothFilt);
    connect(subAvSetupAct, &QAction::triggered, this, &CMainWindow::subtractAverageSetup);
    connect(bandPassAct, &QAction::triggered, this, &CMainWindow::doBandPass);
    connect(alignAutoAct, &QAction::triggered, this, &CMainWindow::doAlignSignalAuto);
    connect(alignSemiAutoAct, &QAction::triggered, this, &CMainWindow::doAlignSignalSemiAuto);
    connect(startMacroAct, &QAction::triggered, this, &CMainWindow::startMacros);
    connect(endMacroAct, &QAction::triggered, this, &CMainWindow::endMacros);
    connect(playMacroAct, &QAction::triggered, this, &CMainWindow::playMacros);
    connect(saveMacroAct, &QAction::triggered, this, &CMainWindow::saveMacros);
    connect(loadMacroAct, &QAction::triggered, this, &CMainWindow::loadMacros);
    connect(viewMacroAct, &QAction::triggered, this, &CMainWindow::viewMacros);
}

// The settings are checked before the processing starts: with 100 traces a window of 99 passes and
// 100 is refused with a message.
void CMainWindow::subtractAverage()
{
    CApplication *app = vxApp();
    if (app->settings()->subAvWinSize() >= app->m_traceCount) {
        app->showMessage(QMessageBox::Critical, tr("Error"),
                         tr("Average subtraction window size is too large. Please correct it"));
        return;
    }
    if (!app->doProcessing(quintptr(winId()), 1, true))
        return;
    finishProcessingStep(true);
    SettingsFile *settings = app->settings();
    // The step stores the values themselves, for example "25;10", so a replay does not depend on
    // what the settings hold by then.
    recordMacroStep(0, QStringLiteral("%1;%2").arg(settings->subAvWinSize()).arg(settings->subAvAccuracy()));
}

// Runs processing 2 but is recorded as macro code 1, the code playMacros turns back into
// processing 2.
void CMainWindow::doHilbert()
{
    if (!vxApp()->doProcessing(quintptr(winId()), 2, true))
        return;
    finishProcessingStep(true);
    recordMacroStep(1, QString());
}

// Runs processing 0 and is recorded as macro code 2.
void CMainWindow::doApSintez()
{
    if (!vxApp()->doProcessing(quintptr(winId()), 0, true))
        return;
    finishProcessingStep(true);
    recordMacroStep(2, QString());
}

// Smoothing has its own call instead of a doProcessing number, and is recorded as macro code 4.
void CMainWindow::doSmoothFilt()
{
    if (!vxApp()->doSmoothing(true))
        return;
    finishProcessingStep(true);
    recordMacroStep(4, QString());
}

// Common end of the one-step commands. They call it only after the processing has succeeded, and
// before recording the macro step.
void CMainWindow::finishProcessingStep(bool changed)
{
    if (!changed)
        return;
    reapplyGainAndRefresh();
    setChangedFlag();
}

// A document with fewer than two channels gives 1 whatever view is stored. Otherwise the stored
// view is returned as it is and may lie outside 1..2, so callers that need a single channel must
// test the range.
int CMainWindow::channelInView() const
{
    const CApplication *app = vxApp();
    return app->m_channelCount < 2 ? 1 : app->m_shownChannel;
}

void CMainWindow::subtractAverageSetup()
{
    SubAvSetupForm form(vxApp()->m_traceCount, this);
    form.exec();
}

void CMainWindow::doBandPass()
{
    // The designer works on one channel, so views other than 1 and 2 do nothing. It takes the
    // channel counted from 0, hence the subtraction below.
    const int channel = channelInView();
    if (channel < 1 || channel > 2)
        return;
    CStFiltWindow designer(this, channel - 1);
    connect(&designer, &CStFiltWindow::updateRD, this, &CMainWindow::updateRDAfterProcessingSlot);
    connect(&designer, &CStFiltWindow::showProgressBar, this, &CMainWindow::showProgressBar);
    connect(&designer, &CStFiltWindow::hideProgressBar, this, &CMainWindow::hideProgressBar);
    connect(&designer, &CStFiltWindow::setProgressValue, this, &CMainWindow::setProgressValue);
    connect(&designer, &CStFiltWindow::newFilterAction, this, &CMainWindow::newBandPassFiltration);
    connect(&designer, &CStFiltWindow::undoSignal, this, &CMainWindow::bandPassUndo);
    // The signals are connected before this call so that progress reported during the calculation
    // reaches the main window. If there is no spectrum, the designer is not shown.
    if (!designer.calcSpectrum())
        return;
    designer.exec();
    CApplication *app = vxApp();
    // Filtering and undo can both happen while the designer is open, so the two actions are
    // brought up to date after it closes.
    undoAct->setEnabled(app->canUndo());
    redoAct->setEnabled(app->canRedo());
}

// The size arrives last but is stored third: 0.1, 0.3, 0.5, 1.5 and 32 become
// "0.1;0.3;32;0.5;1.5". playMacros and macroTexts read the fields by these positions, so all three
// must change together. The numbers are written with six significant digits, so 0.1234567 is
// stored as 0.123457.
void CMainWindow::newBandPassFiltration(double nf1, double nf2, double f1, double f2, int size)
{
    recordMacroStep(3, QStringLiteral("%1;%2;%3;%4;%5").arg(nf1).arg(nf2).arg(size).arg(f1).arg(f2));
}

// Keeps the macro in step with the designer: a filtration undone there is removed from the
// recording too.
void CMainWindow::bandPassUndo()
{
    dropLastMacroStep();
}

void CMainWindow::doAlignSignalAuto(bool)
{
    // Passes -1 where the semi-automatic command passes the sample picked by the user. Neither of
    // the two alignments is recorded in macros.
    if (vxApp()->equalizeSignals(kAutoReferenceTrace, -1, channelInView(), true)) {
        reapplyGainAndRefresh();
        setChangedFlag();
    }
}

// Only the menu bar and the toolbars are switched; the radargram itself is not touched.
void CMainWindow::setMainControlsEnabled(bool on)
{
    menuBar()->setEnabled(on);
    for (QToolBar *bar : m_toolBars)
        if (bar)
            bar->setEnabled(on);
}

void CMainWindow::doAlignSignalSemiAuto(bool)
{
    // Only one picker may be open at a time. The pointer is cleared in alignVisClosed, which makes
    // the next start possible.
    if (m_alignPicker)
        return;
    const int channel = channelInView();
    if (channel < 1 || channel > 2)
        return;
    const int trace = m_renderArea->currentTrace();
    m_alignPicker = new CSignAlignVisWindow(channel - 1, trace, this);
    connect(m_alignPicker, &CSignAlignVisWindow::setSample, this, &CMainWindow::selectSampleOnRD);
    connect(m_alignPicker, &CSignAlignVisWindow::setTrace, this, &CMainWindow::selectTraceOnRD);
    connect(m_alignPicker, &CSignAlignVisWindow::windowClosed, this, &CMainWindow::alignVisClosed);
    m_renderArea->selectTrace(trace);
    // currentTrace may give a negative number; there is then nothing to scroll to.
    if (trace >= 0)
        ensureTraceVisible(trace);
    // The picker is shown without blocking, so this method returns while it is still open. The
    // menus and toolbars stay off until alignVisClosed turns them on again.
    setMainControlsEnabled(false);
    m_alignPicker->show();
}

// Ends what doAlignSignalSemiAuto began. Only result 1 changes samples; the cleanup below runs for
// every result, otherwise the menus and toolbars would stay disabled. The picker counts traces
// from 0 and equalizeSignals from 1, so trace 0 is passed as 1.
void CMainWindow::alignVisClosed(int trace, int sample, int result)
{
    if (result == 1 && vxApp()->equalizeSignals(trace + 1, sample, channelInView(), true)) {
        reapplyGainAndRefresh();
        setChangedFlag();
    }
    if (m_alignPicker) {
        // The picker is still inside its own accept or reject: deleted once it has returned.
        m_alignPicker->deleteLater();
        // Cleared at once, not when the deletion happens, so that a new picker can be opened
        // straight away.
        m_alignPicker = nullptr;
    }
    // Takes the picker's marks off the radargram: -1 stands for no sample and no trace.
    m_renderArea->setSelectedSample(-1);
    m_renderArea->selectTrace(-1);
    setMainControlsEnabled(true);
}
