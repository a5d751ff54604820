/*
 * Moves one trace onto another in two stages, with a small complex FFT of its own for the second.
 * alignTrace finds a peak in each trace with findPeak and rotates by the difference, then passes a
 * 64-sample window through fft, phaseShift and the inverse fft for one fractional shift after
 * another, until the match with the reference gets worse. The best shift is then applied to the
 * whole trace in the same way. The transforms run in the member array work, so one object cannot
 * serve two alignTrace calls at once.
 */
#include "signalaligner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace vxdsp {

namespace {

inline CSignalAligner::Complex mul(CSignalAligner::Complex a, CSignalAligner::Complex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// A sample truncated to an integer and seen as a signed 16-bit value.
inline std::int16_t asShort(float v)
{
    double d = std::trunc(static_cast<double>(v));
    if (!(d == d))
        d = 0.0;
    // Converting a double outside the int range is undefined, hence the clamp; NaN would pass
    // through it and is made 0 first. The last cast keeps the low 16 bits: 40000.7 becomes 40000,
    // then -25536.
    d = std::clamp(d, static_cast<double>(std::numeric_limits<int>::min()),
                   static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<std::int16_t>(static_cast<int>(d));
}

} // namespace

CSignalAligner::CSignalAligner()
{
    // Entry i is the unit vector at angle pi / 2^i, the turn between neighbouring butterflies in
    // the fft stage where half is 2^i.
    for (int i = 0; i < kTwiddles; ++i) {
        const float a = static_cast<float>(std::numbers::pi / std::ldexp(1.0, i));
        twiddle[i] = {static_cast<float>(std::cos(static_cast<double>(a))),
                      static_cast<float>(std::sin(static_cast<double>(a)))};
    }
}

int CSignalAligner::transformSize(int n)
{
    int size = 1;
    // The second test ends the doubling at 2^30, before int overflows; n = 100 gives 128.
    while (size < n && size <= std::numeric_limits<int>::max() / 2)
        size *= 2;
    return size;
}

void CSignalAligner::fft(Complex *data, int size, bool inverse) const
{
    if (size < 2)
        return;
    int stages = 0;
    while ((1 << stages) < size)
        ++stages;

    // Bit-reversal permutation.
    for (int i = 1, j = 0; i < size; ++i) {
        // Adds 1 to j from the top bit down, so j stays the bit reversal of i: for size 8, i = 3
        // meets j = 6. Swapping only when i < j exchanges each pair once.
        int bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }

    for (int s = 0; s < stages && s < kTwiddles; ++s) {
        const int half = 1 << s;
        // The table holds positive angles; the forward transform takes the conjugate.
        const Complex step = {twiddle[s].re, inverse ? twiddle[s].im : -twiddle[s].im};
        Complex w = {1.0f, 0.0f};
        for (int j = 0; j < half; ++j) {
            for (int p = j; p < size; p += 2 * half) {
                const int q = p + half;
                const Complex t = mul(w, data[q]);
                data[q] = {data[p].re - t.re, data[p].im - t.im};
                data[p] = {data[p].re + t.re, data[p].im + t.im};
            }
            w = mul(w, step);
        }
    }
}

void CSignalAligner::phaseShift(Complex *x, float shift, int size)
{
    const int half = size / 2;
    for (int i = 0; i <= half; ++i) {
        const double theta = static_cast<double>(shift) * i * 2.0 * std::numbers::pi / size;
        const float c = static_cast<float>(std::cos(theta));
        const float s = static_cast<float>(-std::sin(theta));
        if (i < half) {
            const Complex y = mul(x[i], {c, s});
            x[i] = y;
            if (i >= 1)
                x[size - i] = {y.re, -y.im};
        } else {
            // The middle bin is its own mirror. For a real signal the sine part reaches only the
            // imaginary output, which alignTrace does not read.
            x[i] = mul(x[i], {c, -s});
        }
    }
}

int CSignalAligner::findPeak(const float *data, int n, int hint, bool negate)
{
    if (n <= 0)
        return -1;
    std::int16_t best = asShort(data[0]);
    int index = 0;
    int from = 0;
    int to = n;
    if (hint >= 0) {
        from = std::max(0, hint - 30);
        to = std::min(n, hint + 30);
    }
    for (int i = from; i < to; ++i) {
        std::int16_t v = asShort(data[i]);
        if (negate)
            v = static_cast<std::int16_t>(-v);
        // The strict comparison keeps the first of equal peaks. If nothing beats data[0] the
        // result is 0, even when the window starts later.
        if (v > best) {
            best = v;
            index = i;
        }
    }
    return index;
}

void CSignalAligner::rotateLeft(float *data, int n, int count)
{
    if (n <= 0)
        return;
    // count must not be negative, as the remainder would then point before data.
    count %= n;
    std::rotate(data, data + count, data + n);
}

void CSignalAligner::rotateRight(float *data, int n, int count)
{
    if (n <= 0)
        return;
    count %= n;
    std::rotate(data, data + (n - count), data + n);
}

float CSignalAligner::alignTrace(const float *reference, float *trace, int n, int peakSample,
                                 float step)
{
    if (n < 64 || !(step > 0.0f))
        return -1.0f;
    const int full = transformSize(n);
    if (work.size() < static_cast<std::size_t>(full))
        work.resize(static_cast<std::size_t>(full));

    // The sign of the reference at the hint decides for both traces whether a trough or a crest is
    // sought.
    const bool negate = peakSample >= 1 && peakSample < n && reference[peakSample] < 0.0f;
    const int pr = findPeak(reference, n, peakSample, negate);
    const int pt = findPeak(trace, n, peakSample, negate);
    const int d = pr - pt;
    if (std::abs(d) > 50)
        return -1.0f;
    if (d < 0)
        rotateLeft(trace, n, -d);
    else if (d > 0)
        rotateRight(trace, n, d);

    // The 64-sample window is centred on the peak but kept inside the trace, and the compared
    // range l .. e - 1 lies within it. With n = 1000 and pr = 500, ws is 468 and samples 482 ..
    // 517 are compared, window positions 14 .. 49.
    int ws = pr < 32 ? 0 : (pr > n - 32 ? n - 64 : pr - 32);
    const int l = std::max(0, pr - 18);
    const int e = std::min(l + 36, n);

    double best = 0.0;
    for (int j = l; j < e; ++j)
        best += std::fabs(reference[j] - trace[j]);

    // The fine search goes at most one whole sample either way: past that the whole-sample
    // rotation above is the better tool, and a comparison window that never changes (a blank
    // trace) would otherwise keep the search going for ever.
    const int maxSteps = std::max(1, static_cast<int>(1.0f / step));

    // The trial shift is k * u, earlier samples first. If the first step is already worse than the
    // rotation alone, u changes sign and the search goes the other way.
    float u = -step;
    int k = 1;
    bool final = false;
    int size = 64;
    Complex *w = work.data();
    for (;;) {
        if (final) {
            for (int i = 0; i < size; ++i)
                w[i] = {i < n ? trace[i] : 0.0f, 0.0f};
            ws = 0;
        } else {
            // Each trial starts again from the unshifted trace, so rounding errors do not build
            // up.
            for (int i = 0; i < 64; ++i)
                w[i] = {trace[ws + i], 0.0f};
        }
        fft(w, size, false);
        phaseShift(w, k * u, size);
        fft(w, size, true);

        double sum = 0.0;
        for (int j = l; j < e; ++j)
            sum += std::fabs(reference[j] - w[j - ws].re / size);
        if (final)
            break;

        if (u > 0.0f) {
            if (sum > best) {
                final = true;
                // Both directions were worse, so the rotation stands; k = 0 also keeps the last
                // pass from being copied back. Otherwise k returns to the last good step: with
                // step 0.25, a failure at 0.75 leaves k = 2, a shift of 0.5.
                if (k == 1) {
                    k = 0;
                } else {
                    k -= 1;
                    size = full;
                }
            } else {
                best = sum;
                k += 1;
            }
        } else {
            if (sum > best && k == 1) {
                u = -u;
            } else if (sum > best) {
                final = true;
                k -= 1;
                size = full;
            } else {
                best = sum;
                k += 1;
            }
        }
        if (!final && k > maxSteps) {
            final = true;
            k = maxSteps;
            size = full;
        }
    }

    if (k > 0) {
        // The inverse transform is unscaled, hence the division; the zero padding beyond n is
        // dropped.
        for (int i = 0; i < n; ++i)
            trace[i] = w[i].re / size;
    }
    return k * u + d;
}

} // namespace vxdsp
