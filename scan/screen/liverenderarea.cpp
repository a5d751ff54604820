/*
 * Draws incoming traces as a scrolling radargram, one pixel column per trace. addTrace() decodes a
 * datagram, stores the raw samples in a ring with one entry per pixel of width, applies the gain,
 * feeds the layer tracking and draws the column into the current image; moveColumn() then advances
 * and, at an edge, exchanges the current and the back image. paintEvent() joins the two images
 * into one picture, so scrolling needs no pixels moved. When the direction of travel turns, the
 * picture stands still and a cursor runs over it until it reaches the edge. rebuildImages()
 * redraws the images from the ring.
 */
#include "liverenderarea.h"

#include "gainprofile.h"
#include "livelayers.h"
#include "livetrace.h"
#include "paltable.h"
#include "scanapplication.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QDir>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {
// Entries of the status table that viewMode() and reverse() read.
constexpr int kStatusViewModeId = 22;
constexpr int kStatusReverseId = 24;
} // namespace

RenderArea::RenderArea(QWidget *parent, int channelsCount)
    : QWidget(parent)
    , m_channelsCount(channelsCount)
{
    // With these two attributes Qt erases nothing before paintEvent(), which avoids flicker and
    // leaves covering the old picture to that method.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    recalcVelocity();
    postponedUpdateTimer = new QTimer(this);
    postponedUpdateTimer->setSingleShot(true);
    connect(postponedUpdateTimer, &QTimer::timeout, this, &RenderArea::postponedUpdateTimerSlot);
    m_lastRepaint.start();
    m_clockBase.start();
    reloadPalettes();
    // The geometry is asked for at each use, so a new time range or velocity counts without
    // rebuilding the layers object. The third value is channel 1's sample count for both view
    // indexes, the scale on which the bounds are drawn and hit.
    m_layers = new LiveLayers(channelsCount, [this](int c) {
        CApplication *app = scanApp();
        const int channel = LiveLayers::channelOf(m_channelsCount, c);
        return LiveLayers::Geometry{app->channelSamples(channel), app->channelTimeRange(channel),
                                    app->channelSamples(1), m_velocity};
    }, this);
    connect(m_layers, &LiveLayers::changed, this, qOverload<>(&QWidget::update));
}

RenderArea::~RenderArea() = default;

void RenderArea::log(const QString &text, int module)
{
    scanApp()->writeDebugLog(text, module);
}

// An entry that is not a number gives -1, which makes addTrace() and rebuildImages() leave without
// drawing.
int RenderArea::viewMode() const
{
    bool ok = false;
    const int mode = scanApp()->statusTable().value(kStatusViewModeId).toInt(&ok);
    return ok ? mode : -1;
}

bool RenderArea::reverse() const
{
    return scanApp()->statusTable().value(kStatusReverseId) == QLatin1String("1");
}

int RenderArea::trailerBytes() const
{
    return scanApp()->traceTrailerBytes();
}

int RenderArea::stripCount() const
{
    return (m_channelsCount == 1 || viewMode() != 0) ? 1 : 2;
}

int RenderArea::storedColumns() const
{
    return int(std::count_if(m_columns.begin(), m_columns.end(), [](const Column &c) { return c.type != 0; }));
}

qsizetype RenderArea::storedSampleCapacity(int viewIndex) const
{
    // Capacity is summed, not size: a vector resized to a shorter trace keeps its memory.
    qsizetype total = 0;
    for (const Column &c : m_columns)
        total += qsizetype(c.samples[viewIndex].capacity());
    return total;
}

void RenderArea::recalcVelocity()
{
    const double epsilon = scanApp()->settings()->epsilon();
    // 15 is half the speed of light in cm/ns, since the pulse goes down and back: a permittivity
    // of 9 gives 5 cm of depth per ns. 0 stands for unknown, and the layer conversions test for
    // it.
    m_velocity = epsilon > 0 ? 15.0 / std::sqrt(epsilon) : 0.0;
    log(QStringLiteral("Recalc EVL for epsilon %1 (%2)").arg(epsilon).arg(m_velocity), 0);
}

void RenderArea::reloadPalettes()
{
    CApplication *app = scanApp();
    for (int c = 0; c < 2; ++c)
        m_palettes[c] = std::make_unique<CPalTable>(app->palettePath(app->settings()->palette(c + 1)), QDir::currentPath());
}

void RenderArea::updateGainFactors(int m, int n)
{
    // The factors belong to one profile and one sample count: either change recomputes them.
    CGainProfile *profile = scanApp()->gainProfile(m);
    const int version = profile ? profile->changeCount() : 0;
    if (version == m_gainVersion[m] && int(m_gain[m].size()) == n)
        return;
    log(QStringLiteral("Update gain profile for channel %1").arg(m), 0);
    m_gainVersion[m] = version;
    // Without a profile the factors stay at 1.0 and the samples pass unchanged.
    m_gain[m].assign(n, 1.0);
    if (profile)
        for (int k = 0; k < n; ++k)
            m_gain[m][k] = profile->gainAt(k, n);
}

void RenderArea::addTrace(const QByteArray &datagram, int m)
{
    if (m < 0 || m > 1)
        return;
    const int trailer = trailerBytes();
    const int n = LiveTrace::sampleCount(datagram, trailer);
    if (datagram.size() < kMinDatagram || n < 1 || n > kMaxSamples) {
        log(QStringLiteral("Live view drops a datagram of %1 bytes").arg(datagram.size()), 4);
        return;
    }
    const bool rev = reverse();
    // On a change of direction the picture freezes at the present drawing column. If it is already
    // frozen, the first stop position stays, because the cursor is still travelling over that same
    // picture.
    if (rev != m_lastReverse) {
        if (!m_movingStopped) {
            m_movingStopped = true;
            m_posInFrameStopped = m_posInFrame[0];
        }
        m_lastReverse = rev;
    }
    // A mark is taken up with view index 0, the first trace of a record, and kept until the last
    // strip is drawn, so a mark set between two channels does not split a record.
    if (m == 0 && m_pendingMark > 0) {
        m_currentMark = m_pendingMark;
        m_pendingMark = 0;
    }
    CApplication *app = scanApp();
    SettingsFile *settings = app->settings();
    const int bound = settings->complexViewBound();
    const int mode = viewMode();
    int s = 0;
    bool draw = true;
    // Here s is the strip and trace buffer, m the view index. Mode 0 gives each its own strip,
    // mode 1 draws m 0 and mode 2 draws m 1 in the single strip, and mode 3 puts both into the
    // same column.
    switch (mode) {
    case 0: s = m; break;
    case 1: s = m; draw = m == 0; break;
    case 2: draw = m == 1; break;
    case 3: break;
    default: return;
    }
    if (m_channelsCount == 1)
        s = 0;
    initImages(false);
    if (!m_imagesInitialised)
        return;
    m_samplesCount[s] = n;
    // The ring entry is shared by the channels of one record; it moves on after the last channel
    // below.
    Column &column = m_columns[m_dataColumn];
    if (!m_rebuilding && s == 0) {
        // Type 0 is an empty entry, 1 a plain trace, 2 and 3 a trace with mark 1 or 2.
        // rebuildImages() turns types 2 and 3 back into the mark colours.
        column.type = m_currentMark == 1 ? 2 : m_currentMark == 2 ? 3 : 1;
        column.flag = m_markLineRequested ? 1 : 0;
    }
    updateGainFactors(m, n);
    m_rawTrace[m].resize(n);
    m_traceBuffer[s].resize(n);
    if (!m_rebuilding)
        column.samples[m].resize(n);
    // The ring and the tracker get the samples without gain, so a rebuild can apply a newer
    // profile. The amplitude range takes the gained values and only widens here; rebuildImages()
    // starts it afresh.
    for (int k = 0; k < n; ++k) {
        const qint16 raw = LiveTrace::sample(datagram, k);
        m_rawTrace[m][k] = raw;
        if (!m_rebuilding)
            column.samples[m][k] = raw;
        const float v = float(raw * m_gain[m][k]);
        m_traceBuffer[s][k] = v;
        m_max[m] = std::max(m_max[m], v);
        m_min[m] = std::min(m_min[m], v);
    }
    int layerPoints[2] = {-1, -1};
    // Tracking that was asked for before the time range was known is tried again with each trace
    // while layers are being recorded.
    if (m_layersWanted && !m_layers->isOn() && app->m_layerRecording.load())
        m_layers->create();
    // Tracking comes before the exit for a channel that is not shown, so a hidden channel keeps
    // its layers and its ring entry, and a later rebuild in another mode can show both.
    if (m_layers->isOn()) {
        m_layers->track(m, m_rawTrace[m].data(), n, layerPoints);
        if (!m_rebuilding) {
            column.layers[m][0] = layerPoints[0];
            column.layers[m][1] = layerPoints[1];
        }
    }
    if (!m_rebuilding && m == m_channelsCount - 1) {
        const int w = m_imageWidth;
        // Travelling in reverse walks the ring backwards. The added w keeps the operand from going
        // negative: with w = 800, entry 0 is followed by 799.
        m_dataColumn = rev ? (m_dataColumn + w - 1) % w : (m_dataColumn + 1) % w;
    }
    if (!draw)
        return;

    const int x = m_posInFrame[0];
    const int colour = s == 0 ? m_currentMark : 0;
    drawColumn(m, s, x, m_images[s], colour, bound, mode, layerPoints);
    if (app->m_tiPresent.load() && s == 0) {
        updateTiMarkers(datagram, 0);
        log(QStringLiteral("Show TI markers with RD data"), 4);
        drawTiPoints(m_images[0], x);
    }
    // In mode 3 the last rows of the upper part become a black separator, up to four of them. The
    // return leaves the drawing column where it is, because m 1 still has to fill the rest of it.
    if (mode == 3 && m == 0) {
        for (int y = std::max(0, m_lastRowDrawn - 3); y <= m_lastRowDrawn; ++y)
            m_images[0].setPixel(x, y, 0xFF000000u);
        return;
    }
    if (s == 0) {
        if (m_markLineRequested) {
            QPainter p(&m_images[0]);
            p.setPen(QPen(Qt::green, 3));
            p.drawLine(x, 0, x, 20);
            m_markLineRequested = false;
        }
        m_images[0].setPixel(x, m_imageHeight - 1, 0xFF000000u);
    }
    const int last = stripCount() - 1;
    if (s == last) {
        m_currentMark = 0;
        if (settings->writeMode() == 0)
            drawTimeMark();
        postponedUpdateTimer->stop();
        // Repainting is held to about 30 times a second. Between repaints a 40 ms timer shows the
        // last traces if no more arrive; in write mode 0 no timer is started and a later trace
        // brings the repaint.
        if (m_lastRepaint.elapsed() > 32) {
            repaint();
            m_lastRepaint.restart();
        } else if (settings->writeMode() != 0) {
            postponedUpdateTimer->start(40);
        }
    }
    moveColumn(s);
}

void RenderArea::drawColumn(int m, int s, int x, QImage &image, int colour, int bound, int mode,
                            const int *layerPoints)
{
    // Layer tints and points only while tracking, and never in the combined mode.
    const bool layers = layerPoints && m_layers->isOn() && mode != 3;
    SettingsFile *settings = scanApp()->settings();
    int ct = settings->radarContrast(m + 1);
    // A contrast of 100 would make k zero and leave the trace without any scale.
    if (ct == 100)
        ct = 99;
    const double k = 1.0 - ct / 100.0;
    // A side without any amplitude (a flat trace) has no scale: its samples sit at mid-palette.
    const double posDen = double(m_max[m]) * k;
    const double negDen = k * double(m_min[m]);
    // The peak times k reaches index 255 and the lowest value times k index 0, with 127 for zero.
    // With a peak of 1000 and a contrast of 50, an amplitude of 250 gives 250 * 128 / 500 + 127 =
    // 191.
    const double posScale = posDen > 0 ? 128.0 / posDen : 0.0;
    const double negScale = negDen < 0 ? 127.0 / negDen : 0.0;
    // A brightness of 50 is neutral; 0 and 100 shift the palette index by -100 and +100.
    const int offset = 2 * settings->radarBrightness(m + 1) - 100;
    const int n = m_samplesCount[s];
    const int h = m_imageHeight;
    // Samples per row, chosen so that the first and last rows fall on the first and last samples.
    // An image one row high would divide by zero and gets 0.
    const double ratio = h > 1 ? double(n - 1) / double(h - 1) : 0.0;
    const std::vector<float> &buffer = m_traceBuffer[s];
    const CPalTable &palette = *m_palettes[m];
    // Columns coloured by a mark get no tint.
    const LiveLayers::ColumnTint tint = layers && colour == 0 ? m_layers->columnTint(m, ratio, layerPoints[0], layerPoints[1])
                                                              : LiveLayers::ColumnTint();
    // One column of a 32-bit image: rows are a line apart.
    if (x < 0 || x >= image.width() || h > image.height())
        return;
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < h; ++y) {
        int l = int(y * ratio);
        // In mode 3, m 0 fills the rows down to the bound, which is in samples, and m 1 those
        // below it. Skipped rows keep the other channel's pixels, and m_lastRowDrawn ends at the
        // last row of this part.
        if (mode == 3 && ((m == 0 && l > bound) || (m == 1 && l <= bound)))
            continue;
        l = std::min(l, n - 1);
        float f = buffer[l];
        // With more rows than samples the value is interpolated: at a ratio of 0.5, row 3 lies
        // halfway between samples 1 and 2. With more samples than rows one sample is picked,
        // without averaging.
        if (ratio < 1.0 && l < n - 1)
            f += float((buffer[l + 1] - f) * (y * ratio - l));
        const double scaled = f >= 0 ? f * posScale + 127.0 : 127.0 - f * negScale;
        // Contrast and brightness can push an index past either end of the palette, so it is held
        // to 0 to 255.
        const int index = std::clamp(int(scaled) + offset, 0, 255);
        quint32 rgb;
        int tr = 0, tg = 0, tb = 0;
        tint.at(y, tr, tg, tb);
        if (colour == 1)
            rgb = 0xFF00FF00u;
        else if (colour == 2)
            rgb = 0xFFFF0000u;
        else
            rgb = palette.colorWithOffset(index, tr, tg, tb);
        reinterpret_cast<quint32 *>(bits + y * stride)[x] = rgb;
        m_lastRowDrawn = y;
    }
    if (layers)
        m_layers->drawPoints(image, x, ratio, layerPoints[0], layerPoints[1]);
}

// Advances a strip by one column. At the edge the full image becomes the back image and drawing
// goes on at the opposite edge over the old one, so the two together keep the last screenful.
void RenderArea::moveColumn(int s)
{
    const int w = m_imageWidth;
    const int last = stripCount() - 1;
    const int x0 = m_posInFrame[0];
    const bool rev = m_lastReverse;
    bool wrapped = false;
    if (!rev) {
        // While the picture is frozen only the cursor moves: to the right edge when going
        // forwards, to the left edge in reverse. On reaching it, scrolling resumes.
        if (s == last && m_movingStopped) {
            if (m_visPosition < w - 1)
                ++m_visPosition;
            else
                m_movingStopped = false;
            if (x0 == w - 1)
                m_imagesSwapped = false;
        }
        if (x0 < w - 1) {
            ++m_posInFrame[s];
        } else {
            std::swap(m_images[s], m_backImages[s]);
            m_posInFrame[s] = 0;
            wrapped = true;
        }
    } else {
        if (s == last && m_movingStopped) {
            if (m_visPosition > 0)
                --m_visPosition;
            else
                m_movingStopped = false;
            // Crossing the edge exchanges the images although the picture on screen stands still.
            // The flag tells paintEvent() and rebuildTarget() to swap their roles back; crossing
            // forwards clears it again.
            if (x0 == 0)
                m_imagesSwapped = true;
        }
        if (x0 > 0) {
            --m_posInFrame[s];
        } else {
            m_posInFrame[s] = w - 1;
            std::swap(m_images[s], m_backImages[s]);
            wrapped = true;
        }
    }
    if (wrapped && s == 0) {
        // The mark strip follows the exchange of strip 0. It is not cleared while the picture is
        // frozen, as its old marks are still on screen.
        std::swap(m_timeStrip, m_backTimeStrip);
        if (!m_movingStopped)
            m_timeStrip.fill(Qt::white);
    }
}

void RenderArea::drawTimeMark()
{
    // The first call only sets the zero of the clock; labels follow at least 2 seconds apart, and
    // none are added in reverse.
    if (!m_timeMarksStarted) {
        m_timeMarksStarted = true;
        m_lastTimeMark = m_startTime = now();
        return;
    }
    if (now() - m_lastTimeMark < 2000 || m_lastReverse)
        return;
    const int x = m_posInFrame[0];
    QPainter p(&m_timeStrip);
    // The ground is cleared first, because the strip can still hold older marks. A rectangle given
    // by two points includes both, so this one is 90 by 20 pixels.
    p.fillRect(QRect(QPoint(x, 0), QPoint(x + 89, 19)), Qt::white);
    p.setPen(Qt::black);
    p.drawLine(x, 0, x, 10);
    p.setFont(font());
    p.drawText(x + 2, 18, QString::number((now() - m_startTime) / 1000));
    m_lastTimeMark = now();
}

void RenderArea::newDistanceSlot(int d)
{
    SettingsFile *settings = scanApp()->settings();
    if (settings->writeMode() != 1 || !m_imagesInitialised)
        return;
    // Distances are in millimetres, so the scale is considered once a metre at most. The distance
    // is remembered even if no label follows.
    if (std::abs(d - m_lastScaleDistance) < 1000)
        return;
    m_lastScaleDistance = d;
    const int w = m_imageWidth;
    const int x0 = m_posInFrame[0];
    int a = std::abs(x0 - m_lastScaleX);
    // The shorter way round the image counts: with w = 800, a last label at 780 and drawing at 30,
    // the difference of 750 becomes 50 columns.
    if (a > w / 2)
        a = w - a;
    log(QStringLiteral("Scale distance=%1 distDelta=%2").arg(d).arg(a), 4);
    const int step = settings->saveStep();
    // Columns per metre, with a guard against a step of 0. If 100 is a multiple of it, the gap is
    // 110 columns: a step of 50 mm gives 20 columns per metre, so labels come every 120 columns,
    // or 6 m.
    const int perMetre = step > 0 ? 1000 / step : 0;
    const int gap = (perMetre > 0 && 100 % perMetre == 0) ? 110 : 100;
    if (a < gap)
        return;
    m_lastScaleX = x0;
    // Close to the right edge a label would be cut off, so it is left out. Its position already
    // counts as used, and the next one waits for a full gap.
    if (w - x0 <= 50)
        return;
    QPainter p(&m_timeStrip);
    const int left = std::max(x0 - 5, 0);
    p.fillRect(QRect(QPoint(left, 0), QPoint(left + gap - 6, 19)), Qt::white);
    p.setPen(Qt::black);
    p.drawLine(x0, 0, x0, 10);
    p.setFont(font());
    p.drawText(x0 + 2, 18, QString::number(d / 1000));
}

void RenderArea::updateTiMarkers(const QByteArray &datagram, int s)
{
    const qsizetype size = datagram.size();
    if (!scanApp()->m_tiPresent.load() || size < 6)
        return;
    const char *d = datagram.constData();
    // The last six bytes hold three little-endian 16-bit values: mag50, mag100 and then mag1000.
    const quint16 mag1000 = qFromLittleEndian<quint16>(d + size - 2);
    const quint16 mag100 = qFromLittleEndian<quint16>(d + size - 4);
    const quint16 mag50 = qFromLittleEndian<quint16>(d + size - 6);
    log(QStringLiteral("TI mag50=%1 Mag100=%2 Mag1000=%3").arg(mag50).arg(mag100).arg(mag1000), 4);
    if (!m_columns.empty())
        m_columns[m_dataColumn].ti = {mag1000, mag100, mag50};
    SettingsFile *settings = scanApp()->settings();
    // The product is formed in 64 bits, since two 16-bit factors can exceed an int, and is capped
    // at 32767, the full height of the image.
    const auto corrected = [](int mul, quint16 mag) { return std::min<qint64>(qint64(quint16(mul)) * mag, 32767); };
    const qint64 c1000 = corrected(settings->tiMul1000(), mag1000);
    const qint64 c100 = corrected(settings->tiMul100(), mag100);
    const qint64 c50 = corrected(settings->tiMul50(), mag50);
    const int h = m_images[s].height();
    // Zero lands at the bottom, y = h, and the cap of 32767 at the top, y = 0.
    const auto toY = [h](qint64 c) { return int(h - h * double(c) / 32767.0); };
    m_tiMarkerY = {toY(c1000), toY(c100), toY(c50)};
    log(QStringLiteral("TI mag50=%1 Mag100=%2 Mag1000=%3 (corrected by mult and bound)").arg(c50).arg(c100).arg(c1000), 4);
}

void RenderArea::drawTiPoints(QImage &image, int x)
{
    QPainter p(&image);
    const QColor colours[3] = {Qt::yellow, Qt::green, Qt::red};  // mag1000, mag100, mag50
    // Drawn from last to first, so yellow covers the others where the points coincide.
    for (int i = 2; i >= 0; --i) {
        p.setPen(QPen(colours[i], 3));
        p.drawPoint(x, m_tiMarkerY[i]);
    }
}

// Data with markers alone adds no column: the marker values are taken over and the triangles at
// the right edge move with the next paint.
void RenderArea::addTiData(const QByteArray &datagram, int channel)
{
    if (!scanApp()->m_tiPresent.load() || channel != 0)
        return;
    log(QStringLiteral("Show TI markers only"), 4);
    initImages(false);
    if (!m_imagesInitialised)
        return;
    updateTiMarkers(datagram, 0);
    update();
}

// Picks the image for a column of the ring, given its position x before wrapping, which shows
// whether the column lies past an edge.
QImage &RenderArea::rebuildTarget(int s, int x)
{
    const int w = m_imageWidth;
    const int stop = m_posInFrameStopped;
    if (!m_movingStopped) {
        // While scrolling, columns not yet past the edge are the older part. With w = 800 and
        // drawing at 300, positions 300 to 799 go to the back image, and 800 to 1099, wrapped to 0
        // to 299, to the current one.
        if (x >= 0 && x < w)
            return m_backImages[s];
        return m_images[s];
    }
    // In a frozen picture the stop position divides the images, in the same way as paintEvent()
    // splits them: left of it the current image and right of it the back one, or the reverse once
    // the images are swapped.
    if (!m_imagesSwapped) {
        if (x < 0)
            return (x + w) < stop ? m_images[s] : m_backImages[s];
        if (x >= w)
            return m_images[s];
        return x < stop ? m_images[s] : m_backImages[s];
    }
    if (x >= w)
        return (x - w) < stop ? m_backImages[s] : m_images[s];
    if (x < 0)
        return m_images[s];
    return x >= stop ? m_images[s] : m_backImages[s];
}

void RenderArea::rebuildImages()
{
    if (m_rebuilding || !m_imagesInitialised)
        return;
    QElapsedTimer timer;
    timer.start();
    // Keeps a nested call out while the columns are being redrawn.
    m_rebuilding = true;
    const int w = m_imageWidth;
    const int x0 = m_posInFrame[0];
    const bool rev = m_lastReverse;
    const int bound = scanApp()->settings()->complexViewBound();
    const bool ti = scanApp()->m_tiPresent.load();
    const int mode = viewMode();
    for (int m = 0; m < 2; ++m) {
        // Inverted limits let the range grow again from the stored traces, so that a peak that has
        // left the ring no longer flattens the picture.
        m_min[m] = 33000.f;
        m_max[m] = -33000.f;
        int s = 0;
        bool skip = false;
        switch (mode) {
        case 0: s = m; break;
        case 1: s = m; skip = m != 0; break;
        case 2: skip = m != 1; break;
        case 3: break;
        default: m_rebuilding = false; return;
        }
        if (m_channelsCount == 1)
            s = 0;
        if (skip || m >= m_channelsCount)
            continue;
        for (int k = 0; k < w; ++k) {
            // In reverse the index can go below zero, and % keeps the sign in C++: 5 - 10 gives
            // -5, which becomes 795 with w = 800.
            const int col = ((rev ? m_dataColumn - k : m_dataColumn + k) % w + w) % w;
            const Column &c = m_columns[col];
            const int n = int(c.samples[m].size());
            if (c.type == 0 || n == 0)
                continue;
            // The ring's oldest column lands at the drawing column, the newest just left of it.
            int x = rev ? x0 - k : x0 + k;
            // The target is chosen from the unwrapped x, so this has to stay ahead of the next
            // line.
            QImage &image = rebuildTarget(s, x);
            x = (x % w + w) % w;
            updateGainFactors(m, n);
            m_samplesCount[s] = n;
            m_traceBuffer[s].resize(n);
            for (int i = 0; i < n; ++i) {
                const float v = float(c.samples[m][i] * m_gain[m][i]);
                m_traceBuffer[s][i] = v;
                m_max[m] = std::max(m_max[m], v);
                m_min[m] = std::min(m_min[m], v);
            }
            const int colour = c.type == 2 ? 1 : c.type == 3 ? 2 : 0;
            drawColumn(m, s, x, image, s == 0 ? colour : 0, bound, mode, c.layers[m]);
            if (s == 0) {
                if (ti) {
                    log(QStringLiteral("Rebuild TI mag50=%1 Mag100=%2 Mag1000=%3").arg(c.ti[2]).arg(c.ti[1]).arg(c.ti[0]), 4);
                    drawTiPoints(image, x);
                }
                if (c.flag == 1) {
                    QPainter p(&image);
                    p.setPen(QPen(Qt::green, 3));
                    p.drawLine(x, 0, x, 20);
                }
                image.setPixel(x, m_imageHeight - 1, 0xFF000000u);
            }
            if (mode == 3 && m == 0)
                for (int y = std::max(0, m_lastRowDrawn - 3); y <= m_lastRowDrawn; ++y)
                    image.setPixel(x, y, 0xFF000000u);
        }
    }
    m_rebuilding = false;
    update();
    log(QStringLiteral("Rebuild time=%1").arg(timer.elapsed()), 0);
}

void RenderArea::clearImages()
{
    if (!m_imagesInitialised)
        return;
    const bool rev = reverse();
    const int w = m_imageWidth;
    for (int s = 0; s < 2; ++s) {
        m_images[s].fill(0);
        m_backImages[s].fill(0);
        // Drawing starts at the last column, so the first trace going forwards lands at the edge
        // and the images change over right after it.
        m_posInFrame[s] = w - 1;
    }
    m_timeStrip.fill(Qt::white);
    m_backTimeStrip.fill(Qt::white);
    for (Column &c : m_columns)
        c = Column();
    m_dataColumn = 0;
    m_posInFrameStopped = 0;
    m_visPosition = w - 1;
    // In reverse the cleared view starts out frozen, with the cursor at the right edge and free to
    // run left.
    m_movingStopped = m_imagesSwapped = rev;
    update();
}

void RenderArea::initImages(bool force)
{
    if (m_imagesInitialised)
        return;
    const int w = width();
    const int h = (height() - kMarkStripHeight) / stripCount();
    // With no room yet nothing is created and the flag stays false, so a later trace tries again.
    if (w < 1 || h < 1)
        return;
    // The ring has one entry per pixel of width, so a new width discards the stored traces. If
    // only the height changes they are kept and drawn again.
    const bool complete = w != m_lastWidth || force;
    m_lastWidth = w;
    m_imageWidth = w;
    m_imageHeight = h;
    for (int s = 0; s < 2; ++s) {
        m_images[s] = QImage(w, h, QImage::Format_RGB32);
        m_backImages[s] = QImage(w, h, QImage::Format_RGB32);
        // Both start black: a fresh view shows nothing until traces arrive.
        m_images[s].fill(0);
        m_backImages[s].fill(0);
        log(QStringLiteral("Image_width=%1, image_height=%2, image_depth=%3").arg(w).arg(h).arg(32), 0);
    }
    // Has to be set before rebuildImages(), which does nothing without it.
    m_imagesInitialised = true;
    if (complete) {
        m_columns.assign(w, Column());
        m_timeStrip = QImage(w, kMarkStripHeight, QImage::Format_RGB32);
        m_backTimeStrip = QImage(w, kMarkStripHeight, QImage::Format_RGB32);
        m_timeStrip.fill(Qt::white);
        m_backTimeStrip.fill(Qt::white);
        m_dataColumn = 0;
        m_visPosition = w - 1;
    } else {
        rebuildImages();
    }
}

void RenderArea::resetImages(bool force)
{
    if (width() != m_lastWidth || force) {
        log(QStringLiteral("Reset images, width=%1, old width=%2").arg(width()).arg(m_lastWidth), 0);
        // The drawing position is reset only together with the ring. After a change of height the
        // ring is still laid out around the old position.
        m_posInFrame[0] = m_posInFrame[1] = 0;
    } else {
        log(QStringLiteral("Reset images - height only"), 0);
    }
    m_imagesInitialised = false;
    initImages(force);
}

void RenderArea::resizeEvent(QResizeEvent *event)
{
    if (!isVisible())
        return;
    log(QStringLiteral("Resize render area: w=%1, h=%2").arg(event->size().width()).arg(event->size().height()), 0);
    resetImages(false);
}

void RenderArea::postponedUpdateTimerSlot()
{
    repaint();
    m_lastRepaint.restart();
}

void RenderArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_imagesInitialised) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int w = m_imageWidth;
    const int h = m_imageHeight;
    const int x = m_movingStopped ? m_posInFrameStopped : m_posInFrame[0];
    // The oldest columns (after x in the previous image) on the left, the newest (before x in
    // the current image) ending next to the right edge, whose column belongs to the cursor.
    const auto drawPair = [&](const QImage &current, const QImage &back, int y0) {
        // The roles are exchanged if the images changed places while the picture stood still.
        const QImage &first = m_imagesSwapped ? current : back;
        const QImage &second = m_imagesSwapped ? back : current;
        // With w = 800 and x = 300, columns 301 to 799 are drawn at 0 to 498 and columns 0 to 299
        // at 499 to 798, which leaves 799 for the cursor.
        if (x < w - 1)
            p.drawImage(QPoint(0, y0), first, QRect(x + 1, 0, w - x - 1, first.height()));
        if (x > 0)
            p.drawImage(QPoint(w - x - 1, y0), second, QRect(0, 0, x, second.height()));
    };
    const int strips = stripCount();
    for (int s = 0; s < strips; ++s)
        drawPair(m_images[s], m_backImages[s], s * h);
    drawPair(m_timeStrip, m_backTimeStrip, height() - kMarkStripHeight);
    p.fillRect(QRect(w - 1, 0, 1, height() - kMarkStripHeight), Qt::black);
    p.fillRect(QRect(w - 1, height() - kMarkStripHeight, 1, kMarkStripHeight), Qt::white);

    // The difference mode derives the cursor's colour from the picture beneath: black turns to 127
    // and white to 128. The normal mode must be restored before anything else is drawn.
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.setPen(QColor(127, 127, 127));
    p.drawLine(m_visPosition, 0, m_visPosition, strips * h);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (m_showDebug) {
        p.setPen(Qt::white);
        const QStringList lines = {
            QStringLiteral("m_visPosition:%1").arg(m_visPosition),
            QStringLiteral("m_posInFrame[0]:%1").arg(m_posInFrame[0]),
            QStringLiteral("m_posInFrame[1]:%1").arg(m_posInFrame[1]),
            QStringLiteral("m_posInFrameStopped:%1").arg(m_posInFrameStopped),
            QStringLiteral("m_movingStopped:%1").arg(int(m_movingStopped)),
            QStringLiteral("m_imagesSwapped:%1").arg(int(m_imagesSwapped)),
            QStringLiteral("Reverse:") + scanApp()->statusTable().value(kStatusReverseId),
        };
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(100, 100 + 20 * i, lines.at(i));
    }
    if (scanApp()->m_tiPresent.load()) {
        const QColor colours[3] = {Qt::yellow, Qt::green, Qt::red};
        for (int i = 0; i < 3; ++i) {
            const int y = m_tiMarkerY[i];
            const QPoint tri[3] = {{w - 10, y - 10}, {w, y}, {w - 10, y + 10}};
            p.setPen(Qt::black);
            p.setBrush(colours[i]);
            p.drawPolygon(tri, 3);
        }
    }
    // The mouse and wheel handlers take the same view mode from the application, so the bounds are
    // hit where they are drawn.
    if (m_layers->isOn())
        m_layers->paintOverlay(p, w, h, scanApp()->viewMode());
}

// ---------------------------------------------------------------------------------------------
// Road-layer tracking

void RenderArea::createLayersDetector()
{
    // The wish is kept even if create() fails for lack of a time range, and addTrace() then tries
    // again.
    m_layersWanted = true;
    m_layers->create();
}

void RenderArea::deleteLayersDetector()
{
    // Left set, this would let the next trace start the tracking again while layers are being
    // recorded.
    m_layersWanted = false;
    m_layers->remove();
}

void RenderArea::applyBoundEditing(bool escape)
{
    m_layers->applyBoundEditing(escape);
}

void RenderArea::mousePressEvent(QMouseEvent *event)
{
    CApplication *app = scanApp();
    // A press that only corrects a layer point returns false here, so the event is ignored and
    // travels on to the parent.
    if (app->m_layerRecording.load()
        && m_layers->press(int(event->position().y()), m_imageHeight, app->viewMode())) {
        event->accept();
        return;
    }
    event->ignore();
}

void RenderArea::mouseMoveEvent(QMouseEvent *event)
{
    // Only a running drag counts here; it goes on until the button is released, even if layer
    // recording has ended meanwhile.
    if (m_layers->boundDragging())
        m_layers->moveTo(int(event->position().y()), m_imageHeight, scanApp()->viewMode());
    else
        QWidget::mouseMoveEvent(event);
}

void RenderArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_layers->boundDragging())
        m_layers->release();
    else
        QWidget::mouseReleaseEvent(event);
}

bool RenderArea::layerWheel(QWheelEvent *event)
{
    return m_layers->wheel(event->angleDelta().y(), scanApp()->viewMode());
}

void RenderArea::wheelEvent(QWheelEvent *event)
{
    // A wheel step the layers do not use goes to the base class, which leaves it to the parent.
    if (!layerWheel(event))
        QWidget::wheelEvent(event);
}
