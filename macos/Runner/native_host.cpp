#include "native_host.h"

#include "capture_log.h"
#include "main_host_window.h"
#include "engine/app_loader.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "product_bridge.h"


namespace tamvo {

namespace {
const QString kCaptureChannel = QStringLiteral("com.tamvo.desktop/capture");
const QString kProductReady = QStringLiteral("productReady");
}  // namespace

NativeHost::NativeHost(uiengine::Engine& engine, os::UserDefaults& defaults, QObject* parent)
    : QObject(parent), _engine(engine), _defaults(defaults),
      _product(std::make_unique<uiengine::MethodChannel>(engine.nativeMessenger(), productwire::channelName())),
      _capture(std::make_unique<uiengine::MethodChannel>(engine.nativeMessenger(), kCaptureChannel)) {}

NativeHost::~NativeHost() {
    _product->clearMethodCallHandler();
    _capture->clearMethodCallHandler();
    delete _deskWindow.data();
}

void NativeHost::handleProductReady() {
    ProductBridge::markReady();
    CaptureLog::info(QStringLiteral("product"), QStringLiteral("ui-ready"));
    if (!_productReady) {
        _productReady = true;
        emit productReady();
    }
}

QString NativeHost::start(const QString& modulePath) {
    ProductBridge::setChannel(*_product);

    // Until the capture plug-in owns this channel, the host answers the UI layer's readiness call.
    _capture->setMethodCallHandler([this](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method != kProductReady) {
            result.notImplemented();
            return;
        }
        handleProductReady();
        result.success();
    });
    auto* window = new MainHostWindow(_defaults);
    _deskWindow = window;
    _deskViewId = _engine.createView();
    window->attachContent(_engine.viewWidget(_deskViewId));
    _engine.setMainView(_deskViewId);

    return uiengine::AppLoader::loadAndRun(_engine, modulePath);
}

}  // namespace tamvo
