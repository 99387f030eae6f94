#pragma once

#include <QByteArray>

struct xcb_connection_t;

namespace tamvo::os {

// The toolkit's own X connection, or null off X11 (offscreen, Wayland) or before the application
// object exists.
xcb_connection_t* toolkitX11Connection();

// The screen number of DISPLAY (":0.1" is screen 1), 0 when it names none.
int defaultX11ScreenNumber();

// Whether some client owns the selection `name` (such as "_NET_WM_CM_S0"). A selection nobody ever
// named has no owner either. False without a usable connection.
bool x11SelectionHasOwner(xcb_connection_t* connection, const QByteArray& name);

}  // namespace tamvo::os
