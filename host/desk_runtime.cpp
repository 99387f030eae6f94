#include "desk_runtime.h"

#include "main_host_window.h"
#include "panorel_plugin.h"
#include "capture/panel_hosts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

namespace tamvo {

namespace {
const QString kPanorelKey = QStringLiteral("PanorelPlugin");

// The UI layer hears of the app coming to the front or going away through the engine's
// lifecycle, as the desktop reports it.
uiengine::AppLifecycleState lifecycleOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive: return uiengine::AppLifecycleState::Resumed;
    case Qt::ApplicationInactive: return uiengine::AppLifecycleState::Inactive;
    case Qt::ApplicationHidden: return uiengine::AppLifecycleState::Hidden;
    case Qt::ApplicationSuspended: return uiengine::AppLifecycleState::Paused;
    }
    return uiengine::AppLifecycleState::Inactive;
}
}  // namespace

DeskRuntime::DeskRuntime(Setup setup) : _setup(std::move(setup)) {}

DeskRuntime::~DeskRuntime() = default;

void DeskRuntime::start() {
    if (_started) return;
    // Set first, so that a registration that calls back in finds the runtime started.
    _started = true;
    _engine = std::make_unique<uiengine::Engine>(QStringLiteral("tamvo.desk"));
    for (const Registration& plugin : _setup.plugins) {
        uiengine::PluginRegistrar* registrar = _engine->registrarForPlugin(plugin.key);
        if (plugin.registerWith) plugin.registerWith(*registrar);
    }
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "DeskRuntime::start",
               "the engine belongs to the main thread");
    _setup.assistantPanel.install(*_engine);
    _setup.capturePanels.install(*_engine);
    uiengine::Engine* engine = _engine.get();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        engine->setLifecycleState(lifecycleOf(QGuiApplication::applicationState()));
        QObject::connect(app, &QGuiApplication::applicationStateChanged, engine,
                         [engine](Qt::ApplicationState state) { engine->setLifecycleState(lifecycleOf(state)); });
    }
}

uiengine::ViewId DeskRuntime::attach(MainHostWindow& window) {
    start();
    if (!_controller) {
        // Our engine draws the UI layer into an existing view, so the desk view is made before the
        // entry point runs rather than after.
        _controller = _engine->createView();
        window.attachContent(_engine->viewWidget(_controller));
        _entryError = panorel::PanorelPlugin::prepareEngine(*_engine, &window, false, _setup.modulePath);
        panorel::PanorelPlugin::registerWithRegistrar(_engine->registrarForPlugin(kPanorelKey));
    } else if (_engine->viewWidget(_controller)->window() != &window) {
        window.attachContent(_engine->viewWidget(_controller));
    }
    return _controller;
}

}  // namespace tamvo
