/*
 * Paints the strip and its triangle, and leaves presses to the parent.
 */
#include "visarrow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

VisArrow::VisArrow(bool direction, QWidget *parent, bool mirrored)
    : QWidget(parent)
    , direction(direction)
    , mirrored(mirrored)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Qt does not clear the background first, so paintEvent has to cover the whole strip.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void VisArrow::setActive(bool on)
{
    active = on;
    update();
}

void VisArrow::mousePressEvent(QMouseEvent *event)
{
    // An ignored press travels on to the parent widget.
    event->ignore();
}

void VisArrow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor grey(192, 192, 192);
    p.setPen(grey);
    p.setBrush(grey);
    // The outline adds one pixel at the right and bottom, hence the reduction.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const int w = width();
    const int m = height() / 2;
    QPolygon triangle;
    // At 30 by 100 the corners are (6, 30), (24, 50) and (6, 70).
    if (pointsRight())
        triangle << QPoint(6, m - 20) << QPoint(w - 6, m) << QPoint(6, m + 20);
    else
        triangle << QPoint(w - 6, m - 20) << QPoint(6, m) << QPoint(w - 6, m + 20);
    const QColor colour = active ? QColor(0, 192, 0) : QColor(Qt::black);
    p.setPen(colour);
    p.setBrush(colour);
    p.drawPolygon(triangle);
}
