/*
 * Wraps the palette drawing area in a dialog with two buttons. The area holds the edited table, so
 * the dialog only decides whether it is written before closing.
 */
#include "paleditwindow.h"

#include "paleditrenderarea.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CPalEditWindow::CPalEditWindow(DisplayHost *host, const QString &relativePath, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Palette editing"));
    // Created without a parent: adding it to the dialog's layout makes the dialog its owner, as
    // with the buttons below.
    renderArea = new PalEditRenderArea(host, relativePath);
    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(renderArea);
    buttonLayout = new QHBoxLayout;
    okButton = new QPushButton(tr("Ok"));
    cancelButton = new QPushButton(tr("Cancel"));
    buttonLayout->addStretch(10);
    buttonLayout->addWidget(okButton, 2);
    buttonLayout->addWidget(cancelButton, 2);
    mainLayout->addLayout(buttonLayout);
    connect(okButton, &QPushButton::clicked, this, &CPalEditWindow::okButtonClickedSlot);
    connect(cancelButton, &QPushButton::clicked, this, &CPalEditWindow::cancelButtonClickedSlot);
}

void CPalEditWindow::okButtonClickedSlot(bool)
{
    // Saved before accept, so the write has been tried by the time the caller's modal run returns.
    renderArea->savePalette();
    accept();
}

void CPalEditWindow::cancelButtonClickedSlot(bool)
{
    // Nothing to undo: the edits exist only in the drawing area's table.
    reject();
}

void CPalEditWindow::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event); // a close ends the modal run like Cancel
}
