#include "windows/tamvo_app_state.h"

#include "native/capture_channel.h"
#include "native/product_host.h"
#include "native/session_controller.h"
#include "platform/debug_log.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "screens/notes/kept_note_edits.h"
#include "screens/notes/note_editor_state.h"
#include "state/unsent_drafts.h"
#include "updater/desk_save_coordinator.h"
#include "updater/updater_bootstrap.h"
#include "updater/updater_controller_holder.h"

#include <exception>

namespace tamvo {

TamvoAppState::TamvoAppState(SessionController& session, UpdaterControllerHolder& holder, DeskSaveCoordinator& saves,
                             UpdaterBootstrap& bootstrap, QObject* parent)
    : QObject(parent), _session(session), _holder(holder), _saves(saves), _bootstrap(bootstrap) {}

TamvoAppState::~TamvoAppState() {
    if (_mounted) dispose();
}

AppCoordinator& TamvoAppState::coordinator() {
    if (!_coordinator) _coordinator = std::make_unique<AppCoordinator>();
    return *_coordinator;
}

DeskController& TamvoAppState::desk() {
    if (!_desk) _desk = std::make_unique<DeskController>(coordinator(), _session, _bootstrap);
    return *_desk;
}

bool TamvoAppState::signedIn() const { return _session.auth() && _session.auth()->signedIn; }

void TamvoAppState::initState(const AfterFirstFrame& afterFirstFrame) {
    if (_mounted) return;
    _mounted = true;
    QPointer<TamvoAppState> self(this);
    AuthGate::isSignedIn = [self] { return self && self->signedIn(); };
    // Note edits kept from before a quit go once the backend answers for the account, their notes
    // open or not.
    connect(&desk().unsentDrafts(), &UnsentDrafts::recovering, this, [self] {
        if (self) KeptNoteEdits::sendKept(NoteEditorBackend::fromClient(self->_session.client()));
    });
    desk().start();
    ProductHost::setOpenUpdatesHook(OpenUpdatesHook{this, self});
    ProductHost::setOpenDictateSettingsHook(OpenDictateSettingsHook{this, self});
    _sessionListener = connect(&_session, &SessionController::changed, this, &TamvoAppState::_onSessionChanged);
    afterFirstFrame([self] {
        if (!self || !self->_mounted || self->_setupChecked) return;
        self->_setupChecked = true;
        self->openSetupIfNeeded();
    });
}

void TamvoAppState::dispose() {
    if (!_mounted) return;
    _mounted = false;
    disconnect(_sessionListener);
    const auto* hook = ProductHost::openUpdatesHook().target<OpenUpdatesHook>();
    if (hook && hook->owner == this) ProductHost::setOpenUpdatesHook({});
    const auto* dictateHook = ProductHost::openDictateSettingsHook().target<OpenDictateSettingsHook>();
    if (dictateHook && dictateHook->owner == this) ProductHost::setOpenDictateSettingsHook({});
    if (_desk) _desk->dispose();
    _bootstrap.dispose();
    _holder.dispose();
    _saves.dispose();
}

void TamvoAppState::OpenUpdatesHook::operator()() const {
    if (state) state->handleOpenUpdates();
}

void TamvoAppState::handleOpenUpdates() {
    if (signedIn()) desk().openUpdates();
}

void TamvoAppState::OpenDictateSettingsHook::operator()() const {
    if (state) state->handleOpenDictateSettings();
}

void TamvoAppState::handleOpenDictateSettings() {
    if (signedIn()) desk().openSettings(SettingsPaneTarget::dictate, true);
}

void TamvoAppState::_onSessionChanged() {
    if (!_mounted) return;
    emit rebuild();
    if (_session.loading() || signedIn()) return;
    const QString path = coordinator().currentPath();
    if (path.startsWith(SignInRoute::kPath)) return;
    // Open routes resolve at once, so the sign-in route is shown before this returns.
    coordinator().replace(std::make_shared<SignInRoute>(QUrl(coordinator().currentUri())));
}

bool TamvoAppState::setupNeeded(const uiengine::EncodableMap& answer) {
    if (answer.getBool(QStringLiteral("resumeSetup"))) return true;
    const uiengine::EncodableValue* permissions = answer.find(QStringLiteral("permissions"));
    if (!permissions || !permissions->isMap() || permissions->toMap().isEmpty()) return true;
    for (const auto& [name, granted] : permissions->toMap())
        if (!granted.isBool() || !granted.toBool()) return true;
    return false;
}

QCoro::Task<std::optional<uiengine::EncodableMap>> TamvoAppState::_permissionsWithinLimit() {
    struct Race {
        std::optional<uiengine::EncodableMap> answer;
        SleepCanceller answered;
    };
    auto race = std::make_shared<Race>();
    // Left running when the limit passes; a late answer lands in a race nobody reads.
    [](std::shared_ptr<Race> r) -> QCoro::Task<void> {
        try {
            r->answer = co_await CaptureChannel::permissions();
        } catch (...) {
        }
        r->answered.cancel();
    }(race);
    if (!race->answered.isCancelled()) co_await clock().sleepFor(kPermissionLimit, race->answered);
    co_return race->answered.isCancelled() ? race->answer : std::nullopt;
}

QCoro::Task<void> TamvoAppState::openSetupIfNeeded() {
    QPointer<TamvoAppState> self(this);
    bool show = true;
    if (signedIn()) {
        const std::optional<uiengine::EncodableMap> answer = co_await _permissionsWithinLimit();
        if (!self) co_return;
        show = !answer || setupNeeded(*answer);
    }
    if (!show || !_mounted) co_return;
    try {
        co_await CaptureChannel::openDesk();
    } catch (const std::exception& error) {
        DebugLog::error(QStringLiteral("startup"), QStringLiteral("open setup window"), error);
    } catch (...) {
        DebugLog::error(QStringLiteral("startup"), QStringLiteral("open setup window"), QStringLiteral("unknown error"));
    }
}

}  // namespace tamvo
