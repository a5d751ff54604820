#pragma once

#include <QStringList>

#include <sys/types.h>

#include <vector>

// The processes this program started itself and still holds, and theirs in turn: the web engine's
// helpers (its zygote, the renderers the zygote forks, the GPU process), a zip under way. A program
// started detached (the launcher's modules, the map programs the viewer opens) is nobody's child
// and is never among them.
//
// The web engine ends its helpers when the application object goes, but it does not wait for them:
// each helper ends by itself once it sees the browser process gone, which a busy machine may delay
// for many seconds, and a zygote's renderer is no child of the program at all. ending them here
// makes the program's end the end of everything it started, however busy the machine.
class ChildProcesses
{
public:
    // The live descendants of this process, children first, each with its command name.
    struct Process
    {
        pid_t pid = 0;
        QString name;
    };
    static std::vector<Process> descendants();

    // Asks every descendant to end (SIGTERM), waits up to `graceMs` for them to go, kills what is
    // left with its own descendants (SIGKILL) and reaps this process's children. Returns "NAME
    // (PID)" of each one that had to be killed; empty when all ended when asked or none was there.
    // Needs no event loop.
    static constexpr int kGraceMs = 5000;
    static QStringList end(int graceMs = kGraceMs);
};
