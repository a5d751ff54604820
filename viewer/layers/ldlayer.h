#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

// One layer of a channel: a boundary sample per trace (-1 where the trace has none), the
// permittivity of the material below the boundary, a drawing colour (QRgb, 0xAARRGGBB; only the
// red, green and blue bytes carry meaning) and a free-text description.
struct LdLayer
{
    QVector<qint32> points;
    double permittivity = 0.0;
    quint32 colour = 0;
    QString description;
};
