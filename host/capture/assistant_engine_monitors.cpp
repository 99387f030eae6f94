// The keys that end a session or its take: Esc, and the gesture or chord that stops a free-talk take.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

#include "app_hotkeys_settings.h"

#include "os/event_tap.h"

namespace tamvo::capture {

namespace states = assistant_states;

namespace {

constexpr quint16 kAssistantEscKey = os::KeyCodes::escape;

}  // namespace

void AssistantEngine::installEscape() {
    removeEscape();
    const Alive alive = _alive;
    // Esc is the panel's while its keyboard tap runs (the user is typing there).
    const auto panelHasKeys = [alive] {
        const auto engine = alive.lock();
        return engine && (*engine)->_panelKeyTapEnabled && (*engine)->_panelKeyTapEnabled();
    };
    const os::EventMask keyDowns = os::eventMaskOf(os::InputEventType::keyDown);
    if (auto global = _eventTap.addGlobalMonitor(keyDowns, [alive, panelHasKeys](const os::InputEvent& event) {
            if (panelHasKeys() || event.keyCode != kAssistantEscKey) return;
            withEngine(alive, [](AssistantEngine& engine) { engine.cancel(); });
        }))
        _escapeMonitors.push_back(std::move(global));
    if (auto local = _eventTap.addLocalMonitor(keyDowns, [alive, panelHasKeys](const os::InputEvent& event) {
            if (panelHasKeys() || event.keyCode != kAssistantEscKey) return true;
            withEngine(alive, [](AssistantEngine& engine) { engine.cancel(); });
            return false;
        }))
        _escapeMonitors.push_back(std::move(local));
}

void AssistantEngine::removeEscape() { _escapeMonitors.clear(); }

void AssistantEngine::installFreeTalkStop() {
    removeMonitors();
    installChordStop();
    const Alive alive = _alive;
    installGestureReleaseWatch(
        [alive] {
            const auto engine = alive.lock();
            return engine && (*engine)->state() == states::recording;
        },
        [alive] {
            const auto engine = alive.lock();
            return engine ? voiceGestureEventFlag((*engine)->gesture) : quint64(0);
        },
        [alive] { withEngine(alive, [](AssistantEngine& engine) { engine.post([](AssistantEngine& e) { detach(e.finish()); }); }); });
}

void AssistantEngine::installChordStop() {
    const Alive alive = _alive;
    VoiceEngine::installChordStop(_hotkeys.agentStart(), [alive] {
        withEngine(alive, [](AssistantEngine& engine) { engine.post([](AssistantEngine& e) { detach(e.finish()); }); });
    });
}

void AssistantEngine::removeMonitors() {
    chordStop().stop();
    removeGestureReleaseWatch();
    removeVoiceKeyMonitors();
}

}  // namespace tamvo::capture
