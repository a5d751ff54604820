/*
 * Draws the palettes as vertical colour strips side by side and turns a mouse press on a strip
 * into the channel's palette setting. reload() fills names and tables in step, so one index serves
 * the column, the file name and the colour table. columnAt() turns a widget point into that index
 * for the tooltip, the press and the double click. The settings file holds the choice; marked is
 * only the column found for it.
 */
#include "palrenderarea.h"

#include "displayhost.h"
#include "palettefolder.h"
#include "paltable.h"
#include "settingsfile.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

PalRenderArea::PalRenderArea(DisplayHost *host, QWidget *parent)
    : QWidget(parent)
    , host(host)
{
    reload();
}

PalRenderArea::~PalRenderArea() = default;

void PalRenderArea::reload()
{
    tables.clear();
    names = PaletteFolder::list(host->programFolder());
    if (names.isEmpty()) {
        host->writeDebugLog(QStringLiteral("No palettes found"), 0);
    } else {
        host->writeDebugLog(QStringLiteral("Palettes found:"), 0);
        for (const QString &name : std::as_const(names)) {
            host->writeDebugLog(name, 0);
            tables.push_back(std::make_unique<CPalTable>(PaletteFolder::relativePath(name), host->programFolder()));
        }
    }
    // Columns start 10 pixels in and repeat every 60, so two palettes and the grey column need 190
    // pixels.
    resize(60 * int(names.size()) + 70, 165);
    markChannelPalette();
}

void PalRenderArea::markChannelPalette()
{
    paletteName = host->settings()->palette(channel);
    // A stored name that is not in the list gives -1, which paintEvent() frames as the grey
    // column.
    marked = int(names.indexOf(paletteName));
}

void PalRenderArea::setChannel(int c)
{
    channel = c;
    markChannelPalette();
    update();
}

int PalRenderArea::columnAt(const QPoint &pos) const
{
    const int x = pos.x() - 10;
    // A point at x 75 becomes 65: column 1, 5 pixels in. Remainders 51 to 59 are the gap between
    // two columns.
    if (x < 0 || x % 60 > 50 || pos.y() < 10 || pos.y() > height() - 10)
        return -1;
    const int column = x / 60;
    return column <= names.size() ? column : -1;
}

bool PalRenderArea::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(e);
        const int column = columnAt(help->pos());
        if (column < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), column < names.size() ? names[column] : tr("No palette"), this);
        return true;
    }
    return QWidget::event(e);
}

void PalRenderArea::mousePressEvent(QMouseEvent *e)
{
    const int column = columnAt(e->position().toPoint());
    if (column < 0)
        return;
    paletteName = column < names.size() ? names[column] : QString();
    // Stored before the signal, because the dialog's slot reads the setting again.
    host->settings()->setPalette(channel, paletteName);
    marked = column < names.size() ? column : -1;
    update();
    emit paletteChanged();
}

void PalRenderArea::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Qt delivers the first press ahead of the double click, so this column is already the
    // channel's palette.
    if (columnAt(e->position().toPoint()) >= 0)
        emit palDoubleClick();
}

void PalRenderArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int rows = height() - 25;
    const int n = int(names.size());
    for (int i = 0; i <= n; ++i) {
        const int x = 60 * i + 10;
        for (int j = 0; j < rows; ++j) {
            QColor c;
            // At height 165 there are 140 rows: row 0 shows entry 255 and row 139 entry 2, so high
            // entries are at the top.
            if (i < n)
                c = QColor::fromRgb(tables[i]->color(255 - j * 255 / rows));
            else {
                const int g = int(255.0 - double(j) * 255.0 / rows);
                c = QColor(g, g, g);
            }
            p.setPen(c);
            p.drawLine(x, j + 10, x + 50, j + 10);
        }
        p.setBrush(Qt::NoBrush);
        if (i == (marked < 0 ? n : marked))
            p.setPen(QPen(QColor(255, 0, 0), 3));
        else
            p.setPen(Qt::black);
        p.drawRect(QRect(QPoint(x, 10), QPoint(x + 49, height() - 16)));
    }
}
