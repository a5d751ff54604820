#pragma once

// Has the kernel kill this process at a chosen system call, before the call does anything: a
// kill that lands at an exact point of a program (the rename of a copy, the first file of a
// recording) with no hook in the program itself. Nothing of the program runs after it (no
// handler, no destructor, no buffered write), as after SIGKILL; the status shows SIGSYS.
//
// A seccomp filter, which the process's children inherit across exec: install it in a child
// between fork and exec (QProcess::setChildProcessModifier) to kill a program of the build at
// its first such call, or in a running test driver (every thread at once) right before the step.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <cstddef>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace KillAtCall {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "the audit architecture of this machine is needed here"
#endif

// A system call that kills; with `flagsArgument` >= 0 only when that argument (the open flags)
// holds one of `flags`.
struct Call
{
    long number;
    int flagsArgument = -1;
    unsigned flags = 0;
};

// The first rename of any form.
inline std::vector<Call> renames()
{
    std::vector<Call> calls;
#ifdef __NR_rename
    calls.push_back({__NR_rename});
#endif
    calls.push_back({__NR_renameat});
#ifdef __NR_renameat2
    calls.push_back({__NR_renameat2});
#endif
    return calls;
}

// The first file made: an open that creates a name (O_CREAT) or a file without one (O_TMPFILE).
inline std::vector<Call> fileCreations()
{
    constexpr unsigned creating = O_CREAT | __O_TMPFILE;
    std::vector<Call> calls;
#ifdef __NR_open
    calls.push_back({__NR_open, 1, creating});
#endif
#ifdef __NR_creat
    calls.push_back({__NR_creat});
#endif
    calls.push_back({__NR_openat, 2, creating});
    return calls;
}

// Installs the filter; false when the system refuses it. `allThreads` for a process that runs
// threads already. Allocates nothing, so that a child between fork and exec may call it (the
// vector is built before the fork).
inline bool install(const std::vector<Call> &calls, bool allThreads)
{
    // A killed process leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    constexpr unsigned archAt = offsetof(seccomp_data, arch);
    constexpr unsigned numberAt = offsetof(seccomp_data, nr);
    constexpr size_t kMostCalls = 12;
    if (calls.size() > kMostCalls)
        return false;
    sock_filter program[4 + 5 * kMostCalls];
    unsigned short n = 0;
    program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, archAt);
    program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0);
    program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    for (const Call &call : calls) {
        // Each call a block: the number compared, then the flags when they count; a block that
        // does not match jumps to the next one's start.
        program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, numberAt);
        if (call.flagsArgument < 0) {
            program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call.number), 0, 1);
            program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
            continue;
        }
        // The argument's low 32 bits, where the flags are.
        const unsigned argumentAt = unsigned(offsetof(seccomp_data, args) + 8 * size_t(call.flagsArgument))
            + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
        program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call.number), 0, 3);
        program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argumentAt);
        program[n++] = BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, call.flags, 0, 1);
        program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    }
    program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const sock_fprog filter{n, program};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, allThreads ? SECCOMP_FILTER_FLAG_TSYNC : 0, &filter) == 0;
}

} // namespace KillAtCall
