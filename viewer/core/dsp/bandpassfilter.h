#pragma once

#include "parallelfor.h"

#include <vector>

namespace vxdsp {

// Windowed-sinc FIR band-pass (Hamming window 25/46 + 21/46 cos) and its per-trace filtration.
// The work buffers are sized from the sample count and the tap count given to the constructor,
// so traces of any length are filtered the same way, also traces shorter than the filter.
class BandPassFilter
{
public:
    // f1 and f2 are the border frequencies in cycles per sample (0 to 0.5). Coefficient i
    // belongs to the offset k = i - taps / 2. Empty for taps < 1.
    static std::vector<double> design(double f1, double f2, int taps);

    BandPassFilter(std::vector<double> coefficients, int samples);

    // Filters trace number `trace` of a trace-major channel in place: output sample j is
    // sum over i of h[i] * x[j + i + 1 - ceil(taps / 2)], x being zero outside the trace,
    // accumulated in double precision with the terms in a fixed order.
    void firFilterTrace(int trace, float *channelData);

    // From this many taps up a whole channel is filtered through the spectrum (BandPassFft),
    // which is then faster than the direct sum on this kind of machine (bench_processing
    // measures both).
    static constexpr int kFftTaps = 32;
    enum class Method { Automatic, Direct, Spectrum };

    // Filters every trace of a trace-major channel in place, spread over the threads of
    // ParallelFor; progress counts finished traces. False when progress cancelled the run:
    // the traces are then partly filtered and the caller restores them.
    static bool filterChannel(const std::vector<double> &coefficients, float *channelData, int traces,
                              int samples, const ParallelFor::Progress &progress = {},
                              Method method = Method::Automatic);

    const std::vector<double> &coefficients() const { return h; }
    int samples() const { return n; }

private:
    std::vector<double> h;
    std::vector<double> reversed; // h[M - 1 - s] at index s
    std::vector<double> input;    // the trace with taps zeros on either side
    std::vector<double> output;   // room for whole tiles of outputs
    int n = 0;
};

} // namespace vxdsp
