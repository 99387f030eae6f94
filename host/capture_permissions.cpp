#include "capture_permissions.h"
#include "app_termination.h"

#include "capture_log.h"
#include "desk_chrome.h"
#include "main_host_window.h"
#include "permission_drag_panel.h"
#include "reminder_notifier.h"
#include "capture/voice_recorder.h"

#include "os/app_installer.h"
#include "os/notifications.h"
#include "os/permissions.h"
#include "os/user_defaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

namespace tamvo {

namespace {

using uiengine::EncodableMap;

const QString kReopenDesk = QStringLiteral("permissions.reopenDesk");
const QString kMicrophone = QStringLiteral("microphone");
const QString kAccessibility = QStringLiteral("accessibility");
const QString kInput = QStringLiteral("input");
const QString kScreen = QStringLiteral("screen");
const QString kNotifications = QStringLiteral("notifications");

QString truthText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

const QStringList& CapturePermissions::names() {
    static const QStringList list{kMicrophone, kAccessibility, kInput, kScreen, kNotifications};
    return list;
}

CapturePermissions::CapturePermissions(os::Permissions& permissions, os::Notifications& notifications,
                                       ReminderNotifier& reminders, os::UserDefaults& defaults,
                                       os::AppInstaller& installer, AppBundleDrag& drag, QObject* parent)
    : QObject(parent), _permissions(permissions), _notifications(notifications), _reminders(reminders),
      _defaults(defaults), _installer(installer), _drag(drag),
      _terminate(&AppTermination::terminate) {}

CapturePermissions::~CapturePermissions() = default;

void CapturePermissions::setSignedInProbe(std::function<bool()> probe) { _signedIn = std::move(probe); }

void CapturePermissions::setReadyChangedHandler(std::function<QCoro::Task<void>()> handler) {
    _readyChanged = std::move(handler);
}

void CapturePermissions::setTerminator(std::function<void()> terminate) { _terminate = std::move(terminate); }

void CapturePermissions::setMicrophoneProbe(std::function<std::unique_ptr<os::AudioInput>()> makeInput) {
    _makeProbeInput = std::move(makeInput);
}

bool CapturePermissions::signedIn() const { return _signedIn && _signedIn(); }

bool CapturePermissions::resumeSetup() {
    if (!_resumeSetup) _resumeSetup = _defaults.boolValue(kReopenDesk).value_or(false);
    return *_resumeSetup;
}

void CapturePermissions::markReopenDesk() {
    // Read before the write: this process resumes only what the previous one left unfinished.
    resumeSetup();
    _defaults.set(kReopenDesk, true);
}

QCoro::Task<EncodableMap> CapturePermissions::snapshot() {
    QPointer<CapturePermissions> self(this);
    const os::NotificationSettings settings = co_await _notifications.settings();
    if (!self) co_return EncodableMap{};

    const bool microphone = _permissions.microphoneAuthorization() == os::MicrophoneAuthorization::authorized;
    const bool accessibility = _permissions.isAccessibilityTrusted();
    const bool input = _permissions.canListenToEvents();
    const bool screen = _permissions.canCaptureScreen();
    const bool notifications = ReminderNotifier::isGranted(settings);
    const EncodableMap status{{kMicrophone, microphone},
                              {kAccessibility, accessibility},
                              {kInput, input},
                              {kScreen, screen},
                              {kNotifications, notifications}};

    if (!_lastReported || *_lastReported != status) {
        _lastReported = status;
        CaptureLog::info(QStringLiteral("permissions"), QStringLiteral("status"),
                         {{kAccessibility, truthText(accessibility)},
                          {kInput, truthText(input)},
                          {kScreen, truthText(screen)},
                          {kMicrophone, truthText(microphone)},
                          {kNotifications, truthText(notifications)},
                          {QStringLiteral("bundle"), QGuiApplication::desktopFileName()},
                          {QStringLiteral("path"), QCoreApplication::applicationDirPath()}});
    }

    const bool allGranted = microphone && accessibility && input && screen && notifications;
    if (allGranted) _drag.dismissSettingsPanel();
    if (allGranted != _ready) {
        _ready = allGranted;
        if (_readyChanged) {
            co_await _readyChanged();
            if (!self) co_return EncodableMap{};
        }
    }

    // Where no prompt grants a missing permission, the screen says what will instead of offering
    // a request that cannot succeed.
    EncodableMap help;
    const std::pair<const QString&, os::PrivacyPane> panes[] = {
        {kMicrophone, os::PrivacyPane::microphone},     {kAccessibility, os::PrivacyPane::accessibility},
        {kInput, os::PrivacyPane::inputMonitoring},     {kScreen, os::PrivacyPane::screenCapture},
        {kNotifications, os::PrivacyPane::notifications}};
    // Where the desktop has a settings place that helps (its sound settings, for the microphone),
    // the row links to it; elsewhere no link is offered.
    EncodableMap places;
    for (const auto& [name, pane] : panes) {
        if (status.getBool(name)) continue;
        if (const QString text = _permissions.howToGrant(pane); !text.isEmpty()) help.set(name, text);
        if (_permissions.hasPrivacySettings(pane)) places.set(name, true);
    }
    const EncodableMap session{
        {QStringLiteral("x11"), _permissions.hasX11Session()},
        {QStringLiteral("accessibilityBus"), _permissions.isAccessibilityBusEnabled()},
        {QStringLiteral("accessibilityBusSwitch"), _permissions.accessibilityBusSwitch()},
        {QStringLiteral("unavailableReason"), _permissions.unavailableReason()}};

    co_return EncodableMap{{QStringLiteral("permissions"), status},
                           {QStringLiteral("restart"), _restartAfterGrant && allGranted},
                           {QStringLiteral("canRestart"), signedIn()},
                           // Linux has no settings list that takes a dragged-in application: the
                           // drag tile could only fail.
                           {QStringLiteral("canDragApp"), false},
                           {QStringLiteral("resumeSetup"), resumeSetup()},
                           {QStringLiteral("help"), help},
                           {QStringLiteral("settings"), places},
                           {QStringLiteral("session"), session}};
}

QCoro::Task<void> CapturePermissions::request(QString name) {
    QPointer<CapturePermissions> self(this);
    if (!signedIn()) co_return;

    if (name == kMicrophone) {
        const bool granted = co_await VoiceRecorder::requestMicrophonePermission(_permissions, _makeProbeInput);
        if (!self) co_return;
        if (!granted) VoiceRecorder::openMicrophoneSettings(_permissions);
        co_return;
    }

    struct SettingsGrant {
        const QString& name;
        bool granted;
        os::PrivacyPane pane;
    };
    const SettingsGrant grants[] = {
        {kAccessibility, _permissions.isAccessibilityTrusted(), os::PrivacyPane::accessibility},
        {kInput, _permissions.canListenToEvents(), os::PrivacyPane::inputMonitoring},
        {kScreen, _permissions.canCaptureScreen(), os::PrivacyPane::screenCapture},
    };
    for (const SettingsGrant& grant : grants) {
        if (name != grant.name) continue;
        if (grant.granted) co_return;
        // No settings pane grants it here (the snapshot says what does): no relaunch to
        // promise, no panel to drag from.
        if (!_permissions.howToGrant(grant.pane).isEmpty()) co_return;
        // Granted in the settings, these apply only to a new process: relaunch, then resume.
        markReopenDesk();
        _restartAfterGrant = true;
        _drag.showWithSettings();
        _permissions.openPrivacySettings(grant.pane);
        co_return;
    }

    if (name == kNotifications) {
        const os::NotificationSettings settings = co_await _notifications.settings();
        if (!self) co_return;
        if (settings.authorization == os::NotificationAuthorization::notDetermined)
            co_await _reminders.requestAuthorization();
        else
            _reminders.openNotificationSettings();
    }
}

std::optional<QString> CapturePermissions::restart() {
    if (!signedIn()) return std::nullopt;
    markReopenDesk();
    if (const auto error = _installer.relaunchAfterExit()) return error->description();
    _restartAfterGrant = false;
    if (_terminate) _terminate();
    return std::nullopt;
}

void CapturePermissions::didOpenDesk() {
    if (!resumeSetup()) return;
    MainHostWindow* desk = DeskChrome::hostWindow();
    if (!desk || !desk->isVisible()) return;
    _resumeSetup = false;
    _defaults.remove(kReopenDesk);
}

}  // namespace tamvo
