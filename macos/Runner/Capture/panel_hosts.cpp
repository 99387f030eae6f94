#include "panel_hosts.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/user_defaults.h"

namespace tamvo {

namespace {

// Opens `name` on the engine in place of `channel`; calls go to `handle` while `host` lives.
template <typename Host>
void openPanelChannel(std::unique_ptr<uiengine::MethodChannel>& channel, uiengine::Engine& engine, const QString& name,
                      Host* host, void (Host::*handle)(const uiengine::MethodCall&, const uiengine::MethodResult&)) {
    if (channel) channel->clearMethodCallHandler();
    channel = std::make_unique<uiengine::MethodChannel>(engine.nativeMessenger(), name);
    QPointer<Host> self(host);
    channel->setMethodCallHandler([self, handle](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (!self) {
            result.notImplemented();
            return;
        }
        (self.data()->*handle)(call, result);
    });
}

}  // namespace

AssistantPanelHost::AssistantPanelHost(os::UserDefaults& defaults, QObject* parent) : QObject(parent), _defaults(defaults) {}

AssistantPanelHost::~AssistantPanelHost() {
    if (_channel) _channel->clearMethodCallHandler();
}

void AssistantPanelHost::install(uiengine::Engine& engine) {
    openPanelChannel(_channel, engine, channelName, this, &AssistantPanelHost::handle);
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
    openPanelChannel(_channel, engine, channelName, this, &CapturePanelsHost::handle);
}

void CapturePanelsHost::handle(const uiengine::MethodCall&, const uiengine::MethodResult& result) { result.notImplemented(); }

}  // namespace tamvo
