#include "engine/engine.h"
#include "engine/method_channel.h"
#include "native/capture_channel.h"
#include "native/hotkey_sync.h"
#include "native/native_channels.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcApp, "tamvo.ui")

const QString kProductChannel = QStringLiteral("com.tamvo.desktop/product");

// The desk's content until the desk shell is in place.
QWidget* makeDeskView() {
    auto* desk = new QWidget();
    desk->setObjectName(QStringLiteral("desk"));
    desk->setAutoFillBackground(true);
    QPalette palette = desk->palette();
    palette.setColor(QPalette::Window, QColor(0xF6, 0xF5, 0xF2));
    desk->setPalette(palette);
    auto* layout = new QVBoxLayout(desk);
    auto* title = new QLabel(QStringLiteral("Tamvo Assistant"), desk);
    title->setObjectName(QStringLiteral("deskTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(24);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    return desk;
}

// Tells the native side that product requests can flow, then registers the hotkeys.
QCoro::Task<void> announceReady(uiengine::Engine* engine) {
    try {
        co_await tamvo::CaptureChannel::productReady();
        co_await tamvo::HotkeySync::boot();
    } catch (...) {
        engine->reportError(QStringLiteral("start-up"), std::current_exception());
    }
}

}  // namespace

// The UI layer's single entry point, run by the engine once the module is loaded.
extern "C" Q_DECL_EXPORT void tamvo_app_main(uiengine::Engine& engine) {
    tamvo::NativeChannels::bind(engine.uiMessenger());

    const uiengine::ViewId desk = engine.mainView() ? engine.mainView() : 1;
    engine.setViewContent(desk, makeDeskView());

    // Until the product host is bound, every product request is answered "not implemented".
    static uiengine::MethodChannel product(engine.uiMessenger(), kProductChannel);
    product.setMethodCallHandler([](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        qCInfo(lcApp) << "product request not handled yet:" << call.method;
        result.notImplemented();
    });
    announceReady(&engine);
}
