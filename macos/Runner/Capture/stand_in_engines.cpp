#include "stand_in_engines.h"

#include "app_hotkeys_settings.h"

namespace tamvo {

namespace {

// The assistant's detector rule: a double-tap start chord picks the watched
// modifier; otherwise the configured gesture runs only while its double-tap is on. A gesture that
// would start a take says that takes are not available; the picker chord and a hold's release
// have nothing to act on.
void armGestureDetector(OptionHoldDetector& detector, const keltrig::KeyChord& startChord, bool doubleTapEnabled,
                        const std::function<void()>& onGesture) {
    const auto start = [&detector, &onGesture] { detector.start(onGesture, nullptr, onGesture, nullptr); };
    if (const auto modifier = AppHotkeysSettings::gestureModifier(startChord)) {
        detector.setPrimaryModifier(*modifier);
        start();
    } else if (doubleTapEnabled) {
        start();
    } else {
        detector.stop();
    }
}

}  // namespace

const QString StandInAssistantEngine::unavailableNote = QStringLiteral("The assistant is not available in this build yet.");

StandInAssistantEngine::StandInAssistantEngine(VoiceRecorder& recorder, os::EventTap& eventTap,
                                               os::Permissions& permissions, const AppHotkeysSettings& settings)
    : AssistantEngine(recorder, eventTap, permissions), _settings(settings) {}

void StandInAssistantEngine::armDetector() {
    detector().setPrimaryModifier(gesture);
    armGestureDetector(detector(), _settings.agentStart(), doubleTapEnabled, [this] { startFromMenu(); });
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

}  // namespace tamvo
