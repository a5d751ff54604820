/*
 * Edits a palette in memory and draws it as two bands. Painting and mouse presses share the
 * geometry from bands() and the same scaling from x to table position, so a press edits the key of
 * the colour drawn there. Changes stay in palTable until savePalette writes them.
 */
#include "paleditrenderarea.h"

#include "displayhost.h"
#include "paltable.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>

PalEditRenderArea::PalEditRenderArea(DisplayHost *host, const QString &relativePath, QWidget *parent)
    : QWidget(parent)
    , host(host)
    , palTable(std::make_unique<CPalTable>(relativePath, host->programFolder()))
{
}

// Defined here because unique_ptr needs the complete CPalTable to delete it, and the header only
// declares that class.
PalEditRenderArea::~PalEditRenderArea() = default;

bool PalEditRenderArea::savePalette()
{
    if (palTable->save())
        return true;
    host->writeErrorLog(QStringLiteral("Cannot save palette: %1").arg(palTable->relativePath()));
    return false;
}

PalEditRenderArea::Bands PalEditRenderArea::bands() const
{
    // Integer division throughout. At height 165, b is 48, the table band starts at 26 and the key
    // band at 90, leaving a gap of 16.
    const int b = (height() - 20) / 3;
    return {b, b / 3 + 10, b + 2 * b / 3 + 10};
}

int PalEditRenderArea::positionAt(const QPoint &pos) const
{
    const Bands g = bands();
    const int x = pos.x();
    const int y = pos.y();
    const bool inX = x > 10 && x < width() - 10;
    const bool inY = (y > g.tableTop && y < g.tableTop + g.b) || (y > g.keyTop && y < g.keyTop + g.b);
    if (!inX || !inY || width() <= 20)
        return -1;
    // At width 100, x = 50 gives 40 * 255 / 80 = 127. The width test above also keeps the divisor
    // positive.
    return (x - 10) * 255 / (width() - 20);
}

bool PalEditRenderArea::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip)
        return true; // the editor shows no tool tips
    return QWidget::event(e);
}

void PalEditRenderArea::mousePressEvent(QMouseEvent *e)
{
    const int p = positionAt(e->position().toPoint());
    if (p < 0)
        return;
    const QColor colour = QColorDialog::getColor(QColor::fromRgb(palTable->keyColorAt(p)), this, tr("Color selection"));
    // An invalid colour means the dialog was cancelled, so the key stays as it was.
    if (!colour.isValid())
        return;
    palTable->setKeyColor(p, colour.rgba());
    update();
}

void PalEditRenderArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const Bands g = bands();
    painter.fillRect(rect(), Qt::white);
    if (w > 20) {
        for (int x = 10; x <= w - 11; ++x) {
            const int p = (x - 10) * 255 / (w - 20);
            painter.setPen(QColor::fromRgb(palTable->color(p)));
            painter.drawLine(x, g.tableTop, x, g.tableTop + g.b);
            painter.setPen(QColor::fromRgb(palTable->keyColorAt(p)));
            painter.drawLine(x, g.keyTop, x, g.keyTop + g.b);
        }
    }
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect reaches one pixel past the rectangle's right and bottom, so
    // the frame ends on the last row of the colour lines.
    painter.drawRect(QRect(QPoint(10, g.tableTop), QPoint(w - 11, g.tableTop + g.b - 1)));
    painter.drawRect(QRect(QPoint(10, g.keyTop), QPoint(w - 11, g.keyTop + g.b - 1)));
}
