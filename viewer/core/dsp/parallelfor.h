#pragma once

#include <cstdint>
#include <functional>

namespace vxdsp {

// Runs work over ranges of an index (traces, columns, bands) on a pool of threads sized to the
// machine. The calling thread works too and is the only one that reports progress, so a
// progress receiver that repaints a form or reads a Cancel button is always called on the
// thread that started the step.
//
// Chunks are handed out in ascending order, each to one thread; what a body computes for one
// index must therefore not depend on which thread or chunk it lands in. Bodies must not throw.
class ParallelFor
{
public:
    // Called with the number of indices finished so far; returning false cancels: no further
    // chunk starts, chunks already running finish, and run() returns false.
    using Progress = std::function<bool(std::int64_t done)>;
    using Body = std::function<void(std::int64_t begin, std::int64_t end)>;

    // Threads a run may use (the calling one included): 1 runs everything on the calling
    // thread in ascending chunks. 0 or below restores the machine's count.
    static void setThreadCount(int threads);
    static int threadCount();
    static int machineThreads();

    // body(begin, end) over [0, count) in chunks of at most `grain` indices. progress, when
    // given, is called on the calling thread between chunks, at most every `progressMs`
    // milliseconds and once at the end. True when every index was done.
    static bool run(std::int64_t count, std::int64_t grain, const Body &body, const Progress &progress = {},
                    int progressMs = 30);
};

// Short form of ParallelFor::run.
inline bool parallelFor(std::int64_t count, std::int64_t grain, const ParallelFor::Body &body,
                        const ParallelFor::Progress &progress = {})
{
    return ParallelFor::run(count, grain, body, progress);
}

} // namespace vxdsp
