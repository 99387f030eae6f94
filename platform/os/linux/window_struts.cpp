#include "os/linux/window_struts.h"

#include "os/linux/x11_selections.h"

#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tamvo::os {

namespace {

enum Index { left, right, top, bottom, leftStart, leftEnd, rightStart, rightEnd, topStart, topEnd, bottomStart, bottomEnd };

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

}  // namespace

std::array<uint32_t, 12> x11StrutFor(ScreenEdge edge, const QRect& area, int rootWidth, int rootHeight) {
    std::array<uint32_t, 12> strut{};
    const QRect on = area.intersected(QRect(0, 0, rootWidth, rootHeight));
    if (on.isEmpty()) return strut;
    switch (edge) {
    case ScreenEdge::none:
        break;
    case ScreenEdge::top:
        strut[top] = uint32_t(on.bottom() + 1);
        strut[topStart] = uint32_t(on.left());
        strut[topEnd] = uint32_t(on.right());
        break;
    case ScreenEdge::bottom:
        strut[bottom] = uint32_t(rootHeight - on.top());
        strut[bottomStart] = uint32_t(on.left());
        strut[bottomEnd] = uint32_t(on.right());
        break;
    }
    return strut;
}

void reserveX11ScreenEdge(QWindow& window, ScreenEdge edge, const QRect& area) {
    xcb_connection_t* connection = toolkitX11Connection();
    if (!connection || xcb_connection_has_error(connection) || !window.handle()) return;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = defaultX11ScreenNumber(); i > 0 && screens.rem; --i) xcb_screen_next(&screens);
    if (!screens.rem) return;
    const xcb_screen_t* root = screens.data;
    const std::array<uint32_t, 12> strut = x11StrutFor(edge, area, root->width_in_pixels, root->height_in_pixels);
    const auto id = xcb_window_t(window.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, strut.data());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        strut.data());
    xcb_flush(connection);
}

}  // namespace tamvo::os
