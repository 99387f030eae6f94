#include "screens/setup/app_resume.h"

#include "engine/engine.h"

#include <QPointer>

namespace tamvo {

namespace {

QPointer<uiengine::Engine>& bound() {
    static QPointer<uiengine::Engine> engine;
    return engine;
}

}  // namespace

void AppResume::bind(uiengine::Engine* engine) { bound() = engine; }

uiengine::Engine* AppResume::engine() { return bound().data(); }

QMetaObject::Connection AppResume::watch(QObject* context, std::function<void()> onResume) {
    uiengine::Engine* engine = bound().data();
    if (!engine || !context) return {};
    return QObject::connect(engine, &uiengine::Engine::lifecycleStateChanged, context,
                            [onResume = std::move(onResume)](uiengine::AppLifecycleState state) {
                                if (state == uiengine::AppLifecycleState::Resumed) onResume();
                            });
}

}  // namespace tamvo
