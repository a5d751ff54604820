// vx_inputmonkey: gives one GUI program bounded random input through XTEST and fails when the
// program crashes, prints a sanitizer report, or stops answering.
//
//   vx_inputmonkey --sandbox DIR [--seed N] [--duration S] [--rate N] [--area X,Y,W,H]
//                  [--log FILE] [--ping-limit S] [--term-limit S] [--ready FILE:TEXT]
//                  [--first-keys K1,K2] [--restart] -- PROGRAM [ARGUMENTS]
//
// PROGRAM is found on PATH when its name holds no slash ("sh"); a relative path with a slash is
// taken from DIR. The program runs in DIR (its working folder) with every other folder read-only. Input comes
// in bursts at about N actions a second (keys alone or with Shift, Ctrl or Alt, clicks, double
// clicks, drags, wheel turns, window resizes) at the top-level windows inside the area, from a
// generator seeded with N: the same seed makes the same choices, though where they land
// depends on the windows there at the time. Every action is logged with its time. Once a
// second each window is pinged (_NET_WM_PING, answered by the program's event loop): a window
// silent past the ping limit is a program that stopped answering. Keys never close a window
// through a window manager (there is none, and Alt+F4 is not sent), but a program may well end
// itself (Escape, a menu's Exit): an exit with code 0 is a way out, not a fault, and with
// --restart the program is started again while time is left. At the end it is sent SIGTERM: it
// must end by itself without a crash, or, when it holds on past the term limit, keep answering
// pings (it asks something, such as whether to save a change: noted, and it is killed). Every
// process the program started that lives on after it (one started detached leaves the program's
// process group) is then asked to end (SIGTERM); one still running after the term limit is killed
// and is a finding: nothing a run started outlives it.
//
// Exit code 0: nothing found; 1: a finding, told on standard error with the seed and a command
// line that runs it again; 2: wrong arguments or no X server.
#include "inputsession.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void usage(const std::string &why)
{
    std::fprintf(stderr,
                 "vx_inputmonkey: %s\n"
                 "usage: vx_inputmonkey --sandbox DIR [--seed N] [--duration S] [--rate N] [--area X,Y,W,H] [--log FILE]\n"
                 "       [--ping-limit S] [--term-limit S] [--ready FILE:TEXT] [--ready-limit S] [--first-keys K1,K2]\n"
                 "       [--restart] -- PROGRAM [ARGUMENTS]\n"
                 "PROGRAM is looked for on PATH when its name holds no slash; it runs in the sandbox folder.\n",
                 why.c_str());
    std::exit(2);
}

double number(const std::string &option, const char *text)
{
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (!end || *end || !(v > 0))
        usage(option + " takes a positive number");
    return v;
}

InputOptions parse(int argc, char **argv)
{
    InputOptions o;
    int i = 1;
    auto value = [&](const std::string &option) -> const char * {
        if (i + 1 >= argc)
            usage(option + " takes a value");
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            for (++i; i < argc; ++i)
                o.program.emplace_back(argv[i]);
            break;
        }
        if (a == "--seed") {
            char *end = nullptr;
            const char *text = value(a);
            o.seed = std::strtoull(text, &end, 10);
            if (!end || *end || !*text)
                usage("--seed takes a non-negative integer");
            o.seedGiven = true;
        } else if (a == "--duration") {
            o.duration = number(a, value(a));
        } else if (a == "--rate") {
            o.rate = number(a, value(a));
        } else if (a == "--ping-limit") {
            o.pingLimit = number(a, value(a));
        } else if (a == "--term-limit") {
            o.termLimit = number(a, value(a));
        } else if (a == "--ready-limit") {
            o.readyLimit = number(a, value(a));
        } else if (a == "--area") {
            if (std::sscanf(value(a), "%d,%d,%d,%d", &o.areaX, &o.areaY, &o.areaWidth, &o.areaHeight) != 4
                || o.areaWidth <= 0 || o.areaHeight <= 0)
                usage("--area takes X,Y,WIDTH,HEIGHT");
        } else if (a == "--sandbox") {
            o.sandbox = value(a);
        } else if (a == "--log") {
            o.log = value(a);
        } else if (a == "--ready") {
            const std::string v = value(a);
            const size_t colon = v.find(':');
            if (colon == std::string::npos || colon == 0)
                usage("--ready takes FILE:TEXT");
            o.readyFile = v.substr(0, colon);
            o.readyText = v.substr(colon + 1);
        } else if (a == "--first-keys") {
            std::stringstream list(value(a));
            for (std::string k; std::getline(list, k, ',');)
                if (!k.empty())
                    o.firstKeys.push_back(k);
        } else if (a == "--restart") {
            o.restart = true;
        } else {
            usage("unknown option " + a);
        }
    }
    if (o.program.empty())
        usage("no program after --");
    struct stat st;
    char resolved[PATH_MAX];
    if (o.sandbox.empty() || ::stat(o.sandbox.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !::realpath(o.sandbox.c_str(), resolved))
        usage("--sandbox must name an existing folder");
    o.sandbox = resolved;
    if (o.sandbox == "/")
        usage("the sandbox cannot be the root folder");
    if (!o.seedGiven)
        o.seed = uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000u;
    return o;
}


// The threads' stacks of a program that stopped answering, when gdb is there to read them.
void printStacks(pid_t pid)
{
    if (pid <= 0 || ::access("/usr/bin/gdb", X_OK) != 0)
        return;
    const std::string command = "/usr/bin/gdb -p " + std::to_string(pid)
                                + " -batch -nx -ex 'thread apply all bt 30' </dev/null 2>/dev/null | grep -E '^(#|Thread)' >&2";
    [[maybe_unused]] const int rc = std::system(command.c_str());
}

// The stacks of a program that crashed, from the core the kernel left in its working folder
// (when the kernel writes cores to a plain file name and gdb is there); the core is removed.
void printCrashStacks(const std::string &program, const std::string &sandbox, pid_t pid)
{
    std::ifstream patternFile("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(patternFile, pattern);
    if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos || ::access("/usr/bin/gdb", X_OK) != 0)
        return;
    for (const std::string &name : {std::string("core.") + std::to_string(pid), std::string("core")}) {
        const std::string core = sandbox + "/" + name;
        if (::access(core.c_str(), R_OK) != 0)
            continue;
        std::fprintf(stderr, "vx_inputmonkey: the stacks at the crash:\n");
        std::fflush(stderr);
        const std::string command = "/usr/bin/gdb -batch -nx -ex 'thread apply all bt 40' '" + program + "' '" + core
                                    + "' </dev/null 2>/dev/null | grep -E '^(#|Thread)' >&2";
        [[maybe_unused]] const int rc = std::system(command.c_str());
        ::unlink(core.c_str());
        return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const InputOptions options = parse(argc, argv);
    XDisplay display;
    std::string error;
    if (!display.open(error)) {
        std::fprintf(stderr, "vx_inputmonkey: %s\n", error.c_str());
        return 2;
    }
    SandboxChild child;
    InputSession monkey(options, display, child);
    std::string finding = monkey.run();
    if (!finding.empty() && finding.rfind("stopped answering", 0) == 0)
        printStacks(child.pid());
    const pid_t ended = -child.pid();
    child.killGroup();
    if (!finding.empty() && finding.rfind("crashed", 0) == 0)
        printCrashStacks(options.program[0], options.sandbox, ended);
    // What the program started lives on only as long as the run: asked to end, or killed and
    // counted when it stays.
    std::vector<std::string> endedAfter;
    const std::string leftBehind = child.endLeftBehind(options.termLimit, endedAfter);
    for (const std::string &process : endedAfter)
        std::fprintf(stderr, "vx_inputmonkey: note: %s, started by the program, ended on SIGTERM after it\n", process.c_str());
    if (finding.empty())
        finding = leftBehind;
    else if (!leftBehind.empty())
        std::fprintf(stderr, "vx_inputmonkey: also %s\n", leftBehind.c_str());
    std::string replay;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) {
            ++i;
            continue;
        }
        replay += (i ? " '" : "'") + a + "'";
        if (i == 0)
            replay += " --seed " + std::to_string(options.seed);
    }
    const std::string program = options.program[0].substr(options.program[0].rfind('/') + 1);
    if (!finding.empty()) {
        std::fprintf(stderr, "vx_inputmonkey: FAILED %s seed %llu: %s\nvx_inputmonkey: the last actions:\n", program.c_str(),
                     static_cast<unsigned long long>(options.seed), finding.c_str());
        for (const std::string &line : monkey.recent())
            std::fprintf(stderr, "  %s\n", line.c_str());
        std::fprintf(stderr, "vx_inputmonkey: again with: %s\n", replay.c_str());
        return 1;
    }
    if (!monkey.lateEnd().empty())
        std::fprintf(stderr, "vx_inputmonkey: note: %s\n", monkey.lateEnd().c_str());
    std::fprintf(stderr, "vx_inputmonkey: passed %s seed %llu: %d actions, %d restarts\n", program.c_str(),
                 static_cast<unsigned long long>(options.seed), monkey.actions(), monkey.restarts());
    return 0;
}
