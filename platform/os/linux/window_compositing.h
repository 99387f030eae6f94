#pragma once

struct xcb_connection_t;

namespace tamvo::os {

// True when a compositing manager runs for X screen `screen` (someone owns its _NET_WM_CM_S<n>
// selection).
bool compositingManagerRunning(xcb_connection_t* connection, int screen);

// Whether this process's see-through windows are blended by a compositing manager. False only on
// an X11 display without one, where the X server would blend each such window into the screen
// itself, on the processor, at every change; other platforms (offscreen, Wayland) answer true.
bool seeThroughWindowsComposited();

}  // namespace tamvo::os
