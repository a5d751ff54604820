#pragma once

// The X server as the input driver sees it: XTEST for keys, buttons and pointer motion, the
// top-level windows on the screen, and the _NET_WM_PING round trip that tells a program whose
// event loop still runs from one that has stopped. Bare Xvfb has no window manager: the driver
// listens on the root window for the answers a window manager would get.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class XDisplay
{
public:
    using Clock = std::chrono::steady_clock;

    struct Window
    {
        xcb_window_t id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        bool overrideRedirect = false;
        uint32_t pid = 0;  // _NET_WM_PID, 0 when the window has none
    };

    // A window that has not answered a ping for longer than the limit.
    struct Silence
    {
        Window window;
        std::string title;
        double seconds = 0;
    };

    XDisplay() = default;
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // Connects to $DISPLAY and checks XTEST; false with `error` set when it cannot.
    bool open(std::string &error);

    int screenWidth() const { return m_screenWidth; }
    int screenHeight() const { return m_screenHeight; }

    // Mapped top-level windows, bottom first.
    std::vector<Window> topLevels();
    std::string title(xcb_window_t window);

    // keysym -> keycode of the server's keyboard map; 0 when the map has no such key.
    uint8_t keycode(uint32_t keysym) const;
    void key(uint8_t keycode, bool press);
    void button(int button, bool press);
    void motion(int x, int y);
    void resize(xcb_window_t window, int x, int y, int width, int height, bool move);
    void flush();

    // Pings every mapped window that takes pings and has none outstanding, reads the answers,
    // and returns the windows silent for longer than `limit` seconds.
    std::vector<Silence> ping(double limit);
    // Reads what the server sent (ping answers, errors of requests on windows gone since).
    void drain();
    // When a window last answered a ping.
    Clock::time_point lastAnswer() const { return m_lastAnswer; }

private:
    xcb_atom_t atom(const char *name);
    bool takesPings(xcb_window_t window);

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_screenWidth = 0, m_screenHeight = 0;
    uint8_t m_minKeycode = 0;
    int m_keysymsPerKeycode = 0;
    std::vector<uint32_t> m_keysyms;
    xcb_atom_t m_protocols = 0, m_ping = 0, m_pid = 0, m_name = 0, m_utf8 = 0;
    uint32_t m_pingSerial = 0;
    struct Pending
    {
        uint32_t serial = 0;
        Clock::time_point sent;
    };
    std::map<xcb_window_t, Pending> m_pending;  // outstanding pings by window
    std::map<xcb_window_t, bool> m_pingable;
    Clock::time_point m_lastAnswer;
};
