#include "os/linux/held_key_events.h"

#include <QCoreApplication>
#include <QEvent>

#include <xcb/xcb.h>

namespace tamvo::os {

HeldKeyEvents::HeldKeyEvents() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installNativeEventFilter(this);
        app->installEventFilter(this);
    }
}

HeldKeyEvents::~HeldKeyEvents() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool HeldKeyEvents::anyHeld() const { return _reached < _delivered; }

bool HeldKeyEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    // The top bit marks an event another client sent.
    const uint8_t type = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) ++_delivered;
    return false;
}

bool HeldKeyEvents::eventFilter(QObject* watched, QEvent* event) {
    // A key event is given to its window first, and by the window to a widget.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType()) {
        // One made here without the server (a test's, a posted one) holds nothing back.
        if (!anyHeld()) return false;
        ++_reached;
        if (!anyHeld()) emit allBack();
    }
    return false;
}

}  // namespace tamvo::os
