#pragma once

#include <cstddef>
#include <vector>

// The numeric kernels of the attribute analysis, in plain C++: the analysis window and its
// transform size, the amplitude measures of a window, the correlation of neighbouring traces,
// the amplitude spectrum and what is read off it, and the running mean along the traces.
// Samples are float, trace-major (sample s of trace t at t * samples + s).
namespace AttributeKernels {

// Window length L in samples, transform size n and frequency step df (GHz) of one run.
struct WindowGeometry
{
    int length = 0;
    int fftSize = 2;
    double sampleInterval = 0.0;  // ns
    double frequencyStep = 0.0;   // 1 / (sampleInterval * fftSize)
};

// L = deltaT * (samples / timeRange), truncated, then held within 0 .. samples so that a
// negative or oversized window never reaches outside a trace (L 0 is a window of one sample for
// the amplitude measures and of none for the spectrum); n the smallest power of two of at least
// L and at least 2.
WindowGeometry windowGeometry(int deltaT, int samples, int timeRange);

// Largest sample of samples start..end (both included) of one trace, searched from the
// window's own first sample (the first of equal maxima wins), its time dt * index in the whole
// trace, and the energy (sum of squares) * dt * 1e-9. An empty window gives 0 everywhere.
float windowAmplitude(const float *trace, int start, int end, double dt, double &timeOfMax, double &energy);

// Pearson correlation of two traces over samples a..b (both included); not a number when one
// of the windows is constant.
double traceCorrelation(const float *first, const float *second, int a, int b);

// Magnitudes of lines 0 .. n/2 - 1 of the unnormalised discrete Fourier transform
// (kernel e^(-2 pi i k m / n)) of n real values. The plan is made once, for one size, and
// reused for every window of a run.
class SpectrumTransform
{
public:
    explicit SpectrumTransform(int n);
    ~SpectrumTransform();
    SpectrumTransform(const SpectrumTransform &) = delete;
    SpectrumTransform &operator=(const SpectrumTransform &) = delete;

    int size() const { return m_n; }
    // The first `count` values of `values` (at most n) with zeros after them; the n/2 lines go
    // to `lines`.
    void transform(const float *values, int count, double *lines);

private:
    int m_n;
    double *m_in = nullptr;
    void *m_out = nullptr;   // fftw_complex[n / 2 + 1]
    void *m_plan = nullptr;  // fftw_plan
};

struct SpectralAttributes
{
    double sn = 0.0;        // normalised spectrum area; 0 / 0 (not a number) without energy
    double fsv = 0.0;       // weighted mean frequency; 0 / 0 (not a number) without energy
    double qFactor = 0.0;
    double smax = 0.0;      // largest line
    double fmax = 0.0;      // its frequency
    double snPerFsv = 0.0;  // 0 when fsv is 0
};

// Read off `count` spectrum lines; line k stands for the frequency (k + 1) * df. A spectrum
// without energy (all lines 0, a dead or empty window) divides 0 by 0 for Sn and Fsv, and so for
// Sn / Fsv: those stay not-a-number, which tells a dead window from a measured zero.
SpectralAttributes spectralAttributes(const double *lines, int count, double df);

// Running mean of `window` traces along each sample row, in place (see averageAlongTraces in
// the application). A window wider than the traces is narrowed to the trace count. A mean over
// traces of which one holds a value that is not finite is not a number; the means of windows
// without one are unaffected by it.
void averageAlongTraces(double *section, int traces, int samples, int window);

// Smallest and largest value, not-a-number values left out; both 0 when no value is a number.
void sectionRange(const double *values, std::size_t count, double &minimum, double &maximum);

} // namespace AttributeKernels
