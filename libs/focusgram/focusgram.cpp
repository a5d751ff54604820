// The processing-library entry point of Focusgram: aperture synthesis of one channel.

#include "aperturesynthesis.h"

#define FOCUSGRAM_EXPORT extern "C" __attribute__((visibility("default")))

// The nine arguments of a processing library. Only the samples and the header copy are used;
// the trace and sample counts are those of the header, which must agree with the arguments.
// Returns 0 when the channel was focused or there was nothing to do (zero time range or zero
// samples), -1 when the call was refused and nothing was changed (no data or header, counts
// that disagree, a permittivity not above 0, a geometry out of range, no memory for the work).
FOCUSGRAM_EXPORT int StartProcessing(void *parent, int languageId, float *data, int traces, int samples,
                                     const void *traceHeaders, int formatVersion, float traceStep,
                                     void *header)
{
    (void)parent;
    (void)languageId;
    (void)traceHeaders;
    (void)formatVersion;
    (void)traceStep;
    if (!data || !header)
        return -1;
    switch (focusgram::focus(data, traces, samples, static_cast<unsigned char *>(header))) {
    case focusgram::Result::Done:
    case focusgram::Result::NothingToDo:
        return 0;
    case focusgram::Result::BadPermittivity:
    case focusgram::Result::BadSize:
    case focusgram::Result::BadGeometry:
    case focusgram::Result::NoMemory:
        break;
    }
    return -1;
}
