/*
 * The setters store a pair of values, choose the text form and request a repaint; text() builds
 * the string when painting needs it. clearText() only hides the text, so the values and the last
 * form remain.
 */
#include "coordswidget.h"

#include <QPainter>

CoordsWidget::CoordsWidget(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void CoordsWidget::setDistanceDepth(int distanceMm, double depthM)
{
    distance = distanceMm;
    depth = depthM;
    shown = true;
    geographic = false;
    update();
}

void CoordsWidget::setLatLon(double lat, double lon)
{
    latitude = lat;
    longitude = lon;
    shown = true;
    geographic = true;
    update();
}

void CoordsWidget::clearText()
{
    shown = false;
    update();
}

QString CoordsWidget::text() const
{
    if (!shown)
        return QString();
    // QString::number formats in the C locale whatever the user's locale.
    if (geographic)
        return QStringLiteral("%1 %2").arg(QString::number(latitude, 'f', 6), QString::number(longitude, 'f', 6));
    // 1250 mm and 0.4 m give "x=1.25 h=0.40".
    return QStringLiteral("x=%1 h=%2").arg(QString::number(distance / 1000.0, 'f', 2), QString::number(depth, 'f', 2));
}

void CoordsWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    // The pen adds a pixel at the right and bottom, hence the minus one: a width of 100 fills
    // columns 0 to 99.
    p.drawRect(0, 0, width() - 1, height() - 1);
    if (shown)
        p.drawText(rect(), Qt::AlignCenter, text());
}
