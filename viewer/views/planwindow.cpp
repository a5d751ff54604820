/*
 * Hosts one plan render area in a dialog without margins and passes calls on to it. setSelection
 * is the exception: it stores the four selection values and restarts a single-shot timer, and
 * selectTimerSlot hands over whatever was stored last.
 */
#include "planwindow.h"

#include "planrenderarea.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

CPlanWindow::CPlanWindow(ProgramServices &services, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Plan"));
    setAttribute(Qt::WA_NoSystemBackground);

    area = new PlanRenderArea(services, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(area);

    selectTimer = new QTimer(this);
    selectTimer->setSingleShot(true);
    connect(selectTimer, &QTimer::timeout, this, &CPlanWindow::selectTimerSlot);
}

void CPlanWindow::addPoint(double x, double y, const quint64 &id)
{
    area->addPoint(x, y, id);
}

void CPlanWindow::addLivePoint(double x, double y)
{
    // Live points come without a time stamp, so they are passed on with id 0.
    area->appendLivePoint(x, y, 0);
}

void CPlanWindow::addLabel(double x, double y, const QColor &colour, const QString &text, int id)
{
    area->addLabel(x, y, colour, text, id);
}

void CPlanWindow::addLabelAtLastPoint(const QColor &colour, const QString &text, int id)
{
    area->addLabelAtLastPoint(colour, text, id);
}

void CPlanWindow::changeLabel(int id, const QColor &colour, const QString &text)
{
    area->changeLabel(id, colour, text);
}

void CPlanWindow::deleteLabel(int id)
{
    area->deleteLabel(id);
}

void CPlanWindow::addArea(double x, double y, const QString &text, const QColor &colour)
{
    area->addArea(x, y, text, colour);
}

void CPlanWindow::clearAreas()
{
    area->clearAreas();
}

void CPlanWindow::requestRescale()
{
    area->requestRescale();
}

void CPlanWindow::setSelection(int startLow, int startHigh, int endLow, int endHigh)
{
    pendingStartLow = startLow;
    pendingStartHigh = startHigh;
    pendingEndLow = endLow;
    pendingEndHigh = endHigh;
    // Each call starts the wait again. Calls at 0, 100 and 250 ms lead to one selection, delivered
    // at 450 ms with the values of the third call.
    selectTimer->stop();
    selectTimer->start(kSelectionDelayMs);
}

void CPlanWindow::clearSelection()
{
    area->clearSelection();
}

void CPlanWindow::setMarker(double x, double y)
{
    area->setMarker(x, y);
}

void CPlanWindow::selectTimerSlot()
{
    area->setSelection(pendingStartLow, pendingStartHigh, pendingEndLow, pendingEndHigh);
}

void CPlanWindow::keyPressEvent(QKeyEvent *event)
{
    // With a parent the key goes there and QDialog never sees it, so Escape does not close the
    // plan through QDialog's own handling.
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
    else
        QDialog::keyPressEvent(event);
}
