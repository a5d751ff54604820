/*
 * Drives a program with random keys, clicks, drags, wheel turns and window resizes, and reports
 * the first sign that it crashed, hung or failed. run() starts the program, waits until it is
 * ready, sends bursts of input until the time is up, then asks it to end with SIGTERM and judges
 * how it went. Findings travel as strings, with an empty one meaning that nothing was found.
 * Pauses go through wait(), which keeps polling the child and pinging its windows; a missed ping
 * lands in m_silence, which run() checks between actions.
 */
#include "inputsession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <thread>

using Clock = XDisplay::Clock;

// Stands outside the unnamed namespace because member functions of InputSession name it in their
// signatures. The weight is a share of the total and not a percentage: 8 comes up twice as often
// as 4.
struct Key
{
    const char *name;
    uint32_t keysym;
    int weight;
};

namespace {

Clock::time_point after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Keys the suite's programs act on weigh more: Escape, Return, the function keys and arrows.
const Key kKeys[] = {
    {"Escape", 0xff1b, 8}, {"Return", 0xff0d, 8}, {"Tab", 0xff09, 4}, {"space", 0x20, 4}, {"BackSpace", 0xff08, 2},
    {"Delete", 0xffff, 2}, {"Insert", 0xff63, 1}, {"Home", 0xff50, 2}, {"End", 0xff57, 2}, {"Prior", 0xff55, 2},
    {"Next", 0xff56, 2}, {"Left", 0xff51, 4}, {"Right", 0xff53, 4}, {"Up", 0xff52, 4}, {"Down", 0xff54, 4},
    {"F1", 0xffbe, 4}, {"F2", 0xffbf, 4}, {"F3", 0xffc0, 4}, {"F4", 0xffc1, 4}, {"F5", 0xffc2, 4},
    {"F6", 0xffc3, 4}, {"F7", 0xffc4, 4}, {"F8", 0xffc5, 4}, {"F9", 0xffc6, 4}, {"F10", 0xffc7, 4},
    {"F11", 0xffc8, 4}, {"F12", 0xffc9, 4}, {"KP_Add", 0xffab, 1}, {"KP_Subtract", 0xffad, 1},
    {"KP_Enter", 0xff8d, 1}, {"minus", 0x2d, 1}, {"equal", 0x3d, 1}, {"period", 0x2e, 1}, {"0", 0x30, 1},
    {"1", 0x31, 1}, {"2", 0x32, 1}, {"3", 0x33, 1}, {"5", 0x35, 1}, {"9", 0x39, 1}, {"a", 0x61, 1},
    {"c", 0x63, 1}, {"d", 0x64, 1}, {"e", 0x65, 1}, {"f", 0x66, 1}, {"g", 0x67, 1}, {"h", 0x68, 1},
    {"l", 0x6c, 1}, {"m", 0x6d, 1}, {"n", 0x6e, 1}, {"o", 0x6f, 1}, {"p", 0x70, 1}, {"q", 0x71, 1},
    {"r", 0x72, 1}, {"s", 0x73, 1}, {"t", 0x74, 1}, {"v", 0x76, 2}, {"w", 0x77, 1}, {"x", 0x78, 1},
    {"y", 0x79, 1}, {"z", 0x7a, 1},
};

// Has no weight, unlike Key: keyAction() picks modifiers by fixed odds.
struct Modifier
{
    const char *name;
    uint32_t keysym;
};
const Modifier kShift{"Shift", 0xffe1};
const Modifier kControl{"Ctrl", 0xffe3};
const Modifier kAlt{"Alt", 0xffe9};


std::string signalName(int signalNumber)
{
    // Gives the name without its "SIG", such as "SEGV" for 11, or null for a number it doesn't
    // know; the number itself is then shown.
    const char *name = ::sigabbrev_np(signalNumber);
    return name ? std::string("SIG") + name : std::to_string(signalNumber);
}

} // namespace

InputSession::InputSession(const InputOptions &options, XDisplay &display, SandboxChild &child)
    : m_options(options), m_display(display), m_child(child), m_random(options.seed), m_start(XDisplay::Clock::now())
{
    if (!options.log.empty())
        m_log.open(options.log, std::ios::out | std::ios::trunc);
    // A width of 0 selects the whole screen and also replaces any height that was given.
    if (m_options.areaWidth == 0) {
        m_options.areaWidth = display.screenWidth();
        m_options.areaHeight = display.screenHeight();
    }
    // keyAction() draws from 0 to this total - 1, so it has to be the exact sum of the weights.
    int total = 0;
    for (const Key &k : kKeys)
        total += k.weight;
    m_keyWeightTotal = total;
}

void InputSession::note(const std::string &text)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9.3f ", elapsed());
    const std::string line = stamp + text;
    // Flushed line by line, so that the log is complete up to the last action even if this process
    // is killed.
    if (m_log.is_open())
        m_log << line << '\n' << std::flush;
    m_recent.push_back(line);
    // m_recent keeps the last 20 lines, whether or not a log file is open.
    if (m_recent.size() > 20)
        m_recent.pop_front();
}

void InputSession::wait(int ms)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    // Runs at least once, so even wait(0) polls the child and looks at the pings. It does not
    // return early when the child ends or falls silent; callers have to check for that afterwards.
    do {
        m_child.poll();
        pingWhenDue();
        // Slices of at most 10 ms keep polling and pings going during long waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    } while (Clock::now() < end);
}

void InputSession::pingWhenDue()
{
    // Incoming events are drained on every call, but pings go out at most once a second.
    m_display.drain();
    if (Clock::now() < m_nextPing)
        return;
    m_nextPing = Clock::now() + std::chrono::seconds(1);
    for (const XDisplay::Silence &s : m_display.ping(m_options.pingLimit)) {
        // The first silence is kept and later ones are dropped, until run() clears m_silence
        // before the shutdown phase.
        if (!m_silence.empty())
            break;
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", s.window.id);
        // run() cuts off the leading "stopped answering" to reword this message after SIGTERM, so
        // the two texts must change together.
        m_silence = std::string("stopped answering: window ") + id + " '" + s.title + "' of process " + std::to_string(s.window.pid)
                    + " has not answered a ping for " + std::to_string(int(s.seconds)) + " s";
    }
}

std::string InputSession::startProgram()
{
    std::string error;
    // An empty result means success. The program list must not be empty, as its first entry is
    // read for the log.
    if (!m_child.start(m_options.program, m_options.sandbox, error))
        return error;
    note("started " + m_options.program[0] + " as process " + std::to_string(m_child.pid()));
    return {};
}

std::string InputSession::judgeEnd(bool terminated)
{
    // Comes before the exit status, because a sanitizer usually also ends the program with an
    // error code or a signal, and its report says more than either.
    if (!m_child.sanitizerReport().empty())
        return "sanitizer report: " + m_child.sanitizerReport();
    const int status = m_child.status();
    // The status is meaningful once poll() has returned false. Without `terminated`, a death by
    // SIGTERM counts as a crash too, since this session did not send the signal.
    if (WIFSIGNALED(status)) {
        // A program without a handler of its own ends by the default action of the SIGTERM sent.
        if (terminated && WTERMSIG(status) == SIGTERM)
            return {};
        return "crashed: killed by " + signalName(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core dumped)" : "");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "ended with exit code " + std::to_string(WEXITSTATUS(status));
    return {};
}

bool InputSession::waitUntilReady(std::string &finding)
{
    // With no ready file configured, the program counts as ready as soon as it has started.
    if (m_options.readyFile.empty())
        return true;
    // A relative path is taken from the sandbox folder.
    const std::string path = m_options.readyFile[0] == '/' ? m_options.readyFile : m_options.sandbox + "/" + m_options.readyFile;
    const Clock::time_point end = after(m_options.readyLimit);
    while (Clock::now() < end) {
        if (!m_child.poll()) {
            // Ending this early is a finding even with exit code 0, for which judgeEnd() returns
            // an empty string.
            finding = judgeEnd(false);
            if (finding.empty())
                finding = "ended before it was ready";
            return false;
        }
        // Reopened and read whole on each round, since the program may still be writing it. A file
        // that doesn't exist yet reads as empty text.
        std::ifstream file(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.find(m_options.readyText) != std::string::npos) {
            note("ready: " + m_options.readyText);
            return true;
        }
        // A missed ping during this wait is stored in m_silence but not looked at here; run()
        // reports it once its main loop starts.
        wait(100);
    }
    finding = "not ready within " + std::to_string(int(m_options.readyLimit)) + " s: no '" + m_options.readyText + "' in " + path;
    return false;
}

// The match is exact and case-sensitive. An unknown name gives null, and run() then skips that
// first key.
const Key *InputSession::findKey(const std::string &name) const
{
    for (const Key &k : kKeys)
        if (name == k.name)
            return &k;
    return nullptr;
}

void InputSession::tap(const Key &key, int holdMs)
{
    // 0 means that the keyboard map has no key for this symbol, and nothing is sent.
    const uint8_t code = m_display.keycode(key.keysym);
    if (!code)
        return;
    m_display.key(code, true);
    m_keysDown.push_back(code);
    // Sends the press before the wait; left in the buffer, it could reach the server together with
    // the release and the hold time would be lost.
    m_display.flush();
    wait(holdMs);
    m_display.key(code, false);
    // Removes this key's own code: a modifier pushed by keyAction() lies below it, and nothing is
    // pushed during the wait.
    m_keysDown.pop_back();
    m_display.flush();
}

void InputSession::keyAction()
{
    // Walks down the table, subtracting weights until the draw fits. A draw of 17 passes Escape
    // (8, leaving 9) and Return (8, leaving 1) and stops at Tab, as 1 < 4.
    int pick = uniform(0, m_keyWeightTotal - 1);
    const Key *key = &kKeys[0];
    for (const Key &k : kKeys) {
        if (pick < k.weight) {
            key = &k;
            break;
        }
        pick -= k.weight;
    }
    const Modifier *modifier = nullptr;
    // One draw decides: 10% Shift, 8% Ctrl, 4% Alt, otherwise none. F4 gets no modifier where Alt
    // would have been picked, as Alt+F4 commonly closes the window.
    const double m = real(0, 1);
    if (m < 0.10)
        modifier = &kShift;
    else if (m < 0.18)
        modifier = &kControl;
    else if (m < 0.22 && std::strcmp(key->name, "F4") != 0)  // never Alt+F4
        modifier = &kAlt;
    // Now and then a key held past the server's auto-repeat delay.
    const bool held = chance(0.04);
    const int holdMs = held ? uniform(700, 1600) : uniform(15, 80);
    note(std::string(held ? "hold " : "key ") + (modifier ? std::string(modifier->name) + "+" : std::string()) + key->name
         + (held ? " " + std::to_string(holdMs) + " ms" : std::string()));
    // If the modifier has no key code, the key is tapped without it.
    uint8_t modifierCode = modifier ? m_display.keycode(modifier->keysym) : 0;
    if (modifierCode) {
        m_display.key(modifierCode, true);
        m_keysDown.push_back(modifierCode);
    }
    tap(*key, holdMs);
    // Released after the key, in reverse order of pressing, so the modifier covers the whole tap
    // and pop_back() takes off the right code.
    if (modifierCode) {
        m_display.key(modifierCode, false);
        m_keysDown.pop_back();
        m_display.flush();
    }
}

// A point for the pointer: mostly inside the topmost window, else inside another one, now and
// then anywhere in the area; always inside the area.
void InputSession::point(int &x, int &y)
{
    const int ax = m_options.areaX, ay = m_options.areaY, aw = m_options.areaWidth, ah = m_options.areaHeight;
    std::vector<XDisplay::Window> windows = m_display.topLevels();
    int left = ax, top = ay, right = ax + aw - 1, bottom = ay + ah - 1;
    // One time in ten, or with no windows open, the whole area stays the target.
    if (!windows.empty() && !chance(0.1)) {
        // The last window in the list is the topmost. The second branch draws from all windows, so
        // it can pick the topmost one too.
        const XDisplay::Window &w = chance(0.6) ? windows.back() : windows[size_t(uniform(0, int(windows.size()) - 1))];
        left = std::max(left, w.x);
        top = std::max(top, w.y);
        right = std::min(right, w.x + w.width - 1);
        bottom = std::min(bottom, w.y + w.height - 1);
        // The window lies wholly outside the area, which leaves an empty range, so fall back to
        // the whole area. A partly covered window is just clipped: with an area 800 wide, a window
        // at x = 700 that is 300 wide leaves 700 to 799.
        if (left > right || top > bottom) {
            left = ax, top = ay, right = ax + aw - 1, bottom = ay + ah - 1;
        }
    }
    x = uniform(left, right);
    y = uniform(top, bottom);
}

void InputSession::clickAction()
{
    int x, y;
    point(x, y);
    const double b = real(0, 1);
    // X numbers the buttons 1 left, 2 middle, 3 right; the odds are 75%, 5% and 20%.
    const int button = b < 0.75 ? 1 : b < 0.95 ? 3 : 2;
    const int clicks = chance(0.12) ? 2 : 1;
    note("click " + std::to_string(button) + (clicks == 2 ? " double" : "") + " at " + std::to_string(x) + "," + std::to_string(y));
    m_display.motion(x, y);
    for (int c = 0; c < clicks; ++c) {
        m_display.button(button, true);
        m_buttonsDown.push_back(button);
        m_display.flush();
        wait(uniform(10, 60));
        m_display.button(button, false);
        m_buttonsDown.pop_back();
        m_display.flush();
        // The gap between the two clicks is kept short, so that toolkits take them as a double
        // click.
        if (c + 1 < clicks)
            wait(uniform(20, 60));
    }
}

void InputSession::dragAction()
{
    int x0, y0, x1, y1;
    point(x0, y0);
    point(x1, y1);
    const int button = chance(0.85) ? 1 : 3;
    const int steps = uniform(3, 10);
    note("drag " + std::to_string(button) + " from " + std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1)
         + "," + std::to_string(y1));
    m_display.motion(x0, y0);
    m_display.button(button, true);
    m_buttonsDown.push_back(button);
    m_display.flush();
    for (int s = 1; s <= steps; ++s) {
        wait(uniform(15, 50));
        // Multiplies before dividing, so integer steps stay even and the last one lands exactly on
        // the end point: from 100 to 110 in 4 steps gives 102, 105, 107, 110.
        m_display.motion(x0 + (x1 - x0) * s / steps, y0 + (y1 - y0) * s / steps);
        m_display.flush();
    }
    m_display.button(button, false);
    m_buttonsDown.pop_back();
    m_display.flush();
}

void InputSession::wheelAction()
{
    int x, y;
    point(x, y);
    // In X a wheel notch is a button click: 4 and 5 scroll vertically, 6 and 7 horizontally.
    const int button = chance(0.85) ? uniform(4, 5) : uniform(6, 7);
    const int turns = uniform(1, 6);
    note("wheel " + std::to_string(button) + " x" + std::to_string(turns) + " at " + std::to_string(x) + "," + std::to_string(y));
    m_display.motion(x, y);
    for (int t = 0; t < turns; ++t) {
        // Press and release follow each other without a wait, so the button needs no entry in
        // m_buttonsDown.
        m_display.button(button, true);
        m_display.button(button, false);
    }
    m_display.flush();
}

void InputSession::resizeAction()
{
    std::vector<XDisplay::Window> windows = m_display.topLevels();
    // Override-redirect windows, such as menus and tooltips, bypass the window manager and are not
    // resized by a user.
    windows.erase(std::remove_if(windows.begin(), windows.end(), [](const XDisplay::Window &w) { return w.overrideRedirect; }),
                  windows.end());
    // With nothing to resize, a click takes the place of the action.
    if (windows.empty())
        return clickAction();
    const XDisplay::Window &w = windows[size_t(uniform(0, int(windows.size()) - 1))];
    // The inner max keeps the range valid on a screen narrower than 120 pixels.
    const int width = uniform(120, std::max(120, m_display.screenWidth()));
    const int height = uniform(90, std::max(90, m_display.screenHeight()));
    const bool move = chance(0.3);
    // A moved window still fits on the screen: at 1280 wide, a window of 1000 gets an x from 0 to
    // 280. Otherwise it keeps its position.
    const int x = move ? uniform(0, std::max(0, m_display.screenWidth() - width)) : w.x;
    const int y = move ? uniform(0, std::max(0, m_display.screenHeight() - height)) : w.y;
    char id[16];
    std::snprintf(id, sizeof id, "0x%x", w.id);
    note(std::string("resize ") + id + " '" + m_display.title(w.id) + "' to " + std::to_string(width) + "x" + std::to_string(height)
         + (move ? " at " + std::to_string(x) + "," + std::to_string(y) : std::string()));
    m_display.resize(w.id, x, y, width, height, move);
    m_display.flush();
}

// Releases what the two lists still hold and empties them, so a second call sends no further
// releases.
void InputSession::releaseAll()
{
    for (uint8_t code : m_keysDown)
        m_display.key(code, false);
    for (int button : m_buttonsDown)
        m_display.button(button, false);
    m_keysDown.clear();
    m_buttonsDown.clear();
    m_display.flush();
}

std::string InputSession::run()
{
    char head[160];
    std::snprintf(head, sizeof head, "seed %llu, %d s at %d actions/s in bursts, area %d,%d %dx%d",
                  static_cast<unsigned long long>(m_options.seed), int(m_options.duration), int(m_options.rate), m_options.areaX,
                  m_options.areaY, m_options.areaWidth, m_options.areaHeight);
    note(head);
    std::string finding = startProgram();
    if (!finding.empty())
        return finding;
    if (!waitUntilReady(finding))
        return finding;
    for (const std::string &name : m_options.firstKeys)
        if (const Key *k = findKey(name)) {
            note("first key " + name);
            tap(*k, 40);
            wait(300);
        }

    // The clock starts after the program is ready and the first keys are sent, so a slow start
    // doesn't shorten the test.
    const Clock::time_point end = after(m_options.duration);
    Clock::time_point burstEnd = after(real(0.5, 3.0));
    while (Clock::now() < end) {
        if (!m_child.poll()) {
            finding = judgeEnd(false);
            if (!finding.empty())
                return finding;
            note("the program ended by itself with code 0");
            // Other processes of the program's group may outlive it, and are ended before a new
            // start.
            m_child.killGroup();
            // With under a second left a restart isn't worth it, and the session ends with no
            // finding.
            if (!m_options.restart || std::chrono::duration<double>(end - Clock::now()).count() < 1)
                return {};
            wait(300);
            ++m_restarts;
            // The end time isn't moved, so restarts use up test time, and the first keys are not
            // sent again.
            if (!(finding = startProgram()).empty() || !waitUntilReady(finding))
                return finding;
            continue;
        }
        // A report can appear while the program keeps running, so it is looked for before each
        // action and not just at the end.
        if (!m_child.sanitizerReport().empty())
            return "sanitizer report: " + m_child.sanitizerReport();
        pingWhenDue();
        if (!m_silence.empty())
            return m_silence;
        if (Clock::now() >= burstEnd) {
            const double pause = real(0.2, 2.5);
            note("pause " + std::to_string(int(pause * 1000)) + " ms");
            wait(int(pause * 1000));
            burstEnd = after(real(0.5, 3.0));
            // Goes back to the top, so that an end or a silence during the pause is noticed before
            // more input is sent.
            continue;
        }
        // Shares: 45% keys, 25% clicks, 12% drags, 10% wheel, 8% resizes.
        const double a = real(0, 1);
        if (a < 0.45)
            keyAction();
        else if (a < 0.70)
            clickAction();
        else if (a < 0.82)
            dragAction();
        else if (a < 0.92)
            wheelAction();
        else
            resizeAction();
        ++m_actions;
        // Averages 1000 / rate ms: 50 to 150 ms at a rate of 10. The time an action takes comes on
        // top, so the real rate is lower.
        wait(int(1000 * real(0.5, 1.5) / m_options.rate));
    }
    // Comes before SIGTERM, so that no key or button stays down while the program shuts down.
    releaseAll();
    note("end: SIGTERM");
    m_child.terminate();
    // It may ask something first (whether to save a change): while it answers pings it is
    // waiting for the user, not hanging.
    const Clock::time_point termStart = Clock::now();
    const Clock::time_point termEnd = after(m_options.termLimit);
    // Cleared so that what the loop below finds was reported after SIGTERM.
    m_silence.clear();
    while (m_child.poll()) {
        if (!m_silence.empty())
            return "stopped answering after SIGTERM" + m_silence.substr(std::strlen("stopped answering"));
        if (Clock::now() > termEnd) {
            // No answer since SIGTERM means a hang, which is a finding. With an answer, the
            // program is taken to be waiting for the user: that goes to m_lateEnd and the log, and
            // the result stays empty.
            if (m_display.lastAnswer() < termStart)
                return "stopped answering after SIGTERM: no ping answered in " + std::to_string(int(m_options.termLimit)) + " s";
            std::string titles;
            for (const XDisplay::Window &w : m_display.topLevels())
                titles += (titles.empty() ? "'" : ", '") + m_display.title(w.id) + "'";
            m_lateEnd = "still running " + std::to_string(int(m_options.termLimit)) + " s after SIGTERM, answering pings, with the windows "
                        + titles;
            note(m_lateEnd);
            return {};
        }
        wait(20);
    }
    // Passing true makes death by the SIGTERM just sent a normal end; a crash or an error code
    // during shutdown still counts.
    return judgeEnd(true);
}

