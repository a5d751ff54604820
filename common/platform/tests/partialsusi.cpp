// A library that has the initialisation entry point but not the rest: not a board library.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t SusiLibInitialize()
{
    return 0;
}
