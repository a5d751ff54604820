#pragma once

// Runs a test program inside a network namespace of its own, with only the loopback device up
// and the limited broadcast routed onto it: what the program sends (the device test's
// broadcasts included) stays inside, and fixed ports such as the radar's 28442 and 28698 or the
// map links' 10000 never meet another test program's, even one of another build tree running at
// the same moment.
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

enum class PrivateNetwork {
    Required,  // the cases need it (broadcasts): without one the program is skipped
    Preferred, // it only keeps fixed ports apart: without one the cases run here
};

// -1: go on with the tests (inside the namespace, or here when one is only preferred);
// otherwise the exit code to end with: 77, CTest's skip code, when a required namespace is not
// to be had.
inline int enterPrivateNetwork(int argc, char **argv, PrivateNetwork need = PrivateNetwork::Required)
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
        if (need == PrivateNetwork::Preferred) {
            std::fprintf(stderr, "NOTE: no private network namespace on this machine; fixed ports are shared\n");
            return -1;
        }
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

// QTEST_MAIN and QTEST_GUILESS_MAIN, run in a private network namespace where the machine has one.
#define VX_TEST_MAIN_APART(TestObject, Application)                                                  \
    int main(int argc, char **argv)                                                                  \
    {                                                                                                \
        if (const int end = enterPrivateNetwork(argc, argv, PrivateNetwork::Preferred); end >= 0)   \
            return end;                                                                              \
        Application app(argc, argv);                                                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                     \
        TestObject tc;                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                        \
    }
