/*
 * Drives an X server over a single xcb connection: it queues synthetic input through XTEST, reads
 * the window tree and keeps track of which windows answer pings. open() has to succeed first,
 * because it fills in the root window, the keyboard table and the atoms that the other methods
 * use. Input requests may sit in xcb's output buffer until something flushes it, so a caller ends
 * a batch with flush(). ping() and drain() share two maps keyed by window: ping() records an
 * outstanding ping, and drain() removes it when the matching answer arrives.
 */
#include "xdisplay.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

XDisplay::~XDisplay()
{
    // xcb_connect returns an object even when the connection fails, and that one needs
    // xcb_disconnect too. Null here means open() was not called.
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool XDisplay::open(std::string &error)
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (!m_connection || xcb_connection_has_error(m_connection)) {
        const char *display = std::getenv("DISPLAY");
        error = std::string("cannot connect to the X server '") + (display ? display : "") + "'";
        return false;
    }
    // The display string can name a screen, as ":0.1" names screen 1. The setup data holds the
    // screens as a list without an index, so the iterator is stepped that many times.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    m_screenWidth = it.data->width_in_pixels;
    m_screenHeight = it.data->height_in_pixels;

    xcb_test_get_version_reply_t *version =
        xcb_test_get_version_reply(m_connection, xcb_test_get_version(m_connection, 2, 2), nullptr);
    // The version numbers are not compared; a null reply is what shows that XTEST cannot be used.
    if (!version) {
        error = "the X server has no XTEST extension";
        return false;
    }
    std::free(version);

    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    m_minKeycode = setup->min_keycode;
    // Both ends are included: a range of 8 to 255 gives 248. The protocol allows no keycode below
    // 8, so the count fits the 8-bit field of the request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (!map) {
        error = "the X server sent no keyboard map";
        return false;
    }
    // The map is a flat table with one row of keysyms_per_keycode entries for each keycode, the
    // first row being min_keycode. keycode() turns an index back into a key from these two
    // numbers. The entries are copied because they live inside the reply, which is freed next.
    m_keysymsPerKeycode = map->keysyms_per_keycode;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
    m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
    std::free(map);

    m_protocols = atom("WM_PROTOCOLS");
    m_ping = atom("_NET_WM_PING");
    m_pid = atom("_NET_WM_PID");
    m_name = atom("_NET_WM_NAME");
    m_utf8 = atom("UTF8_STRING");
    // Programs answer a ping by sending it back to the root window, to the clients that listen
    // there for structure changes (Qt sends it to StructureNotify listeners, others to
    // SubstructureNotify ones); SubstructureRedirect would make the driver the window manager.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The same mask also brings DestroyNotify for the root's children, which drain() uses to
    // forget windows.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    return true;
}

// Waits for the server's reply. The 0 for only_if_exists makes the server create a name it does
// not know, so XCB_ATOM_NONE comes back only when the request itself failed.
xcb_atom_t XDisplay::atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// Sends the three requests for every child before reading the first reply, so the wait is about
// one round trip; asking in turn would take 150 for 50 windows. The server lists children from
// bottom to top and the result keeps that order.
std::vector<XDisplay::Window> XDisplay::topLevels()
{
    std::vector<Window> result;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (!tree)
        return result;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<size_t>(n));
    std::vector<xcb_get_geometry_cookie_t> geometries(static_cast<size_t>(n));
    std::vector<xcb_get_property_cookie_t> pids(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        attributes[size_t(i)] = xcb_get_window_attributes(m_connection, children[i]);
        geometries[size_t(i)] = xcb_get_geometry(m_connection, children[i]);
        pids[size_t(i)] = xcb_get_property(m_connection, 0, children[i], m_pid, XCB_ATOM_CARDINAL, 0, 1);
    }
    for (int i = 0; i < n; ++i) {
        // A window can vanish after the tree was read; its replies are then null and it is left
        // out. All three replies are still collected, as each cookie has one owed to it, and
        // free() accepts null.
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(m_connection, attributes[size_t(i)], nullptr);
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(m_connection, geometries[size_t(i)], nullptr);
        xcb_get_property_reply_t *p = xcb_get_property_reply(m_connection, pids[size_t(i)], nullptr);
        if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT
            && g->width > 1 && g->height > 1) {
            Window w;
            w.id = children[i];
            w.x = g->x;
            w.y = g->y;
            w.width = g->width;
            w.height = g->height;
            w.overrideRedirect = a->override_redirect;
            // The property is set by the client, so its format and size are checked before four
            // bytes are copied; otherwise pid stays 0.
            if (p && p->format == 32 && xcb_get_property_value_length(p) >= 4)
                std::memcpy(&w.pid, xcb_get_property_value(p), 4);
            result.push_back(w);
        }
        std::free(a);
        std::free(g);
        std::free(p);
    }
    std::free(tree);
    return result;
}

// Tries the UTF-8 name first and falls back to WM_NAME when that is missing, empty or of another
// type. The length argument counts 32-bit units, so 64 reads at most 256 bytes and a longer title
// is cut there. The result is empty when neither can be read.
std::string XDisplay::title(xcb_window_t window)
{
    xcb_get_property_reply_t *p =
        xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, m_name, m_utf8, 0, 64), nullptr);
    if (!p || xcb_get_property_value_length(p) == 0) {
        std::free(p);
        p = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
    }
    std::string result;
    if (p)
        result.assign(static_cast<const char *>(xcb_get_property_value(p)), size_t(xcb_get_property_value_length(p)));
    std::free(p);
    return result;
}

// Index divided by row length gives the row: with 7 entries per keycode and a lowest keycode of 8,
// index 210 is row 30, keycode 38. A symbol found only in a later column yields its key alone,
// without telling that a modifier is needed.
uint8_t XDisplay::keycode(uint32_t keysym) const
{
    if (m_keysymsPerKeycode <= 0)
        return 0;
    // The unshifted column first, then any: a key is pressed, the shift state is the caller's.
    for (size_t i = 0; i < m_keysyms.size(); i += size_t(m_keysymsPerKeycode))
        if (m_keysyms[i] == keysym)
            return uint8_t(m_minKeycode + i / size_t(m_keysymsPerKeycode));
    for (size_t i = 0; i < m_keysyms.size(); ++i)
        if (m_keysyms[i] == keysym)
            return uint8_t(m_minKeycode + i / size_t(m_keysymsPerKeycode));
    return 0;
}

void XDisplay::key(uint8_t keycode, bool press)
{
    // The time argument of a fake input is a delay, and XCB_CURRENT_TIME is 0, so the server acts
    // as soon as it handles the request.
    xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void XDisplay::button(int button, bool press)
{
    xcb_test_fake_input(m_connection, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

void XDisplay::motion(int x, int y)
{
    // Detail 0 makes the position absolute, measured from the corner of m_root; 1 would make it
    // relative. The protocol carries coordinates as signed 16-bit values.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(x), int16_t(y), 0);
}

void XDisplay::resize(xcb_window_t window, int x, int y, int width, int height, bool move)
{
    // The values must stand in the order of the mask bits, lowest first: x, y, width, height.
    // Without `move`, x and y are ignored and the window keeps its place.
    if (move) {
        const uint32_t values[] = {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
        xcb_configure_window(m_connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    } else {
        const uint32_t values[] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    }
}

void XDisplay::flush()
{
    xcb_flush(m_connection);
}

bool XDisplay::takesPings(xcb_window_t window)
{
    // The first question costs a round trip, later ones are answered from the map. The entry goes
    // when drain() sees the window destroyed, so an id used again is asked afresh.
    const auto known = m_pingable.find(window);
    if (known != m_pingable.end())
        return known->second;
    bool result = false;
    xcb_get_property_reply_t *p = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
    if (p && p->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(p));
        // The value length is in bytes and an atom takes four: 12 bytes hold three atoms.
        for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i)
            result = result || atoms[i] == m_ping;
    }
    std::free(p);
    // A window sets its protocols before it is mapped: once known, the answer stays.
    m_pingable[window] = result;
    return result;
}

// Takes events until none is ready, without waiting for more. Errors arrive in the same queue with
// response type 0, match neither branch and are just freed.
void XDisplay::drain()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events made by SendEvent, as ping answers are; it is masked off to
        // compare the type.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (message->type == m_protocols && message->format == 32 && message->data.data32[0] == m_ping) {
                // The answer is addressed to the root window, so the pinged window is read from
                // data32[2], where ping() put it. The serial in data32[1] must match too, or the
                // ping stays outstanding.
                const auto pending = m_pending.find(message->data.data32[2]);
                if (pending != m_pending.end() && pending->second.serial == message->data.data32[1]) {
                    m_pending.erase(pending);
                    m_lastAnswer = Clock::now();
                }
            }
        } else if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
            const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
            m_pending.erase(destroyed->window);
            m_pingable.erase(destroyed->window);
        }
        std::free(event);
    }
}

std::vector<XDisplay::Silence> XDisplay::ping(double limit)
{
    // Answers already received are taken first, so that a window which has replied is not counted
    // as silent.
    drain();
    const Clock::time_point now = Clock::now();
    std::vector<Silence> silent;
    std::set<xcb_window_t> mapped;
    for (const Window &w : topLevels()) {
        // Entered before the tests below, so the clean-up at the end drops only windows that are
        // no longer in the list.
        mapped.insert(w.id);
        if (w.overrideRedirect || !takesPings(w.id))
            continue;
        const auto pending = m_pending.find(w.id);
        // A window has one ping outstanding at a time, and its silence counts from that ping. With
        // a limit of 5, a ping sent at second 10 is not reported at 14, is reported at 16 with 6
        // seconds, and again on each call until answered.
        if (pending != m_pending.end()) {
            const double seconds = std::chrono::duration<double>(now - pending->second.sent).count();
            if (seconds > limit)
                silent.push_back({w, title(w.id), seconds});
            continue;
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = w.id;
        message.type = m_protocols;
        message.data.data32[0] = m_ping;
        message.data.data32[1] = ++m_pingSerial;
        message.data.data32[2] = w.id;
        // With an empty event mask the server delivers the message to the client that created the
        // window.
        xcb_send_event(m_connection, 0, w.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        m_pending[w.id] = {m_pingSerial, now};
    }
    // A window hidden or gone owes no answer.
    for (auto it = m_pending.begin(); it != m_pending.end();)
        it = mapped.count(it->first) ? std::next(it) : m_pending.erase(it);
    xcb_flush(m_connection);
    return silent;
}
