#pragma once

#include <QtGlobal>

#include <climits>

struct iovec;

// Reads from a file at an offset into scattered pieces of memory, retrying short reads and
// interruptions: what a loader uses to put each record's header in one place and its samples
// straight into their trace, with one system call for many records.
class ScatteredRead
{
public:
    // Pieces one call may take: the system's limit.
    static constexpr int kMaxPieces = IOV_MAX;

    // Fills every piece in turn from the file at `offset` (the pieces are advanced as they
    // fill); false at the end of the file or on an error.
    static bool fill(int fd, iovec *pieces, int count, qint64 offset);
    // Fills `size` bytes at `data` from the file at `offset`; false at the end of the file or on
    // an error.
    static bool fill(int fd, char *data, qint64 size, qint64 offset);
};
