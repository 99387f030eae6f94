#include "panel_hosts.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/user_defaults.h"

namespace tamvo {

AssistantPanelHost::AssistantPanelHost(os::UserDefaults& defaults, QObject* parent) : QObject(parent), _defaults(defaults) {}

AssistantPanelHost::~AssistantPanelHost() {
    if (_channel) _channel->clearMethodCallHandler();
}

void AssistantPanelHost::install(uiengine::Engine& engine) {
    if (_channel) _channel->clearMethodCallHandler();
    _channel = std::make_unique<uiengine::MethodChannel>(engine.nativeMessenger(), channelName);
    QPointer<AssistantPanelHost> self(this);
    _channel->setMethodCallHandler([self](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (!self) {
            result.notImplemented();
            return;
        }
        self->handle(call, result);
    });
}

void AssistantPanelHost::handle(const uiengine::MethodCall&, const uiengine::MethodResult& result) { result.notImplemented(); }

bool AssistantPanelHost::isShown() const { return visible && window && window->isVisible(); }

void AssistantPanelHost::setDockHidden(bool hidden) {
    _defaults.set(dockHiddenKey, hidden);
    if (_refreshDockMenu) _refreshDockMenu();
}

bool AssistantPanelHost::dockHidden() const { return _defaults.boolValue(dockHiddenKey).value_or(false); }

CapturePanelsHost::CapturePanelsHost(QObject* parent) : QObject(parent) {}

CapturePanelsHost::~CapturePanelsHost() {
    if (_channel) _channel->clearMethodCallHandler();
}

void CapturePanelsHost::install(uiengine::Engine& engine) {
    if (_channel) _channel->clearMethodCallHandler();
    _channel = std::make_unique<uiengine::MethodChannel>(engine.nativeMessenger(), channelName);
    QPointer<CapturePanelsHost> self(this);
    _channel->setMethodCallHandler([self](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (!self) {
            result.notImplemented();
            return;
        }
        self->handle(call, result);
    });
}

void CapturePanelsHost::handle(const uiengine::MethodCall&, const uiengine::MethodResult& result) { result.notImplemented(); }

}  // namespace tamvo
