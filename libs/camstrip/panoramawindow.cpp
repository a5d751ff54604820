/*
 * Draws the last image it was given unscaled from the top-left corner, passes key presses to an
 * owner widget, and leaves moving and sizing to the window system. A new image only schedules a
 * repaint; move and resize events both end in the same geometry signal.
 */
#include "panoramawindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {
constexpr int kGrip = 5; // pixels along the edges that size the frameless window
}

CPanoramaWindow::CPanoramaWindow(bool topmost, QWidget *owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | (topmost ? Qt::WindowStaysOnTopHint : Qt::Widget))
    , m_owner(owner)
{
    setObjectName(QStringLiteral("MyWnd"));
    setWindowTitle(QStringLiteral(" "));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt clears nothing behind an opaque widget, so paintEvent has to cover the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(100, 100);
    if (owner && owner->windowHandle()) {
        // winId() forces the native window into being; until then windowHandle() is null and no
        // transient parent could be set.
        winId();
        if (windowHandle())
            windowHandle()->setTransientParent(owner->windowHandle());
    }
}

void CPanoramaWindow::showImage(const QImage &image)
{
    m_image = image;
    update();
}

void CPanoramaWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_image.isNull()) {
        p.fillRect(rect(), palette().window());
        return;
    }
    p.drawImage(0, 0, m_image);
    // The right margin takes the full height, the bottom one only the image's width: a 200 x 100
    // image in a 300 x 150 window leaves 100 x 150 and 200 x 50.
    if (m_image.width() < width())
        p.fillRect(m_image.width(), 0, width() - m_image.width(), height(), Qt::white);
    if (m_image.height() < height())
        p.fillRect(0, m_image.height(), qMin(m_image.width(), width()), height() - m_image.height(), Qt::white);
}

void CPanoramaWindow::forwardKey(QKeyEvent *event)
{
    if (!m_owner)
        return;
    // The event queue owns and deletes a posted event, so it must be a heap copy.
    QCoreApplication::postEvent(m_owner, new QKeyEvent(event->type(), event->key(), event->modifiers(),
                                                       event->text(), event->isAutoRepeat(), event->count()));
    m_owner->activateWindow();
}

void CPanoramaWindow::keyPressEvent(QKeyEvent *event)
{
    forwardKey(event);
    QWidget::keyPressEvent(event);
}

void CPanoramaWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !windowHandle())
        return QWidget::mousePressEvent(event);
    // No caption: a press on the border sizes the window, anywhere else drags it.
    const QPoint p = event->position().toPoint();
    // Two edges can combine into a corner: in a 100 x 100 window, (2, 97) gives left and bottom.
    Qt::Edges edges;
    if (p.x() < kGrip)
        edges |= Qt::LeftEdge;
    if (p.x() >= width() - kGrip)
        edges |= Qt::RightEdge;
    if (p.y() < kGrip)
        edges |= Qt::TopEdge;
    if (p.y() >= height() - kGrip)
        edges |= Qt::BottomEdge;
    if (edges)
        windowHandle()->startSystemResize(edges);
    else
        windowHandle()->startSystemMove();
}

void CPanoramaWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    emit geometryReported(frameGeometry(), size());
}

void CPanoramaWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit geometryReported(frameGeometry(), size());
}
