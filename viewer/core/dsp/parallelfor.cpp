/*
 * Splits an index range into chunks that the calling thread and a set of sleeping workers take
 * from one shared atomic counter. A run puts a job in the pool's queue, works on it itself,
 * withdraws it, then waits until the helpers that joined have left. Because the caller takes
 * chunks too, a run completes even when every worker is busy elsewhere. The pool's lock guards the
 * queue and the joining of helpers; each job's own lock guards its count of active helpers, and is
 * taken after the pool's lock when both are held.
 */
#include "parallelfor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vxdsp {

namespace {

using Clock = std::chrono::steady_clock;

struct Job
{
    // Borrowed from the caller of run(), so it may be called only while run() has not returned;
    // the wait for active to reach 0 ensures that.
    const ParallelFor::Body *body = nullptr;
    std::int64_t count = 0;
    std::int64_t grain = 1;
    int helpersAllowed = 0;
    int helpersJoined = 0; // under the pool's lock
    int active = 0;        // helpers inside work(); under `lock`
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable finished;

    // Takes chunks until none is left or the job is stopped; true while chunks remain.
    bool workOne()
    {
        if (stop.load(std::memory_order_relaxed))
            return false;
        // The atomic add gives each chunk to one thread. With count 10 and grain 4 the begins are
        // 0, 4 and 8, the last chunk being cut to [8, 10); the next taker gets 12 and stops.
        const std::int64_t begin = next.fetch_add(grain, std::memory_order_relaxed);
        if (begin >= count)
            return false;
        const std::int64_t end = std::min(count, begin + grain);
        (*body)(begin, end);
        done.fetch_add(end - begin, std::memory_order_relaxed);
        return true;
    }
};

// Workers live for the whole program; they sleep while no job is queued.
class Pool
{
public:
    static Pool &instance()
    {
        static Pool pool;
        return pool;
    }

    void submit(const std::shared_ptr<Job> &job)
    {
        {
            std::lock_guard<std::mutex> g(m);
            queue.push_back(job);
        }
        if (job->helpersAllowed >= static_cast<int>(workers.size()))
            wake.notify_all();
        else
            for (int i = 0; i < job->helpersAllowed; ++i)
                wake.notify_one();
    }

    // No further helper joins the job after this returns.
    void withdraw(const std::shared_ptr<Job> &job)
    {
        std::lock_guard<std::mutex> g(m);
        queue.erase(std::remove(queue.begin(), queue.end(), job), queue.end());
    }

    int size() const { return static_cast<int>(workers.size()); }

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> g(m);
            quitting = true;
        }
        wake.notify_all();
        for (std::thread &t : workers)
            t.join();
    }

private:
    Pool()
    {
        // One fewer than the machine's threads, since the calling thread works as well; on a
        // single-thread machine the pool is empty.
        const int helpers = ParallelFor::machineThreads() - 1;
        for (int i = 0; i < helpers; ++i)
            workers.emplace_back([this] { loop(); });
    }

    void loop()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> g(m);
                wake.wait(g, [this] { return quitting || !queue.empty(); });
                // Checked before the queue is used, so a quitting worker takes no new job.
                if (quitting)
                    return;
                job = queue.front();
                if (job->helpersJoined >= job->helpersAllowed) {
                    queue.pop_front();
                    continue;
                }
                ++job->helpersJoined;
                // Raised while the pool's lock is still held: once withdraw() has returned, every
                // helper that joined is already counted in active, and run() cannot miss one.
                std::lock_guard<std::mutex> j(job->lock);
                ++job->active;
            }
            while (job->workOne()) {
            }
            // Nothing left to hand out: later helpers need not look at this job.
            withdraw(job);
            {
                std::lock_guard<std::mutex> j(job->lock);
                --job->active;
            }
            // run() may have returned by now; the worker's shared_ptr keeps the job alive for this
            // call.
            job->finished.notify_all();
        }
    }

    std::mutex m;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    std::vector<std::thread> workers;
    bool quitting = false;
};

std::atomic<int> configuredThreads{0};

} // namespace

int ParallelFor::machineThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 256u));
}

void ParallelFor::setThreadCount(int threads)
{
    configuredThreads.store(threads > 0 ? threads : 0);
}

int ParallelFor::threadCount()
{
    const int n = configuredThreads.load();
    // A larger setting is capped: 16 on a machine of 8 threads gives 8.
    return n > 0 ? std::min(n, machineThreads()) : machineThreads();
}

bool ParallelFor::run(std::int64_t count, std::int64_t grain, const Body &body, const Progress &progress,
                      int progressMs)
{
    if (count <= 0)
        return !progress || progress(0);
    grain = std::max<std::int64_t>(1, grain);
    // At least 1 ms, as a zero interval would turn the timed wait below into a busy loop.
    const auto interval = std::chrono::milliseconds(std::max(1, progressMs));
    auto lastReport = Clock::now();
    // Between chunks: asks the receiver when the interval has passed; false when cancelled.
    auto report = [&](std::int64_t done, bool force) {
        if (!progress)
            return true;
        const auto now = Clock::now();
        if (!force && now - lastReport < interval)
            return true;
        lastReport = now;
        return progress(done);
    };

    const std::int64_t chunks = (count + grain - 1) / grain;
    // Never more threads than chunks, so a single chunk runs inline without waking the pool.
    const int threads = static_cast<int>(std::min<std::int64_t>(threadCount(), chunks));
    if (threads <= 1) {
        for (std::int64_t begin = 0; begin < count; begin += grain) {
            body(begin, std::min(count, begin + grain));
            if (!report(std::min(count, begin + grain), false))
                return false;
        }
        return report(count, true);
    }

    Pool &pool = Pool::instance();
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->grain = grain;
    job->helpersAllowed = std::min(threads - 1, pool.size());
    pool.submit(job);

    bool cancelled = false;
    while (job->workOne()) {
        if (!report(job->done.load(std::memory_order_relaxed), false)) {
            cancelled = true;
            job->stop.store(true);
        }
    }
    pool.withdraw(job);
    {
        std::unique_lock<std::mutex> g(job->lock);
        while (job->active > 0) {
            // The timeout lets progress be reported while helpers finish their last chunks.
            job->finished.wait_for(g, interval);
            if (job->active == 0 || cancelled)
                continue;
            // Released during the report, so that a slow receiver does not hold up helpers that
            // need the lock to leave.
            g.unlock();
            if (!report(job->done.load(std::memory_order_relaxed), false)) {
                cancelled = true;
                job->stop.store(true);
            }
            g.lock();
        }
    }
    if (cancelled)
        return false;
    return report(count, true);
}

} // namespace vxdsp
