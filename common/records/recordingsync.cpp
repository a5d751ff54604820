/*
 * Flushes registered files to the disk in rounds, on one background thread shared by the whole
 * process. RecordingSync::add() duplicates the descriptor and gives the Flusher a weak reference,
 * so the caller's handle decides how long the file is served. The thread starts with the first
 * file and stops when the Flusher is destroyed. One mutex guards the file list, the wake flag and
 * the round count.
 */
#include "recordingsync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

class Flusher
{
public:
    static Flusher &instance()
    {
        static Flusher flusher;
        return flusher;
    }

    void add(const RecordingSync::Handle &file)
    {
        std::lock_guard lock(mutex);
        files.push_back(file);
        if (!thread.joinable())
            thread = std::jthread([this](std::stop_token stop) { run(stop); });
    }

    void flushNow()
    {
        std::unique_lock lock(mutex);
        // A round under way may have flushed a file before the caller's last write, so a further
        // whole round is awaited: from 7 rounds the wait ends at 9.
        const long wanted = rounds + 2;
        wake = true;
        changed.notify_all();
        // Without a thread nothing would raise the count, so the wait ends at once.
        changed.wait(lock, [&] { return rounds >= wanted || !thread.joinable(); });
    }

    ~Flusher()
    {
        if (thread.joinable()) {
            thread.request_stop();
            {
                // The lock keeps the notice from falling between the thread's test of its
                // condition and its sleep, which would delay the join by up to an interval.
                std::lock_guard lock(mutex);
                changed.notify_all();
            }
            thread.join();
        }
    }

private:
    void run(std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            changed.wait_for(lock, std::chrono::milliseconds(RecordingSync::kIntervalMs),
                             [&] { return wake || stop.stop_requested(); });
            wake = false;
            // The files of this round are held while they are flushed; a writer that lets go of
            // one meanwhile closes nothing under the flush.
            std::vector<RecordingSync::Handle> round;
            std::erase_if(files, [&](const std::weak_ptr<RecordingSync::File> &f) {
                if (RecordingSync::Handle h = f.lock()) {
                    round.push_back(std::move(h));
                    return false;
                }
                return true;
            });
            // Unlocked during the disk work, so that add() need not wait for it.
            lock.unlock();
            for (const RecordingSync::Handle &file : round)
                file->flush();
            round.clear();
            lock.lock();
            ++rounds;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::weak_ptr<RecordingSync::File>> files;
    bool wake = false;
    long rounds = 0;
    std::jthread thread;
};

} // namespace

RecordingSync::File::~File()
{
    ::close(fd);
}

void RecordingSync::File::flush()
{
    // A later success leaves the stored error in place.
    if (::fdatasync(fd) == 0)
        ++done;
    else
        failure.store(errno);
}

RecordingSync::Handle RecordingSync::add(int descriptor)
{
    const int copy = descriptor >= 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0)
        return nullptr;
    auto file = std::make_shared<File>(copy);
    Flusher::instance().add(file);
    return file;
}

void RecordingSync::flushNow()
{
    Flusher::instance().flushNow();
}
