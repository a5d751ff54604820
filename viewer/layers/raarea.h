#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QtGlobal>

// One area of a channel: a polygon in radargram coordinates (x = trace, y = sample), closed
// implicitly. The outline is a plain point list so that this module stays free of QtGui; a
// QPolygon converts to and from it directly.
struct RaArea
{
    QList<QPoint> outline;
    quint32 borderColour = 0; // QRgb 0xAARRGGBB
    quint32 fillColour = 0;   // QRgb 0xAARRGGBB
    bool filled = true;
    qint8 reservedValue = 0;  // kept and stored, not otherwise used
    bool reservedFlag = false; // kept and stored, not otherwise used
    QString description;

    bool operator==(const RaArea &other) const = default;
};
