// The band-pass designer's mean amplitude spectrum of a 50,000 x 512 channel next to FFTW's real
// transforms of the same traces (planned once, FFTW_ESTIMATE), in the same run.
//
// usage: bench_bandpassdesigner [traces [samples]]

#include "stfiltwindow.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the work `repeats` times and returns the shortest wall time, so a run slowed by other load
// on the machine does not count. With `repeats` below 1 nothing runs and the result stays 1e30.
double seconds(const std::function<void()> &work, int repeats = 3)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    const int traces = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int samples = argc > 2 ? std::atoi(argv[2]) : 512;
    // atoi gives 0 for text that is not a number, so such an argument ends the program here too.
    if (traces < 1 || samples < 2)
        return 1;
    std::vector<float> data(size_t(traces) * size_t(samples));
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 100.0f);
    for (float &v : data)
        v = noise(rng);

    // Both sides use the transform length the designer picks; otherwise their bins could not be
    // compared one to one.
    const int n = CStFiltWindow::fftSize(samples);
    std::vector<double> mean;
    const double own = seconds([&] { CStFiltWindow::meanSpectrum(data.data(), traces, samples, mean, {}); });

    // Each trace overwrites the first `samples` values only. The rest keep these zeros as padding,
    // because an out-of-place r2c transform leaves its input intact.
    std::vector<double> in(size_t(n), 0.0);
    fftw_complex *out = fftw_alloc_complex(size_t(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out, FFTW_ESTIMATE);
    std::vector<double> sum(size_t(n / 2 + 1));
    const double fftw = seconds([&] {
        // Cleared inside the timed work: without it the three repeats would add up to three times
        // the sum.
        std::fill(sum.begin(), sum.end(), 0.0);
        for (int t = 0; t < traces; ++t) {
            const float *trace = data.data() + size_t(t) * size_t(samples);
            std::copy(trace, trace + samples, in.begin());
            fftw_execute(plan);
            for (int k = 0; k <= n / 2; ++k)
                sum[size_t(k)] += std::hypot(out[k][0], out[k][1]);
        }
    });
    // The two agree: the designer's point j is bin j + 1.
    double worst = 0.0;
    // For n = 512, j runs from 0 to 255 and compares bins 1 to 256, so bin 0, the constant part,
    // is left out. The 1e-300 floor avoids a division by zero on an empty bin.
    for (int j = 0; j < n / 2; ++j)
        worst = std::max(worst, std::abs(mean[size_t(j)] - sum[size_t(j + 1)] / traces) / std::max(sum[size_t(j + 1)] / traces, 1e-300));
    fftw_destroy_plan(plan);
    fftw_free(out);

    std::printf("mean spectrum %d x %d (FFT size %d)\n", traces, samples, n);
    std::printf("%-34s %9.3f s\n", "designer (radix-2, complex)", own);
    std::printf("%-34s %9.3f s\n", "FFTW r2c, same traces", fftw);
    std::printf("%-34s %9.2f x FFTW\n", "ratio", fftw > 0 ? own / fftw : 0.0);
    std::printf("%-34s %9.2e\n", "largest relative difference", worst);
    return 0;
}
