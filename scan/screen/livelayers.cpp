/*
 * Runs two layer trackers over the traces of the live view and lets the operator correct them.
 * create() reads the area bounds in nanoseconds, turns them into samples and hands them both to
 * the trackers here and to the recording's tracking; track() then passes a trace with its pending
 * corrections to its tracker and keeps the resulting points for the labels. Wheel and mouse calls
 * change the bounds in memory first, and applyBoundEditing() pushes them to both trackings and
 * writes them back to the settings. While tracking is on, create() returns at once, so new
 * settings need a remove() before it.
 */
#include "livelayers.h"

#include "gpr_linescontainer.h"
#include "scanapplication.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
const char *const kBoundKeys[4] = {"UpTop", "UpBottom", "BottomTop", "BottomBottom"};
const char *const kBoundDefaults[4] = {"10", "100", "110", "200"};
constexpr int kLayerModule = CLayerTracking::kLogModule;
} // namespace

LiveLayers::LiveLayers(int channelsCount, GeometrySource geometry, QObject *parent)
    : QObject(parent)
    , m_channelsCount(channelsCount)
    , m_geometry(std::move(geometry))
{
    m_resetBoundEditTimer = new QTimer(this);
    m_resetBoundEditTimer->setSingleShot(true);
    connect(m_resetBoundEditTimer, &QTimer::timeout, this, &LiveLayers::resetBoundEditTimerSlot);
}

LiveLayers::~LiveLayers()
{
    for (GPR_LinesContainer *&t : m_trackers) {
        delete t;
        t = nullptr;
    }
}

int LiveLayers::channelOf(int channelsCount, int viewIndex)
{
    return CLayerTracking::channelOf(channelsCount, viewIndex);
}

// create() and applyBoundEditing() both build their keys through this, so bounds are read back
// from the keys they were saved under.
int LiveLayers::suffixOf(int channelsCount, int viewIndex)
{
    return channelsCount >= 2 ? 2 - viewIndex : viewIndex + 1;
}

int LiveLayers::samplesToDepthMm(int samples, const Geometry &g)
{
    return CLayerTracking::samplesToDepthMm(samples, g);
}

// The thickness divided by the velocity is an echo time, and samples per nanosecond turn that into
// samples. With 512 samples over 64 ns and a velocity of 5, 10 cm take 2 ns, which is 16 samples.
// Fractions are cut off.
int LiveLayers::thicknessToSamples(double centimetres, const Geometry &g)
{
    // An unknown time range or a velocity of 0 has no thickness in samples.
    if (g.timeRange <= 0 || g.velocity <= 0.0)
        return 0;
    return int(double(g.samples) / g.timeRange * (centimetres / g.velocity));
}

void LiveLayers::log(const QString &text, int module) const
{
    scanApp()->writeDebugLog(text, module);
}

SettingsFile *LiveLayers::ldSettings() const
{
    return scanApp()->ldSettings();
}

// Even bound indexes are the starts of an area and odd ones the ends. The reference is writable,
// which create() uses to fill the arrays; an index outside the enum ends up at the end of the
// lower area.
int &LiveLayers::boundRef(int m, int index)
{
    m &= 1;
    switch (index) {
    case UpTop: return m_areaStart[m][0];
    case UpBottom: return m_areaEnd[m][0];
    case BottomTop: return m_areaStart[m][1];
    default: return m_areaEnd[m][1];
    }
}

int LiveLayers::bound(int m, int index) const
{
    // The cast only shares the lookup; the value is read and nothing is written.
    return const_cast<LiveLayers *>(this)->boundRef(m, index);
}

// The tracker here can be missing, but the recording's tracking gets the areas in either case.
void LiveLayers::setWorkingAreas(int m)
{
    if (m_trackers[m])
        m_trackers[m]->setWorkingAreas(m_areaStart[m], m_areaEnd[m], 2);
    scanApp()->layerTracking().setAreas(m, m_areaStart[m], m_areaEnd[m]);
}

// The slot belongs to the area and holds one view index, so a request for the same area from the
// other view index replaces one that track() has not used yet. The recording's tracking is told at
// once.
void LiveLayers::requestUp(int area, int m)
{
    m_layerUpRequest[area & 1] = m;
    scanApp()->layerTracking().correct(m, area, CLayerTracking::kLayerUp);
}

void LiveLayers::requestDown(int area, int m)
{
    m_layerDownRequest[area & 1] = m;
    scanApp()->layerTracking().correct(m, area, CLayerTracking::kLayerDown);
}

bool LiveLayers::create()
{
    if (m_on)
        return true;
    log(QStringLiteral("Try to create layers detector"), 0);
    for (int c = 0; c < 2; ++c) {
        const Geometry g = m_geometry(c);
        // Both view indexes are checked before a tracker is built: the bounds are divided by the
        // time range further down, and a failure halfway would leave one tracker without the
        // other.
        if (g.timeRange <= 0 || g.samples <= 0) {
            // The caller may retry with every trace, so the reason for waiting is logged once
            // until tracking starts or remove() is called.
            if (!m_waitLogged)
                log(QStringLiteral("Layers detector waits for the time range of channel %1")
                        .arg(channelOf(m_channelsCount, c)), 0);
            m_waitLogged = true;
            return false;
        }
    }
    m_waitLogged = false;
    SettingsFile *ld = ldSettings();
    const bool onMaximum = ld->value(QStringLiteral("OnMaximum"), QStringLiteral("Yes")) == QLatin1String("Yes");
    const bool global = ld->value(QStringLiteral("Global"), QStringLiteral("Yes")) == QLatin1String("Yes");
    const bool debug = scanApp()->settings()->debugLog();
    m_minThick = ld->value(QStringLiteral("MinThick"), QStringLiteral("10")).toDouble();
    m_maxThick = ld->value(QStringLiteral("MaxThick"), QStringLiteral("200")).toDouble();
    for (int c = 0; c < 2; ++c) {
        const Geometry g = m_geometry(c);
        auto *tracker = new GPR_LinesContainer(true, debug);
        const int n = suffixOf(m_channelsCount, c);
        for (int b = 0; b < 4; ++b) {
            const double ns = ld->value(QLatin1String(kBoundKeys[b]) + QString::number(n),
                                        QLatin1String(kBoundDefaults[b])).toDouble();
            // Nanoseconds to samples: 512 samples over 256 ns are 2 samples per ns, so the default
            // upper area of 10 to 100 ns becomes samples 20 to 200.
            boundRef(c, b) = int(double(g.samples) / g.timeRange * ns);
        }
        // setWorkingAreas() reaches the tracker through this array, so it has to be stored before
        // that call.
        m_trackers[c] = tracker;
        // The tracker hands its extremum kind and layer mode only to the areas it already has,
        // and an area it adds later follows minima: the areas come first, so that the lower one
        // follows the operator's choice too and not the minimum beside a maximum reflection.
        setWorkingAreas(c);
        if (onMaximum)
            tracker->setOnlyMax();
        else
            tracker->setOnlyMin();
        tracker->setModeLayer(global ? 1 : 0);
        log(QStringLiteral("Work area bounds for channel %5 (%1-%2 %3-%4)")
                .arg(m_areaStart[c][0]).arg(m_areaEnd[c][0]).arg(m_areaStart[c][1]).arg(m_areaEnd[c][1]).arg(c), 0);
    }
    CLayerTracking::Setup setup;
    setup.onMaximum = onMaximum;
    setup.global = global;
    for (int c = 0; c < 2; ++c) {
        for (int a = 0; a < 2; ++a) {
            setup.areaStart[c][a] = m_areaStart[c][a];
            setup.areaEnd[c][a] = m_areaEnd[c][a];
        }
        setup.geometry[c] = m_geometry(c);
    }
    scanApp()->layerTracking().start(setup);
    log(QStringLiteral("Layers detector has been created"), 0);
    // Points left from an earlier run would otherwise be labelled by paintOverlay() before a new
    // trace has been tracked.
    for (auto &p : m_layerPoints)
        p[0] = p[1] = -1;
    m_on = true;
    emit changed();
    return true;
}

void LiveLayers::remove()
{
    m_waitLogged = false;
    if (!m_on)
        return;
    // This has to come before the trackers are deleted, because an edit in progress is still
    // applied to them and saved. Without an edit it just drops the selection.
    applyBoundEditing(true);
    for (GPR_LinesContainer *&t : m_trackers) {
        delete t;
        t = nullptr;
    }
    scanApp()->layerTracking().stop();
    m_on = false;
    emit changed();
}

// The tracker gets one command per area: a clicked sample from 0 up, -1 for no request, -2 for up
// and -3 for down. Both points stay -1 when tracking is off.
void LiveLayers::track(int m, short *trace, int n, int points[2])
{
    m &= 1;
    points[0] = points[1] = -1;
    if (!m_on || !m_trackers[m])
        return;
    int commands[2];
    for (int a = 0; a < 2; ++a) {
        // Up wins over down, and down over a click. A command is cleared once it is taken, while
        // the losers stay pending: with up and down both set for an area, this trace carries -2
        // and the next one of this view index -3.
        if (m_layerUpRequest[a] == m) {
            commands[a] = -2;
            m_layerUpRequest[a] = -1;
        } else if (m_layerDownRequest[a] == m) {
            commands[a] = -3;
            m_layerDownRequest[a] = -1;
        } else if (m_userCoord[m][a] >= 0) {
            commands[a] = m_userCoord[m][a];
            m_userCoord[m][a] = -1;
        } else {
            commands[a] = -1;
        }
    }
    // The per-trace lines are formatted only when the log takes them.
    const bool logged = scanApp()->debugLogEnabled(kLayerModule);
    if (logged)
        log(QStringLiteral("Try to detect layers for channel %1 (%2, %3)").arg(m).arg(commands[0]).arg(commands[1]),
            kLayerModule);
    m_trackers[m]->addTraceAndGetLastPointsLayers(trace, n, commands, m_layerPoints[m]);
    if (logged)
        log(QStringLiteral("Layers has been detected (%1, %2)").arg(m_layerPoints[m][0]).arg(m_layerPoints[m][1]),
            kLayerModule);
    points[0] = m_layerPoints[m][0];
    points[1] = m_layerPoints[m][1];
}

LiveLayers::ColumnTint LiveLayers::columnTint(int m, double ratio, int p0, int p1) const
{
    ColumnTint t;
    if (!m_on || ratio <= 0.0)
        return t;
    m &= 1;
    t.on = true;
    if (p0 > 0 && p1 > 0) {
        const Geometry g = m_geometry(m);
        // With an unknown velocity both limits are 0 samples, so any positive thickness is then
        // shown red.
        const int minS = thicknessToSamples(m_minThick, g);
        const int maxS = thicknessToSamples(m_maxThick, g);
        const int d = p1 - p0;
        t.layerBand = true;
        // The ratio is samples per row, so dividing gives rows: points 100 and 160 at a ratio of 2
        // bound a band from row 50 to row 80.
        t.layerTop = p0 / ratio;
        t.layerBottom = p1 / ratio;
        t.layerRed = d < minS || d > maxS;
    }
    for (int a = 0; a < 2; ++a) {
        t.areaTop[a] = m_areaStart[m][a] / ratio;
        t.areaBottom[a] = m_areaEnd[m][a] / ratio;
    }
    return t;
}

void LiveLayers::drawPoints(QImage &image, int x, double ratio, int p0, int p1) const
{
    if (!m_on || ratio <= 0.0 || x < 0 || x >= image.width())
        return;
    for (int p : {p0, p1}) {
        // A point of 0 or less means that no layer was found.
        if (p <= 0)
            continue;
        for (int k = 0; k < 3; ++k) {
            const int row = int(p / ratio + k);
            if (row >= 0 && row < image.height())
                image.setPixel(x, row, 0xFF00FF00u);
        }
    }
}

// Mode 0 stacks both view indexes, the second shifted down by h; modes 1 and 2 show one of them
// from the top. In other modes nothing is drawn.
void LiveLayers::paintOverlay(QPainter &p, int width, int h, int mode) const
{
    if (!m_on || mode < 0 || mode > 2)
        return;
    const QPen yellow(Qt::yellow, 2);
    const QPen selected(m_boundEditing ? Qt::magenta : Qt::red, 4);
    const auto drawBounds = [&](int c, int y0) {
        const int s1 = m_geometry(c).firstSamples;
        if (s1 <= 0)
            return;
        for (int b = 0; b < 4; ++b) {
            // The scale is firstSamples for both view indexes, as in hitBound() and press(), so a
            // line lies where the pointer finds it. With 512 samples and 400 rows, bound 128 is at
            // row 100.
            const int y = y0 + int(double(bound(c, b)) / s1 * h);
            p.setPen(QPen(Qt::black, 1));
            p.drawLine(0, y + 1, width, y + 1);
            p.setPen(b == m_boundIndex ? selected : yellow);
            p.drawLine(0, y, width, y);
        }
    };
    if (mode == 0 || mode == 1)
        drawBounds(0, 0);
    if (mode == 0 || mode == 2)
        drawBounds(1, mode == 0 ? h : 0);

    QFont font = p.font();
    font.setPixelSize(kLabelPixelSize);
    p.setFont(font);
    for (int c = 0; c < 2; ++c) {
        const int p0 = m_layerPoints[c][0];
        const int p1 = m_layerPoints[c][1];
        if (p0 <= 0 || p1 <= 0 || !(mode == 0 || mode == c + 1))
            continue;
        const Geometry g = m_geometry(c);
        if (g.firstSamples <= 0)
            continue;
        // The label sits halfway between the start of the upper area and the end of the lower one.
        int y = int(double((m_areaStart[c][0] + m_areaEnd[c][1]) / 2) / g.firstSamples * h);
        if (c == 1 && mode == 0)
            y += h;
        const int x = int(0.8 * width);
        // The integer division drops the millimetres: 187 mm reads as 18.
        const QString text = QCoreApplication::translate("RenderArea", "%1 sm").arg(samplesToDepthMm(p1 - p0, g) / 10);
        // Black first, then white two pixels up and left, so the text stays readable on light and
        // dark traces.
        p.setPen(Qt::black);
        p.drawText(x, y, text);
        p.setPen(Qt::white);
        p.drawText(x - 2, y - 2, text);
    }
}

// A bound within kHitDistance rows of y becomes the selection. The loop does not stop at the first
// hit, so of two close bounds the one with the higher index wins. With none near, an earlier
// selection stays and is returned.
int LiveLayers::hitBound(int y, int h, int mode)
{
    if (!m_on || h <= 0)
        return -1;
    const int m = shownIndex(mode);
    const int s1 = m_geometry(m).firstSamples;
    for (int b = 0; b < 4; ++b) {
        const int by = s1 > 0 ? int(double(bound(m, b)) / s1 * h) : 0;
        if (std::abs(by - y) <= kHitDistance) {
            m_boundIndex = b;
            m_editIndex = m;
        }
    }
    return m_boundIndex;
}

void LiveLayers::moveBound(int mode, int d)
{
    if (m_boundIndex < 0)
        return;
    const int m = shownIndex(mode);
    const int s1 = m_geometry(m).firstSamples;
    int &upTop = m_areaStart[m][0];
    int &upBottom = m_areaEnd[m][0];
    int &bottomTop = m_areaStart[m][1];
    int &bottomBottom = m_areaEnd[m][1];
    // Each bound is held between its neighbours with kMinGap samples to spare, which keeps the
    // four in order. With the upper area at 20 to 100, moving its start by 90 stops at 95, not
    // 110.
    switch (m_boundIndex) {
    case UpTop: upTop = std::max(0, std::min(upBottom - kMinGap, upTop + d)); break;
    case UpBottom: upBottom = std::max(upTop + kMinGap, std::min(bottomTop - kMinGap, upBottom + d)); break;
    case BottomTop: bottomTop = std::max(upBottom + kMinGap, std::min(bottomBottom - kMinGap, bottomTop + d)); break;
    default: bottomBottom = std::max(bottomTop + kMinGap, std::min(s1, bottomBottom + d)); break;
    }
}

// Without an edit in progress, escape drops the selection and a plain call starts editing the
// selected bound. During an edit both values do the same: the bounds of both view indexes are
// applied and saved, and the selection ends.
void LiveLayers::applyBoundEditing(bool escape)
{
    if (!m_boundEditing) {
        if (escape)
            m_boundIndex = -1;
        else if (m_boundIndex >= 0)
            m_boundEditing = true;
        emit changed();
        return;
    }
    SettingsFile *ld = ldSettings();
    for (int c = 0; c < 2; ++c) {
        setWorkingAreas(c);
        log(QStringLiteral("Update work area bounds for channel %5 (%1-%2 %3-%4)")
                .arg(m_areaStart[c][0]).arg(m_areaEnd[c][0]).arg(m_areaStart[c][1]).arg(m_areaEnd[c][1]).arg(c), 0);
        const Geometry g = m_geometry(c);
        if (g.samples <= 0)
            continue;
        const int n = suffixOf(m_channelsCount, c);
        // Whole nanoseconds are stored, so a bound can shift slightly at the next start: with 512
        // samples over 256 ns, sample 21 is 10.5 ns, saved as 10 and read back as sample 20.
        for (int b = 0; b < 4; ++b)
            ld->setValue(QLatin1String(kBoundKeys[b]) + QString::number(n),
                         QString::number(int(g.timeRange * (double(bound(c, b)) / g.samples))));
    }
    if (!ld->save())
        log(QStringLiteral("Cannot save the road-layer settings"), 0);
    m_boundIndex = -1;
    m_boundEditing = false;
    m_boundDragging = false;
    emit changed();
}

bool LiveLayers::wheel(int delta, int mode)
{
    if (!m_on || (mode != 1 && mode != 2) || delta == 0)
        return false;
    const int step = delta < 0 ? 1 : -1;
    if (m_boundEditing) {
        moveBound(mode, step);
    } else {
        // The selection runs round the four bounds. From -1, nothing selected, a step of +1 gives
        // bound 0, and a step of -1 gives -2, which wraps to bound 3.
        m_boundIndex += step;
        if (m_boundIndex > 3)
            m_boundIndex = 0;
        else if (m_boundIndex < 0)
            m_boundIndex = 3;
        m_editIndex = shownIndex(mode);
        // Restarted with every step, so the selection lapses only after the wheel has rested for
        // the whole time.
        m_resetBoundEditTimer->start(kSelectionLapseMs);
    }
    emit changed();
    return true;
}

bool LiveLayers::press(int y, int h, int mode)
{
    if ((mode != 1 && mode != 2) || h <= 0)
        return false;
    const int m = shownIndex(mode);
    const int s1 = m_geometry(m).firstSamples;
    const int c = int(s1 * (double(y) / h));
    if (hitBound(y, h, mode) >= 0) {
        m_dragSample = c;
        m_boundEditing = m_boundDragging = true;
        emit changed();
        return true;
    }
    // A press away from the bounds but inside an area corrects that layer: the sample waits for
    // the next track() and goes to the recording's tracking now. It still returns false, so the
    // caller passes the event on.
    for (int a = 0; a < 2; ++a)
        if (c >= m_areaStart[m][a] && c <= m_areaEnd[m][a]) {
            m_userCoord[m][a] = c;
            scanApp()->layerTracking().correct(m, a, c);
        }
    return false;
}

void LiveLayers::moveTo(int y, int h, int mode)
{
    if (!m_boundDragging || h <= 0)
        return;
    const int c = int(m_geometry(shownIndex(mode)).firstSamples * (double(y) / h));
    // The bound moves by the pointer's change in samples, not to the pointer itself, so it does
    // not jump when grabbed a few rows off its line.
    moveBound(mode, c - m_dragSample);
    m_dragSample = c;
    emit changed();
}

void LiveLayers::release()
{
    if (!m_boundDragging)
        return;
    // press() has set the editing flag, so this call takes the saving branch and does not start a
    // new edit.
    applyBoundEditing(false);
    emit changed();
}

void LiveLayers::resetBoundEditTimerSlot()
{
    // Once editing has begun the selection must outlive the timer, which nothing stops at that
    // point.
    if (m_boundIndex >= 0 && !m_boundEditing) {
        m_boundIndex = -1;
        emit changed();
    }
}
