#include "os/linux/window_compositing.h"

#include "os/linux/x11_selections.h"

namespace tamvo::os {

bool compositingManagerRunning(xcb_connection_t* connection, int screen) {
    return x11SelectionHasOwner(connection, "_NET_WM_CM_S" + QByteArray::number(screen));
}

bool seeThroughWindowsComposited() {
    xcb_connection_t* connection = toolkitX11Connection();
    return !connection || compositingManagerRunning(connection, defaultX11ScreenNumber());
}

}  // namespace tamvo::os
