#pragma once

// One run of random input at one program: starts it in its sandbox, waits until it is ready,
// sends keys, clicks, drags, wheel turns and window resizes in bursts from a seeded generator,
// logs each with its time, pings the windows once a second, starts the program again when it
// ended cleanly (if asked to), and ends it with SIGTERM. What it finds is told as one line.
#include "sandboxchild.h"
#include "xdisplay.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <vector>

struct InputOptions
{
    uint64_t seed = 0;
    bool seedGiven = false;
    double duration = 25;
    double rate = 15;
    int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
    std::string sandbox;
    std::string log;
    double pingLimit = 10;
    double termLimit = 30;
    std::string readyFile, readyText;
    double readyLimit = 120;
    std::vector<std::string> firstKeys;
    bool restart = false;
    std::vector<std::string> program;
};

// A key the session presses (defined with the table of them).
struct Key;

class InputSession
{
public:
    InputSession(const InputOptions &options, XDisplay &display, SandboxChild &child);

    // Runs the whole session; returns the finding, empty when there is none.
    std::string run();
    const std::deque<std::string> &recent() const { return m_recent; }
    int actions() const { return m_actions; }
    int restarts() const { return m_restarts; }
    // Set when the program was still there at the end, answering but not ending (a question).
    const std::string &lateEnd() const { return m_lateEnd; }

private:
    void note(const std::string &text);
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }
    bool chance(double p) { return real(0, 1) < p; }
    double elapsed() const { return std::chrono::duration<double>(XDisplay::Clock::now() - m_start).count(); }

    // Waits `ms`, reading the program's error output and the server's answers meanwhile, and
    // pinging the windows once a second.
    void wait(int ms);
    // Pings when a second has passed since the last time; a window silent past the limit sets
    // m_silence.
    void pingWhenDue();
    std::string startProgram();
    // The finding in how the program ended, or "" for a clean end.
    std::string judgeEnd(bool terminated);
    bool waitUntilReady(std::string &finding);

    void tap(const Key &key, int holdMs);
    void keyAction();
    void point(int &x, int &y);
    void clickAction();
    void dragAction();
    void wheelAction();
    void resizeAction();
    void releaseAll();
    const Key *findKey(const std::string &name) const;

    InputOptions m_options;
    XDisplay &m_display;
    SandboxChild &m_child;
    std::mt19937_64 m_random;
    XDisplay::Clock::time_point m_start;
    std::ofstream m_log;
    std::deque<std::string> m_recent;
    int m_keyWeightTotal = 0;
    int m_actions = 0;
    int m_restarts = 0;
    std::string m_lateEnd;
    std::string m_silence;
    XDisplay::Clock::time_point m_nextPing;
    std::vector<uint8_t> m_keysDown;
    std::vector<int> m_buttonsDown;
};
