#pragma once

// A helper process a test starts (a stub server, a simulator, the program under test) ends with
// the test, also when the test fails, is ended by its time limit or crashes: the kernel kills it
// as the test goes (PR_SET_PDEATHSIG), where an object's destructor never runs. The kernel looks
// at the thread that started the child: start it from the test's main thread.
#include <QProcess>

#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <unistd.h>

// Set before process.start(); `more` runs in the child after it (a limit the test sets, say).
inline void endWithTest(QProcess &process, std::function<void()> more = {})
{
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test, more = std::move(more)] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test went between the fork and the call: nobody would end this child.
        if (::getppid() != test)
            ::_exit(127);
        if (more)
            more();
    });
}
