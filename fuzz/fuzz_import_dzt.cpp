// The DZT import: the reader and the conversion into a new radargram.
#include "fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzImport(&CRadargramImport::importDZT, "dzt", data, size);
}
