/*
 * Shows a channel's palette as a strip with its file name as the tool tip. The name, not the
 * table, decides what is shown: while it is empty the strip is grey, even if a table is still
 * held.
 */
#include "palindicator.h"

#include "displayhost.h"
#include "paltable.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

CPalIndicator::CPalIndicator(DisplayHost *host, QWidget *parent)
    : QWidget(parent)
    , host(host)
{
}

CPalIndicator::~CPalIndicator() = default;

void CPalIndicator::setPalette(const QString &relativePath)
{
    if (relativePath.isEmpty()) {
        name.clear();
    } else {
        name = QFileInfo(relativePath).fileName();
        // Each call with a path builds a new table, even for the path already shown.
        palTable = std::make_unique<CPalTable>(relativePath, host->programFolder());
    }
    update();
}

QString CPalIndicator::toolTipText() const
{
    return name.isEmpty() ? tr("No palette") : name;
}

bool CPalIndicator::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), toolTipText(), this);
        return true;
    }
    return QWidget::event(e);
}

void CPalIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    const bool coloured = !name.isEmpty() && palTable;
    for (int x = 0; x < w; ++x) {
        // Runs from 255 down and stays within 0 to 255, as x is below w: at width 100, x = 99
        // gives 2.
        const int c = int(255.0 - double(x) * 255.0 / w);
        p.setPen(coloured ? QColor::fromRgb(palTable->color(c)) : QColor(c, c, c));
        p.drawLine(x, 1, x, h - 3);
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(0, 1), QPoint(w - 2, h - 3)));
}
