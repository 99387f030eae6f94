#include "capture_plugin.h"

#include "app_hotkeys_settings.h"
#include "auth_plugin.h"
#include "capture_host.h"
#include "capture_log.h"
#include "capture_permissions.h"
#include "desk_chrome.h"
#include "event_sink_slot.h"
#include "permission_drag_panel.h"
#include "product_bridge.h"
#include "reminder_notifier.h"
#include "capture/meeting_engine.h"
#include "capture/voice_engines.h"
#include "capture/voice_recorder.h"

#include "engine/engine.h"
#include "os/permissions.h"

#include <QPointer>

#include <algorithm>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::PlatformException;

namespace {

const QString kMicrophoneErrorCode = QStringLiteral("microphone");

std::optional<QString> optionalString(const EncodableMap& args, const QString& key) {
    const EncodableValue* value = args.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->toString();
}

// A list counts only when every element is a map.
const EncodableList& listOfMaps(const EncodableMap& args, const QString& key) {
    static const EncodableList empty;
    const EncodableList& list = args.getList(key);
    for (const EncodableValue& element : list) {
        if (!element.isMap()) return empty;
    }
    return list;
}

std::vector<CapturePreset> presetsFrom(const EncodableList& maps) {
    std::vector<CapturePreset> presets;
    for (const EncodableValue& element : maps) {
        const EncodableMap& map = element.toMap();
        const QString id = map.getString(QStringLiteral("id"));
        if (id.isEmpty()) continue;
        CapturePreset preset{id, map.getString(QStringLiteral("name")), map.getString(QStringLiteral("shortLabel")),
                             map.getString(QStringLiteral("intent"), QStringLiteral("paste")), std::nullopt};
        if (const EncodableValue* slot = map.find(QStringLiteral("slot"))) {
            if (slot->isInt()) preset.slot = slot->toInt();
            else if (slot->isDouble()) preset.slot = static_cast<int64_t>(slot->toDouble());
        }
        presets.push_back(preset);
    }
    return presets;
}

EncodableMap granted(bool value) { return EncodableMap{{QStringLiteral("granted"), value}}; }

}  // namespace

CapturePlugin::CapturePlugin(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)), _events(std::make_shared<EventSinkSlot>()) {
    QPointer<CapturePlugin> self(this);
    _services.host.setFormRecordingProbe([self] { return self && self->isFormRecording(); });
}

CapturePlugin::~CapturePlugin() {
    if (_capture) {
        _capture->clearMethodCallHandler();
        _progress->clearMethodCallHandler();
        uiengine::EventChannel(_capture->messenger(), eventsChannel).setStreamHandler(nullptr);
    }
    _services.host.setFormRecordingProbe(nullptr);
}

bool CapturePlugin::hasListener() const { return _events->isListening(); }

void CapturePlugin::registerWith(uiengine::PluginRegistrar& registrar) { attach(registrar.messenger()); }

void CapturePlugin::attach(uiengine::BinaryMessenger* messenger) {
    _capture = std::make_unique<uiengine::MethodChannel>(messenger, captureChannel);
    // The handler goes with this object (see the destructor), so `this` outlives every call.
    _capture->setAsyncMethodCallHandler([this](uiengine::MethodCall call) { return handle(std::move(call)); });
    uiengine::EventChannel(messenger, eventsChannel).setStreamHandler(_events);

    _product = std::make_unique<uiengine::MethodChannel>(messenger, productChannel);
    ProductBridge::setChannel(*_product);

    _progress = std::make_unique<uiengine::MethodChannel>(messenger, progressChannel);
    QPointer<CapturePlugin> self(this);
    _progress->setMethodCallHandler([self](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method != QLatin1String("event")) {
            result.notImplemented();
            return;
        }
        const EncodableMap frame = call.arguments.isMap() ? call.arguments.toMap() : EncodableMap{};
        result.success();
        QMetaObject::invokeMethod(self, [self, frame] {
            if (self) self->_services.host.assistant().applyProgress(frame);
        }, Qt::QueuedConnection);
    });

    // In place only once this task has run: events before it are dropped.
    QMetaObject::invokeMethod(this, [self] {
        if (!self) return;
        self->_services.host.onEvent = [self](const EncodableMap& event) { if (self) self->sendEvent(event); };
    }, Qt::QueuedConnection);
}

void CapturePlugin::sendEvent(const EncodableMap& event) { _events->send(event); }

QCoro::Task<EncodableValue> CapturePlugin::handle(uiengine::MethodCall call) {
    QPointer<CapturePlugin> self(this);
    const QString method = call.method;
    const EncodableMap args = call.arguments.isMap() ? call.arguments.toMap() : EncodableMap{};
    CaptureHost& host = _services.host;

    if (method == QLatin1String("permissions")) {
        _services.drag.install();
        co_return co_await _services.permissions.snapshot();
    }
    if (method == QLatin1String("dragPermissionApp")) {
        if (_services.auth.deviceToken() && _services.drag.begin(nullptr)) co_return EncodableValue();
        throw PlatformException(QStringLiteral("drag"), QStringLiteral("Drag the Tamvo icon while holding the mouse button."));
    }
    if (method == QLatin1String("requestPermission")) {
        const QString permission = args.getString(QStringLiteral("permission"));
        co_await _services.permissions.request(permission);
        if (!self) co_return EncodableValue();
        co_return co_await _services.permissions.snapshot();
    }
    if (method == QLatin1String("restartAfterPermissions")) {
        if (const auto error = _services.permissions.restart()) throw PlatformException(QStringLiteral("restart"), *error);
        co_return EncodableValue();
    }
    if (method == QLatin1String("start")) {
        host.start();
        co_return EncodableMap{{QStringLiteral("ok"), true}};
    }
    if (method == QLatin1String("productReady")) {
        ProductBridge::markReady();
        CaptureLog::info(QStringLiteral("product"), QStringLiteral("ui-ready"));
        co_return EncodableValue();
    }
    if (method == QLatin1String("startFormRecording")) co_return startFormRecording();
    if (method == QLatin1String("stopFormRecording")) co_return stopFormRecording();
    if (method == QLatin1String("cancelFormRecording")) {
        if (_formRecorder) _formRecorder->hardResetEngine(QStringLiteral("cancel"));
        _formRecorder.reset();
        co_return EncodableValue();
    }
    if (method == QLatin1String("requestMicrophone"))
        co_return granted(_services.system.microphoneAuthorization() == os::MicrophoneAuthorization::authorized);
    if (method == QLatin1String("openDesk")) {
        DeskChrome::showDesk();
        _services.permissions.didOpenDesk();
        co_return EncodableValue();
    }
    if (method == QLatin1String("hideDesk")) {
        DeskChrome::hideDesk();
        co_return EncodableValue();
    }
    if (method == QLatin1String("startDictate")) {
        host.dictate().startFromMenu();
        co_return EncodableValue();
    }
    if (method == QLatin1String("startAssistant")) {
        co_await host.assistant().handleDoubleTap();
        co_return EncodableValue();
    }
    if (method == QLatin1String("startMeeting")) {
        host.meeting().startMeeting();
        co_return EncodableValue();
    }
    if (method == QLatin1String("cancel")) {
        host.dictate().cancel(true);
        host.assistant().cancel();
        host.meeting().cancelFromUser();
        co_return EncodableValue();
    }
    if (method == QLatin1String("pasteText")) {
        co_await host.pasteText(args.getString(QStringLiteral("text")));
        co_return EncodableValue();
    }
    if (method == QLatin1String("reload")) {
        co_await host.reloadPrefsAndArm();
        co_return EncodableValue();
    }
    if (method == QLatin1String("applyGestures")) {
        host.applyGestures(optionalString(args, QStringLiteral("dictate")), optionalString(args, QStringLiteral("assistant")));
        co_return EncodableValue();
    }
    if (method == QLatin1String("applyPresets")) {
        host.applyPresets(args.getString(QStringLiteral("activeId")), presetsFrom(listOfMaps(args, QStringLiteral("presets"))));
        co_return EncodableValue();
    }
    if (method == QLatin1String("applyMacros")) {
        // Anything but a list of text-keyed maps under "macros" stands for an empty list.
        const EncodableList& entries = listOfMaps(args, QStringLiteral("macros"));
        const bool textKeys = std::all_of(entries.begin(), entries.end(),
                                          [](const EncodableValue& element) { return element.toMap().hasOnlyStringKeys(); });
        std::vector<RewriteMacro> macros;
        for (const EncodableValue& element : entries) {
            if (!textKeys) break;
            if (auto macro = RewriteMacro::from(element.toMap())) macros.push_back(*macro);
        }
        host.applyMacros(std::move(macros));
        co_return EncodableValue();
    }
    if (method == QLatin1String("applyReminders")) {
        _services.reminders.apply(listOfMaps(args, QStringLiteral("reminders")));
        co_return EncodableValue();
    }
    if (method == QLatin1String("requestNotifications")) co_return granted(_services.reminders.notificationsReady());
    if (method == QLatin1String("applyHotkeys")) {
        host.applyHotkeys(args);
        co_return EncodableValue();
    }
    if (method == QLatin1String("applyMeetingDefaults")) {
        _services.meetingDefaults.apply(args);
        co_return EncodableValue();
    }
    if (method == QLatin1String("hotkeysSnapshot")) co_return _services.hotkeys.snapshot();
    if (method == QLatin1String("macrosSnapshot")) {
        EncodableList list;
        for (const RewriteMacro& macro : _services.macros.macros()) list.emplace_back(macro.toMap());
        co_return EncodableMap{{QStringLiteral("macros"), std::move(list)}};
    }
    if (method == QLatin1String("startBindingAction")) {
        host.chordAction(args.getString(QStringLiteral("kind")), optionalString(args, QStringLiteral("arg")));
        co_return EncodableValue();
    }
    if (method == QLatin1String("captureBusy")) co_return host.captureBusySnapshot();
    if (method == QLatin1String("setCaptureArmed")) {
        host.setCaptureArmed(args.getBool(QStringLiteral("armed"), true));
        co_return EncodableValue();
    }
    if (method == QLatin1String("updaterState")) {
        host.applyUpdaterState(args.getString(QStringLiteral("phase"), QStringLiteral("idle")),
                               optionalString(args, QStringLiteral("version")),
                               args.getBool(QStringLiteral("mandatory"), false));
        co_return EncodableValue();
    }
    throw uiengine::MethodNotImplementedException(method);
}

EncodableValue CapturePlugin::startFormRecording() {
    if (_services.host.captureBusySnapshot().getBool(QStringLiteral("busy")) || _formRecorder)
        throw PlatformException(QStringLiteral("busy"), QStringLiteral("Finish the current recording first."));
    _formRecorder = _services.makeRecorder();
    if (!_services.auth.deviceToken() ||
        _services.system.microphoneAuthorization() != os::MicrophoneAuthorization::authorized) {
        _formRecorder.reset();
        throw PlatformException(kMicrophoneErrorCode, QStringLiteral("Microphone access is required."));
    }
    try {
        _formRecorder->start(true);
    } catch (const VoiceRecorderError& error) {
        _formRecorder->hardResetEngine(QStringLiteral("cancel"));
        _formRecorder.reset();
        throw PlatformException(kMicrophoneErrorCode, error.description());
    }
    return EncodableValue();
}

EncodableValue CapturePlugin::stopFormRecording() {
    if (!_formRecorder)
        throw PlatformException(kMicrophoneErrorCode, VoiceRecorderError::description(VoiceRecorderError::Code::notRecording));
    // Whatever the outcome, the form recording is over.
    const std::unique_ptr<VoiceRecorder> recorder = std::move(_formRecorder);
    try {
        return EncodableValue(recorder->stop());
    } catch (const VoiceRecorderError& error) {
        throw PlatformException(kMicrophoneErrorCode, error.description());
    }
}

}  // namespace tamvo
