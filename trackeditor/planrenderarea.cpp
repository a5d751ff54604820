/*
 * Shows a radargram's track in plan view and straightens it from sections picked on it. The points
 * are loaded from the trace records and reduced to step lengths and azimuths; picks mark traces as
 * section starts and ends; the build then walks the steps again with new headings, and applying
 * copies the result back into the records. Shift mode sits between two builds and changes the gaps
 * between the straight lines. Plan coordinates last, while screen points hold only for the current
 * centre and scale. Tracks are drawn into a cached image, with picks and cursor painted over it.
 */
#include "planrenderarea.h"

#include "application.h"
#include "markerfile.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Angles are in radians, clockwise from plan +Y; degrees appear only in the setInitialAngle
// signal.
constexpr double kRightAngle = 1.57;
constexpr double kHalfTurn = 3.1415;
constexpr double kFullTurn = 6.2831853;
// In widget pixels, so the reach of a click on the plan grows as the scale shrinks.
constexpr double kPickRadius = 4.0;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

void drawBoldText(QPainter &painter, const QString &text)
{
    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    // The black copy goes first, two pixels down and right, and serves as a shadow that keeps the
    // yellow text readable on light ground.
    painter.setPen(Qt::black);
    painter.drawText(12, 22, text);
    painter.setPen(QColor(255, 255, 0));
    painter.drawText(10, 20, text);
}

} // namespace

PlanRenderArea::PlanRenderArea(CApplication *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    // With these attributes Qt does not clear the widget first, so paintEvent has to cover the
    // whole area itself, either with the cached image or with a full fill.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Direction of a step, clockwise from +Y: (1, 0) gives about 1.57 and (-1, 0) about 4.71. The arc
// cosine cannot tell left from right, so the sign of dx decides. A step straight up gives a full
// turn instead of 0, which is the same to sine and cosine. A step of no length gives 0 and avoids
// the division.
double PlanRenderArea::azimuth(double dx, double dy)
{
    const double length = std::hypot(dx, dy);
    if (length == 0.0)
        return 0.0;
    // Rounding can push the ratio just past 1, where acos would return NaN.
    const double a = std::acos(std::clamp(dy / length, -1.0, 1.0));
    return dx > 0 ? a : kFullTurn - a;
}

// Puts the plan centre in the middle of the widget and flips Y, which grows upwards in the plan.
// In a 200 by 100 widget centred on (0, 0) at scale 0.5, plan point (40, 20) lands on (120, 40).
QPoint PlanRenderArea::toScreen(const QPoint &plan) const
{
    const int w = width();
    const int h = height();
    return QPoint(int((plan.x() - m_cX) * m_scale + w / 2), h - int((plan.y() - m_cY) * m_scale + h / 2));
}

// The inverse of toScreen, exact only to the pixel: at scale 0.05 one pixel stands for 20 plan
// units. It divides by m_scale, which fit() keeps above zero.
QPoint PlanRenderArea::toPlan(const QPoint &screen) const
{
    const int w = width();
    const int h = height();
    return QPoint(int(m_cX + (screen.x() - w / 2) / m_scale), int(m_cY + (h - h / 2 - screen.y()) / m_scale));
}

void PlanRenderArea::setCentre()
{
    m_cX = (m_minX + m_maxX) / 2;
    m_cY = (m_minY + m_maxY) / 2;
}

// Takes the smaller of the two axis scales so that the whole extent shows, with 5 percent left as
// margin. An extent of 10000 by 20000 in an 800 by 600 widget gives 0.076 and 0.0285, so 0.0285 is
// used. An axis without extent counts as 1. The centre must be set beforehand, because the screen
// points computed below depend on it.
void PlanRenderArea::fit()
{
    const int w = width();
    const int h = height();
    const double sx = m_maxX == m_minX ? 1.0 : double(w) / (m_maxX - m_minX) * 0.95;
    const double sy = m_maxY == m_minY ? 1.0 : double(h) / (m_maxY - m_minY) * 0.95;
    m_scale = std::min(sx, sy);
    // A widget of zero width or height would give scale 0 and break the division in toPlan.
    if (m_scale <= 0.0)
        m_scale = 1.0;
    m_halfWidth = w / 2;
    m_halfHeight = h / 2;
    // Kept current with the fit, so that picks from the marker file and the keyboard cursor
    // land where the track is drawn even before the next paint.
    m_trackScreenPoints.clear();
    for (const QPoint &p : std::as_const(m_initialPoints))
        m_trackScreenPoints.append(toScreen(p));
}

// Use this when something in the cached image has changed. A plain update() repaints from the
// existing cache, which is enough for the cursor, the step texts and the shift lines.
void PlanRenderArea::redraw()
{
    m_needsRedraw = true;
    update();
}

// Starts afresh from the application's records. Points, label flags and marker kinds run parallel,
// one entry per trace; the step lists are one shorter, with entry i - 1 leading to point i.
void PlanRenderArea::loadInitialTrack()
{
    m_initialPoints.clear();
    m_trackScreenPoints.clear();
    m_pickedPoints.clear();
    m_correctedPoints.clear();
    m_stepLengths.clear();
    m_stepAzimuths.clear();
    m_labelFlags.clear();
    m_markerKinds.clear();
    m_initialAngle = 0.0;
    m_selectMode = false;

    const std::vector<GprTraceHeader> &records = m_app->traceRecords();
    const int n = std::min<int>(m_app->traceCount(), int(records.size()));
    for (int i = 0; i < n; ++i) {
        const QPoint p(records[size_t(i)].x, records[size_t(i)].y);
        m_initialPoints.append(p);
        m_labelFlags.append(records[size_t(i)].labelId != 0 ? 1 : 0);
        m_markerKinds.append(0);
        if (i == 0) {
            m_minX = m_maxX = p.x();
            m_minY = m_maxY = p.y();
            continue;
        }
        m_minX = std::min(m_minX, p.x());
        m_maxX = std::max(m_maxX, p.x());
        m_minY = std::min(m_minY, p.y());
        m_maxY = std::max(m_maxY, p.y());
        // A cart standing still makes steps of no length; they stay of no length, so that
        // the corrected track stands still there too.
        const QPoint &q = m_initialPoints.at(i - 1);
        // Widened before subtracting, so that coordinates far apart cannot overflow an int.
        const double dx = double(p.x()) - q.x();
        const double dy = double(p.y()) - q.y();
        m_stepLengths.append(std::hypot(dx, dy));
        m_stepAzimuths.append(azimuth(dx, dy));
    }
    // No trace has set the bounds, so they collapse to a point and fit() falls back to scale 1.
    if (n == 0)
        m_minX = m_maxX = m_minY = m_maxY = 0;
    setCentre();
    fit();
    redraw();
}

// Switching on discards the earlier picks, markers, corrected track and shift lines. Switching off
// takes the direction from the first pick to the second as the heading of the first section; with
// fewer than two picks the angle stays as it was.
void PlanRenderArea::setSelectMode(bool on)
{
    m_selectMode = on;
    if (on) {
        m_correctedPoints.clear();
        m_pickedPoints.clear();
        for (int &kind : m_markerKinds)
            kind = 0;
        m_cursorIndex = 0;
        m_cursorForward = true;
        m_shiftLineStarts.clear();
        m_shiftLineEnds.clear();
        m_lineLabelPoints.clear();
    } else if (m_pickedPoints.size() >= 2) {
        // Picks are kept in screen pixels, so they go back to plan coordinates, where Y points up,
        // before the angle is measured.
        const QPoint a = toPlan(m_pickedPoints.at(0));
        const QPoint b = toPlan(m_pickedPoints.at(1));
        const double dx = double(b.x()) - a.x();
        const double dy = double(b.y()) - a.y();
        const double length = std::hypot(dx, dy);
        if (length > 0.0) {
            double angle = std::acos(std::clamp(dy / length, -1.0, 1.0));
            if (dx < 0)
                angle = kFullTurn - angle;
            m_initialAngle = angle;
        }
        // Sent in degrees, about 90 for a section running along +X. Two picks on the same plan
        // point send the previous angle again.
        emit setInitialAngle(m_initialAngle / kHalfTurn * 180.0);
    }
    redraw();
}

// Call it after loadInitialTrack, which empties the picks and supplies the screen points that the
// restored picks are placed on. The file is optional, so its absence goes to the debug log and an
// unreadable one to the error log.
void PlanRenderArea::loadMarkers()
{
    const QString path = m_app->markerFileName();
    QList<MarkerFile::Record> records;
    QString error;
    const MarkerFile::Found found = MarkerFile::read(path, m_app->traceCount(), &records, &error);
    if (found != MarkerFile::Found::Read) {
        if (found == MarkerFile::Found::Unreadable)
            m_app->writeErrorLog(QStringLiteral("Cannot open file for read: %1 (%2)").arg(path, error));
        else
            m_app->writeDebugLog(QStringLiteral("No markers file: %1").arg(path));
        return;
    }
    m_markerKinds = QList<int>(m_initialPoints.size(), 0);
    for (const MarkerFile::Record &record : std::as_const(records)) {
        // The reader checked the index against the trace count, but fewer points exist when the
        // record list is shorter than that count.
        if (record.index >= m_markerKinds.size() || record.index >= m_trackScreenPoints.size())
            continue;
        m_markerKinds[record.index] = record.kind;
        m_pickedPoints.append(m_trackScreenPoints.at(record.index));
    }
    emit pointsStateChanged();
    redraw();
}

void PlanRenderArea::addPick(const QPoint &screen, int index)
{
    m_pickedPoints.append(screen);
    // The kind follows from the number of picks after the append: the first and third are starts
    // (1), the second and fourth are ends (2). The index must be a valid trace.
    m_markerKinds[index] = m_pickedPoints.size() % 2 == 1 ? 1 : 2;
    redraw();
    emit pointsStateChanged();
}

void PlanRenderArea::pickAtCursor()
{
    if (!m_selectMode || m_cursorIndex < 0 || m_cursorIndex >= m_initialPoints.size())
        return;
    addPick(toScreen(m_initialPoints.at(m_cursorIndex)), m_cursorIndex);
}

void PlanRenderArea::undoLastPick()
{
    if (m_pickedPoints.isEmpty())
        return;
    if (!m_selectMode) {
        m_app->writeDebugLog(QStringLiteral("Markers count %1 before").arg(m_pickedPoints.size()));
        return;
    }
    m_pickedPoints.removeLast();
    // With picks made in track order, the newest marker is the one with the highest index, so the
    // search runs from the end.
    for (qsizetype i = m_markerKinds.size() - 1; i >= 0; --i) {
        if (m_markerKinds.at(i) != 0) {
            m_markerKinds[i] = 0;
            break;
        }
    }
    // The cursor returns to the last marker that remains, or to the first trace when there is
    // none.
    m_cursorIndex = 0;
    for (qsizetype i = m_markerKinds.size() - 1; i >= 0; --i) {
        if (m_markerKinds.at(i) != 0) {
            m_cursorIndex = int(i);
            break;
        }
    }
    emit pointsStateChanged();
    redraw();
}

void PlanRenderArea::moveCursor(int presses)
{
    if (!m_selectMode || m_initialPoints.isEmpty())
        return;
    const int last = int(m_initialPoints.size()) - 1;
    // A negative count moves back. The result stops at the ends of the track: from 95 with step 10
    // and 100 traces, one press forward gives 99.
    m_cursorIndex = std::clamp(m_cursorIndex + presses * m_cursorStep, 0, last);
    m_cursorForward = presses >= 0;
    update();
}

void PlanRenderArea::scaleCursorStep(bool up)
{
    // Steps run through 1, 10, 100, 1000 and 10000 and stay at either end.
    m_cursorStep = up ? std::min(m_cursorStep * 10, 10000) : std::max(m_cursorStep / 10, 1);
    update();
}

void PlanRenderArea::scaleShiftStep(bool up)
{
    m_shiftStep = up ? std::min(m_shiftStep * 10, 10000) : std::max(m_shiftStep / 10, 1);
    update();
}

// Walks the track from its first point, adding one step vector per trace. Inside a section the
// measured length is kept but the heading is replaced, alternating between m_initialAngle and its
// opposite. Between sections the steps are either spread evenly along a straight link or left as
// measured. Returns false, with the old result untouched, when there is too little to work on.
bool PlanRenderArea::buildCorrectedTrack()
{
    // A build clears the picks, so a rebuild after shifting is let through by its two or more
    // shift lines.
    if (m_pickedPoints.size() < 2 && m_shiftLineStarts.size() <= 1)
        return false;
    const int n = int(m_initialPoints.size());
    if (n == 0)
        return false;

    m_correctedPoints.clear();
    m_correctedPoints.append(m_initialPoints.at(0));
    QPointF position = m_initialPoints.at(0);
    bool inSection = m_markerKinds.value(0) == 1;
    bool linkActive = false;
    bool forward = true;
    double heading = m_initialAngle;
    QPointF sectionStart(0, 0);
    int line = 0;
    const bool useShiftLines = !m_shiftLineStarts.isEmpty();
    double linkLength = 0.0;
    double linkHeading = 0.0;

    for (int j = 1; j < n; ++j) {
        const int marker = m_markerKinds.value(j);
        if (marker == 1) {
            inSection = true;
            sectionStart = m_initialPoints.at(j);
            linkActive = false;
        } else if (marker == 2) {
            // Each end marker reverses the direction for the next section, as on a survey walked
            // up and down.
            forward = !forward;
            int next = -1;
            // Looks for the start of the next section. After the last one there is none, and the
            // remaining steps keep their measured length and azimuth.
            for (int i = j; i < n; ++i) {
                if (m_markerKinds.at(i) == 1) {
                    next = i;
                    break;
                }
            }
            if (next > j) {
                const QPointF e = m_initialPoints.at(j);
                const QPointF f = m_initialPoints.at(next);
                if (useShiftLines) {
                    if (line < m_shiftLineStarts.size() - 1 && line < m_shiftLineEnds.size()) {
                        const QPointF v = QPointF(m_shiftLineStarts.at(line + 1)) - QPointF(m_shiftLineEnds.at(line));
                        // The link covers the steps into traces j to next - 1, which are next - j
                        // in number, so equal shares add up to the whole gap. With an end at trace
                        // 40, a start at 50 and a gap of 500, ten steps of 50 are made.
                        linkLength = std::hypot(v.x(), v.y()) / (next - j);
                        linkHeading = azimuth(v.x(), v.y());
                        ++line;
                        linkActive = true;
                    }
                } else {
                    linkLength = distance(f, e) / (next - j);
                    // The sign tells on which side of the finished section the next one starts.
                    // For a section from (0, 0) to (0, 10) and a next start at (-5, 10) it is 50,
                    // positive, so the link turns left, a right angle less than the heading.
                    const double cross = (e.x() - sectionStart.x()) * (f.y() - sectionStart.y())
                        - (f.x() - sectionStart.x()) * (e.y() - sectionStart.y());
                    linkHeading = cross > 0 ? heading - kRightAngle : heading + kRightAngle;
                    // Without straight links the measured steps between the sections stay as they
                    // are.
                    if (m_straightLinks)
                        linkActive = true;
                }
            }
            inSection = false;
        }

        double length = m_stepLengths.at(j - 1);
        double az = m_stepAzimuths.at(j - 1);
        if (inSection) {
            az = forward ? m_initialAngle : m_initialAngle - kHalfTurn;
            heading = az;
        } else if (linkActive) {
            az = linkHeading;
            length = linkLength;
        }
        // X takes the sine and Y the cosine because azimuths count from +Y. The sum is kept in
        // floating point and only the stored point is cut to whole units, so the rounding does not
        // build up along the track.
        position += QPointF(length * std::sin(az), length * std::cos(az));
        const QPoint p(int(position.x()), int(position.y()));
        m_correctedPoints.append(p);
        if (j == 1) {
            m_minX = m_maxX = p.x();
            m_minY = m_maxY = p.y();
        } else {
            m_minX = std::min(m_minX, p.x());
            m_maxX = std::max(m_maxX, p.x());
            m_minY = std::min(m_minY, p.y());
            m_maxY = std::max(m_maxY, p.y());
        }
    }

    // The bounds now come from the corrected track, and the view follows them. A single trace has
    // no steps and keeps the old centre.
    if (n > 1)
        setCentre();
    // Picks are pixels of the old view and would be misplaced after the fit. The markers stay,
    // since shifting, drawing and saving need them.
    m_pickedPoints.clear();
    fit();
    redraw();
    return true;
}

// Entering collects the ends of the straight lines from the corrected track, so that track has to
// be built first. Leaving rebuilds it with links that run from each line's shifted end to the
// start of the next.
void PlanRenderArea::setShiftMode(bool on)
{
    m_shiftMode = on;
    if (on) {
        m_shiftLineStarts.clear();
        m_shiftLineEnds.clear();
        m_lineLabelPoints.clear();
        const int n = std::min<int>(int(m_markerKinds.size()), int(m_correctedPoints.size()));
        for (int i = 0; i < n; ++i) {
            if (m_markerKinds.at(i) == 1)
                m_shiftLineStarts.append(m_correctedPoints.at(i));
            else if (m_markerKinds.at(i) == 2)
                m_shiftLineEnds.append(m_correctedPoints.at(i));
            // A label belongs to the line started last, so one on a link moves with the line
            // before it. Labels ahead of the first start are left out.
            if (!m_shiftLineStarts.isEmpty() && m_labelFlags.value(i))
                m_lineLabelPoints.insert(int(m_shiftLineStarts.size()) - 1, m_correctedPoints.at(i));
        }
        m_currentLine = 0;
    } else {
        buildCorrectedTrack();
    }
    redraw();
}

void PlanRenderArea::shiftCurrentLine(int dx, int dy)
{
    if (!m_shiftMode || m_currentLine < 0 || m_currentLine >= m_shiftLineStarts.size()
        || m_currentLine >= m_shiftLineEnds.size())
        return;
    // Both ends and the labels move by the same amount, so the line keeps its length and
    // direction. Positive dy is up on the screen.
    const QPoint delta(dx * m_shiftStep, dy * m_shiftStep);
    m_shiftLineStarts[m_currentLine] += delta;
    m_shiftLineEnds[m_currentLine] += delta;
    const QList<QPoint> labels = m_lineLabelPoints.values(m_currentLine);
    m_lineLabelPoints.remove(m_currentLine);
    // values() lists the most recent insertion first; put them back oldest first.
    for (qsizetype k = labels.size() - 1; k >= 0; --k)
        m_lineLabelPoints.insert(m_currentLine, labels.at(k) + delta);
    update();
}

void PlanRenderArea::selectNextLine()
{
    if (!m_shiftMode)
        return;
    // Only lines with both a start and an end can be selected. With none this is -1, and the outer
    // max below keeps the selection at 0.
    const int last = int(std::min(m_shiftLineStarts.size(), m_shiftLineEnds.size())) - 1;
    m_currentLine = std::max(0, std::min(m_currentLine + 1, last));
    update();
}

void PlanRenderArea::selectPreviousLine()
{
    if (!m_shiftMode)
        return;
    m_currentLine = std::max(m_currentLine - 1, 0);
    update();
}

// With the lists empty, the next build derives its links from the initial track again. Nothing is
// repainted here.
void PlanRenderArea::resetShiftLines()
{
    m_cursorIndex = 0;
    m_cursorForward = true;
    m_shiftLineStarts.clear();
    m_shiftLineEnds.clear();
    m_lineLabelPoints.clear();
}

void PlanRenderArea::setTrackVisibility(bool initial, bool corrected)
{
    m_showInitial = initial;
    m_showCorrected = corrected;
    redraw();
}

void PlanRenderArea::applyCorrectedTrack()
{
    const int n = m_app->traceCount();
    // A partial track would mix corrected and old coordinates, so nothing is written unless there
    // is a point for every trace.
    if (m_correctedPoints.size() < n)
        return;
    std::vector<GprTraceHeader> &work = m_app->traceRecords();
    std::vector<GprTraceHeader> &source = m_app->sourceTraceRecords();
    for (int i = 0; i < n; ++i) {
        const QPoint &p = m_correctedPoints.at(i);
        // Both lists get the same coordinates, and each is checked separately because its length
        // may differ from the trace count.
        if (size_t(i) < work.size()) {
            work[size_t(i)].x = p.x();
            work[size_t(i)].y = p.y();
        }
        if (size_t(i) < source.size()) {
            source[size_t(i)].x = p.x();
            source[size_t(i)].y = p.y();
        }
    }
    writeMarkerFile();
}

bool PlanRenderArea::writeMarkerFile()
{
    const QString path = m_app->markerFileName();
    QString error;
    // Without a file name no write is attempted, and the result is the same logged failure.
    if (path.isEmpty() || !MarkerFile::write(path, m_markerKinds, &error)) {
        m_app->writeErrorLog(QStringLiteral("Cannot open file for write: %1").arg(path));
        return false;
    }
    return true;
}

// Accepts a click only if the points within reach form one unbroken run of traces, and takes the
// last of them. Hits on 10, 11 and 12 pick 12; hits on 10, 11 and 40 mean two passes of the track
// lie close together, and the click is dropped as ambiguous.
void PlanRenderArea::mousePressEvent(QMouseEvent *event)
{
    if (!m_selectMode)
        return;
    const QPointF at = event->position();
    int first = -1;
    int last = -1;
    bool consecutive = true;
    for (int i = 0; i < m_trackScreenPoints.size(); ++i) {
        if (distance(m_trackScreenPoints.at(i), at) >= kPickRadius)
            continue;
        if (last >= 0 && i != last + 1)
            consecutive = false;
        if (first < 0)
            first = i;
        last = i;
    }
    if (last < 0 || !consecutive)
        return;
    // A second click on an existing pick would otherwise count as the other end of a section.
    for (const QPoint &pick : std::as_const(m_pickedPoints))
        if (distance(pick, at) < kPickRadius)
            return;
    addPick(at.toPoint(), last);
}

// Qt's default handlers ignore these events, which passes them on to the parent; the empty ones
// stop them here.
void PlanRenderArea::mouseReleaseEvent(QMouseEvent *) {}
void PlanRenderArea::mouseMoveEvent(QMouseEvent *) {}
void PlanRenderArea::wheelEvent(QWheelEvent *) {}

void PlanRenderArea::resizeEvent(QResizeEvent *)
{
    // The scale depends on the widget size. Qt sends a paint event after a resize, so marking the
    // cache stale is enough.
    fit();
    m_needsRedraw = true;
}

void PlanRenderArea::drawCache()
{
    if (m_cache.size() != size())
        m_cache = QImage(size(), QImage::Format_RGB32);
    const int w = m_cache.width();
    const int h = m_cache.height();
    QPainter painter(&m_cache);
    const QColor grey(192, 192, 192);
    painter.fillRect(m_cache.rect(), grey);

    // Axes through the first point with a tick every 1000 plan units.
    if (!m_initialPoints.isEmpty()) {
        const QPoint origin = toScreen(m_initialPoints.at(0));
        painter.setPen(QPen(Qt::black, 2));
        painter.drawLine(origin.x(), 0, origin.x(), h);
        painter.drawLine(0, origin.y(), w, origin.y());
        if (m_scale > 0.0) {
            const double tick = 1000 * m_scale;
            // Runs outwards on both sides until neither tick is in view. Ticks less than a pixel
            // apart are skipped, as they would merge into a bar and make the loop very long.
            for (int k = 1; tick >= 1.0 && (origin.x() - k * tick >= 0 || origin.x() + k * tick < w); ++k) {
                for (const int x : {int(origin.x() + k * tick), int(origin.x() - k * tick)})
                    if (x >= 0 && x < w)
                        painter.drawLine(x, origin.y() - 4, x, origin.y() + 6);
            }
            for (int k = 1; tick >= 1.0 && (origin.y() - k * tick >= 0 || origin.y() + k * tick < h); ++k) {
                for (const int y : {int(origin.y() + k * tick), int(origin.y() - k * tick)})
                    if (y >= 0 && y < h)
                        painter.drawLine(origin.x() - 5, y, origin.x() + 5, y);
            }
        }
    }

    // The initial track, coloured by the markers: a start turns it blue (dark green for the
    // start picked last), an end red.
    m_trackScreenPoints.clear();
    for (const QPoint &p : std::as_const(m_initialPoints))
        m_trackScreenPoints.append(toScreen(p));
    QColor colour(255, 0, 0);
    int markersMet = 0;
    for (int i = 1; i < m_trackScreenPoints.size(); ++i) {
        const int marker = m_markerKinds.value(i);
        if (marker != 0)
            ++markersMet;
        // The start picked last is the one whose rank among the markers equals the number of
        // picks: with three picks, the third marker. After a build there are no picks, so the
        // starts are blue.
        if (marker == 1)
            colour = markersMet == m_pickedPoints.size() ? QColor(0, 127, 0) : QColor(0, 0, 255);
        else if (marker == 2)
            colour = QColor(255, 0, 0);
        if (m_showInitial) {
            painter.setPen(QPen(colour, 3));
            painter.drawLine(m_trackScreenPoints.at(i - 1), m_trackScreenPoints.at(i));
        }
    }
    painter.setBrush(Qt::white);
    painter.setPen(QColor(255, 255, 0));
    for (int i = 1; i < m_trackScreenPoints.size(); ++i)
        if (m_labelFlags.value(i))
            painter.drawEllipse(QRect(m_trackScreenPoints.at(i) - QPoint(4, 4), QSize(8, 8)));

    // The corrected track: yellow along the lines, black across the links.
    if (m_showCorrected && m_correctedPoints.size() > 1) {
        QColor pen(255, 255, 0);
        // As in the build, the segment leading into a marked point already takes the new colour.
        for (int i = 1; i < m_correctedPoints.size(); ++i) {
            const int marker = m_markerKinds.value(i);
            if (marker == 2)
                pen = Qt::black;
            else if (marker == 1)
                pen = QColor(255, 255, 0);
            painter.setPen(QPen(pen, 3));
            painter.drawLine(toScreen(m_correctedPoints.at(i - 1)), toScreen(m_correctedPoints.at(i)));
        }
        painter.setBrush(Qt::white);
        painter.setPen(QColor(255, 255, 0));
        for (int i = 1; i < m_correctedPoints.size(); ++i) {
            if (!m_labelFlags.value(i))
                continue;
            const QPoint s = toScreen(m_correctedPoints.at(i));
            painter.drawEllipse(QRect(s - QPoint(4, 4), QSize(8, 8)));
            painter.drawEllipse(s, 4, 4);
        }
    }
    m_needsRedraw = false;
}

void PlanRenderArea::paintEvent(QPaintEvent *)
{
    if (m_needsRedraw || m_cache.isNull())
        drawCache();
    QPainter painter(this);
    const QColor grey(192, 192, 192);

    // Shift mode bypasses the cache, since the lines can move with each command and are few enough
    // to draw directly.
    if (m_shiftMode) {
        painter.fillRect(rect(), grey);
        const int lines = int(std::min(m_shiftLineStarts.size(), m_shiftLineEnds.size()));
        for (int i = 0; i < lines; ++i) {
            painter.setPen(QPen(i == m_currentLine ? QColor(255, 0, 255) : QColor(255, 0, 0), 3));
            painter.drawLine(toScreen(m_shiftLineStarts.at(i)), toScreen(m_shiftLineEnds.at(i)));
            if (i >= 1) {
                painter.setPen(QPen(Qt::black, 3));
                painter.drawLine(toScreen(m_shiftLineEnds.at(i - 1)), toScreen(m_shiftLineStarts.at(i)));
            }
        }
        painter.setBrush(Qt::white);
        painter.setPen(QColor(255, 255, 0));
        for (const QPoint &p : std::as_const(m_lineLabelPoints))
            painter.drawEllipse(toScreen(p), 4, 4);
        drawBoldText(painter, QStringLiteral("Shift step=%1").arg(m_shiftStep));
        return;
    }

    painter.drawImage(0, 0, m_cache);
    if (m_selectMode)
        drawBoldText(painter, QStringLiteral("Cursor step=%1    %2")
                                  .arg(m_cursorStep)
                                  .arg(m_pickedPoints.size() % 2 == 0 ? tr("Wait for the start point")
                                                                      : tr("Wait for the end point")));
    // Picks and cursor refer to the initial track and are hidden together with it.
    if (!m_showInitial)
        return;
    for (int k = 0; k < m_pickedPoints.size(); ++k) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(k % 2 == 0 ? QColor(0, 0, 255) : QColor(255, 255, 0));
        painter.drawEllipse(m_pickedPoints.at(k), 4, 4);
    }
    if (m_selectMode && !m_trackScreenPoints.isEmpty()) {
        const int n = int(m_trackScreenPoints.size());
        painter.setPen(QPen(m_cursorForward ? QColor(0, 0, 255) : QColor(255, 255, 0), 3));
        // Highlights up to 15 segments on either side of the cursor, cut off at the ends of the
        // track; the colour shows the direction of the last move. With the cursor at 5 on a long
        // track, segments 0 to 19 are drawn.
        for (int i = std::max(0, m_cursorIndex - 15); i < std::min(m_cursorIndex + 15, n - 2); ++i)
            painter.drawLine(m_trackScreenPoints.at(i), m_trackScreenPoints.at(i + 1));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 255), 2));
        painter.drawEllipse(m_trackScreenPoints.at(std::min(m_cursorIndex, n - 1)), 3, 3);
    }
}
