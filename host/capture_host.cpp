#include "capture_host.h"
#include "app_termination.h"

#include "app_hotkeys_settings.h"
#include "auth_plugin.h"
#include "capture_log.h"
#include "capture_permissions.h"
#include "desk_chrome.h"
#include "product_bridge.h"
#include "reminder_notifier.h"
#include "status_item_controller.h"
#include "capture/meeting_engine.h"
#include "capture/panel_hosts.h"
#include "capture/text_selection_manager.h"
#include "capture/voice_engines.h"
#include "capture/voice_recorder.h"

#include "clock/clock.h"
#include "os/permissions.h"
#include "os/workspace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

namespace tamvo {

using uiengine::EncodableMap;

namespace {

CaptureHost* g_sharedCapture = nullptr;

const QString kType = QStringLiteral("type");
const QString kMiddleDot = QStringLiteral(" · ");
constexpr Millis kWakeSettle{400};

}  // namespace

void CaptureHost::detach(QCoro::Task<void> task) {
    [](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception& failure) {
            CaptureLog::warn(QStringLiteral("host"), QStringLiteral("task-failed"),
                             {{QStringLiteral("error"), QString::fromUtf8(failure.what())}});
        }
    }(std::move(task));
}

void CaptureHost::startTask(std::function<QCoro::Task<void>(CaptureHost&)> work) {
    QPointer<CaptureHost> self(this);
    QMetaObject::invokeMethod(this, [self, work = std::move(work)] {
        if (self) detach(work(*self));
    }, Qt::QueuedConnection);
}

void CaptureHost::startFollowUpTask(std::function<QCoro::Task<void>(CaptureHost&)> work) {
    if (!_deferStartUp) {
        startTask(std::move(work));
        return;
    }
    QPointer<CaptureHost> self(this);
    _deferStartUp([self, work = std::move(work)]() mutable {
        if (self) self->startTask(std::move(work));
    });
}

CaptureHost::CaptureHost(Services services, Engines engines, QObject* parent)
    : QObject(parent), _services(services), _engines(std::move(engines)),
      _tray(std::make_unique<StatusItemController>(*this, StatusItemController::Sources{
          services.statusItem, services.auth, services.system, services.reminders, services.hotkeys,
          services.defaults})),
      _terminate(&AppTermination::terminate) {
    if (!g_sharedCapture) g_sharedCapture = this;

    QPointer<CaptureHost> self(this);
    const EngineHooks hooks{
        [self](const QString& message) { if (self) self->note(message); },
        [self] { return self && self->captureAllowed(); },
        [self] { return self && self->signedIn(); },
        // The app's own recordings hold the microphone or the keys: a form's voice, a shortcut.
        [self] {
            return self && ((self->_formRecording && self->_formRecording()) ||
                            (self->_shortcutRecording && self->_shortcutRecording()));
        },
        [] { DeskChrome::showDesk(); },
        [self] { if (self) detach(self->_services.auth.openBrowserForSignIn()); },
        [] {
            DeskChrome::showDesk();
            ProductBridge::openDictateSettings();
        },
        [self] { return self && self->typingAllowed(); },
        [self] {
            return self && self->_services.system.microphoneAuthorization() == os::MicrophoneAuthorization::authorized;
        }};
    EngineHooks withOwner = hooks;
    withOwner.keptOwner = [self] { return self ? self->_services.auth.keptOwner() : KeptOwner{}; };
    _engines.dictate->hooks = withOwner;
    _engines.assistant->hooks = withOwner;
    _engines.refine->hooks = withOwner;
    _services.meeting.hooks = withOwner;
    _services.meeting.onChanged = [self] { if (self) self->refreshTray(); };

    _services.auth.setAuthChangeHandler([self](bool signedIn) -> QCoro::Task<void> {
        if (self) co_await self->handleAuthChange(signedIn);
    });
    _services.permissions.setSignedInProbe([self] { return self && self->signedIn(); });
    _services.permissions.setReadyChangedHandler([self]() -> QCoro::Task<void> {
        if (self) co_await self->reloadPrefsAndArm();
    });
    _services.reminders.setEventSink([self](const EncodableMap& event) { if (self) self->send(event); });
    _services.reminders.setAuthorizationObserver([self] { if (self) self->refreshTray(); });
    _services.assistantPanel.setDockMenuRefresher([self] { if (self) self->refreshDockMenu(); });
    // The account a sign-in is became known: the work kept for it goes.
    connect(&_services.auth, &AuthPlugin::accountKnown, this, [this] { resumeKeptWork(); });
    connect(&_services.statusItem, &os::StatusItem::triggered, this, [this](const os::MenuItem& item) { performMenuAction(item); });
}

CaptureHost::~CaptureHost() {
    _services.hotkeys.onChange = nullptr;
    _services.meeting.onChanged = nullptr;
    if (g_sharedCapture == this) g_sharedCapture = nullptr;
}

CaptureHost* CaptureHost::shared() { return g_sharedCapture; }

bool CaptureHost::signedIn() const { return _services.auth.deviceToken().has_value(); }

bool CaptureHost::onlyMicrophoneMissing() const {
    // The permissions' readiness counts the microphone too: it is not asked here.
    return _updaterAllowsCapture && signedIn() && _services.system.isAccessibilityTrusted() &&
           _services.system.microphoneAuthorization() != os::MicrophoneAuthorization::authorized;
}

bool CaptureHost::captureAllowed() const {
    return _updaterAllowsCapture && signedIn() && _services.permissions.ready() &&
           _services.system.isAccessibilityTrusted() &&
           _services.system.microphoneAuthorization() == os::MicrophoneAuthorization::authorized;
}

void CaptureHost::send(const EncodableMap& event) {
    if (onEvent) onEvent(event);
}

bool CaptureHost::trayAvailable() const { return _services.statusItem.isAvailable(); }

void CaptureHost::refreshTray() { _tray->refresh(signedIn(), _lastNote); }

void CaptureHost::refreshDockMenu() { refreshTray(); }

void CaptureHost::holdStart() { _startHeld = true; }

void CaptureHost::setStartUpDeferral(std::function<void(std::function<void()>)> defer) {
    _deferStartUp = std::move(defer);
}

void CaptureHost::releaseStart() {
    if (!_startHeld) return;
    _startHeld = false;
    if (!_startPending) return;
    _startPending = false;
    start();
}

void CaptureHost::start() {
    if (_startHeld) {
        _startPending = true;
        return;
    }
    detach(startWithStoredToken());
}

QCoro::Task<void> CaptureHost::startWithStoredToken() {
    QPointer<CaptureHost> self(this);
    // Every start reads the stored token first, and what follows waits for it: the tray, the
    // arming and the kept meetings see the sign-in the keyring holds. The keyring answers beside
    // the event loop; the starts of a launch read in turn, and the first to have read starts.
    co_await _services.auth.loadStoredToken();
    if (!self) co_return;
    if (_started) {
        refreshTray();
        co_return;
    }
    _started = true;
    _services.selection.startTrackingFrontApp();
    dictate().restoreKeptTakes();
    assistant().restoreKeptRequest();
    _services.reminders.start();
    _tray->install();

    _services.hotkeys.onChange = [self] { if (self) self->applyStoredGestures(); };
    dictate().onState = [self](const EncodableMap& snapshot) { if (self) self->forward(snapshot); };
    assistant().onState = [self](const EncodableMap& snapshot) { if (self) self->forward(snapshot); };

    startFollowUpTask([](CaptureHost& host) { return host.reloadPrefsAndArm(); });
    installRecovery();
    // A meeting kept when the app last quit is handed over now that the product layer is up.
    if (signedIn()) _services.meeting.resumeKeptMeetings();
    const QString bundle = QGuiApplication::desktopFileName();
    CaptureLog::write(CaptureLog::line(QStringLiteral("I"), QStringLiteral("host"), QStringLiteral("started"),
                                       {{QStringLiteral("hint"), QStringLiteral("quit apps/macos so taps are not doubled")},
                                        {QStringLiteral("bundle"), bundle.isEmpty() ? QStringLiteral("?") : bundle}}));
    startFollowUpTask([](CaptureHost& host) { return host.startUpChecks(); });
}

QCoro::Task<void> CaptureHost::startUpChecks() {
    QPointer<CaptureHost> self(this);
    co_await _services.auth.bootstrapDevSessionIfNeeded();
    if (!self) co_return;
    co_await _services.permissions.snapshot();
    if (!self) co_return;
    refreshTray();
}

void CaptureHost::note(const QString& message) {
    _lastNote = message;
    refreshTray();
    send(EncodableMap{{kType, QStringLiteral("note")}, {QStringLiteral("message"), message}});
    // Always quoted, whatever it holds, unlike the fields of CaptureLog::line.
    CaptureLog::write(QStringLiteral("TamvoCapture I host note message=\"") + message + QLatin1Char('"'));
}

EncodableMap CaptureHost::captureBusySnapshot() const {
    const QString& dictation = _engines.dictate->state();
    const QString& assistant = _engines.assistant->state();
    const bool meeting = _services.meeting.isActive();
    const bool busy = dictation != kEngineIdle || assistant != kEngineIdle || meeting || (_formRecording && _formRecording());
    return EncodableMap{{QStringLiteral("busy"), busy},
                        {QStringLiteral("dictate"), dictation},
                        {QStringLiteral("assistant"), assistant},
                        {QStringLiteral("meeting"), meeting}};
}

void CaptureHost::emitCaptureBusy() {
    EncodableMap event = captureBusySnapshot();
    event.set(kType, QStringLiteral("captureBusy"));
    send(event);
}

void CaptureHost::forward(const EncodableMap& snapshot) {
    EncodableMap payload = snapshot;
    payload.set(kType, QStringLiteral("state"));
    const uiengine::EncodableValue* mode = snapshot.find(QStringLiteral("mode"));
    const uiengine::EncodableValue* state = snapshot.find(QStringLiteral("state"));
    _lastNote = (mode && mode->isString() ? mode->toString() : QStringLiteral("capture")) + kMiddleDot +
                (state && state->isString() ? state->toString() : QString());
    refreshTray();
    send(payload);
    emitCaptureBusy();
}

QCoro::Task<void> CaptureHost::pasteText(QString text) {
    QPointer<CaptureHost> self(this);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) co_return;
    const TextSelectionManager::InsertDelivery delivery =
        co_await _services.selection.insertTextAtCursorPreferringSource(trimmed, TextSelectionManager::always());
    if (!self) co_return;
    if (delivery == TextSelectionManager::InsertDelivery::copiedToClipboard)
        note(QStringLiteral("Couldn't paste — text is on the clipboard"));
    else if (delivery == TextSelectionManager::InsertDelivery::pastedUnconfirmed)
        note(TextSelectionManager::unconfirmedPasteNote);
}

void CaptureHost::applyAssistantGestureSettings() {
    const AppHotkeysSettings& s = _services.hotkeys;
    AssistantControl& engine = assistant();
    engine.gesture = s.assistantGesture();
    engine.doubleTapEnabled = s.assistantDoubleTapEnabled();
    engine.detector().setPrimaryModifier(s.assistantGesture());
    if (!s.assistantDoubleTapEnabled() && engine.state() == kEngineIdle) engine.detector().stop();
}

void CaptureHost::applyDictateSettings(const QString& activeId, const std::vector<CapturePreset>& presets) {
    const AppHotkeysSettings& s = _services.hotkeys;
    dictate().apply(s.dictateGesture(), activeId, presets, s.dictateDoubleTapEnabled(), s.dictateEnabled());
}

std::vector<CapturePreset> CaptureHost::armingPresets() const {
    return _syncedPresets.empty() ? CapturePreset::builtIns() : _syncedPresets;
}

QString CaptureHost::armingActiveId() const {
    return _syncedActiveId.isEmpty() ? _engines.dictate->homePresetId() : _syncedActiveId;
}

void CaptureHost::standDown() {
    dictate().detector().stop();
    dictate().cancelFor(QStringLiteral("capture was turned off"));
    assistant().detector().stop();
    // A session without a take needs none of what capture lost (a microphone unplugged, a
    // permission revoked): the user may go on typing in it.
    if (!typingAllowed() || assistant().state() == QLatin1String("recording")) assistant().cancel();
}

bool CaptureHost::typingAllowed() const { return _updaterAllowsCapture && signedIn(); }

void CaptureHost::recover() {
    dictate().recover();
    assistant().recover();
}

QCoro::Task<void> CaptureHost::reloadPrefsAndArm() {
    const bool hasToken = signedIn();
    _lastSignedIn = hasToken;
    if (!hasToken) {
        _syncedPresets.clear();
        _syncedActiveId.clear();
        dictate().setAccountPresets(DictateControl::AccountPresets::loading);
    }
    applyDictateSettings(armingActiveId(), armingPresets());
    applyAssistantGestureSettings();
    if (captureAllowed()) {
        dictate().armDetector();
        if (dictate().onState) dictate().onState(dictate().snapshot());
        assistant().armDetector();
        if (assistant().onState) assistant().onState(assistant().snapshot());
    } else {
        standDown();
    }
    refreshTray();
    send(EncodableMap{{kType, QStringLiteral("ready")}, {QStringLiteral("signedIn"), signedIn()}});
    co_return;
}

void CaptureHost::applyHotkeys(const EncodableMap& settings) {
    _services.hotkeys.apply(settings);
    applyDictateSettings(armingActiveId(), armingPresets());
    applyAssistantGestureSettings();
    if (captureAllowed()) recover();
    else standDown();
    refreshTray();
}

void CaptureHost::applyStoredGestures() {
    applyDictateSettings(QString(), {});
    applyAssistantGestureSettings();
    if (captureAllowed()) recover();
    else standDown();
}

void CaptureHost::applyGestures(const std::optional<QString>& dictateGesture, const std::optional<QString>& assistantGesture) {
    EncodableMap settings = _services.hotkeys.snapshot();
    if (dictateGesture) settings.set(QStringLiteral("dictateGesture"), *dictateGesture);
    if (assistantGesture) settings.set(QStringLiteral("assistantGesture"), *assistantGesture);
    _services.hotkeys.apply(settings);
}

void CaptureHost::applyPresets(const QString& activeId, const std::vector<CapturePreset>& presets) {
    _syncedPresets = presets;
    _syncedActiveId = activeId;
    // The UI layer pushes only while signed in, so this is the account's own list, empty or not.
    dictate().setAccountPresets(presets.empty() ? DictateControl::AccountPresets::none
                                                : DictateControl::AccountPresets::some);
    applyDictateSettings(activeId, presets);
    if (captureAllowed()) dictate().recover();
    refreshTray();
}

void CaptureHost::applyMacros(std::vector<RewriteMacro> macros) {
    _services.macros.replace(std::move(macros));
    refreshTray();
}

QCoro::Task<void> CaptureHost::handleAuthChange(bool nowSignedIn) {
    QPointer<CaptureHost> self(this);
    if (_lastSignedIn && *_lastSignedIn == nowSignedIn) co_return;
    _lastSignedIn = nowSignedIn;
    // Another account's presets are not known until its configuration arrives.
    dictate().setAccountPresets(DictateControl::AccountPresets::loading);
    if (!nowSignedIn) {
        _services.reminders.clearAll();
        _syncedPresets.clear();
        _syncedActiveId.clear();
    }
    co_await _services.permissions.snapshot();
    if (!self) co_return;
    co_await reloadPrefsAndArm();
    if (!self) co_return;
    // Signed in: this account's kept work goes (another's waits for it).
    if (nowSignedIn) resumeKeptWork();
    refreshTray();
}

QString CaptureHost::keptWaiting() const {
    const KeptOwner owner = _services.auth.keptOwner();
    if (!owner.present()) return {};
    const KeptWork store;
    const auto count = [](size_t n, const char* one, const char* many) {
        return n == 1 ? QStringLiteral("1 ") + QLatin1String(one) : QString::number(n) + u' ' + QLatin1String(many);
    };
    QStringList parts;
    if (const size_t takes = store.items(KeptKind::take, owner).size()) parts << count(takes, "dictation", "dictations");
    if (const auto meetings = static_cast<size_t>(_services.meeting.waitingMeetings())) parts << count(meetings, "meeting", "meetings");
    if (const size_t requests = store.items(KeptKind::request, owner).size()) parts << count(requests, "request", "requests");
    if (parts.isEmpty()) return {};
    const QString last = parts.takeLast();
    return (parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last) +
           QStringLiteral(" waiting to be sent");
}

void CaptureHost::resumeKeptWork() {
    if (!_started || !signedIn()) return;
    dictate().restoreKeptTakes();
    assistant().restoreKeptRequest();
    _services.meeting.resumeKeptMeetings();
}

void CaptureHost::setCaptureArmed(bool armed) {
    _updaterAllowsCapture = armed;
    if (armed) {
        startTask([](CaptureHost& host) { return host.reloadPrefsAndArm(); });
        return;
    }
    // A running meeting is left to finish: announcing an update must not throw away a recording.
    // The closed gate keeps every new capture from starting.
    standDown();
    refreshTray();
    emitCaptureBusy();
}

void CaptureHost::applyUpdaterState(const QString& phase, const std::optional<QString>&, bool) {
    _updaterPhase = phase;
    refreshTray();
}

void CaptureHost::installRecovery() {
    QPointer<CaptureHost> self(this);
    connect(&_services.workspace, &os::Workspace::didWake, this, [self] {
        if (self) self->startTask([](CaptureHost& host) { return host.recoverAfterWake(); });
    });
    connect(&_services.workspace, &os::Workspace::applicationActivated, this, [self](const os::RunningApplication& app) {
        if (!self || app.bundleIdentifier != self->_services.workspace.currentApplication().bundleIdentifier) return;
        QMetaObject::invokeMethod(self, [self] {
            if (!self) return;
            if (self->captureAllowed()) self->recover();
            self->refreshTray();
        }, Qt::QueuedConnection);
    });
}

QCoro::Task<void> CaptureHost::recoverAfterWake() {
    QPointer<CaptureHost> self(this);
    co_await clock().sleepForContinuous(kWakeSettle);
    if (!self) co_return;
    if (self->captureAllowed()) self->recover();
    // The notification service may have gone or come back while the computer slept; whether
    // reminders can show is asked again (the tray's permission rows follow the answer).
    co_await self->_services.reminders.refreshAuthorization();
}

}  // namespace tamvo
