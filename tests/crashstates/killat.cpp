// vx_killat --log FILE --under DIR... [--mask REGEX]... [--leave NAME]... [--sized yes]
//           [--kill KEY --nth N] [--snapshots DIR] (--pid PID | -- PROGRAM ARGS...)
//
// The crash-state explorer's tracer (scripts/crashstates). It traces a program (every thread,
// and every process it starts: zip packing an archive) and logs each system call that changes
// a file or a name under one of the folders given, as it enters the kernel: the call and the
// path it changes, each folder written as @0, @1 ... in the order given. With --kill it kills
// every traced process as the N-th call of that key enters the kernel: the call never runs.
//
// strace names the files it sees, but its -P counts only the calls on the exact paths given: a
// file with no name (O_TMPFILE, "DIR/#INODE (deleted)") or a name made up at run time
// (".NAME.vxtmp-XXXXXX") cannot be given in advance, and counting all of a thread's writes
// instead counts the event loop's wake-ups, whose number changes from run to run. Here a call is
// counted by its key, its path with the made-up parts masked ("#* (deleted)", which is also the
// key of the open that makes such a file in its folder, ".vxtmp-*", and
// what each --mask matches after its first group, which stays), over every traced process and thread: a save reaches the same
// call on every run as long as the calls of one key come from one thread at a time.
//
// With --sized yes a write's key holds its length too: a recording's closing writes keep their
// ordinals however many traces came before them.
//
// A process that starts a program named by --leave (the track editor's web engine, which writes
// nothing of a set and makes processes by the dozen) is let go at once.
//
// The log, a line each: "attached" once every thread is traced; "CALL N KEY [BYTES]" for a call
// that changes a file of the folders (N: its ordinal among the calls of its key), "= RESULT N KEY"
// when it returns; "KILLED N KEY" when the kill came; "ended" when nothing traced is left.
//
// With --snapshots DIR it also tells what a power loss could undo (the explorer builds those
// states from it): right after each CALL line, "INO A B", the files the call names, each as f or d
// (a file, a folder) and its inode number, or "-" where there is none (B only for a call with two
// paths), then a tab and each path the call names, tab-separated; a file whose content is to be
// kept as the call enters the kernel is copied into DIR and named by "SNAP COPY INODE": the file
// an fsync, fdatasync or sync_file_range makes durable, the file a rename replaces and the file
// an unlink removes. After the "= RESULT" line of an open, "OPENED A" is the file it opened.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using SyscallInfo = __ptrace_syscall_info;
constexpr int kOptions = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK
                         | PTRACE_O_TRACEEXEC;

// How a call names what it changes.
enum class Form {
    Fd0,       // its first argument is the descriptor written (write, fsync, ftruncate, ...)
    Fd2,       // its third (copy_file_range's output)
    Path0,     // a path (open, creat, truncate, unlink, mkdir, rmdir)
    At,        // a folder's descriptor and a path (openat, openat2, unlinkat, mkdirat)
    TwoPaths,  // rename, link
    TwoAt,     // renameat, renameat2, linkat
};

struct Call
{
    const char *name;
    Form form;
    bool opens = false;  // changes a file only when it creates or truncates one
};

const std::map<long, Call> &calls()
{
    static const std::map<long, Call> table = {
        {SYS_write, {"write", Form::Fd0}},
        {SYS_pwrite64, {"pwrite64", Form::Fd0}},
        {SYS_writev, {"writev", Form::Fd0}},
        {SYS_pwritev, {"pwritev", Form::Fd0}},
        {SYS_pwritev2, {"pwritev2", Form::Fd0}},
        {SYS_ftruncate, {"ftruncate", Form::Fd0}},
        {SYS_fallocate, {"fallocate", Form::Fd0}},
        {SYS_fsync, {"fsync", Form::Fd0}},
        {SYS_fdatasync, {"fdatasync", Form::Fd0}},
        {SYS_sync_file_range, {"sync_file_range", Form::Fd0}},
        {SYS_sendfile, {"sendfile", Form::Fd0}},
        {SYS_copy_file_range, {"copy_file_range", Form::Fd2}},
#ifdef SYS_open
        {SYS_open, {"open", Form::Path0, true}},
        {SYS_creat, {"creat", Form::Path0}},
        {SYS_unlink, {"unlink", Form::Path0}},
        {SYS_mkdir, {"mkdir", Form::Path0}},
        {SYS_rmdir, {"rmdir", Form::Path0}},
        {SYS_rename, {"rename", Form::TwoPaths}},
        {SYS_link, {"link", Form::TwoPaths}},
#endif
        {SYS_truncate, {"truncate", Form::Path0}},
        {SYS_openat, {"openat", Form::At, true}},
        {SYS_openat2, {"openat2", Form::At, true}},
        {SYS_unlinkat, {"unlinkat", Form::At}},
        {SYS_mkdirat, {"mkdirat", Form::At}},
        {SYS_renameat, {"renameat", Form::TwoAt}},
        {SYS_renameat2, {"renameat2", Form::TwoAt}},
        {SYS_linkat, {"linkat", Form::TwoAt}},
    };
    return table;
}

struct Tracee
{
    pid_t process = 0;
    bool fresh = true;     // not stopped yet since it was attached
    long ordinal = 0;      // of the call it is in, when that call is logged
    std::string key;       // and its key
    bool opens = false;    // and whether it opens a file
};

FILE *g_log = nullptr;
std::vector<std::string> g_folders;
std::vector<std::regex> g_masks;
std::vector<std::string> g_leave;
bool g_sized = false;
volatile pid_t g_main = 0;
std::string g_killKey;
long g_killAt = 0;
std::map<pid_t, Tracee> g_tracees;
std::map<std::string, long> g_counts;
bool g_killed = false;
// Threads seized that have not stopped yet: once none is left, every call is seen.
std::set<pid_t> g_pending;
bool g_announced = false;
std::string g_snapshots;
long g_snapshotCount = 0;

void logLine(const std::string &line);

void settled(pid_t tid)
{
    g_pending.erase(tid);
    if (g_pending.empty() && !g_announced) {
        g_announced = true;
        logLine("attached");
    }
}

void logLine(const std::string &line)
{
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

pid_t processOf(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(tid));
    FILE *f = std::fopen(path, "r");
    if (!f)
        return tid;
    char line[256];
    pid_t tgid = tid;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Tgid:", 5) == 0)
            tgid = pid_t(std::atoi(line + 5));
    }
    std::fclose(f);
    return tgid;
}

std::string readLink(const std::string &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string() : std::string(buffer, size_t(n));
}

std::string descriptorPath(pid_t tid, long fd)
{
    if (fd == AT_FDCWD)
        return readLink("/proc/" + std::to_string(tid) + "/cwd");
    return readLink("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd));
}

// A string of the tracee's, read page by page (a read across a page it does not have fails).
std::string tracedString(pid_t tid, uint64_t address)
{
    std::string text;
    while (address != 0 && text.size() < 8192) {
        char buffer[4096];
        const size_t room = 4096 - (address % 4096);
        iovec local{buffer, room};
        iovec remote{reinterpret_cast<void *>(address), room};
        const ssize_t n = ::process_vm_readv(tid, &local, 1, &remote, 1, 0);
        if (n <= 0)
            break;
        const void *end = std::memchr(buffer, 0, size_t(n));
        if (end) {
            text.append(buffer, size_t(static_cast<const char *>(end) - buffer));
            return text;
        }
        text.append(buffer, size_t(n));
        address += uint64_t(n);
    }
    return text;
}

// `path` without "." parts, ".." taken back and separators doubled.
std::string normalised(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// The path a call names: absolute, or taken from its folder's descriptor (or the working folder).
// A descriptor named through /proc (linkat of a file without a name) is the file open on it.
std::string resolved(pid_t tid, long folderFd, const std::string &path)
{
    static const std::regex viaProc(R"(^/proc/(self|thread-self|[0-9]+)/fd/([0-9]+)$)");
    std::smatch m;
    const std::string plain = normalised(path);
    if (!path.empty() && path[0] == '/' && std::regex_match(plain, m, viaProc))
        return descriptorPath(m[1] == "self" || m[1] == "thread-self" ? tid : pid_t(std::stol(m[1])), std::stol(m[2]));
    if (!path.empty() && path[0] == '/')
        return plain;
    const std::string base = descriptorPath(tid, folderFd);
    return base.empty() ? std::string() : normalised(base + "/" + path);
}

// The path as the key shows it: its folder as @N, the made-up parts masked; empty when it lies
// in none of the folders.
std::string keyPath(const std::string &path)
{
    if (path.empty())
        return std::string();
    for (size_t i = 0; i < g_folders.size(); ++i) {
        const std::string &folder = g_folders[i];
        if (path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0) {
            std::string rest = "@" + std::to_string(i) + path.substr(folder.size());
            for (const std::regex &mask : g_masks)
                rest = std::regex_replace(rest, mask, "$1*");
            return rest;
        }
    }
    return std::string();
}

// What an open does: 0 nothing that changes a file, 1 creates or truncates one, 2 makes a file
// without a name in the folder it names.
int openingKind(pid_t tid, const Call &call, const SyscallInfo &info)
{
    if (!call.opens)
        return 1;
    uint64_t flags = 0;
    if (std::strcmp(call.name, "open") == 0) {
        flags = info.entry.args[1];
    } else if (std::strcmp(call.name, "openat") == 0) {
        flags = info.entry.args[2];
    } else {
        // openat2: the flags lead its struct open_how.
        iovec local{&flags, sizeof flags};
        iovec remote{reinterpret_cast<void *>(info.entry.args[2]), sizeof flags};
        if (::process_vm_readv(tid, &local, 1, &remote, 1, 0) != ssize_t(sizeof flags))
            return 1;
    }
    if ((flags & O_TMPFILE) == O_TMPFILE)
        return 2;
    return (flags & (O_CREAT | O_TRUNC)) != 0 ? 1 : 0;
}

// The key of a call entering the kernel, empty when it changes nothing in the folders.
std::string keyOf(pid_t tid, const Call &call, const SyscallInfo &info, std::string *bytes, std::string &first,
                  std::string &second)
{
    const uint64_t *a = info.entry.args;
    switch (call.form) {
    case Form::Fd0:
        first = descriptorPath(tid, long(int(a[0])));
        break;
    case Form::Fd2:
        first = descriptorPath(tid, long(int(a[2])));
        break;
    case Form::Path0:
        first = resolved(tid, AT_FDCWD, tracedString(tid, a[0]));
        break;
    case Form::At:
        first = resolved(tid, long(int(a[0])), tracedString(tid, a[1]));
        break;
    case Form::TwoPaths:
        first = resolved(tid, AT_FDCWD, tracedString(tid, a[0]));
        second = resolved(tid, AT_FDCWD, tracedString(tid, a[1]));
        break;
    case Form::TwoAt: {
        const std::string old = tracedString(tid, a[1]);
        // linkat(fd, "", ..., AT_EMPTY_PATH) gives the file open on fd a name.
        if (old.empty() && std::strcmp(call.name, "linkat") == 0 && (a[4] & AT_EMPTY_PATH))
            first = descriptorPath(tid, long(int(a[0])));
        else
            first = resolved(tid, long(int(a[0])), old);
        second = resolved(tid, long(int(a[2])), tracedString(tid, a[3]));
        break;
    }
    }
    std::string key = keyPath(first);
    if (call.form == Form::TwoPaths || call.form == Form::TwoAt) {
        const std::string to = keyPath(second);
        if (key.empty() && to.empty())
            return std::string();
        key = (key.empty() ? std::string("-") : key) + " -> " + (to.empty() ? std::string("-") : to);
    }
    const int opening = key.empty() ? 0 : openingKind(tid, call, info);
    if (opening == 0)
        return std::string();
    // A file without a name is made in the folder: the key names it as its later calls will.
    if (opening == 2)
        key += "/#* (deleted)";
    if (std::strcmp(call.name, "write") == 0 || std::strcmp(call.name, "pwrite64") == 0) {
        *bytes = std::to_string(a[2]);
        if (g_sized)
            key += " [" + *bytes + "]";
    }
    return std::string(call.name) + " " + key;
}

// A file as the INO line shows it: "f" or "d" and its inode, "-" where there is none.
std::string identity(const std::string &path, bool follow)
{
    struct stat st = {};
    if (path.empty() || (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return "-";
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return "-";
    return (S_ISDIR(st.st_mode) ? "d" : "f") + std::to_string(st.st_ino);
}

std::string fdLink(pid_t tid, uint64_t fd)
{
    return "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(int(fd));
}

// The path through which the file a call names is reached as it enters: its descriptor's link in
// /proc where it names it by a descriptor (a file without a name has no other), else its path.
std::pair<std::string, bool> reach(pid_t tid, const Call &call, const SyscallInfo &info, const std::string &path,
                                   bool second)
{
    static const std::regex viaProc(R"(^/proc/(self|thread-self|[0-9]+)/fd/([0-9]+)$)");
    const uint64_t *a = info.entry.args;
    if (call.form == Form::Fd0)
        return {fdLink(tid, a[0]), true};
    if (call.form == Form::Fd2)
        return {fdLink(tid, a[2]), true};
    if (!second && call.form == Form::TwoAt && std::strcmp(call.name, "linkat") == 0) {
        const std::string old = tracedString(tid, a[1]);
        std::smatch m;
        if (old.empty() && (a[4] & AT_EMPTY_PATH))
            return {fdLink(tid, a[0]), true};
        if (std::regex_match(old, m, viaProc))
            return {fdLink(m[1] == "self" || m[1] == "thread-self" ? tid : pid_t(std::stol(m[1])), std::stoul(m[2])), true};
    }
    return {path, false};
}

// A copy of the file as it is now, for the explorer: its name in the snapshots' folder. pread
// leaves the traced program's offset where it was.
std::string snapshot(const std::string &from)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return std::string();
    const std::string name = std::to_string(++g_snapshotCount);
    const int out = ::open((g_snapshots + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[1 << 16];
    off_t at = 0;
    for (ssize_t n = 0; ok && (n = ::pread(in, buffer, sizeof buffer, at)) != 0; at += n)
        ok = n > 0 && ::write(out, buffer, size_t(n)) == n;
    ::close(in);
    if (out >= 0)
        ::close(out);
    return ok ? name : std::string();
}

// The INO and SNAP lines of a call entering the kernel (see the head of this file).
void logDurability(pid_t tid, const Call &call, const SyscallInfo &info, const std::string &first,
                   const std::string &second)
{
    const auto [one, followOne] = reach(tid, call, info, first, false);
    const std::string a = identity(one, followOne);
    std::string line = "INO " + a;
    const bool twoPaths = call.form == Form::TwoPaths || call.form == Form::TwoAt;
    const std::string b = twoPaths ? identity(second, false) : std::string();
    if (twoPaths)
        line += " " + b;
    logLine(line + "\t" + first + (twoPaths ? "\t" + second : std::string()));
    const std::string name = call.name;
    std::string copied;
    std::string inode;
    if ((name == "fsync" || name == "fdatasync" || name == "sync_file_range") && a[0] == 'f') {
        copied = snapshot(one);
        inode = a.substr(1);
    } else if (name.rfind("rename", 0) == 0 && b[0] == 'f') {
        copied = snapshot(second);
        inode = b.substr(1);
    } else if (name.rfind("unlink", 0) == 0 && a[0] == 'f') {
        copied = snapshot(one);
        inode = a.substr(1);
    }
    if (!copied.empty())
        logLine("SNAP " + copied + " " + inode);
}

void killAll()
{
    std::set<pid_t> processes;
    for (const auto &[tid, t] : g_tracees)
        processes.insert(t.process);
    for (pid_t p : processes)
        ::kill(p, SIGKILL);
}

void onEntry(pid_t tid, Tracee &t, const SyscallInfo &info)
{
    t.ordinal = 0;
    const auto found = calls().find(long(info.entry.nr));
    if (found == calls().end() || g_killed)
        return;
    std::string bytes;
    std::string first;
    std::string second;
    const std::string key = keyOf(tid, found->second, info, &bytes, first, second);
    if (key.empty())
        return;
    const long n = ++g_counts[key];
    t.ordinal = n;
    t.key = key;
    t.opens = found->second.opens;
    logLine("CALL " + std::to_string(n) + " " + key + (bytes.empty() ? "" : " [" + bytes + "]"));
    if (!g_snapshots.empty())
        logDurability(tid, found->second, info, first, second);
    if (!g_killKey.empty() && key == g_killKey && n == g_killAt) {
        logLine("KILLED " + std::to_string(n) + " " + key);
        g_killed = true;
        killAll();
    }
}

void onExit(pid_t tid, Tracee &t, const SyscallInfo &info)
{
    if (t.ordinal == 0)
        return;
    logLine("= " + std::to_string(info.exit.rval) + " " + std::to_string(t.ordinal) + " " + t.key);
    if (!g_snapshots.empty() && t.opens && info.exit.rval >= 0)
        logLine("OPENED " + identity(fdLink(tid, uint64_t(info.exit.rval)), true));
    t.ordinal = 0;
}

// Seizes every thread of `pid`, again until no new one has come meanwhile.
bool seizeAll(pid_t pid)
{
    for (bool more = true; more;) {
        more = false;
        const std::string dir = "/proc/" + std::to_string(pid) + "/task";
        DIR *d = ::opendir(dir.c_str());
        if (!d)
            return false;
        while (dirent *e = ::readdir(d)) {
            const pid_t tid = pid_t(std::atoi(e->d_name));
            if (tid <= 0 || g_tracees.count(tid))
                continue;
            if (::ptrace(PTRACE_SEIZE, tid, nullptr, reinterpret_cast<void *>(long(kOptions))) != 0)
                continue;  // a thread that ended meanwhile
            ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
            g_tracees[tid].process = pid;
            g_pending.insert(tid);
            more = true;
        }
        ::closedir(d);
    }
    return !g_tracees.empty();
}

pid_t startTraced(char **argv)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execvp(argv[0], argv);
        std::fprintf(stderr, "vx_killat: cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return -1;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(long(kOptions)));
    g_tracees[child].process = child;
    g_tracees[child].fresh = false;
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    return child;
}

bool isStopSignal(int sig)
{
    return sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
}

int traceUntilEnd(pid_t main)
{
    int mainStatus = 0;
    while (!g_tracees.empty()) {
        int status = 0;
        const pid_t tid = ::waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == main)
                mainStatus = status;
            g_tracees.erase(tid);
            settled(tid);
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        settled(tid);
        auto found = g_tracees.find(tid);
        if (found == g_tracees.end()) {
            // A thread or process started by a traced one, attached by the kernel.
            found = g_tracees.emplace(tid, Tracee{}).first;
            found->second.process = processOf(tid);
        }
        Tracee &t = found->second;
        const int sig = WSTOPSIG(status);
        const int event = (status >> 16) & 0xff;
        int deliver = 0;
        if (sig == (SIGTRAP | 0x80)) {
            SyscallInfo info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void *>(sizeof info), &info) > 0) {
                if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
                    onEntry(tid, t, info);
                else if (info.op == PTRACE_SYSCALL_INFO_EXIT)
                    onExit(tid, t, info);
            }
        } else if (event == PTRACE_EVENT_STOP) {
            if (isStopSignal(sig)) {
                ::ptrace(PTRACE_LISTEN, tid, nullptr, nullptr);
                continue;
            }
        } else if (event == PTRACE_EVENT_EXEC) {
            // The thread that ran exec now carries the process's id, and is its one thread.
            t.process = processOf(tid);
            const std::string exe = readLink("/proc/" + std::to_string(tid) + "/exe");
            const std::string program = exe.substr(exe.rfind('/') + 1);
            if (std::find(g_leave.begin(), g_leave.end(), program) != g_leave.end()) {
                ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
                g_tracees.erase(tid);
                continue;
            }
        } else if (event == 0) {
            // A signal on its way: the first stop of a process attached by the kernel is its own.
            deliver = (t.fresh && sig == SIGSTOP) ? 0 : sig;
        }
        t.fresh = false;
        if (g_killed)
            deliver = 0;
        ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void *>(long(deliver)));
    }
    logLine("ended");
    if (WIFEXITED(mainStatus))
        return WEXITSTATUS(mainStatus);
    return 0;
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: vx_killat --log FILE --under DIR... [--mask REGEX]... [--leave NAME]... "
                         "[--sized yes] [--kill KEY --nth N] [--snapshots DIR] (--pid PID | -- PROGRAM ARGS...)\n");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    std::string log;
    pid_t pid = 0;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (i + 1 >= argc)
            usage();
        const std::string value = argv[++i];
        if (arg == "--log")
            log = value;
        else if (arg == "--under")
            g_folders.push_back(normalised(value));
        else if (arg == "--mask")
            g_masks.emplace_back(value);
        else if (arg == "--sized")
            g_sized = value == "yes";
        else if (arg == "--leave")
            g_leave.push_back(value);
        else if (arg == "--kill")
            g_killKey = value;
        else if (arg == "--nth")
            g_killAt = std::atol(value.c_str());
        else if (arg == "--snapshots")
            g_snapshots = value;
        else if (arg == "--pid")
            pid = pid_t(std::atoi(value.c_str()));
        else
            usage();
    }
    if (log.empty() || g_folders.empty() || (pid == 0) == (i + 1 >= argc))
        usage();
    // The made-up parts of names every save uses: a file without a name, a temporary one.
    g_masks.insert(g_masks.begin(), std::regex(R"((\.vxtmp-)[A-Za-z0-9]{6}(?=$|/| ))"));
    g_masks.insert(g_masks.begin(), std::regex(R"((#)[0-9]+(?= \(deleted\)$))"));
    g_log = std::fopen(log.c_str(), "w");
    if (!g_log) {
        std::fprintf(stderr, "vx_killat: cannot write %s: %s\n", log.c_str(), std::strerror(errno));
        return 2;
    }
    // A request to end is passed on to the program traced: the tracer ends with it.
    struct sigaction pass = {};
    pass.sa_handler = [](int sig) {
        if (g_main > 0)
            ::kill(g_main, sig);
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &pass, nullptr);
    pid_t main = pid;
    g_main = pid;
    if (pid != 0) {
        if (!seizeAll(pid)) {
            std::fprintf(stderr, "vx_killat: cannot trace %d: %s\n", int(pid), std::strerror(errno));
            return 2;
        }
    } else {
        main = startTraced(argv + i + 1);
        g_main = main;
        if (main < 0) {
            std::fprintf(stderr, "vx_killat: cannot start %s\n", argv[i + 1]);
            return 2;
        }
        settled(main);
    }
    return traceUntilEnd(main);
}
