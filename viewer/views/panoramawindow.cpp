/*
 * Puts a PanoramaRenderArea into the picture dialog, connects the arrow buttons to its shifts and
 * passes its updateRenderArea signal on to the owner. The area does the fetching and keeps the
 * trace; this class adds only the shown flag, which it clears on closing.
 */
#include "panoramawindow.h"

#include "panoramarenderarea.h"
#include "programservices.h"
#include "statustable.h"

#include <QCloseEvent>
#include <QPushButton>

CPanoramaWindow::CPanoramaWindow(ProgramServices &services, const QString &panoramaFile, int traceCount,
                                 QWidget *parent, const QString &library)
    : PictureDialog(parent)
    , services(services)
{
    setWindowTitle(tr("Panorama"));
    area = new PanoramaRenderArea(services, panoramaFile, traceCount, library, this);
    setPictureWidget(area);
    connect(area, &PanoramaRenderArea::updateRenderArea, this, &CPanoramaWindow::updateRenderAreaSlot);
    // Connected to pressed, not clicked, so the picture moves as soon as the button goes down.
    connect(leftButton(), &QPushButton::pressed, this, &CPanoramaWindow::shiftLeft);
    connect(rightButton(), &QPushButton::pressed, this, &CPanoramaWindow::shiftRight);
}

void CPanoramaWindow::shiftLeft()
{
    area->shiftLeft();
}

void CPanoramaWindow::shiftRight()
{
    area->shiftRight();
}

void CPanoramaWindow::updateRenderAreaSlot()
{
    emit updateRenderArea();
}

void CPanoramaWindow::closeEvent(QCloseEvent *event)
{
    services.writeDebugLog(QStringLiteral("Pano window close event"), 0);
    // Cleared before the signal, so that a listener reading the table already finds "0".
    services.viewParameters()->setValue(kShownId, QStringLiteral("0"));
    emit updateRenderArea();
    PictureDialog::closeEvent(event);
}
