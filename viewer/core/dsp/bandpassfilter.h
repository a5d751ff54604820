#pragma once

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
