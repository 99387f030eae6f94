#include "voice_engines.h"

#include "key_chord.h"

#include "os/event_tap.h"

#include <algorithm>
#include <utility>

namespace tamvo {

using uiengine::EncodableMap;

void EngineHooks::notify(const QString& message) const {
    if (note) note(message);
}

bool EngineHooks::allowed() const { return captureAllowed && captureAllowed(); }

bool EngineHooks::typingOk() const { return typingAllowed ? typingAllowed() : allowed(); }

bool EngineHooks::hasMicrophone() const { return !microphoneAvailable || microphoneAvailable(); }

KeptOwner EngineHooks::owner() const { return keptOwner ? keptOwner() : KeptOwner{}; }

quint64 voiceGestureEventFlag(VoiceGestureModifier modifier) {
    switch (modifier) {
    case VoiceGestureModifier::option: return os::EventFlags::option;
    case VoiceGestureModifier::control: return os::EventFlags::control;
    case VoiceGestureModifier::command: return os::EventFlags::command;
    }
    return os::EventFlags::option;
}

VoiceEngine::VoiceEngine(VoiceRecorder& recorder, os::EventTap& eventTap, os::Permissions& permissions)
    : _recorder(recorder), _eventTap(eventTap), _detector(std::make_unique<OptionHoldDetector>(eventTap, permissions)), _chordStop(eventTap) {}

VoiceEngine::~VoiceEngine() = default;

void VoiceEngine::setState(const QString& state) {
    _state = state;
    reportState();
}

void VoiceEngine::reportState() {
    if (onState) onState(snapshot());
}

void VoiceEngine::installChordStop(const keltrig::KeyChord& startChord, std::function<void()> onSend) {
    if (startChord.isEmpty() || startChord.isModifierOnly()) return;
    std::vector<quint32> keys{startChord.keyCode};
    if (startChord.keyCode2) keys.push_back(*startChord.keyCode2);
    _chordStop.start(keys, std::move(onSend));
}

void VoiceEngine::installGestureReleaseWatch(std::function<bool()> recording, std::function<quint64()> gestureFlag,
                                             std::function<void()> onRelease) {
    removeGestureReleaseWatch();
    const std::shared_ptr<GestureWatch> watch = _gestureWatch;
    const auto handle = [watch, recording = std::move(recording), gestureFlag = std::move(gestureFlag),
                         onRelease = std::move(onRelease)](const os::InputEvent& event) {
        if (watch->fired || !recording()) return;
        const quint64 flag = gestureFlag();
        if (event.type == os::InputEventType::keyDown) {
            // A key with the modifier held is a chord of it (Alt+Tab), not the gesture.
            if (watch->down) watch->chord = true;
            return;
        }
        if ((event.flags & flag) != 0) {
            if (!watch->down) watch->chord = false;
            watch->down = true;
            // Another modifier with it makes a chord as well.
            constexpr quint64 chordFlags = os::EventFlags::shift | os::EventFlags::control | os::EventFlags::option |
                                           os::EventFlags::command;
            if ((event.flags & chordFlags & ~flag) != 0) watch->chord = true;
        } else if (watch->down) {
            watch->down = false;
            // One press and release of the gesture key alone: the stop, once.
            if (!std::exchange(watch->chord, false)) {
                watch->fired = true;
                onRelease();
            }
        }
    };
    const os::EventMask flagsChanged =
        os::eventMaskOf(os::InputEventType::flagsChanged) | os::eventMaskOf(os::InputEventType::keyDown);
    // A listening tap sees every press in the order the gesture detector sees them, whichever
    // window has the keyboard: a release that started the take, reported late through another
    // path, can never end it. The monitors are the fallback.
    for (const os::TapLocation location : {os::TapLocation::hid, os::TapLocation::session}) {
        os::TapCreation created = _eventTap.createTap(location, flagsChanged, true, [handle](const os::InputEvent& event) {
            handle(event);
            return os::TapVerdict::pass;
        });
        if (!created.tap) continue;
        created.tap->setEnabled(true);
        _gestureReleaseMonitors.push_back(std::move(created.tap));
        return;
    }
    if (auto global = _eventTap.addGlobalMonitor(flagsChanged, handle)) _gestureReleaseMonitors.push_back(std::move(global));
    if (auto local = _eventTap.addLocalMonitor(flagsChanged, [handle](const os::InputEvent& event) {
            handle(event);
            return true;
        }))
        _gestureReleaseMonitors.push_back(std::move(local));
}

void VoiceEngine::removeGestureReleaseWatch() {
    _gestureReleaseMonitors.clear();
    *_gestureWatch = GestureWatch{};
}

const QString DictateControl::offNote = QStringLiteral("Dictate is off — turn it on in Settings → Dictate");

DictateControl::DictateControl(VoiceRecorder& recorder, os::EventTap& eventTap, os::Permissions& permissions)
    : VoiceEngine(recorder, eventTap, permissions) {}

DictateControl::~DictateControl() = default;

EncodableMap DictateControl::snapshot() const {
    return EncodableMap{{QStringLiteral("mode"), QStringLiteral("dictate")},
                        {QStringLiteral("state"), state()},
                        {QStringLiteral("presetLabel"), _preset.shortLabel},
                        {QStringLiteral("presetId"), _preset.id},
                        {QStringLiteral("selectionCount"), selectionCount()}};
}

void DictateControl::apply(VoiceGestureModifier gesture, const QString& activePresetId,
                          const std::vector<CapturePreset>& presets, bool doubleTapEnabled, bool enabled) {
    _gesture = gesture;
    _doubleTapEnabled = doubleTapEnabled;
    _enabled = enabled;
    if (!activePresetId.isEmpty()) _homePresetId = activePresetId;
    if (!presets.empty()) _presets = presets;
    else if (_presets.empty()) _presets = CapturePreset::builtIns();

    const auto hasId = [this](const QString& id) {
        return std::any_of(_presets.begin(), _presets.end(), [&](const CapturePreset& p) { return p.id == id; });
    };
    if (!hasId(_homePresetId)) {
        const auto slot2 = std::find_if(_presets.begin(), _presets.end(), [](const CapturePreset& p) { return p.slot == 2; });
        _homePresetId = slot2 != _presets.end() ? slot2->id : _presets.front().id;
    }
    if (state() == kEngineIdle) returnToHomePreset();
    detector().setPrimaryModifier(gesture);
    if (!_enabled && state() == QLatin1String("idle")) detector().stop();
}

void DictateControl::returnToHomePreset() {
    if (_presets.empty()) return;
    const auto home = std::find_if(_presets.begin(), _presets.end(), [this](const CapturePreset& p) { return p.id == _homePresetId; });
    if (home != _presets.end()) {
        _preset = *home;
        return;
    }
    _preset = _presets.front();
    _homePresetId = _preset.id;
}

void DictateControl::selectPreset(const QString& id) {
    const auto found = std::find_if(_presets.begin(), _presets.end(), [&](const CapturePreset& p) { return p.id == id; });
    if (found == _presets.end()) return;
    _homePresetId = found->id;
    if (state() != kEngineIdle) return;
    returnToHomePreset();
    reportState();
}

AssistantControl::AssistantControl(VoiceRecorder& recorder, os::EventTap& eventTap, os::Permissions& permissions)
    : VoiceEngine(recorder, eventTap, permissions) {}

AssistantControl::~AssistantControl() = default;

EncodableMap AssistantControl::snapshot() const {
    return EncodableMap{{QStringLiteral("mode"), QStringLiteral("assistant")},
                        {QStringLiteral("state"), state()},
                        {QStringLiteral("presetLabel"), QStringLiteral("Tamvo")},
                        {QStringLiteral("selectionCount"), _selectionCount},
                        {QStringLiteral("replyCount"), _replyCount}};
}

}  // namespace tamvo
