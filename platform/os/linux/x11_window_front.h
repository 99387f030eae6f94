#pragma once

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QtGlobal>

namespace tamvo::os {

// Asks the window manager to bring the top-level X window `window` to the front and give it the
// keyboard, restoring it first when it is minimised (_NET_ACTIVE_WINDOW, sent as a pager would, so
// that focus-stealing prevention does not hold back a request the user made elsewhere, such as a
// second launch). False off X11 or when the request could not be sent.
bool requestX11Activation(quintptr window);

// What the window manager is told of a top-level window beyond its type: shown on every workspace
// (sticky), and left out of the task bar and the pager.
struct X11WindowPlacementHints {
    bool allWorkspaces = false;
    bool skipTaskbar = false;
};

// Applies `hints` to the top-level X window `window`: a mapped one through requests to the window
// manager, one not yet mapped through the properties the manager reads when it maps it. False off
// X11 or when nothing could be sent.
bool applyX11PlacementHints(quintptr window, bool mapped, X11WindowPlacementHints hints);

// Puts the window types `types` (atom names such as "_NET_WM_WINDOW_TYPE_DOCK", the most wanted
// first) at the head of the top-level X window's _NET_WM_WINDOW_TYPE, ahead of the fallbacks the
// toolkit wrote, which stay. False off X11.
bool setX11WindowTypes(quintptr window, const QList<QByteArray>& types);

// Tells the window manager whether the top-level X window `window` is drawn dark
// (_GTK_THEME_VARIANT "dark"), so that a manager that follows it draws a dark frame around it.
// False off X11.
bool setX11DarkVariant(quintptr window, bool dark);

// What the X server shows of the top-level window `window` before the toolkit has painted it:
// `colour`, rather than nothing (black on many servers). For windows of the screen's own visual.
bool setX11WindowBackground(quintptr window, QRgb colour);

// Sends the X server what the toolkit has queued for it and waits until the server has handled
// all of it (one round trip): a frame the toolkit has just drawn is then on the screen. False off
// X11 or when the connection is broken.
bool waitForX11Drawing();

}  // namespace tamvo::os
