/*
 * Draws a radargram in the upper half of a widget and an attribute curve or colour section in the
 * lower half, and turns mouse input into picks and scroll and scale signals. The data stays in the
 * application singleton; rebuild turns it into two images of one pixel per sample, using lookup
 * tables and parallel workers. Setters of new data only mark the images stale, and the next
 * paintEvent rebuilds them, stretches them to the widget and lets drawScales paint over them.
 * Painting and the mapping functions share one geometry, a left margin of kMargin and a 20-pixel
 * strip under each half, so it has to change in all of them together.
 */
#include "renderarea.h"

#include "quantyxapplication.h"
#include "quantyxsettings.h"

#include "hugepagememory.h"
#include "parallelfor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

CApplication *app()
{
    return CApplication::instance();
}

// The stored setting is clamped so that the result can index the sections array without a further
// check.
int selectedAttribute()
{
    return std::clamp(app()->settings()->plotMode(), 0, CApplication::kAttributeCount - 1);
}

// Scale labels: fewer decimals the larger the value.
QString scaleText(double value)
{
    // 12.3 gives "12", 10 gives "10.0" and 0.5 gives "0.50"; negative values take the last case,
    // so -50 gives "-50.00".
    const int decimals = value > 10 ? 0 : (value > 1 ? 1 : 2);
    return QString::number(value, 'f', decimals);
}

QRgb hueColour(int hue)
{
    return QColor::fromHsv(std::clamp(hue, 0, 359), 255, 255, 255).rgb();
}

// Memory of the two pictures: a long radargram makes images of hundreds of megabytes, which
// 4 KB pages would fault in one by one.
struct ImageBlock
{
    void *data = nullptr;
    // Kept beside the pointer because the release call needs the size as well.
    size_t bytes = 0;
};

// QImage calls this when the last image sharing the pixels goes, so the block must outlive every
// copy handed out and is freed nowhere else once an image owns it.
void releaseImageBlock(void *info)
{
    auto *block = static_cast<ImageBlock *>(info);
    HugePageMemory::release(block->data, block->bytes);
    delete block;
}

// An RGB32 image of the given size to be filled completely: the old one when it has that size
// and nothing else shares it, else a new one; null when the memory cannot be had.
QImage pictureImage(QImage &&old, int width, int height)
{
    // A shared image is not reused: bits() would detach it and copy all the old pixels, only for
    // them to be overwritten.
    if (old.size() == QSize(width, height) && old.format() == QImage::Format_RGB32 && old.isDetached())
        return std::move(old);
    // The old pixels go before the new ones are allocated, so that two large pictures need not
    // exist at once.
    old = QImage();
    // Widened before multiplying: 600000 traces of 1024 samples need 2457600000 bytes, more than
    // an int holds.
    const qsizetype line = qsizetype(width) * 4;
    auto *block = new ImageBlock{nullptr, size_t(line) * size_t(height)};
    block->data = HugePageMemory::allocate(block->bytes);
    if (!block->data) {
        delete block;
        return QImage();
    }
    QImage image(static_cast<uchar *>(block->data), width, height, line, QImage::Format_RGB32, releaseImageBlock,
                 block);
    // A null image has not taken over the block, so the cleanup function is called by hand.
    if (image.isNull())
        releaseImageBlock(block);
    return image;
}

// The loops over the samples take everything as plain values: their byte stores may alias any
// member, which would otherwise be read again for every sample.
void traceLevels(const float *trace, int samples, double positive, double negative, int brightness, quint8 *out)
{
    for (int s = 0; s < samples; ++s)
        out[s] = quint8(RenderArea::displayLevel(trace[s], positive, negative, brightness));
}

// scaledBin limits its result to 0..239, so the narrowing to a byte loses nothing.
void traceBins(const double *values, int samples, double minimum, double scale, quint8 *out)
{
    // NaN falls into bin 0, the colour of the lowest values.
    for (int s = 0; s < samples; ++s)
        out[s] = quint8(RenderArea::scaledBin(values[s], minimum, scale));
}

// n traces of indices, trace after trace, into the image columns t0 to t0 + n - 1.
void writeColumns(uchar *image, qsizetype line, int samples, int t0, int n, const quint8 *indices,
                  const std::array<QRgb, 256> &colours)
{
    // Samples are the outer loop because a sample is an image row: each pass writes n neighbouring
    // pixels and strides through the input instead. With 512 samples, pixel t0 + 3 of row 10 reads
    // index 3 * 512 + 10 = 1546.
    for (int s = 0; s < samples; ++s) {
        QRgb *row = reinterpret_cast<QRgb *>(image + s * line) + t0;
        const quint8 *in = indices + s;
        for (int j = 0; j < n; ++j)
            row[j] = colours[in[qsizetype(j) * samples]];
    }
}

// What the rebuild of the pictures needs per pixel, and the fill of a range of traces. The
// level and the bin of a sample are the ones RenderArea::displayLevel and
// RenderArea::histogramBin give; only the order of the work differs.
struct PictureTables
{
    // Traces handled together; a tile writes at most 16 pixels, 64 bytes, in each image row before
    // moving to the next.
    static constexpr int kTile = 16;

    std::array<QRgb, 256> levelColour{};
    std::array<QRgb, 256> binColour{}; // bins 0..239
    const float *traces = nullptr;
    int samples = 0;
    // Laid out like the traces, all samples of one trace after another.
    const double *section = nullptr;
    double sectionMinimum = 0.0;
    double binScale = 0.0;
    double displayMaximum = 0.0;
    double displayMinimum = 0.0;
    double contrastFactor = 1.0;
    int brightness = 0;
    // When set, each trace is scaled by its own extremes and displayMaximum and displayMinimum are
    // ignored.
    bool normalise = false;
    uchar *radargram = nullptr;
    qsizetype radargramLine = 0;
    // Null means that no attribute picture is wanted, and fill then leaves section unread.
    uchar *attributes = nullptr;
    qsizetype attributesLine = 0;

    // Computes one byte per sample for a tile of traces, then looks the colours up while writing
    // the image. Workers run this at the same time on one shared object: it is const, the index
    // buffer is local, and the trace ranges must not overlap because they are the image columns
    // written.
    void fill(int first, int last) const
    {
        const int S = samples;
        std::vector<quint8> indices(size_t(kTile) * size_t(S));
        for (int t0 = first; t0 < last; t0 += kTile) {
            const int n = std::min(kTile, last - t0);
            for (int j = 0; j < n; ++j) {
                const float *trace = traces + qsizetype(t0 + j) * S;
                double maximum = displayMaximum;
                double minimum = displayMinimum;
                if (normalise) {
                    maximum = -1000000.0;
                    minimum = 1000000.0;
                    for (int s = 0; s < S; ++s) {
                        // A NaN sample compares false and leaves the extreme found so far, so it
                        // does not spoil the scaling of its trace.
                        maximum = std::max<double>(maximum, trace[s]);
                        minimum = std::min<double>(minimum, trace[s]);
                    }
                }
                // With extremes of 1000 and -1000, contrast 50 and brightness 50 the contrast
                // factor is 0.505 and the base level 127. A sample of 500 then gives 127 + 126.7,
                // level 253, and -500 gives 127 - 125.8, level 1.
                traceLevels(trace, S, 128.0 / (contrastFactor * maximum), 127.0 / (contrastFactor * minimum),
                            brightness, indices.data() + qsizetype(j) * S);
            }
            // The levels have to be written out before the bins are computed, since both passes
            // use the same index buffer.
            writeColumns(radargram, radargramLine, S, t0, n, indices.data(), levelColour);
            if (!attributes)
                continue;
            for (int j = 0; j < n; ++j)
                traceBins(section + qsizetype(t0 + j) * S, S, sectionMinimum, binScale,
                          indices.data() + qsizetype(j) * S);
            writeColumns(attributes, attributesLine, S, t0, n, indices.data(), binColour);
        }
    }
};

} // namespace

RenderArea::RenderArea(QWidget *parent)
    : QWidget(parent)
{
    QuantyxSettings *s = app()->settings();
    brightness = s->brightness();
    contrast = s->contrast();
    // Qt no longer clears the widget before a paint, so paintEvent has to cover the area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    levels.load(app()->programFolder() + QDir::separator() + QStringLiteral("Dp.cs"));
}

// Counts the values per bin, turns the counts into fractions and replaces them by their running
// sum times 239. Fractions of 0.25 in bin 0, 0.5 in bin 100 and 0.25 in bin 239 give 59.75 up to
// bin 99, 179.25 up to bin 238 and 239 at the end. If before is given, it receives the fractions.
RenderArea::LevelTable RenderArea::levelTable(const double *values, qsizetype count, double minimum, double maximum,
                                              LevelTable *before)
{
    // Whole counts per block of values, added up afterwards: the same sums in any order.
    using Counts = std::array<qint64, kBins>;
    constexpr qsizetype kBlock = qsizetype(1) << 18;
    // An empty input or a range without width, including NaN bounds, gives no blocks; nothing is
    // counted and the identity table results. Otherwise the division rounds up: 600000 values make
    // 3 blocks of up to 262144.
    const qsizetype blocks = maximum > minimum && count > 0 ? (count + kBlock - 1) / kBlock : 0;
    std::vector<Counts> blockCounts(size_t(blocks), Counts{});
    const double scale = 239.0 / (maximum - minimum);
    vxdsp::parallelFor(blocks, 1, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t b = first; b < last; ++b) {
            // Each block has its own counters, so the workers need no lock.
            Counts &c = blockCounts[size_t(b)];
            const qsizetype end = std::min(count, qsizetype(b + 1) * kBlock);
            for (qsizetype i = qsizetype(b) * kBlock; i < end; ++i)
                if (!std::isnan(values[i]))
                    ++c[size_t(scaledBin(values[i], minimum, scale))];
        }
    });
    Counts counts{};
    for (const Counts &c : blockCounts)
        for (int k = 0; k < kBins; ++k)
            counts[size_t(k)] += c[size_t(k)];
    qint64 used = 0;
    for (qint64 c : counts)
        used += c;
    LevelTable bins{};
    for (int k = 0; k < kBins; ++k)
        bins[size_t(k)] = used > 0 ? double(counts[size_t(k)]) / double(used) : 0.0;
    if (before)
        *before = bins;
    // Equalising such a histogram would crowd the other values into few hues: with 0.9 in bin 0,
    // the table would start at 215 and leave only 24 steps for the rest.
    const bool dominant = std::any_of(bins.begin(), bins.end(), [](double b) { return b > 0.5; });
    if (used == 0 || dominant) {
        for (int k = 0; k < kBins; ++k)
            bins[size_t(k)] = k;
        return bins;
    }
    double sum = 0.0;
    for (double &b : bins) {
        sum += b;
        b = sum * 239.0;
    }
    return bins;
}

QSize RenderArea::sizeHint() const
{
    return radarImage.isNull() ? QSize(100, 100) : radarImage.size();
}

// Only marks the images as stale, so several changes before the next paint cost one rebuild. A
// hidden widget is shown once there are traces, as it would get no paint otherwise.
void RenderArea::rebuildImage()
{
    needRebuild = true;
    update();
    if (isHidden() && !app()->displayTraces.empty())
        show();
}

void RenderArea::rebuild()
{
    CApplication *a = app();
    const int traces = a->traceCount;
    const int samples = a->samples;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer clock;
    clock.start();

    const int mode = a->settings()->procMode();
    const int attribute = selectedAttribute();
    const std::vector<double> &section = a->sections[attribute];
    // Negative counts become 0, and the product is formed in qsizetype so that a long radargram
    // does not overflow an int.
    const qsizetype total = qsizetype(std::max(traces, 0)) * std::max(samples, 0);
    // A section shorter than the radargram would be read past its end; it is left out, and
    // levelTable gets no values and returns the identity.
    const bool haveSection = qsizetype(section.size()) >= total;
    LevelTable before;
    const LevelTable table = levelTable(haveSection ? section.data() : nullptr, haveSection ? total : 0,
                                        a->sectionMin[attribute], a->sectionMax[attribute], &before);
    for (int k = 0; k < kBins; ++k)
        a->writeDebugLog(QStringLiteral("Before Hist[%1]=%2").arg(k).arg(before[k], 0, 'g'));
    for (int k = 0; k < kBins; ++k)
        a->writeDebugLog(QStringLiteral("After Hist[%1]=%2").arg(k).arg(table[k], 0, 'g'));

    // Everything a pixel needs is looked up in tables made once here: the palette colour of each
    // level and the hue of each histogram bin (through the equalisation table).
    PictureTables tables;
    for (int l = 0; l < 256; ++l)
        tables.levelColour[size_t(l)] = levels.colour(l);
    // The table is reversed so that low values come out blue (hue 239) and high ones red (hue 0).
    // An entry of 59.75 is cut to 59 and gives hue 180. The clamp also catches a running sum that
    // rounding has carried past its end.
    for (int k = 0; k < kBins; ++k)
        tables.binColour[size_t(k)] = hueColour(239 - std::clamp(int(table[size_t(k)]), 0, kBins - 1));
    tables.traces = a->displayTraces.data();
    tables.samples = samples;
    tables.section = section.data();
    tables.sectionMinimum = a->sectionMin[attribute];
    // With equal bounds the scale is infinite; a value at the minimum then gives 0 times infinity,
    // a NaN, which scaledBin puts into bin 0.
    tables.binScale = 239.0 / (a->sectionMax[attribute] - a->sectionMin[attribute]);
    tables.displayMaximum = a->displayMax;
    tables.displayMinimum = a->displayMin;
    // Dividing by 101 keeps the factor above zero up to contrast 100, where it is about 0.0099; it
    // ends up in a divisor in fill.
    tables.contrastFactor = 1.0 - contrast / 101.0;
    tables.brightness = brightness;
    tables.normalise = normByTraces;

    // The attribute pixels are kept only while a computed section is shown; otherwise the
    // lower picture is one black pixel, which the lower area never shows anyway.
    const bool showAttributes = mode != 0 && haveSection && a->resultsReady;
    const bool haveData = traces > 0 && samples > 0 && qsizetype(a->displayTraces.size()) >= total;
    // The members are passed by move, without a copy, because a second reference would make
    // pictureImage refuse to reuse the memory.
    QImage radar = haveData ? pictureImage(std::move(radarImage), traces, samples) : QImage();
    QImage attrs = haveData && showAttributes ? pictureImage(std::move(attrImage), traces, samples) : QImage();
    // Pictures that were not taken over above, as when there is no data, are dropped here.
    radarImage = QImage();
    attrImage = QImage();
    if (!radar.isNull() && (!showAttributes || !attrs.isNull())) {
        // The pointers are fetched once before the workers start, since bits() may detach the
        // image; the workers then write through plain addresses.
        tables.radargram = radar.bits();
        tables.radargramLine = radar.bytesPerLine();
        if (showAttributes) {
            tables.attributes = attrs.bits();
            tables.attributesLine = attrs.bytesPerLine();
        }
        // Traces go to the workers in tiles; each tile is computed trace by trace and then
        // written row by row into the images.
        const qint64 tiles = (traces + PictureTables::kTile - 1) / PictureTables::kTile;
        constexpr int kTile = PictureTables::kTile;
        vxdsp::parallelFor(tiles, 8, [&tables, traces](std::int64_t first, std::int64_t last) {
            tables.fill(int(first * kTile), int(std::min<std::int64_t>(traces, last * kTile)));
        });
    } else {
        // If either picture is missing, both are dropped; a null radarImage also makes mapToData
        // answer (-1, -1), so no pick can be set.
        radar = QImage();
        attrs = QImage();
    }
    // paintEvent stretches this pixel over the whole lower picture, which makes it plain black.
    if (!showAttributes) {
        attrs = QImage(1, 1, QImage::Format_RGB32);
        attrs.fill(Qt::black);
    }
    radarImage = std::move(radar);
    attrImage = std::move(attrs);

    // Cleared even when the images came out null, so that a failed allocation is not repeated at
    // every paint.
    needRebuild = false;
    const qint64 ms = clock.elapsed();
    a->writeDebugLog(QStringLiteral("Create image: %1 mc, %2 traces, %3 mc/tr")
                         .arg(ms)
                         .arg(traces)
                         .arg(traces > 0 ? double(ms) / traces : 0.0, 0, 'g'));
    QGuiApplication::restoreOverrideCursor();
}

// Gives the trace and sample under a widget position, or (-1, -1) without a picture or with a
// widget too small for one. The result is not limited to the data, so callers check it. At width
// 1035 with 2000 traces kx is 0.5, and x = 285 gives trace 500.
QPoint RenderArea::mapToData(const QPoint &p, bool bottom) const
{
    if (radarImage.isNull())
        return QPoint(-1, -1);
    const int half = height() / 2;
    const double kx = double(width() - kMargin) / radarImage.width();
    const double ky = double(half - 20) / radarImage.height();
    if (kx <= 0 || ky <= 0)
        return QPoint(-1, -1);
    const int y0 = bottom ? half : 0;
    return QPoint(int((p.x() - kMargin) / kx), int((p.y() - y0) / ky));
}

bool RenderArea::isInsideData(const QPoint &p) const
{
    // Truncation toward zero folds the first pixels left of and above the data onto row and
    // column 0; those lie outside.
    if (p.x() < kMargin || p.y() < 0)
        return false;
    const QPoint d = mapToData(p);
    return d.x() >= 0 && d.x() < app()->traceCount && d.y() >= 0 && d.y() < app()->samples;
}

// The inverse of mapToData for the upper half, up to truncation: at 0.5 pixels per trace, traces
// 500 and 501 both land on x = 285, which maps back to 500.
QPoint RenderArea::mapFromData(int trace, int sample) const
{
    if (radarImage.isNull())
        return QPoint(kMargin, 0);
    const double kx = double(width() - kMargin) / radarImage.width();
    const double ky = double(height() / 2 - 20) / radarImage.height();
    return QPoint(int(trace * kx + kMargin), int(sample * ky));
}

void RenderArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    CApplication *a = app();
    if (a->displayTraces.empty() || a->traceCount <= 0 || a->samples <= 0) {
        painter.fillRect(rect(), QColor(127, 127, 127));
        return;
    }
    // The mapping and the drawing below depend on the image size, so stale images are replaced
    // first.
    if (needRebuild)
        rebuild();
    // The width follows the trace count, the height the parent's height, so at scaleV 1 the
    // picture fills the parent vertically.
    const QSize wanted(int(a->traceCount * scaleH),
                       int((parentWidget() ? parentWidget()->height() : height()) * scaleV));
    // The size is read again after the resize, so this pass already draws with the new geometry;
    // the extra update paints the area gained, and stops recurring once the sizes agree.
    if (size() != wanted) {
        resize(wanted);
        update();
    }
    const int W = width();
    const int H = height();
    const int half = H / 2;
    const int mode = a->settings()->procMode();

    painter.drawImage(QRect(kMargin, 0, W - kMargin, half - 20), radarImage);
    painter.drawImage(QRect(kMargin, half, W - kMargin, half - 20), attrImage);

    // A line needs two points, so a single pick shows nothing yet.
    if (picks.size() > 1) {
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        auto it = picks.cbegin();
        QPoint previous = mapFromData(it.key(), it.value());
        for (++it; it != picks.cend(); ++it) {
            const QPoint next = mapFromData(it.key(), it.value());
            painter.drawLine(previous, next);
            previous = next;
        }
    }
    // Gives the curve its black ground and hides the lower picture while results are not ready. It
    // must come before drawScales, which draws the curve on top.
    if (mode == 0 || !a->resultsReady)
        painter.fillRect(QRect(QPoint(kMargin, half), QPoint(W - 1, 2 * half - 21)), Qt::black);
    drawScales(painter);
}

// Paints the black bands for the margin and the two strips first, then the time, value and
// distance scales into them, and the curve last so that it lies over the grid. The caller has made
// sure that samples is above zero.
void RenderArea::drawScales(QPainter &painter)
{
    CApplication *a = app();
    const int W = width();
    const int H = height();
    const int half = H / 2;
    const int mode = a->settings()->procMode();
    const int attribute = selectedAttribute();

    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    painter.drawRect(QRect(QPoint(0, half - 21), QPoint(W - 1, half - 2)));
    painter.drawRect(QRect(QPoint(0, 2 * half - 21), QPoint(W - 1, 2 * half - 2)));
    painter.drawRect(QRect(QPoint(0, 0), QPoint(kMargin - 1, H - 1)));
    painter.setBrush(Qt::NoBrush);
    const QFontMetrics fm = painter.fontMetrics();
    const int th = fm.boundingRect(QStringLiteral("1234567890")).height() + 2;

    painter.setPen(QColor(255, 0, 0));
    const int range = a->timeRange;
    if (range > 0) {
        // Time zero lies at sample signalStart, so the scale starts at that row and spans only the
        // rest of the half.
        const int y0 = int(double(half - 20) / a->samples * a->signalStart);
        const int span = half - 20 - y0;
        int n = range <= 20 ? range / 2 : range <= 50 ? range / 5 : range <= 100 ? range / 10 : range / 50;
        n = std::max(n, 1);
        // Halves the number of intervals until they are at least 30 pixels high, ending at one. A
        // range of 100 over 200 pixels starts with 10 intervals of 20 pixels and settles at 5 of
        // 40, labelled 0, 20, up to 100.
        while (span / n < 30) {
            n /= 2;
            if (n == 0) {
                n = 1;
                break;
            }
        }
        const int p = span / n;
        const int d = range / n;
        for (int k = 0; k <= n; ++k) {
            const int y = y0 + k * p;
            for (int offset : {0, half}) {
                // In curve mode the lower margin carries the value scale instead of a second time
                // scale.
                if (offset && mode == 0)
                    break;
                painter.drawLine(30, y + offset, 34, y + offset);
                painter.drawText(QRect(0, y + offset - th / 2, 29, th), Qt::AlignRight | Qt::AlignVCenter,
                                 QString::number(k * d));
            }
        }
    }

    const int bottomBase = 2 * half - 21;
    if (mode == 0 && a->isPlotValid(attribute)) {
        const PlotSeries &series = a->plotSeries().at(attribute);
        const int step = (half - 20) / 5;
        // Labels stop at four fifths of the range: a series from 0 to 10 gets 0, 2, 4, 6 and 8,
        // from the bottom up.
        for (int m = 0; m <= 4; ++m) {
            const int y = bottomBase - m * step;
            painter.drawLine(30, y, 34, y);
            painter.drawText(QPoint(2, y - th / 2), scaleText(series.min + m * (series.max - series.min) / 5));
        }
    } else if (mode != 0 && a->resultsReady) {
        const int q = (half - 20) / 4;
        const int B = bottomBase;
        painter.setPen(Qt::black);
        painter.setBrush(Qt::black);
        painter.drawRect(QRect(QPoint(45, B - q), QPoint(144, B - 11)));
        painter.setBrush(Qt::NoBrush);
        // The bar has q - 20 rows, which is also the divisor of the hue, so the guard prevents a
        // division by zero. The hue rises from 0 at the top to almost 239 at the bottom, matching
        // the reversed bin colours: maximum above, minimum below.
        if (q > 20) {
            int j = 0;
            for (int i = B - q + 5; i < B - 15; ++i, ++j) {
                painter.setPen(QColor::fromHsv(std::clamp(j * 239 / (q - 20), 0, 359), 255, 255));
                painter.drawLine(50, i, 65, i);
            }
        }
        painter.setPen(Qt::white);
        painter.drawText(QPoint(72, B - q + th), scaleText(a->sectionMax[attribute]));
        painter.drawText(QPoint(72, B - q + 2 * ((q - 15 - th) / 2) + th), scaleText(a->sectionMin[attribute]));
    }

    const int perTick = a->tracesPerTick;
    if (perTick > 0 && !radarImage.isNull()) {
        const int c = radarImage.width() / perTick;
        const double g = perTick * scaleH;
        auto label = [a](int f) { return QString::number(double(f) * a->tickDistance / 1000.0, 'g', 6); };
        const int w = fm.boundingRect(label(c)).width();
        int k = 1;
        // Labels need 1.5 times the width of the last one between them; otherwise only every k-th
        // tick is drawn. With 20 pixels per tick and a width of 30, k becomes 3 and ticks 2, 5, 8
        // and so on remain. The test on g keeps the loop from running forever at scale zero.
        if (!(g > 1.5 * w)) {
            k = 2;
            while (g > 0 && !(k * g > 1.5 * w))
                ++k;
        }
        if (g > 0) {
            const QPen tickPen = painter.pen();
            for (int f = k - 1; f <= c; f += k) {
                const int x = int(g * f + kMargin);
                if (x > W)
                    break;
                painter.drawLine(x, half - 19, x, half - 16);
                painter.drawLine(x, 2 * half - 19, x, 2 * half - 16);
                if (mode == 0) {
                    // The grid line needs its own colour; the pen is put back so that the label
                    // and the next tick keep theirs.
                    painter.setPen(QColor(64, 64, 64));
                    painter.drawLine(x, half, x, 2 * half - 21);
                    painter.setPen(tickPen);
                }
                const QString text = label(f);
                const int textWidth = fm.boundingRect(text).width();
                // A centred label at the last tick would run over the widget's right edge, so it
                // is set to end at the tick instead.
                const bool atEnd = f == c && W - x < textWidth / 2;
                for (int top : {half - 16, 2 * half - 16}) {
                    const QRect box = atEnd ? QRect(QPoint(x - 100, top), QPoint(x, top + 4 + th))
                                            : QRect(QPoint(x - 50, top), QPoint(x + 49, top + 4 + th));
                    painter.drawText(box, (atEnd ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignTop, text);
                }
            }
        }
    }

    if (mode == 0 && a->isPlotValid(attribute)) {
        const PlotSeries &series = a->plotSeries().at(attribute);
        painter.setPen(QColor(0, 255, 0));
        // A flat series gets factor 0 and is drawn along the base line instead of dividing by
        // zero.
        const double vf = series.max > series.min ? (half - 20) / (series.max - series.min) : 0.0;
        const double hf = W > kMargin ? double(a->traceCount) / (W - kMargin) : 0.0;
        QPoint previous;
        bool previousNumber = true;
        // The last step, W - 36, lands on x = W - 1, the last column of the widget.
        for (int i = 0; i <= W - 36; ++i) {
            bool ok = false;
            const double value = a->plotValue(attribute, int(i * hf), ok);
            // Dead windows give not-a-number: the graph has a gap there.
            const bool number = std::isfinite(value);
            const QPoint point = number ? QPoint(i + kMargin, int(bottomBase - (value - series.min) * vf)) : previous;
            // A segment needs a number at both ends, and the first column has no predecessor.
            if (ok && number && previousNumber && i > 0)
                painter.drawLine(previous, point);
            previous = point;
            previousNumber = number;
        }
    }
}

void RenderArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

// Handles only tool tips, showing the value under the cursor in the lower half; other events go to
// QWidget, without which the mouse and paint handlers would not be reached.
bool RenderArea::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    CApplication *a = app();
    const int half = height() / 2;
    const QPoint p = help->pos();
    QString text;
    if (p.y() >= half && p.y() < height() - 20 && !radarImage.isNull()) {
        const QPoint d = mapToData(p, true);
        const int attribute = selectedAttribute();
        if (a->settings()->procMode() == 0) {
            bool ok = false;
            const double v = a->plotValue(attribute, d.x(), ok);
            // The column may lie outside the data here, so plotValue's ok flag decides whether
            // there is anything to show.
            if (ok)
                text = QStringLiteral("%1").arg(v, 0, 'g', 6);
        } else if (a->resultsReady && p.x() >= kMargin && d.x() >= 0 && d.x() < a->traceCount && d.y() >= 0
                   && d.y() < a->samples) {
            const std::vector<double> &section = a->sections[attribute];
            // Sections are stored trace after trace: trace 3, sample 7 of 512 is element 1543.
            const size_t index = size_t(d.x()) * a->samples + d.y();
            if (index < section.size())
                text = QStringLiteral("%1").arg(section[index], 0, 'g', 6);
        }
    }
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, this);
    return true;
}

void RenderArea::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        dragging = true;
        // Global coordinates are used because scrolling moves the widget under the cursor, which
        // would distort differences of local positions.
        lastX = int(event->globalPosition().x());
        lastY = int(event->globalPosition().y());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const int half = height() / 2;
        // A click in the upper left margin sets the sample where time zero lies. It cannot also
        // set a pick, as isInsideData refuses positions left of kMargin.
        if (p.x() < kMargin && p.y() < half && !radarImage.isNull()) {
            const double ky = double(half - 20) / radarImage.height();
            if (ky > 0) {
                app()->signalStart = int(p.y() / ky);
                update();
            }
        }
        if (isInsideData(p)) {
            const QPoint d = mapToData(p);
            picks.insert(d.x(), d.y());
            app()->writeDebugLog(QStringLiteral("New pic point: x=%1, y=%2").arg(d.x()).arg(d.y()));
            repaint();
        }
    } else if (event->button() == Qt::RightButton && isInsideData(p)) {
        update();
    }
}

void RenderArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    const int x = int(event->globalPosition().x());
    const int y = int(event->globalPosition().y());
    // The difference is old minus new, so dragging left gives a positive dx. Storing the position
    // afterwards makes each signal carry only the movement since the last one.
    emit scrollRenderArea(lastX - x, lastY - y);
    lastX = x;
    lastY = y;
}

void RenderArea::mouseReleaseEvent(QMouseEvent *event)
{
    // Ctrl is not checked, so the drag also ends when the key was let go first.
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

// The first press of the double click may itself have set a pick; it is cleared with the others.
void RenderArea::mouseDoubleClickEvent(QMouseEvent *)
{
    picks.clear();
    update();
}

void RenderArea::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier))
        return;
    // Only the sign of the step counts, so a fast turn still changes the scale by 5 percentage
    // points per event.
    const int steps = event->angleDelta().y() / 15;
    const double d = steps > 0 ? 5 : steps < 0 ? -5 : 0;
    // The scales are sent as percentages from 10 to 400, 1.0 and a step up giving 105. The members
    // stay as they are here; the new scale takes effect only when scaleH and scaleV are set from
    // outside.
    const int h = std::clamp(int((d / 100 + scaleH) * 100), 10, 400);
    const int v = std::clamp(int((d / 100 + scaleV) * 100), 10, 400);
    emit scaleChanged(h, v);
}
