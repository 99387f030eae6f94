#pragma once

#include <QString>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace tamvo::os::x11 {

// The XInput 2 and XTest client libraries, loaded on first use: only the key monitors and typed
// keys need them, which start after the desk's first frame, so the app starts without them.
struct X11InputExtensions {
    Status (*xiQueryVersion)(Display* display, int* major, int* minor);
    XIDeviceInfo* (*xiQueryDevice)(Display* display, int deviceId, int* count);
    void (*xiFreeDeviceInfo)(XIDeviceInfo* info);
    int (*xiSelectEvents)(Display* display, Window window, XIEventMask* masks, int count);
    Bool (*xTestQueryExtension)(Display* display, int* event, int* error, int* major, int* minor);
    int (*xTestFakeKeyEvent)(Display* display, unsigned int keycode, Bool press, unsigned long delay);
};

// The loaded functions, or null when a library or one of its functions is missing; `error` then
// says which. Loaded once, by the first call from any thread.
const X11InputExtensions* x11InputExtensions(QString* error = nullptr);

}  // namespace tamvo::os::x11
