#include "positionmajor.h"

#include "parallelfor.h"
#include "vectorclones.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>


namespace vxdsp {

namespace {

// Vectors of neighbouring traces; every lane does exactly what one scalar loop would do for
// its own trace, so the lanes' results equal the scalar ones bit for bit.
using V8d = double __attribute__((vector_size(64)));
using V8f = float __attribute__((vector_size(32)));
using V16f = float __attribute__((vector_size(64)));

inline V8d loadD(const double *p)
{
    V8d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline V16f loadF(const float *p)
{
    V16f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storeF(float *p, V16f v)
{
    std::memcpy(p, &v, sizeof v);
}

// Rows of an 8 x 8 block become its columns. (__builtin_shufflevector with constant lanes:
// g++ and clang both take it, and g++ makes the same code of it as of its own __builtin_shuffle.)
inline void transpose8(V8f r[8])
{
    V8f t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Lanes m .. m + 7 of the sixteen of a and b.
template <int m>
inline V8d shifted(V8d a, V8d b)
{
    return __builtin_shufflevector(a, b, m, m + 1, m + 2, m + 3, m + 4, m + 5, m + 6, m + 7);
}

// Box filter: blocks of at most kBoxLanes bands (traces), sums of 8 bands each.
constexpr int kBoxLanes = 64;

// The size of box the analysis smooths with, whose slides have a path of their own.
constexpr int kBox5 = 5;

// Rows of a column of the work memory of a block of 8 x vectors bands: the block's traces and
// the window's reach past them, and whole vectors more for the shifted loads; columns start on
// cache lines.
std::size_t boxStride(int size, int vectors = kBoxLanes / 8)
{
    return std::size_t(8 * (vectors + 1 + (size - 1) / 8));
}

// Doubles of work memory a block takes: its columns, and room to align them.
std::size_t boxBlockDoubles(int size, int samples)
{
    return boxStride(size) * std::size_t(samples) + 8;
}

// One block of bands [d0, d0 + lanes), lanes <= 8 K, of a pass. blk (work memory,
// boxBlockDoubles) receives the block's rows as doubles, column c at blk + c * stride (zeros
// past the channel); a full block writes straight into dst, a partial one through out (steps
// rows of kBoxLanes).
template <int K>
inline __attribute__((always_inline)) void boxBlockOf(const float *src, float *dst, std::size_t T, int S, int d0,
                                                      int lanes, int b, int steps, double *blk, float *out)
{
    const std::size_t stride = boxStride(b, K);
    const std::size_t used = std::size_t(lanes + b - 1);
    blk = reinterpret_cast<double *>((reinterpret_cast<std::uintptr_t>(blk) + 63) & ~std::uintptr_t(63));
    for (int c = 0; c < S; ++c) {
        const float *in = src + std::size_t(c) * T + std::size_t(d0);
        double *col = blk + std::size_t(c) * stride;
        for (std::size_t r = 0; r < used; ++r)
            col[r] = in[r];
        for (std::size_t r = used; r < stride; ++r)
            col[r] = 0.0;
    }
    const double area = double(b) * b;
    const int h = b / 2;
    const bool full = lanes == 8 * K;
    V8d sum[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k)
        sum[k] = V8d{};
    // The first window: rows in order, columns in order within each row, from a sum of zero.
    for (int r = 0; r < b; ++r)
        for (int c = 0; c < b; ++c) {
            const double *p = blk + std::size_t(c) * stride + r;
#pragma GCC unroll 8
            for (int k = 0; k < K; ++k)
                sum[k] = sum[k] + loadD(p + 8 * k);
        }
    auto emit = [&](int j) {
        float *to = full ? dst + std::size_t(h + j) * T + std::size_t(d0 + h) : out + std::size_t(j) * kBoxLanes;
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            const V8f f = __builtin_convertvector(sum[k] / area, V8f);
            std::memcpy(to + 8 * k, &f, sizeof f);
        }
    };
    emit(0);
    // Each slide: per row, the column leaving, then the column entering.
    if (b == kBox5) {
        // The window's rows are the column shifted by 0 .. 4 lanes: built in registers from
        // aligned loads, where a load at each shift would straddle cache lines.
        for (int j = 1; j < steps; ++j) {
            const double *leave = blk + std::size_t(j - 1) * stride;
            const double *enter = blk + std::size_t(j - 1 + b) * stride;
            V8d l[K + 1], e[K + 1];
#pragma GCC unroll 9
            for (int k = 0; k <= K; ++k) {
                l[k] = loadD(leave + 8 * k);
                e[k] = loadD(enter + 8 * k);
            }
#pragma GCC unroll 8
            for (int k = 0; k < K; ++k) {
                sum[k] = sum[k] - l[k];
                sum[k] = sum[k] + e[k];
                sum[k] = sum[k] - shifted<1>(l[k], l[k + 1]);
                sum[k] = sum[k] + shifted<1>(e[k], e[k + 1]);
                sum[k] = sum[k] - shifted<2>(l[k], l[k + 1]);
                sum[k] = sum[k] + shifted<2>(e[k], e[k + 1]);
                sum[k] = sum[k] - shifted<3>(l[k], l[k + 1]);
                sum[k] = sum[k] + shifted<3>(e[k], e[k + 1]);
                sum[k] = sum[k] - shifted<4>(l[k], l[k + 1]);
                sum[k] = sum[k] + shifted<4>(e[k], e[k + 1]);
            }
            emit(j);
        }
    } else {
        for (int j = 1; j < steps; ++j) {
            const double *leave = blk + std::size_t(j - 1) * stride;
            const double *enter = blk + std::size_t(j - 1 + b) * stride;
            for (int r = 0; r < b; ++r) {
#pragma GCC unroll 8
                for (int k = 0; k < K; ++k) {
                    sum[k] = sum[k] - loadD(leave + r + 8 * k);
                    sum[k] = sum[k] + loadD(enter + r + 8 * k);
                }
            }
            emit(j);
        }
    }
    if (!full)
        for (int j = 0; j < steps; ++j)
            std::memcpy(dst + std::size_t(h + j) * T + std::size_t(d0 + h), out + std::size_t(j) * kBoxLanes,
                        std::size_t(lanes) * sizeof(float));
}

// A block of up to kBoxLanes bands in the narrowest vectors that hold it.
VX_VECTOR_CLONES
void boxBlock(const float *src, float *dst, std::size_t T, int S, int d0, int lanes, int b, int steps,
              double *blk, float *out)
{
    if (lanes > 32)
        boxBlockOf<8>(src, dst, T, S, d0, lanes, b, steps, blk, out);
    else if (lanes > 16)
        boxBlockOf<4>(src, dst, T, S, d0, lanes, b, steps, blk, out);
    else if (lanes > 8)
        boxBlockOf<2>(src, dst, T, S, d0, lanes, b, steps, blk, out);
    else
        boxBlockOf<1>(src, dst, T, S, d0, lanes, b, steps, blk, out);
}

// Bands the next block of a pass takes when `left` remain: whole blocks of 64, 32, 16 or 8 bands,
// then what is left, so that little vector work goes to lanes past the pass's last band.
int boxBlockWidth(int left)
{
    for (int width = kBoxLanes; width >= 8; width /= 2)
        if (left >= width)
            return width;
    return left;
}

// Along-trace low-pass of kAlongLanes neighbouring traces starting at column t0, kAlongOutputs
// positions at a time: each row read serves all of them while it is in registers, where one
// output at a time reads its taps' rows from the second-level cache. Every output still adds
// its terms in ascending order from the same start.
constexpr int kAlongLanes = 64;
constexpr int kAlongOutputs = 4;

VX_VECTOR_CLONES
void firLanes(const float *src, float *dst, std::size_t T, int S, const float *h, int taps, std::size_t t0)
{
    constexpr int K = kAlongLanes / 16;
    constexpr int R = kAlongOutputs;
    for (int s0 = 0; s0 < S; s0 += R) {
        const int n = std::min(R, S - s0);
        V16f acc[R][K];
#pragma GCC unroll 4
        for (int o = 0; o < R; ++o)
#pragma GCC unroll 4
            for (int k = 0; k < K; ++k)
                acc[o][k] = V16f{};
        // Output s0 + o takes rows max(0, s0 + o - taps + 1) .. s0 + o.
        const int first = std::max(0, s0 - taps + 1);
        const int allFrom = std::max(0, s0 + n - taps); // every output takes the rows from here
        const int last = s0 + n - 1;
        auto term = [&](int o, const V16f *row, int j) {
            const float c = h[s0 + o - j];
#pragma GCC unroll 4
            for (int k = 0; k < K; ++k)
                acc[o][k] = acc[o][k] + row[k] * c;
        };
        auto rowAt = [&](int j, V16f *row) {
            const float *p = src + std::size_t(j) * T + t0;
#pragma GCC unroll 4
            for (int k = 0; k < K; ++k)
                row[k] = loadF(p + 16 * k);
        };
        for (int j = first; j < allFrom; ++j) {
            V16f row[K];
            rowAt(j, row);
            for (int o = 0; o < n; ++o)
                if (j >= s0 + o - taps + 1)
                    term(o, row, j);
        }
        if (n == R) {
            for (int j = allFrom; j <= s0; ++j) {
                V16f row[K];
                rowAt(j, row);
#pragma GCC unroll 4
                for (int o = 0; o < R; ++o)
                    term(o, row, j);
            }
        } else {
            for (int j = allFrom; j <= s0; ++j) {
                V16f row[K];
                rowAt(j, row);
                for (int o = 0; o < n; ++o)
                    term(o, row, j);
            }
        }
        for (int j = s0 + 1; j <= last; ++j) {
            V16f row[K];
            rowAt(j, row);
            for (int o = j - s0; o < n; ++o)
                term(o, row, j);
        }
        for (int o = 0; o < n; ++o)
#pragma GCC unroll 4
            for (int k = 0; k < K; ++k)
                storeF(dst + std::size_t(s0 + o) * T + t0 + 16 * k, acc[o][k]);
    }
}

// Across-trace low-pass: kFirLanes neighbouring traces a vector step.
constexpr int kFirLanes = 128;

// Across-trace low-pass of one position row. x holds taps - 1 zeros, the row, and at least
// kFirLanes more zeros. A leading zero term leaves a sum of +0 at +0, so starting every output
// at the same place gives what starting each at its first trace gives.
VX_VECTOR_CLONES
void firRow(const float *x, float *row, int T, const float *h, int taps)
{
    constexpr int K = kFirLanes / 16;
    for (int t0 = 0; t0 < T; t0 += kFirLanes) {
        V16f acc[K];
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k)
            acc[k] = V16f{};
        for (int q = 0; q < taps; ++q) {
            const float c = h[taps - 1 - q];
            const float *p = x + t0 + q;
#pragma GCC unroll 8
            for (int k = 0; k < K; ++k)
                acc[k] = acc[k] + loadF(p + 16 * k) * c;
        }
        if (t0 + kFirLanes <= T) {
#pragma GCC unroll 8
            for (int k = 0; k < K; ++k)
                storeF(row + t0 + 16 * k, acc[k]);
        } else {
            float tail[kFirLanes];
            std::memcpy(tail, acc, sizeof tail);
            std::memcpy(row + t0, tail, std::size_t(T - t0) * sizeof(float));
        }
    }
}

} // namespace

void transpose(const float *src, float *dst, int rows, int cols, const float *rowScale)
{
    if (rows <= 0 || cols <= 0)
        return;
    constexpr int kTile = 32;
    const std::size_t R = std::size_t(rows), C = std::size_t(cols);
    auto tile = [&](std::size_t r0, std::size_t c0) {
        const std::size_t r1 = std::min(R, r0 + kTile), c1 = std::min(C, c0 + kTile);
        transposeBlock(src + r0 * C + c0, C, dst + c0 * R + r0, R, int(r1 - r0), int(c1 - c0),
                       rowScale ? rowScale + r0 : nullptr);
    };
    const std::int64_t rowTiles = std::int64_t((R + kTile - 1) / kTile);
    const std::int64_t colTiles = std::int64_t((C + kTile - 1) / kTile);
    // Split along the longer side so that every thread gets a share.
    if (rowTiles >= colTiles)
        parallelFor(rowTiles, 8, [&](std::int64_t b, std::int64_t e) {
            for (std::int64_t i = b; i < e; ++i)
                for (std::int64_t j = 0; j < colTiles; ++j)
                    tile(std::size_t(i) * kTile, std::size_t(j) * kTile);
        });
    else
        parallelFor(colTiles, 8, [&](std::int64_t b, std::int64_t e) {
            for (std::int64_t j = b; j < e; ++j)
                for (std::int64_t i = 0; i < rowTiles; ++i)
                    tile(std::size_t(i) * kTile, std::size_t(j) * kTile);
        });
}

VX_VECTOR_CLONES
void transposeBlock(const float *src, std::size_t srcStride, float *dst, std::size_t dstStride, int rows, int cols,
                    const float *rowScale)
{
    if (rows <= 0 || cols <= 0)
        return;
    const int rows8 = rows / 8 * 8, cols8 = cols / 8 * 8;
    // Eight columns of every row at a time, so that each output row is written in long runs.
    for (int c0 = 0; c0 < cols8; c0 += 8) {
        for (int r0 = 0; r0 < rows8; r0 += 8) {
            V8f v[8];
            for (int i = 0; i < 8; ++i) {
                std::memcpy(&v[i], src + std::size_t(r0 + i) * srcStride + std::size_t(c0), sizeof v[i]);
                if (rowScale)
                    v[i] = rowScale[r0 + i] * v[i];
            }
            transpose8(v);
            for (int j = 0; j < 8; ++j)
                std::memcpy(dst + std::size_t(c0 + j) * dstStride + std::size_t(r0), &v[j], sizeof v[j]);
        }
        for (int c = c0; c < c0 + 8; ++c)
            for (int r = rows8; r < rows; ++r) {
                const float v = src[std::size_t(r) * srcStride + std::size_t(c)];
                dst[std::size_t(c) * dstStride + std::size_t(r)] = rowScale ? rowScale[r] * v : v;
            }
    }
    for (int c = cols8; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const float v = src[std::size_t(r) * srcStride + std::size_t(c)];
            dst[std::size_t(c) * dstStride + std::size_t(r)] = rowScale ? rowScale[r] * v : v;
        }
}

bool boxFilterPositionMajor(const float *src, float *dst, int traces, int samples, int size)
{
    if (traces <= 0 || size < 1 || size > samples)
        return false;
    const int b = size;
    const int steps = std::max(1, samples - b);
    const int bands = std::max(0, traces - b);
    const std::size_t T = std::size_t(traces);
    const std::int64_t blocks = (bands + kBoxLanes - 1) / kBoxLanes;
    parallelFor(blocks, 2, [&](std::int64_t i0, std::int64_t i1) {
        // Work memory of this chunk, every entry written before it is read.
        const std::unique_ptr<double[]> blk(new double[boxBlockDoubles(b, samples)]);
        const std::unique_ptr<float[]> out(new float[std::size_t(steps) * kBoxLanes]);
        for (std::int64_t i = i0; i < i1; ++i) {
            const int d0 = int(i) * kBoxLanes;
            boxBlock(src, dst, T, samples, d0, std::min(kBoxLanes, bands - d0), b, steps, blk.get(), out.get());
        }
    });
    return true;
}

namespace {

// Work memory of one thread for the tiled box passes, kept from call to call: every entry is
// written before it is read, so it is never cleared.
struct BoxTileMemory
{
    std::vector<std::unique_ptr<float[]>> field{2};
    std::unique_ptr<double[]> blk;
    std::unique_ptr<float[]> out;
    std::size_t fieldSize = 0, blkSize = 0, outSize = 0;

    void reserve(std::size_t fieldFloats, std::size_t blkDoubles, std::size_t outFloats)
    {
        if (fieldSize < fieldFloats) {
            for (auto &f : field)
                f.reset(new float[fieldFloats]);
            fieldSize = fieldFloats;
        }
        if (blkSize < blkDoubles) {
            blk.reset(new double[blkDoubles]);
            blkSize = blkDoubles;
        }
        if (outSize < outFloats) {
            out.reset(new float[outFloats]);
            outSize = outFloats;
        }
    }
};

// Output traces of one tile; the tile's input reaches `passes` times the filter's reach further.
constexpr int kTileTraces = 256;
// At most this many passes per tile run: the reach of the tile grows with each.
constexpr int kTilePasses = 31;

} // namespace

bool boxFilterPassesPositionMajor(float *a, float *b, int traces, int samples, int size, int passes)
{
    if (traces <= 0 || size < 1 || size > samples)
        return false;
    const int bs = size;
    const int h = bs / 2;
    const int left = h, right = bs - 1 - h; // an output reads these many traces either side
    const int steps = std::max(1, samples - bs);
    const int bands = std::max(0, traces - bs);
    const std::size_t S = std::size_t(samples);
    if (bands == 0 || passes <= 0)
        return true;
    float *buffers[2] = {a, b};
    int done = 0;
    while (done < passes) {
        // An odd number of passes per round, so that a round reads one buffer and writes the
        // other, never the buffer its neighbouring tiles still read.
        int group = std::min(passes - done, kTilePasses);
        if (group % 2 == 0)
            --group;
        const float *src = buffers[done % 2];
        float *dst = buffers[(done + 1) % 2];
        const std::int64_t tiles = (traces + kTileTraces - 1) / kTileTraces;
        parallelFor(tiles, 1, [&](std::int64_t i0, std::int64_t i1) {
            thread_local BoxTileMemory memory;
            const std::size_t width = std::size_t(kTileTraces + group * (left + right));
            memory.reserve(width * S, boxBlockDoubles(bs, samples), std::size_t(steps) * kBoxLanes);
            for (std::int64_t tile = i0; tile < i1; ++tile) {
                const int o0 = int(tile) * kTileTraces, o1 = std::min(traces, o0 + kTileTraces);
                const int r0 = std::max(0, o0 - group * left), r1 = std::min(traces, o1 + group * right);
                const std::size_t w = std::size_t(r1 - r0);
                // field[0] holds the input's parity (the whole input of the tile), field[1] the
                // other buffer's entries that no pass writes: its border rows and traces.
                float *own[2] = {memory.field[0].get(), memory.field[1].get()};
                for (std::size_t s = 0; s < S; ++s)
                    std::memcpy(own[0] + s * w, src + s * std::size_t(traces) + std::size_t(r0), w * sizeof(float));
                for (std::size_t s = 0; s < S; ++s) {
                    const float *from = dst + s * std::size_t(traces) + std::size_t(r0);
                    float *to = own[1] + s * w;
                    if (s < std::size_t(h) || s >= std::size_t(h + steps)) {
                        std::memcpy(to, from, w * sizeof(float));
                    } else {
                        for (int t = r0; t < std::min(r1, h); ++t)
                            to[t - r0] = from[t - r0];
                        for (int t = std::max(r0, h + bands); t < r1; ++t)
                            to[t - r0] = from[t - r0];
                    }
                }
                // The traces valid after each pass: the tile's edges move in by the reach unless
                // they are the channel's, where the border traces hold their own values.
                int v0 = r0, v1 = r1;
                for (int g = 0; g < group; ++g) {
                    const float *in = own[g % 2];
                    float *out = own[(g + 1) % 2];
                    const int d0 = std::max(0, v0), d1 = std::min(bands, v1 - bs + 1);
                    for (int d = d0, width = 0; d < d1; d += width) {
                        width = boxBlockWidth(d1 - d);
                        boxBlock(in, out, w, samples, d - r0, width, bs, steps, memory.blk.get(), memory.out.get());
                    }
                    v0 = r0 == 0 ? 0 : v0 + left;
                    v1 = r1 == traces ? traces : v1 - right;
                }
                // The last pass's entries of this tile's own traces; the others keep what they hold.
                const float *result = own[group % 2];
                const int t0 = std::max(o0, h), t1 = std::min(o1, h + bands);
                if (t1 > t0)
                    for (int s = h; s < h + steps; ++s)
                        std::memcpy(dst + std::size_t(s) * std::size_t(traces) + std::size_t(t0),
                                    result + std::size_t(s) * w + std::size_t(t0 - r0), std::size_t(t1 - t0) * sizeof(float));
            }
        });
        done += group;
    }
    return true;
}

void clearBoxBorder(float *dst, int traces, int samples, int size)
{
    if (traces <= 0 || samples <= 0)
        return;
    const std::size_t T = std::size_t(traces);
    const int b = size;
    const int bands = std::max(0, traces - b);
    if (b < 1 || b > samples || bands == 0) {
        std::fill(dst, dst + T * std::size_t(samples), 0.0f);
        return;
    }
    const int h = b / 2;
    const int steps = std::max(1, samples - b);
    for (int s = 0; s < samples; ++s) {
        float *row = dst + std::size_t(s) * T;
        if (s < h || s >= h + steps) {
            std::fill(row, row + T, 0.0f);
        } else {
            std::fill(row, row + h, 0.0f);
            std::fill(row + h + bands, row + T, 0.0f);
        }
    }
}

void lowPassAlongTraces(const float *src, float *dst, int traces, int samples, const float *h, int taps)
{
    if (traces <= 0 || samples <= 0 || taps <= 0)
        return;
    const std::size_t T = std::size_t(traces);
    const std::int64_t full = traces / kAlongLanes;
    parallelFor(full, std::max<std::int64_t>(1, 2048 / std::max(1, samples)), [&](std::int64_t i0, std::int64_t i1) {
        for (std::int64_t i = i0; i < i1; ++i)
            firLanes(src, dst, T, samples, h, taps, std::size_t(i) * kAlongLanes);
    });
    for (std::size_t t = std::size_t(full) * kAlongLanes; t < T; ++t)
        for (int s = 0; s < samples; ++s) {
            float acc = 0.0f;
            for (int j = std::max(0, s - taps + 1); j <= s; ++j)
                acc = acc + src[std::size_t(j) * T + t] * h[s - j];
            dst[std::size_t(s) * T + t] = acc;
        }
}

void lowPassAcrossTraces(float *data, int traces, int samples, const float *h, int taps)
{
    if (traces <= 0 || samples <= 0 || taps <= 0)
        return;
    const std::size_t T = std::size_t(traces);
    const std::size_t padded = std::size_t(taps - 1) + T + kFirLanes;
    parallelFor(samples, 1, [&](std::int64_t s0, std::int64_t s1) {
        const std::unique_ptr<float[]> memory(new float[padded]);
        float *x = memory.get();
        std::fill(x, x + taps - 1, 0.0f);
        std::fill(x + taps - 1 + T, x + padded, 0.0f);
        for (std::int64_t s = s0; s < s1; ++s) {
            float *row = data + std::size_t(s) * T;
            std::memcpy(x + taps - 1, row, T * sizeof(float));
            firRow(x, row, traces, h, taps);
        }
    });
}

std::int64_t integerMaximum(const float *v, std::int64_t count)
{
    // Magnitudes are compared exactly and NaN loses every comparison, so the largest one does
    // not depend on how the values are split.
    constexpr std::int64_t kChunk = 1 << 16;
    const std::int64_t chunks = std::max<std::int64_t>(0, (count + kChunk - 1) / kChunk);
    std::vector<float> largest(std::size_t(chunks), 0.0f);
    parallelFor(chunks, 4, [&](std::int64_t c0, std::int64_t c1) {
        for (std::int64_t c = c0; c < c1; ++c) {
            const float *p = v + c * kChunk;
            const std::int64_t n = std::min(kChunk, count - c * kChunk);
            float lane[16] = {};
            std::int64_t i = 0;
            for (; i + 16 <= n; i += 16)
                for (int u = 0; u < 16; ++u) {
                    const float a = std::fabs(p[i + u]);
                    lane[u] = lane[u] < a ? a : lane[u];
                }
            float m = 0.0f;
            for (; i < n; ++i) {
                const float a = std::fabs(p[i]);
                m = m < a ? a : m;
            }
            for (float l : lane)
                m = m < l ? l : m;
            largest[std::size_t(c)] = m;
        }
    });
    float m = 0.0f;
    for (float l : largest)
        m = m < l ? l : m;
    constexpr float kLimit = 9.2233720368547758e18f; // 2^63
    return m >= kLimit ? std::numeric_limits<std::int64_t>::max() : std::int64_t(m);
}

} // namespace vxdsp
