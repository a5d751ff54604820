/*
 * Shows the mean amplitude spectrum of one channel, lets the operator drag two border lines over
 * it and filters the channel to the band between them. calcSpectrum averages the transforms of the
 * traces and hands the lower half to the plot, which places the borders once, at its first paint,
 * so the spectrum has to be set before that. The borders are kept as pixels; a paint turns them
 * into frequencies and sends them through bordersChanged to setBorders, and Apply works with the
 * values received last. Apply and Undo change the samples through the application object and then
 * recompute the spectrum.
 */
#include "stfiltwindow.h"

#include "application.h"
#include "statustable.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>

namespace {

// View parameter that keeps the logarithmic-axis box between two openings of the designer.
constexpr int kLogAxisParameter = 5;
// Below this many samples the spectrum runs under a wait cursor only.
constexpr qint64 kSpectrumFormSamples = 25600000;

} // namespace

// ---------------------------------------------------------------- StFiltRenderArea

StFiltRenderArea::StFiltRenderArea(QWidget *parent)
    : QWidget(parent)
{
    // Hovering is detected from moves with no button held, and Qt delivers those only with
    // tracking on. Without it a plain move would not mark a border for the next press to drag.
    setMouseTracking(true);
    setMinimumSize(300, 200);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Copies the values and leaves the repaint to the caller. The cached response has as many points
// as the spectrum, so it is resized along with it and marked stale. DBL_MIN is the smallest
// positive normal double, not the most negative one; it serves as the starting maximum because
// magnitudes are never negative.
void StFiltRenderArea::setSpectrum(int count, const double *values, double fmax)
{
    count = std::max(count, 0);
    if (int(m_spectrum.size()) != count) {
        m_spectrum.assign(size_t(count), 0.0);
        m_response.assign(size_t(count), 0.0);
    }
    std::copy(values, values + count, m_spectrum.begin());
    m_fmax = fmax;
    minimum = DBL_MAX;
    maximum = DBL_MIN;
    for (double v : m_spectrum) {
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
    }
    std::fill(m_response.begin(), m_response.end(), 0.0);
    responseStale = true;
}

void StFiltRenderArea::setFilterSize(int size)
{
    m_filterSize = size;
    responseStale = true;
    update();
}

void StFiltRenderArea::setLogScale(bool on)
{
    // The borders are stored as pixels, so their frequencies must be read under the old mapping
    // before the switch and turned back into pixels under the new one. With the flag set first,
    // the lines would stay put and the band would change.
    const double a = pixelToFrequency(border1);
    const double b = pixelToFrequency(border2);
    logarithmic = on;
    border1 = frequencyToPixel(a);
    border2 = frequencyToPixel(b);
}

double StFiltRenderArea::pixelToFrequency(int x) const
{
    const double w = width();
    if (!logarithmic)
        return x / w * m_fmax;
    const int count = int(m_spectrum.size());
    if (count <= 0 || m_fmax <= 0.0)
        return 0.0;
    // The logarithmic axis starts at fmax / count, since zero has no logarithm: with fmax 2 and
    // 256 values, pixel 0 is about 0.0078 GHz and pixel w is 2 GHz. The factor 1e9 goes through Hz
    // and cancels out in the result.
    const double lo = std::log10(m_fmax / count * 1e9);
    const double hi = std::log10(m_fmax * 1e9);
    return std::pow(10.0, lo + (hi - lo) * x / w) / 1e9;
}

int StFiltRenderArea::frequencyToPixel(double f) const
{
    const double w = width();
    if (!logarithmic)
        return m_fmax > 0.0 ? int(f / m_fmax * w) : 0;
    const int count = int(m_spectrum.size());
    // With a single value lo would equal hi and the division below would be by zero. Frequencies
    // clearly under fmax / count come out as negative pixels, which drawLogAxis skips.
    if (count <= 1 || m_fmax <= 0.0 || f <= 0.0)
        return 0;
    const double lo = std::log10(m_fmax / count * 1e9);
    const double hi = std::log10(m_fmax * 1e9);
    return int((std::log10(f * 1e9) - lo) / (hi - lo) * w);
}

void StFiltRenderArea::placeInitialBorders()
{
    // Cleared before the search, so the placing happens at one paint only, even if the spectrum is
    // empty and the borders stay where they are.
    bordersUnset = false;
    const int count = int(m_spectrum.size());
    // The starting band runs from the first to the last value at or above the middle between the
    // extremes, and dips in between do not split it. For the values 1, 5, 9, 4, 7, 2 the middle is
    // 5, so first is 1 and last is 4.
    const double mid = (maximum + minimum) / 2.0;
    int first = -1;
    int last = -1;
    for (int j = 0; j < count; ++j) {
        if (m_spectrum[size_t(j)] >= mid) {
            if (first < 0)
                first = j;
            last = j;
        }
    }
    if (first < 0)
        return;
    border1 = frequencyToPixel(m_fmax / count * first);
    border2 = frequencyToPixel(m_fmax / count * last);
}

const std::vector<double> &StFiltRenderArea::response()
{
    if (responseStale)
        computeResponse();
    return m_response;
}

void StFiltRenderArea::computeResponse()
{
    // The same windowed-sinc design as the filtration, with the single-precision angles the
    // preview has always been drawn with.
    const int taps = std::clamp(m_filterSize, 1, 128);
    // Border frequencies become fractions of the sampling rate, with fmax at 0.5. btApplyClicked
    // scales them the same way, so a change to one must be made to the other or the preview no
    // longer matches the filter.
    const double nf1 = m_fmax > 0.0 ? f1 / m_fmax * 0.5 : 0.0;
    const double nf2 = m_fmax > 0.0 ? f2 / m_fmax * 0.5 : 0.0;
    const float twoPi = float(2.0 * M_PI);
    const float pi = float(M_PI);
    double c[128];
    for (int j = 0; j < taps; ++j) {
        const float n = float(j - taps / 2);
        // The difference of two ideal low-pass responses, cut at nf2 and nf1. At the centre tap
        // the quotient would be 0 / 0, so its limit is used: 0.1 and 0.3 give 0.4.
        const double h = n == 0.0f ? 2.0 * (nf2 - nf1)
                                   : (std::sin(double(twoPi * n) * nf2) - std::sin(double(twoPi * n) * nf1)) / double(pi * n);
        const float angle = twoPi * n / float(taps);
        const float cosine = std::cos(angle);
        // A Hamming window: weight 1 at the centre tap, falling to about 0.087 at the first tap of
        // an even length. It tapers the truncated sinc and so lowers the ripple outside the band.
        c[j] = (0.5434782608695652 + 0.4565217391304348 * double(cosine)) * h;
    }
    const int count = int(m_response.size());
    for (int k = 0; k < count; ++k) {
        // The points go round the full circle, so index count / 2 corresponds to fmax and the
        // upper half mirrors the lower one. The double loop costs taps times count exponentials,
        // which is why the result is cached behind responseStale.
        const double omega = 2.0 * M_PI * k / count;
        std::complex<double> sum = 0.0;
        for (int j = 0; j < taps; ++j)
            sum += c[j] * std::polar(1.0, -omega * j);
        m_response[size_t(k)] = std::abs(sum);
    }
    responseStale = false;
}

void StFiltRenderArea::drawLinearAxis(QPainter &p, int w, int h, int unitWidth)
{
    const double fmax = m_fmax;
    if (fmax <= 0.0)
        return;
    // Looks for a step of 1 to 5 times a power of ten that gives 5 to 10 ticks. For fmax 2.56 a
    // step of 0.1 gives 26 and 0.2 gives 13; 0.3 gives 9 and is taken, with labels of one decimal.
    double base = 0.001;
    int m = 1;
    int decimals = 3;
    double step = base;
    int ticks = 0;
    while (base <= 1000.0) {
        step = m * base;
        ticks = int(fmax / step + 1);
        if (ticks >= 5 && ticks <= 10)
            break;
        if (++m > 5) {
            m = 1;
            base *= 10.0;
            --decimals;
        }
    }
    ticks = int(fmax / step + 1);
    const int shown = std::max(decimals, 0);
    const double spacing = (w - 1) / (fmax / step);
    for (int k = 0; k < ticks; ++k) {
        const int x = int(k * spacing);
        // Ticks that would run into the unit text at the right end are left out; paintEvent draws
        // that text afterwards.
        if (x > w - unitWidth)
            continue;
        p.drawLine(x, h - 20, x, h - 15);
        const QString text = QString::number(k * step, 'f', shown);
        const QRect box = k == 0 ? QRect(0, h - 15, int(spacing), 15)
                                 : QRect(int(x - spacing / 2), h - 15, int(spacing), 15);
        p.drawText(box, (k == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, text);
    }
}

void StFiltRenderArea::drawLogAxis(QPainter &p, int w, int h, int unitWidth)
{
    const int count = int(m_spectrum.size());
    if (count <= 1 || m_fmax <= 0.0)
        return;
    // The extra decade below is needed because trunc rounds a negative logarithm towards zero. For
    // fmax 2 and 256 values the logarithm is about -2.11, so the loop starts at decade -3, and
    // 0.008 is the first multiple that lies on the axis.
    const int firstDecade = int(std::trunc(std::log10(m_fmax / count) - 1));
    const int lastDecade = int(std::trunc(std::log10(m_fmax)));
    const int decades = std::max(lastDecade - firstDecade + 1, 1);
    const int boxWidth = w / decades;
    const QFontMetrics fm(p.font());
    int prevX = 0;
    int prevWidth = 0;
    for (int e = firstDecade; e <= lastDecade; ++e) {
        for (int k = 1; k <= 8; ++k) {
            const double value = k * std::pow(10.0, e);
            const int x = frequencyToPixel(value);
            if (x < 0)
                continue;
            const QString text = QString::number(value, 'f', e < 0 ? -e : 0);
            const int textWidth = fm.horizontalAdvance(text);
            // Labels are centred on their ticks, so two neighbours need half the sum of their
            // widths, and 0.6 adds a small gap. Two labels 30 pixels wide must stand at least 36
            // pixels apart, or the later one is dropped together with its tick.
            if (prevX != 0 && prevWidth != 0 && x - prevX < 0.6 * (textWidth + prevWidth))
                continue;
            prevX = x;
            prevWidth = textWidth;
            if (x > w - unitWidth)
                continue;
            p.drawLine(x, h - 20, x, h - 15);
            if (x < textWidth / 2)
                p.drawText(QRect(x, h - 15, boxWidth, 15), Qt::AlignLeft | Qt::AlignVCenter, text);
            else
                p.drawText(QRect(x - boxWidth / 2, h - 15, boxWidth, 15), Qt::AlignHCenter | Qt::AlignVCenter, text);
        }
    }
}

void StFiltRenderArea::paintEvent(QPaintEvent *)
{
    // Placing waits for the paint because it converts frequencies to pixels, which takes both the
    // spectrum and the current width.
    if (bordersUnset)
        placeInitialBorders();
    const double a = pixelToFrequency(border1);
    const double b = pixelToFrequency(border2);
    // Sent at every paint, even if nothing moved. The borders are fixed pixels, so resizing the
    // widget changes their frequencies too, and this signal is how the window learns of it. The
    // costly response is marked stale only if a frequency differs from the last paint.
    emit bordersChanged(a, b);
    if (a != f1 || b != f2) {
        f1 = a;
        f2 = b;
        responseStale = true;
    }

    const int w = width();
    const int h = height();
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(Qt::black);
    p.drawLine(0, h - 20, w, h - 20);
    const QString unit = QStringLiteral("GHz");
    const int unitWidth = p.fontMetrics().horizontalAdvance(unit);
    if (logarithmic)
        drawLogAxis(p, w, h, unitWidth);
    else
        drawLinearAxis(p, w, h, unitWidth);
    p.drawText(QRect(QPoint(0, h - 15), QPoint(w - 1, h - 1)), Qt::AlignRight | Qt::AlignVCenter, unit);

    const int count = int(m_spectrum.size());
    if (count > 0) {
        p.setPen(QPen(Qt::black, 3));
        QPolygon line;
        for (int i = 0; i < count; ++i) {
            // The minimum lies on the axis line at h - 20 and the maximum at the top edge. A flat
            // spectrum is drawn along the axis, which avoids dividing by zero.
            const int y = maximum == minimum ? h - 20
                                             : int((h - 20) - (m_spectrum[size_t(i)] - minimum) * (h - 20) / (maximum - minimum));
            const int x = logarithmic ? frequencyToPixel((i + 1) * m_fmax / count) : int(qint64(i) * w / count);
            line << QPoint(x, y);
        }
        p.drawPolyline(line);
    }

    if (f2 > 0.0 && count > 0) {
        const std::vector<double> &r = response();
        // The red curve is scaled to its own peak, so it shows the shape of the filter and not its
        // gain. Half the array is enough for the search, as the other half is its mirror image.
        double peak = 0.0;
        for (int i = 0; i < count / 2; ++i)
            peak = std::max(peak, r[size_t(i)]);
        if (peak > 0.0) {
            p.setPen(QPen(Qt::red, 1));
            QPolygon line;
            for (int i = 0; i < count; ++i) {
                // The response covers twice the frequency range of the plot, so point i reads
                // entry i / 2, and odd points take the mean of two neighbours: point 5 averages
                // entries 2 and 3.
                double value = r[size_t(i / 2)];
                if (i % 2 && size_t(i / 2 + 1) < r.size())
                    value = (value + r[size_t(i / 2 + 1)]) / 2.0;
                const int y = int((h - 20) - value * (h - 20) / peak);
                const int x = logarithmic ? frequencyToPixel(i * m_fmax / count) : int(qint64(i) * w / count);
                line << QPoint(x, y);
            }
            p.drawPolyline(line);
        }
    }

    for (int which = 1; which <= 2; ++which) {
        const int x = border(which);
        p.setPen(QPen(hovered(which) ? Qt::red : Qt::blue, 2));
        p.drawLine(x, 0, x, h - 20);
        p.setPen(Qt::black);
        if (w - x >= 30)
            p.drawText(QRect(QPoint(x, 0), QPoint(x + 99, 29)), Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral(" f%1").arg(which));
        else
            p.drawText(QRect(QPoint(x - 100, 0), QPoint(x - 1, 29)), Qt::AlignRight | Qt::AlignTop,
                       QStringLiteral("f%1 ").arg(which));
    }
}

void StFiltRenderArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The press does not look for a border itself. The drag moves whichever one the last plain
    // move marked as hovered, and nothing if neither was.
    dragging = true;
    lastX = event->position().toPoint().x();
}

void StFiltRenderArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

void StFiltRenderArea::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    // The hover flags change only outside a drag, so the grabbed border stays selected even when
    // the cursor gets ahead of it or crosses the other line.
    if (!dragging) {
        const bool h1 = std::abs(x - border1) < kHoverPixels;
        const bool h2 = std::abs(x - border2) < kHoverPixels;
        if (h1 != hover1 || h2 != hover2) {
            hover1 = h1;
            hover2 = h2;
            update();
        }
        return;
    }
    // When the cursor is within reach of both lines, f2 is the one that moves.
    int *moving = hover2 ? &border2 : hover1 ? &border1 : nullptr;
    if (!moving)
        return;
    const int old = *moving;
    int pos = std::clamp(old + (x - lastX), 0, width() - 1);
    // A border that comes too close is put back to the minimum gap on its own side: with border2
    // at 200, moving border1 from 175 by 10 gives 185, which becomes 180.
    if (moving == &border1 && std::abs(pos - border2) < kMinGap)
        pos = border2 - kMinGap;
    else if (moving == &border2 && std::abs(pos - border1) < kMinGap)
        pos = border1 + kMinGap;
    *moving = pos;
    lastX = x;
    if (pos != old)
        update();
}

// ---------------------------------------------------------------- CStFiltWindow

CStFiltWindow::CStFiltWindow(QWidget *parent, int channelIndex)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_channelIndex(channelIndex)
{
    setWindowTitle(tr("Bandpass filter setup"));
    auto *top = new QHBoxLayout;

    auto *borders = new QGroupBox(tr("Border of filter, GHz"), this);
    auto *bordersLayout = new QHBoxLayout(borders);
    m_f1Label = new QLabel(QStringLiteral("f1="), borders);
    m_f2Label = new QLabel(QStringLiteral("f2="), borders);
    bordersLayout->addWidget(m_f1Label);
    bordersLayout->addWidget(m_f2Label);
    top->addWidget(borders);

    auto *steepness = new QGroupBox(tr("Stepness of filter"), this);
    auto *steepLayout = new QHBoxLayout(steepness);
    m_small = new QRadioButton(tr("small"), steepness);
    m_middle = new QRadioButton(tr("middle"), steepness);
    m_large = new QRadioButton(tr("large"), steepness);
    m_middle->setChecked(true);
    steepLayout->addWidget(m_small);
    steepLayout->addWidget(m_middle);
    steepLayout->addWidget(m_large);
    top->addWidget(steepness);

    m_lx = new QCheckBox(QStringLiteral("LX"), this);
    top->addWidget(m_lx);
    m_apply = new QPushButton(tr("Apply"), this);
    m_undo = new QPushButton(tr("Undo"), this);
    m_undo->setEnabled(false);
    // Push buttons in a QDialog are auto-default, so Enter could otherwise trigger Apply or Undo
    // and change the data.
    m_apply->setAutoDefault(false);
    m_undo->setAutoDefault(false);
    top->addWidget(m_apply);
    top->addWidget(m_undo);

    auto *bandwidth = new QGroupBox(tr("Bandwidth"), this);
    auto *bandLayout = new QVBoxLayout(bandwidth);
    m_area = new StFiltRenderArea(bandwidth);
    bandLayout->addWidget(m_area);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(bandwidth, 1);

    connect(m_apply, &QPushButton::clicked, this, &CStFiltWindow::btApplyClicked);
    connect(m_undo, &QPushButton::clicked, this, &CStFiltWindow::btUndoClicked);
    connect(m_small, &QRadioButton::clicked, this, &CStFiltWindow::filterSizeChanged);
    connect(m_middle, &QRadioButton::clicked, this, &CStFiltWindow::filterSizeChanged);
    connect(m_large, &QRadioButton::clicked, this, &CStFiltWindow::filterSizeChanged);
    connect(m_lx, &QCheckBox::clicked, this, &CStFiltWindow::cbLXClicked);
    connect(m_area, &StFiltRenderArea::bordersChanged, this, &CStFiltWindow::setBorders);

    // setChecked does not emit clicked, so the plot has to be switched explicitly. No spectrum
    // exists yet, so both borders land on pixel 0 here until the first paint places them.
    if (vxApp()->statusTable()->value(kLogAxisParameter, true) == QLatin1String("1")) {
        m_lx->setChecked(true);
        m_area->setLogScale(true);
    }
}

QRadioButton *CStFiltWindow::sizeButton(int size) const
{
    switch (size) {
    case 32:
        return m_small;
    case 64:
        return m_middle;
    case 128:
        return m_large;
    default:
        return nullptr;
    }
}

int CStFiltWindow::fftSize(int samples)
{
    // 512 samples stay at 512, while 600 go up to 1024.
    int n = 2;
    while (n < samples)
        n *= 2;
    return n;
}

void CStFiltWindow::fftMagnitude(const double *in, double *out, int n, int count)
{
    // Radix-2 decimation in time over interleaved real and imaginary parts.
    std::vector<double> d(size_t(2) * n, 0.0);
    for (int m = 0; m < n; ++m)
        d[size_t(2) * m] = in[m];
    const int nn = 2 * n;
    // Sorts the inputs into bit-reversed order, which the in-place passes below require. j is the
    // reversed counterpart of i, both counted in doubles, and the test j > i swaps a pair just
    // once. For n = 8, element 1 changes places with element 4.
    for (int i = 0, j = 0; i < nn; i += 2) {
        if (j > i) {
            std::swap(d[j], d[i]);
            std::swap(d[j + 1], d[i + 1]);
        }
        int m = n;
        while (m >= 2 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    // Each pass joins pairs of finished transforms into one of twice the length. mmax is the
    // length of one half in doubles, so it starts at 2, a single complex number, and the negative
    // angle makes this the forward transform.
    for (int mmax = 2; nn > mmax;) {
        const int istep = mmax << 1;
        const double theta = -2.0 * M_PI / mmax;
        const double wtemp = std::sin(0.5 * theta);
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 0; m < mmax; m += 2) {
            for (int i = m; i < nn; i += istep) {
                const int j = i + mmax;
                const double tr = wr * d[j] - wi * d[j + 1];
                const double ti = wr * d[j + 1] + wi * d[j];
                d[j] = d[i] - tr;
                d[j + 1] = d[i + 1] - ti;
                d[i] += tr;
                d[i + 1] += ti;
            }
            // Advances the twiddle factor by one rotation without calling sin and cos again. wpr
            // holds cos(theta) - 1, computed through the half angle to keep precision at small
            // angles. The old wr is saved because the new wi needs it too.
            const double t = wr;
            wr = t * wpr - wi * wpi + wr;
            wi = wi * wpr + t * wpi + wi;
        }
        mmax = istep;
    }
    for (int k = 0; k < count && k < n; ++k)
        out[count - 1 - k] = std::hypot(d[size_t(2) * k], d[size_t(2) * k + 1]);
}

bool CStFiltWindow::meanSpectrum(const float *data, int traces, int samples, std::vector<double> &mean,
                                 const std::function<bool(int)> &cancelled)
{
    const int n = fftSize(samples);
    std::vector<double> input(size_t(n), 0.0);
    std::vector<double> sum(size_t(n), 0.0);
    std::vector<double> output(size_t(n), 0.0);
    for (int t = 0; t < traces; ++t) {
        const float *trace = data + qsizetype(t) * samples;
        // The copy always covers the same first samples, so the tail of input keeps its initial
        // zeros and serves as padding for every trace.
        std::copy(trace, trace + samples, input.begin());
        fftMagnitude(input.data(), output.data(), n, n);
        for (int i = 0; i < n; ++i)
            sum[size_t(i)] += output[size_t(i)];
        // Leaving here discards the partial sum before mean is touched, so the caller keeps its
        // previous values.
        if (cancelled && cancelled(t))
            return false;
    }
    for (double &v : sum)
        v /= std::max(traces, 1);
    mean = std::move(sum);
    return true;
}

bool CStFiltWindow::calcSpectrum()
{
    CApplication *app = vxApp();
    const int traces = app->m_traceCount;
    const int samples = app->m_sampleCount;
    const float *data = app->channelData(m_channelIndex);
    if (!data || traces <= 0 || samples <= 0)
        return false;

    emit showProgressBar(0, traces, true, tr("Spectrum calculation"), qint64(traces) * samples < kSpectrumFormSamples);
    const int n = fftSize(samples);
    app->writeDebugLog(QStringLiteral("SamplesNum=%1, FFT Size=%2").arg(samples).arg(n));
    std::vector<double> mean;
    const bool done = meanSpectrum(data, traces, samples, mean, [this](int t) {
        bool cancel = false;
        // The receiver answers by writing to cancel through the reference, so the connection must
        // be direct: the flag is read as soon as emit returns.
        emit setProgressValue(t, cancel);
        return cancel;
    });
    // Emitted before the result is checked, so the progress display goes away after a cancel as
    // well.
    emit hideProgressBar();
    if (!done)
        return false;
    for (int i = 0; i < n; ++i)
        app->writeDebugLog(QStringLiteral("FFT %1=%2").arg(i).arg(mean[size_t(i)]));
    // The top of the axis is the Nyquist frequency of the trace itself: the zero padding up to
    // the transform size refines the bins but does not raise the sampling rate.
    const int tall = app->channelTall(m_channelIndex + 1, false);
    // The sample interval is tall / samples, and half its inverse is the highest frequency: 512
    // samples over a tall of 100 give 2.56.
    m_fmax = tall > 0 ? samples / (2.0 * tall) : 0.0;
    app->writeDebugLog(QStringLiteral("Channel=%1, Tall=%2").arg(m_channelIndex).arg(tall));
    // The magnitudes come in reverse order, and those of a real signal are symmetric, so entry i
    // equals |X[i + 1]|. The first n / 2 entries are therefore bins 1 up to the Nyquist bin in
    // rising order, with the zero-frequency bin left out.
    m_area->setSpectrum(n / 2, mean.data(), m_fmax);
    m_area->update();
    return true;
}

void CStFiltWindow::setBorders(double f1, double f2)
{
    m_f1 = f1;
    m_f2 = f2;
    // Small frequencies get a third decimal: 0.45 is shown as 0.45, and 0.085 as 0.085 instead of
    // being rounded.
    auto text = [](double f) { return QString::number(f, 'f', f > 0.1 ? 2 : 3); };
    m_f1Label->setText(QStringLiteral("f1=%1").arg(text(f1)));
    m_f2Label->setText(QStringLiteral("f2=%1").arg(text(f2)));
}

void CStFiltWindow::filterSizeChanged(bool)
{
    m_filterSize = m_small->isChecked() ? 32 : m_large->isChecked() ? 128 : 64;
    m_area->setFilterSize(m_filterSize);
}

void CStFiltWindow::cbLXClicked(bool checked)
{
    m_area->setLogScale(checked);
    m_area->update();
    vxApp()->statusTable()->setValue(kLogAxisParameter, checked ? QStringLiteral("1") : QStringLiteral("0"));
}

void CStFiltWindow::btApplyClicked(bool)
{
    CApplication *app = vxApp();
    app->writeDebugLog(QStringLiteral("Bandpass filter size=%1, f1=%2, f2=%3, fmax=%4")
                           .arg(m_filterSize)
                           .arg(m_f1)
                           .arg(m_f2)
                           .arg(m_fmax));
    if (m_fmax <= 0.0)
        return;
    // The filter takes fractions of the sampling rate: with fmax 2.56, a border at 0.64 becomes
    // 0.125.
    const double nf1 = m_f1 / m_fmax * 0.5;
    const double nf2 = m_f2 / m_fmax * 0.5;
    app->writeDebugLog(QStringLiteral("Normalized f1=%1, f2=%2").arg(nf1).arg(nf2));
    if (!app->bandPassFiltration(nf1, nf2, m_filterSize, m_channelIndex, true))
        return;
    // The samples are filtered whether or not the operator lets the spectrum be recalculated:
    // the view, the changed flag and the designer's Undo follow the data, only the spectrum may
    // stay old.
    calcSpectrum();
    emit updateRD(true);
    // Counts the filters applied from this window, so that its Undo does not reach back to steps
    // made before it was opened.
    ++m_applied;
    m_undo->setEnabled(m_applied > 0 && app->canUndo());
    emit newFilterAction(nf1, nf2, m_f1, m_f2, m_filterSize);
}

void CStFiltWindow::btUndoClicked(bool)
{
    CApplication *app = vxApp();
    // The samples must be restored before the view is refreshed and the spectrum recomputed, as
    // both read the channel data. The count goes down even if the recalculation is cancelled,
    // because the undo itself has already happened.
    app->undo();
    emit updateRD(false);
    emit undoSignal();
    calcSpectrum();
    --m_applied;
    m_undo->setEnabled(m_applied > 0 && app->canUndo());
}
