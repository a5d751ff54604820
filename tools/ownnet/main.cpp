// vx_ownnet <program> [arguments...]
//
// Runs a test program in a network namespace of its own: a loopback interface of its own, up,
// with the limited broadcast routed onto it, and nothing else. Tests that use the radar unit's
// fixed UDP ports on 127.0.0.1 can then run side by side, and what they send never leaves the
// namespace. The program replaces this one (execvp), so its pid, exit status and the signals
// sent to it (CTest's kill at a time limit) are the test's own.
//
// The program keeps the caller's user and group. Root enters a new network namespace directly;
// another user (or root where that is refused, as in a container without CAP_SYS_ADMIN) enters
// a user namespace that maps the user and group to themselves, sets the loopback up while it
// still holds that namespace's capabilities, and loses them at execvp like any other program of
// that user. Where no namespace is to be had this says why and exits with 125: running the test
// on the shared loopback instead would let it meet another test's ports.
//
// It sets VX_IN_NETNS=1, which tells test programs that would enter such a namespace themselves
// that they are in one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSetupFailed = 125; // as env(1) and timeout(1): the wrapper failed, not the program

const char *g_self = "vx_ownnet";

[[noreturn]] void fail(const std::string &what, int err)
{
    std::fprintf(stderr, "%s: no network namespace of its own: %s: %s; the test is not run on the shared loopback\n",
                 g_self, what.c_str(), std::strerror(err));
    std::exit(kSetupFailed);
}

bool writeFile(const char *path, const std::string &text, int *err)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    const ssize_t n = ::write(fd, text.data(), text.size());
    *err = errno;
    ::close(fd);
    return n == static_cast<ssize_t>(text.size());
}

// A user namespace in which this process is the same user and group as outside, and a network
// namespace owned by it.
void enterUserAndNetwork()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        fail("unshare(CLONE_NEWUSER | CLONE_NEWNET)", errno);
    int err = 0;
    // An unprivileged process may map its own group only after giving up setgroups(2).
    if (!writeFile("/proc/self/setgroups", "deny", &err) && err != ENOENT)
        fail("/proc/self/setgroups", err);
    if (!writeFile("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1\n", &err))
        fail("/proc/self/uid_map", err);
    if (!writeFile("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1\n", &err))
        fail("/proc/self/gid_map", err);
}

void enterNetworkNamespace()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) == 0)
            return;
        if (errno != EPERM)
            fail("unshare(CLONE_NEWNET)", errno);
    }
    enterUserAndNetwork();
}

// The new namespace's loopback comes down; bring it up (127.0.0.1 and ::1 come with it) and send
// the limited broadcast onto it, as a network with one interface would.
void setUpLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket", errno);
    struct ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0)
        fail("reading the flags of lo", errno);
    ifr.ifr_flags |= IFF_UP;
    if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
        fail("setting lo up", errno);

    struct rtentry route {};
    auto *dst = reinterpret_cast<sockaddr_in *>(&route.rt_dst);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = htonl(INADDR_BROADCAST);
    auto *mask = reinterpret_cast<sockaddr_in *>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = htonl(INADDR_BROADCAST);
    route.rt_flags = RTF_UP | RTF_HOST;
    char device[] = "lo";
    route.rt_dev = device;
    if (::ioctl(fd, SIOCADDRT, &route) != 0)
        fail("routing 255.255.255.255 onto lo", errno);
    ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 0 && argv[0] && *argv[0])
        g_self = argv[0];
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program> [arguments...]\n", g_self);
        return kSetupFailed;
    }
    enterNetworkNamespace();
    setUpLoopback();
    ::setenv("VX_IN_NETNS", "1", 1);
    ::execvp(argv[1], argv + 1);
    const int err = errno;
    std::fprintf(stderr, "%s: %s: %s\n", g_self, argv[1], std::strerror(err));
    return err == ENOENT ? 127 : 126;
}
