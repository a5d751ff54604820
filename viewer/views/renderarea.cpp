/*
 * Paints a radargram of one or two channels and turns mouse input into edits of layers, areas and
 * labels. Setters store state and ask for a repaint; paintEvent then settles ruler width,
 * pictures, widget size and geometry, in that order, before it draws pictures, overlays and
 * scales. Mouse handlers map pixels to trace and sample through the same geometry. Drawing tools
 * collect their points in a line buffer or point list and write them to the layer model when
 * finished, announcing layer edits with prepareUndoLD first.
 */
#include "renderarea.h"

#include "application.h"
#include "areasform.h"
#include "kernform.h"
#include "labelsform.h"
#include "layermodel.h"
#include "progressform.h"
#include "palettefolder.h"
#include "paltable.h"
#include "scalesteps.h"
#include "settingsfile.h"
#include "statustable.h"
#include "thinverticalline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QSoundEffect>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#ifdef VX_HAVE_SEAMSCAN
#include "gpr_linescontainer.h"
#endif

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Height in pixels of the strip under each row that holds the bottom scale. The mappings between
// pixels and samples subtract it from the row height, so drawing and mouse handling have to use
// the same value.
constexpr int kBottomMargin = 22;
// Sample positions 0 .. 32767 fit the tracker's signed 16-bit positions.
constexpr int kMaxTrackedSamples = 32768;

QString shortest(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

RenderArea::RenderArea(QWidget *parent)
    : QWidget(parent)
{
    if (CApplication *a = app()) {
        m_complexBound = a->settings()->complexViewBound();
        // Layers, areas and labels of the application's radargram, unless set otherwise.
        m_layerModel = &a->layerModel();
    }
    // Qt does not erase the background for this widget, so paintEvent has to cover the exposed
    // pixels itself, also with plain grey when there is no radargram to show.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive with no button held: the coordinate display, the hover cursors, the rubber
    // band and the automatic line all depend on them.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    loadPalettes();
    m_ldLineTimer = new QTimer(this);
    // Each mouse move in automatic line mode restarts this timer, so showLDLine runs once the
    // cursor has rested for 700 ms and not along the whole way.
    m_ldLineTimer->setSingleShot(true);
    m_ldLineTimer->setInterval(700);
    connect(m_ldLineTimer, &QTimer::timeout, this, &RenderArea::showLDLine);
}

RenderArea::~RenderArea()
{
    deleteTracker();
    delete m_kernForm;
}

CApplication *RenderArea::app() const
{
    return vxApp();
}

QSize RenderArea::sizeHint() const
{
    return m_imageTraces > 0 ? QSize(m_imageTraces, m_imageSamples) : QSize(100, 100);
}

QSize RenderArea::minimumSizeHint() const
{
    return QSize(100, 100);
}

void RenderArea::keyPressEvent(QKeyEvent *event)
{
    // The main window handles the keys of the view.
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
    else
        QWidget::keyPressEvent(event);
}

void RenderArea::resizeEvent(QResizeEvent *)
{
    update();
}

// --- public operations -------------------------------------------------------------------------

void RenderArea::selectTrace(int trace)
{
    // A negative trace ends the selection but leaves m_currentTrace as it was, and setVisData is
    // not emitted for it.
    m_traceSelected = trace >= 0;
    if (trace >= 0) {
        m_currentTrace = trace;
        emit setVisData(trace);
    }
    update();
}

void RenderArea::setSelectedSample(int sample) { m_selectedSample = sample; update(); }
void RenderArea::setShowGrid(bool on) { m_showGrid = on; update(); }
void RenderArea::setShowLayers(bool on) { m_showLayers = on; update(); }
void RenderArea::setShowAreas(bool on) { m_showAreas = on; update(); }
void RenderArea::setShowTI(bool on) { m_showTI = on; update(); }
void RenderArea::setShowRD(bool on) { m_showRD = on; update(); }
void RenderArea::setShowLabels(bool on) { m_showLabels = on; update(); }
void RenderArea::setShowPhotoLabels(bool on) { m_showPhotoLabels = on; update(); }
void RenderArea::setHZoom(double zoom) { m_hZoom = zoom; update(); }
void RenderArea::setVZoom(double zoom) { m_vZoom = zoom; update(); }
void RenderArea::setVerticalScale(int mode) { m_verticalScale = mode; update(); }
void RenderArea::setHorizontalScale(int mode) { m_horizontalScale = mode; update(); }
void RenderArea::setTraceWindowsOpen(bool open) { m_traceWindowsOpen = open; update(); }
void RenderArea::setPlanWindowOpen(bool open) { m_planWindowOpen = open; update(); }
void RenderArea::setMarkerTrace(int trace) { m_markerTrace = trace; update(); }
void RenderArea::setSelectedPhotoLabel(int index) { m_selectedPhotoLabel = index; update(); }

void RenderArea::setNormalizeTraces(bool on)
{
    // Normalising changes the pixels of the pictures, so a plain update() as in the setters above
    // would show the old ones again.
    m_normalizeTraces = on;
    rebuildImage();
}

void RenderArea::resetForNewFile()
{
    // Drops the positions that refer to the previous radargram. The pictures are left alone; the
    // new data also needs rebuildImage(), and until then paintEvent shows grey when the pictures
    // do not match the document.
    m_currentTrace = 0;
    m_selectedPhotoLabel = -1;
    m_markerTrace = -1;
    update();
}

void RenderArea::loadPalettes()
{
    CApplication *a = app();
    // The settings number the channels from 1, the tables from 0. The picture windows are handed
    // their palette in startPictures, so a changed palette needs rebuildImage() as well as the
    // repaint asked for here.
    for (int c = 0; c < 2; ++c) {
        const QString name = a ? a->settings()->palette(c + 1) : QString();
        // A setting that would leave the palette folder names no palette.
        m_palTables[c] = std::make_unique<CPalTable>(PaletteFolder::relativePath(name), a ? a->appDirPath() : QString());
    }
    update();
}

void RenderArea::rebuildImage()
{
    // Sets a flag and leaves the work to the next paint, so several calls in a row cost one
    // rebuild. A hidden widget gets no paint events, which is why the view is shown here once the
    // first channel has data.
    m_rebuildImages = true;
    m_paintLogged = false;
    update();
    CApplication *a = app();
    if (isHidden() && a && !a->m_viewData[0].empty())
        show();
}

void RenderArea::changeSelectedLabelNum(int delta)
{
    CApplication *a = app();
    if (!a || a->m_photoIds.isEmpty())
        return;
    // The result is held inside the list. With nothing selected (-1), a step of +1 gives 0, and a
    // step of -1 also ends at 0.
    const int next = qBound(0, m_selectedPhotoLabel + delta, int(a->m_photoIds.size()) - 1);
    if (next == m_selectedPhotoLabel)
        return;
    m_selectedPhotoLabel = next;
    update();
    emit showPhotoLabelWindow(next);
}

void RenderArea::setEnergyResults(std::shared_ptr<const EnergyResults> results)
{
    m_energy = std::move(results);
    // Passing null results switches the analysis display off; there is no separate flag to reset.
    m_energyAnalysis = m_energy != nullptr;
    rebuildImage();
}

void RenderArea::setEnergyAnalysis(bool on)
{
    CApplication *a = app();
    if (on && a && a->isLoaded()) {
        // Shown channels 1 and 2 become 0 and 1. The modes that show both channels, 0 and 3,
        // become -1 and 2 and are turned away below.
        const int channel = a->shownChannel() - 1;
        if (channel == 0 || channel == 1) {
            QElapsedTimer timer;
            timer.start();
            m_energyAnalyzer.analyze(channel, a->settings()->useEaHorFilter(), a->settings()->eaSmoothFactor(), true);
            const qint64 ms = timer.elapsed();
            a->writeDebugLog(QStringLiteral("Energy analyze: %1 mc, %2 traces (%4), %3 mc/tr")
                                 .arg(ms)
                                 .arg(a->m_traceCount)
                                 .arg(a->m_traceCount > 0 ? double(ms) / a->m_traceCount : 0.0, 0, 'g')
                                 .arg(a->m_sampleCount));
            m_energy = m_energyAnalyzer.results();
        } else {
            // Both channels are on screen and the analysis covers one: nothing is analysed.
            a->writeDebugLog(QStringLiteral("Energy analysis needs one shown channel (view mode %1)").arg(a->shownChannel()));
            m_energy.reset();
        }
    } else {
        m_energyAnalyzer.clear();
        m_energy.reset();
    }
    // Asking for the analysis is not enough: without results the mode stays off, so the drawing
    // code never meets an active mode with a null pointer.
    m_energyAnalysis = on && m_energy;
    rebuildImage();
}

void RenderArea::setEnergyThreshold(int percent)
{
    if (percent == m_energyThreshold)
        return;
    m_energyThreshold = percent;
    rebuildImage();
}

void RenderArea::setEnergyHighlight(bool on)
{
    if (on == m_energyHighlight)
        return;
    m_energyHighlight = on;
    rebuildImage();
}

// The energies lie trace after trace, so the index is trace * samples + sample. A point counts as
// marked from the given percentage of the maximum upwards: with a threshold of 40 and a maximum of
// 250, that is an energy of 100 or more. The sample is not compared with the sample count, so a
// caller must pass one below it or it reads from a following trace.
bool RenderArea::isEnergyMarked(int trace, int sample) const
{
    CApplication *a = app();
    if (!m_energyAnalysis || !m_energy || !a)
        return false;
    const qsizetype at = qsizetype(trace) * a->m_sampleCount + sample;
    if (trace < 0 || sample < 0 || at >= qsizetype(m_energy->energy.size()))
        return false;
    return m_energy->energy[at] >= double(m_energyThreshold) * m_energy->maximum / 100.0;
}

// --- geometry and mapping ----------------------------------------------------------------------

int RenderArea::viewMode() const
{
    // Mode 0 shows both channels in two rows, 1 the first, 2 the second, and 3 lays the first over
    // the second in one row. Without an application the view acts as if the first channel were
    // shown.
    CApplication *a = app();
    return a ? a->shownChannel() : 1;
}

// Works out the layout from the widget size, the view mode and the channel count, and keeps
// nothing between calls. It uses m_rulerWidth for the left edges, so that has to be settled before
// the rectangles are used. A one-channel file gets a single row whatever the mode says.
RenderArea::Geometry RenderArea::geometry() const
{
    Geometry g;
    g.w = width();
    g.h = height();
    g.exposed = rect();
    CApplication *a = app();
    const bool two = a && a->m_channelCount == 2;
    const int mode = viewMode();
    g.rows = (mode == 0 && two) ? 2 : 1;
    g.firstShown = !two || mode == 0 || mode == 1 || mode == 3;
    g.secondShown = two && (mode == 0 || mode == 2 || mode == 3);
    g.combined = two && mode == 3;
    const int rh = g.h / g.rows;
    // The QRect corners are inclusive, so a bottom of rh - 23 leaves 22 free pixels. With a height
    // of 600 and one row the picture covers y 0 to 577, which is 578 pixels; with two rows the
    // first ends at 277 and the second runs from 300 to 577.
    g.row1 = QRect(QPoint(m_rulerWidth, 0), QPoint(g.w - 1, rh - 23));
    // The second row starts at half the height only when the first channel stands above it. Shown
    // alone or in the overlay it begins at the top.
    const int t2 = (g.firstShown && !g.combined) ? g.h / 2 : 0;
    g.row2 = QRect(QPoint(m_rulerWidth, t2), QPoint(g.w - 1, t2 + rh - 23));

    if (g.combined && a->m_sampleCount > 0) {
        const double n = a->m_sampleCount;
        const int s0 = qMax(0, a->m_channelShift[0]);
        const int s1 = qMax(0, a->m_channelShift[1]);
        // The offset moves the first channel so that the zero lines of both channels meet. At one
        // pixel per sample, with a ratio of 2 and shifts of 50 and 130, the zero lines lie at 100
        // and 130, so the first channel is drawn 30 pixels lower. When either line is at pixel 0
        // no offset is used.
        const int av = int(a->tallRatio() * (g.h - kBottomMargin) / n * s0);
        const int fv = int((g.h - kBottomMargin) / n * s1);
        g.offset = (av == 0 || fv == 0) ? 0 : fv - av;
        g.boundY = int(g.offset + double(m_complexBound) * (g.h - kBottomMargin) / n);
    }
    return g;
}

// Keeps the overlay boundary on the part the first channel covers, counted in samples of the
// second channel. With 600 samples and a ratio of 2 the upper limit is 1199. A negative offset
// pushes the top of the first channel out of view, so the lower limit rises: with shifts of 130
// and 50 it is 80, which for a ratio of 1 puts the boundary exactly at the top. If the limits
// cross, the lower one wins.
void RenderArea::clampComplexBound()
{
    CApplication *a = app();
    if (!a || a->m_channelCount < 2 || a->m_sampleCount <= 0)
        return;
    const Geometry g = geometry();
    const int s0 = qMax(0, a->m_channelShift[0]);
    const int s1 = qMax(0, a->m_channelShift[1]);
    const int upper = int(a->tallRatio() * a->m_sampleCount - 1);
    const int lower = (g.offset < 0 && s0 != 0 && s1 != 0) ? -(s1 - s0) : 0;
    m_complexBound = qMax(lower, qMin(m_complexBound, upper));
}

// The ruler must hold the widest number and the title beside it. The title is drawn turned by 90
// degrees, so its height counts as width here, plus 12 pixels for ticks and gaps. The old
// m_rulerWidth does not disturb the result, because only the rows and channel flags of the
// geometry are used.
int RenderArea::computeRulerWidth(QPainter &painter) const
{
    CApplication *a = app();
    if (!a)
        return m_rulerWidth;
    const Geometry g = geometry();
    QList<int> channels;
    // The left scale of the overlay belongs to the second channel, so its range is the one
    // measured there.
    if (g.rows == 2)
        channels = {0, 1};
    else if (g.combined)
        channels = {1};
    else
        channels = {g.firstShown ? 0 : 1};

    QFont titleFont = painter.font();
    titleFont.setPixelSize(12);
    const QRect titleRect = QFontMetrics(titleFont).boundingRect(QStringLiteral("Time, ns"));
    int widest = 0;
    for (int c : channels) {
        QString text;
        if (m_verticalScale == 0)
            text = QString::number(a->channelTall(c, true));
        else if (m_verticalScale == 1)
            text = QString::number(a->depthRange(c, true), 'f', 1);
        else
            text = QString::number(a->m_sampleCount);
        const QRect r = painter.fontMetrics().boundingRect(text);
        widest = qMax(widest, (r.right() - r.left()) + (titleRect.bottom() - titleRect.top()) + 12);
    }
    return widest;
}

// Spreads the picture's traces over the width right of the ruler. With a width of 1050, a ruler of
// 50 and 2000 traces, trace 500 lands on x = 300. The product is formed in 64 bits because 100000
// traces times 30000 pixels no longer fits an int.
int RenderArea::traceToX(int trace) const
{
    if (m_imageTraces == 0)
        return m_rulerWidth;
    return int(qint64(trace) * (width() - m_rulerWidth) / m_imageTraces) + m_rulerWidth;
}

// Goes the other way from traceToX: with the same numbers x = 300 gives trace 500 again. Pass
// widgetX as false when x is already counted from the ruler's edge. The result is not limited to
// the file, so positions beside the picture can give a trace outside it.
int RenderArea::xToTrace(int x, bool widgetX) const
{
    if (m_imageTraces == 0 || width() == m_rulerWidth)
        return 0;
    if (!widgetX)
        x += m_rulerWidth;
    return int(qint64(m_imageTraces) * (x - m_rulerWidth) / (width() - m_rulerWidth));
}

// Converts a widget pixel to trace (x) and sample (y), and reports which of two rows it fell in.
// Nothing is clamped: with a height of 622 and 600 samples, y = 610 in the bottom margin gives
// sample 610, which isInsideImages then rejects. Without a picture the result is the point 0, 0,
// so callers that index data have to ask isInsideImages first.
QPoint RenderArea::widgetToImage(const QPoint &pt, bool *secondChannel) const
{
    if (secondChannel)
        *secondChannel = false;
    if (m_imageTraces == 0 || width() == m_rulerWidth)
        return QPoint(0, 0);
    const Geometry g = geometry();
    int b = g.h;
    if (g.rows == 2)
        b /= 2;
    int y = pt.y();
    // In the two-row view the lower half is moved up before scaling, so both rows go through one
    // formula.
    const bool second = g.rows == 2 && y > b;
    if (second)
        y -= b;
    if (secondChannel)
        *secondChannel = second;
    const int iw = m_imageTraces;
    const int ih = m_imageSamples;
    const int trace = int(qint64(pt.x() - m_rulerWidth) * iw / (g.w - m_rulerWidth));
    const int sample = (b - kBottomMargin) != 0 ? int(qint64(y) * ih / (b - kBottomMargin)) : 0;
    return QPoint(trace, sample);
}

// Opposite of widgetToImage, with the same row height and bottom margin. The flag for the second
// channel matters in the two-row view alone; a second channel shown by itself starts at the top
// and gets no shift.
QPoint RenderArea::imageToWidget(const QPoint &image, bool secondChannel) const
{
    if (m_imageTraces == 0 || m_imageSamples == 0)
        return QPoint(m_rulerWidth, 0);
    const Geometry g = geometry();
    int b = g.h;
    if (g.rows == 2)
        b /= 2;
    const int x = int(qint64(image.x()) * (g.w - m_rulerWidth) / m_imageTraces) + m_rulerWidth;
    int y = int(qint64(image.y()) * (b - kBottomMargin) / m_imageSamples);
    if (secondChannel && g.rows == 2)
        y += b;
    return QPoint(x, y);
}

// Compares with the counts of the document, not of the pictures, because the tools use the point
// to index sample data, layers and the line buffer. The handlers rely on this check for those
// accesses.
bool RenderArea::isInsideImages(const QPoint &widget) const
{
    CApplication *a = app();
    if (!a || m_imageTraces == 0)
        return false;
    const QPoint p = widgetToImage(widget);
    return p.x() >= 0 && p.x() < a->m_traceCount && p.y() >= 0 && p.y() < a->m_sampleCount;
}

// The rows come in channel order, first channel first; rowChannel and drawAreas depend on that. In
// the overlay a single rectangle covers the whole height, including the bottom margin.
QList<QRect> RenderArea::shownRows(const Geometry &g) const
{
    if (g.combined)
        return {QRect(QPoint(m_rulerWidth, 0), QPoint(g.w - 1, g.h - 1))};
    QList<QRect> rows;
    if (g.firstShown)
        rows << g.row1;
    if (g.secondShown)
        rows << g.row2;
    return rows;
}

// With two rows the index is the channel. With one row the index is always 0, so the channel
// follows from which one is shown; the overlay counts as the first.
int RenderArea::rowChannel(const Geometry &g, int rowIndex) const
{
    if (g.rows == 2)
        return rowIndex;
    return (!g.firstShown && g.secondShown) ? 1 : 0;
}

// --- images ------------------------------------------------------------------------------------

void RenderArea::startPictures()
{
    // Gives each channel window the parameters for the current data. The traces on screen are
    // asked for later, when drawChannel calls cover(), so settings such as brightness or palette
    // take effect by coming through here again.
    CApplication *a = app();
    a->writeDebugLog(QStringLiteral("Try to recreate images"));
    const int traces = a->m_traceCount;
    const int samples = a->m_sampleCount;
    const qsizetype total = qsizetype(traces) * samples;
    for (int c = 0; c < 2; ++c) {
        if (c >= a->m_channelCount) {
            m_windows[c].clear(); // the second picture of a one-channel file is never shown
            continue;
        }
        ChannelImageBuilder::Params p;
        // A channel without its samples is drawn grey.
        p.samples = qsizetype(a->m_viewData[c].size()) >= total ? a->m_viewData[c].data() : nullptr;
        p.traceCount = traces;
        p.sampleCount = samples;
        p.channelMax = a->m_viewMax[c];
        p.channelMin = a->m_viewMin[c];
        p.brightness = a->settings()->radarBrightness(c + 1);
        p.contrast = a->settings()->radarContrast(c + 1);
        p.normalizeTraces = m_normalizeTraces;
        p.palette = m_palTables[c]->colors();
        ChannelImageBuilder::Energy energy;
        std::shared_ptr<const void> energyOwner;
        // Results of an analysis that do not reach the size of this radargram are ignored, since
        // the arrays are handed on as bare pointers and read by trace and sample.
        if (m_energyAnalysis && m_energy && qsizetype(m_energy->energy.size()) >= total
            && qsizetype(m_energy->classes.size()) >= traces) {
            energy.values = m_energy->energy.data();
            energy.classes = m_energy->classes.data();
            energy.maximum = m_energy->maximum;
            energy.thresholdPercent = m_energyThreshold;
            energy.highlight = m_energyHighlight;
            p.energy = &energy;
            // Shares ownership of the results with the window, so the arrays behind the bare
            // pointers outlive a later change of m_energy.
            energyOwner = m_energy;
        }
        m_windows[c].reset(p, std::move(energyOwner));
    }
    m_imageTraces = traces;
    m_imageSamples = samples;
    m_rebuildImages = false;
}

// Compares sizes and the addresses of the sample data, so another radargram of the same size held
// in other memory is also noticed. Data changed in place is not, which is why such changes need
// rebuildImage(). A window set up without samples passes on its size alone.
bool RenderArea::picturesMatchDocument() const
{
    CApplication *a = app();
    if (m_imageTraces != a->m_traceCount || m_imageSamples != a->m_sampleCount)
        return false;
    for (int c = 0; c < a->m_channelCount && c < 2; ++c)
        if (!m_windows[c].isSet() || (m_windows[c].samples() && m_windows[c].samples() != a->m_viewData[c].data()))
            return false;
    return true;
}

// Draws the first `rows` samples of a channel, stretched over the target, limited to the exposed
// columns. True also covers the case that there was nothing to draw; false means the picture
// memory could not be had, and paintEvent then gives up its pictures.
bool RenderArea::drawChannel(QPainter &p, int channel, const QRect &target, int rows, const QRect &exposed)
{
    ChannelImageWindow &window = m_windows[channel];
    const int traces = m_imageTraces;
    const QRect visible = target.intersected(exposed);
    if (!window.isSet() || traces <= 0 || rows <= 0 || target.width() <= 0 || target.height() <= 0 || visible.isEmpty())
        return true;
    // The traces under the exposed columns, and two more on either side for the smoothing.
    const double scale = double(target.width()) / traces;
    // For a target 1000 pixels wide from x = 50 and 2000 traces the scale is 0.5 pixels per trace.
    // Exposed columns 100 to 199 then need traces 100 up to 300, widened to 98 and 302 and kept
    // inside the file.
    const int first = std::clamp(int(std::floor((visible.left() - target.left()) / scale)) - 2, 0, traces);
    const int last = std::clamp(int(std::ceil((visible.right() + 1 - target.left()) / scale)) + 2, first, traces);
    // A paint of a whole long radargram (a screenshot) goes in strips of bounded memory.
    constexpr qint64 kStripPixels = 4 << 20;
    // At 1024 samples per trace a strip holds 4096 traces. Very long traces would make it tiny, so
    // it never gets smaller than 64 traces.
    const int strip = int(qMax<qint64>(64, kStripPixels / qMax(1, m_imageSamples)));
    const bool manyStrips = last - first > strip;
    if (manyStrips)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard also puts the cursor back on the early return below, when a strip cannot be built.
    const auto restore = qScopeGuard([manyStrips] {
        if (manyStrips)
            QGuiApplication::restoreOverrideCursor();
    });
    for (int s = first; s < last; s += strip) {
        const int e = qMin(last, s + strip);
        QElapsedTimer timer;
        timer.start();
        // This has to be asked before cover(), which fills the window; afterwards it could no
        // longer tell whether the traces needed gaining and the build needed logging.
        const bool built = !window.covers(s, e);
        // The traces the window will hold (see cover()) must be in the gained copy.
        if (built)
            app()->gainTraces(s - (e - s), e + (e - s));
        // As many traces again on either side: scrolling by less than that builds nothing.
        if (!window.cover(s, e, e - s)) {
            CApplication *a = app();
            a->writeErrorLog(QStringLiteral("Buf array creation error"));
            QMessageBox::critical(nullptr, tr("Error"), tr("No enought memory to load file"), QMessageBox::Ok);
            return false;
        }
        if (built)
            app()->writeDebugLog(QStringLiteral("Create image: %1 mc, traces %2 to %3 of %4, channel %5")
                                     .arg(timer.elapsed())
                                     .arg(window.firstTrace())
                                     .arg(window.firstTrace() + window.count() - 1)
                                     .arg(traces)
                                     .arg(channel + 1));
        // The source counts from the first trace held in the window, the destination from the
        // start of the radargram. The destination keeps its fractions, so neighbouring strips meet
        // at the same position.
        const QRectF source(s - window.firstTrace(), 0, e - s, rows);
        const QRectF dest(target.left() + s * scale, target.top(), (e - s) * scale, target.height());
        p.drawImage(dest, *window.image(), source);
    }
    return true;
}

// --- painting ----------------------------------------------------------------------------------

void RenderArea::paintEvent(QPaintEvent *event)
{
    QElapsedTimer paintTimer;
    paintTimer.start();
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    CApplication *a = app();
    if (!a || a->m_viewData[0].empty() || a->m_traceCount <= 0 || a->m_sampleCount <= 0) {
        p.fillRect(rect(), QColor(127, 127, 127));
        return;
    }
    clampComplexBound();
    // The ruler width goes into each conversion between x and trace, so it is settled before the
    // size, the geometry and any drawing.
    m_rulerWidth = computeRulerWidth(p);

    if (m_rebuildImages)
        startPictures();
    // A radargram the view was not given yet (one being loaded) is not drawn from.
    if (m_imageTraces == 0 || !picturesMatchDocument()) {
        p.fillRect(rect(), QColor(127, 127, 127));
        return;
    }

    // Size follows the zoom: image width x horizontal zoom plus the ruler, viewport x vertical zoom.
    const int parentHeight = parentWidget() ? parentWidget()->height() : height();
    const QSize wanted(int(m_imageTraces * m_hZoom) + m_rulerWidth, int(parentHeight * m_vZoom));
    // The wanted size depends on the ruler width, which can change with the scale mode or the
    // data, so it is checked at each paint. With 2000 traces, a zoom of 0.5 and a ruler of 50 the
    // width becomes 1050. An empty size is never applied.
    const bool resized = wanted != size() && wanted.width() > 0 && wanted.height() > 0;
    if (resized)
        resize(wanted);

    // Taken after the resize, because width() and height() return the new size at once. The
    // exposed rectangle is then narrowed to what this event asks for, and the drawing methods use
    // it to skip columns.
    Geometry g = geometry();
    g.exposed = event->rect();
    if (g.combined)
        emit imSizeChanged(g.row1.top(), g.row1.height(), 0, -1);
    else
        emit imSizeChanged(g.row1.top(), g.row1.height(), g.row2.top(), g.row2.height());

    if (!drawImages(p, g)) {
        // Nothing more is drawn from pictures that cannot be had.
        m_windows[0].clear();
        m_windows[1].clear();
        // A trace count of 0 makes the following paints plain grey. The rebuild flag is already
        // cleared, so the attempt and its error message are not repeated until rebuildImage() is
        // called.
        m_imageTraces = m_imageSamples = 0;
        return;
    }
    if (m_showLabels)
        drawLabels(p, g);
    if (m_showPhotoLabels)
        drawPhotoLabels(p, g);
    if (m_traceWindowsOpen || m_planWindowOpen || m_traceSelected)
        drawCurrentTrace(p, g);

    // The sample line needs one row with one vertical scale, so it is left out in the two-row view
    // and the overlay. The white line with a black one below it stays visible on light and dark
    // parts of the picture.
    if (m_selectedSample >= 0 && g.rows == 1 && !g.combined) {
        const int y = imageToWidget(QPoint(0, m_selectedSample), false).y();
        p.setPen(Qt::white);
        p.drawLine(m_rulerWidth, y, g.row1.right(), y);
        p.setPen(Qt::black);
        p.drawLine(m_rulerWidth, y + 1, g.row1.right(), y + 1);
    }

    if (m_markerTrace >= 0) {
        p.setPen(QColor(255, 255, 0));
        const int x = traceToX(m_markerTrace);
        if (g.firstShown || g.combined) {
            p.drawLine(x, g.row1.top(), x, g.row1.bottom());
            // The marker carries its own depth scale: mode 1 is passed whatever the ruler shows,
            // and the offset moves the ticks from the ruler to the marker. In the overlay the
            // scale of the second channel is used.
            drawScales(p, g, g.combined, g.row1, 1, x - m_rulerWidth);
        }
        // With both channels in their own rows the marker runs through both.
        if (g.secondShown && !g.combined) {
            p.drawLine(x, g.row2.top(), x, g.row2.bottom());
            drawScales(p, g, true, g.row2, 1, x - m_rulerWidth);
        }
    }

    if (a->m_hasTiData && m_showTI)
        drawLocatorCurves(p, g);
    if (m_showLayers && !g.combined && m_layerModel)
        drawLayers(p, g);
    if (m_showAreas && !g.combined && m_layerModel)
        drawAreas(p, g);
    if (m_penMode)
        drawPolyline(p, m_penPoints);
    if (m_areaMode)
        drawPolyline(p, m_areaPoints);
    if (m_measuring)
        drawMeasurement(p, g);
    drawPanoramaRange(p, g);

    if (m_zeroLineDragging) {
        // The dragged zero line follows m_channelShift, which mouseMoveEvent changes while the
        // button is held, so the line moves with the cursor.
        const int ch = g.firstShown ? 0 : 1;
        const int y = imageToWidget(QPoint(0, qMax(0, a->m_channelShift[ch])), ch == 1).y();
        p.setPen(QPen(QColor(255, 255, 0), 1, Qt::DashLine));
        p.drawLine(g.row1.left(), y, g.row1.right(), y);
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.drawLine(g.row1.left(), y + 1, g.row1.right(), y + 1);
    }

    // Margins under each row and the ruler, then the scales on top.
    p.setPen(Qt::white);
    p.setBrush(Qt::white);
    const QList<QRect> rows = g.combined ? QList<QRect>{g.row1} : shownRows(g);
    // Vertical lines and the panorama band run through the margin in the overlay view. Painting
    // the margin after them cuts them off at the row, and the scales then need this white ground.
    for (const QRect &r : rows)
        p.drawRect(0, r.bottom(), g.w, kBottomMargin);
    p.drawRect(0, 0, m_rulerWidth, g.h);
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    if (g.firstShown || g.combined)
        drawScales(p, g, g.combined, g.row1, m_verticalScale, 0);
    if (g.secondShown && !g.combined)
        drawScales(p, g, true, g.row2, m_verticalScale, 0);
    for (const QRect &r : rows)
        drawBottomScale(p, g, r);
    // The moment a user sees the radargram, for the debug log (and what times the viewer); a paint
    // that resized the view is followed by the one that fills it.
    if (!m_paintLogged && !resized) {
        m_paintLogged = true;
        a->writeDebugLog(QStringLiteral("Radargram painted: %1 traces, the paint took %2 mc")
                             .arg(a->m_traceCount)
                             .arg(paintTimer.elapsed()));
    }
    // With the picture on screen, the rest of the gained copy a load left is made meanwhile.
    if (!resized)
        a->continueGain();
}

// Draws the channel pictures or, with the radargram switched off, grey rows on which the overlays
// still appear. False is passed up from drawChannel; a failure of one channel stops the drawing of
// the other.
bool RenderArea::drawImages(QPainter &p, const Geometry &g)
{
    CApplication *a = app();
    if (!m_showRD) {
        p.setPen(QColor(192, 192, 192));
        p.setBrush(QColor(127, 127, 127));
        for (const QRect &r : shownRows(g))
            p.drawRect(r);
        p.setBrush(Qt::NoBrush);
        return true;
    }
    if (!g.combined)
        return (!g.firstShown || drawChannel(p, 0, g.row1, m_imageSamples, g.exposed))
               && (!g.secondShown || drawChannel(p, 1, g.row2, m_imageSamples, g.exposed));
    // The second channel fills the whole row first, and the first channel then covers its upper
    // part down to the boundary. The other order would hide the first channel completely.
    if (!drawChannel(p, 1, g.row2, m_imageSamples, g.exposed))
        return false;
    // The boundary counts samples of the second channel, so it is converted to samples of the
    // first. With a boundary of 300 and a ratio of 2, the first 150 samples are stretched over the
    // height of 300 samples of the second channel.
    const int rows = int(m_complexBound / a->tallRatio());
    if (rows > 0) {
        const QRect target(QPoint(m_rulerWidth, g.offset), QPoint(g.w - 1, g.boundY));
        if (!drawChannel(p, 0, target, qMin(rows, m_imageSamples), g.exposed))
            return false;
    }
    p.setPen(QPen(m_boundDragging ? QColor(Qt::red) : QColor(0, 0, 255), 2));
    p.drawLine(m_rulerWidth, g.boundY, g.w, g.boundY);
    return true;
}

// In the overlay the line runs over the full height, and the margin painted later covers its lower
// end. Otherwise each shown row gets its own piece, leaving the margin between two rows free.
void RenderArea::drawVerticalLine(QPainter &p, const Geometry &g, int x)
{
    if (g.combined) {
        p.drawLine(x, 0, x, g.h);
        return;
    }
    if (g.firstShown)
        p.drawLine(x, g.row1.top(), x, g.row1.bottom());
    if (g.secondShown)
        p.drawLine(x, g.row2.top(), x, g.row2.bottom());
}

// Draws the symbol of an object label around its point: 1 circle, 2 triangle, 3 square, 4 diamond,
// 5 wide rectangle, 6 star; other types draw nothing. The colour comes from the caller's pen, of
// which only the width changes, and pen and brush are put back at the end. A selected symbol
// reaches 15 pixels to each side instead of 10, twice that sideways for type 5.
void RenderArea::drawLocalObject(QPainter &p, int x, int y, int type, bool selected)
{
    const QPen oldPen = p.pen();
    const QBrush oldBrush = p.brush();
    const int b = selected ? 15 : 10;
    QPen pen = oldPen;
    pen.setWidth(selected ? 6 : 3);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (type) {
    case 1:
        p.drawEllipse(QPoint(x, y), b, b);
        break;
    case 2:
        p.drawLine(x, y - b, x - b, y + b);
        p.drawLine(x, y - b, x + b, y + b);
        p.drawLine(x - b, y + b, x + b, y + b);
        break;
    case 3:
        p.drawRect(x - b, y - b, 2 * b, 2 * b);
        break;
    case 4: {
        const QPoint pts[5] = {{x - b, y}, {x, y - b}, {x + b, y}, {x, y + b}, {x - b, y}};
        p.drawPolyline(pts, 5);
        break;
    }
    case 5:
        p.drawRect(x - 2 * b, y - b, 4 * b, 2 * b);
        break;
    case 6: {
        const int d = int(0.7 * b);
        p.drawLine(x - b, y, x + b, y);
        p.drawLine(x, y - b, x, y + b);
        p.drawLine(x - d, y - d, x + d, y + d);
        p.drawLine(x - d, y + d, x + d, y - d);
        break;
    }
    default:
        break;
    }
    p.setPen(oldPen);
    p.setBrush(oldBrush);
}

// Goes through the labels from left to right, because the room for each text depends on the box
// drawn before it and on the position of the next label. Type 0 gets a vertical line, an optional
// dot and its text; other types get a symbol at their depth, and their text appears as a tooltip.
void RenderArea::drawLabels(QPainter &p, const Geometry &g)
{
    CApplication *a = app();
    if (!m_layerModel)
        return;
    const LabelStore &labels = m_layerModel->labels();
    // One label per trace: a later id on the same trace replaces an earlier one.
    std::map<int, int> byTrace;
    for (int id : labels.ids())
        byTrace[labels.labelTrace(id)] = id;

    const bool two = a->m_channelCount == 2;
    const int mode = viewMode();
    // This comes to m_rulerWidth - 1. With the 3 added in the test below, the first text box may
    // start two pixels right of the ruler.
    int previousRight = m_rulerWidth + 2 - 1 - 2;
    for (auto it = byTrace.begin(); it != byTrace.end(); ++it) {
        const int trace = it->first;
        const int id = it->second;
        const int x = traceToX(trace);
        const bool selected = id == labels.selectedLabelId();
        const QColor colour = QColor::fromRgb(labels.labelColor(id));
        const int type = labels.labelObjectType(id);
        p.setPen(QPen(colour, selected ? 5 : 2));
        if (type == 0)
            drawVerticalLine(p, g, x);

        p.setPen(QPen(colour, 1));
        const int yPos = labels.labelYPos(id);
        if (yPos > 0 && !g.combined) {
            // The parity of the depth position names the channel: odd is the first, even the
            // second. A one-channel file ignores it, and a position of 0 means that the label has
            // no depth.
            const int channel = (two && yPos % 2 == 0) ? 2 : 1;
            const bool visible = channel == 1 ? (!two || mode == 0 || mode == 1) : (mode == 0 || mode == 2);
            if (visible) {
                const QPoint pt = imageToWidget(QPoint(trace, yPos), channel == 2 && mode == 0);
                if (type == 0) {
                    p.setBrush(colour);
                    const int r = selected ? 8 : 5;
                    p.drawEllipse(pt, r, r);
                    p.setBrush(Qt::NoBrush);
                } else {
                    drawLocalObject(p, pt.x(), pt.y(), type, selected);
                }
            }
        }

        int textTop = g.row1.top() + 5;
        const QString sound = a->m_soundLabelFiles.value(uint(id));
        // A label with a sound file gets a small yellow square at the top, and its text moves down
        // by 10 pixels. leftPressHandled looks for clicks at this height, so the two positions
        // have to change together.
        if (!sound.isEmpty()) {
            p.setPen(Qt::black);
            p.setBrush(QColor(255, 255, 0));
            p.drawRect(x - 5, g.row1.top() + 2, 10, 10);
            p.setBrush(Qt::NoBrush);
            textTop += 10;
        }

        const QString text = labels.labelText(id);
        if (type != 0 || text.isEmpty())
            continue;
        auto next = std::next(it);
        // The text may reach to about 10 pixels before the next label, or to the widget's edge for
        // the last one. That next label counts even if it has no text of its own.
        const int rightLimit = next != byTrace.end() ? traceToX(next->first) - 10 : g.w - 1;
        QString shown = QStringLiteral(" %1 ").arg(text);
        QRect box = p.fontMetrics().boundingRect(shown);
        box.moveCenter(QPoint(x, textTop + box.height() / 2));
        // A text that would touch its neighbours is replaced by dots. The smaller box is then
        // drawn without another test, so the dots of labels lying very close together can still
        // overlap.
        if (box.left() < previousRight + 1 + 2 || box.right() > rightLimit + 2) {
            shown = QStringLiteral(" ... ");
            box = p.fontMetrics().boundingRect(shown);
            box.moveCenter(QPoint(x, textTop + box.height() / 2));
        }
        p.setBrush(Qt::white);
        p.drawRect(box);
        p.setBrush(Qt::NoBrush);
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignCenter, shown);
        previousRight = box.right() + 1;
    }
}

// The triangles stand with their tip on the top of the bottom margin, between 42 and 22 pixels
// above the lower edge. leftPressHandled tests the same band and 10 pixels to each side.
void RenderArea::drawPhotoLabels(QPainter &p, const Geometry &g)
{
    CApplication *a = app();
    for (int i = 0; i < a->m_photoIds.size(); ++i) {
        const int x = traceToX(a->m_photoTraces.value(a->m_photoIds[i]));
        const bool selected = i == m_selectedPhotoLabel;
        if (selected) {
            p.setPen(QColor(0, 255, 255));
            drawVerticalLine(p, g, x);
        }
        p.setPen(Qt::black);
        p.setBrush(selected ? QColor(255, 0, 0) : QColor(0, 255, 0));
        const QPoint tri[3] = {{x, g.h - 22}, {x - 10, g.h - 42}, {x + 10, g.h - 42}};
        p.drawPolygon(tri, 3);
    }
    p.setBrush(Qt::NoBrush);
}

void RenderArea::drawCurrentTrace(QPainter &p, const Geometry &g)
{
    const int x = traceToX(m_currentTrace);
    p.setPen(Qt::white);
    drawVerticalLine(p, g, x);
    p.setPen(Qt::black);
    drawVerticalLine(p, g, x + 1);
}

// Draws three curves over the height of the first row, one for each of the three values of a
// trace. Each value is multiplied by its setting and limited to 0 .. 32767, where 0 lies at the
// bottom and 32767 at the top. With a height of 578, a value of 100 and a multiplier of 50 give
// 5000, drawn at y = 489.
void RenderArea::drawLocatorCurves(QPainter &p, const Geometry &g)
{
    CApplication *a = app();
    if (a->m_tiValues.empty())
        return;
    const int H = g.row1.bottom() - g.row1.top() + 1;
    const int mul[3] = {a->settings()->tiMul1000(), a->settings()->tiMul100(), a->settings()->tiMul50()};
    const QPen pens[3] = {QPen(QColor(255, 255, 0), 2), QPen(QColor(Qt::green), 2), QPen(QColor(Qt::red), 2)};
    int prev[3] = {0, 0, 0};
    // Only the exposed columns, and enough before them that the first line drawn reaches them.
    const int from = qMax(g.row1.left(), g.exposed.left() - 3);
    const int to = qMin(g.row1.right(), g.exposed.right() + 3);
    for (int x = from; x <= to; ++x) {
        // The clamp keeps the index valid when there are fewer values than traces; the last one is
        // then repeated to the right.
        const int trace = qBound(0, xToTrace(x, true), int(a->m_tiValues.size()) - 1);
        int y[3];
        for (int k = 0; k < 3; ++k) {
            // Multiplying in 64 bits before limiting keeps large values from wrapping round to a
            // wrong height.
            const qint64 v = qBound(qint64(0), qint64(a->m_tiValues[trace].values[k]) * mul[k], qint64(32767));
            y[k] = int(H - double(v) * H / 32767.0);
        }
        if (x > from) {
            // Drawn from last to first, so the yellow curve of index 0 ends up on top where curves
            // cross.
            for (int k : {2, 1, 0}) {
                p.setPen(pens[k]);
                p.drawLine(x - 1, prev[k], x, y[k]);
            }
        }
        std::copy(y, y + 3, prev);
    }
}

// Works column by column: it looks up the layer points of the trace under the column, sorts them
// by depth, joins each layer to its point in the previous column and fills the space down to the
// next deeper layer. The line being edited and the layer being pasted are drawn in the same pass.
// The vertical scale comes from the row height and the sample count.
void RenderArea::drawLayers(QPainter &p, const Geometry &g)
{
    CApplication *a = app();
    const LayerStore &store = m_layerModel->layers();
    const int n = a->m_sampleCount;
    const int iw = m_imageTraces;
    const int alpha = a->settings()->ldTransparency();
    const QPen shadow(Qt::black, 3);
    const QPen normal(QColor(Qt::green), 3);
    const QPen current(QColor(0, 255, 255), 3);
    const QPen paste(QColor(255, 0, 255), 3);
    const QPen bufferPen(QColor(Qt::red), 3);
    // The buffer shows up while a tool that uses it is active. The length test keeps a buffer from
    // a shorter radargram from being indexed past its end.
    const bool showBuffer = m_ldMode && (m_autoLineMode || m_trajectoryMode || m_cutMode)
                            && int(m_lineBuffer.size()) >= a->m_traceCount;

    const QList<QRect> rows = shownRows(g);
    for (int ri = 0; ri < rows.size(); ++ri) {
        const QRect &row = rows[ri];
        const int channel = rowChannel(g, ri);
        const int layers = store.layerCount(channel);
        QVector<QPen> fillPens(layers);
        for (int i = 0; i < layers; ++i) {
            QColor c = QColor::fromRgb(store.layerColor(channel, i));
            c.setAlpha(alpha);
            fillPens[i] = QPen(c, 1);
        }
        QVector<int> prevY(layers, -1);
        QVector<bool> hadPoint(layers, false);
        int prevPaste = -1;
        int prevBuffer = -1;
        const double rowScale = double(row.height()) / n;
        const int span = g.w - m_rulerWidth;
        // Only the exposed columns: each column joins its points to those of the one before, so
        // the loop starts early enough for the first line it draws to reach them.
        const int from = qMax(0, g.exposed.left() - row.left() - 3);
        const int to = qMin(row.width() - 1, g.exposed.right() - row.left() + 3);
        for (int c = from; c <= to; ++c) {
            const int x = row.left() + c;
            const int trace = qBound(0, int(double(c) / span * iw), a->m_traceCount - 1);
            // Keyed by sample, so the layers come out from top to bottom. If two layers share a
            // sample the higher index replaces the lower, which then counts as having no point in
            // this column.
            std::map<int, int> bySample;
            for (int i = 0; i < layers; ++i) {
                const int s = store.layerPoint(channel, trace, i);
                if (s >= 1)
                    bySample[s] = i;
            }
            QVector<bool> present(layers, false);
            if (!bySample.empty()) {
                // An end entry at the bottom of the trace without a layer of its own, so the
                // deepest layer is filled down to there. With layers at samples 100 and 250 of
                // 600, the first colours 100 to 250 and the second 250 to 600.
                bySample[n] = -1;
                int previousEntryY = 0;
                int previousLayer = -1;
                bool first = true;
                for (const auto &[sample, layer] : bySample) {
                    const int y = int(sample * rowScale + row.top());
                    if (layer >= 0) {
                        present[layer] = true;
                        // A line is drawn only when the layer also had a point in the previous
                        // column, so gaps in a layer stay open and are not bridged.
                        if (hadPoint[layer]) {
                            p.setPen(shadow);
                            p.drawLine(x - 1, prevY[layer] + 2, x, y + 2);
                            p.setPen((m_ldMode && layer == m_currentLayer) ? current : normal);
                            p.drawLine(x - 1, prevY[layer], x, y);
                        }
                        prevY[layer] = y;
                    }
                    if (!first && previousLayer >= 0) {
                        p.setPen(fillPens[previousLayer]);
                        drawThinVerticalLine(p, x, y, previousEntryY);
                    }
                    first = false;
                    previousEntryY = y;
                    previousLayer = layer;
                }
            }
            // Taken over after the column is done; doing it earlier would make a layer that has
            // just begun look as if it had a point before, with a prevY that was never set.
            for (int i = 0; i < layers; ++i)
                hadPoint[i] = present[i];

            if (showBuffer) {
                const int s = m_lineBuffer[size_t(trace)];
                if (s >= 1) {
                    const int y = int(s * rowScale + row.top());
                    if (prevBuffer >= 0) {
                        p.setPen(shadow);
                        p.drawLine(x - 1, prevBuffer + 2, x, y + 2);
                        p.setPen(bufferPen);
                        p.drawLine(x - 1, prevBuffer, x, y);
                    }
                    prevBuffer = y;
                } else {
                    prevBuffer = -1;
                }
            }

            if (store.pasteActive()) {
                // The offset moves the pasted layer up or down: it is added to the sample, as the
                // paste itself does, never to the trace.
                const int s = store.pastePreviewPoint(trace, channel);
                if (s >= 1) {
                    const int y = int((s + store.pasteOffset()) * rowScale + row.top());
                    if (prevPaste >= 0) {
                        p.setPen(shadow);
                        p.drawLine(x - 1, prevPaste + 2, x, y + 2);
                        p.setPen(paste);
                        p.drawLine(x - 1, prevPaste, x, y);
                    }
                    prevPaste = y;
                } else {
                    prevPaste = -1;
                }
            }
        }
        if (m_kernMode && m_kernTrace >= 0 && channel == m_kernChannel)
            drawKernColumn(p, row, channel);
    }
}

// The outlines are stored as trace and sample and converted at each paint, so areas follow zoom
// and window size. Only the second of two rows needs the shift to the lower half; a second channel
// shown alone uses the upper position.
void RenderArea::drawAreas(QPainter &p, const Geometry &g)
{
    CApplication *a = app();
    const AreaStore &store = m_layerModel->areas();
    const int alpha = a->settings()->raTransparency();
    const QList<QRect> rows = shownRows(g);
    for (int ri = 0; ri < rows.size(); ++ri) {
        const int channel = rowChannel(g, ri);
        const bool lower = g.rows == 2 && ri == 1;
        for (const RaArea &area : store.areas(channel)) {
            p.setPen(QPen(QColor::fromRgb(area.borderColour), 3));
            if (area.filled) {
                QColor fill = QColor::fromRgb(area.fillColour);
                fill.setAlpha(alpha);
                p.setBrush(fill);
            } else {
                p.setBrush(Qt::NoBrush);
            }
            QPolygon poly;
            for (const QPoint &pt : area.outline)
                poly << imageToWidget(pt, lower);
            p.drawPolygon(poly, Qt::OddEvenFill);
        }
    }
    p.setBrush(Qt::NoBrush);
}

void RenderArea::drawPanoramaRange(QPainter &p, const Geometry &g)
{
    CApplication *a = app();
    CStatusTable *status = a->statusTable();
    // The range comes from the status table: entry 4 must be "1", entry 1 names the line, and
    // entries 2 and 3 hold the first and last trace. A last trace below 1 means there is no range
    // to show.
    if (!status || status->value(4, true) != QLatin1String("1"))
        return;
    const int line = status->value(1, true).toInt();
    const int first = status->value(2, true).toInt();
    const int last = status->value(3, true).toInt();
    if (last < 1)
        return;
    const int x1 = traceToX(first);
    const int x2 = traceToX(last);
    const QRect src(0, 0, m_imageTraces, m_imageSamples);
    a->writeDebugLog(QStringLiteral("sourceMaster %1 %2 %3 %4").arg(src.left()).arg(src.top()).arg(src.width()).arg(src.height()));
    a->writeDebugLog(QStringLiteral("targetMaster %1 %2 %3 %4").arg(g.row1.left()).arg(g.row1.top()).arg(g.row1.width()).arg(g.row1.height()));
    a->writeDebugLog(QStringLiteral("RA panLinePos=%1, bounds %2:%3, coords %4:%5").arg(line).arg(first).arg(last).arg(x1).arg(x2));
    // The alpha of 40 leaves the radargram readable through the band.
    const QColor yellow(255, 255, 0, 40);
    p.setPen(yellow);
    p.setBrush(yellow);
    if (g.combined) {
        p.drawRect(x1, 0, x2 - x1, g.h);
    } else {
        for (const QRect &r : shownRows(g))
            p.drawRect(x1, r.top(), x2 - x1, r.height());
    }
    p.setBrush(Qt::NoBrush);
}

// --- scales ------------------------------------------------------------------------------------

void RenderArea::drawScales(QPainter &p, const Geometry &g, bool secondChannel, const QRect &row, int mode, int offset)
{
    // Draws the vertical scale of one channel: mode 0 is time, 1 depth, anything else samples. An
    // offset of 0 is the ruler itself, with title, grid and zero-line marks; another offset moves
    // ticks and numbers right, beside the marker trace, and leaves those extras out.
    CApplication *a = app();
    const int channel = secondChannel ? 1 : 0;
    const int textH = (p.fontMetrics().boundingRect(QStringLiteral("1234567890")).bottom()
                       - p.fontMetrics().boundingRect(QStringLiteral("1234567890")).top()) + 3;
    const int top = row.top();
    const int bottom = row.bottom();
    const int ruler = m_rulerWidth;
    const int n = a->m_sampleCount;
    const int shift = qMax(0, a->m_channelShift[channel]);

    if (offset == 0) {
        const QPen saved = p.pen();
        if (g.combined) {
            p.setPen(QColor(255, 0, 0));
            // In the overlay the two red marks on the ruler show where the first channel begins
            // and ends, since the numbers belong to the second.
            p.drawLine(0, g.offset, ruler, g.offset);
            const int y2 = int(g.offset + (a->tallRatio() * n - 1) / n * (g.h - kBottomMargin));
            p.drawLine(0, y2, ruler, y2);
        } else if (g.rows == 1 && m_verticalScale == 1) {
            const int ch = g.firstShown ? 0 : 1;
            const int y = imageToWidget(QPoint(0, qMax(0, a->m_channelShift[ch])), false).y() + (ch == 1 ? g.row2.top() : 0);
            p.setPen(QPen(m_zeroLineDragging ? QColor(Qt::red) : QColor(0, 0, 255), 2));
            p.drawLine(0, y, ruler, y);
        }
        p.setPen(saved);

        const QFont oldFont = p.font();
        QFont titleFont = oldFont;
        titleFont.setPixelSize(12);
        p.setFont(titleFont);
        const QString title = m_verticalScale == 0 ? tr("Time, ns") : m_verticalScale == 1 ? tr("Depth, m") : tr("Samples");
        p.save();
        // After the turn by -90 degrees x runs up the widget, so the row's y range appears
        // negated: the bottom of the row becomes the left edge of the text rectangle and the top
        // its right edge.
        p.rotate(-90);
        p.drawText(QRect(QPoint(-bottom - 1, -2), QPoint(-top - 1, ruler - 3)), Qt::AlignHCenter | Qt::AlignTop, title);
        p.restore();
        p.setFont(oldFont);
    }

    const int tall = a->channelTall(channel, true);
    const double depth = a->depthRange(channel, true);
    // Depth begins at the zero line, so the part above it is taken off. With a row of 578 pixels,
    // 578 samples and a shift of 50, the scale starts 50 pixels down and has 528 left. Time and
    // samples use the whole row.
    const int s = mode == 1 && n > 0 ? int(double(bottom - top + 1) / n * shift) : 0;
    const int avail = bottom - top - s + 1;
    // A time range below 1 leaves nothing to divide into ticks. The samples scale does not use it
    // and is drawn all the same.
    if (tall < 1 && mode != 2)
        return;

    ScaleSteps::Left steps;
    double pixelStep = 0;
    if (mode == 0) {
        steps = ScaleSteps::time(tall, avail, textH);
        pixelStep = double(avail) / steps.ticks;
    } else if (mode == 1) {
        steps = ScaleSteps::depth(depth, avail, textH);
        pixelStep = double(avail) / steps.ticks;
    } else {
        steps = ScaleSteps::samples(n, avail, textH);
        // The tick count cancels out, leaving avail * sampleStep / n: with 600 samples on 600
        // pixels and a step of 100, the ticks are 100 pixels apart.
        pixelStep = n > 0 ? double(avail) * (steps.sampleStep * steps.ticks) / n / steps.ticks : 0;
    }
    const int w = steps.ticks;

    if (offset != 0 && (!secondChannel || (a->m_channelCount == 2 && (viewMode() == 2 || viewMode() == 3)))) {
        const QRect unitRect(QPoint(offset, top), QPoint(ruler + offset - 7, top + textH - 1));
        if (mode == 0)
            p.drawText(unitRect, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ns"));
        else if (mode == 1)
            p.drawText(unitRect, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("m"));
    }

    const int timeIncrement = tall / w;
    for (int i = 0; i <= w; ++i) {
        int y;
        if (mode == 1)
            y = depth > 0 ? int(top + s + (bottom - top - s + 1) * i * steps.depthStep / depth) : top + s;
        else
            y = int(top + s + i * pixelStep);
        // Rounding or a step beyond the range could put the last tick into the bottom margin, so
        // it is held at the row's lower edge.
        y = qMin(y, bottom);
        p.drawLine(ruler + offset - 5, y, ruler + offset - 1, y);
        // Grid lines belong to the ruler's scale, not to the marker's. The row edges are left out,
        // and each line is a white and black pair so that it shows on any picture.
        if (m_showGrid && offset == 0 && y > top && y < bottom) {
            const QPen saved = p.pen();
            p.setPen(QPen(Qt::white, 1, Qt::DashLine));
            p.drawLine(ruler, y, row.right(), y);
            p.setPen(QPen(Qt::black, 1, Qt::DashLine));
            p.drawLine(ruler, y + 1, row.right(), y + 1);
            p.setPen(saved);
        }
        QString label;
        if (mode == 0)
            label = QString::number(i * timeIncrement);
        else if (mode == 1) {
            // A whole step gives labels such as 2, 4, 6. A broken step keeps one decimal in each
            // label, so 0.5 gives 0.5, 1.0, 1.5.
            const double v = i * steps.depthStep;
            label = std::floor(steps.depthStep) == steps.depthStep ? shortest(v) : QString::number(v, 'f', 1);
        } else
            label = QString::number(i * steps.sampleStep);
        p.drawText(QRect(QPoint(offset, y - textH / 2), QPoint(ruler + offset - 7, y - textH / 2 + textH - 1)),
                   Qt::AlignRight | Qt::AlignVCenter, label);
    }
}

// Draws the distance or trace scale in the margin under one row. Both forms compute marks from the
// picture's left edge, start near the exposed columns and stop after them, so the cost follows the
// size of the repaint and not the length of the radargram.
void RenderArea::drawBottomScale(QPainter &p, const Geometry &g, const QRect &row)
{
    CApplication *a = app();
    const QRect digits = p.fontMetrics().boundingRect(QStringLiteral("1234567890"));
    const int textH = digits.bottom() - digits.top() + 2;
    const int bottom = row.bottom();
    const int iw = m_imageTraces;
    auto mark = [&](double xd, const QString &label, bool last) {
        const int x = int(xd);
        p.drawLine(x, bottom + 2, x, bottom + 5);
        const int lw = p.fontMetrics().horizontalAdvance(label);
        // The last label would be cut by the widget's edge when centred. A label 40 pixels wide
        // whose mark stands 10 pixels from the edge is therefore written to the left of the mark.
        if (last && g.w - x < lw / 2)
            p.drawText(QRect(x - lw, bottom + 5, lw, textH + 5), Qt::AlignLeft | Qt::AlignTop, label);
        else
            p.drawText(QRect(x - 50, bottom + 5, 100, textH + 5), Qt::AlignHCenter | Qt::AlignTop, label);
    };

    // A long radargram has thousands of marks: only those whose text may reach the exposed
    // columns are drawn. `widest` bounds how far a mark's text reaches to either side.
    auto firstNear = [&](double spacing, int widest) {
        // With marks 20 pixels apart, a reach of 50, the picture starting at 50 and exposure from
        // x = 1050, the first mark is 47. Going back by the label's reach repaints texts that hang
        // into the exposed part from outside.
        return spacing > 0 ? qMax(0, int(std::floor((g.exposed.left() - widest - 2 - g.row1.left()) / spacing))) : 0;
    };
    auto pastExposed = [&](double x, int widest) { return x > g.exposed.right() + widest + 2; };
    if (m_horizontalScale == 0) {
        if (a->m_tracesPerInterval <= 0)
            return;
        const int n = int(iw / a->m_tracesPerInterval);
        const double d = a->m_tracesPerInterval * m_hZoom;
        // Divides by 1000 to show metres: the third mark at an interval of 5000 reads 15.
        auto label = [&](int k) { return QString::number(double(k) * a->m_scaleInterval / 1000.0, 'g', 6); };
        const int widestLabel = p.fontMetrics().horizontalAdvance(label(n));
        const int skip = ScaleSteps::distanceSkip(d, widestLabel);
        const int widest = qMax(50, widestLabel);
        // Every (skip + 1)-th mark from mark `skip` on carries a label (every one when skip <= 0).
        for (int k = firstNear(d, widest); k <= n; ++k) {
            const double x = g.row1.left() + d * k;
            if (x > g.w || pastExposed(x, widest))
                break;
            if (skip <= 0 || k % (skip + 1) == skip)
                mark(x, label(k), k == n);
        }
    } else if (m_horizontalScale == 1) {
        const int step = ScaleSteps::traceStep(m_hZoom, p.fontMetrics().horizontalAdvance(QString::number(a->m_traceCount)));
        // Whole steps that fit into the picture. The step is in traces, so the pixel distance
        // between marks also depends on the horizontal zoom.
        const int marks = iw / step;
        const int widest = qMax(50, p.fontMetrics().horizontalAdvance(QString::number(marks * step)));
        for (int k = firstNear(double(step) * m_hZoom, widest); k <= marks; ++k) {
            const double x = g.row1.left() + double(k) * step * m_hZoom;
            if (x > g.w || pastExposed(x, widest))
                break;
            mark(x, QString::number(k * step), k == marks);
        }
    }
}

// --- layer tools -------------------------------------------------------------------------------

int RenderArea::toolChannel() const
{
    CApplication *a = app();
    if (!a)
        return -1;
    // The tools work on one channel, so they need one on screen: shown channel 1 or 2 gives 0 or
    // 1, while the two-row view and the overlay give -1 and so disable them. A second channel that
    // the file does not have is refused as well.
    const int c = a->shownChannel() - 1;
    return (c == 0 || c == 1) && c < qMax(1, a->m_channelCount) ? c : -1;
}

bool RenderArea::lineBufferReady() const
{
    // The buffer is sized when layer mode starts; a radargram of another length loaded since
    // then must not be indexed through it.
    CApplication *a = app();
    return a && a->m_traceCount > 0 && int(m_lineBuffer.size()) == a->m_traceCount;
}

// The buffer holds one sample position for each trace, and -1 means that the line has no point
// there.
void RenderArea::resetLineBuffer()
{
    std::fill(m_lineBuffer.begin(), m_lineBuffer.end(), -1);
}

// Runs when a tool or the current layer changes, so that points collected for one tool or layer
// are not written to another.
void RenderArea::clearToolState()
{
    m_penPoints.clear();
    m_selectionStart = -1;
    m_selectionEnd = -1;
    m_rubberBand = false;
    resetLineBuffer();
    update();
}

void RenderArea::deleteTracker()
{
#ifdef VX_HAVE_SEAMSCAN
    // The delete stands inside the build switch because the class is fully declared only there;
    // deleting an incomplete type would not run its destructor. The null pointer lets
    // setLDAutoMode build a new tracker.
    delete m_linesContainer;
#endif
    m_linesContainer = nullptr;
}

bool RenderArea::setLDMode(bool on)
{
    CApplication *a = app();
    if (on) {
        if (!m_ldMode && a) {
            // Sized for the radargram loaded at this moment. lineBufferReady compares that size
            // later, so after loading a file of another length the mode has to be left and entered
            // again.
            m_lineBuffer.assign(size_t(qMax(0, a->m_traceCount)), -1);
            m_ldMode = true;
        }
    } else if (m_ldMode) {
        if (a)
            a->writeDebugLog(QStringLiteral("Try to delete layers detector"));
        deleteTracker();
        if (a) {
            a->writeDebugLog(QStringLiteral("Layers detector has been deleted"));
            a->writeDebugLog(QStringLiteral("Try to delete lines buffer"));
        }
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<int>().swap(m_lineBuffer);
        if (a)
            a->writeDebugLog(QStringLiteral("Lines buffer has been deleted"));
        m_ldMode = false;
        m_autoLineMode = false;
    }
    update();
    return true;
}

bool RenderArea::setLDAutoMode(bool on)
{
    if (!on) {
        m_autoLineMode = false;
        update();
        return true;
    }
#ifdef VX_HAVE_SEAMSCAN
    CApplication *a = app();
    const int c = toolChannel();
    if (!a || c < 0 || !a->isLoaded())
        return false;
    // The tracker is fed once and kept until layer mode ends or this view goes, so switching the
    // automatic line off and on again does not read the traces a second time.
    if (!m_linesContainer) {
        const int traces = a->m_traceCount;
        const int samples = a->m_sampleCount;
        // The tracker holds sample positions in 16 bits: on longer traces its lines would wrap
        // to wrong depths, so it is not offered there.
        if (samples > kMaxTrackedSamples) {
            a->writeErrorLog(QStringLiteral("Layer tracking refused: %1 samples per trace").arg(samples));
            QMessageBox::warning(this, tr("Detect layers"),
                                 tr("The traces have %1 samples; automatic layer tracking handles traces "
                                    "of at most %2 samples.")
                                     .arg(samples)
                                     .arg(kMaxTrackedSamples));
            return false;
        }
        a->writeDebugLog(QStringLiteral("Try to create layers detector"));
        m_linesContainer = new GPR_LinesContainer(false, a->settings()->debugLog());
        a->writeDebugLog(QStringLiteral("Layers detector has been created"));
        int startY[1] = {0};
        int endY[1] = {samples - 1};
        m_linesContainer->setWorkingAreas(startY, endY, 1);
        std::vector<short> values(static_cast<size_t>(samples));
        ProgressForm form(0, traces, true, tr("Data processing"), this);
        form.show();
        for (int t = 0; t < traces; ++t) {
            const float *trace = a->traceData(c, t);
            // Limits each value to the range of short before the conversion, because converting a
            // float outside it is undefined. A value of 40000 becomes 32767.
            for (int s = 0; s < samples; ++s)
                values[size_t(s)] = short(std::clamp(trace[s], -32768.f, 32767.f));
            m_linesContainer->addTrace(values.data(), samples);
            form.setValue(t + 1);
            // The loop blocks the GUI thread, so this is what lets the form repaint and the click
            // on Cancel arrive. The form is application modal, which keeps input away from the
            // other windows meanwhile.
            QCoreApplication::processEvents();
            if (form.isCancelled()) {
                std::vector<short>().swap(values);
                // A tracker that has seen only part of the traces is thrown away. Kept, it would
                // be taken as complete by the next call.
                deleteTracker();
                form.finish();
                return false;
            }
        }
        form.finish();
    }
    m_autoLineMode = true;
    update();
    return true;
#else
    return false;
#endif
}

void RenderArea::setPenMode(bool on)
{
    m_penMode = on;
    clearToolState();
}

void RenderArea::setTrajectoryMode(bool on)
{
    m_trajectoryMode = on;
    clearToolState();
}

void RenderArea::setCutMode(bool on)
{
    m_cutMode = on;
    clearToolState();
}

void RenderArea::setCurrentLayer(int layer)
{
    m_currentLayer = layer;
    clearToolState();
}

void RenderArea::setKernMode(bool on)
{
    // No column is marked until the next click, whether the mode goes on or off. The form lives
    // only as long as the mode and is built again by showKernWindow when needed.
    m_kernTrace = -1;
    m_kernMode = on;
    if (!on && m_kernForm) {
        m_kernForm->hide();
        delete m_kernForm;
        m_kernForm = nullptr;
    }
    update();
}

void RenderArea::kernWindowClosed()
{
    // Closing the window takes away the marked column but leaves the mode on, so the next click
    // opens the window again.
    m_kernTrace = -1;
    update();
}

void RenderArea::kernColorChanged(int layer)
{
    emit layerColorChanged(layer);
}

// Follows the signal from a sample to the nearest turning point, a maximum for d = 1 and a minimum
// for d = -1. With values 1, 3, 7, 5 and d = 1, starting at sample 0 gives 2. Arguments outside
// the data return the sample unchanged, and so does a rise that runs to the end of the trace
// without turning.
int RenderArea::findLocalExtremum(int channel, int trace, int sample, int d) const
{
    CApplication *a = app();
    const int n = a ? a->m_sampleCount : 0;
    if (!a || channel < 0 || channel > 1 || trace < 0 || trace >= a->m_traceCount || sample < 0 || sample >= n
        || qsizetype(a->m_viewData[channel].size()) < qsizetype(a->m_traceCount) * n)
        return sample;
    // The tools that ask follow a line over many traces.
    a->finishGain();
    const float *v = a->m_viewData[channel].data() + qsizetype(trace) * n;
    const bool debug = a->settings()->debugLog();
    if (debug)
        a->writeDebugLog(QStringLiteral("Initial Y %1 (%2)").arg(sample).arg(double(v[sample]), 0, 'g'));
    int r = sample;
    // Multiplying by d turns a search for a minimum into one for a maximum, so one comparison
    // serves both. Equal neighbours do not stop the walk; it ends when the signal really turns
    // back.
    if (sample < n - 1 && (v[sample + 1] - v[sample]) * d > 0) {
        for (int i = sample; i < n - 1; ++i) {
            if (debug)
                a->writeDebugLog(QStringLiteral("Down %1 (%2)").arg(i).arg(double(v[i]), 0, 'g'));
            if ((v[i + 1] - v[i]) * d < 0) {
                r = i;
                break;
            }
        }
    }
    if (sample > 0 && (v[sample - 1] - v[sample]) * d > 0) {
        for (int i = sample; i > 0; --i) {
            if (debug)
                a->writeDebugLog(QStringLiteral("Up %1 (%2)").arg(i).arg(double(v[i]), 0, 'g'));
            // Returning here overrides what the downward walk found. When the start lies between
            // two peaks, the one at the smaller sample is taken.
            if ((v[i - 1] - v[i]) * d < 0)
                return i;
        }
    }
    return r;
}

int RenderArea::snapped(int trace, int sample) const
{
    return m_snapToExtremum ? findLocalExtremum(toolChannel(), trace, sample, m_snapDirection) : sample;
}

// Starts a freehand stroke: empties the buffer and stores the first point. The last trace and
// sample are kept as drawn, not as snapped, so that the next move interpolates along the path of
// the mouse.
void RenderArea::trajectoryPress(const QPoint &image)
{
    CApplication *a = app();
    resetLineBuffer();
    const int t = image.x();
    const int s = image.y();
    m_trajectoryLastTrace = t;
    m_trajectoryLastSample = s;
    if (m_snapToExtremum) {
        a->finishGain();
        const float v = a->m_viewData[toolChannel()][size_t(t) * a->m_sampleCount + s];
        // The sign of the sample under the press decides for the whole stroke whether it snaps to
        // minima or maxima. Deciding it for each trace could make the line jump between
        // neighbouring phases.
        m_snapDirection = v < 0 ? -1 : 1;
    }
    m_lineBuffer[size_t(t)] = snapped(t, s);
    update();
}

void RenderArea::trajectoryMove(const QPoint &image)
{
    const int t = image.x();
    const int s = image.y();
    if (qAbs(t - m_trajectoryLastTrace) <= 1) {
        m_lineBuffer[size_t(t)] = snapped(t, s);
    } else {
        const int from = qMin(t, m_trajectoryLastTrace);
        const int to = qMax(t, m_trajectoryLastTrace);
        // A fast mouse skips traces, and the gap is filled along a straight line. From trace 10,
        // sample 100 to trace 14, sample 108 the slope is 2 and the traces get 100, 102, 104, 106
        // and 108. Steps of at most one trace take the branch above, which also avoids dividing by
        // zero.
        const double slope = double(s - m_trajectoryLastSample) / (t - m_trajectoryLastTrace);
        for (int i = from; i <= to; ++i)
            m_lineBuffer[size_t(i)] = snapped(i, int(m_trajectoryLastSample + (i - m_trajectoryLastTrace) * slope));
    }
    m_trajectoryLastTrace = t;
    m_trajectoryLastSample = s;
    update();
}

// Writes the stroke to the current layer and empties the buffer. The undo signal goes out once,
// before the first point is written, and not at all for an empty stroke. Traces the stroke did not
// touch keep their layer points.
void RenderArea::trajectoryRelease()
{
    const int c = toolChannel();
    if (c < 0 || !lineBufferReady() || !m_layerModel)
        return;
    const int n = int(m_lineBuffer.size());
    const std::vector<int> &b = m_lineBuffer;
    bool prepared = false;
    for (int i = 0; i < n; ++i) {
        if (b[size_t(i)] < 0)
            continue;
        if (!prepared) {
            emit prepareUndoLD(c, m_currentLayer);
            prepared = true;
        }
        int v = b[size_t(i)];
        // Smooths with two neighbours on each side, read from the untouched buffer, so earlier
        // results do not leak into later ones: 100, 100, 110, 100, 100 gives 102 in the middle.
        // Where a neighbour is missing, as at the ends of the stroke, the point is written as
        // drawn.
        if (i >= 3 && i <= n - 3 && b[size_t(i - 2)] >= 0 && b[size_t(i - 1)] >= 0 && b[size_t(i + 1)] >= 0
            && b[size_t(i + 2)] >= 0)
            v = (b[size_t(i - 2)] + b[size_t(i - 1)] + v + b[size_t(i + 1)] + b[size_t(i + 2)]) / 5;
        else if ((i == 2 || i == n - 2) && b[size_t(i - 1)] >= 0 && b[size_t(i + 1)] >= 0)
            v = (b[size_t(i - 1)] + v + b[size_t(i + 1)]) / 3;
        m_layerModel->layers().setLayerPoint(c, i, m_currentLayer, v);
    }
    resetLineBuffer();
    update();
}

void RenderArea::penPress(const QPoint &image, bool left)
{
    CApplication *a = app();
    // Points must move to the right. This keeps the traces in rising order, and applyPenLine
    // divides by the trace distance of neighbouring points, which would otherwise be zero or
    // negative.
    if (m_penPoints.isEmpty() || image.x() > m_penPoints.last().x()) {
        m_penPoints << image;
        if (m_penPoints.size() == 1) {
            a->finishGain();
            const float v = a->m_viewData[toolChannel()][size_t(image.x()) * a->m_sampleCount + image.y()];
            // Set by the first point and kept for the whole line, so all its segments snap to the
            // same kind of extremum.
            m_snapDirection = v < 0 ? -1 : 1;
        }
    }
    // The left button ends the line once there are two points; another button adds a corner and
    // leaves the line open.
    if (left && m_penPoints.size() >= 2)
        applyPenLine();
    update();
}

void RenderArea::applyPenLine()
{
    const int c = toolChannel();
    if (c < 0 || !m_layerModel) {
        m_penPoints.clear();
        m_rubberBand = false;
        return;
    }
    LayerStore &layers = m_layerModel->layers();
    for (int k = 1; k < m_penPoints.size(); ++k) {
        const QPoint p0 = m_penPoints[k - 1];
        const QPoint p1 = m_penPoints[k];
        // The signal is sent for each segment, so a line with three points announces two edits.
        emit prepareUndoLD(c, m_currentLayer);
        const double slope = double(p1.y() - p0.y()) / (p1.x() - p0.x());
        std::vector<int> written;
        written.reserve(size_t(p1.x() - p0.x() + 1));
        for (int j = 0; j <= p1.x() - p0.x(); ++j) {
            int v = int(p0.y() + j * slope);
            if (m_snapToExtremum) {
                v = snapped(p0.x() + j, v);
                if (j >= 3)
                    v = (v + written[size_t(j - 1)] + written[size_t(j - 2)]) / 3;
            }
            layers.setLayerPoint(c, p0.x() + j, m_currentLayer, v);
            written.push_back(v);
        }
    }
    m_penPoints.clear();
    m_rubberBand = false;
    update();
}

// A click counts as on the layer within 3 samples of its point at that trace, at any zoom.
bool RenderArea::onCurrentLayer(const QPoint &image) const
{
    const int c = toolChannel();
    if (c < 0 || !m_layerModel)
        return false;
    return qAbs(m_layerModel->layers().layerPoint(c, image.x(), m_currentLayer) - image.y()) <= 3;
}

// Sets the left end of the segment to cut and copies the layer from there into the buffer as a
// preview. With the right end at 500, a press on trace 200 shows 200 to 500; without a right end
// it shows the rest of the layer. A press at or right of the right end is ignored. The caller has
// already checked that the click is on the layer.
void RenderArea::cutLeftPress(const QPoint &image)
{
    const int t = image.x();
    if (m_selectionEnd >= 0 && t >= m_selectionEnd)
        return;
    const int c = toolChannel();
    const LayerStore &layers = m_layerModel->layers();
    const int last = m_selectionEnd >= 0 ? m_selectionEnd : int(m_lineBuffer.size()) - 1;
    std::fill(m_lineBuffer.begin(), m_lineBuffer.begin() + t, -1);
    for (int i = t; i <= last; ++i)
        m_lineBuffer[size_t(i)] = layers.layerPoint(c, i, m_currentLayer);
    m_selectionStart = t;
    update();
}

// Counterpart of cutLeftPress for the right end, but it tests for the layer itself. Without a left
// end the preview starts at trace 0.
void RenderArea::cutRightPress(const QPoint &image)
{
    const int t = image.x();
    if ((m_selectionStart >= 0 && m_selectionStart >= t) || !onCurrentLayer(image))
        return;
    const int c = toolChannel();
    const LayerStore &layers = m_layerModel->layers();
    std::fill(m_lineBuffer.begin() + t, m_lineBuffer.end(), -1);
    for (int i = qMax(m_selectionStart, 0); i <= t; ++i)
        m_lineBuffer[size_t(i)] = layers.layerPoint(c, i, m_currentLayer);
    m_selectionEnd = t;
    update();
}

void RenderArea::deleteLayerSegment()
{
    const int c = toolChannel();
    if (c < 0 || !m_layerModel || (m_selectionStart < 0 && m_selectionEnd < 0))
        return;
    CApplication *a = app();
    emit prepareUndoLD(c, m_currentLayer);
    // A missing end stands for the edge of the radargram: with a start of 200, no end and 1000
    // traces, the points of 200 to 999 go. At least one end must be set, so the whole layer is not
    // removed by accident.
    const int last = m_selectionEnd >= 0 ? m_selectionEnd : a->m_traceCount - 1;
    for (int i = qMax(m_selectionStart, 0); i <= last; ++i)
        m_layerModel->layers().setLayerPoint(c, i, m_currentLayer, -1);
    m_selectionStart = -1;
    m_selectionEnd = -1;
    resetLineBuffer();
    update();
}

// Trims the found line: the left button clears the traces before the click, the right one the
// clicked trace and those after it. Freezing then keeps showLDLine from replacing the trimmed line
// when the cursor rests again.
void RenderArea::autoLineCut(const QPoint &image, bool left)
{
    const int t = image.x();
    if (left)
        std::fill(m_lineBuffer.begin(), m_lineBuffer.begin() + t, -1);
    else
        std::fill(m_lineBuffer.begin() + t, m_lineBuffer.end(), -1);
    m_autoLineFrozen = true;
    update();
}

// Copies the shown line into the current layer. Traces without a line are skipped and keep their
// layer points, so a trimmed line replaces only its own stretch. Unfreezing lets the search for
// the next line begin.
void RenderArea::autoLineAccept()
{
    const int c = toolChannel();
    if (c < 0 || !m_layerModel || !lineBufferReady())
        return;
    emit prepareUndoLD(c, m_currentLayer);
    for (int i = 0; i < int(m_lineBuffer.size()); ++i)
        if (m_lineBuffer[size_t(i)] > 0)
            m_layerModel->layers().setLayerPoint(c, i, m_currentLayer, m_lineBuffer[size_t(i)]);
    resetLineBuffer();
    m_autoLineFrozen = false;
    update();
}

void RenderArea::showLDLine()
{
    // A held Shift key leaves the line alone, because a click with Shift trims it and it must not
    // change just before that.
    if (!m_ldMode || !m_linesContainer || !m_autoLineMode || m_autoLineFrozen
        || (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier))
        return;
#ifdef VX_HAVE_SEAMSCAN
    resetLineBuffer();
    std::vector<short> ys;
    int start = 0;
    if (m_linesContainer->getLineNearestCursor(m_hoverTrace, m_hoverSample, ys, start) >= 0 && start >= 0) {
        // The found line begins at trace `start` and is cut to the end of the buffer.
        const int count = qMin(int(ys.size()), int(m_lineBuffer.size()) - start);
        for (int i = 0; i < count; ++i)
            m_lineBuffer[size_t(start + i)] = ys[size_t(i)];
    }
    update();
#endif
}

void RenderArea::showKernWindow(int x)
{
    if (!m_layerModel || m_kernChannel < 0)
        return;
    LayerStore &layers = m_layerModel->layers();
    bool any = false;
    // The window opens only where some layer has a point at the clicked trace; m_kernTrace and
    // m_kernChannel must be set before this call.
    for (int i = 0; i < layers.layerCount(m_kernChannel) && !any; ++i)
        any = layers.layerPoint(m_kernChannel, m_kernTrace, i) >= 0;
    if (!any)
        return;
    if (!m_kernForm) {
        m_kernForm = new KernForm(&layers, app(), this, {});
        connect(m_kernForm, &KernForm::windowClosed, this, &RenderArea::kernWindowClosed);
        connect(m_kernForm, &KernForm::colorChanged, this, &RenderArea::kernColorChanged);
    }
    if (m_kernForm->isHidden())
        m_kernForm->show();
    const QRect frame = m_kernForm->frameGeometry();
    if (x > frame.left() - 50 && x < frame.right() + 10) {
        // The right frame edge ends 11 pixels left of the click.
        int left = x - 10 - frame.width();
        // For a click at 500 and a window 300 wide the left edge goes to 190. A click at 250 would
        // give -60, so the window goes to the right of the click instead, at 300.
        if (left < 10)
            left = x + 50;
        m_kernForm->move(left, m_kernForm->y());
    }
    m_kernForm->setPosition(m_kernChannel, m_kernTrace);
    update();
}

// --- areas, labels, navigation -----------------------------------------------------------------

void RenderArea::setAreaMode(bool on)
{
    m_areaMode = on;
    m_penPoints.clear();
    m_rubberBand = false;
    update();
}

void RenderArea::setAreaDeleteMode(bool on)
{
    m_areaDeleteMode = on;
    m_penPoints.clear();
    m_rubberBand = false;
    update();
}

void RenderArea::finishArea()
{
    const int c = toolChannel();
    // An outline needs three corners to enclose anything; a shorter one is dropped without a
    // message. The chosen colour serves for both border and fill.
    if (m_areaPoints.size() >= 3 && c >= 0 && m_layerModel)
        m_layerModel->areas().addArea(c, m_areaPoints, m_areaColor, m_areaColor, QString());
    m_areaPoints.clear();
    m_rubberBand = false;
    emit selectedAreasChanged();
    update();
}

void RenderArea::deleteAreaAt(const QPoint &image)
{
    const int c = toolChannel();
    if (c < 0 || !m_layerModel)
        return;
    const int index = m_layerModel->areas().areaAt(c, image);
    if (index < 0)
        return;
    QMessageBox box(QMessageBox::Question, tr("Confirmation"), tr("Do you really want to delete this area?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::NoButton);
    // Closing the box without choosing Yes also keeps the area.
    if (box.exec() != QMessageBox::Yes)
        return;
    m_layerModel->areas().removeArea(c, index);
    update();
    emit selectedAreasChanged();
}

void RenderArea::removeLastPoint()
{
    // Takes one step back in whichever tools are active. Pen and area lose their last corner, and
    // the rubber band goes with the last one, since it has no point left to start from. Cut and
    // freehand drop everything collected, and the automatic line is unfrozen so that it follows
    // the cursor again.
    if (m_penMode && !m_penPoints.isEmpty()) {
        m_penPoints.removeLast();
        if (m_penPoints.isEmpty())
            m_rubberBand = false;
        update();
    }
    if (m_cutMode) {
        m_selectionStart = -1;
        m_selectionEnd = -1;
        resetLineBuffer();
        update();
    }
    if (m_trajectoryMode) {
        resetLineBuffer();
        update();
    }
    if (m_ldMode && m_autoLineMode) {
        m_autoLineFrozen = false;
        resetLineBuffer();
        update();
    }
    if (m_areaMode && !m_areaPoints.isEmpty()) {
        m_areaPoints.removeLast();
        if (m_areaPoints.isEmpty())
            m_rubberBand = false;
        update();
    }
}

void RenderArea::shiftCurrentTrace(int delta)
{
    CApplication *a = app();
    if (!a || !(m_traceWindowsOpen || m_planWindowOpen) || a->m_traceCount <= 0)
        return;
    // Stepping stops at the first and last trace, and nothing is emitted there, so listeners are
    // not told about a trace they already show.
    const int next = qBound(0, m_currentTrace + delta, a->m_traceCount - 1);
    if (next == m_currentTrace)
        return;
    m_currentTrace = next;
    emit setVisData(next);
    update();
}

void RenderArea::playSound(const QString &file)
{
    if (CApplication *a = app())
        a->writeDebugLog(QStringLiteral("Play sound label message %1").arg(file));
    if (!m_sound)
        m_sound = new QSoundEffect(this);
    // One sound object serves all labels, so a new click cuts off a message that is still playing.
    m_sound->stop();
    m_sound->setSource(QUrl::fromLocalFile(file));
    m_sound->play();
}

void RenderArea::labelDoubleClick(const QPoint &image, int channel, bool shift)
{
    LabelStore &labels = m_layerModel->labels();
    const int trace = image.x();
    // The depth position carries the channel in its parity: odd for the first, even for the second.
    int yPos = image.y();
    // Moves the position down by one sample when the parity does not fit: 100 becomes 101 for the
    // first channel, and 101 becomes 102 for the second. The channel counts from 1 here.
    // drawLabels and toolTipText read the channel back from this parity.
    if (channel == 1 && yPos % 2 == 0)
        ++yPos;
    else if (channel == 2 && yPos % 2 != 0)
        ++yPos;

    const int id = labels.labelAtTrace(trace);
    if (id < 0) {
        // On a free trace, Shift opens the form first; without it a red label without text is
        // added at once, at the clicked depth.
        if (shift) {
            LabelsForm form(QString(), m_labelColor, false, true, 0, this);
            if (form.exec() != QDialog::Accepted)
                return;
            m_labelColor = form.labelColor();
            const int added = labels.addLabel(form.labelText(), trace, form.useDepth() ? yPos : 0,
                                              form.labelColor(), form.localObjectType());
            update();
            emit rdChanged();
            if (added >= 0)
                emit newLabel(trace, QColor::fromRgb(form.labelColor()), form.labelText());
        } else {
            labels.addLabel(QString(), trace, yPos, qRgb(255, 0, 0), 0);
            update();
            emit rdChanged();
            emit newLabel(trace, QColor(255, 0, 0), QString());
        }
        return;
    }

    const int type = labels.labelObjectType(id);
    const int ownYPos = labels.labelYPos(id);
    if (type != 0) {
        // An object label reacts only near its symbol, within 10 samples and in its own channel. A
        // label of type 0 is a line over the full height and opens from any depth.
        const int ownChannel = ownYPos % 2 != 0 ? 1 : 2;
        CApplication *a = app();
        const bool sameChannel = a->m_channelCount < 2 || ownChannel == channel;
        if (qAbs(ownYPos - image.y()) > 10 || !sameChannel)
            return;
    }
    LabelsForm form(labels.labelText(id), labels.labelColor(id), ownYPos != 0, false, type, this);
    if (form.exec() != QDialog::Accepted)
        return;
    m_labelColor = form.labelColor();
    if (form.deleteRequested()) {
        labels.deleteLabel(id);
        update();
        emit rdChanged();
        emit deleteLabel(id);
        return;
    }
    // The label keeps its own depth and does not move to the clicked one. Without depth the stored
    // position is 0, which stands for a label that has none.
    labels.changeLabel(id, form.labelText(), form.useDepth() ? ownYPos : 0, form.labelColor(),
                       form.localObjectType());
    update();
    emit rdChanged();
    emit changeLabel(id, QColor::fromRgb(form.labelColor()), form.labelText());
}

// Covers the strip at the lower edge and, with two rows, the one under the first row.
bool RenderArea::inBottomMargin(const Geometry &g, int y) const
{
    return y > g.h - kBottomMargin || (g.rows == 2 && y > g.h / 2 - kBottomMargin && y < g.h / 2);
}

QString RenderArea::toolTipText(const QPoint &pos) const
{
    CApplication *a = app();
    const Geometry g = geometry();
    // The places are tested from the outside in: ruler, bottom margin, areas, then labels. An area
    // under the cursor decides the text even when labels lie there too.
    if (pos.x() < m_rulerWidth)
        return m_verticalScale == 0 ? tr("Time, ns") : m_verticalScale == 1 ? tr("Depth, m") : tr("Samples");
    if (inBottomMargin(g, pos.y()))
        return m_horizontalScale == 0 ? tr("Distance, m") : tr("Traces");
    if (!a || !m_layerModel || !isInsideImages(pos))
        return QString();
    bool second = false;
    const QPoint image = widgetToImage(pos, &second);
    const bool two = a->m_channelCount == 2;
    // The channel under the cursor: the lower row, or the second channel shown alone.
    const int channel = two && (second || viewMode() == 2) ? 1 : 0;
    if (m_showAreas && !g.combined) {
        const int index = m_layerModel->areas().areaAt(channel, image);
        if (index >= 0)
            return m_layerModel->areas().area(channel, index).description;
    }
    const LabelStore &labels = m_layerModel->labels();
    for (int id : labels.ids()) {
        const QString text = labels.labelText(id);
        if (text.isEmpty())
            continue;
        const int distance = qAbs(labels.labelTrace(id) - image.x());
        // A label of type 0 answers at any depth near its trace. An object label also needs the
        // right channel and a depth within 10 samples, the same reach as for a double click.
        if (labels.labelObjectType(id) == 0) {
            if (distance <= LabelStore::kLabelTolerance)
                return text;
            continue;
        }
        const int yPos = labels.labelYPos(id);
        const int own = (two && yPos % 2 == 0) ? 1 : 0;
        if (!g.combined && own == channel && distance <= LabelStore::kLocalObjectTolerance
            && qAbs(yPos - image.y()) <= 10)
            return text;
    }
    return QString();
}

// --- events ------------------------------------------------------------------------------------

bool RenderArea::event(QEvent *e)
{
    if (e->type() != QEvent::ToolTip)
        return QWidget::event(e);
    auto *help = static_cast<QHelpEvent *>(e);
    const QString text = toolTipText(help->pos());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, this);
    return true;
}

void RenderArea::mousePressEvent(QMouseEvent *e)
{
    CApplication *a = app();
    if (!a)
        return;
    const QPoint pos = e->position().toPoint();
    const bool inside = isInsideImages(pos);
    const QPoint image = widgetToImage(pos);
    // Editing needs a single shown channel and a layer model to write to. The pen, area and delete
    // modes come first and take either button, so the meanings of left and right further down
    // apply outside these modes.
    const bool tool = toolChannel() >= 0 && m_layerModel;

    if (m_penMode && inside && tool) {
        penPress(image, e->button() == Qt::LeftButton);
        return;
    }
    if (m_areaMode && inside && tool) {
        m_areaPoints << image;
        update();
        return;
    }
    if (m_areaDeleteMode && inside && tool) {
        deleteAreaAt(image);
        return;
    }
    if (e->button() == Qt::LeftButton) {
        m_leftButtonDown = true;
        leftPressHandled(e, pos, inside && tool, image);
        return;
    }
    if (e->button() == Qt::RightButton) {
        rightPress(pos, inside && tool, image, e->modifiers() & Qt::ShiftModifier);
        update();
    }
}

// The first case that fits takes the press, so the order is the priority: freehand and column
// tools, panning with Ctrl, the layer tools, the movable lines, photo and sound labels, the
// current trace, and measuring as the last resort.
bool RenderArea::leftPressHandled(QMouseEvent *e, const QPoint &pos, bool toolInside, const QPoint &image)
{
    CApplication *a = app();
    const Geometry g = geometry();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool buffer = lineBufferReady();
    if (m_trajectoryMode && toolInside && buffer) {
        trajectoryPress(image);
        return true;
    }
    if (m_kernMode && toolInside) {
        m_kernTrace = xToTrace(pos.x(), true);
        m_kernChannel = toolChannel();
        showKernWindow(pos.x());
        return true;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        m_panning = true;
        m_panOrigin = e->globalPosition().toPoint();
        return true;
    }
    // The same tool reads Shift two ways: with it the click trims the found line, without it the
    // branch further down accepts the line into the layer.
    if (m_ldMode && m_autoLineMode && shift && toolInside && buffer) {
        autoLineCut(image, true);
        return true;
    }
    if (m_cutMode && toolInside && buffer && onCurrentLayer(image)) {
        cutLeftPress(image);
        return true;
    }
    if (m_ldMode && m_autoLineMode && !shift && toolInside && buffer) {
        autoLineAccept();
        return true;
    }
    // The boundary can be gripped within one pixel, the same distance at which mouseMoveEvent
    // shows the split cursor.
    if (g.combined && qAbs(pos.y() - g.boundY) <= 1) {
        m_boundDragging = true;
        update();
        return true;
    }
    if (m_zeroLineHover) {
        m_zeroLineDragging = true;
        update();
        return true;
    }
    if (m_showPhotoLabels && pos.y() > g.h - 42 && pos.y() < g.h - 22) {
        for (int i = 0; i < a->m_photoIds.size(); ++i) {
            if (qAbs(traceToX(a->m_photoTraces.value(a->m_photoIds[i])) - pos.x()) < 10) {
                m_selectedPhotoLabel = i;
                update();
                emit showPhotoLabelWindow(i);
                return true;
            }
        }
    }
    if (m_showLabels && m_layerModel && pos.y() > 5 && pos.y() < 15) {
        const LabelStore &labels = m_layerModel->labels();
        for (int id : labels.ids()) {
            // The first label within 5 pixels takes the click even when it has no sound file, so
            // the press does not go on to select a trace or start measuring.
            if (qAbs(traceToX(labels.labelTrace(id)) - pos.x()) < 5) {
                const QString sound = a->m_soundLabelFiles.value(uint(id));
                if (!sound.isEmpty())
                    playSound(sound);
                return true;
            }
        }
    }
    if ((m_traceWindowsOpen || m_planWindowOpen || m_traceSelected) && pos.x() > m_rulerWidth) {
        m_currentTrace = xToTrace(pos.x(), true);
        emit setVisData(m_currentTrace);
        emit setSampleNum(widgetToImage(pos).y());
        update();
        return true;
    }
    // Nothing else wanted the press, so a measurement starts. It keeps both image and widget
    // positions: the first give distance and depth, the second place the line on screen.
    m_measuring = true;
    m_measureStartImage = widgetToImage(pos, &m_measureStartSecond);
    m_measureEndImage = m_measureStartImage;
    m_measureEndSecond = m_measureStartSecond;
    m_measureStartWidget = pos;
    m_measureEndWidget = pos;
    m_measureText.clear();
    return true;
}

void RenderArea::rightPress(const QPoint &pos, bool toolInside, const QPoint &image, bool shift)
{
    const Geometry g = geometry();
    if (pos.x() < m_rulerWidth) {
        // The scale goes round from time to depth to samples and back to time.
        m_verticalScale = (m_verticalScale == 0 || m_verticalScale == 1) ? m_verticalScale + 1 : 0;
        return;
    }
    if (inBottomMargin(g, pos.y())) {
        m_horizontalScale = m_horizontalScale == 0 ? 1 : 0;
        return;
    }
    const bool buffer = lineBufferReady();
    if (m_ldMode && m_autoLineMode && shift && toolInside
        && buffer) {
        autoLineCut(image, false);
        return;
    }
    if (m_cutMode && toolInside && buffer) {
        cutRightPress(image);
        return;
    }
    m_markerTrace = xToTrace(pos.x(), true);
}

void RenderArea::updateMeasureText(int channel)
{
    CApplication *a = app();
    const double dx = a->traceStep() * (m_measureStartImage.x() - m_measureEndImage.x());
    const int z = qMax(0, a->m_channelShift[channel]);
    const double D = a->depthRange(channel, true);
    const int n = a->m_sampleCount;
    double dh = 0;
    // Depth counts from the zero line and spreads over the samples below it. With 600 samples, a
    // zero line at 100 and a range of 10 m, samples 350 and 150 lie at 5 m and 1 m, a difference
    // of 4 m. If no samples lie below the zero line the difference stays 0, which avoids a
    // division by zero.
    if (n != z)
        dh = D * (m_measureStartImage.y() - z) / (n - z) - D * (m_measureEndImage.y() - z) / (n - z);
    m_measureText = QStringLiteral(" \u0394x=%1 m, \u0394h=%2 m ")
                        .arg(qAbs(dx) / 1000.0, 0, 'f', 2)
                        .arg(qAbs(dh), 0, 'f', 2);
}

void RenderArea::mouseMoveEvent(QMouseEvent *e)
{
    CApplication *a = app();
    if (!a)
        return;
    const QPoint pos = e->position().toPoint();
    const Geometry g = geometry();
    const bool inside = isInsideImages(pos);
    bool second = false;
    const QPoint image = widgetToImage(pos, &second);
    const bool two = a->m_channelCount == 2;
    const int mode = viewMode();
    // Channel index for the coordinates and the depth range: 1 for the second channel alone, for
    // the overlay and for the lower of two rows, otherwise 0.
    const int flag = two && (mode == 2 || mode == 3 || (g.rows == 2 && pos.y() > g.h / 2)) ? 1 : 0;
    if (inside)
        emit showCoords(image.x(), image.y(), flag);
    else
        emit clearCoords();

    const bool tool = toolChannel() >= 0 && m_layerModel && lineBufferReady();
    if (m_trajectoryMode && tool && inside && (e->buttons() & Qt::LeftButton)) {
        trajectoryMove(image);
        return;
    }

    if (m_measuring && inside) {
        m_measureEndWidget = pos;
        m_measureEndImage = image;
        m_measureEndSecond = second;
        // Two ends in different rows would mix the depth ranges of two channels, so the text then
        // keeps its last value while the line still follows the mouse.
        if (g.rows == 1 || m_measureEndSecond == m_measureStartSecond)
            updateMeasureText(flag);
        repaint();
    }

    if (m_panning) {
        const QPoint global = e->globalPosition().toPoint();
        emit scrollRenderArea(m_panOrigin.x() - global.x(), m_panOrigin.y() - global.y());
        // The origin moves along, so each signal carries only the step since the last one: from
        // 500 to 480 sends 20.
        m_panOrigin = global;
        return;
    }
    if (m_boundDragging) {
        // Turns geometry()'s formula for boundY round: with an offset of 30, 600 pixels for 600
        // samples and the cursor at y = 330, the boundary is sample 300. The clamp that follows
        // keeps it on the first channel.
        if (m_imageTraces > 0 && g.h > kBottomMargin)
            m_complexBound = int(double(pos.y() - g.offset) / (g.h - kBottomMargin) * m_imageSamples);
        clampComplexBound();
        update();
        return;
    }
    if (m_zeroLineDragging) {
        const int sample = image.y();
        // The shift is applied during the drag, so scales and line follow the cursor; parsChanged
        // waits for the release.
        if (sample >= 0 && sample < a->m_sampleCount && toolChannel() >= 0)
            a->setChannelShift(toolChannel(), sample);
        update();
        return;
    }
    if (g.combined) {
        const bool hover = qAbs(pos.y() - g.boundY) <= 1;
        // Acts on a change alone, so the cursor shape is not set again with each move.
        if (hover != m_boundHover) {
            m_boundHover = hover;
            if (hover)
                setCursor(Qt::SplitVCursor);
            else
                unsetCursor();
        }
    }
    if (m_ldMode && m_autoLineMode) {
        // Stopping and starting again measures the rest time from the last move. Outside the
        // picture the timer stays off and the line last shown remains.
        m_ldLineTimer->stop();
        if (inside) {
            m_hoverTrace = image.x();
            m_hoverSample = image.y();
            m_ldLineTimer->start();
        }
    }
    if (((m_penMode && !m_penPoints.isEmpty()) || (m_areaMode && !m_areaPoints.isEmpty())) && inside) {
        // The free end of the rubber band is kept in widget pixels, unlike the fixed corners,
        // which are stored as trace and sample.
        m_rubberBandPoint = pos;
        m_rubberBand = true;
        update();
    }
    // The zero line can be gripped on the ruler alone, with the depth scale and one channel shown.
    // The distance of one is counted in samples, not pixels.
    if (g.rows == 1 && !g.combined && m_verticalScale == 1 && pos.x() < m_rulerWidth) {
        const int channel = g.firstShown ? 0 : 1;
        if (qAbs(image.y() - a->m_channelShift[channel]) <= 1) {
            setCursor(Qt::SplitVCursor);
            m_zeroLineHover = true;
        } else {
            unsetCursor();
            m_zeroLineHover = false;
        }
    } else if (m_zeroLineHover) {
        // Leaving the ruler ends the hover, so that a later press in the images is not taken
        // for a grip on the zero-depth mark.
        unsetCursor();
        m_zeroLineHover = false;
    }
}

void RenderArea::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_leftButtonDown = false;
    CApplication *a = app();
    if (m_boundDragging) {
        m_boundDragging = false;
        // Stored on release, so a drag writes the setting once and not with each move.
        if (a)
            a->settings()->setValue(QStringLiteral("ComplexViewBound"), QString::number(m_complexBound));
        update();
    }
    if (m_zeroLineDragging) {
        m_zeroLineDragging = false;
        emit parsChanged();
        update();
    }
    m_panning = false;
    if (m_measuring) {
        m_measuring = false;
        m_measureText.clear();
        update();
    }
    // Harmless after a click that drew nothing, because an empty buffer writes no points.
    if (m_trajectoryMode)
        trajectoryRelease();
}

void RenderArea::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Qt delivers the second press of a double click here and not to mousePressEvent. The last
    // corner was therefore added by the first press, and no doubled corner enters the outline.
    if (m_areaMode && m_areaPoints.size() > 1) {
        finishArea();
        return;
    }
    m_areaPoints.clear();
    m_rubberBand = false;

    CApplication *a = app();
    if (!a || !m_layerModel)
        return;
    const Geometry g = geometry();
    if (g.combined)
        return;
    const QPoint pos = e->position().toPoint();
    if (!isInsideImages(pos))
        return;
    const QPoint image = widgetToImage(pos);
    const int mode = viewMode();
    const int channel = (a->m_channelCount < 2 || mode == 1 || (g.rows == 2 && pos.y() <= g.h / 2)) ? 1 : 2;

    AreaStore &areas = m_layerModel->areas();
    const int index = areas.areaAt(channel - 1, image);
    if (index >= 0) {
        // The form edits a copy, so leaving it without accepting keeps the stored area as it was.
        RaArea copy = areas.area(channel - 1, index);
        AreasForm form(&copy, this);
        if (form.exec() == QDialog::Accepted) {
            areas.setArea(channel - 1, index, copy);
            emit selectedAreasChanged();
            update();
        }
        return;
    }
    labelDoubleClick(image, channel, e->modifiers() & Qt::ShiftModifier);
}

void RenderArea::wheelEvent(QWheelEvent *e)
{
    const int delta = e->angleDelta().y();
    // Accepted in each case, so the event does not travel on to a parent that would scroll while
    // the zoom changes.
    e->accept();
    if (delta == 0)
        return;
    // One wheel event is one step of 0.05, however far the wheel turned. The zoom does not go
    // below 0.5 and has no upper limit here. The widget takes its new size at the next paint.
    const double step = delta > 0 ? 0.05 : -0.05;
    double *zoom = nullptr;
    if (e->modifiers() == Qt::NoModifier)
        zoom = &m_hZoom;
    else if (e->modifiers() == Qt::ShiftModifier)
        zoom = &m_vZoom;
    else
        return;
    // The small tolerance lets the sum of twenty-hundredths steps land on 0.5 itself.
    if ((*zoom + step) * 100 >= 50 - 1e-9)
        *zoom += step;
    update();
}

// --- tool painting -----------------------------------------------------------------------------

void RenderArea::drawPolyline(QPainter &p, const QList<QPoint> &points)
{
    const QPen yellow(QColor(Qt::yellow), 3);
    const QPen black(Qt::black, 3);
    QList<QPoint> shown;
    // The corners are stored as trace and sample, so the line stays on the data when the zoom
    // changes. The first row is always meant, because these tools need a single shown channel.
    for (const QPoint &pt : points)
        shown << imageToWidget(pt, false);
    for (int i = 1; i < shown.size(); ++i) {
        p.setPen(black);
        p.drawLine(shown[i - 1] + QPoint(0, 1), shown[i] + QPoint(0, 1));
        p.setPen(yellow);
        p.drawLine(shown[i - 1], shown[i]);
    }
    if (m_rubberBand && !shown.isEmpty()) {
        p.setPen(black);
        p.drawLine(shown.last() + QPoint(0, 1), m_rubberBandPoint + QPoint(0, 1));
        p.setPen(QPen(QColor(Qt::white), 3));
        p.drawLine(shown.last(), m_rubberBandPoint);
    }
}

void RenderArea::drawMeasurement(QPainter &p, const Geometry &g)
{
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(m_measureStartWidget + QPoint(0, 1), m_measureEndWidget + QPoint(0, 1));
    p.setPen(QPen(QColor(Qt::white), 3));
    p.drawLine(m_measureStartWidget, m_measureEndWidget);
    if (m_measureText.isEmpty())
        return;
    QRect box = p.fontMetrics().boundingRect(m_measureText);
    // The text goes to the side the mouse moves towards, 10 pixels beyond the end point, so it
    // does not cover the line.
    if (m_measureStartWidget.x() < m_measureEndWidget.x()) {
        box.moveBottomLeft(m_measureEndWidget);
        box.translate(10, -10);
    } else {
        box.moveBottomRight(m_measureEndWidget);
        box.translate(-10, -10);
    }
    if (box.top() < 0)
        box.moveTop(0);
    if (box.left() < m_rulerWidth)
        box.moveLeft(m_rulerWidth);
    // Tested last, so for a text wider than the free space the right edge wins and the text may
    // reach over the ruler.
    if (box.right() > g.w - 1)
        box.moveRight(g.w - 1);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(box);
    p.setBrush(Qt::NoBrush);
    p.drawText(box, Qt::AlignCenter, m_measureText);
}

// Repeats the fill of drawLayers for the single clicked trace, with opaque bands 8 pixels wide.
// Each band runs from its layer to the next deeper one and the deepest to the bottom of the row,
// by the same end entry at the sample count.
void RenderArea::drawKernColumn(QPainter &p, const QRect &row, int channel)
{
    CApplication *a = app();
    const LayerStore &store = m_layerModel->layers();
    std::map<int, int> bySample;
    for (int i = 0; i < store.layerCount(channel); ++i) {
        const int s = store.layerPoint(channel, m_kernTrace, i);
        if (s >= 1)
            bySample[s] = i;
    }
    if (bySample.empty())
        return;
    const int n = a->m_sampleCount;
    bySample[n] = -1;
    const double rowScale = double(row.height()) / n;
    const int x = traceToX(m_kernTrace);
    int previousY = 0;
    int previousLayer = -1;
    bool first = true;
    for (const auto &[sample, layer] : bySample) {
        const int y = int(sample * rowScale + row.top());
        if (!first && previousLayer >= 0) {
            QPen band(QColor::fromRgb(store.layerColor(channel, previousLayer)), 8);
            // Flat caps end each band exactly at its layer; the default square caps would reach 4
            // pixels into the neighbouring bands.
            band.setCapStyle(Qt::FlatCap);
            p.setPen(band);
            p.drawLine(x, previousY, x, y);
        }
        first = false;
        previousY = y;
        previousLayer = layer;
    }
}
