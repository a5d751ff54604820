#pragma once

// Whole-channel trace filters. A channel is trace-major 32-bit floats: sample s of trace t at
// t * samples + s. Every routine takes a source and a destination that may be the same buffer;
// the viewer filters in place, and the in-place result (later reads seeing earlier writes) is
// part of the contract, so the loops keep their exact read and write order.
//
// Work buffers follow the sizes of the call (samples, window), never a fixed capacity.
// A routine given sizes it cannot work with changes nothing and returns false.

namespace vxdsp {

// Running-average background removal along the profile. The first windowSize traces lose
// c times the mean of every trace up to themselves, later ones c times the mean of
// themselves and the windowSize - 1 traces before them (c = accuracyPercent / 100, limited
// to 0..1). Needs windowSize >= 1; false (nothing changed) also when the work memory cannot be
// had.
bool subtractRunningAverage(const float *src, float *dst, int traces, int samples,
                            int windowSize, int accuracyPercent);

// Adds, at every sample position, the samples of the traces with take[t] != 0 (every trace when
// take is null) to sum[s], one trace after another in order, in double precision.
void sumOverTraces(const float *x, int traces, int samples, const unsigned char *take, double *sum);

// Per sample of one trace, whichever of x[s] and float(x[s] - mean[s]) (the difference taken in
// double precision) is smaller in magnitude; the difference on a tie.
void subtractMeanWhereSmaller(const float *x, const double *mean, float *dst, int samples);

// Envelope of |x| per trace: straight lines between the local peaks of |x|. Samples before the
// first and after the last peak keep their input values; traces with fewer than two peaks are
// left as they are.
bool amplitudeEnvelope(const float *src, float *dst, int traces, int samples);
// The same for traces [first, end) on the calling thread, for callers working on chunks of traces.
void amplitudeEnvelopeOfTraces(const float *src, float *dst, int first, int end, int samples);

// Mean over a size x size window, slid along bands of rows. Writes rows size/2 ..
// rows - size - 1 + size/2 and in them columns size/2 .. rowLength - size - 1 + size/2 (at
// least the column size/2); everything else keeps what it held. Needs 1 <= size <= rowLength.
bool boxFilter2D(const float *src, float *dst, int rows, int rowLength, int size);

// Causal convolution, n + m outputs, accumulated in single precision. The caller extends x and
// h with zeros to n + m entries each, and out has room for n + m values.
void convolveFir(const float *x, int n, const float *h, int m, float *out);

} // namespace vxdsp
