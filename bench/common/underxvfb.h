#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

// For benchmarks that need an X server: true when this program runs under the one xvfb-run
// started for it (its first argument is then --under-xvfb); otherwise it starts itself again
// under xvfb-run with a screen of `screen` ("1280x1024x24"), passing its arguments on, and
// returns false only when xvfb-run could not be started.
inline bool underXvfb(int argc, char **argv, const char *screen)
{
    if (argc >= 2 && std::strcmp(argv[1], "--under-xvfb") == 0)
        return true;
    static char screenOption[64];
    std::snprintf(screenOption, sizeof screenOption, "-screen 0 %s", screen);
    std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                             screenOption, argv[0], const_cast<char *>("--under-xvfb")};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return false;
}
