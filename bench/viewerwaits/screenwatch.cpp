/*
 * Polls the root window from a background thread and times the differences between its pictures.
 * The constructor connects, finds the screen, resets the counters and starts loop(), which
 * compares each read with the picture it holds and records when the reply arrived. The counters
 * and times are shared under m_lock, so the timing queries and restart() can run while the thread
 * reads. The destructor joins the thread before it closes the connection that loop() uses.
 */
#include "screenwatch.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

ScreenWatch::ScreenWatch()
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        // A failed connection is still an object that has to be released with xcb_disconnect.
        if (c)
            xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    m_root = it.data->root;
    m_width = it.data->width_in_pixels;
    m_height = it.data->height_in_pixels;
    // The thread starts last, once the connection, root and size it reads without the lock are
    // set.
    restart();
    m_thread = std::thread([this] { loop(); });
}

ScreenWatch::~ScreenWatch()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_connection)
        xcb_disconnect(m_connection);
}

void ScreenWatch::restart()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_start = Clock::now();
    m_changes = 0;
    m_changeTimes.clear();
    m_reads = 0;
}

int ScreenWatch::changes() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_changes;
}

double ScreenWatch::lastChange() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // restart() leaves m_last as it was, so it only means something once m_changes is above 0.
    return m_changes > 0 ? std::chrono::duration<double>(m_last - m_start).count() : -1;
}

double ScreenWatch::stillFor() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return std::chrono::duration<double>(Clock::now() - (m_changes > 0 ? m_last : m_start)).count();
}

std::vector<double> ScreenWatch::changeTimes() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_changeTimes;
}

double ScreenWatch::period() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // N reads span N - 1 gaps: 5 reads over 0.2 s give 0.05 s.
    return m_reads > 1 ? std::chrono::duration<double>(m_lastRead - m_firstRead).count() / (m_reads - 1) : -1;
}

void ScreenWatch::loop()
{
    // Starts empty, so the first picture counts as a change; restart() keeps it, so later counts
    // start from the picture already seen.
    std::vector<std::uint8_t> previous;
    while (!m_stop.load()) {
        const xcb_get_image_cookie_t cookie =
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, m_width, m_height, ~0u);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(m_connection, cookie, nullptr);
        const Clock::time_point answered = Clock::now();
        if (!reply)
            break;
        const std::uint8_t *data = xcb_get_image_data(reply);
        const std::size_t size = std::size_t(xcb_get_image_data_length(reply));
        const bool changed = previous.size() != size || std::memcmp(previous.data(), data, size) != 0;
        if (changed)
            previous.assign(data, data + size);
        std::free(reply);
        {
            std::lock_guard<std::mutex> g(m_lock);
            // restart() may have run since this reply arrived; such a read shows the screen before
            // the new start and is not counted.
            if (answered > m_start) {
                if (m_reads++ == 0)
                    m_firstRead = answered;
                m_lastRead = answered;
                if (changed) {
                    m_last = answered;
                    ++m_changes;
                    m_changeTimes.push_back(std::chrono::duration<double>(answered - m_start).count());
                }
            }
        }
        // The X server draws for the programs between two reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
