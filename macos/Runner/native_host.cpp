#include "native_host.h"

#include "engine/app_loader.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>

namespace tamvo {

Q_LOGGING_CATEGORY(lcNative, "tamvo.native")

namespace {
constexpr int kDefaultWidth = 1300;
constexpr int kDefaultHeight = 840;
constexpr int kMinWidth = 960;
constexpr int kMinHeight = 640;
constexpr int kScreenMargin = 40;
const QString kProductChannel = QStringLiteral("com.tamvo.desktop/product");
}  // namespace

NativeHost::NativeHost(uiengine::Engine& engine, QObject* parent)
    : QObject(parent), _engine(engine),
      _product(std::make_unique<uiengine::MethodChannel>(engine.nativeMessenger(), kProductChannel)) {}

NativeHost::~NativeHost() {
    _product->clearMethodCallHandler();
    delete _deskWindow.data();
}

QString NativeHost::start(const QString& modulePath) {
    // The UI layer announces itself on the product channel once it is ready for requests.
    _product->setMethodCallHandler([this](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method == QLatin1String("productReady")) {
            if (!_productReady) {
                _productReady = true;
                qCInfo(lcNative) << "product layer ready";
                emit productReady();
            }
            result.success();
            return;
        }
        result.notImplemented();
    });

    auto* window = new QWidget();
    window->setWindowTitle(QStringLiteral("Tamvo Assistant"));
    window->setMinimumSize(kMinWidth, kMinHeight);
    QSize size(kDefaultWidth, kDefaultHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        size = size.boundedTo(QSize(available.width() - kScreenMargin, available.height() - kScreenMargin))
                   .expandedTo(QSize(kMinWidth, kMinHeight));
    }
    window->resize(size);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    _deskWindow = window;

    _deskViewId = _engine.createView();
    layout->addWidget(_engine.viewWidget(_deskViewId));
    _engine.setMainView(_deskViewId);

    return uiengine::AppLoader::loadAndRun(_engine, modulePath);
}

}  // namespace tamvo
