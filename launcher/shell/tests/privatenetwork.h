#pragma once

// Runs a test program inside a network namespace of its own, with only the loopback device up
// and the limited broadcast routed onto it: what the launcher sends (the device test's
// broadcasts included) stays inside, and fixed ports such as the radar's 28442 or the map
// links' 10000 never meet another test's.
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// -1 inside the namespace (go on with the tests); otherwise the exit code to end with: 77, CTest's
// skip code, when the machine offers no private namespace.
inline int enterPrivateNetwork(int argc, char **argv)
{
    if (std::getenv("VX_IN_NETNS"))
        return -1;
    const pid_t probe = fork();
    if (probe == 0) {
        execlp("unshare", "unshare", "-rn", "true", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (probe < 0 || waitpid(probe, &status, 0) != probe || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "SKIP: no private network namespace on this machine (unshare -rn)\n");
        return 77;
    }
    setenv("VX_IN_NETNS", "1", 1);
    std::vector<char *> args = {const_cast<char *>("unshare"), const_cast<char *>("-rn"), const_cast<char *>("sh"),
                                const_cast<char *>("-c"),
                                const_cast<char *>("ip link set lo up && ip route add 255.255.255.255/32 dev lo src 127.0.0.1 && exec \"$0\" \"$@\"")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    std::perror("unshare");
    return 1;
}
