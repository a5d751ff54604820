// The main window's working modes (energy analysis, layer detection, area selection), the layer
// and area tools, the layer reports, the alignment by a layer and the relays that keep the plan
// in step with the labels and areas.
#include "mainwindow.h"

#include "application.h"
#include "colorwidget.h"
#include "layermodel.h"
#include "layersreportsetupform.h"
#include "layerselectform.h"
#include "ldreportsetupform.h"
#include "maplink.h"
#include "planwindow.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "titledsliderwidget.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QToolBar>
#include <QToolTip>

namespace {
// These tools are unchecked together when detection is switched on or off and when the layer list
// runs empty. "ldMaxAct" is a modifier rather than a tool, so it is left out and keeps its check.
const char *const kLayerTools[] = {"ldAutoAct", "ldPenAct", "ldTrajectoryAct", "ldCutAct", "ldKernAct"};
// The limit is held by updateLayerActions, which disables adding once the list has this many rows:
// at 9 a layer can still be added, at 10 not. LDAddLayer itself does not count.
constexpr int kMaxLayers = 10;
constexpr QRgb kNoLayerColour = 0xFFC0C0C0;
} // namespace

// Needs the actions and option widgets to exist already, and must run once, since a second run
// would call each slot twice. The modes and tools use toggled, not triggered, so that setChecked
// from code runs their slots as a click does; the slots below rely on that.
void CMainWindow::connectLayerCommands()
{
    auto act = [this](const char *name) { return action(QLatin1String(name)); };
    connect(eaAct, &QAction::toggled, this, &CMainWindow::doEA);
    QSlider *sensitivity = m_eaSlider->slider;
    connect(sensitivity, &QSlider::valueChanged, this, &CMainWindow::eaTreshSliderChangedSlot);
    connect(sensitivity, &QSlider::sliderReleased, this, &CMainWindow::eaTreshSliderReleasedSlot);
    connect(sensitivity, &QSlider::sliderPressed, this, &CMainWindow::eaTreshSliderPressedSlot);
    connect(m_eaShow, &QCheckBox::stateChanged, this, &CMainWindow::eaShowChangedSlot);

    connect(detectLayersAct, &QAction::toggled, this, &CMainWindow::doDetectLayers);
    connect(act("ldAutoAct"), &QAction::toggled, this, &CMainWindow::setLDAuto);
    connect(act("ldPenAct"), &QAction::toggled, this, &CMainWindow::setLDPen);
    connect(act("ldTrajectoryAct"), &QAction::toggled, this, &CMainWindow::setLDTrajectory);
    connect(act("ldCutAct"), &QAction::toggled, this, &CMainWindow::setLDCut);
    connect(act("ldKernAct"), &QAction::toggled, this, &CMainWindow::doLDKern);
    connect(act("ldMaxAct"), &QAction::toggled, this, &CMainWindow::doLDMax);
    connect(act("ldAddAct"), &QAction::triggered, this, &CMainWindow::LDAddLayer);
    connect(act("ldRemoveAct"), &QAction::triggered, this, &CMainWindow::LDRemoveLayer);
    connect(m_ldBoundBox, &QComboBox::currentIndexChanged, this, &CMainWindow::LDBoundChangedSlot);
    connect(m_ldColor, &ColorWidget::colorChanged, this, &CMainWindow::LDColorChangedSlot);
    connect(m_ldTransparency->slider, &QSlider::valueChanged, this, &CMainWindow::transparencyChangedSlot);
    connect(m_renderArea, &RenderArea::layerColorChanged, this, &CMainWindow::layerColorChangedSlot);
    connect(m_renderArea, &RenderArea::prepareUndoLD, this, &CMainWindow::prepareUndoLDSlot);
    connect(act("ldCopyAct"), &QAction::triggered, this, &CMainWindow::doLDCopy);
    connect(act("ldPasteAct"), &QAction::triggered, this, &CMainWindow::doLDPaste);
    connect(act("ldReportAct"), &QAction::triggered, this, &CMainWindow::createLDReport);
    connect(act("ldReportExAct"), &QAction::triggered, this, &CMainWindow::createLDReportEx);
    connect(alignByLayerAct, &QAction::triggered, this, &CMainWindow::doAlignByLayer);

    connect(drawAreasAct, &QAction::toggled, this, &CMainWindow::doDrawAreas);
    connect(act("arDrawAct"), &QAction::toggled, this, &CMainWindow::setDrawArea);
    connect(act("arRemoveAct"), &QAction::toggled, this, &CMainWindow::setDeleteArea);
    connect(m_raColor, &ColorWidget::colorChanged, this, &CMainWindow::RAColorChangedSlot);
    connect(m_raTransparency->slider, &QSlider::valueChanged, this, &CMainWindow::transparencyRAChangedSlot);
    connect(m_renderArea, &RenderArea::selectedAreasChanged, this, &CMainWindow::selectedAreasChangedSlot);

    connect(m_renderArea, &RenderArea::newLabel, this, &CMainWindow::newLabelSlot);
    connect(m_renderArea, &RenderArea::changeLabel, this, &CMainWindow::changeLabelSlot);
    connect(m_renderArea, &RenderArea::deleteLabel, this, &CMainWindow::deleteLabelSlot);
}

// The view modes that show one channel count from 1 and the stores from 0: effective mode 2 gives
// channel 1. The result is -1 when no single channel is shown, so test it before using it as an
// index.
int CMainWindow::layerChannel() const
{
    return oneChannelShown() ? effectiveMode() - 1 : -1;
}

bool CMainWindow::shownChannelHasLayers() const
{
    const int c = layerChannel();
    // The channel is tested before the store is asked, so layerCount never gets -1 from here.
    return fileLoaded && c >= 0 && vxApp()->layerModel().layers().layerCount(c) > 0;
}

// The undo and redo actions are shared by two histories. This binds them to the layer edits,
// followRadargramUndo to the radargram, and whoever changes mode must call the right one. Redo is
// offered while the two indices differ; equal indices mean there is nothing to redo.
void CMainWindow::followLayerUndo()
{
    const LayerStore &layers = vxApp()->layerModel().layers();
    undoAct->setEnabled(layers.undoCounter() > 0);
    redoAct->setEnabled(layers.redoIndex() != layers.undoIndex());
}

void CMainWindow::followRadargramUndo()
{
    const CApplication *app = vxApp();
    undoAct->setEnabled(app->canUndo());
    redoAct->setEnabled(app->canRedo());
}

// --- the common steps of the three modes ---

void CMainWindow::switchModeTools(bool on, QToolBar *own, bool hideLayerBar, bool fileTransfers)
{
    // The channel views stay locked while a mode is on, so layerChannel cannot change under it
    // through them. Leaving the mode gives them back only to a radargram of more than one channel.
    const bool twoChannels = vxApp()->m_channelCount > 1;
    for (QAction *a : viewModeActs)
        a->setEnabled(twoChannels && !on);
    m_processingMenu->menuAction()->setEnabled(!on);
    for (QAction *a : {fullGuiAct, openAct, reloadAct})
        a->setEnabled(!on);
    // Energy analysis passes false here, so import and export stay as they were in that mode.
    if (fileTransfers) {
        importAct->setEnabled(!on);
        exportAct->setEnabled(!on);
    }
    own->setVisible(on);
    for (int i : {0, 1, 4, 2})
        m_toolBars[i]->setVisible(!on);
    // Layer detection passes false and leaves this bar as it is; the other two modes hide it on
    // entry and show it on exit.
    if (hideLayerBar)
        m_toolBars[3]->setVisible(!on);
}

// --- energy analysis ---

void CMainWindow::doEA(bool)
{
    // The action's own state is read, not the argument, so a nested run after an uncheck sees the
    // current state.
    const bool on = eaAct->isChecked();
    m_renderArea->setEnergyAnalysis(on);
    // The mode is read back because the view may not take it up; the tool bars change only after
    // it has.
    if (on && !m_renderArea->energyAnalysis()) {
        // Unchecking runs this slot again, which leaves the mode.
        eaAct->setChecked(false);
        return;
    }
    switchModeTools(on, m_toolBars[6], true, false);
    // Both entering and leaving put the box back to checked, and its signal turns the highlight on
    // again through eaShowChangedSlot.
    if (!m_eaShow->isChecked())
        m_eaShow->setChecked(true);
}

bool CMainWindow::sensitivityDragging() const
{
    return m_eaSlider->slider->isSliderDown();
}

void CMainWindow::showSensitivityTip(int value)
{
    QToolTip::showText(QCursor::pos(), QString::number(value) + QLatin1Char('%'), m_eaSlider->slider);
}

void CMainWindow::eaTreshSliderPressedSlot()
{
    showSensitivityTip(m_eaSlider->slider->value());
}

// Changes made without dragging, such as by keyboard, are applied at once. Sensitivity is the
// reverse of the threshold: a slider at 70 gives a threshold of 30.
void CMainWindow::eaTreshSliderChangedSlot(int value)
{
    if (sensitivityDragging()) {
        // The threshold follows on release: a new analysis picture for every step of a drag
        // would be far too slow.
        showSensitivityTip(value);
        return;
    }
    m_renderArea->setEnergyThreshold(100 - value);
    m_eaSlider->slider->setToolTip(QString::number(value) + QLatin1Char('%'));
}

void CMainWindow::eaTreshSliderReleasedSlot()
{
    // The drag only showed tips, so its final value is applied here, with the same reversal as in
    // eaTreshSliderChangedSlot.
    const int value = m_eaSlider->slider->value();
    m_renderArea->setEnergyThreshold(100 - value);
    m_eaSlider->slider->setToolTip(QString::number(value) + QLatin1Char('%'));
}

void CMainWindow::eaShowChangedSlot(int)
{
    m_renderArea->setEnergyHighlight(m_eaShow->isChecked());
}

// --- layer detection ---

void CMainWindow::doDetectLayers(bool)
{
    CApplication *app = vxApp();
    const bool on = detectLayersAct->isChecked();
    // On a refusal the uncheck runs this slot again with the mode off, so the outer call must not
    // go on and show the tools.
    if (!m_renderArea->setLDMode(on)) {
        detectLayersAct->setChecked(false);
        return;
    }
    switchModeTools(on, m_toolBars[5], false, true);
    if (on) {
        m_renderArea->setCurrentLayer(0);
        refreshLayerList(false);
    }
    // Each tool that was checked runs its own slot here, which switches it off in the view too. No
    // tool carries over into or out of the mode.
    for (const char *name : kLayerTools)
        action(QLatin1String(name))->setChecked(false);
    LayerStore &layers = app->layerModel().layers();
    // The layer undo is reset before followLayerUndo reads its counters; in the other order the
    // buttons would show the old state.
    layers.resetUndoLD();
    layers.cancelLayerPaste();
    if (on) {
        followLayerUndo();
    } else {
        followRadargramUndo();
        // Layers may have been added or removed in the mode, so whether alignment can be offered
        // is worked out anew on leaving.
        alignByLayerAct->setEnabled(shownChannelHasLayers());
    }
    placeCoordsWidgets();
}

void CMainWindow::setLDAuto(bool on)
{
    // The view can refuse the mode; unchecking then runs this slot once more with false.
    if (!m_renderArea->setLDAutoMode(on))
        action(QStringLiteral("ldAutoAct"))->setChecked(false);
}

void CMainWindow::setLDPen(bool on)
{
    m_renderArea->setPenMode(on);
}

void CMainWindow::setLDTrajectory(bool on)
{
    m_renderArea->setTrajectoryMode(on);
}

void CMainWindow::setLDCut(bool on)
{
    m_renderArea->setCutMode(on);
}

void CMainWindow::doLDKern(bool)
{
    m_renderArea->setKernMode(action(QStringLiteral("ldKernAct"))->isChecked());
}

void CMainWindow::doLDMax(bool)
{
    m_renderArea->setSnapToExtremum(action(QStringLiteral("ldMaxAct"))->isChecked());
}

// Rebuilds the list from the store. The box signals as it changes: clearing it reports -1, which
// LDBoundChangedSlot ignores, and the first row added becomes current and selects layer 0. With
// three layers, selectLast then moves on to index 2.
void CMainWindow::refreshLayerList(bool selectLast)
{
    m_ldBoundBox->clear();
    const int c = layerChannel();
    const int n = c >= 0 ? vxApp()->layerModel().layers().layerCount(c) : 0;
    // The rows read 1 to n while the store counts from 0: the row "3" is layer 2.
    for (int i = 1; i <= n; ++i)
        m_ldBoundBox->addItem(QString::number(i));
    if (n > 0)
        m_ldBoundBox->setCurrentIndex(selectLast ? n - 1 : 0);
    else
        m_ldColor->setColor(kNoLayerColour);
    // Must come last, as it counts the rows of the finished list.
    updateLayerActions();
}

void CMainWindow::updateLayerActions()
{
    // The count comes from the list box, not the store, so the list has to be refreshed before
    // this after layers are added or removed.
    const int n = m_ldBoundBox->count();
    auto act = [this](const char *name) { return action(QLatin1String(name)); };
    act("ldAddAct")->setEnabled(n < kMaxLayers);
    for (const char *name : {"ldRemoveAct", "ldAutoAct", "ldPenAct", "ldTrajectoryAct", "ldCutAct", "ldKernAct",
                             "ldReportExAct", "ldCopyAct"})
        act(name)->setEnabled(n > 0);
    // This report is offered for exactly two layers, while the extended one needs just one or
    // more.
    act("ldReportAct")->setEnabled(n == 2);
    m_ldColor->setSelectable(n > 0);
    // Pasting depends on a pending copy alone, so it can be offered even when the channel has no
    // layers.
    act("ldPasteAct")->setEnabled(vxApp()->layerModel().layers().copyPending());
    // Disabling an action does not uncheck it: without this a tool would stay active in the view
    // with no layer to work on.
    if (n == 0)
        for (const char *name : kLayerTools)
            act(name)->setChecked(false);
}

void CMainWindow::LDBoundChangedSlot(int)
{
    // The index is -1 while the list is cleared or empty.
    const int i = m_ldBoundBox->currentIndex();
    if (i < 0)
        return;
    LayerStore &layers = vxApp()->layerModel().layers();
    m_renderArea->setCurrentLayer(i);
    m_renderArea->update();
    m_ldColor->setColor(layers.layerColor(layerChannel(), i));
    // The undo steps do not outlive the choice of layer: choosing another row drops them and
    // brings the two buttons up to date.
    layers.resetUndoLD();
    followLayerUndo();
}

// The window's changed flag is not raised here; checkAndSaveModifications asks the layer store for
// its own changes.
void CMainWindow::LDColorChangedSlot()
{
    const int i = m_ldBoundBox->currentIndex();
    if (i < 0)
        return;
    vxApp()->layerModel().layers().setLayerColor(layerChannel(), i, m_ldColor->color());
    m_renderArea->update();
}

void CMainWindow::layerColorChangedSlot(int layer)
{
    // The colour box shows the current layer only, so a change to another layer just repaints the
    // view.
    if (layer == m_ldBoundBox->currentIndex())
        m_ldColor->setColor(vxApp()->layerModel().layers().layerColor(layerChannel(), layer));
    m_renderArea->update();
}

void CMainWindow::transparencyChangedSlot(int value)
{
    // The setting holds the complement of the slider: a transparency of 55 is stored as 200. It is
    // written before the repaint is requested.
    vxApp()->settings()->setValue(QStringLiteral("LDTransparency"), QString::number(255 - value));
    setTransparencyToolTip(m_ldTransparency, value);
    m_renderArea->update();
}

void CMainWindow::transparencyRAChangedSlot(int value)
{
    vxApp()->settings()->setValue(QStringLiteral("RATransparency"), QString::number(255 - value));
    setTransparencyToolTip(m_raTransparency, value);
    m_renderArea->update();
}

void CMainWindow::LDAddLayer()
{
    vxApp()->layerModel().layers().addLayer(layerChannel());
    // The last row is chosen: if the channel now has three layers, index 2 becomes current.
    refreshLayerList(true);
}

void CMainWindow::LDRemoveLayer()
{
    const int i = m_ldBoundBox->currentIndex();
    if (i < 0)
        return;
    if (QMessageBox::question(this, tr("Confirmation"), tr("Are you sure to delete a selected layer?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes)
        return;
    vxApp()->layerModel().layers().removeLayer(layerChannel(), i);
    refreshLayerList(false);
    // When the last layer goes, no row is chosen and LDBoundChangedSlot returns before its own
    // repaint, so one is requested here.
    m_renderArea->update();
}

// The view emits its signal in the same thread, so this runs to its end before the view continues
// past the emit.
void CMainWindow::prepareUndoLDSlot(int channel, int layer)
{
    vxApp()->layerModel().layers().prepareUndoLD(channel, layer);
    followLayerUndo();
}

void CMainWindow::doLDCopy()
{
    const int i = m_ldBoundBox->currentIndex();
    if (i < 0)
        return;
    vxApp()->layerModel().layers().copyLayer(layerChannel(), i);
    m_renderArea->update();
    // A copy now pending is what enables the paste action.
    updateLayerActions();
}

void CMainWindow::doLDPaste()
{
    LayerStore &layers = vxApp()->layerModel().layers();
    if (!layers.copyPending())
        return;
    layers.startLayerPaste(layerChannel());
    m_renderArea->update();
    updateLayerActions();
}

// --- reports ---

void CMainWindow::createLDReport()
{
    CApplication *app = vxApp();
    LayersReportSetupForm form(app->ldvSettings(), app->settings(), this);
    if (form.exec() == QDialog::Accepted)
        app->createLayersReport(layerChannel());
}

void CMainWindow::createLDReportEx()
{
    // The file name is asked before the report's options; cancelling either dialog ends the
    // command without a report.
    const QString name = QFileDialog::getSaveFileName(this, tr("Layers report saving"),
                                                      lastDirectory + QDir::separator() + QStringLiteral("*.xls"),
                                                      tr("Excel files (*.xls)"));
    if (name.isEmpty())
        return;
    CApplication *app = vxApp();
    LDReportSetupForm form(app->settings(), this);
    if (form.exec() == QDialog::Accepted)
        app->saveLayersReport(layerChannel(), name);
}

// --- alignment by a layer ---

void CMainWindow::doAlignByLayer(bool)
{
    // An enabled save action is taken as the sign of unsaved edits, and only then does the
    // question advise saving first.
    const QString text = saveAct->isEnabled()
                             ? tr("All data will be changed and you cannot undo this operation. It is recommended to "
                                  "save file before. Continue without saving?")
                             : tr("All data will be changed and you cannot undo this operation. Continue?");
    if (!askYesNo(text))
        return;
    CApplication *app = vxApp();
    const int c = layerChannel();
    LayerModel &model = app->layerModel();
    // The channel is tested first, since the store must not be asked about channel -1.
    if (c < 0 || model.layers().layerCount(c) < 1)
        return;
    // A single layer is used without asking; with two or more the user picks one, and cancelling
    // leaves the data untouched.
    int layer = 0;
    if (model.layers().layerCount(c) > 1) {
        LayerSelectForm form(model.layers(), c, this);
        if (form.exec() != QDialog::Accepted)
            return;
        layer = form.selectedLayer();
    }
    // The alignment empties the undo ring itself: nothing to take back.
    model.alignByLayer(c, layer);
    reapplyGainAndRefresh();
    setChangedFlag();
}

// --- area selection ---

void CMainWindow::doDrawAreas(bool)
{
    const bool on = drawAreasAct->isChecked();
    switchModeTools(on, m_toolBars[7], true, true);
    // Done on entry and on exit alike, so neither drawing nor deleting stays active in the view
    // across a switch.
    action(QStringLiteral("arDrawAct"))->setChecked(false);
    action(QStringLiteral("arRemoveAct"))->setChecked(false);
    if (on) {
        // Area edits have no undo here, and the radargram's must not be run from inside the mode;
        // leaving it restores the buttons from the radargram's history.
        undoAct->setEnabled(false);
        redoAct->setEnabled(false);
    } else {
        followRadargramUndo();
    }
}

void CMainWindow::setDrawArea(bool on)
{
    m_renderArea->setAreaMode(on);
}

void CMainWindow::setDeleteArea(bool on)
{
    m_renderArea->setAreaDeleteMode(on);
}

void CMainWindow::RAColorChangedSlot()
{
    m_renderArea->setAreaColor(m_raColor->color());
    m_renderArea->update();
}

// --- the plan in step with areas and labels ---

void CMainWindow::selectedAreasChangedSlot()
{
    if (!m_planWindow)
        return;
    CApplication *app = vxApp();
    // The plan's areas are rebuilt whole from the store on each change, so nothing has to be
    // matched with what it showed before. Both channels' areas go on the same plan.
    m_planWindow->clearAreas();
    const AreaStore &areas = app->layerModel().areas();
    for (int c = 0; c < 2; ++c) {
        for (const RaArea &area : areas.areas(c)) {
            // An area is placed at the trace in the middle of its outline: edges at 10 and 15 give
            // 25 / 2, trace 12. The sum is taken in 64 bits so that two large coordinates cannot
            // overflow.
            const QRect box = QPolygon(area.outline).boundingRect();
            // Truncated towards zero, as integer division does.
            const int centre = int((qint64(box.left()) + box.right()) / 2);
            // Both the trace count and the header list bound the index, as they are separate
            // values. An area centred outside the recording is left off the plan.
            if (centre < 0 || centre >= app->m_traceCount || centre >= int(app->m_traceHeaders.size()))
                continue;
            const GprTraceHeader &h = app->m_traceHeaders[size_t(centre)];
            // fromRgb drops the alpha of the fill colour, so the plan gets an opaque one.
            m_planWindow->addArea(double(h.x), double(h.y), area.description, QColor::fromRgb(area.fillColour));
        }
    }
}

// Serves both the view and the labels table. The trace's header must already hold the new label's
// id when this runs, because the plan is given that id.
void CMainWindow::newLabelSlot(int trace, const QColor &colour, const QString &text)
{
    CApplication *app = vxApp();
    if (trace < 0 || trace >= app->m_traceCount || trace >= int(app->m_traceHeaders.size()))
        return;
    const GprTraceHeader &h = app->m_traceHeaders[size_t(trace)];
    app->writeDebugLog(QStringLiteral("Label added on trace %1").arg(trace));
    if (m_planWindow)
        m_planWindow->addLabel(double(h.x), double(h.y), colour, text, h.labelId);
    // The map takes colours as blue-green-red.
    if (m_mapLink)
        m_mapLink->sendMapLabel(RadargramDocument::swapRedBlue(colour.rgb()), text, h.time);
    // Sent for every valid trace, whether or not a plan or a map is there to show the label.
    emit labelAddedOnTrace(trace, colour, text);
}

void CMainWindow::changeLabelSlot(int id, const QColor &colour, const QString &text)
{
    // The plan finds the label by the id newLabelSlot gave it, not by trace. The map link is told
    // nothing of changes or deletions here.
    if (m_planWindow)
        m_planWindow->changeLabel(id, colour, text);
}

void CMainWindow::deleteLabelSlot(int id)
{
    if (m_planWindow)
        m_planWindow->deleteLabel(id);
}
