#pragma once

// A write past the file-size limit (RLIMIT_FSIZE, set by `ulimit -f`, `prlimit` or a service
// manager) raises SIGXFSZ, whose default action ends the program in the middle of the write:
// no message, and the user's unsaved work is gone. Every program that writes the user's files
// ignores the signal from its application object on, so that such a write fails with EFBIG
// ("File too large") and takes the path a full disk takes: the file named, the system's reason
// shown, the old file kept.
//
// The ignored disposition is inherited by the helpers the program starts (zip, unzip): they too
// see a failed write at the limit and report it instead of dying half-way.
namespace SizeLimitSignal {

// Ignores SIGXFSZ for the whole process, threads included.
void turnIntoWriteErrors();

} // namespace SizeLimitSignal
