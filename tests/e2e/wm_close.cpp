// Asks an application's window to close as a window manager's close button does: a
// WM_DELETE_WINDOW client message to the window, sent as soon as the window is there.
//
//   tamvo-wm-close WINDOW
//       Sends the close to WINDOW (decimal or 0x hexadecimal id).
//   tamvo-wm-close --first-map CLASS TITLE MIN_WIDTH [SECONDS]
//       Prints "watching", then looks at the window tree every 2 ms for a viewable window of
//       WM_CLASS CLASS titled TITLE at least MIN_WIDTH wide (a window manager's frame may hold
//       it) and sends the close to the first one found: the earliest moment another client can
//       know it is on screen. Prints "sent 0x<id>"; gives up after SECONDS (60 unless told).
//
// The close is sent with a check, so the X server has taken it before the program ends: a client
// that only flushes and hangs up may be gone before the server reads it, and the server then
// drops the request on the hang-up.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string textProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY,
                                                            0, 256),
                               nullptr),
        &std::free);
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

struct Wanted {
    std::string windowClass;
    std::string title;
    int minWidth = 0;
};

bool matches(xcb_connection_t* connection, xcb_window_t window, const Wanted& wanted) {
    // WM_CLASS is the instance and the class, each ending in a null.
    const std::string classes = textProperty(connection, window, XCB_ATOM_WM_CLASS);
    const size_t split = classes.find('\0');
    if (split == std::string::npos || classes.compare(split + 1, wanted.windowClass.size() + 1,
                                                      std::string(wanted.windowClass).append(1, '\0')) != 0)
        return false;
    if (textProperty(connection, window, XCB_ATOM_WM_NAME) != wanted.title) return false;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    return geometry && geometry->width >= wanted.minWidth;
}

// The first matching window under `parent`, two levels down (a frame holds the client).
xcb_window_t find(xcb_connection_t* connection, xcb_window_t parent, const Wanted& wanted, int depth) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr),
                                       &std::free);
    if (!tree) return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        if (matches(connection, children[i], wanted)) return children[i];
        if (depth > 1) {
            if (const xcb_window_t inner = find(connection, children[i], wanted, depth - 1)) return inner;
        }
    }
    return XCB_WINDOW_NONE;
}

bool sendClose(xcb_connection_t* connection, xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&message));
    Reply<xcb_generic_error_t> error(xcb_request_check(connection, sent), &std::free);
    if (error) std::fprintf(stderr, "the close was refused: X error %d\n", error->error_code);
    return !error && !xcb_connection_has_error(connection);
}

int usage() {
    std::fprintf(stderr, "usage: tamvo-wm-close WINDOW | --first-map CLASS TITLE MIN_WIDTH [SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool watch = argc >= 2 && std::strcmp(argv[1], "--first-map") == 0;
    if (watch ? (argc < 5 || argc > 6) : argc != 2) return usage();
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        xcb_disconnect(connection);
        return 2;
    }
    int status = 0;
    if (!watch) {
        status = sendClose(connection, static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0))) ? 0 : 1;
    } else {
        const Wanted wanted{argv[2], argv[3], std::atoi(argv[4])};
        const auto limit = std::chrono::seconds(argc == 6 ? std::atoi(argv[5]) : 60);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        std::printf("watching\n");
        std::fflush(stdout);
        const auto start = std::chrono::steady_clock::now();
        xcb_window_t window = XCB_WINDOW_NONE;
        while (!(window = find(connection, root, wanted, 2)) && !xcb_connection_has_error(connection) &&
               std::chrono::steady_clock::now() - start < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!window) {
            std::printf("no such window came\n");
            status = 1;
        } else if (!sendClose(connection, window)) {
            status = 1;
        } else {
            std::printf("sent 0x%x\n", window);
        }
    }
    std::fflush(stdout);
    xcb_disconnect(connection);
    return status;
}
