// The main window's label commands.
#include "mainwindow.h"

#include "application.h"
#include "labelstableform.h"
#include "layermodel.h"

void CMainWindow::showLabelsTable()
{
    CApplication *app = vxApp();
    LabelStore &labels = app->layerModel().labels();
    LabelsTableForm form(labels, *app, this);
    connect(&form, &LabelsTableForm::updateRD, this, &CMainWindow::updateRenderAreaSlot);
    connect(&form, &LabelsTableForm::rdChanged, this, &CMainWindow::setChangedFlag);
    connect(&form, &LabelsTableForm::goToTrace, this, &CMainWindow::goToTraceSlot);
    connect(&form, &LabelsTableForm::newLabel, this, &CMainWindow::newLabelSlot);
    connect(&form, &LabelsTableForm::changeLabel, this, &CMainWindow::changeLabelSlot);
    connect(&form, &LabelsTableForm::deleteLabel, this, &CMainWindow::deleteLabelSlot);
    form.exec();
    // The row chosen in the table is no longer marked in the view.
    labels.setSelectedLabelId(-1);
    updateRenderAreaSlot();
}
