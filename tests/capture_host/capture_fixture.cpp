#include "capture_fixture.h"

#include "support/test_env.h"

namespace tamvo::test {

void FakeDictateEngine::armDetector() {
    calls << QStringLiteral("armDetector");
    detector().start(nullptr, nullptr, nullptr, nullptr);
}

void FakeDictateEngine::recover() { calls << QStringLiteral("recover"); }

void FakeDictateEngine::cancel(bool restoreHome) {
    calls << (restoreHome ? QStringLiteral("cancel(home)") : QStringLiteral("cancel"));
    if (state() != QLatin1String("idle")) setState(QStringLiteral("idle"));
}

void FakeDictateEngine::startFromMenu() {
    if (!enabled()) {
        hooks.notify(offNote);
        return;
    }
    calls << QStringLiteral("startFromMenu");
}

void FakeDictateEngine::startDictate(const QString& presetId) { calls << QStringLiteral("startDictate:") + presetId; }

void FakeDictateEngine::finishFromMenu() { calls << QStringLiteral("finishFromMenu"); }

void FakeAssistantEngine::armDetector() {
    calls << QStringLiteral("armDetector");
    detector().start(nullptr, nullptr, nullptr, nullptr);
}

void FakeAssistantEngine::recover() { calls << QStringLiteral("recover"); }

QCoro::Task<void> FakeAssistantEngine::handleDoubleTap() {
    calls << QStringLiteral("handleDoubleTap");
    if (holdDoubleTap) co_await clock().sleepFor(std::chrono::hours(1), *holdDoubleTap);
}

void FakeAssistantEngine::startFromMenu() { calls << QStringLiteral("startFromMenu"); }

void FakeAssistantEngine::cancel() {
    calls << QStringLiteral("cancel");
    // A reply on its way is only soft-dismissed.
    if (state() != QLatin1String("idle") && state() != QLatin1String("loading")) setState(QStringLiteral("idle"));
}

void FakeAssistantEngine::hardCancel() {
    calls << QStringLiteral("hardCancel");
    if (state() != QLatin1String("idle")) setState(QStringLiteral("idle"));
}

void FakeAssistantEngine::applyProgress(const uiengine::EncodableMap& frame) { frames.push_back(frame); }

void FakeMeetingEngine::startMeeting() {
    calls << QStringLiteral("startMeeting");
    if (hooks.allowed()) setActive(true);
}

void FakeMeetingEngine::finishMeeting() {
    calls << QStringLiteral("finishMeeting");
    setActive(false);
}

void FakeMeetingEngine::cancelMeeting() {
    calls << QStringLiteral("cancelMeeting");
    if (isActive()) filesDeleted = true;
    setActive(false);
}

void FakeMeetingEngine::cancelFromUser() {
    calls << QStringLiteral("cancelFromUser");
    if (isActive()) filesDeleted = true;
    setActive(false);
}

void FakeMeetingEngine::keepOnQuit() {
    calls << QStringLiteral("keepOnQuit");
    if (isActive()) filesKept = true;
    setActive(false);
}

QCoro::Task<void> FakeRefineEngine::run(QString action, std::optional<QString> instruction, bool reuseSource) {
    runs.push_back({action, instruction, reuseSource});
    co_return;
}

CaptureFixture::CaptureFixture() {
    center.setSettings({os::NotificationAuthorization::authorized, true});
    auto input = std::make_unique<os::FakeAudioInput>();
    microphone = input.get();
    auto rec = std::make_unique<VoiceRecorder>(std::move(input), system);
    recorder = rec.get();
    auto dict = std::make_unique<FakeDictateEngine>(*rec, eventTap, system);
    dictate = dict.get();
    auto assist = std::make_unique<FakeAssistantEngine>(*rec, eventTap, system);
    assistant = assist.get();
    auto ref = std::make_unique<FakeRefineEngine>();
    refine = ref.get();
    host = std::make_unique<CaptureHost>(
        CaptureHost::Services{auth, permissions, system, reminders, hotkeys, workspace, statusItem, defaults,
                              meeting, macros, selection, assistantPanel},
        CaptureHost::Engines{std::move(rec), std::move(dict), std::move(assist), std::move(ref)});
    host->onEvent = [this](const uiengine::EncodableMap& event) { events.push_back(event); };
    host->setTerminator([this] { ++terminations; });
}

CaptureFixture::~CaptureFixture() {
    host.reset();
    // Let tasks that still hold the coordinator weakly see it gone.
    settle();
}

void CaptureFixture::signIn() { auth.setDeviceToken(QStringLiteral("token-1")); }

void CaptureFixture::signInAndGrant() {
    signIn();
    run(permissions.snapshot());
    run(host->handleAuthChange(true));
    settle();
}

void CaptureFixture::storeToken(const QString& token) {
    keychain.store(AuthPlugin::keychainService(), AuthPlugin::kAccount, token.toUtf8());
}

void CaptureFixture::settle(const std::function<bool()>& done) { processEventsUntil(done, 50); }

std::vector<uiengine::EncodableMap> CaptureFixture::eventsOfType(const QString& type) const {
    std::vector<uiengine::EncodableMap> found;
    for (const auto& event : events) {
        if (event.getString(QStringLiteral("type")) == type) found.push_back(event);
    }
    return found;
}

QStringList CaptureFixture::eventTypes() const {
    QStringList types;
    for (const auto& event : events) types << event.getString(QStringLiteral("type"));
    return types;
}

QStringList CaptureFixture::menuTitles() const {
    QStringList titles;
    for (const os::MenuItem& item : statusItem.menu()) {
        titles << (item.kind == os::MenuItem::Kind::separator ? QStringLiteral("---") : item.title);
    }
    return titles;
}

}  // namespace tamvo::test
