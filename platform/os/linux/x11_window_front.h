#pragma once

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

// What the X server shows of the top-level window `window` before the toolkit has painted it:
// `colour`, rather than nothing (black on many servers). For windows of the screen's own visual.
bool setX11WindowBackground(quintptr window, QRgb colour);

// Sends the X server what the toolkit has queued for it and waits until the server has handled
// all of it (one round trip): a frame the toolkit has just drawn is then on the screen. False off
// X11 or when the connection is broken.
bool waitForX11Drawing();

}  // namespace tamvo::os
