#pragma once

#include "savejournal.h"
#include "wholeio.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <sys/stat.h>

// What the journal's writer, its reader and its judge share: the system's words, names as the
// system takes them, the pieces a file is summed in and the reading of a whole file's sums.
namespace JournalIo {

// The pieces of a whole file's sums (found, replacement, the parts a patch does not touch): a sum
// per 64 KB keeps the journal of a 200 MB file some 13 KB longer.
inline constexpr qint64 kWholePiece = 64 * 1024;
// The earlier form's sampled sum of a file: 33 pieces of 4 KB spread over it.
inline constexpr qint64 kSamplePiece = 4096;
inline constexpr qint64 kSamples = 33;
// A whole file is read for its sums on several threads (from the page cache a read is bound by
// memory, not by one core; past four, the memory is the limit and more threads only crowd a busy
// machine); a small one on the calling thread alone.
inline constexpr qint64 kThreadShare = 4 << 20;
inline constexpr unsigned kMaxSumThreads = 4;
inline constexpr qint64 kSumBlock = 1 << 20;
// How much of a journal or a file is read or written at once.
inline constexpr qint64 kBlock = 8 << 20;
// How often a name that another program keeps taking is tried again.
inline constexpr int kLockTries = 50;

QString systemError(int code);
QByteArray encoded(const QString &path);
// "<path>: <the system's reason>", or "ends early" when the file was shorter (err 0).
QString readFailure(const QString &path, int err);
quint32 crcUpdate(quint32 crc, const char *data, qint64 size);

// The pieces of [offset, offset + size): the first's index and their count.
inline qint64 firstPiece(qint64 offset)
{
    return offset / SaveJournal::kPiece;
}

inline qint64 pieceCount(qint64 offset, qint64 size, qint64 piece = SaveJournal::kPiece)
{
    return size <= 0 ? 0 : (offset + size - 1) / piece - offset / piece + 1;
}

// The sums of every kWholePiece piece of the first `size` bytes of the file open on `fd`, into
// `sums`, read on several threads. `alsoEach` is handed each piece as it is read (its index,
// bytes and length; called on any of the threads, each piece once). False with the system's
// error in `err` (0: the file is shorter; ECANCELED: `stop` was set meanwhile).
template <typename Each>
bool wholeSumsEach(int fd, qint64 size, std::vector<quint32> &sums, int *err, const Each &alsoEach,
               const std::atomic<bool> *stop = nullptr)
{
    const qint64 pieces = pieceCount(0, size, kWholePiece);
    sums.assign(size_t(pieces), 0);
    const unsigned threads = unsigned(qBound<qint64>(1, size / kThreadShare, qint64(qMax(1u, qMin(kMaxSumThreads, std::thread::hardware_concurrency())))));
    std::atomic<int> failure{-1};
    const auto run = [&](unsigned t) {
        const qint64 from = pieces * t / threads;
        const qint64 to = pieces * (t + 1) / threads;
        std::vector<char> block(size_t(qMin(kSumBlock, (to - from) * kWholePiece)));
        for (qint64 p = from; p < to && failure.load(std::memory_order_relaxed) < 0;) {
            if (stop && stop->load(std::memory_order_relaxed)) {
                int none = -1;
                failure.compare_exchange_strong(none, ECANCELED);
                return;
            }
            const qint64 start = p * kWholePiece;
            // Never past this thread's last piece: the next one is another thread's.
            const qint64 n = qMin<qint64>(qMin<qint64>(qint64(block.size()), (to - p) * kWholePiece), size - start);
            int e = 0;
            if (!WholeIo::readAt(fd, block.data(), n, start, &e)) {
                int none = -1;
                failure.compare_exchange_strong(none, e);
                return;
            }
            for (qint64 at = 0; at < n; at += kWholePiece, ++p) {
                const qint64 length = qMin(kWholePiece, n - at);
                sums[size_t(p)] = SaveJournal::wideSum(block.data() + at, length);
                alsoEach(p, block.data() + at, length);
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(run, t);
    run(0);
    for (std::thread &h : helpers)
        h.join();
    if (failure.load() >= 0) {
        *err = failure.load();
        return false;
    }
    return true;
}

bool wholeSums(int fd, qint64 size, std::vector<quint32> &sums, int *err, const std::atomic<bool> *stop = nullptr);

// The earlier form's sum of a file: pieces spread evenly over its `size` bytes (all of a small
// one). False with the system's error in `err` (0: the file is shorter).
bool sampledSum(int fd, qint64 size, quint32 *sum, int *err);

// Takes this process's open-file-description write lock on `fd`.
bool lockDescriptor(int fd);
// Renames `from` to `to` unless `to` exists: 0, or the system's error (EEXIST when it exists).
int renameNoReplace(const QByteArray &from, const QByteArray &to);

// The journal beside the file itself, not beside a link to it: every name of the file finds it.
QString realPath(const QString &path);
bool sameIdentity(const struct stat &st, quint64 device, quint64 inode);
qint64 timeNs(const struct timespec &t);
// Opens `path` for reading without following a link and tells what it is: -1 when it cannot be
// opened or is no regular file.
int openRegular(const QByteArray &path, struct stat *st);
// Reads `size` bytes of a file at `offset`: false with `*shortFile` when the file ends first,
// false with the reason in `error` when it cannot be read.
bool readFileAt(int fd, char *data, qint64 size, qint64 offset, bool *shortFile, QString *error);

} // namespace JournalIo
