#pragma once

#include <vector>

namespace vxdsp {

// Aligns a trace to a reference trace: first by a whole number of samples (a circular rotation
// that brings the trace's main peak onto the reference's), then by a fraction of a sample found
// by trying shifts in small steps, applied as a phase rotation of the spectrum.
//
// The transform length follows the trace length (the smallest power of two not below it), and
// the work array is kept between calls and resized to it, so traces of any length are handled.
class CSignalAligner
{
public:
    struct Complex
    {
        float re;
        float im;
    };

    CSignalAligner();

    // Aligns trace (n samples) to reference in place. peakSample is the sample near which the
    // peaks are sought (within 30 samples), or -1 for the whole trace. Returns the total shift
    // in samples (positive: the trace moved to later samples), or -1 when nothing was done
    // (fewer than 64 samples, peaks more than 50 samples apart, or a step not above 0).
    // reference and trace may be the same array.
    float alignTrace(const float *reference, float *trace, int n, int peakSample, float step);

    // In-place radix-2 transform of a power-of-two size, without scaling.
    void fft(Complex *data, int size, bool inverse) const;
    // Rotates a spectrum so that the signal is delayed by shift samples.
    static void phaseShift(Complex *spectrum, float shift, int size);
    // Index of the largest value (the most negative one with negate) among samples
    // hint - 30 .. hint + 29, or all samples for hint < 0; values compare as truncated 16-bit
    // integers, data[0] being the value to beat. -1 for n <= 0.
    static int findPeak(const float *data, int n, int hint, bool negate);
    static void rotateLeft(float *data, int n, int count);
    static void rotateRight(float *data, int n, int count);

    // The smallest power of two not below n (n >= 1).
    static int transformSize(int n);

private:
    static constexpr int kTwiddles = 31; // stages of transforms up to 2^31 points
    Complex twiddle[kTwiddles];
    std::vector<Complex> work;
};

} // namespace vxdsp
