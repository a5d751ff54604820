// Layer tracker timings on synthetic channels of 512 samples (horizons, hyperbolas, noise):
//  - after the fact (addTrace, as the viewer's "detect layers" runs it) on 1,000, 10,000,
//    100,000 and 300,000 traces: time per trace should stay flat (at most 1.3 times from the
//    smallest to the largest channel). A channel of N traces is the first N traces of the
//    longest one (the tracker only ever looks back), so one channel gives every size: the time
//    per trace so far is taken at each size, and also over the traces since the size before
//    ("window"). The channel runs three times and the fastest counts per size: a single run of
//    the smallest channel is over in 30-40 ms and swings by a third with the first touch of the
//    tracker's heap. What is read of the lines at each size is read outside the timing;
//  - the naive build of the same rules on short channels, for comparison;
// Times are the processor time of the benchmark's thread.
//  - real time (addTraceAndGetLastPointsLayers, two areas as the acquisition program uses them)
//    over 1,000,000 traces: time per trace and resident memory along the way.
// Options: --quick (smaller channels), --realtime N (real-time trace count, 0: none),
// --no-naive, --after N (after the fact on N traces alone, for profiling), --sizes K (with
// --after: K equal steps up to N), --repeat N (runs of the after-the-fact channel, default 3),
// --digest (prints a hash of every line after the fact, and of the layer positions in real
// time, to show that a change of the tracker leaves its results bit for bit as they were).
#include "gpr_line.h"
#include "gpr_linescontainer.h"
#include "syntheticradargram.h"
#include "workingarea.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int samples = 512;

// FNV-1a over the bytes of the results.
struct Digest
{
    uint64_t h = 1469598103934665603ull;
    void bytes(const void *p, size_t n)
    {
        const auto *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    void value(int32_t v) { bytes(&v, sizeof v); }
};

// Every line of both lists in list order: kind, traces, mean power, layer and every point.
uint64_t linesDigest(const WorkingArea &area)
{
    Digest d;
    for (int kind : {1, -1}) {
        for (const GPR_Line *l : area.listOf(kind).lines()) {
            if (!l)
                continue;
            for (int32_t v : {l->maxMin, l->start, l->end, l->realEnd, l->length,
                              std::bit_cast<int32_t>(l->middlePower), l->nLayerID})
                d.value(v);
            d.bytes(l->coordPoints.data(), l->coordPoints.size() * sizeof(int16_t));
            d.bytes(l->nambersLayerAuto.data(), l->nambersLayerAuto.size() * sizeof(int16_t));
        }
        d.value(-7); // between the lists
    }
    d.value(area.joinCount());
    return d.h;
}

// Processor time of this thread: the machine may be shared, and waiting is not the tracker's.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct AtSize
{
    double seconds = 0; // processor time of addTrace up to this size
    double window = 0;  // of the traces since the size before
    int lines = 0;
    int joins = 0;
    int growing = 0;
    uint64_t digest = 0;
};

// One channel after the fact, with what it took at each of sizes (ascending).
std::vector<AtSize> afterTheFact(const std::vector<int> &sizes, bool digest)
{
    const SyntheticRadargram r = SyntheticRadargram::survey(samples, 120.0, 11);
    GPR_LinesContainer container(false, false);
    int startY[1] = {0};
    int endY[1] = {samples - 1};
    container.setWorkingAreas(startY, endY, 1);
    std::vector<short> trace(samples);
    std::vector<AtSize> at;
    double seconds = 0;
    int t = 0;
    for (int size : sizes) {
        const double before = seconds;
        for (; t < size; ++t) {
            r.trace(t, trace.data());
            const double a = cpuSeconds();
            container.addTrace(trace.data(), samples);
            seconds += cpuSeconds() - a;
        }
        const WorkingArea &area = *container.area(0);
        AtSize s;
        s.seconds = seconds;
        s.window = seconds - before;
        s.lines = area.listOf(1).size() + area.listOf(-1).size();
        s.joins = area.joinCount();
        s.growing = static_cast<int>(area.listOf(1).active().size() + area.listOf(-1).active().size());
        if (digest)
            s.digest = linesDigest(area);
        at.push_back(s);
    }
    return at;
}

double postProcessing(int traces, bool naive, int &lines, int &joins, int &growing, uint64_t *digest = nullptr)
{
    const SyntheticRadargram r = SyntheticRadargram::survey(samples, 120.0, 11);
    GPR_LinesContainer container(false, false);
    int startY[1] = {0};
    int endY[1] = {samples - 1};
    container.setWorkingAreas(startY, endY, 1);
    container.area(0)->setNaiveTracking(naive);
    std::vector<short> trace(samples);
    double seconds = 0;
    for (int t = 0; t < traces; ++t) {
        r.trace(t, trace.data());
        const double a = cpuSeconds();
        container.addTrace(trace.data(), samples);
        seconds += cpuSeconds() - a;
    }
    lines = container.area(0)->listOf(1).size() + container.area(0)->listOf(-1).size();
    joins = container.area(0)->joinCount();
    growing = static_cast<int>(container.area(0)->listOf(1).active().size() + container.area(0)->listOf(-1).active().size());
    if (digest)
        *digest = linesDigest(*container.area(0));
    return seconds;
}

void realTime(long traces, bool digest)
{
    Digest outs;
    const SyntheticRadargram r = SyntheticRadargram::survey(samples, 120.0, 12);
    GPR_LinesContainer container(true, false);
    container.setOnlyMax();
    container.setModeLayer(0);
    int startY[2] = {20, 160};
    int endY[2] = {150, 400};
    container.setWorkingAreas(startY, endY, 2);
    std::vector<short> trace(samples);
    int commands[2] = {-1, -1};
    int out[2];
    double seconds = 0, worst = 0;
    long found = 0;
    const long step = traces >= 10 ? traces / 10 : 1;
    const long base = residentKiB();
    std::printf("real time, two areas, %ld traces of %d samples\n", traces, samples);
    std::printf("  %10s %10s %10s %10s %10s %10s %8s\n", "traces", "mean us", "p99 us", "p99.9 us", "worst us",
                "RSS KiB", "lines");
    double windowSeconds = 0;
    std::vector<double> window;
    window.reserve(static_cast<size_t>(step));
    for (long t = 0; t < traces; ++t) {
        r.trace(static_cast<int>(t % 2000000), trace.data());
        // An operator's command now and then: move the upper layer down, then back up.
        commands[0] = (t % 5000 == 2500) ? -3 : (t % 5000 == 4000) ? -2 : -1;
        const double a = cpuSeconds();
        container.addTraceAndGetLastPointsLayers(trace.data(), samples, commands, out);
        const double s = cpuSeconds() - a;
        seconds += s;
        windowSeconds += s;
        window.push_back(s);
        if (s > worst)
            worst = s;
        found += out[0] >= 0;
        if (digest) {
            outs.value(out[0]);
            outs.value(out[1]);
        }
        if ((t + 1) % step == 0) {
            int lines = 0;
            for (int i = 0; i < container.areaCount(); ++i)
                lines += container.area(i)->listOf(1).size() + container.area(i)->listOf(-1).size();
            auto quantile = [&window](double q) {
                const auto k = static_cast<std::ptrdiff_t>(q * static_cast<double>(window.size() - 1));
                std::nth_element(window.begin(), window.begin() + k, window.end());
                return window[static_cast<size_t>(k)];
            };
            const double p99 = quantile(0.99);
            const double p999 = quantile(0.999);
            std::printf("  %10ld %10.2f %10.1f %10.1f %10.1f %10ld %8d\n", t + 1, windowSeconds / step * 1e6,
                        p99 * 1e6, p999 * 1e6, worst * 1e6, residentKiB(), lines);
            windowSeconds = 0;
            worst = 0;
            window.clear();
        }
    }
    std::printf("  mean %.2f us per trace; upper layer found on %.1f%% of traces; RSS grew %ld KiB\n",
                seconds / traces * 1e6, 100.0 * found / traces, residentKiB() - base);
    if (digest)
        std::printf("  digest of the layer positions %016llx\n", static_cast<unsigned long long>(outs.h));
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    bool naive = true;
    long rtTraces = 1000000;
    int only = 0;
    int repeat = 3;
    bool digest = false;
    int steps = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--no-naive"))
            naive = false;
        else if (!std::strcmp(argv[i], "--realtime") && i + 1 < argc)
            rtTraces = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--after") && i + 1 < argc)
            only = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc)
            steps = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--digest"))
            digest = true;
    }
    if (quick)
        rtTraces = std::min(rtTraces, 100000L);

    // Real time first, so that its resident memory is not the after-the-fact runs' heap.
    if (rtTraces > 0)
        realTime(rtTraces, digest);

    std::printf("after the fact, one area, %d samples per trace, one channel, best of %d runs\n", samples, repeat);
    // growing: lines still followed at the last trace; window: time per trace since the size before.
    std::printf("  %10s %8s %12s %12s %12s %10s %10s %8s\n", "traces", "build", "seconds", "us/trace", "window",
                "lines", "joins", "growing");
    std::vector<int> sizes = quick ? std::vector<int>{1000, 10000} : std::vector<int>{1000, 10000, 100000, 300000};
    if (only > 0) {
        sizes.clear();
        for (int k = 1; k <= steps; ++k)
            sizes.push_back(static_cast<int>(int64_t(only) * k / steps));
    }
    std::vector<AtSize> best = afterTheFact(sizes, digest);
    for (int run = 1; run < repeat; ++run) {
        const std::vector<AtSize> again = afterTheFact(sizes, false);
        for (size_t k = 0; k < best.size(); ++k) {
            best[k].seconds = std::min(best[k].seconds, again[k].seconds);
            best[k].window = std::min(best[k].window, again[k].window);
        }
    }
    for (size_t k = 0; k < sizes.size(); ++k) {
        const AtSize &s = best[k];
        const int traces = sizes[k];
        const int since = traces - (k > 0 ? sizes[k - 1] : 0);
        std::printf("  %10d %8s %12.3f %12.2f %12.2f %10d %10d %8d\n", traces, "indexed", s.seconds,
                    s.seconds / traces * 1e6, s.window / since * 1e6, s.lines, s.joins, s.growing);
        if (digest)
            std::printf("  %10s digest %016llx\n", "", static_cast<unsigned long long>(s.digest));
    }
    const double first = best.front().seconds / sizes.front();
    const double last = best.back().seconds / sizes.back();
    std::printf("  time per trace at %d traces against %d: %.2f\n", sizes.back(), sizes.front(), last / first);
    for (int traces : naive ? std::vector<int>{1000, 2000} : std::vector<int>{}) {
        int lines = 0, joins = 0, growing = 0;
        const double s = postProcessing(traces, true, lines, joins, growing);
        std::printf("  %10d %8s %12.3f %12.2f %10d %10d %8d\n", traces, "naive", s, s / traces * 1e6, lines, joins,
                    growing);
    }
    return 0;
}
