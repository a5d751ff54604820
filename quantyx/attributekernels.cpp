/*
 * Computes the attribute values from plain sample arrays, without touching application state. A
 * run takes its window length and transform size from windowGeometry, builds one SpectrumTransform
 * of that size and feeds it window after window; the magnitudes go on to spectralAttributes with
 * the matching frequency step. The amplitude and correlation measures read the samples directly.
 * Smoothing and range finding work on finished sections and allow for the not-a-number values that
 * dead windows leave there.
 */
#include "attributekernels.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace AttributeKernels {

// With deltaT 10, 512 samples and timeRange 100, raw is 51.2, so the length is 51, the transform
// size 64, the sample interval 0.1953125 and the frequency step 1 / 12.5 = 0.08.
WindowGeometry windowGeometry(int deltaT, int samples, int timeRange)
{
    WindowGeometry g;
    const double perNs = timeRange != 0 ? double(samples) / double(timeRange) : 0.0;
    const double raw = double(deltaT) * perNs;
    // Held within the trace before the conversion, so no value of the setting is undefined.
    const double clamped = std::clamp(raw, 0.0, double(std::max(samples, 0)));
    g.length = int(clamped);
    int n = 2;
    while (n < g.length)
        n *= 2;
    g.fftSize = n;
    g.sampleInterval = samples != 0 ? double(timeRange) / double(samples) : 0.0;
    g.frequencyStep = g.sampleInterval > 0.0 ? 1.0 / (g.sampleInterval * n) : 0.0;
    return g;
}

float windowAmplitude(const float *trace, int start, int end, double dt, double &timeOfMax, double &energy)
{
    timeOfMax = 0.0;
    energy = 0.0;
    if (start > end)
        return 0.0f;
    // Starting from a real sample instead of 0 keeps the result right for a window of negative
    // samples only. The comparison is signed, so a deep trough is no maximum.
    float maximum = trace[start];
    int index = start;
    double sum = 0.0;
    for (int s = start; s <= end; ++s) {
        const float v = trace[s];
        if (v > maximum) {
            maximum = v;
            index = s;
        }
        sum += double(v) * double(v);
    }
    timeOfMax = dt * index;
    energy = sum * dt * 1e-9;
    return maximum;
}

double traceCorrelation(const float *first, const float *second, int a, int b)
{
    const int n = b - a + 1;
    if (n <= 0)
        return std::nan("");
    double m1 = 0.0;
    double m2 = 0.0;
    for (int s = a; s <= b; ++s) {
        m1 += first[s];
        m2 += second[s];
    }
    m1 /= n;
    m2 /= n;
    double cross = 0.0;
    double v1 = 0.0;
    double v2 = 0.0;
    for (int s = a; s <= b; ++s) {
        const double d1 = first[s] - m1;
        const double d2 = second[s] - m2;
        cross += d1 * d2;
        v1 += d1 * d1;
        v2 += d2 * d2;
    }
    return (cross / n) / std::sqrt((v2 / n) * (v1 / n));
}

SpectrumTransform::SpectrumTransform(int n)
    : m_n(std::max(n, 2))
{
    m_in = fftw_alloc_real(size_t(m_n));
    // A real transform of n values yields n / 2 + 1 complex lines. The plan is tied to both
    // buffers, so they must live as long as it does.
    fftw_complex *out = fftw_alloc_complex(size_t(m_n / 2 + 1));
    m_out = out;
    // The window buffers are filled afresh for every call; FFTW_ESTIMATE leaves them alone.
    m_plan = fftw_plan_dft_r2c_1d(m_n, m_in, out, FFTW_ESTIMATE);
}

SpectrumTransform::~SpectrumTransform()
{
    fftw_destroy_plan(static_cast<fftw_plan>(m_plan));
    fftw_free(static_cast<fftw_complex *>(m_out));
    fftw_free(m_in);
}

void SpectrumTransform::transform(const float *values, int count, double *lines)
{
    count = std::clamp(count, 0, m_n);
    for (int i = 0; i < count; ++i)
        m_in[i] = values[i];
    // Clears what an earlier, longer window left behind.
    std::fill(m_in + count, m_in + m_n, 0.0);
    fftw_execute(static_cast<fftw_plan>(m_plan));
    const fftw_complex *out = static_cast<const fftw_complex *>(m_out);
    // Line n / 2 is computed but not passed on, so lines needs room for n / 2 values.
    for (int k = 0; k < m_n / 2; ++k)
        lines[k] = std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
}

SpectralAttributes spectralAttributes(const double *lines, int count, double df)
{
    SpectralAttributes a;
    // Just below 0, so that a line of 0 is taken as the peak and an all-zero spectrum ends with
    // smax 0.
    double smax = -1e-300;
    int imax = 0;
    double sum = 0.0;
    double weighted = 0.0;
    for (int k = 0; k < count; ++k) {
        const double v = lines[k];
        if (v > smax) {
            smax = v;
            imax = k;
        }
        sum += v;
        weighted += (k + 1) * df * v;
    }
    if (count <= 0)
        smax = 0.0;
    a.smax = smax;
    a.sn = sum / smax;
    a.fsv = weighted / sum;
    a.fmax = (imax + 1) * df;
    const double threshold = 0.7 * smax;
    // The start values -1 and count stand for a side that never falls to the threshold: flo is
    // then 0, or fhi lies one step past the last line.
    int lower = -1;
    for (int j = imax; j >= 0; --j) {
        if (lines[j] <= threshold) {
            lower = j;
            break;
        }
    }
    int upper = count;
    for (int u = imax; u < count; ++u) {
        if (lines[u] <= threshold) {
            upper = u;
            break;
        }
    }
    const double flo = (lower + 1) * df;
    const double fhi = (upper + 1) * df;
    a.qFactor = flo == fhi ? 0.0 : a.fmax / (fhi - flo);
    a.snPerFsv = a.fsv == 0.0 ? 0.0 : a.sn / a.fsv;
    return a;
}

// With window 4 the mean of traces 0 .. 3 goes to trace 2 and that of 1 .. 4 to trace 3. The first
// window - half traces and the last half traces keep their unsmoothed values.
void averageAlongTraces(double *section, int traces, int samples, int window)
{
    window = std::min(window, traces);
    if (window < 2 || samples <= 0)
        return;
    const size_t S = size_t(samples);
    const int half = window / 2;
    // Ring of the unsmoothed traces inside the window, whole traces at a time so that each pass
    // runs along contiguous memory; the ring keeps values that smoothing in place overwrites.
    // A value that is not finite (a dead window's 0 / 0) enters the mean as 0 and is counted,
    // so that it makes only the means of the windows holding it not-a-number, instead of
    // staying in the running sum for the rest of the row.
    std::vector<double> ring(size_t(window) * S);
    std::vector<double> mean(S, 0.0);
    std::vector<int> bad(S, 0);
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    for (int l = 0; l < window; ++l) {
        const double *src = section + size_t(l) * S;
        std::memcpy(ring.data() + size_t(l) * S, src, S * sizeof(double));
        for (size_t s = 0; s < S; ++s) {
            mean[s] += finite(src[s]);
            bad[s] += !std::isfinite(src[s]);
        }
    }
    for (size_t s = 0; s < S; ++s)
        mean[s] /= window;
    int oldest = 0;
    for (int l = window; l < traces; ++l) {
        double *target = section + size_t(l - half) * S;
        for (size_t s = 0; s < S; ++s)
            target[s] = bad[s] > 0 ? std::numeric_limits<double>::quiet_NaN() : mean[s];
        // This slot holds the trace leaving the window and then takes the one entering. Means are
        // written half a window behind, so incoming is still unsmoothed.
        double *slot = ring.data() + size_t(oldest) * S;
        const double *incoming = section + size_t(l) * S;
        for (size_t s = 0; s < S; ++s) {
            mean[s] = mean[s] - finite(slot[s]) / window + finite(incoming[s]) / window;
            bad[s] += int(!std::isfinite(incoming[s])) - int(!std::isfinite(slot[s]));
            slot[s] = incoming[s];
        }
        oldest = (oldest + 1) % window;
    }
}

void sectionRange(const double *values, std::size_t count, double &minimum, double &maximum)
{
    bool any = false;
    double lo = 0.0;
    double hi = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (std::isnan(v))
            continue;
        // The first number sets both ends; starting from 0 would pull 0 into a range lying wholly
        // above or below it. Infinities do take part.
        if (!any) {
            lo = hi = v;
            any = true;
        } else if (v < lo) {
            lo = v;
        } else if (v > hi) {
            hi = v;
        }
    }
    minimum = lo;
    maximum = hi;
}

} // namespace AttributeKernels
