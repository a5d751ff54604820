#pragma once

#include <memory>
#include <vector>

namespace vxdsp {

// The band-pass filtration of BandPassFilter computed through the spectrum: each trace is
// convolved with the reversed coefficients by overlap-add of FFTW real transforms, in double
// precision. Results equal the direct form to within rounding (about 1e-12 of the largest
// sample); for long filters it needs far fewer operations.
//
// The transform plans are made once per length and shared by every object (and thread) that
// uses that length; each object holds its own work arrays, so one object per thread.
class BandPassFft
{
public:
    BandPassFft(const std::vector<double> &coefficients, int samples);
    ~BandPassFft();
    BandPassFft(const BandPassFft &) = delete;
    BandPassFft &operator=(const BandPassFft &) = delete;

    // Filters trace number `trace` of a trace-major channel in place, as
    // BandPassFilter::firFilterTrace does.
    void filterTrace(int trace, float *channelData);

    // The transform length used for traces of n samples and a filter of m taps.
    static int transformLength(int n, int m);

private:
    struct Plans;
    struct Buffer;
    const Plans *plans = nullptr;
    std::unique_ptr<Buffer> buffer;
    int n = 0;
    int m = 0;
    int length = 0;
    int block = 0; // input samples per transform
};

} // namespace vxdsp
