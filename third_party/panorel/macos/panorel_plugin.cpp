#include "panorel_plugin.h"

#include "engine/app_loader.h"
#include "engine/engine.h"

#include <QPointer>
#include <QWidget>

namespace panorel {

namespace {

struct SharedState {
    QPointer<uiengine::Engine> engine;
    QPointer<QWidget> window;
    bool restoreHiddenWindows = false;
};

SharedState& state() {
    static SharedState s;
    return s;
}

// The engine view that the window shows, or 0.
uiengine::ViewId shownView(uiengine::Engine& engine, QWidget& window) {
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (const uiengine::ViewId id = engine.viewForWidget(child)) return id;
    }
    return 0;
}

}  // namespace

QString PanorelPlugin::prepareEngine(uiengine::Engine& engine, QWidget* window, bool restoreHiddenWindowsOnActivation,
                                     const QString& modulePath) {
    SharedState& s = state();
    s.restoreHiddenWindows = restoreHiddenWindowsOnActivation;
    s.engine = &engine;
    s.window = window;
    if (window) window->hide();
    return uiengine::AppLoader::loadAndRun(engine, modulePath);
}

void PanorelPlugin::registerWithRegistrar(uiengine::PluginRegistrar* registrar) {
    SharedState& s = state();
    uiengine::Engine* engine = registrar ? registrar->engine() : nullptr;
    if (!engine || !s.window || s.engine != engine) return;
    if (const uiengine::ViewId view = shownView(*engine, *s.window)) {
        engine->setMainView(view);
        s.window->hide();
    }
}

bool PanorelPlugin::restoresHiddenWindowsOnActivation() { return state().restoreHiddenWindows; }

QWidget* PanorelPlugin::mainWindow() { return state().window; }

}  // namespace panorel
