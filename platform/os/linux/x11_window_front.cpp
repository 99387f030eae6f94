#include "os/linux/x11_window_front.h"

#include "os/linux/x11_selections.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tamvo::os {

namespace {

// An atom's number stays the same for as long as the X server runs, and the toolkit keeps one
// connection to it for the whole process: each name is asked for once, not with every hint set
// (each ask is a round trip to the server).
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    static std::mutex guard;
    static xcb_connection_t* asked = nullptr;
    static std::unordered_map<std::string, xcb_atom_t> known;
    {
        const std::lock_guard lock(guard);
        if (asked != connection) {
            known.clear();
            asked = connection;
        }
        if (const auto found = known.find(name); found != known.end()) return found->second;
    }
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->atom == XCB_ATOM_NONE) return XCB_ATOM_NONE;
    const std::lock_guard lock(guard);
    if (asked == connection) known.emplace(name, reply->atom);
    return reply->atom;
}

xcb_window_t rootOf(xcb_connection_t* connection) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = defaultX11ScreenNumber(); screens.rem > 0 && index > 0; --index) xcb_screen_next(&screens);
    if (screens.rem <= 0) return XCB_WINDOW_NONE;
    return screens.data->root;
}

bool sendToManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                   std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int index = 0;
    for (const uint32_t value : data) event.data.data32[index++] = value;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, cookie),
                                                                         &std::free);
    return !error;
}

std::vector<xcb_atom_t> atomList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    std::vector<xcb_atom_t> atoms;
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 64);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32) return atoms;
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    atoms.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
    return atoms;
}

void setMember(std::vector<xcb_atom_t>& atoms, xcb_atom_t atom, bool present) {
    const auto found = std::find(atoms.begin(), atoms.end(), atom);
    if (present && found == atoms.end()) atoms.push_back(atom);
    if (!present && found != atoms.end()) atoms.erase(found);
}

}  // namespace

bool applyX11PlacementHints(quintptr window, bool mapped, X11WindowPlacementHints hints) {
    xcb_connection_t* connection = toolkitX11Connection();
    if (!connection || window == 0 || xcb_connection_has_error(connection)) return false;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = internAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    const xcb_window_t root = rootOf(connection);
    if (state == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE || root == XCB_WINDOW_NONE) return false;
    constexpr uint32_t everyDesktop = 0xFFFFFFFF;
    bool sent = true;
    if (mapped) {
        // _NET_WM_STATE requests: 1 adds, 0 removes; the last value says an application asks.
        const uint32_t stickyAction = hints.allWorkspaces ? 1 : 0;
        const uint32_t skipAction = hints.skipTaskbar ? 1 : 0;
        sent &= sendToManager(connection, root, id, state, {stickyAction, sticky, 0, 1, 0});
        sent &= sendToManager(connection, root, id, state, {skipAction, skipTaskbar, skipPager, 1, 0});
        if (hints.allWorkspaces) sent &= sendToManager(connection, root, id, desktop, {everyDesktop, 1, 0, 0, 0});
    } else {
        std::vector<xcb_atom_t> atoms = atomList(connection, id, state);
        setMember(atoms, sticky, hints.allWorkspaces);
        setMember(atoms, skipTaskbar, hints.skipTaskbar);
        setMember(atoms, skipPager, hints.skipTaskbar);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
        if (hints.allWorkspaces)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
        else
            xcb_delete_property(connection, id, desktop);
    }
    return xcb_flush(connection) > 0 && sent;
}

bool setX11WindowTypes(quintptr window, const QList<QByteArray>& types) {
    xcb_connection_t* connection = toolkitX11Connection();
    if (!connection || window == 0 || xcb_connection_has_error(connection)) return false;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_atom_t property = internAtom(connection, "_NET_WM_WINDOW_TYPE");
    if (property == XCB_ATOM_NONE) return false;
    std::vector<xcb_atom_t> wanted;
    for (const QByteArray& name : types) {
        const xcb_atom_t atom = internAtom(connection, name.constData());
        if (atom == XCB_ATOM_NONE) return false;
        wanted.push_back(atom);
    }
    const std::vector<xcb_atom_t> written = atomList(connection, id, property);
    // Already so: no change goes out, which a manager would take as a new type to act on.
    if (written.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), written.begin())) return true;
    std::vector<xcb_atom_t> atoms = wanted;
    for (const xcb_atom_t atom : written) {
        if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    return xcb_flush(connection) > 0;
}

bool setX11DarkVariant(quintptr window, bool dark) {
    xcb_connection_t* connection = toolkitX11Connection();
    if (!connection || window == 0 || xcb_connection_has_error(connection)) return false;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_atom_t variant = internAtom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return false;
    if (dark) {
        static constexpr char kDark[] = "dark";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, variant, utf8, 8, sizeof kDark - 1, kDark);
    } else {
        xcb_delete_property(connection, id, variant);
    }
    return xcb_flush(connection) > 0;
}

bool setX11WindowBackground(quintptr window, QRgb colour) {
    xcb_connection_t* connection = toolkitX11Connection();
    if (!connection || window == 0 || xcb_connection_has_error(connection)) return false;
    // A true-colour visual of 24 bits takes the colour as 0xRRGGBB.
    const uint32_t pixel = colour & 0xFFFFFFu;
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window), XCB_CW_BACK_PIXEL, &pixel);
    return xcb_flush(connection) > 0;
}

bool requestX11Activation(quintptr window) {
    xcb_connection_t* connection = toolkitX11Connection();
    if (!connection || window == 0 || xcb_connection_has_error(connection)) return false;
    const xcb_atom_t active = internAtom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_window_t root = rootOf(connection);
    if (active == XCB_ATOM_NONE || root == XCB_WINDOW_NONE) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = active;
    event.data.data32[0] = 2;  // source: a pager-like tool, honoured at once
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    return xcb_flush(connection) > 0;
}

bool waitForX11Drawing() {
    xcb_connection_t* connection = toolkitX11Connection();
    if (!connection || xcb_connection_has_error(connection)) return false;
    // A reply comes only after every request sent before it has been carried out.
    const std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
    return reply != nullptr;
}

}  // namespace tamvo::os
