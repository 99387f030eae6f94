#pragma once

#include "native/native_channels.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tamvo {

// The UI layer's end of "com.tamvo.desktop/capture" and its event stream: one operation per
// native method, each fixing the method name, the argument map and what an empty answer or a
// failure means. Unless an operation says otherwise, failures reach the caller.
class CaptureChannel {
public:
    CaptureChannel() = delete;

    static QCoro::Task<void> productReady();
    static QCoro::Task<void> start();
    // Empty when the native side answers nothing.
    static QCoro::Task<uiengine::EncodableMap> permissions();
    static QCoro::Task<uiengine::EncodableValue> requestPermission(QString name);
    static QCoro::Task<void> dragPermissionApp();
    static QCoro::Task<void> restartAfterPermissions();
    static QCoro::Task<void> openDesk();
    static QCoro::Task<void> startAssistant();
    static QCoro::Task<void> cancel();
    static QCoro::Task<void> pasteText(QString text);
    static QCoro::Task<void> applyGestures(std::optional<QString> assistant, std::optional<QString> dictate);
    static QCoro::Task<void> applyPresets(QString activeId, uiengine::EncodableList presets);
    static QCoro::Task<void> applyMacros(uiengine::EncodableList macros);
    static QCoro::Task<void> applyReminders(uiengine::EncodableList reminders);
    static QCoro::Task<void> applyMeetingDefaults(uiengine::EncodableMap defaults);
    // Then re-registers the hotkey bindings from the stored settings.
    static QCoro::Task<void> applyHotkeys(uiengine::EncodableMap settings);
    static QCoro::Task<uiengine::EncodableMap> hotkeysSnapshot();
    static QCoro::Task<uiengine::EncodableList> macrosSnapshot();
    static QCoro::Task<void> startBindingAction(QString kind, std::optional<QString> arg = std::nullopt);
    // A missing native end answers that nothing is busy; a native error answers busy, so that a
    // restart never cuts a capture it could not ask about.
    static QCoro::Task<uiengine::EncodableMap> captureBusy();
    // Always disarms. A missing native end and platform errors are ignored.
    static QCoro::Task<void> setCaptureArmed();
    // A missing native end and platform errors are ignored.
    static QCoro::Task<void> updaterState(bool mandatory, QString phase, std::optional<QString> version);
    static QCoro::Task<void> startFormRecording();
    static QCoro::Task<std::optional<QByteArray>> stopFormRecording();
    static QCoro::Task<void> cancelFormRecording();
    static std::unique_ptr<ChannelSubscription> events(MapEventHandler onEvent, StreamErrorHandler onError = {});
    // Through the hotkey plug-in: the recorded chord, empty when it answers nothing.
    static QCoro::Task<uiengine::EncodableMap> captureHotkey();
    // Every failure is swallowed: the callers are closing.
    static QCoro::Task<void> cancelHotkeyCapture();

    // What `captureBusy` answers when there is no native end to ask.
    static uiengine::EncodableMap idleBusyMap();

private:
    static QCoro::Task<uiengine::EncodableValue> _invoke(QString method, uiengine::EncodableValue arguments = {});
};

}  // namespace tamvo
