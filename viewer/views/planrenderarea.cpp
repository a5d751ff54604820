/*
 * Collects track points, labels and areas and draws them into a backing image, which is then
 * copied to the widget with the marker on top. Adding data only fills the lists and sets
 * repaintLevel and dirty; the timer turns that into an update, and paintEvent draws either the new
 * tail or everything. paintedPoints and paintedLabels tell how far the image has got. Code that
 * moves the centre or changes the scale has to ask for a Complete pass, because the pixels already
 * in the image no longer fit.
 */
#include "planrenderarea.h"

#include "programservices.h"
#include "statustable.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const QColor kTrackColour(255, 0, 0);
const QColor kSelectedColour(255, 255, 0);
const QColor kMarkerColour(0, 0, 255);

// Pixels far outside any screen are clamped, so that a wild position cannot overflow the
// conversion to int; such a point is off the widget either way.
int toPixel(double value)
{
    constexpr double kLimit = 1 << 30;
    // Written as a negation so that NaN, which fails every comparison, also ends up at the lower
    // limit instead of reaching the int conversion.
    if (!(value > -kLimit))
        return -int(kLimit);
    if (value > kLimit)
        return int(kLimit);
    return int(value); // truncation toward zero
}

int manhattan(const QPoint &a, const QPoint &b)
{
    return (a - b).manhattanLength();
}

} // namespace

PlanRenderArea::PlanRenderArea(ProgramServices &services, QWidget *parent)
    : QWidget(parent)
    , services(services)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_scale = scaleFromTable(true);
    imageValid = false;
    dirty = false;
    markerValid = false;
    resetView();

    zoomInButton = new QPushButton(QStringLiteral("+"), this);
    zoomInButton->setGeometry(10, 20, 30, 30);
    zoomInButton->setFocusPolicy(Qt::NoFocus);
    connect(zoomInButton, &QPushButton::pressed, this, &PlanRenderArea::zoomInSlot);
    zoomOutButton = new QPushButton(QStringLiteral("-"), this);
    zoomOutButton->setGeometry(10, 55, 30, 30);
    zoomOutButton->setFocusPolicy(Qt::NoFocus);
    connect(zoomOutButton, &QPushButton::pressed, this, &PlanRenderArea::zoomOutSlot);

    repaintTimer = new QTimer(this);
    connect(repaintTimer, &QTimer::timeout, this, &PlanRenderArea::repaintTimerTimeout);
    // However fast points arrive, the timer asks for at most two repaints a second.
    repaintTimer->start(500);
}

void PlanRenderArea::debugLog(const QString &text, int module)
{
    services.writeDebugLog(text, module);
}

float PlanRenderArea::scaleFromTable(bool clearChanged)
{
    bool ok = false;
    const float value = services.viewParameters()->value(kScaleId, clearChanged).toFloat(&ok);
    // Text that is no number, zero, negative and infinite values all become 1, because project
    // divides by the scale.
    return ok && value > 0.0f && std::isfinite(value) ? value : 1.0f;
}

QPoint PlanRenderArea::project(double x, double y) const
{
    // The scale counts thousands of coordinate units per grid step. At scale 2 a point 4000 units
    // right of the centre lands 4000 / 1000 / 2 = 2 grid steps right of originX. The y term is
    // subtracted because pixel rows grow downwards.
    const double s = m_scale;
    return QPoint(toPixel((x - m_centreX) / 1000.0 / s * kGridStep + originX),
                  toPixel(originY - (y - m_centreY) / 1000.0 / s * kGridStep));
}

void PlanRenderArea::addPoint(double x, double y, quint64 id)
{
    // Lines are built only when someone reads them: a loaded radargram appends every trace.
    const bool logged = services.debugLogEnabled(2);
    // Only a repeat of an accepted point is dropped: a track that starts at the local origin
    // keeps its first point although the last position starts out as (0, 0).
    if (!m_points.isEmpty() && x == lastX && y == lastY) {
        if (logged)
            debugLog(QStringLiteral("Skip append the same point offline (%1,%2)").arg(x).arg(y), 2);
        return;
    }
    if (x > maxX)
        maxX = x;
    if (x < minX)
        minX = x;
    if (y > maxY)
        maxY = y;
    if (y < minY)
        minY = y;
    m_points.append(PlanPoint{x, y, id});
    if (logged)
        debugLog(QStringLiteral("Append new point offline (%1,%2)").arg(x).arg(y), 2);
    lastX = x;
    lastY = y;
}

void PlanRenderArea::appendLivePoint(double x, double y, quint64 id)
{
    // A live point is taken only after a finished paint, since paintEvent sets the origin that the
    // projection below relies on.
    if (!ready)
        return;
    // The first live point only becomes the centre of the view; it is not stored, and the track
    // starts with the next one.
    if (!firstLivePoint) {
        debugLog(QStringLiteral("Set first plan point (%1,%2)").arg(x).arg(y), 2);
        firstLivePoint = true;
        m_centreX = x;
        m_centreY = y;
        return;
    }
    if (!m_points.isEmpty() && x == lastX && y == lastY) {
        debugLog(QStringLiteral("Skip append the same point (%1,%2)").arg(x).arg(y), 2);
        return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    // Once the user has zoomed or dragged, the scale is left alone and the view only shifts to
    // follow the track; until then it is fitted automatically.
    if (zoomedByUser || panned) {
        const QPoint pixel = project(x, y);
        int px = pixel.x();
        int py = pixel.y();
        if (shiftToKeep(px, py))
            requestFullRepaint();
    } else {
        fitTrack();
    }
    m_points.append(PlanPoint{x, y, id});
    debugLog(QStringLiteral("Append new point (%1,%2)").arg(x).arg(y), 2);
    // This adds a flag with |=, so a Complete request made by the shift or the fit above survives.
    requestPointsRepaint();
    lastX = x;
    lastY = y;
}

bool PlanRenderArea::shiftToKeep(int &px, int &py)
{
    int dx = 0;
    // A point within 50 pixels of a border moves the view by 100 pixels. In a widget 800 wide, px
    // 760 is past 750, so dx is -100: the picture goes left and the centre moves right by the same
    // distance. If the widget is too small for both margins, the later test wins.
    if (px <= 50)
        dx = 100;
    if (px >= width() - 50)
        dx = -100;
    int dy = 0;
    if (py >= height() - 50)
        dy = -100;
    if (py <= 50)
        dy = 100;
    if (dx == 0 && dy == 0)
        return false;
    px += dx;
    py += dy;
    m_centreX -= double(dx) / kGridStep * m_scale * 1000.0;
    m_centreY += double(dy) / kGridStep * m_scale * 1000.0;
    return true;
}

void PlanRenderArea::fitTrack()
{
    // Each pixel axis depends on one coordinate only, so the other can be 0. The lambda is called
    // again after a scale change, because the margin test below needs the new pixels.
    auto measure = [this](int &left, int &right, int &top, int &bottom) {
        left = project(minX, 0).x();
        right = project(maxX, 0).x();
        top = project(0, maxY).y();
        bottom = project(0, minY).y();
    };
    int left, right, top, bottom;
    measure(left, right, top, bottom);
    const int k = std::abs(right - left);
    const int i = std::abs(bottom - top);
    float factor = 1.0f;
    // The scale changes by at most one factor of two per call. In a widget 1000 wide, a track of
    // 950 pixels exceeds 900 and shrinks to about 475. Halving also needs refitAllowedFlag, which
    // both ways out of this method clear and a resize sets again.
    if (k > 0.9 * width() || i > 0.9 * height())
        factor = 2.0f;
    else if ((k < 0.3 * width() || i < 0.3 * height()) && refitAllowedFlag)
        factor = 0.5f;
    if (factor != 1.0f) {
        m_scale *= factor;
        services.viewParameters()->setValue(kScaleId, QString::number(m_scale, 'g', 6));
        debugLog(QStringLiteral("Change scale to %1").arg(m_scale), 2);
        measure(left, right, top, bottom);
        requestFullRepaint();
    }
    // The centre stays put while the track keeps more than 50 pixels from all four borders, which
    // avoids a complete repaint for each new point.
    if (left > 50 && top > 50 && right < width() - 50 && bottom < height() - 50) {
        refitAllowedFlag = false;
        return;
    }
    m_centreX = (minX + maxX) / 2.0;
    m_centreY = (minY + maxY) / 2.0;
    debugLog(QStringLiteral("Move plan area to (%1,%2)").arg(m_centreX).arg(m_centreY), 2);
    requestFullRepaint();
    refitAllowedFlag = false;
}

void PlanRenderArea::addLabel(double x, double y, const QColor &colour, const QString &text, int id)
{
    m_labels.append(PlanLabel{x, y, colour, text, id});
    debugLog(QStringLiteral("Append new label (%1,%2), [%3], {%4}").arg(x).arg(y).arg(text).arg(id), 2);
    repaintLevel |= NewLabels;
    dirty = true;
}

void PlanRenderArea::addLabelAtLastPoint(const QColor &colour, const QString &text, int id)
{
    addLabel(lastX, lastY, colour, text, id);
}

void PlanRenderArea::addArea(double x, double y, const QString &text, const QColor &colour)
{
    m_areas.append(PlanArea{x, y, colour, text});
    debugLog(QStringLiteral("Append new area (%1,%2), [%3]").arg(x).arg(y).arg(text), 2);
    // Areas are drawn only in a complete pass, so a flag for new items alone would not show this
    // one.
    repaintLevel = Complete;
    dirty = true;
}

void PlanRenderArea::changeLabel(int id, const QColor &colour, const QString &text)
{
    bool found = false;
    // The loop has no break: all labels with this id are changed, whereas deleteLabel stops at the
    // first match.
    for (PlanLabel &label : m_labels) {
        if (label.id == id) {
            label.colour = colour;
            label.text = text;
            found = true;
        }
    }
    if (found) {
        dirty = true;
        repaintLevel = Complete;
    }
}

void PlanRenderArea::deleteLabel(int id)
{
    for (int i = 0; i < m_labels.size(); ++i) {
        if (m_labels.at(i).id == id) {
            m_labels.removeAt(i);
            dirty = true;
            // Removing an entry shifts the later indexes, so paintedLabels no longer fits; the
            // complete pass starts again from label 0 and also wipes the old circle.
            repaintLevel = Complete;
            return;
        }
    }
}

// Only the lists are emptied and no repaint is requested; squares already drawn stay in the image
// until the next complete pass.
void PlanRenderArea::clearAreas()
{
    m_areas.clear();
    areaTipPositions.clear();
    areaTipTexts.clear();
}

void PlanRenderArea::clearAll()
{
    m_points.clear();
    m_labels.clear();
    m_areas.clear();
    labelTipPositions.clear();
    labelTipTexts.clear();
    areaTipPositions.clear();
    areaTipTexts.clear();
    resetView();
    markerValid = false;
    dirty = true;
}

void PlanRenderArea::resetView()
{
    m_centreX = 0.0;
    m_centreY = 0.0;
    lastX = 0.0;
    lastY = 0.0;
    // The bounds start inverted, so a first point lying between these values sets both the minimum
    // and the maximum.
    maxX = -100000000.0;
    minX = 100000000.0;
    maxY = -100000000.0;
    minY = 100000000.0;
    rescaleRequested = false;
    panned = false;
    zoomedByUser = false;
    firstLivePoint = false;
    dragging = false;
    selectionValid = false;
    repaintLevel = Complete;
    paintedPoints = 0;
    paintedLabels = 0;
}

void PlanRenderArea::requestFullRepaint()
{
    repaintLevel = Complete;
    dirty = true;
}

void PlanRenderArea::requestPointsRepaint()
{
    repaintLevel |= NewPoints;
    dirty = true;
}

void PlanRenderArea::setSelection(int startLow, int startHigh, int endLow, int endHigh)
{
    debugLog(QStringLiteral("Set selection on plan %1.%2-%3.%4")
                 .arg(quint32(startHigh))
                 .arg(quint32(startLow))
                 .arg(quint32(endHigh))
                 .arg(quint32(endLow)));
    // The casts to quint32 stop a negative int from spreading its sign into the upper half. High 1
    // and low 5 give 4294967301; low -1 fills just the lower 32 bits.
    selectionStart = (quint64(quint32(startHigh)) << 32) | quint32(startLow);
    selectionEnd = (quint64(quint32(endHigh)) << 32) | quint32(endLow);
    selectionValid = true;
    repaintLevel = Complete;
    repaint();
}

void PlanRenderArea::clearSelection()
{
    selectionValid = false;
    repaintLevel = Complete;
    repaint();
}

void PlanRenderArea::setMarker(double x, double y)
{
    markerX = x;
    markerY = y;
    markerValid = true;
    // The marker is painted over the image and is never part of it, so repaintLevel can stay as it
    // is.
    update();
}

void PlanRenderArea::changeScale(float factor)
{
    // A factor of 0 means that the table already holds the new scale, which is read back; other
    // factors multiply the scale and store the result there.
    if (factor != 0.0f) {
        m_scale *= factor;
        services.viewParameters()->setValue(kScaleId, QString::number(m_scale, 'g', 6));
    } else {
        m_scale = scaleFromTable(false);
    }
    repaintLevel = Complete;
    repaint();
}

void PlanRenderArea::forceUpdateSlot(bool now)
{
    if (now)
        repaint();
    else
        update();
}

void PlanRenderArea::scaleChangedSlot()
{
    changeScale(0.0f);
}

void PlanRenderArea::repaintTimerTimeout()
{
    // Until the first paint has created the image there is nothing to bring up to date, and that
    // paint is a complete one anyway.
    if (imageValid && dirty)
        update();
}

void PlanRenderArea::zoomInSlot()
{
    zoomedByUser = true;
    // Zooming in stops once the scale is 0.5 or less: 1 becomes 0.5, and the next press changes
    // nothing. The user flag is set even then, which ends automatic fitting.
    if (m_scale > 0.5f)
        changeScale(0.5f);
}

void PlanRenderArea::zoomOutSlot()
{
    zoomedByUser = true;
    changeScale(2.0f);
}

bool PlanRenderArea::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    for (int i = 0; i < labelTipPositions.size(); ++i) {
        // The distance is the sum of both offsets: a pointer 3 and 2 pixels away is at 5 and hits,
        // 3 and 3 is at 6 and misses. The positions are those noted when the labels were last
        // drawn.
        if (manhattan(labelTipPositions.at(i), help->pos()) <= 5) {
            QToolTip::showText(help->globalPos(), labelTipTexts.at(i));
            return true;
        }
    }
    for (int i = 0; i < areaTipPositions.size(); ++i) {
        if (manhattan(areaTipPositions.at(i), help->pos()) <= 7) {
            QToolTip::showText(help->globalPos(), areaTipTexts.at(i));
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void PlanRenderArea::mousePressEvent(QMouseEvent *event)
{
    dragging = true;
    dragPos = event->position().toPoint();
}

void PlanRenderArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    const QPoint pos = event->position().toPoint();
    // The centre moves against the pointer, so the picture follows it. dragPos is then advanced,
    // so that each move event adds only its own step.
    m_centreX += double(dragPos.x() - pos.x()) / kGridStep * m_scale * 1000.0;
    m_centreY += double(pos.y() - dragPos.y()) / kGridStep * m_scale * 1000.0;
    dragPos = pos;
    repaintLevel = Complete;
    repaint();
}

void PlanRenderArea::mouseReleaseEvent(QMouseEvent *)
{
    if (!dragging)
        return;
    dragging = false;
    repaintLevel = Complete;
    repaint();
    // Even a click without movement sets this. From then on live points no longer refit the view,
    // and a resize keeps the old origin.
    panned = true;
}

void PlanRenderArea::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    zoomedByUser = true;
    if (delta < 0)
        changeScale(2.0f);
    else if (delta > 0 && m_scale > 0.5f)
        changeScale(0.5f);
}

void PlanRenderArea::resizeEvent(QResizeEvent *)
{
    if (!isVisible())
        return;
    refitAllowedFlag = true;
    // Live points are refused until the repaint below has built an image of the new size and
    // origin.
    ready = false;
    imageValid = false;
    repaintLevel = Complete;
    repaint();
}

void PlanRenderArea::rescale()
{
    debugLog(QStringLiteral("Do rescale offline"));
    m_centreX = (minX + maxX) / 2.0;
    m_centreY = (maxY + minY) / 2.0;
    const double w = std::abs(double(project(maxX, 0).x()) - project(minX, 0).x());
    const double h = std::abs(double(project(0, minY).y()) - project(0, maxY).y());
    // An axis without extent gets infinity, so the other one decides. If both have none, the
    // quotient below is 0 and the scale becomes 1.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double rx = w > 0 ? width() * 0.9 / w : kInf;
    const double ry = h > 0 ? height() * 0.9 / h : kInf;
    // The tighter axis wins. At scale 2, a track 3000 pixels wide in a widget of 1000 gives 900 /
    // 3000 = 0.3; 2 / 0.3 is 6.67, cut to 6, plus 1 makes 7, and the track is then about 857 wide.
    const double r = rx < ry ? rx : ry;
    // A whole number of metres per grid square, the smallest above the one that fills 90 %.
    m_scale = float(std::trunc(double(m_scale) / r) + 1.0);
    rescaleRequested = false;
}

void PlanRenderArea::drawGrid(QPainter &painter)
{
    const int w = image.width();
    const int h = image.height();
    // The fill wipes everything drawn so far, which is why the grid belongs to complete passes
    // only.
    image.fill(Qt::white);
    painter.setPen(QColor(192, 192, 192));
    for (int x = 1; x < w; x += 5)
        painter.drawLine(x, 0, x, h - 1);
    for (int y = 1; y < h; y += 5)
        painter.drawLine(0, y, w - 1, y);
    painter.setPen(QPen(QColor(128, 128, 128), 2));
    for (int x = 1; x < w; x += kGridStep)
        painter.drawLine(x, 0, x, h - 1);
    for (int y = 1; y < h; y += kGridStep)
        painter.drawLine(0, y, w - 1, y);

    painter.setPen(QPen(kMarkerColour, 3));
    painter.drawLine(50, 25, 100, 25);
    painter.drawLine(50, 20, 50, 30);
    painter.drawLine(100, 20, 100, 30);
    QFont font = painter.font();
    font.setPointSize(11);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 150, 25), Qt::AlignCenter, QString::number(m_scale, 'g', 6) + tr(" m"));
}

void PlanRenderArea::drawTrack(QPainter &painter, int first)
{
    debugLog(QStringLiteral("Repaint points"));
    if (first < 1)
        return;
    // Segments of one colour go to the painter together; each is still drawn as a line of its
    // own, exactly as one drawLine per segment would draw it.
    std::vector<QLine> run;
    // A run is flushed when it reaches this capacity, and clear keeps the memory, so the vector
    // never grows while drawing.
    run.reserve(4096);
    bool runSelected = false;
    const auto flush = [&] {
        if (run.empty())
            return;
        painter.setPen(QPen(runSelected ? kSelectedColour : kTrackColour, 3));
        painter.drawLines(run.data(), int(run.size()));
        run.clear();
    };
    // Starting from the point before the first new one joins the new piece to the track already in
    // the image.
    QPoint previous = project(m_points.at(first - 1).x, m_points.at(first - 1).y);
    const int count = int(m_points.size());
    for (int i = first; i < count; ++i) {
        const PlanPoint &point = m_points.at(i);
        const QPoint pixel = project(point.x, point.y);
        // Points falling on the same pixel add no segment, which keeps a dense track cheap at a
        // coarse scale.
        if (pixel == previous)
            continue;
        // A segment takes its colour from its end point, and both selection bounds are inclusive.
        const bool selected = selectionValid && point.id >= selectionStart && point.id <= selectionEnd;
        if (selected != runSelected) {
            // The collected run must go out before runSelected changes, because flush picks the
            // pen from it.
            flush();
            runSelected = selected;
        }
        run.emplace_back(previous, pixel);
        if (run.size() == run.capacity())
            flush();
        previous = pixel;
    }
    flush();
}

void PlanRenderArea::drawLabels(QPainter &painter, int first)
{
    debugLog(QStringLiteral("Repaint labels"));
    painter.setPen(QPen(Qt::black, 1));
    // Tip positions are appended, not replaced, so a partial pass extends the lists; for a
    // complete pass the caller empties them first.
    for (int i = first; i < m_labels.size(); ++i) {
        const PlanLabel &label = m_labels.at(i);
        const QPoint pixel = project(label.x, label.y);
        painter.setBrush(label.colour);
        painter.drawEllipse(pixel, 6, 6);
        if (!label.text.isEmpty()) {
            labelTipPositions.append(pixel);
            labelTipTexts.append(label.text);
        }
    }
}

void PlanRenderArea::drawAreas(QPainter &painter)
{
    debugLog(QStringLiteral("Repaint areas"));
    areaTipPositions.clear();
    areaTipTexts.clear();
    painter.setPen(QPen(Qt::black, 1));
    for (const PlanArea &area : std::as_const(m_areas)) {
        const QPoint pixel = project(area.x, area.y);
        painter.setBrush(area.colour);
        painter.drawRect(pixel.x() - 8, pixel.y() - 8, 15, 15);
        if (!area.text.isEmpty()) {
            areaTipPositions.append(pixel);
            areaTipTexts.append(area.text);
        }
    }
}

void PlanRenderArea::paintEvent(QPaintEvent *)
{
    // The image must match the widget: a resize while hidden leaves it at the old size.
    if (!imageValid || image.size() != size()) {
        image = QImage(size(), QImage::Format_RGB32);
        imageValid = true;
        repaintLevel = Complete;
        if (!panned) {
            // The integer division drops the remainder, which puts the origin on a multiple of the
            // grid step.
            originX = (width() / 2) / kGridStep * kGridStep;
            originY = (height() / 2) / kGridStep * kGridStep;
        }
    }
    // This has to come before any drawing, since it changes both the centre and the scale used by
    // project.
    if (rescaleRequested)
        rescale();

    {
        // The block ends the painter on the image before the image is itself drawn onto the
        // widget.
        QPainter painter(&image);
        const bool complete = repaintLevel & Complete;
        if (complete) {
            debugLog(QStringLiteral("Do complete repaint"));
            drawGrid(painter);
        }
        if (m_points.size() >= 2) {
            // With 10 points painted and 12 in the list, a partial pass starts at index 10 and
            // draws from point 9 to 10 and from 10 to 11.
            if (complete || (repaintLevel & NewPoints))
                drawTrack(painter, complete ? 1 : paintedPoints);
            if (complete || (repaintLevel & NewLabels)) {
                if (complete) {
                    labelTipPositions.clear();
                    labelTipTexts.clear();
                }
                drawLabels(painter, complete ? 0 : paintedLabels);
            }
            if (complete)
                drawAreas(painter);
        }
    }

    QPainter painter(this);
    painter.drawImage(0, 0, image);
    if (markerValid) {
        const QPoint pixel = project(markerX, markerY);
        painter.setPen(kMarkerColour);
        painter.setBrush(kMarkerColour);
        painter.drawEllipse(pixel, 6, 6);
        painter.drawLine(pixel.x(), pixel.y() - 15, pixel.x(), pixel.y() + 15);
        painter.drawLine(pixel.x() - 15, pixel.y(), pixel.x() + 15, pixel.y());
    }

    dirty = false;
    ready = true;
    // Nothing is pending now, so a plain update, as setMarker asks for, merely copies the image
    // until new data or a view change raises the level again.
    repaintLevel = 0;
    paintedPoints = int(m_points.size());
    paintedLabels = int(m_labels.size());
}
