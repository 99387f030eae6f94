#include "stand_in_engines.h"

#include "app_hotkeys_settings.h"

#include "os/pasteboard.h"
#include "os/workspace.h"

namespace tamvo {

namespace {

// The detector rule both voice engines share: a double-tap start chord picks the watched
// modifier; otherwise the configured gesture runs only while its double-tap is on.
void armGestureDetector(OptionHoldDetector& detector, const keltrig::KeyChord& startChord, bool doubleTapEnabled) {
    if (const auto modifier = AppHotkeysSettings::gestureModifier(startChord)) {
        detector.setPrimaryModifier(*modifier);
        detector.start();
    } else if (doubleTapEnabled) {
        detector.start();
    } else {
        detector.stop();
    }
}

}  // namespace

const QString StandInDictateEngine::unavailableNote = QStringLiteral("Dictation is not available in this build yet.");

StandInDictateEngine::StandInDictateEngine(VoiceRecorder& recorder, os::EventTap& eventTap,
                                           const AppHotkeysSettings& settings)
    : DictateEngine(recorder, eventTap), _settings(settings) {}

void StandInDictateEngine::armDetector() {
    if (!enabled()) {
        detector().stop();
        return;
    }
    armGestureDetector(detector(), _settings.voiceStart(), doubleTapEnabled());
}

void StandInDictateEngine::recover() { armDetector(); }

void StandInDictateEngine::cancel(bool restoreHome) {
    chordStop().stop();
    if (restoreHome) makeCurrent(homePreset());
    if (state() != QLatin1String("idle")) setState(QStringLiteral("idle"));
}

void StandInDictateEngine::startFromMenu() {
    if (!enabled()) {
        hooks.notify(offNote);
        return;
    }
    cancel(false);
    makeCurrent(homePreset());
    hooks.notify(unavailableNote);
}

void StandInDictateEngine::startDictate(const QString& presetId) {
    cancel(false);
    for (const CapturePreset& p : presets()) {
        if (p.id == presetId) makeCurrent(p);
    }
    hooks.notify(unavailableNote);
}

void StandInDictateEngine::finishFromMenu() {}

const QString StandInAssistantEngine::unavailableNote = QStringLiteral("The assistant is not available in this build yet.");

StandInAssistantEngine::StandInAssistantEngine(VoiceRecorder& recorder, os::EventTap& eventTap,
                                               const AppHotkeysSettings& settings)
    : AssistantEngine(recorder, eventTap), _settings(settings) {}

void StandInAssistantEngine::armDetector() {
    detector().setPrimaryModifier(gesture);
    armGestureDetector(detector(), _settings.agentStart(), doubleTapEnabled);
}

void StandInAssistantEngine::recover() { armDetector(); }

QCoro::Task<void> StandInAssistantEngine::handleDoubleTap() {
    hooks.notify(unavailableNote);
    co_return;
}

void StandInAssistantEngine::startFromMenu() { hooks.notify(unavailableNote); }

void StandInAssistantEngine::cancel() { hardCancel(); }

void StandInAssistantEngine::hardCancel() {
    chordStop().stop();
    if (state() != QLatin1String("idle")) setState(QStringLiteral("idle"));
}

// Frames matter only while a reply loads, which no session of this engine ever reaches.
void StandInAssistantEngine::applyProgress(const uiengine::EncodableMap&) {}

const QString StandInMeetingEngine::unavailableNote = QStringLiteral("Meeting recording is not available in this build yet.");

void StandInMeetingEngine::startMeeting() {
    if (!hooks.allowed()) return;
    hooks.notify(unavailableNote);
}

void StandInMeetingEngine::finishMeeting() {}

void StandInMeetingEngine::cancelMeeting() {}

const QString StandInRefineEngine::unavailableNote = QStringLiteral("Rewrite is not available in this build yet.");

StandInRefineEngine::StandInRefineEngine(std::function<bool()> signedIn, std::function<bool()> accessibilityTrusted)
    : _signedIn(std::move(signedIn)), _accessibilityTrusted(std::move(accessibilityTrusted)) {}

QCoro::Task<void> StandInRefineEngine::run(QString, std::optional<QString>, bool) {
    if (!_signedIn || !_signedIn()) {
        hooks.notify(QStringLiteral("Sign in to rewrite."));
        co_return;
    }
    if (!_accessibilityTrusted || !_accessibilityTrusted()) {
        hooks.notify(QStringLiteral("Allow Accessibility, then Improve again."));
        co_return;
    }
    if (!hooks.allowed()) co_return;
    hooks.notify(unavailableNote);
}

StandInTextSelectionManager::StandInTextSelectionManager(os::Workspace& workspace, os::Pasteboard& pasteboard, QObject* parent)
    : QObject(parent), _workspace(workspace), _pasteboard(pasteboard) {}

void StandInTextSelectionManager::startTrackingFrontApp() {
    if (_tracking) return;
    _tracking = true;
    connect(&_workspace, &os::Workspace::applicationActivated, this, [this](const os::RunningApplication& app) {
        if (app.pid != _workspace.currentApplication().pid) _sourcePid = app.pid;
    });
}

QCoro::Task<bool> StandInTextSelectionManager::insertTextAtCursorPreferringSource(QString text, std::function<bool()>) {
    _pasteboard.setString(text);
    co_return false;
}

}  // namespace tamvo
