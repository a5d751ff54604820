/*
 * Defines CApplication's members; versionLine() returns a literal that callers must not free.
 */
#include "../application.h"

CApplication::~CApplication() = default;

const char *CApplication::versionLine()
{
    return "first";
}
