/*
 * Passes ids to the render area, turns the two arrow buttons into a signal carrying -1 or 1, and
 * forwards shortcut events to the parent widget.
 */
#include "photolabelwindow.h"

#include "programservices.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>

CPhotoLabelWindow::CPhotoLabelWindow(ProgramServices &services, PhotoLabelRenderArea::ImageSource source,
                                     QWidget *parent)
    : PictureDialog(parent)
    , services(services)
{
    setWindowTitle(tr("Photo label"));
    area = new PhotoLabelRenderArea(std::move(source), this);
    setPictureWidget(area);
    connect(leftButton(), &QPushButton::pressed, this, &CPhotoLabelWindow::shiftLeft);
    connect(rightButton(), &QPushButton::pressed, this, &CPhotoLabelWindow::shiftRight);
}

void CPhotoLabelWindow::setLabel(int id)
{
    area->setLabel(id);
}

void CPhotoLabelWindow::shiftLeft()
{
    emit changeSelectedLabelNum(-1);
}

void CPhotoLabelWindow::shiftRight()
{
    emit changeSelectedLabelNum(1);
}

bool CPhotoLabelWindow::event(QEvent *event)
{
    // Returns true whatever the parent did with the event, so the dialog never handles a shortcut
    // itself; without a parent the event takes the usual way.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::Shortcut) && parentWidget()) {
        QCoreApplication::sendEvent(parentWidget(), event);
        return true;
    }
    return PictureDialog::event(event);
}

void CPhotoLabelWindow::closeEvent(QCloseEvent *event)
{
    services.writeDebugLog(QStringLiteral("Photo label window close event"), 0);
    // Sent on a close event before the base class handles it, so receivers are told while the
    // dialog is still open.
    emit clearLabelNum();
    PictureDialog::closeEvent(event);
}
