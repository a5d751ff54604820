/*
 * Lays out one or two trace areas side by side, with a shift box below and a closing strip at the
 * right where wanted, and hands incoming traces to the area of their channel. User input, the
 * wheel and setShiftValue all change the spin box, whose valueChanged signal leads to setNewShift.
 * The owner learns of closing through hideVisir.
 */
#include "viswindow.h"

#include "displayhost.h"
#include "settingsfile.h"
#include "visarrow.h"
#include "visrenderarea.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

CVisWindow::CVisWindow(DisplayHost *host, QWidget *parent, bool shiftControls, bool windowMode, int channel)
    : QWidget(parent)
    , host(host)
    , shiftControls(shiftControls)
{
    if (windowMode) {
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
        setWindowTitle(tr("Trace window"));
    } else {
        setWindowFlags(shiftControls ? (Qt::FramelessWindowHint | Qt::Dialog) : Qt::FramelessWindowHint);
        // Only the embedded form gets the strip. In window mode `arrow` stays null, so later uses
        // test it first.
        arrow = new VisArrow(false, this, false);
    }
    setFocusPolicy(Qt::NoFocus);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    auto *areasRow = new QHBoxLayout;
    areasRow->setContentsMargins(0, 0, 0, 0);
    areasRow->setSpacing(0);

    // At least one area exists even when the host reports no channel, so `traceAreas[0]` can be
    // used without a test; the second one may be null.
    areaCount = qBound(1, host->channelCount(), 2);
    for (int i = 0; i < areaCount; ++i) {
        const int number = channel < 0 ? areaCount - i : channel + 1;
        traceAreas[i] = new VisRenderArea(host, number, this);
        areasRow->addWidget(traceAreas[i]);
    }
    if (areaCount >= 2) {
        // Linking both ways makes no loop, because setDistMode does not emit distModeChanged
        // itself.
        connect(traceAreas[0], &VisRenderArea::distModeChanged, traceAreas[1], &VisRenderArea::setDistMode);
        connect(traceAreas[1], &VisRenderArea::distModeChanged, traceAreas[0], &VisRenderArea::setDistMode);
    }
    inner->addLayout(areasRow);

    shiftEdit = new QSpinBox(this);
    shiftEdit->setObjectName(QStringLiteral("shiftEdit"));
    shiftEdit->setRange(0, 31);
    // Stays disabled until setShiftValue delivers a value and its maximum.
    shiftEdit->setEnabled(false);
    shiftEdit->setFocusPolicy(Qt::NoFocus);
    shiftLabel = new QLabel(tr("Shift"), this);
    shiftLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spacerLabel = new QLabel(this);
    spacerLabel->setMaximumHeight(25);
    if (shiftControls) {
        auto *shiftRow = new QHBoxLayout;
        shiftRow->setContentsMargins(2, 2, 2, 2);
        shiftRow->setSpacing(2);
        shiftRow->addWidget(spacerLabel);
        shiftRow->addWidget(shiftLabel);
        shiftRow->addWidget(shiftEdit);
        inner->addLayout(shiftRow);
    } else {
        // A child outside the layout would sit over the top left corner of the areas, so it is
        // hidden. The same holds below for the box and its label when there are no shift controls.
        spacerLabel->hide();
    }
    outer->addLayout(inner);
    if (arrow)
        outer->addWidget(arrow);
    if (host->channelCount() > 1 || !shiftControls) {
        shiftEdit->hide();
        shiftLabel->hide();
    }
    connect(shiftEdit, &QSpinBox::valueChanged, this, &CVisWindow::shiftValueChanged);
}

VisRenderArea *CVisWindow::traceArea(int channel) const
{
    // Channel 1 is index 0; the range test also keeps callers away from the unused second slot.
    return (channel >= 1 && channel <= areaCount) ? traceAreas[channel - 1] : nullptr;
}

void CVisWindow::setTraceData(const float *values, int count, int channel)
{
    if (VisRenderArea *area = traceArea(channel))
        area->setTraceData(values, count);
}

void CVisWindow::setTraceData(const QByteArray &datagram, int display)
{
    if (host->channelCount() < display)
        return;
    if (VisRenderArea *area = traceArea(display))
        area->setLiveTrace(datagram);
}

void CVisWindow::setShiftValue(int value, int maximum)
{
    shiftEdit->setEnabled(true);
    host->writeDebugLog(QStringLiteral("Set shift value to vis window: %1 (max=%2)").arg(value).arg(maximum), 0);
    shiftEdit->setMaximum(maximum);
    // A changed value emits valueChanged, so a shift set by the program goes out through
    // setNewShift just like one typed in.
    shiftEdit->setValue(value);
}

void CVisWindow::setChannelVisible(int channel, bool visible)
{
    VisRenderArea *area = traceArea(channel);
    if (!area)
        return;
    area->setVisible(visible);
    updateShiftVisibility();
}

void CVisWindow::updateShiftVisibility()
{
    if (!shiftControls)
        return;
    int shown = 0;
    // isVisibleTo(this) tells whether an area would show once this window does, so the count is
    // right even while the window is hidden.
    for (int i = 0; i < areaCount; ++i)
        shown += traceAreas[i]->isVisibleTo(this) ? 1 : 0;
    shiftLabel->setVisible(shown < 2);
    shiftEdit->setVisible(shown < 2);
}

void CVisWindow::adjustHeights(int top1, int height1, int top2, int height2)
{
    const std::array<int, 4> layout{top1, height1, top2, height2};
    if (layout == lastLayout)
        return;
    VisRenderArea *first = traceAreas[0];
    VisRenderArea *second = areaCount >= 2 ? traceAreas[1] : nullptr;
    if (second && first->isVisibleTo(this) && second->isVisibleTo(this)) {
        // -1 makes the area work out its own plot height. With `height1` = 200 the widget is
        // limited to 210 pixels, and paintEvent takes the 10 off again.
        first->plotHeight = -1;
        first->setMaximumHeight(height1 + 10);
        second->plotHeight = height2;
        second->plotTop = top2 - top1 - height1 - 10;
        second->update();
    } else {
        // With fewer than two areas shown the height limit from the paired layout has to go. Both
        // areas get the same height, so it does not matter which one is visible.
        first->setMaximumHeight(QWIDGETSIZE_MAX);
        first->plotHeight = height1;
        first->update();
        if (second) {
            second->plotHeight = height1;
            second->plotTop = -1;
            second->update();
        }
    }
    lastLayout = layout;
}

void CVisWindow::shiftValueChanged(int)
{
    host->writeDebugLog(QStringLiteral("Shift changed in vis window: %1").arg(shiftEdit->value()), 0);
    emit setNewShift(0, shiftEdit->value());
}

void CVisWindow::closeEvent(QCloseEvent *event)
{
    // close() from the strip arrives here just as a close by the window system does, so the owner
    // hears of both.
    emit hideVisir();
    event->accept();
}

void CVisWindow::mousePressEvent(QMouseEvent *event)
{
    // The right 30 pixels act as the close button, but only in the embedded form.
    if (arrow && event->position().x() > width() - 30)
        close();
}

void CVisWindow::wheelEvent(QWheelEvent *event)
{
    if (!host->settings()->susiInterface() || !wheelShifts)
        return;
    // A usual wheel notch reports 120, which gives 2; turns below 45 give 0 and do nothing. Only
    // the sign counts, so one event moves the shift by one.
    const int steps = event->angleDelta().y() / 45;
    if (steps > 0 && shiftEdit->value() < shiftEdit->maximum())
        shiftEdit->setValue(shiftEdit->value() + 1);
    else if (steps < 0 && shiftEdit->value() > shiftEdit->minimum())
        shiftEdit->setValue(shiftEdit->value() - 1);
}

void CVisWindow::keyPressEvent(QKeyEvent *event)
{
    // Keys go to the parent, so its shortcuts work while this view has them; without a parent the
    // default handling applies.
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
    else
        QWidget::keyPressEvent(event);
}
