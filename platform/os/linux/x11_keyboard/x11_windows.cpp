#include "os/linux/x11_keyboard/x11_windows.h"

#include "os/linux/loadable_module.h"
#include "os/linux/x11_keyboard/x11_connection.h"

#include <QByteArray>

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace tamvo::os::x11 {

namespace {

// One CARDINAL or WINDOW of a 32-bit property, when the window has it.
std::optional<unsigned long> longProperty(Display* display, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, atom, 0, 1, False, type, &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return value;
}

// The X-Resource client library, loaded on first need: it tells which local process made a window
// that does not name its process itself.
struct ResourceExtension {
    Status (*queryClientIds)(Display*, long, XResClientIdSpec*, long*, XResClientIdValue**) = nullptr;
    pid_t (*clientPid)(XResClientIdValue*) = nullptr;
    void (*destroyIds)(long, XResClientIdValue*) = nullptr;
};

const ResourceExtension* resourceExtension() {
    static const ResourceExtension loaded = [] {
        ResourceExtension f;
        QString error;
        const QString library = QStringLiteral("libXRes.so.1");
        f.queryClientIds = reinterpret_cast<decltype(f.queryClientIds)>(loadModuleEntry(library, "XResQueryClientIds", error));
        f.clientPid = reinterpret_cast<decltype(f.clientPid)>(loadModuleEntry(library, "XResGetClientPid", error));
        f.destroyIds = reinterpret_cast<decltype(f.destroyIds)>(loadModuleEntry(library, "XResClientIdsDestroy", error));
        return f;
    }();
    return loaded.queryClientIds && loaded.clientPid && loaded.destroyIds ? &loaded : nullptr;
}

// The process of the client that made `window`, as the X server knows it (local clients only).
qint64 serverKnownPid(Display* display, Window window) {
    const ResourceExtension* xres = resourceExtension();
    int event = 0, error = 0;
    if (!xres || !XQueryExtension(display, "X-Resource", &event, &event, &error)) return 0;
    XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    qint64 pid = 0;
    if (xres->queryClientIds(display, 1, &wanted, &count, &ids) == Success) {
        for (long i = 0; i < count && pid <= 0; ++i) pid = xres->clientPid(&ids[i]);
        xres->destroyIds(count, ids);
    }
    return pid > 0 ? pid : 0;
}

std::optional<X11Client> clientOf(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return std::nullopt;
    X11Client client;
    client.window = window;
    client.instance = QString::fromLocal8Bit(hint.res_name);
    client.className = QString::fromLocal8Bit(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    client.pid = static_cast<qint64>(longProperty(display, window, "_NET_WM_PID", XA_CARDINAL).value_or(0));
    // Many X clients (Tk, the Xt toolkit) do not say: the server still knows who made the window.
    if (client.pid <= 0) client.pid = serverKnownPid(display, window);
    return client;
}

std::vector<Window> childrenOf(Display* display, Window window) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return result;
    result.assign(children, children + count);
    if (children) XFree(children);
    return result;
}

// Up from `window` to the client window (the focus may sit on a child of it), or down from a
// window manager's frame to the client inside it.
std::optional<X11Client> clientAround(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    for (Window w = window; w != None && w != root;) {
        if (auto found = clientOf(display, w)) return found;
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count)) break;
        if (children) XFree(children);
        w = parent;
    }
    std::vector<Window> level{window};
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (const Window w : level) {
            for (const Window child : childrenOf(display, w)) next.push_back(child);
        }
        for (const Window w : next) {
            if (auto found = clientOf(display, w)) return found;
        }
        level = std::move(next);
    }
    return std::nullopt;
}

// The atoms of a window's _NET_WM_WINDOW_TYPE.
std::vector<Atom> windowTypes(Display* display, Window window) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> types;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 16, False, XA_ATOM,
                           &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            types.assign(atoms, atoms + count);
        }
        XFree(data);
    }
    return types;
}

// The top-level window (a child of the root) that holds `window`.
Window topLevelOf(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    for (Window w = window; w != None && w != root;) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count)) return w;
        if (children) XFree(children);
        if (parent == root || parent == None) return w;
        w = parent;
    }
    return window;
}

}  // namespace

std::optional<X11Client> inputFocusClient(Display* display) {
    if (!display) return std::nullopt;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(display)) return std::nullopt;
    X11ErrorTrap trap(display);
    return clientAround(display, focus);
}

std::optional<X11Client> activeWindowClient(Display* display) {
    if (!display) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    const auto active = longProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == None) return std::nullopt;
    X11ErrorTrap trap(display);
    return clientAround(display, static_cast<Window>(*active));
}

bool isDesktopFurniture(Display* display, unsigned long window) {
    if (!display || window == None) return false;
    X11ErrorTrap trap(display);
    static const char* const furnitureTypes[] = {
        "_NET_WM_WINDOW_TYPE_DOCK",          "_NET_WM_WINDOW_TYPE_DESKTOP",  "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION",  "_NET_WM_WINDOW_TYPE_COMBO",    "_NET_WM_WINDOW_TYPE_DND",
    };
    for (const Atom type : windowTypes(display, window)) {
        for (const char* name : furnitureTypes) {
            if (type == XInternAtom(display, name, False)) return true;
        }
    }
    const Window top = topLevelOf(display, window);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, top, &attributes) && attributes.override_redirect) return true;
    const QByteArray traySelection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    const Window tray = XGetSelectionOwner(display, XInternAtom(display, traySelection.constData(), False));
    if (tray == None) return false;
    if (tray == window || topLevelOf(display, tray) == top) return true;
    // The status area's windows are all furniture, whichever of them holds the selection.
    const auto trayPid = longProperty(display, tray, "_NET_WM_PID", XA_CARDINAL);
    const auto windowPid = longProperty(display, window, "_NET_WM_PID", XA_CARDINAL);
    return trayPid && windowPid && *trayPid != 0 && *trayPid == *windowPid;
}

std::optional<X11Client> focusedClient(Display* display) {
    if (!display) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root) {
        focus = static_cast<Window>(longProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW).value_or(None));
        if (focus == None) {
            Window rootReturn = 0, child = 0;
            int rx = 0, ry = 0, x = 0, y = 0;
            unsigned int mask = 0;
            if (XQueryPointer(display, root, &rootReturn, &child, &rx, &ry, &x, &y, &mask)) focus = child;
        }
        if (focus == None) return std::nullopt;
    }
    X11ErrorTrap trap(display);  // the window may go away while we look
    return clientAround(display, focus);
}

std::optional<X11Client> primarySelectionClient(Display* display) {
    if (!display) return std::nullopt;
    const Window owner = XGetSelectionOwner(display, XA_PRIMARY);
    if (owner == None) return std::nullopt;
    X11ErrorTrap trap(display);
    if (auto client = clientAround(display, owner)) return client;
    // A toolkit may own it with a window of its own that holds no class: its process still tells.
    X11Client bare;
    bare.window = owner;
    bare.pid = serverKnownPid(display, owner);
    if (bare.pid <= 0) return std::nullopt;
    return bare;
}

std::optional<X11Client> clientOfProcess(Display* display, qint64 pid) {
    if (!display || pid <= 0) return std::nullopt;
    X11ErrorTrap trap(display);
    const std::vector<Window> tops = childrenOf(display, DefaultRootWindow(display));
    // XQueryTree lists bottom to top.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, *it, &attributes) || attributes.map_state != IsViewable) continue;
        const auto client = clientAround(display, *it);
        if (client && client->pid == pid) return client;
    }
    return std::nullopt;
}

bool activateClient(Display* display, unsigned long window) {
    if (!display || window == 0) return false;
    X11ErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    XRaiseWindow(display, window);
    // A window manager decides who is active; without one the focus is ours to set.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // a request from a pager-like tool: honoured at once
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    return trap.sync() == 0;
}

}  // namespace tamvo::os::x11
