#pragma once

#include <cstdint>

// Aperture synthesis (focusing) of one radargram channel: every output sample becomes the
// weighted sum of the input samples on the diffraction hyperbola of a point at that depth below
// that trace, for a bistatic antenna pair in a medium of the radargram's relative permittivity.
namespace focusgram {

// Offsets into the 416-byte radargram file header that the routine reads and writes.
namespace header {
constexpr int kFlags = 20;        // uint32; 0x004 or 0x200 selects the second depth formula
constexpr int kTraces = 24;       // int32
constexpr int kSamples = 28;      // int32
constexpr int kTimeRange = 36;    // uint32, ns
constexpr int kPermittivity = 40; // float32
constexpr int kStep = 44;         // int32, mm between traces
constexpr int kBase = 96;         // uint32, mm between transmitter and receiver
constexpr int kOffset = 100;      // int32, sample offset of the second depth formula
constexpr int kStart = 104;       // int32, sample offset added to every arrival sample
constexpr int kSize = 416;
} // namespace header

enum class Result {
    Done,            // data focused, header words 96 and 104 rewritten
    NothingToDo,     // zero time range or zero samples: data and header untouched
    BadPermittivity, // permittivity not above 0 (or not a number): data and header untouched
    BadSize,         // trace or sample count below 0, or not those of the data given
    BadGeometry,     // header values whose geometry leaves the range the routine computes in
                     // (32-bit products that would wrap, offsets beyond int): untouched
    NoMemory,        // no memory for the copy of the channel that the sums read: untouched
};

// Depth in mm of the last sample, from the header values; not a finite number when the header's
// geometry is out of range.
float lastSampleDepth(const unsigned char *headerBytes);

// Focuses data (traces x samples floats, trace-major), taking the geometry from the header, whose
// trace and sample counts must equal traces and samples. Every sum reads the samples as they
// were before the call; the results then replace them. When products is given it
// receives the number of weighted products summed.
Result focus(float *data, int traces, int samples, unsigned char *headerBytes, std::uint64_t *products = nullptr);

} // namespace focusgram
