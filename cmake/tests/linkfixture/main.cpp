/*
 * Prints the linked versionLine() text, "first" when linked with first/application.cpp.
 */
#include "application.h"

#include <cstdio>

int main()
{
    std::puts(CApplication::versionLine());
    return 0;
}
