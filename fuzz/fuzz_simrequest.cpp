// The simulated radar unit's reading of a request: the input is one datagram as it arrives on the
// unit's port.
#include "fuzzsupport.h"
#include "unitrequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    UnitRequest::read(Fuzz::bytes(data, size));
    return 0;
}
