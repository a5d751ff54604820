// The simulated radar unit's reading of a datagram: the input is one datagram as it arrives on the
// unit's port, taken first as a change-IP request, then as an ordinary request.
#include "fuzzsupport.h"
#include "unitprofile.h"
#include "unitrequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram = Fuzz::bytes(data, size);
    if (changeIpAddress(datagram).isEmpty())
        UnitRequest::read(datagram);
    return 0;
}
