#include "bandpassfft.h"

#include <fftw3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace vxdsp {

namespace {

// Longest transform of one block; a longer trace is cut into blocks of it.
constexpr int kMaxLength = 4096;

// Smallest product of 2, 3 and 5 not below n: FFTW is fastest on those lengths.
int fastLength(int n)
{
    for (int l = std::max(n, 1);; ++l) {
        int r = l;
        for (int p : {2, 3, 5})
            while (r % p == 0)
                r /= p;
        if (r == 1)
            return l;
    }
}

template <typename T>
T *fftwArray(std::size_t count)
{
    void *p = fftw_malloc(sizeof(T) * std::max<std::size_t>(count, 1));
    if (!p)
        throw std::bad_alloc();
    return static_cast<T *>(p);
}

} // namespace

// Plans of one length; made with arrays from fftw_malloc, so any such array can be used with
// them (the new-array execute functions need the planning alignment).
struct BandPassFft::Plans
{
    fftw_plan forward = nullptr;
    fftw_plan backward = nullptr;
};

struct BandPassFft::Buffer
{
    double *time = nullptr;
    fftw_complex *spectrum = nullptr;
    fftw_complex *filter = nullptr; // transform of the reversed coefficients, scaled by 1 / length
    std::vector<double> sum;        // the whole linear convolution of one trace

    ~Buffer()
    {
        fftw_free(time);
        fftw_free(spectrum);
        fftw_free(filter);
    }
};

namespace {

std::mutex &plannerLock()
{
    static std::mutex m;
    return m;
}

} // namespace

int BandPassFft::transformLength(int n, int m)
{
    const int whole = n + m - 1;
    if (whole <= kMaxLength)
        return fastLength(whole);
    return std::max(kMaxLength, fastLength(2 * m));
}

BandPassFft::BandPassFft(const std::vector<double> &h, int samples)
    : n(samples > 0 ? samples : 0), m(static_cast<int>(h.size()))
{
    if (n == 0 || m == 0)
        return;
    length = transformLength(n, m);
    block = length - m + 1;
    const int bins = length / 2 + 1;

    buffer = std::make_unique<Buffer>();
    buffer->time = fftwArray<double>(static_cast<std::size_t>(length));
    buffer->spectrum = fftwArray<fftw_complex>(static_cast<std::size_t>(bins));
    buffer->filter = fftwArray<fftw_complex>(static_cast<std::size_t>(bins));
    buffer->sum.assign(static_cast<std::size_t>(n) + static_cast<std::size_t>(m), 0.0);

    {
        // The planner is not thread-safe; executing a finished plan is.
        std::lock_guard<std::mutex> g(plannerLock());
        static std::map<int, Plans> cache;
        Plans &p = cache[length];
        if (!p.forward) {
            double *t = fftwArray<double>(static_cast<std::size_t>(length));
            fftw_complex *s = fftwArray<fftw_complex>(static_cast<std::size_t>(bins));
            p.forward = fftw_plan_dft_r2c_1d(length, t, s, FFTW_ESTIMATE);
            p.backward = fftw_plan_dft_c2r_1d(length, s, t, FFTW_ESTIMATE);
            fftw_free(t);
            fftw_free(s);
        }
        plans = &p;
    }

    double *t = buffer->time;
    std::fill(t, t + length, 0.0);
    for (int s = 0; s < m; ++s)
        t[s] = h[static_cast<std::size_t>(m - 1 - s)] / length;
    fftw_execute_dft_r2c(plans->forward, t, buffer->filter);
}

BandPassFft::~BandPassFft() = default;

void BandPassFft::filterTrace(int trace, float *channelData)
{
    if (!buffer)
        return;
    float *x = channelData + static_cast<std::size_t>(trace) * static_cast<std::size_t>(n);
    double *t = buffer->time;
    fftw_complex *spec = buffer->spectrum;
    const fftw_complex *filt = buffer->filter;
    double *sum = buffer->sum.data();
    const int bins = length / 2 + 1;
    const int half = m / 2;
    std::fill(sum, sum + n + m, 0.0);

    for (int start = 0; start < n; start += block) {
        const int count = std::min(block, n - start);
        for (int i = 0; i < count; ++i)
            t[i] = x[start + i];
        std::fill(t + count, t + length, 0.0);
        fftw_execute_dft_r2c(plans->forward, t, spec);
        for (int k = 0; k < bins; ++k) {
            const double re = spec[k][0] * filt[k][0] - spec[k][1] * filt[k][1];
            const double im = spec[k][0] * filt[k][1] + spec[k][1] * filt[k][0];
            spec[k][0] = re;
            spec[k][1] = im;
        }
        fftw_execute_dft_c2r(plans->backward, spec, t);
        // Only the outputs that land on the trace are kept: y[half .. half + n - 1].
        const int reach = std::min(count + m - 1, n + m - 1 - start);
        double *acc = sum + start;
        for (int i = 0; i < reach; ++i)
            acc[i] += t[i];
    }
    for (int j = 0; j < n; ++j)
        x[j] = static_cast<float>(sum[j + half]);
}

} // namespace vxdsp
