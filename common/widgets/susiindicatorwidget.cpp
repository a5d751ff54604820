/*
 * Shows a short-lived pop-up for a backlight or pin change. showIndicator() stores the code,
 * paints at once and restarts the hide timer; paintEvent() decodes the stored code into bars or a
 * pin picture. The shown flag follows show() and hideTime(), so later changes reuse the window
 * that is already up.
 */
#include "susiindicatorwidget.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

SusiIndicatorWidget::SusiIndicatorWidget(std::function<int()> backlightLevel, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , backlightLevel(std::move(backlightLevel))
    , pin2Picture(QStringLiteral(":Images_VX_Main/SusiInd02.png"))
    , pin1Picture(QStringLiteral(":Images_VX_Main/SusiInd01.png"))
    , backlightPicture(QStringLiteral(":Images_VX_Main/SusiInd00.png"))
{
    hideTimer = new QTimer(this);
    hideTimer->setSingleShot(true);
    // A coarse timer may be off by 5 %, which is 100 ms at this delay.
    hideTimer->setTimerType(Qt::PreciseTimer);
    connect(hideTimer, &QTimer::timeout, this, &SusiIndicatorWidget::hideTime);

    // Painting straight onto the screen is left out: Qt 6 refuses to paint such a widget. The
    // translucent background alone gives the semi-transparent pop-up.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(kSize, kSize);
    if (const QScreen *s = screen()) {
        const QSize area = s->size();
        move((area.width() - kSize) / 2, (area.height() - kSize) / 2);
    }
}

int SusiIndicatorWidget::barCount(int level)
{
    // Both divisions round down: 50 gives 19 % and no bar, 51 gives 20 % and one, 254 gives 99 %
    // and four. Only 255 fills all five.
    const int percent = level * 100 / 255;
    return percent / 20;
}

void SusiIndicatorWidget::showIndicator(int value)
{
    lastValue = value;
    if (!shown) {
        shown = true;
        show();
    }
    repaint();
    // Starting a running timer begins its delay again, so it counts from the last change.
    hideTimer->start(kHideDelayMs);
}

void SusiIndicatorWidget::hideTime()
{
    hide();
    shown = false;
}

void SusiIndicatorWidget::keyPressEvent(QKeyEvent *event)
{
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
}

void SusiIndicatorWidget::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    const QPen initialPen = painter.pen();

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(64, 64, 64, 128));
    painter.drawRoundedRect(QRect(0, 0, w - 1, h - 1), 10, 10);

    if (lastValue == 0) {
        // The level is asked for at each paint, not stored with the code.
        const int level = backlightLevel ? backlightLevel() : 0;
        painter.drawPixmap(QRect(-15, 20, 150, 150), backlightPicture);
        // At a height of 200, g is 28 and the bars repeat every 38 rows: bar 1 starts at y = 162,
        // bar 5 at y = 10.
        const int g = (h - 60) / 5;
        const int filled = barCount(level);
        painter.setPen(initialPen);
        for (int i = 1; i <= 5; ++i) {
            painter.setBrush(i <= filled ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
            // 60 columns (120 to 179) and g rows with a one-pixel outline.
            painter.drawRect(120, h - i * (g + 10), 59, g - 1);
        }
        return;
    }

    // 0x101 is pin 1 at level 1; 0x1 is pin 1 at level 0, which gets the red cross.
    const int pin = lastValue & 0xFF;
    const int level = lastValue >> 8;
    if (pin == 1)
        painter.drawPixmap(15, 0, pin1Picture);
    else if (pin == 2)
        painter.drawPixmap(0, 0, pin2Picture);
    if (level == 0) {
        painter.setPen(QPen(QColor(255, 0, 0), 10));
        painter.drawLine(20, 20, w - 20, h - 20);
        painter.drawLine(20, h - 20, w - 20, 20);
    }
}
