#include "native_channel.h"

#include "panorel_errors.h"

#include <QObject>

#include <map>
#include <memory>

namespace panorel {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const QString kViewId = QString::fromUtf8("viewId");

EncodableValue positionValue(const std::optional<QPointF>& position) {
    if (!position) return EncodableValue();
    return EncodableMap{{QString::fromUtf8("x"), position->x()}, {QString::fromUtf8("y"), position->y()}};
}

double numberIn(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    if (!value || !value->isNumber())
        throw TypeError(QString::fromUtf8("getBounds: \"%1\" is not a number").arg(key));
    return value->toNumber();
}

}  // namespace

NativeChannel::NativeChannel(uiengine::BinaryMessenger* messenger) : _channel(messenger, channelName) {}

NativeChannel& NativeChannel::of(uiengine::Engine& engine) {
    static std::map<const uiengine::Engine*, std::unique_ptr<NativeChannel>> channels;
    auto it = channels.find(&engine);
    if (it == channels.end()) {
        it = channels.emplace(&engine, std::make_unique<NativeChannel>(engine.uiMessenger())).first;
        const uiengine::Engine* key = &engine;
        QObject::connect(&engine, &QObject::destroyed, [key] { channels.erase(key); });
    }
    return *it->second;
}

QString NativeChannel::styleName(TitleBarStyle style) {
    return style == TitleBarStyle::hidden ? QString::fromUtf8("hidden") : QString::fromUtf8("normal");
}

QCoro::Task<EncodableValue> NativeChannel::invoke(QString method, EncodableMap arguments) {
    return _channel.invokeMethod(std::move(method), EncodableValue(std::move(arguments)));
}

QCoro::Task<void> NativeChannel::invokeForView(QString method, int64_t viewId, EncodableMap own) {
    EncodableMap arguments;
    arguments.set(kViewId, viewId);
    for (const auto& [key, value] : own) arguments.set(key, value);
    return invokeVoid(std::move(method), std::move(arguments));
}

QCoro::Task<void> NativeChannel::invokeVoid(QString method, EncodableMap arguments) {
    co_await invoke(std::move(method), std::move(arguments));
}

QCoro::Task<std::optional<bool>> NativeChannel::checkWindowExist() {
    return existAnswer(invoke(QString::fromUtf8("checkExistViewId"), EncodableMap{{kViewId, int64_t(1)}}));
}

QCoro::Task<std::optional<bool>> NativeChannel::existAnswer(QCoro::Task<EncodableValue> call) {
    const EncodableValue answer = co_await call;
    if (answer.isBool()) co_return answer.toBool();
    if (answer.isNull()) co_return std::nullopt;
    throw TypeError(QString::fromUtf8("checkExistViewId: the answer is not a flag"));
}

QCoro::Task<void> NativeChannel::createWindowRequest(int64_t token, double width, double height, QString title,
                                                     std::optional<QPointF> position, TitleBarStyle titleBarStyle) {
    return invokeVoid(QString::fromUtf8("createWindow"), EncodableMap{
                                                        {QString::fromUtf8("token"), token},
                                                        {QString::fromUtf8("width"), width},
                                                        {QString::fromUtf8("height"), height},
                                                        {QString::fromUtf8("title"), title},
                                                        {QString::fromUtf8("position"), positionValue(position)},
                                                        {QString::fromUtf8("titleBarStyle"), styleName(titleBarStyle)},
                                                        {QString::fromUtf8("windowButtonVisibility"), true},
                                                    });
}

QCoro::Task<void> NativeChannel::createModalDialogRequest(int64_t token, double width, double height, QString title,
                                                          std::optional<QPointF> position, bool modal,
                                                          TitleBarStyle titleBarStyle, bool windowButtonVisibility,
                                                          int64_t parentId) {
    return invokeVoid(QString::fromUtf8("createModalDialog"),
                    EncodableMap{
                        {QString::fromUtf8("token"), token},
                        {QString::fromUtf8("width"), width},
                        {QString::fromUtf8("height"), height},
                        {QString::fromUtf8("title"), title},
                        {QString::fromUtf8("position"), positionValue(position)},
                        {QString::fromUtf8("modal"), modal},
                        {QString::fromUtf8("titleBarStyle"), styleName(titleBarStyle)},
                        {QString::fromUtf8("windowButtonVisibility"), windowButtonVisibility},
                        {QString::fromUtf8("parentId"), parentId},
                    });
}

QCoro::Task<void> NativeChannel::setAnchorViewId(int64_t viewId) {
    return invokeVoid(QString::fromUtf8("setAnchorViewId"), EncodableMap{{kViewId, viewId}});
}

QCoro::Task<void> NativeChannel::setHasTaskbarCallback() {
    return invokeVoid(QString::fromUtf8("setHasTaskbarCallback"), EncodableMap{{QString::fromUtf8("hasTaskbarCallback"), false}});
}

QCoro::Task<void> NativeChannel::setTerminateAfterLastWindowClosed() {
    return invokeVoid(QString::fromUtf8("setTerminateAfterLastWindowClosed"),
                    EncodableMap{{QString::fromUtf8("terminateAfterLastWindowClosed"), false}});
}

QCoro::Task<void> NativeChannel::replyToApplicationShouldTerminate(bool terminate) {
    return invokeVoid(QString::fromUtf8("applicationShouldTerminateResponse"),
                    EncodableMap{{QString::fromUtf8("terminate"), terminate}});
}

QCoro::Task<void> NativeChannel::show(int64_t viewId) { return invokeForView(QString::fromUtf8("show"), viewId); }

QCoro::Task<void> NativeChannel::hide(int64_t viewId) { return invokeForView(QString::fromUtf8("hide"), viewId); }

QCoro::Task<void> NativeChannel::softCloseWindow(int64_t viewId) {
    return invokeForView(QString::fromUtf8("closeWindow"), viewId);
}

QCoro::Task<void> NativeChannel::destroyModalDialog(int64_t viewId) {
    return invokeForView(QString::fromUtf8("destroyWindow"), viewId);
}

QCoro::Task<void> NativeChannel::setPreConfirmClose(int64_t viewId, bool preConfirmClose) {
    return invokeForView(QString::fromUtf8("preConfirmClose"), viewId,
                         EncodableMap{{QString::fromUtf8("preConfirmClose"), preConfirmClose}});
}

QCoro::Task<void> NativeChannel::setConfirmClose(int64_t viewId, bool confirmClose) {
    return invokeForView(QString::fromUtf8("confirmClose"), viewId, EncodableMap{{QString::fromUtf8("confirmClose"), confirmClose}});
}

QCoro::Task<void> NativeChannel::setPreventClose(int64_t viewId) {
    return invokeForView(QString::fromUtf8("setPreventClose"), viewId, EncodableMap{{QString::fromUtf8("isPreventClose"), false}});
}

QCoro::Task<void> NativeChannel::forceCloseView(int64_t viewId) {
    co_await setPreventClose(viewId);
    co_await softCloseWindow(viewId);
}

QCoro::Task<QRectF> NativeChannel::getBounds(int64_t viewId) {
    return boundsAnswer(invoke(QString::fromUtf8("getBounds"), EncodableMap{{kViewId, viewId}}));
}

QCoro::Task<QRectF> NativeChannel::boundsAnswer(QCoro::Task<EncodableValue> call) {
    const EncodableValue answer = co_await call;
    if (!answer.isMap()) throw TypeError(QString::fromUtf8("getBounds: the answer is not a map"));
    const EncodableMap& map = answer.toMap();
    const double x = numberIn(map, QString::fromUtf8("x"));
    const double y = numberIn(map, QString::fromUtf8("y"));
    const double width = numberIn(map, QString::fromUtf8("width"));
    const double height = numberIn(map, QString::fromUtf8("height"));
    co_return QRectF(x, y, width, height);
}

QCoro::Task<void> NativeChannel::setTitle(int64_t viewId, QString title) {
    return invokeForView(QString::fromUtf8("setTitle"), viewId, EncodableMap{{QString::fromUtf8("title"), title}});
}

QCoro::Task<void> NativeChannel::setTitleBarStyle(int64_t viewId, TitleBarStyle style, bool closeVisibility,
                                                  bool maximizeVisibility, bool minimizeVisibility) {
    return invokeForView(QString::fromUtf8("setTitleBarStyle"), viewId,
                         EncodableMap{
                             {QString::fromUtf8("titleBarStyle"), styleName(style)},
                             {QString::fromUtf8("closeVisibility"), closeVisibility},
                             {QString::fromUtf8("maximizeVisibility"), maximizeVisibility},
                             {QString::fromUtf8("minimizeVisibility"), minimizeVisibility},
                         });
}

QCoro::Task<void> NativeChannel::setSize(int64_t viewId, QSizeF size) {
    return invokeForView(QString::fromUtf8("setSize"), viewId,
                         EncodableMap{{QString::fromUtf8("width"), size.width()}, {QString::fromUtf8("height"), size.height()}});
}

QCoro::Task<void> NativeChannel::setMinSize(int64_t viewId, QSizeF size) {
    return invokeForView(QString::fromUtf8("setMinimumSize"), viewId,
                         EncodableMap{{QString::fromUtf8("width"), size.width()}, {QString::fromUtf8("height"), size.height()}});
}

QCoro::Task<void> NativeChannel::setBackgroundColor(int64_t viewId, QColor color) {
    return invokeForView(QString::fromUtf8("setBackgroundColor"), viewId,
                         EncodableMap{
                             {QString::fromUtf8("backgroundColorA"), color.alpha()},
                             {QString::fromUtf8("backgroundColorR"), color.red()},
                             {QString::fromUtf8("backgroundColorG"), color.green()},
                             {QString::fromUtf8("backgroundColorB"), color.blue()},
                         });
}

QCoro::Task<void> NativeChannel::setBrightness(int64_t viewId, uiengine::Brightness brightness) {
    return invokeForView(
        QString::fromUtf8("setBrightness"), viewId,
        EncodableMap{{QString::fromUtf8("brightness"),
                      brightness == uiengine::Brightness::Dark ? QString::fromUtf8("dark") : QString::fromUtf8("light")}});
}

QCoro::Task<void> NativeChannel::setAlwaysOnTop(int64_t viewId, bool alwaysOnTop) {
    return invokeForView(QString::fromUtf8("setAlwaysOnTop"), viewId, EncodableMap{{QString::fromUtf8("isAlwaysOnTop"), alwaysOnTop}});
}

QCoro::Task<void> NativeChannel::setOpacity(int64_t viewId) {
    return invokeForView(QString::fromUtf8("setOpacity"), viewId, EncodableMap{{QString::fromUtf8("opacity"), 1.0}});
}

QCoro::Task<void> NativeChannel::setAspectRatio(int64_t viewId) {
    return invokeForView(QString::fromUtf8("setAspectRatio"), viewId, EncodableMap{{QString::fromUtf8("aspectRatio"), 0.0}});
}

QCoro::Task<void> NativeChannel::setIgnoreMouseEvents(int64_t viewId) {
    return invokeForView(QString::fromUtf8("setIgnoreMouseEvents"), viewId,
                         EncodableMap{{QString::fromUtf8("ignore"), false}, {QString::fromUtf8("forward"), false}});
}

QCoro::Task<void> NativeChannel::setClosable(int64_t viewId) {
    return invokeForView(QString::fromUtf8("setClosable"), viewId, EncodableMap{{QString::fromUtf8("isClosable"), true}});
}

QCoro::Task<void> NativeChannel::setMaximizable(int64_t viewId) {
    return invokeForView(QString::fromUtf8("setMaximizable"), viewId, EncodableMap{{QString::fromUtf8("isMaximizable"), true}});
}

QCoro::Task<void> NativeChannel::setMinimizable(int64_t viewId) {
    return invokeForView(QString::fromUtf8("setMinimizable"), viewId, EncodableMap{{QString::fromUtf8("isMinimizable"), true}});
}

QCoro::Task<void> NativeChannel::setMovable(int64_t viewId) {
    return invokeForView(QString::fromUtf8("setMovable"), viewId, EncodableMap{{QString::fromUtf8("isMovable"), true}});
}

QCoro::Task<void> NativeChannel::setResizable(int64_t viewId) {
    return invokeForView(QString::fromUtf8("setResizable"), viewId, EncodableMap{{QString::fromUtf8("isResizable"), true}});
}

}  // namespace panorel
