#pragma once

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

// A vertical line of a one-pixel pen, drawn as the pixels drawLine covers (both ends included)
// in pieces of at most 64 rows. Qt hands a fill of more rows than that to its thread pool and
// waits for it, which on a busy machine costs a hundred times the line itself; a radargram
// view draws thousands of such lines for the layer fills. Where the pieces could differ from
// drawLine's pixels (a wider or patterned pen, antialiasing, a scaling transform) drawLine draws.
inline void drawThinVerticalLine(QPainter &p, int x, int y0, int y1)
{
    const QPen &pen = p.pen();
    const QTransform &t = p.deviceTransform();
    const bool plain = pen.style() == Qt::SolidLine && pen.widthF() <= 1.0 && pen.brush().style() == Qt::SolidPattern
                       && !p.testRenderHint(QPainter::Antialiasing) && t.type() <= QTransform::TxTranslate
                       && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
    if (!plain) {
        p.drawLine(x, y0, x, y1);
        return;
    }
    constexpr int kRows = 64;
    const QColor colour = pen.color();
    for (int top = std::min(y0, y1), bottom = std::max(y0, y1); top <= bottom; top += kRows)
        p.fillRect(QRect(x, top, 1, std::min(kRows, bottom - top + 1)), colour);
}
