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
//
// A program that is not found ends it with 127 and one that is found but cannot be run with 126,
// as a shell reports them: a folder on the PATH this user may not enter (root's ~/.cargo/bin seen
// by another user) holds nothing for it and is passed over.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

[[noreturn]] void cannotRun(const char *program, int err)
{
    std::fprintf(stderr, "%s: %s: %s\n", g_self, program, std::strerror(err));
    std::exit(err == ENOENT ? 127 : 126);
}

// execv, and a file without the #! line run by /bin/sh, as execvp runs it.
int run(const std::string &path, char **argv)
{
    ::execv(path.c_str(), argv);
    if (errno != ENOEXEC)
        return errno;
    int count = 0;
    while (argv[count])
        ++count;
    std::string shell = "/bin/sh";
    std::string script = path;
    std::vector<char *> withShell{shell.data(), script.data()};
    withShell.insert(withShell.end(), argv + 1, argv + count + 1);  // the arguments and the null
    ::execv(withShell[0], withShell.data());
    return errno;
}

// Runs argv[0] as execvp does, searching the PATH, and says why when it cannot. execvp ends with
// EACCES when any PATH entry could not be searched, so "no such program" would read as "cannot
// be run"; here an entry counts only when it holds a file of that name.
[[noreturn]] void runProgram(char **argv)
{
    const char *program = argv[0];
    if (!*program)
        cannotRun(program, ENOENT);
    if (std::strchr(program, '/'))
        cannotRun(program, run(program, argv));

    std::string path;
    if (const char *p = std::getenv("PATH")) {
        path = p;
    } else {
        path.resize(::confstr(_CS_PATH, nullptr, 0));
        ::confstr(_CS_PATH, path.data(), path.size());
        path.resize(std::strlen(path.c_str()));
    }
    int found = 0;  // the error of the first file of that name that would not run
    for (std::size_t from = 0;;) {
        const std::size_t colon = path.find(':', from);
        std::string folder = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + '/' + program;
        const int err = run(candidate, argv);
        struct stat st {};
        const bool isFile = ::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
        if (isFile) {
            if (err != EACCES)
                cannotRun(program, err);  // found, and not to be run for another reason (too large, busy, ...)
            if (!found)
                found = err;  // a later folder may still hold one this user may run
        }
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    cannotRun(program, found ? found : ENOENT);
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
    runProgram(argv + 1);
}
