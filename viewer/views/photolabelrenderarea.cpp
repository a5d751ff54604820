#include "photolabelrenderarea.h"

#include <QMouseEvent>
#include <QPainter>

PhotoLabelRenderArea::PhotoLabelRenderArea(ImageSource source, QWidget *parent)
    : QWidget(parent)
    , source(std::move(source))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PhotoLabelRenderArea::setLabel(int id)
{
    if (!photo)
        photo.emplace();
    const QImage image = source ? source(id) : QImage();
    if (image.isNull())
        photo->fill(Qt::black); // a pixmap that never held a picture stays empty
    else
        photo->convertFromImage(image);
    update();
}

void PhotoLabelRenderArea::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
}

void PhotoLabelRenderArea::paintEvent(QPaintEvent *)
{
    // The widget paints every pixel itself: where there is no picture to stretch (no label
    // shown yet, or a label without a picture), black, never what lay there before.
    QPainter painter(this);
    if (!photo || photo->isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawPixmap(rect(), *photo);
}
