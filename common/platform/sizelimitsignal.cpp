/*
 * Replaces the process's SIGXFSZ action with SIG_IGN and does not keep the earlier one.
 */
#include "sizelimitsignal.h"

#include <csignal>

namespace SizeLimitSignal {

void turnIntoWriteErrors()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace SizeLimitSignal
