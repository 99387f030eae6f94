#include "windows/start_product.h"

#include "host/desk_config.h"
#include "api/tamvo_client.h"
#include "engine/engine.h"
#include "native/auth_channel.h"
#include "native/capture_channel.h"
#include "native/hotkey_sync.h"
#include "native/native_channels.h"
#include "native/product_host.h"
#include "native/session_controller.h"
#include "platform/debug_log.h"
#include "platform/error_logging.h"
#include "platform/uncaught_errors.h"
#include "screens/setup/app_resume.h"
#include "updater/desk_save_coordinator.h"
#include "updater/updater_bootstrap.h"
#include "updater/updater_controller_holder.h"
#include "windows/launch_capture_windows.h"
#include "windows/tamvo_app.h"

namespace tamvo {

namespace {

// How the start line shows the answer's "signedIn": as the native side sent it.
QString signedInText(const uiengine::EncodableMap& answer) {
    const uiengine::EncodableValue* value = answer.find(QStringLiteral("signedIn"));
    if (!value || value->isNull()) return QStringLiteral("null");
    if (value->isBool()) return value->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value->debugString();
}

}  // namespace

StartedProduct::StartedProduct() = default;

StartedProduct::~StartedProduct() {
    // The root's state disposes the update objects, so it goes while they still exist.
    delete app.data();
}

QCoro::Task<std::unique_ptr<StartedProduct>> startProduct(uiengine::Engine& engine) {
    QPointer<uiengine::Engine> alive(&engine);
    // 1, binding the UI layer's channel ends to the engine, is the entry point's.
    // 2.
    DebugLog::start();
    // 3: product analytics stay off in this build, so there is nothing to start.
    // 4.
    installErrorLogging();
    installEngineErrorLogging(engine);
    // 5.
    const uiengine::EncodableMap auth = co_await AuthChannel::start();
    const uiengine::EncodableValue* base = auth.find(QStringLiteral("apiBase"));
    auto product = std::make_unique<StartedProduct>();
    product->apiBase = base && base->isString() ? base->toString() : DeskConfig::kBuiltInApiBase;
    // 6.
    DebugLog::line(QStringLiteral("main"), QStringLiteral("auth"),
                   QStringLiteral("signedIn=") + signedInText(auth) + QStringLiteral(" base=") + product->apiBase);
    // 7: the token is asked for on every request.
    product->client = std::make_shared<TamvoClient>(product->apiBase, [] { return AuthChannel::sessionToken(); });
    // 8.
    ProductHost::bind(product->client);
    // 9, 10, 11: the native side now releases product requests, starts capture, takes the hotkeys.
    co_await CaptureChannel::productReady();
    co_await CaptureChannel::start();
    co_await HotkeySync::boot();
    if (!alive) throw std::runtime_error("the UI engine went away during start-up");
    // 12.
    product->session = std::make_unique<SessionController>(product->client, &engine);
    // The first sync goes on beside the rest of the start: waiting for it here would hold the
    // desk for a whole time-out when the server does not answer, and the desk's first load would
    // then wait for another one after it.
    co_await product->session->start(SessionController::StartWait::SignInState);
    // 13.
    product->holder = std::make_unique<UpdaterControllerHolder>();
    product->saves = std::make_unique<DeskSaveCoordinator>();
    product->bootstrap = std::make_unique<UpdaterBootstrap>(
        [](Millis period, std::function<void()> callback) { return clock().periodic(period, std::move(callback)); });
    co_await product->bootstrap->start(*product->holder);
    if (!alive) throw std::runtime_error("the UI engine went away during start-up");
    // 14. Setup screens re-read the system's state when the app comes back to the front.
    AppResume::bind(&engine);
    product->app = new TamvoApp(*product->session, *product->holder, *product->saves, *product->bootstrap);
    launchCaptureWindows(engine, product->app);
    co_return product;
}

QCoro::Task<std::unique_ptr<StartedProduct>> runProduct(uiengine::Engine& engine) {
    try {
        co_return co_await startProduct(engine);
    } catch (...) {
        UncaughtErrors::report(std::current_exception());
    }
    co_return std::unique_ptr<StartedProduct>();
}

}  // namespace tamvo
