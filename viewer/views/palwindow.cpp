/*
 * Runs the palette dialog: a scrolling list of palettes above three buttons that create, edit and
 * delete palette files. The channel's setting is the shared state: the list writes it on a press,
 * and the edit and delete slots read it back instead of asking the list. After a file changes,
 * refreshList() rebuilds the list, and paletteChanged tells the owner to read the setting or the
 * file again. setChannel() has to run before the dialog is shown for a channel other than 1.
 */
#include "palwindow.h"

#include "displayhost.h"
#include "paleditwindow.h"
#include "palettefolder.h"
#include "palrenderarea.h"
#include "paltable.h"
#include "settingsfile.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Naming the hints one by one gives a title bar with a close button but no context help button.
constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

CPalWindow::CPalWindow(DisplayHost *host, QWidget *parent)
    : QDialog(parent, kDialogFlags)
    , host(host)
{
    setWindowTitle(tr("Palette selection"));
    renderArea = new PalRenderArea(host);
    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    scrollArea = new QScrollArea;
    // The list sets its own width to fit its columns, so the scroll area must not resize it.
    scrollArea->setWidgetResizable(false);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // setWidget() makes the scroll area the owner of the list, which was built without a parent.
    scrollArea->setWidget(renderArea);
    mainLayout->addWidget(scrollArea);

    buttonLayout = new QHBoxLayout;
    createButton = new QPushButton(tr("Create"));
    createButton->setToolTip(tr("Create new palette"));
    editButton = new QPushButton(tr("Edit"));
    editButton->setToolTip(tr("Edit palette"));
    deleteButton = new QPushButton(tr("Delete"));
    deleteButton->setToolTip(tr("Delete palette"));
    buttonLayout->addWidget(createButton);
    buttonLayout->addWidget(editButton);
    buttonLayout->addWidget(deleteButton);
    mainLayout->addLayout(buttonLayout);

    connect(renderArea, &PalRenderArea::paletteChanged, this, &CPalWindow::paletteChangedSlot);
    connect(renderArea, &PalRenderArea::palDoubleClick, this, &CPalWindow::palDoubleClickSlot);
    connect(createButton, &QPushButton::clicked, this, &CPalWindow::createButtonClickedSlot);
    connect(editButton, &QPushButton::clicked, this, &CPalWindow::editButtonClickedSlot);
    connect(deleteButton, &QPushButton::clicked, this, &CPalWindow::deleteButtonClickedSlot);
    updateButtons();
}

void CPalWindow::setChannel(int c)
{
    channel = c;
    renderArea->setChannel(c);
    updateButtons();
}

void CPalWindow::updateButtons()
{
    // Asks the setting, not the marked column: a stored name whose file is gone still leaves both
    // buttons enabled.
    const bool any = !host->settings()->palette(channel).isEmpty();
    editButton->setEnabled(any);
    deleteButton->setEnabled(any);
}

void CPalWindow::refreshList()
{
    // reload() requests no repaint, and after an edit the width stays the same, so update() has to
    // follow.
    renderArea->reload();
    renderArea->update();
}

void CPalWindow::paletteChangedSlot()
{
    // The list has stored the new name before its signal, so the buttons follow the new choice.
    updateButtons();
    emit paletteChanged();
}

void CPalWindow::createButtonClickedSlot(bool)
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("New palette"), tr("Ehter a name of the new palette"),
                                               QLineEdit::Normal, QString(), &ok, kDialogFlags);
    if (!ok || name.isEmpty())
        return;
    // The suffix is added whatever was typed: "grey.cs" becomes "grey.cs.cs". The check and the
    // overwrite question below use this full name.
    const QString fileName = name + QStringLiteral(".cs");
    // The name is joined under the palette folder: one that could leave it is refused.
    if (!PaletteFolder::isSafeName(fileName)) {
        QMessageBox::critical(nullptr, tr("Error"), tr("Invalid palette name"));
        host->writeErrorLog(QStringLiteral("Invalid palette name: %1").arg(name));
        return;
    }
    const QString relative = PaletteFolder::relativePath(fileName);
    if (QFileInfo::exists(PaletteFolder::absolutePath(host->programFolder(), fileName))
        && QMessageBox::question(this, tr("Confirmation"), tr("Palette with this name already exists. Owerwrite?"),
                                 QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;
    if (!CPalTable::createDefault(relative, host->programFolder())) {
        QMessageBox::critical(nullptr, tr("Error"), tr("Cannot create palette"));
        host->writeErrorLog(QStringLiteral("Cannot create palette: %1").arg(relative));
        return;
    }
    // Read again before the editor opens, so the new palette is in the list even when the editor
    // is cancelled. The channel's setting is not touched: creating a palette does not choose it.
    refreshList();
    CPalEditWindow editor(host, relative, this);
    editor.resize(500, 220);
    if (editor.exec() == QDialog::Accepted)
        refreshList();
}

void CPalWindow::editButtonClickedSlot(bool)
{
    // After a double click this is the palette under the pointer, stored by the press that came
    // first.
    const QString name = host->settings()->palette(channel);
    if (name.isEmpty())
        return; // a double click on the no-palette column
    if (!PaletteFolder::isSafeName(name)) {
        host->writeErrorLog(QStringLiteral("Invalid palette name: %1").arg(name));
        return;
    }
    CPalEditWindow editor(host, PaletteFolder::relativePath(name), this);
    editor.resize(500, 220);
    if (editor.exec() == QDialog::Accepted) {
        // The name is unchanged but the colours in the file may not be, so the tables are built
        // anew and listeners are told as if another palette had been chosen.
        refreshList();
        emit paletteChanged();
    }
}

void CPalWindow::deleteButtonClickedSlot(bool)
{
    if (QMessageBox::question(this, tr("Confirmation"), tr("Do you really want to delete a selected palette?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const QString name = host->settings()->palette(channel);
    // This only builds a string. In the condition below the name check stands before remove(), so
    // a refused name never reaches the file system.
    const QString path = PaletteFolder::absolutePath(host->programFolder(), name);
    // A setting naming a file outside the palette folder is never followed.
    if (!PaletteFolder::isSafeName(name) || !QFile::remove(path)) {
        QMessageBox::critical(nullptr, tr("Error"), tr("Cannot delete palette"));
        host->writeErrorLog(QStringLiteral("Cannot delete palette: %1")
                                .arg(PaletteFolder::isSafeName(name) ? path : name));
        return;
    }
    // Cleared before the signal and the reload, since both lead to code that reads the setting.
    // The list then frames the grey column, and updateButtons() disables editing and deleting.
    host->settings()->setPalette(channel, QString());
    emit paletteChanged();
    refreshList();
    updateButtons();
}

void CPalWindow::palDoubleClickSlot()
{
    editButtonClickedSlot(false);
}

void CPalWindow::updateRenderAreaSlot()
{
    emit updateRenderArea();
}

void CPalWindow::closeEvent(QCloseEvent *event)
{
    host->writeDebugLog(QStringLiteral("Palette window close event"), 0);
    emit updateRenderArea();
    QDialog::closeEvent(event); // a close ends the modal run like Cancel
}
