#pragma once

#include <QString>

#include <atomic>
#include <memory>

// Brings the files of a live recording (the radargram, its layer files and its track) to the
// disk every few seconds, on a thread of its own, so that a power loss in the field takes at
// most the last seconds of a survey. The system alone may keep written data in memory for
// minutes; a flush on the recording's own thread would hold up the polling of the radar unit
// for as long as the disk takes.
//
// A file is flushed from when it is added until its handle goes; the handle holds a duplicate
// of the descriptor, so the writer closes its own whenever it likes. One thread serves every
// file of the program and sleeps between rounds.
class RecordingSync
{
public:
    // How often each file is flushed: a power loss takes at most about this much of a recording,
    // and the flush itself.
    static constexpr int kIntervalMs = 2000;

    class File
    {
    public:
        explicit File(int descriptor) : fd(descriptor) {}
        ~File();
        File(const File &) = delete;
        File &operator=(const File &) = delete;
        // One flush of the data written so far (the flushing thread's work).
        void flush();
        // errno of the last flush that failed, 0 while none has: the data written before it may
        // not be on the disk.
        int error() const { return failure.load(); }
        // Flushes done.
        long flushes() const { return done.load(); }

    private:
        const int fd;
        std::atomic<int> failure{0};
        std::atomic<long> done{0};
    };
    using Handle = std::shared_ptr<File>;

    // Flushes the file open at `descriptor` every kIntervalMs until the handle goes; null when
    // the descriptor cannot be duplicated.
    static Handle add(int descriptor);
    // Flushes every file added once more at once and waits for it (tests).
    static void flushNow();
};
