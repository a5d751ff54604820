/*
 * Draws one channel's trace as a curve with a time or depth scale beside it. Samples arrive by
 * setTraceData, which repaints at once, or by setLiveTrace, which leaves the repaint to the timer.
 * Both measure `peak` afresh, and paintEvent scales the curve by it. paintEvent works from the
 * fields as they stand, so a setter changes state and asks for an update.
 */
#include "visrenderarea.h"

#include "livetrace.h"

#include "displayhost.h"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <functional>

VisRenderArea::VisRenderArea(DisplayHost *host, int channelNumber, QWidget *parent)
    : QWidget(parent)
    , channelNumber(channelNumber)
    , host(host)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Qt does not clear the widget before an opaque paint, so paintEvent has to cover all of it;
    // its white rectangle does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    updateTimer = new QTimer(this);
    updateTimer->setInterval(200);
    connect(updateTimer, &QTimer::timeout, this, &VisRenderArea::updateTimerTimeout);
    updateTimer->start();
}

void VisRenderArea::setTraceData(const float *values, int count)
{
    peak = 0.f;
    hasData = true;
    // A negative count gives an empty trace. `hasData` is still set, so the widget then shows "No
    // signal".
    trace.assign(values, values + qMax(0, count));
    for (float v : trace)
        peak = std::max(peak, std::fabs(v));
    update();
}

void VisRenderArea::setLiveTrace(const QByteArray &datagram)
{
    peak = 0.f;
    hasData = true;
    const int n = LiveTrace::sampleCount(datagram);
    trace.resize(n);
    for (int d = 0; d < n; ++d) {
        trace[d] = LiveTrace::sample(datagram, d);
        peak = std::max(peak, std::fabs(trace[d]));
    }
    newData = true;
}

void VisRenderArea::setSelectedSample(int sample)
{
    selectedSample = sample;
    update();
}

void VisRenderArea::setDistMode(bool on)
{
    distMode = on;
    update();
}

void VisRenderArea::updateTimerTimeout()
{
    // Several datagrams between two ticks end in a single repaint, which shows the last one.
    if (newData)
        update();
    newData = false;
}

void VisRenderArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int width = this->width();
    const int height = this->height();
    // The 60 pixels kept free hold the margins and the scale. At a width of 260, `w` is 200 and
    // the zero line lies at x = 110, so the peak reaches x = 10 or x = 210.
    const int w = width - 60;
    const int half = w / 2;
    const int quarter = w / 4;
    // Zero or less in `plotTop` or `plotHeight` means automatic: start at the top edge and leave
    // 10 pixels below.
    const int top = plotTop > 0 ? plotTop : 0;
    const int h = plotHeight > 0 ? plotHeight : height - top - 10;
    // The radargram's trace length sets the vertical scale; a live trace without a radargram
    // uses its own length.
    int n = host->sampleCount();
    if (n <= 0)
        n = int(trace.size());

    p.setPen(showFrame ? Qt::black : Qt::white);
    p.setBrush(Qt::white);
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    p.setPen(QColor(64, 64, 64));
    p.drawLine(half + 10, top, half + 10, top + h);
    p.drawLine(quarter + 10, top, quarter + half + 10, top);

    if (!hasData)
        return;

    p.setPen(QColor(0, 0, 255));
    if (peak > 0.f) {
        if (showFrame)
            p.drawText(QRect(0, 0, width, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("  %1").arg(double(peak)));
        if (showCaption) {
            p.save();
            // After this turn x runs up the widget and y runs to the right, hence the negative x
            // range in the caption's rectangle.
            p.rotate(-90);
            p.drawText(QRect(QPoint(-height, 5), QPoint(-1, width + 4)), Qt::AlignHCenter | Qt::AlignTop,
                       tr("Channel %1 (%2)").arg(channelNumber).arg(host->antennaName(channelNumber)));
            p.restore();
        }
    } else {
        p.drawText(QRect(QPoint(0, 0), QPoint(width - 1, 19)), Qt::AlignLeft | Qt::AlignVCenter, tr("No signal"));
    }

    p.setPen(Qt::black);
    // A flat trace has no peak to divide by; scale 0 draws it as a straight line on the zero line.
    const double xScale = peak > 0.f ? double(half) / peak : 0.0;
    const double yScale = n > 0 ? double(h) / n : 0.0;
    const int points = qMin(n, int(trace.size()));
    QPoint previous;
    for (int i = 0; i < points; ++i) {
        const QPoint pt(int(trace[i] * xScale + 10 + half), int(i * yScale + top));
        if (i > 0)
            p.drawLine(previous, pt);
        previous = pt;
    }

    p.setPen(QColor(0, 0, 255));
    p.drawLine(width - 10, top, width - 10, top + h);

    const int tall = host->channelTall(channelNumber, true);
    // Without a positive permittivity there is no depth to show (and no infinite one to divide).
    if (depth == 0.0 && tall != 0 && host->permittivity() > 0.0) {
        // The time range in ns times 0.3 m/ns, halved for the way down and back and slowed by the
        // root of the permittivity: 100 ns at 9 gives 30 / 6 = 5 m. The result is kept, and is
        // computed again only when `depth` is 0.
        depth = tall * 0.3 / (2.0 * std::sqrt(host->permittivity()));
        host->writeDebugLog(QStringLiteral("RD depth (vis) =%1").arg(depth), 0);
    }

    const QFontMetrics fm = p.fontMetrics();
    int count = 1;
    double spacing = h;
    QString unit;
    std::function<QString(int)> tickLabel;
    if (!distMode) {
        const int t = fm.boundingRect(QStringLiteral("1234567890")).height() + 3;
        int d = 1;
        count = tall;
        // `d` runs 1, 2, 4, 5, 10, 20 and so on until the labels have room. With h = 400, t = 20
        // and 100 ns, 20 ticks leave 20 pixels, under the 22 needed, so d = 10 gives 10 ticks.
        while (count > 0 && h / count < 1.1 * t) {
            d = (d == 4) ? 5 : d * 2;
            count = tall / d;
        }
        if (count <= 0)
            count = 1;
        spacing = double(h) / count;
        const double v = double(tall) / count;
        tickLabel = [v](int i) { return QStringLiteral("%1").arg(int(v * i)); };
        unit = tr("ns");
    } else {
        double step = depth < 1.0 ? 0.1 : 0.5;
        count = qMax(1, int(depth / step));
        // Doubles the step until fewer than 10 ticks remain, more than 30 pixels apart. A depth of
        // 5 m on 400 pixels starts with 10 ticks of 0.5 m and ends with 5 of 1 m.
        while (count >= 10 || h / count <= 30) {
            step *= 2;
            count = int(depth / step);
            // A step larger than the depth leaves no tick, and the loop condition would divide by
            // zero.
            if (count == 0) {
                count = 1;
                break;
            }
        }
        // The ticks are spaced by the step's share of the channel's depth.
        spacing = depth > 0.0 ? h * step / depth : double(h);
        const bool whole = step == std::floor(step);
        tickLabel = [step, whole](int i) {
            return whole ? QString::number(step * i) : QString::number(step * i, 'f', 1);
        };
        unit = tr("m");
    }
    for (int i = 1; i <= count; ++i) {
        const double y = i * spacing + top;
        p.drawLine(width - 10, int(y), width - 20, int(y));
        if (tall != 0)
            p.drawText(QRect(QPoint(0, int(y - 10)), QPoint(width - 23, int(y - 10) + 19)),
                       Qt::AlignRight | Qt::AlignVCenter, tickLabel(i));
    }
    const int t0 = fm.boundingRect(QStringLiteral("0")).height();
    // The zero is left out when the first tick's label would come too close to it.
    const QString unitText = (2 * t0 + 2 > spacing) ? unit : QStringLiteral("0 ") + unit;
    p.drawText(QRect(QPoint(width - 52, 0), QPoint(width - 13, 29)), Qt::AlignRight | Qt::AlignTop, unitText);

    // Uses the curve's own vertical scale, so the line meets the curve at that sample; a negative
    // number means no selection.
    if (selectedSample >= 0) {
        p.setPen(QPen(QColor(255, 0, 0), 2));
        const int y = int(selectedSample * yScale + top);
        p.drawLine(10, y, w + 10, y);
    }
}
