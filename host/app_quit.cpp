#include "app_quit.h"

namespace tamvo {

AppQuit::AppQuit(Hooks hooks, QObject* parent) : QObject(parent), _hooks(std::move(hooks)) {}

AppQuit::~AppQuit() = default;

void AppQuit::quitFromUser() { request(false); }

void AppQuit::quitFromSignal() { request(true); }

void AppQuit::request(bool fromSignal) {
    if (_finished) return;
    // Asked again while the desk settles: the user (or the session) will not wait any longer.
    if (_waiting) {
        finish();
        return;
    }
    _waiting = true;
    _fromSignal = fromSignal;
    if (fromSignal) _deadline = clock().singleShot(kSignalDeadline, [this] { finish(); });
    const bool now = !_hooks.askWindows || _hooks.askWindows(!fromSignal);
    if (now) finish();
}

void AppQuit::answered(bool terminate) {
    if (!_waiting || _finished) return;
    // A session that ends does not wait for a change of mind.
    if (terminate || _fromSignal) {
        finish();
        return;
    }
    _waiting = false;
    _deadline.reset();
}

void AppQuit::unheard() {
    if (_waiting && !_finished) finish();
}

void AppQuit::finish() {
    if (_finished) return;
    _finished = true;
    _waiting = false;
    _deadline.reset();
    if (_hooks.windDown) _hooks.windDown();
    if (_hooks.terminate) _hooks.terminate();
}

}  // namespace tamvo
