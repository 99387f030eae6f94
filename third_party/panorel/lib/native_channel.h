#pragma once

#include "panorel_multi_window.h"

#include "engine/encodable_value.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>

namespace panorel {

// The UI layer's only writer on "panorel": one channel call per operation (two for
// forceCloseView). Every operation completes when the window host answered and fails with the
// host's channel error; nothing is caught here. One instance per engine, made on first use.
class NativeChannel {
public:
    static inline const QString channelName = QStringLiteral("panorel");

    explicit NativeChannel(uiengine::BinaryMessenger* messenger);
    static NativeChannel& of(uiengine::Engine& engine);

    // ---- application level ----
    QCoro::Task<std::optional<bool>> checkWindowExist();
    QCoro::Task<void> createWindowRequest(int64_t token, double width, double height, QString title,
                                          std::optional<QPointF> position, TitleBarStyle titleBarStyle);
    QCoro::Task<void> createModalDialogRequest(int64_t token, double width, double height, QString title,
                                               std::optional<QPointF> position, bool modal,
                                               TitleBarStyle titleBarStyle, bool windowButtonVisibility,
                                               int64_t parentId);
    QCoro::Task<void> setAnchorViewId(int64_t viewId);
    QCoro::Task<void> setHasTaskbarCallback();
    QCoro::Task<void> setTerminateAfterLastWindowClosed();
    QCoro::Task<void> replyToApplicationShouldTerminate(bool terminate);

    // ---- per window: every argument map begins with "viewId" ----
    QCoro::Task<void> show(int64_t viewId);
    QCoro::Task<void> hide(int64_t viewId);
    QCoro::Task<void> softCloseWindow(int64_t viewId);
    QCoro::Task<void> destroyModalDialog(int64_t viewId);
    QCoro::Task<void> setPreConfirmClose(int64_t viewId, bool preConfirmClose);
    QCoro::Task<void> setConfirmClose(int64_t viewId, bool confirmClose);
    QCoro::Task<void> setPreventClose(int64_t viewId);
    // "setPreventClose" false, then, once answered, "closeWindow".
    QCoro::Task<void> forceCloseView(int64_t viewId);
    // The window's frame: left and top in window positions, and its size.
    QCoro::Task<QRectF> getBounds(int64_t viewId);
    QCoro::Task<void> setTitle(int64_t viewId, QString title);
    QCoro::Task<void> setTitleBarStyle(int64_t viewId, TitleBarStyle style, bool closeVisibility,
                                       bool maximizeVisibility, bool minimizeVisibility);
    QCoro::Task<void> setSize(int64_t viewId, QSizeF size);
    QCoro::Task<void> setMinSize(int64_t viewId, QSizeF size);
    QCoro::Task<void> setBackgroundColor(int64_t viewId, QColor color);
    QCoro::Task<void> setBrightness(int64_t viewId, uiengine::Brightness brightness);
    QCoro::Task<void> setAlwaysOnTop(int64_t viewId, bool alwaysOnTop);
    QCoro::Task<void> setOpacity(int64_t viewId);
    QCoro::Task<void> setAspectRatio(int64_t viewId);
    QCoro::Task<void> setIgnoreMouseEvents(int64_t viewId);
    QCoro::Task<void> setClosable(int64_t viewId);
    QCoro::Task<void> setMaximizable(int64_t viewId);
    QCoro::Task<void> setMinimizable(int64_t viewId);
    QCoro::Task<void> setMovable(int64_t viewId);
    QCoro::Task<void> setResizable(int64_t viewId);

    // A style as it travels: its value name.
    static QString styleName(TitleBarStyle style);

private:
    // Braced argument maps are built outside the coroutines (GCC 12 cannot keep an initializer
    // list in a coroutine frame).
    QCoro::Task<uiengine::EncodableValue> invoke(QString method, uiengine::EncodableMap arguments);
    QCoro::Task<void> invokeVoid(QString method, uiengine::EncodableMap arguments);
    static QCoro::Task<std::optional<bool>> existAnswer(QCoro::Task<uiengine::EncodableValue> call);
    static QCoro::Task<QRectF> boundsAnswer(QCoro::Task<uiengine::EncodableValue> call);
    // A per-window call: "viewId" first, then the call's own keys.
    QCoro::Task<void> invokeForView(QString method, int64_t viewId, uiengine::EncodableMap own = {});

    uiengine::MethodChannel _channel;
};

}  // namespace panorel
