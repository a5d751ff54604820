/*
 * Paints a depth scale for the live traces and a marker that can be dragged up and down.
 * addLiveTrace lets a settling time pass, then takes the sample count, the first strong sample and
 * the depth from a single trace and ignores later ones until clearRdDepth. paintEvent turns these
 * into ticks, with zero depth at the first strong sample. The marker is kept as a sample number in
 * m_bound, converted to pixels for drawing, and saved when the mouse is released.
 */
#include "scalearea.h"

#include "livetrace.h"
#include "scanapplication.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

ScaleArea::ScaleArea(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The widget promises to paint its whole area, so paintEvent has to fill the background before
    // it may return early.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_bound = scanApp()->settings()->complexViewBound();
    m_elapsed.start();
}

qint64 ScaleArea::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

// Depth in metres: 0.3 m/ns is the speed of light, slowed by the root of epsilon, and halved
// because the signal travels down and back. For 100 ns and epsilon 9 this gives 30 / 6 = 5 m. The
// negated test also catches NaN; -1 means unknown.
double ScaleArea::depthOf(double timeRangeNs, double epsilon)
{
    if (!(epsilon > 0))
        return -1.0;
    return timeRangeNs * 0.3 / (2.0 * std::sqrt(epsilon));
}

void ScaleArea::addLiveTrace(const QByteArray &datagram, int channel)
{
    if (m_depthKnown)
        return;
    if (!m_timingStarted) {
        m_timingStarted = true;
        m_startMs = now();
        return;
    }
    if (now() - m_startMs < kSettleMs)
        return;
    m_depthKnown = true;
    // 32 bytes come off before counting two bytes per sample, so 1056 bytes give 512 samples.
    m_samples = datagram.size() >= 32 ? int((datagram.size() - 32) / 2) : 0;
    m_firstStrong = -1;
    const int n = LiveTrace::sampleCount(datagram);
    for (int i = 0; i < n; ++i) {
        if (LiveTrace::sample(datagram, i) > kStrongSample) {
            m_firstStrong = i;
            break;
        }
    }
    if (m_depth < 0) {
        CApplication *app = scanApp();
        const double epsilon = app->settings()->epsilon();
        m_depth = depthOf(app->channelTimeRange(channel), epsilon);
        app->writeDebugLog(QStringLiteral("RD depth=%1 (epsilon=%2)").arg(m_depth).arg(epsilon), 0);
    }
    update();
}

// The settling time is not started again, so once it has passed the next trace is measured at
// once.
void ScaleArea::clearRdDepth()
{
    m_depth = -1.0;
    m_depthKnown = false;
}

QList<ScaleArea::Tick> ScaleArea::ticks(double depth, int firstStrong, int samples, int h)
{
    QList<Tick> result;
    // Below two samples or two pixels the sample-to-pixel ratio is undefined.
    if (!(depth > 0) || samples < 2 || h < 2)
        return result;
    double s = depth < 1.0 ? 0.1 : 0.5;
    const int y0 = int(firstStrong / (double(samples - 1) / double(h - 1)));
    if (h - y0 <= 0)
        return result;
    int n = std::max(1, int(depth / s));
    // Doubles the step until there are at most 9 intervals of more than 30 pixels. A depth of 5 m
    // starts with 10 steps of 0.5, one too many, and ends with 5 steps of 1. The exit at n == 0
    // keeps this condition from dividing by zero.
    while (n > 9 || (h - y0) / n <= 30) {
        s *= 2;
        n = int(depth / s);
        if (n == 0) {
            n = 1;
            break;
        }
    }
    const double p = double(h - y0) / n;
    const bool whole = s == std::floor(s);
    for (int i = 0; i <= n; ++i) {
        const double value = i * s;
        result.append({int(i * p + y0), whole ? QString::number(value) : QString::number(value, 'f', 1)});
    }
    return result;
}

// Sample 128 of 512 in a height of 400 lies at pixel 100.
int ScaleArea::markerY() const
{
    const int samples = scanApp()->channelSamples(1);
    return samples > 0 ? int(double(m_bound) / samples * height()) : 0;
}

void ScaleArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(QPoint(0, 0), QPoint(kWidth - 1, height() - 1)), Qt::white);
    if (!m_depthKnown || !(m_depth > 0))
        return;
    p.setPen(Qt::black);
    for (const Tick &t : ticks(m_depth, m_firstStrong, m_samples, height())) {
        p.drawLine(0, t.y, 5, t.y);
        p.drawText(2, t.y + 12, t.label);
    }
    if (scanApp()->statusTable().value(22) == QLatin1String("3")) {
        const int y = markerY();
        p.setPen(QPen(m_dragging ? QColor(255, 0, 0) : QColor(0, 0, 255), 8));
        p.drawLine(0, y, width(), y);
    }
}

void ScaleArea::mousePressEvent(QMouseEvent *event)
{
    if (std::abs(int(event->position().y()) - markerY()) <= 5) {
        m_dragging = true;
        update();
    }
}

void ScaleArea::mouseMoveEvent(QMouseEvent *event)
{
    const int y = int(event->position().y());
    // Positions outside the widget are ignored, which keeps the bound from going below 0 or
    // reaching the sample count.
    if (!m_dragging || y < 0 || y >= height())
        return;
    m_bound = int(double(y) / height() * scanApp()->channelSamples(1));
    update();
}

void ScaleArea::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    CApplication *app = scanApp();
    app->writeDebugLog(QStringLiteral("New complex marker value=%1").arg(m_bound), 0);
    // Dragging only repaints; the setting and the signal wait for the release, so one drag stores
    // one value.
    app->settings()->setValue(QStringLiteral("ComplexViewBound"), QString::number(m_bound));
    emit markerPosChanged(m_bound);
    update();
}
