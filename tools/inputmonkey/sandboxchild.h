#pragma once

// The program under test, started in a mount namespace where the whole file system is read-only
// except its sandbox folder (and /dev/shm, which the web engine needs): whatever random input
// makes it do (a file dialog deleting or overwriting, a menu clearing a folder), it can write
// only there. Its standard error passes through the driver, which looks in it for the
// sanitizers' reports. The driver is the subreaper of everything the program starts: a process
// that leaves the program's group (a detached start) still comes back to the driver as an
// orphan, so that no run leaves a process of its program behind.
#include <string>
#include <sys/types.h>
#include <vector>

class SandboxChild
{
public:
    // Starts `argv` in `sandbox` (also its working folder); false with `error` set when it cannot.
    // argv[0] without a slash is found on PATH; with one, it is taken from the sandbox.
    bool start(const std::vector<std::string> &argv, const std::string &sandbox, std::string &error);

    // Passes on what the program wrote to its standard error; true while it runs. Once it has
    // ended, `status` is waitpid's.
    bool poll();
    pid_t pid() const { return m_pid; }
    int status() const { return m_status; }
    // The first line of a sanitizer report, empty when there is none.
    const std::string &sanitizerReport() const { return m_report; }

    // Asks it to end (SIGTERM).
    void terminate();
    // Ends whatever is left of its process group.
    void killGroup();

    // The processes the program started that live on after it, outside its process group (a
    // program started detached, in a session of its own, as the launcher starts the others):
    // the driver takes them in as they lose their parent, asks each to end (SIGTERM) and waits
    // up to `termLimit` seconds, then kills what is left, and its children. What ended is told in
    // `ended`; the return value names each one that had to be killed (left behind), empty when
    // none had to be.
    std::string endLeftBehind(double termLimit, std::vector<std::string> &ended);

private:
    void readError();

    pid_t m_pid = -1;
    int m_status = 0;
    int m_errorPipe = -1;
    std::string m_line;
    std::string m_report;
};
