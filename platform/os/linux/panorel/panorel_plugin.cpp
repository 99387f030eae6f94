#include "panorel_plugin.h"

#include "host_application.h"
#include "panorel_impl.h"
#include "qt_host_window.h"
#include "screen_retriever.h"

#include "engine/app_loader.h"
#include "engine/engine.h"

#include <QMenu>
#include <QWidget>

namespace panorel {

namespace {

// The desk window: titled, closable, miniaturizable, resizable, content under the title bar.
constexpr uint64_t kMainWindowMask =
    style::titled | style::closable | style::miniaturizable | style::resizable | style::fullSizeContentView;

// The engine view that the window shows, or 0.
uiengine::ViewId shownView(uiengine::Engine& engine, const HostWindow& window) {
    QWidget* widget = window.widget();
    if (!widget) return 0;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (const uiengine::ViewId id = engine.viewForWidget(child)) return id;
    }
    return 0;
}

}  // namespace

QString PanorelPlugin::prepareEngine(uiengine::Engine& engine, QWidget* window, bool restoreHiddenWindowsOnActivation,
                                     const QString& modulePath) {
    PanorelImpl& impl = PanorelImpl::shared();
    std::shared_ptr<HostWindow> main;
    if (window) {
        main = std::make_shared<QtHostWindow>(window, HostWindow::Kind::Main, kMainWindowMask,
                                              *impl.platform().screens, *impl.platform().application, false);
    }
    return prepareEngine(impl, engine, std::move(main), restoreHiddenWindowsOnActivation, modulePath);
}

QString PanorelPlugin::prepareEngine(PanorelImpl& impl, uiengine::Engine& engine, std::shared_ptr<HostWindow> window,
                                     bool restoreHiddenWindowsOnActivation, const QString& modulePath) {
    impl.restoreHiddenWindowsOnActivation = restoreHiddenWindowsOnActivation;
    impl.engine = &engine;
    impl.mainWindowRef = std::move(window);
    if (impl.mainWindowRef) impl.mainWindowRef->orderOut();
    // Our engine always drives one view per native window: there is no mode to switch into.
    return uiengine::AppLoader::loadAndRun(engine, modulePath);
}

void PanorelPlugin::registerWithRegistrar(uiengine::PluginRegistrar* registrar) {
    if (registrar) registerWith(PanorelImpl::shared(), *registrar);
}

void PanorelPlugin::registerWith(PanorelImpl& impl, uiengine::PluginRegistrar& registrar) {
    impl.setup(registrar.messenger());
    impl.installLifecycleObservers();
    uiengine::Engine* engine = registrar.engine();
    if (impl.mainWindowRef && engine) {
        if (const uiengine::ViewId view = shownView(*engine, *impl.mainWindowRef)) {
            impl.registerMain(impl.mainWindowRef, view);
            engine->setMainView(view);
            impl.mainWindowRef->orderOut();
        }
    }
    if (impl.platform().screens) PnrScreenRetrieverPlugin::registerWith(registrar.messenger(), *impl.platform().screens);
}

bool PanorelPlugin::applicationShouldTerminateAfterLastWindowClosed() {
    return PanorelImpl::shared().terminateAfterLastWindowClosed;
}

bool PanorelPlugin::applicationShouldHandleReopen(bool hasVisibleWindows) {
    return PanorelImpl::shared().handleApplicationReopen(hasVisibleWindows);
}

bool PanorelPlugin::applicationShouldTerminate() {
    return PanorelImpl::shared().handleApplicationShouldTerminate() == PanorelImpl::TerminateReply::Now;
}

std::unique_ptr<QMenu> PanorelPlugin::applicationDockMenu() { return PanorelImpl::shared().applicationDockMenu(); }

}  // namespace panorel
