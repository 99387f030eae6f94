#include "native/capture_channel.h"

#include "engine/method_channel.h"
#include "keltrig.h"
#include "native/hotkey_sync.h"

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const QString kCaptureChannel = QStringLiteral("com.tamvo.desktop/capture");
const QString kCaptureEvents = QStringLiteral("com.tamvo.desktop/capture_events");

EncodableValue textOrNull(const std::optional<QString>& text) { return text ? EncodableValue(*text) : EncodableValue(); }

}  // namespace

QCoro::Task<EncodableValue> CaptureChannel::_invoke(QString method, EncodableValue arguments) {
    return uiengine::MethodChannel(NativeChannels::messenger(), kCaptureChannel).invokeMethod(std::move(method), std::move(arguments));
}

namespace {

// The operations build their arguments outside any coroutine (dropAnswer, mapAnswer), so no
// temporary of theirs has to live across a suspension.

// A missing native end and platform errors are the caller's business only for unshielded calls.
QCoro::Task<void> ignoringPlatformFailures(QCoro::Task<EncodableValue> call) {
    try {
        co_await std::move(call);
    } catch (const uiengine::MissingPluginException&) {
    } catch (const uiengine::PlatformException&) {
    }
}

EncodableList copiedMacros(const EncodableMap& answer) {
    const EncodableValue* macros = answer.find(QStringLiteral("macros"));
    if (!macros || macros->isNull()) return {};
    if (!macros->isList()) throw ChannelTypeError("the macro snapshot's \"macros\" is not a list");
    EncodableList copies;
    copies.reserve(macros->toList().size());
    for (const EncodableValue& macro : macros->toList()) {
        if (!macro.isMap()) throw ChannelTypeError("a macro of the snapshot is not a map");
        copies.emplace_back(stringKeyedCopy(macro, QStringLiteral("a macro of the snapshot")));
    }
    return copies;
}

QCoro::Task<EncodableList> macroList(QCoro::Task<EncodableMap> snapshot) {
    const EncodableMap answer = co_await std::move(snapshot);
    co_return copiedMacros(answer);
}

EncodableMap busyUnknownMap() {
    // The native side exists but could not say; its engines may well be recording.
    return EncodableMap{{QStringLiteral("busy"), true},
                        {QStringLiteral("dictate"), QStringLiteral("unknown")},
                        {QStringLiteral("assistant"), QStringLiteral("unknown")},
                        {QStringLiteral("meeting"), false}};
}

QCoro::Task<EncodableMap> busyAnswer(QCoro::Task<EncodableValue> call, QString what) {
    EncodableValue answer;
    try {
        answer = co_await std::move(call);
    } catch (const uiengine::MissingPluginException&) {
        co_return CaptureChannel::idleBusyMap();
    } catch (const uiengine::PlatformException&) {
        co_return busyUnknownMap();
    }
    co_return stringKeyedCopy(answer, what);
}

QCoro::Task<std::optional<QByteArray>> wavAnswer(QCoro::Task<EncodableValue> call) {
    const EncodableValue wav = co_await std::move(call);
    if (wav.isNull()) co_return std::nullopt;
    if (!wav.isBytes()) throw ChannelTypeError("the form recording is not bytes");
    co_return wav.toBytes();
}

QCoro::Task<void> thenSyncHotkeys(QCoro::Task<EncodableValue> apply) {
    co_await std::move(apply);
    co_await HotkeySync::sync();
}

QCoro::Task<EncodableMap> chordOrEmpty(QCoro::Task<std::optional<EncodableMap>> capture) {
    std::optional<EncodableMap> chord = co_await std::move(capture);
    co_return chord.value_or(EncodableMap{});
}

QCoro::Task<void> swallowingEverything(QCoro::Task<void> call) {
    try {
        co_await std::move(call);
    } catch (...) {
    }
}

}  // namespace

QCoro::Task<void> CaptureChannel::productReady() { return dropAnswer(_invoke(QStringLiteral("productReady"))); }

QCoro::Task<void> CaptureChannel::start() { return dropAnswer(_invoke(QStringLiteral("start"))); }

QCoro::Task<EncodableMap> CaptureChannel::permissions() {
    return mapAnswer(_invoke(QStringLiteral("permissions")), QStringLiteral("the permission snapshot"));
}

QCoro::Task<EncodableValue> CaptureChannel::requestPermission(QString name) {
    return _invoke(QStringLiteral("requestPermission"), EncodableMap{{QStringLiteral("permission"), name}});
}

QCoro::Task<void> CaptureChannel::dragPermissionApp() { return dropAnswer(_invoke(QStringLiteral("dragPermissionApp"))); }

QCoro::Task<void> CaptureChannel::restartAfterPermissions() {
    return dropAnswer(_invoke(QStringLiteral("restartAfterPermissions")));
}

QCoro::Task<void> CaptureChannel::openDesk() { return dropAnswer(_invoke(QStringLiteral("openDesk"))); }

QCoro::Task<void> CaptureChannel::startAssistant() { return dropAnswer(_invoke(QStringLiteral("startAssistant"))); }

QCoro::Task<void> CaptureChannel::cancel() { return dropAnswer(_invoke(QStringLiteral("cancel"))); }

QCoro::Task<void> CaptureChannel::pasteText(QString text) {
    return dropAnswer(_invoke(QStringLiteral("pasteText"), EncodableMap{{QStringLiteral("text"), text}}));
}

QCoro::Task<void> CaptureChannel::applyGestures(std::optional<QString> assistant, std::optional<QString> dictate) {
    return dropAnswer(_invoke(QStringLiteral("applyGestures"), EncodableMap{{QStringLiteral("dictate"), textOrNull(dictate)},
                                                                            {QStringLiteral("assistant"), textOrNull(assistant)}}));
}

QCoro::Task<void> CaptureChannel::applyPresets(QString activeId, EncodableList presets) {
    return dropAnswer(_invoke(QStringLiteral("applyPresets"), EncodableMap{{QStringLiteral("activeId"), activeId},
                                                                           {QStringLiteral("presets"), std::move(presets)}}));
}

QCoro::Task<void> CaptureChannel::applyMacros(EncodableList macros) {
    return dropAnswer(_invoke(QStringLiteral("applyMacros"), EncodableMap{{QStringLiteral("macros"), std::move(macros)}}));
}

QCoro::Task<void> CaptureChannel::applyReminders(EncodableList reminders) {
    return dropAnswer(
        _invoke(QStringLiteral("applyReminders"), EncodableMap{{QStringLiteral("reminders"), std::move(reminders)}}));
}

QCoro::Task<void> CaptureChannel::applyMeetingDefaults(EncodableMap defaults) {
    return dropAnswer(_invoke(QStringLiteral("applyMeetingDefaults"), std::move(defaults)));
}

QCoro::Task<void> CaptureChannel::applyHotkeys(EncodableMap settings) {
    return thenSyncHotkeys(_invoke(QStringLiteral("applyHotkeys"), std::move(settings)));
}

QCoro::Task<EncodableMap> CaptureChannel::hotkeysSnapshot() {
    return mapAnswer(_invoke(QStringLiteral("hotkeysSnapshot")), QStringLiteral("the hotkey settings"));
}

QCoro::Task<EncodableList> CaptureChannel::macrosSnapshot() {
    return macroList(mapAnswer(_invoke(QStringLiteral("macrosSnapshot")), QStringLiteral("the macro snapshot")));
}

QCoro::Task<void> CaptureChannel::startBindingAction(QString kind, std::optional<QString> arg) {
    return dropAnswer(_invoke(QStringLiteral("startBindingAction"),
                              EncodableMap{{QStringLiteral("kind"), kind}, {QStringLiteral("arg"), textOrNull(arg)}}));
}

EncodableMap CaptureChannel::idleBusyMap() {
    return EncodableMap{{QStringLiteral("busy"), false},
                        {QStringLiteral("dictate"), QStringLiteral("idle")},
                        {QStringLiteral("assistant"), QStringLiteral("idle")},
                        {QStringLiteral("meeting"), false}};
}

QCoro::Task<EncodableMap> CaptureChannel::captureBusy() {
    return busyAnswer(_invoke(QStringLiteral("captureBusy")), QStringLiteral("the capture busy map"));
}

QCoro::Task<void> CaptureChannel::setCaptureArmed() {
    return ignoringPlatformFailures(_invoke(QStringLiteral("setCaptureArmed"), EncodableMap{{QStringLiteral("armed"), false}}));
}

QCoro::Task<void> CaptureChannel::updaterState(bool mandatory, QString phase, std::optional<QString> version) {
    return ignoringPlatformFailures(_invoke(QStringLiteral("updaterState"),
                                            EncodableMap{{QStringLiteral("phase"), phase},
                                                         {QStringLiteral("version"), textOrNull(version)},
                                                         {QStringLiteral("mandatory"), mandatory}}));
}

QCoro::Task<void> CaptureChannel::startFormRecording() { return dropAnswer(_invoke(QStringLiteral("startFormRecording"))); }

QCoro::Task<std::optional<QByteArray>> CaptureChannel::stopFormRecording() {
    return wavAnswer(_invoke(QStringLiteral("stopFormRecording")));
}

QCoro::Task<void> CaptureChannel::cancelFormRecording() { return dropAnswer(_invoke(QStringLiteral("cancelFormRecording"))); }

std::unique_ptr<ChannelSubscription> CaptureChannel::events(MapEventHandler onEvent, StreamErrorHandler onError) {
    return listenForMaps(kCaptureEvents, std::move(onEvent), std::move(onError));
}

QCoro::Task<EncodableMap> CaptureChannel::captureHotkey() { return chordOrEmpty(Keltrig::captureHotkey()); }

QCoro::Task<void> CaptureChannel::cancelHotkeyCapture() { return swallowingEverything(Keltrig::cancelCapture()); }

}  // namespace tamvo
