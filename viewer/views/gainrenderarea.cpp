/*
 * Draws a trace with its gain applied, lays the gain curve over it and lets the user edit that
 * curve with the mouse, the wheel or keyEdit(). Incoming samples go to raw, recompute() multiplies
 * them by the profile's factors into shown and finds peak, and paintEvent() scales shown by peak.
 * The profile belongs to the host and is edited in place; its m_changeCount tells recompute() when
 * the cached factors are stale. In m_type 0 the gain is one slope with a single handle, in m_type
 * 1 a list of points; selected and hovered are indices into that list, or mere flags for the
 * handle, with -1 for none.
 */
#include "gainrenderarea.h"

#include "livetrace.h"

#include "displayhost.h"
#include "gainprofile.h"
#include "settingsfile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace {
// The full width of the plot in dB: a point's x of 0 to 1 stands for 0 to 140 dB, so 0.5 is 70 dB,
// while m_slope holds dB directly.
constexpr double kRangeDb = 140.0;

double distance(const QPoint &a, const QPoint &b)
{
    return std::hypot(double(a.x() - b.x()), double(a.y() - b.y()));
}
} // namespace

GainRenderArea::GainRenderArea(DisplayHost *host, QWidget *parent)
    : QWidget(parent)
    , host(host)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    profile = host->gainProfile(0);
    // One less than the current count can't match it, so the next recompute() builds the factors
    // even if the profile never changes.
    if (profile)
        seenChangeCount = profile->m_changeCount - 1;
    updateTimer = new QTimer(this);
    updateTimer->setInterval(200);
    connect(updateTimer, &QTimer::timeout, this, &GainRenderArea::updateTimerTimeout);
    updateTimer->start();
}

void GainRenderArea::setChannel(int index)
{
    // channelNumber counts from 1 whereas gainProfile() takes an index from 0; setLiveTrace() and
    // drawDepthTicks() rely on the 1-based form.
    channelNumber = index + 1;
    profile = host->gainProfile(index);
    // Zero marks the depth as unknown, which makes drawDepthTicks() work it out again for the new
    // channel.
    depth = 0.0;
    if (profile)
        seenChangeCount = profile->m_changeCount - 1;
}

void GainRenderArea::setTraceData(const float *values, int n, int channel)
{
    channelNumber = channel;
    hasTrace = true;
    count = qMax(0, n);
    raw.assign(values, values + count);
    recompute();
    update();
}

void GainRenderArea::setLiveTrace(const QByteArray &datagram, int display)
{
    if (display != channelNumber)
        return;
    hasTrace = true;
    count = LiveTrace::sampleCount(datagram);
    raw.resize(count);
    for (int d = 0; d < count; ++d)
        raw[d] = LiveTrace::sample(datagram, d);
    recompute();
    // Live traces may come faster than is worth painting, so they only raise this flag; the 200 ms
    // timer turns however many arrived into one repaint.
    repaintPending = true;
}

void GainRenderArea::setDistMode(bool on)
{
    distMode = on;
    update();
}

void GainRenderArea::updateTimerTimeout()
{
    if (repaintPending)
        update();
    repaintPending = false;
}

void GainRenderArea::recompute()
{
    // Without a profile the peak stays zero, which paintEvent() turns into a scale of zero instead
    // of dividing by it.
    peak = 0.0;
    if (!profile)
        return;
    // The factors follow the profile's changes and the trace's length.
    if (profile->m_changeCount != seenChangeCount || int(factors.size()) != count) {
        seenChangeCount = profile->m_changeCount;
        factors.resize(count);
        for (int i = 0; i < count; ++i)
            factors[i] = profile->gainAt(i, count);
    }
    shown.resize(count);
    for (int i = 0; i < count; ++i) {
        shown[i] = float(raw[i] * factors[i]);
        peak = std::max(peak, double(std::fabs(shown[i])));
    }
}

QPoint GainRenderArea::pointToPixel(const QPointF &point) const
{
    // Profile coordinates are fractions of the plot, whose origin lies at pixel (10, 5): with a
    // plot 700 wide, x = 0.5 lands on 360. The cast to int drops the fraction, so a trip through
    // pixelToPoint() needn't return the exact value.
    return {int(plotW() * point.x() + 10), int(plotH() * point.y() + 5)};
}

QPointF GainRenderArea::pixelToPoint(const QPoint &pixel) const
{
    return {double(pixel.x() - 10) / plotW(), double(pixel.y() - 5) / plotH()};
}

QPoint GainRenderArea::handlePixel() const
{
    const int slope = profile ? profile->m_slope : 0;
    return {int(slope / kRangeDb * plotW() + 10), int(plotH() + 5)};
}

int GainRenderArea::pointNear(const QPoint &pos) const
{
    if (!profile)
        return -1;
    // The first point within 10 pixels wins, not the nearest, so of two overlapping points the one
    // earlier in the list is picked.
    for (int i = 0; i < profile->m_points.size(); ++i)
        if (distance(pointToPixel(profile->m_points[i]), pos) <= 10.0)
            return i;
    return -1;
}

bool GainRenderArea::nearHandle(const QPoint &pos) const
{
    return distance(handlePixel(), pos) <= 10.0;
}

void GainRenderArea::showPointTip(int index)
{
    if (!profile || index < 0 || index >= profile->m_points.size())
        return;
    const QPointF pt = profile->m_points[index];
    QToolTip::showText(mapToGlobal(pointToPixel(pt)), QStringLiteral("%1 dB").arg(int(pt.x() * kRangeDb)), this);
}

void GainRenderArea::showHandleTip()
{
    if (profile)
        QToolTip::showText(mapToGlobal(handlePixel()), QStringLiteral("%1 dB").arg(profile->m_slope), this);
}

void GainRenderArea::mousePressEvent(QMouseEvent *event)
{
    if (!profile) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int w = width();
    const int h = height();
    if (event->button() == Qt::LeftButton) {
        if (profile->m_type == 1) {
            const int index = pointNear(pos);
            if (index >= 0) {
                dragging = true;
                selected = index;
                lastPos = pos;
                update();
            } else if (pos.x() >= 10 && pos.x() <= w - 50 && pos.y() >= 5 && pos.y() <= h - 30) {
                profile->addPoint(pixelToPoint(pos));
                update();
                emit profileChanged();
            } else {
                event->ignore();
            }
        } else if (profile->m_type == 0) {
            if (nearHandle(pos)) {
                dragging = true;
                selected = 1;
                lastPos = pos;
                update();
            } else {
                // A click away from the handle switches wheel editing of the slope on or off;
                // keyEdit() ignores it unless the settings enable that interface.
                keyEdit(!keyActive, false);
            }
        } else {
            event->ignore();
        }
        return;
    }
    if (event->button() == Qt::RightButton && profile->m_type == 1) {
        const int index = pointNear(pos);
        // The first and last points can't be removed, so the curve keeps both its ends; the same
        // test drops the -1 of a click that hit no point.
        if (index > 0 && index < profile->m_points.size() - 1) {
            profile->removePoint(index);
            update();
            emit profileChanged();
            return;
        }
    }
    event->ignore();
}

void GainRenderArea::mouseMoveEvent(QMouseEvent *event)
{
    // While keyEdit() holds a point or the handle, dragging is set as well, but the wheel does the
    // moving and the mouse must not disturb it.
    if (keyActive || !profile)
        return;
    const QPoint pos = event->position().toPoint();
    const int w = width();
    const int h = height();
    if (dragging) {
        if (profile->m_type == 0) {
            const double fraction = std::clamp(double(pos.x() - 10) / plotW(), 0.0, 1.0);
            profile->m_slope = int(fraction * kRangeDb);
            // The slope is written straight into the profile, so the count has to be raised here,
            // or recompute() below would go on using the old factors.
            ++profile->m_changeCount;
            showHandleTip();
        } else if (profile->m_type == 1 && selected >= 0 && selected < profile->m_points.size()) {
            const QPoint current = pointToPixel(profile->m_points[selected]);
            // The point moves by the distance since the last event rather than jumping to the
            // cursor, so grabbing it off centre doesn't shift it. This needs lastPos to be updated
            // after each move.
            const QPoint delta = pos - lastPos;
            const int x = std::clamp(current.x() + delta.x(), 10, w - 50);
            const bool endPoint = selected == 0 || selected == profile->m_points.size() - 1;
            const int y = endPoint ? current.y() : std::clamp(current.y() + delta.y(), 5, h - 30);
            QPointF mapped = pixelToPoint(QPoint(x, y));
            // The end points keep their depth exactly, not its round trip through a pixel.
            if (endPoint)
                mapped.setY(profile->m_points[selected].y());
            profile->setPoint(selected, mapped);
            showPointTip(selected);
        }
        lastPos = pos;
        recompute();
        update();
        return;
    }
    if (profile->m_type == 1) {
        const int index = pointNear(pos);
        if (index != hovered) {
            hovered = index;
            update();
            if (hovered < 0)
                QToolTip::hideText();
            else
                showPointTip(hovered);
        }
    } else if (profile->m_type == 0) {
        const bool over = nearHandle(pos);
        if (over && hovered == -1) {
            hovered = 1;
            update();
            showHandleTip();
        } else if (!over && hovered != -1) {
            hovered = -1;
            QToolTip::hideText();
            update();
        }
    }
}

void GainRenderArea::mouseReleaseEvent(QMouseEvent *)
{
    // The click that starts wheel editing is followed by its own release, which must not end it;
    // hence the test of keyActive.
    if (keyActive || !dragging || !profile)
        return;
    dragging = false;
    selected = -1;
    // Points may pass each other in depth during a drag. Sorting waits until selected has been
    // given up, since it is an index and reordering the list would leave it on another point.
    if (profile->m_type == 1)
        profile->sortPoints();
    update();
    emit profileChanged();
}

void GainRenderArea::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    const int step = delta < 0 ? 1 : (delta > 0 ? -1 : 0);
    // With a point list armed but nothing held yet, the wheel walks the highlight through the
    // points and wraps at both ends: from the last of five points, index 4, one step on gives 0.
    if (profile && keyArmed && profile->m_type == 1) {
        const int n = int(profile->m_points.size());
        if (n > 0) {
            hovered += step;
            if (hovered >= n)
                hovered = 0;
            else if (hovered < 0)
                hovered = n - 1;
        }
        update();
        return;
    }
    if (!keyActive || !profile) {
        QWidget::wheelEvent(event);
        return;
    }
    if (profile->m_type == 0) {
        const int slope = std::clamp(profile->m_slope + step, 0, int(kRangeDb));
        if (slope != profile->m_slope) {
            profile->m_slope = slope;
            ++profile->m_changeCount;
            update();
        }
        showHandleTip();
    } else if (profile->m_type == 1 && selected >= 0 && selected < profile->m_points.size()) {
        QPointF pt = profile->m_points[selected];
        // One step is 1 dB, that is 1/140 of the plot width, upwards when the wheel's delta is
        // negative. At either limit the clamped value equals the old one and the profile is left
        // untouched.
        const double gain = std::clamp(pt.x() + step / kRangeDb, 0.0, 1.0);
        if (gain != pt.x()) {
            pt.setX(gain);
            profile->setPoint(selected, pt);
        }
        update();
        showPointTip(selected);
    }
}

void GainRenderArea::keyEdit(bool pressed, bool reset)
{
    if (!profile || !host->settings()->susiInterface())
        return;
    // The slope has just one handle, so there is nothing to choose: pressed takes hold of it and a
    // release lets go and reports the change. A repeated call with the same state does nothing.
    if (profile->m_type == 0) {
        if (pressed == keyActive)
            return;
        if (pressed) {
            selected = 1;
            showHandleTip();
        } else {
            selected = -1;
            emit profileChanged();
        }
        keyActive = pressed;
        dragging = pressed;
        update();
        return;
    }
    if (profile->m_type != 1)
        return;
    // Points take two stages. The first press arms and highlights point 0, the wheel picks
    // another, a second press holds it and the wheel then changes its gain. A release goes back
    // one stage: from holding to armed with the same point highlighted, then from armed to idle.
    if (!reset) {
        if (pressed && !keyArmed && !keyActive) {
            keyArmed = true;
            hovered = 0;
            update();
            return;
        }
        if (pressed && keyArmed && !keyActive) {
            selected = hovered;
            keyActive = true;
            keyArmed = false;
            dragging = true;
            hovered = -1;
            showPointTip(selected);
            update();
            return;
        }
        if (!pressed && keyActive) {
            keyActive = false;
            keyArmed = true;
            dragging = false;
            hovered = selected;
            selected = -1;
            emit profileChanged();
            update();
            return;
        }
        if (!pressed && keyArmed) {
            keyArmed = false;
            hovered = -1;
            selected = -1;
            update();
            return;
        }
    } else {
        keyActive = false;
        keyArmed = false;
    }
    hovered = -1;
    selected = -1;
    update();
}

void GainRenderArea::drawUserGainLine(QPainter &p)
{
    if (!profile)
        return;
    const QList<QPointF> &points = profile->m_points;
    p.setPen(QPen(Qt::red, 2));
    for (int i = 1; i < points.size(); ++i)
        p.drawLine(pointToPixel(points[i - 1]), pointToPixel(points[i]));
    p.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < points.size(); ++i) {
        // The held point is tested before the hovered one, so a point that is both shows yellow
        // rather than red.
        if (i == selected)
            p.setBrush(QColor(255, 255, 0));
        else if (i == hovered)
            p.setBrush(QColor(255, 0, 0));
        else
            p.setBrush(QColor(0, 255, 0));
        p.drawEllipse(pointToPixel(points[i]), 5, 5);
    }
}

void GainRenderArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    const int W = plotW();
    const int H = plotH();

    // The constructor turned off the system background and declared the widget opaque, so every
    // pixel has to be filled here first, or remains of earlier contents would show through.
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    p.drawRect(0, 0, w, h);

    p.setPen(QPen(Qt::blue, 1));
    p.drawLine(10, h - 30, w - 50, h - 30);
    const double f = W / 7.0;
    for (int c = 0; c <= 7; ++c) {
        const double x = f * c + 10;
        p.drawLine(int(x), h - 30, int(x), h - 20);
        const int left = int(x - f / 2);
        p.drawText(QRect(QPoint(left, h - 20), QPoint(left + int(f) - 1, h - 1)), Qt::AlignCenter,
                   QString::number(c * 20));
    }
    p.drawText(QRect(QPoint(w - 50, h - 20), QPoint(w - 1, h - 1)), Qt::AlignCenter, tr("dB"));

    if (hasTrace) {
        // The radargram's trace length sets the vertical scale; a live trace without one uses its own.
        int S = host->sampleCount();
        if (S <= 0)
            S = count;
        const int points = qMin(S, int(shown.size()));
        const int half = W / 2;
        // The largest magnitude reaches exactly half the plot width from the centre line: with W =
        // 600 and a peak of 500 the scale is 0.6, so +500 is drawn at x = 610 and -500 at x = 10.
        const double scale = peak > 0.0 ? half / peak : 0.0;
        if (points > 0) {
            QPolygon line(points);
            for (int i = 0; i < points; ++i)
                line[i] = QPoint(int(shown[i] * scale + 10 + half), int(double(i) * H / S + 5));
            p.setPen(Qt::black);
            p.drawPolyline(line);
        }
    }

    if (profile && profile->m_type == 0) {
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(QPoint(10, 5), handlePixel());
        p.setPen(QPen(Qt::black, 1));
        if (selected != -1)
            p.setBrush(QColor(255, 255, 0));
        else if (hovered == -1)
            p.setBrush(QColor(0, 255, 0));
        else
            p.setBrush(QColor(255, 0, 0));
        p.drawEllipse(handlePixel(), 5, 5);
    } else if (profile && profile->m_type == 1) {
        drawUserGainLine(p);
    }

    p.setPen(QPen(Qt::blue, 1));
    p.setBrush(Qt::NoBrush);
    p.drawLine(w - 10, 5, w - 10, H + 5);
    p.drawText(QRect(QPoint(w - 50, h - 60), QPoint(w - 14, h - 31)), Qt::AlignRight | Qt::AlignVCenter,
               distMode ? tr("m") : tr("ns"));
    drawDepthTicks(p);
}

void GainRenderArea::drawDepthTicks(QPainter &p)
{
    const int w = width();
    const int H = plotH();
    const int T = host->channelTall(channelNumber, false);
    // In time mode the range is cut into ten steps if it divides by 10, else into five: 80 ns
    // gives labels 0, 8, 16 up to 72, and 25 ns gives 0, 5 up to 20.
    int G = (T % 10 != 0) ? 5 : 10;
    // Without a positive permittivity there is no depth (and no infinite one to step through).
    if (depth == 0.0 && T != 0 && host->permittivity() > 0.0) {
        // Light covers 0.3 m per ns, slowed by the root of the permittivity, and the time counts
        // the way down and back, hence the 2. For 100 ns and a permittivity of 9 this gives 5 m.
        depth = T * 0.3 / (2.0 * std::sqrt(host->permittivity()));
        host->writeDebugLog(QStringLiteral("RD depth (vis) =%1").arg(depth, 0, 'g'), 0);
    }
    double s = depth < 1.0 ? 0.1 : 0.5;
    if (distMode && depth != 0.0) {
        G = qMax(1, int(depth / s));
        // The step doubles until at most 9 intervals remain, each over 30 pixels high. A depth of
        // 5 m on 400 pixels starts with ten steps of 0.5 m and settles on five of 1 m.
        while (G > 9 || H / G <= 30) {
            s *= 2;
            G = int(depth / s);
            // On a very low plot the step can outgrow the depth; stopping at one interval keeps
            // the loop condition from dividing by zero.
            if (G == 0) {
                G = 1;
                break;
            }
        }
    }
    const bool whole = s == std::floor(s);
    for (int k = 0; k < G; ++k) {
        const double y = double(k) * H / G + 5;
        p.drawLine(w - 10, int(y), w - 20, int(y));
        // With no time range known the tick marks are still drawn, but without numbers.
        if (T == 0)
            continue;
        QString text;
        if (distMode)
            text = whole ? QString::number(k * s) : QString::number(k * s, 'f', 1);
        else
            text = QString::number(int(double(k) * T / G));
        p.drawText(QRect(QPoint(0, int(y - 10)), QPoint(w - 23, int(y - 10) + 19)), Qt::AlignRight | Qt::AlignVCenter, text);
    }
}
