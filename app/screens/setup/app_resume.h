#pragma once

#include <QMetaObject>

#include <functional>

class QObject;

namespace uiengine {
class Engine;
}

namespace tamvo {

// The app coming back to the foreground, as the UI engine reports it (its lifecycle state turns
// "resumed"). Start-up binds the engine once; screens that depend on system state watch it and
// re-read that state.
class AppResume {
public:
    AppResume() = delete;

    // nullptr unbinds. Watches made earlier stay with the engine they were made on.
    static void bind(uiengine::Engine* engine);
    static uiengine::Engine* engine();

    // Runs `onResume` on every resume until the returned connection is broken or `context` is
    // destroyed. With no engine bound nothing is watched and the connection is invalid.
    static QMetaObject::Connection watch(QObject* context, std::function<void()> onResume);
};

}  // namespace tamvo
