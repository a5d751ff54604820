#include "sandboxchild.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <linux/mount.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool writeFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

bool setReadOnly(const char *path, bool readOnly)
{
    mount_attr attr{};
    (readOnly ? attr.attr_set : attr.attr_clr) = MOUNT_ATTR_RDONLY;
    return ::syscall(SYS_mount_setattr, AT_FDCWD, path, AT_RECURSIVE, &attr, sizeof attr) == 0;
}

// In the child, before exec: its own user and mount namespaces (the same user inside), a bind
// mount of the sandbox, then everything read-only but the sandbox. Writes the failing step to
// `fd` and returns false when a step fails.
bool confine(const std::string &sandbox, int fd)
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    auto fail = [fd](const char *step) {
        const std::string text = std::string(step) + ": " + std::strerror(errno);
        [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
        return false;
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return fail("unshare");
    if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")
        || !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        return fail("user map");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("private mounts");
    if (::mount(sandbox.c_str(), sandbox.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return fail("bind mount of the sandbox");
    if (!setReadOnly("/", true))
        return fail("read-only file system");
    if (!setReadOnly(sandbox.c_str(), false))
        return fail("writable sandbox");
    struct stat shm;
    if (::stat("/dev/shm", &shm) == 0 && !setReadOnly("/dev/shm", false))
        return fail("writable /dev/shm");
    return true;
}

// The live children of this process (orphans it took in as their subreaper among them), each with
// its command name; zombies are reaped first.
std::vector<std::pair<pid_t, std::string>> liveChildren()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::vector<std::pair<pid_t, std::string>> children;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return children;
    const pid_t self = ::getpid();
    while (const dirent *e = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end)
            continue;
        std::ifstream statFile("/proc/" + std::string(e->d_name) + "/stat");
        std::string stat;
        std::getline(statFile, stat);
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%c %ld", &state, &ppid) != 2 || ppid != self || state == 'Z')
            continue;
        children.emplace_back(pid_t(pid), stat.substr(open + 1, close - open - 1));
    }
    ::closedir(proc);
    return children;
}

} // namespace

std::string SandboxChild::endLeftBehind(double termLimit, std::vector<std::string> &ended)
{
    const auto named = [](pid_t pid, const std::string &name) { return "process " + std::to_string(pid) + " (" + name + ")"; };
    std::map<pid_t, std::string> asked;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(termLimit);
    // Asked to end as they come (a process that ends may leave children of its own to the driver).
    for (;;) {
        const auto children = liveChildren();
        for (const auto &[pid, name] : children)
            if (asked.emplace(pid, name).second)
                ::kill(pid, SIGTERM);
        if (children.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Whatever is left is killed, and whatever it leaves in turn, until nothing is.
    std::string leftBehind;
    for (int round = 0; round < 100; ++round) {
        const auto children = liveChildren();
        if (children.empty())
            break;
        for (const auto &[pid, name] : children) {
            ::kill(pid, SIGKILL);
            leftBehind += (leftBehind.empty() ? "" : ", ") + named(pid, name);
            asked.erase(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const auto &[pid, name] : asked)
        ended.push_back(named(pid, name));
    if (leftBehind.empty())
        return {};
    return "left behind: " + leftBehind + ", started by the program, still running " + std::to_string(int(termLimit))
           + " s after SIGTERM";
}

bool SandboxChild::start(const std::vector<std::string> &argv, const std::string &sandbox, std::string &error)
{
    // Orphans of the program's come to this process, not to the system's first one.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (m_errorPipe >= 0) {
        ::close(m_errorPipe);
        m_errorPipe = -1;
    }
    int errorPipe[2];
    int report[2];  // the child's set-up failure, or nothing once exec succeeds
    if (::pipe2(errorPipe, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_pid = ::fork();
    if (m_pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (m_pid == 0) {
        ::setpgid(0, 0);
        ::dup2(errorPipe[1], STDERR_FILENO);
        ::close(report[0]);
        if (!confine(sandbox, report[1]))
            ::_exit(127);
        // A crash leaves a core in the sandbox (where the kernel writes it to the working folder)
        // for the driver to read the stacks from.
        rlimit core;
        if (::getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
        }
        if (::chdir(sandbox.c_str()) != 0) {
            [[maybe_unused]] const ssize_t n = ::write(report[1], "chdir", 5);
            ::_exit(127);
        }
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // A name without a slash is looked for on PATH, as a shell would ("-- sh -c ...").
        ::execvp(args[0], args.data());
        const std::string text = "exec " + argv[0] + ": " + std::strerror(errno);
        [[maybe_unused]] const ssize_t n = ::write(report[1], text.data(), text.size());
        ::_exit(127);
    }
    ::setpgid(m_pid, m_pid);
    ::close(errorPipe[1]);
    ::close(report[1]);
    m_errorPipe = errorPipe[0];
    ::fcntl(m_errorPipe, F_SETFL, O_NONBLOCK);
    char buffer[512];
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    ::close(report[0]);
    if (n > 0) {
        error = "cannot start the program in its sandbox: " + std::string(buffer, size_t(n));
        ::waitpid(m_pid, &m_status, 0);
        return false;
    }
    m_report.clear();
    return true;
}

void SandboxChild::readError()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_errorPipe, buffer, sizeof buffer);
        if (n <= 0)
            return;
        [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, buffer, size_t(n));
        m_line.append(buffer, size_t(n));
        size_t end;
        while ((end = m_line.find('\n')) != std::string::npos) {
            const std::string line = m_line.substr(0, end);
            m_line.erase(0, end + 1);
            static const char *const markers[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                                  "WARNING: ThreadSanitizer", "ERROR: UndefinedBehaviorSanitizer"};
            for (const char *marker : markers)
                if (m_report.empty() && line.find(marker) != std::string::npos)
                    m_report = line;
        }
    }
}

bool SandboxChild::poll()
{
    readError();
    if (m_pid <= 0)
        return false;
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
        m_pid = -m_pid;  // ended; its group may live on
        readError();
        return false;
    }
    return true;
}

void SandboxChild::terminate()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGTERM);
}

void SandboxChild::killGroup()
{
    const pid_t group = m_pid > 0 ? m_pid : -m_pid;
    if (group > 0)
        ::kill(-group, SIGKILL);
    if (m_pid > 0) {
        ::waitpid(m_pid, &m_status, 0);
        m_pid = -m_pid;
    }
    readError();
    if (m_errorPipe >= 0) {
        // The group's last writers are gone: what is left in the pipe is all there is.
        ::close(m_errorPipe);
        m_errorPipe = -1;
    }
}
