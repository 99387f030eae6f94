#include "os/linux/x11_keyboard/x11_local_key_filter.h"

#include "os/linux/x11_keyboard/x11_event_tap.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

namespace tamvo::os::x11 {

LocalKeyFilter::LocalKeyFilter(X11EventTap& tap) : _tap(tap) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

LocalKeyFilter::~LocalKeyFilter() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool LocalKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    // A key event reaches the window first and is then passed on to widgets; take it once.
    if (!qobject_cast<QWindow*>(watched)) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->nativeScanCode() == 0) return false;
    // The system sends releases between repeats; a repeat's release is not a real release.
    if (event->type() == QEvent::KeyRelease && key->isAutoRepeat()) return false;
    const std::optional<InputEvent> translated =
        _tap._localTranslator.translate(key->nativeScanCode(), event->type() == QEvent::KeyPress);
    if (!translated) return false;
    return !_tap.dispatch(*translated, true);
}

}  // namespace tamvo::os::x11
