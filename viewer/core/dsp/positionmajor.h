#pragma once

// Kernels on a channel held position-major: sample s of trace t at s * traces + t, so that
// neighbouring traces lie side by side and one vector step works on many traces at once.
// Each gives, value for value, what its trace-major counterpart gives on the transposed
// channel: every output adds its terms in the same order, only many outputs run together.

#include <cstddef>
#include <cstdint>

namespace vxdsp {

// dst[c * rows + r] = src[r * cols + c], times rowScale[r] when given (scale first).
void transpose(const float *src, float *dst, int rows, int cols, const float *rowScale = nullptr);

// The same for one block on the calling thread, rows and columns given their own strides:
// dst[c * dstStride + r] = src[r * srcStride + c] (times rowScale[r]) for r < rows, c < cols.
// For callers that turn a chunk of a channel around while it is in the cache.
void transposeBlock(const float *src, std::size_t srcStride, float *dst, std::size_t dstStride, int rows, int cols,
                    const float *rowScale = nullptr);

// boxFilter2D(src, dst, traces, samples, size) with src != dst, on position-major buffers:
// the same entries written with the same values, the others left as they are.
bool boxFilterPositionMajor(const float *src, float *dst, int traces, int samples, int size);

// `passes` box filters one after another between two buffers, each as
// boxFilterPositionMajor(.., traces, samples, size): pass i reads a and writes b when i is even,
// reads b and writes a when odd. Leaves in the buffer of the last pass what that sequence leaves
// there, value for value; what the other buffer holds between the border entries is undefined.
// The passes run together on tiles of neighbouring traces that fit in the caches, so the
// channel goes through memory a few times instead of twice a pass.
bool boxFilterPassesPositionMajor(float *a, float *b, int traces, int samples, int size, int passes);

// Zeroes every entry that boxFilterPositionMajor(.., traces, samples, size) leaves alone.
void clearBoxBorder(float *dst, int traces, int samples, int size);

// Along every trace the causal convolution of convolveFir: out at sample s is
// sum over j = max(0, s - taps + 1) .. s, ascending, of x at j times h[s - j], in single precision.
void lowPassAlongTraces(const float *src, float *dst, int traces, int samples, const float *h, int taps);

// The same across the traces, for every sample position, in place.
void lowPassAcrossTraces(float *data, int traces, int samples, const float *h, int taps);

// Largest magnitude, truncated to an integer; NaN is passed over, and magnitudes beyond the
// 64-bit range (or infinite) saturate.
std::int64_t integerMaximum(const float *v, std::int64_t count);

} // namespace vxdsp
