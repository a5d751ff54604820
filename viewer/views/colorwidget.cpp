/*
 * Paints the swatch as the solid background of an empty scene; setColor() alone emits nothing, so
 * colorChanged() goes out only for a colour accepted in the dialog, and a cancelled dialog changes
 * nothing.
 */
#include "colorwidget.h"

#include <QColorDialog>
#include <QGraphicsScene>
#include <QMouseEvent>

ColorWidget::ColorWidget(QWidget *parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
{
    setScene(m_scene);
    show();
}

void ColorWidget::setColor(QRgb colour)
{
    m_scene->setBackgroundBrush(QBrush(QColor::fromRgb(colour), Qt::SolidPattern));
    m_colour = colour;
}

void ColorWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selectable)
        return;
    const QColor c = QColorDialog::getColor(QColor::fromRgb(m_colour), this, tr("Color selection"));
    if (!c.isValid())
        return;
    setColor(c.rgb());
    emit colorChanged();
}
