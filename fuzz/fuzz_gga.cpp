// The GGA parser of the acquisition program and the device test: the input arrives as a receiver
// sends it, in reads of up to 64 bytes (each read's length taken from the input's first byte),
// each appended to the buffer and parsed as the receiver link does.
#include "fuzzsupport.h"
#include "gpsfix.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = 1 + data[0] % 64;
    GpsFix fix;
    QByteArray buffer;
    for (size_t at = 1; at < size; at += step) {
        buffer += Fuzz::bytes(data + at, std::min(step, size - at));
        if (fix.parseGgaSentence(buffer) && fix.valid) {
            // A fix the parser calls valid is a position on the earth.
            if (!std::isfinite(fix.latitude) || !std::isfinite(fix.longitude) || std::fabs(fix.latitude) > 90.0
                || std::fabs(fix.longitude) > 180.0 || fix.satellites < 0)
                std::abort();
        }
        if (buffer.size() > GpsFix::kMaxPending)
            std::abort();
    }
    return 0;
}
