#include "renderarea.h"

#include "quantyxapplication.h"
#include "quantyxsettings.h"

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

int selectedAttribute()
{
    return std::clamp(app()->settings()->plotMode(), 0, CApplication::kAttributeCount - 1);
}

// Scale labels: fewer decimals the larger the value.
QString scaleText(double value)
{
    const int decimals = value > 10 ? 0 : (value > 1 ? 1 : 2);
    return QString::number(value, 'f', decimals);
}

QRgb hueColour(int hue)
{
    return QColor::fromHsv(std::clamp(hue, 0, 359), 255, 255, 255).rgb();
}

} // namespace

RenderArea::RenderArea(QWidget *parent)
    : QWidget(parent)
{
    QuantyxSettings *s = app()->settings();
    brightness = s->brightness();
    contrast = s->contrast();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    levels.load(app()->programFolder() + QDir::separator() + QStringLiteral("Dp.cs"));
}

int RenderArea::histogramBin(double value, double minimum, double maximum)
{
    const double b = (value - minimum) * (239.0 / (maximum - minimum));
    if (!(b >= 0.0))
        return 0;
    return b >= 239.0 ? 239 : int(b);
}

RenderArea::LevelTable RenderArea::levelTable(const double *values, qsizetype count, double minimum, double maximum,
                                              LevelTable *before)
{
    LevelTable bins{};
    qsizetype used = 0;
    if (maximum > minimum) {
        for (qsizetype i = 0; i < count; ++i) {
            if (std::isnan(values[i]))
                continue;
            ++bins[histogramBin(values[i], minimum, maximum)];
            ++used;
        }
    }
    if (used > 0)
        for (double &b : bins)
            b /= double(used);
    if (before)
        *before = bins;
    const bool dominant = std::any_of(bins.begin(), bins.end(), [](double b) { return b > 0.5; });
    if (used == 0 || dominant) {
        for (int k = 0; k < kBins; ++k)
            bins[k] = k;
        return bins;
    }
    double sum = 0.0;
    for (double &b : bins) {
        sum += b;
        b = sum * 239.0;
    }
    return bins;
}

int RenderArea::displayLevel(float value, double positiveFactor, double negativeFactor, int brightness)
{
    const double base = brightness + 77;
    // A flat section has infinite factors: its zeros stay at the base level.
    const double level = value == 0 ? base : value > 0 ? value * positiveFactor + base : base - value * negativeFactor;
    if (!(level > 0.0))
        return 0;
    return level >= 255.0 ? 255 : int(level);
}

QSize RenderArea::sizeHint() const
{
    return radarImage.isNull() ? QSize(100, 100) : radarImage.size();
}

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
    const qsizetype total = qsizetype(traces) * samples;
    const bool haveSection = qsizetype(section.size()) >= total;
    LevelTable before;
    const LevelTable table = levelTable(haveSection ? section.data() : nullptr, haveSection ? total : 0,
                                        a->sectionMin[attribute], a->sectionMax[attribute], &before);
    for (int k = 0; k < kBins; ++k)
        a->writeDebugLog(QStringLiteral("Before Hist[%1]=%2").arg(k).arg(before[k], 0, 'g'));
    for (int k = 0; k < kBins; ++k)
        a->writeDebugLog(QStringLiteral("After Hist[%1]=%2").arg(k).arg(table[k], 0, 'g'));

    std::array<QRgb, 256> paletteColours;
    for (int l = 0; l < 256; ++l)
        paletteColours[l] = levels.colour(l);
    std::array<QRgb, kBins> hues;
    for (int q = 0; q < kBins; ++q)
        hues[q] = hueColour(239 - q);
    std::array<int, kBins> binLevel;
    for (int k = 0; k < kBins; ++k)
        binLevel[k] = std::clamp(int(table[k]), 0, kBins - 1);
    const double attrMin = a->sectionMin[attribute];
    const double attrMax = a->sectionMax[attribute];
    const bool drawAttributes = mode != 0 && haveSection;

    // Both pictures are computed into plain buffers, row after row as the images lay them out.
    // Both images are written in place, row by row; the attribute image starts in the colour of
    // the lowest values, which NaN entries keep, and turns black unless a section is shown.
    QImage radar(traces, samples, QImage::Format_RGB32);
    QImage attrs(traces, samples, QImage::Format_RGB32);
    const bool showAttributes = drawAttributes && a->resultsReady;
    attrs.fill(showAttributes ? QColor::fromRgb(hues[binLevel[0]]) : QColor(Qt::black));
    const double c = 1.0 - contrast / 101.0;
    std::vector<double> positive(static_cast<size_t>(traces));
    std::vector<double> negative(static_cast<size_t>(traces));
    for (int t = 0; t < traces; ++t) {
        double maximum = a->displayMax;
        double minimum = a->displayMin;
        if (normByTraces) {
            const float *trace = a->displayTraces.data() + qsizetype(t) * samples;
            maximum = -1000000.0;
            minimum = 1000000.0;
            for (int s = 0; s < samples; ++s) {
                maximum = std::max<double>(maximum, trace[s]);
                minimum = std::min<double>(minimum, trace[s]);
            }
        }
        positive[size_t(t)] = 128.0 / (c * maximum);
        negative[size_t(t)] = 127.0 / (c * minimum);
    }
    // The data lie trace after trace and the images row after row: blocks of traces keep both
    // sides within the cache.
    constexpr int kBlock = 32;
    for (int first = 0; first < traces; first += kBlock) {
        const int last = std::min(traces, first + kBlock);
        for (int s = 0; s < samples; ++s) {
            auto *row = reinterpret_cast<QRgb *>(radar.scanLine(s));
            for (int t = first; t < last; ++t)
                row[t] = paletteColours[displayLevel(a->displayTraces[size_t(t) * samples + s], positive[size_t(t)],
                                                     negative[size_t(t)], brightness)];
        }
        if (!showAttributes)
            continue;
        for (int s = 0; s < samples; ++s) {
            auto *row = reinterpret_cast<QRgb *>(attrs.scanLine(s));
            for (int t = first; t < last; ++t) {
                const double v = section[size_t(t) * samples + s];
                if (!std::isnan(v)) // NaN keeps the colour of the lowest values
                    row[t] = hues[binLevel[histogramBin(v, attrMin, attrMax)]];
            }
        }
    }
    radarImage = std::move(radar);
    attrImage = std::move(attrs);

    needRebuild = false;
    const qint64 ms = clock.elapsed();
    a->writeDebugLog(QStringLiteral("Create image: %1 mc, %2 traces, %3 mc/tr")
                         .arg(ms)
                         .arg(traces)
                         .arg(traces > 0 ? double(ms) / traces : 0.0, 0, 'g'));
    QGuiApplication::restoreOverrideCursor();
}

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
    if (needRebuild)
        rebuild();
    const QSize wanted(int(a->traceCount * scaleH),
                       int((parentWidget() ? parentWidget()->height() : height()) * scaleV));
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
    if (mode == 0 || !a->resultsReady)
        painter.fillRect(QRect(QPoint(kMargin, half), QPoint(W - 1, 2 * half - 21)), Qt::black);
    drawScales(painter);
}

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
        const int y0 = int(double(half - 20) / a->samples * a->signalStart);
        const int span = half - 20 - y0;
        int n = range <= 20 ? range / 2 : range <= 50 ? range / 5 : range <= 100 ? range / 10 : range / 50;
        n = std::max(n, 1);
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
                    painter.setPen(QColor(64, 64, 64));
                    painter.drawLine(x, half, x, 2 * half - 21);
                    painter.setPen(tickPen);
                }
                const QString text = label(f);
                const int textWidth = fm.boundingRect(text).width();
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
        const double vf = series.max > series.min ? (half - 20) / (series.max - series.min) : 0.0;
        const double hf = W > kMargin ? double(a->traceCount) / (W - kMargin) : 0.0;
        QPoint previous;
        for (int i = 0; i <= W - 36; ++i) {
            bool ok = false;
            const double value = a->plotValue(attribute, int(i * hf), ok);
            const QPoint point(i + kMargin, int(bottomBase - (value - series.min) * vf));
            if (ok && i > 0)
                painter.drawLine(previous, point);
            previous = point;
        }
    }
}

void RenderArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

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
            if (ok)
                text = QStringLiteral("%1").arg(v, 0, 'g', 6);
        } else if (a->resultsReady && p.x() >= kMargin && d.x() >= 0 && d.x() < a->traceCount && d.y() >= 0
                   && d.y() < a->samples) {
            const std::vector<double> &section = a->sections[attribute];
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
        lastX = int(event->globalPosition().x());
        lastY = int(event->globalPosition().y());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const int half = height() / 2;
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
    emit scrollRenderArea(lastX - x, lastY - y);
    lastX = x;
    lastY = y;
}

void RenderArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

void RenderArea::mouseDoubleClickEvent(QMouseEvent *)
{
    picks.clear();
    update();
}

void RenderArea::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier))
        return;
    const int steps = event->angleDelta().y() / 15;
    const double d = steps > 0 ? 5 : steps < 0 ? -5 : 0;
    const int h = std::clamp(int((d / 100 + scaleH) * 100), 10, 400);
    const int v = std::clamp(int((d / 100 + scaleV) * 100), 10, 400);
    emit scaleChanged(h, v);
}
