#include "voice_engines.h"

#include "key_chord.h"

#include <algorithm>

namespace tamvo {

using uiengine::EncodableMap;

void EngineHooks::notify(const QString& message) const {
    if (note) note(message);
}

bool EngineHooks::allowed() const { return captureAllowed && captureAllowed(); }

VoiceEngine::VoiceEngine(VoiceRecorder& recorder, os::EventTap& eventTap, os::Permissions& permissions)
    : _recorder(recorder), _detector(std::make_unique<OptionHoldDetector>(eventTap, permissions)), _chordStop(eventTap) {}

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

AssistantEngine::AssistantEngine(VoiceRecorder& recorder, os::EventTap& eventTap, os::Permissions& permissions)
    : VoiceEngine(recorder, eventTap, permissions) {}

AssistantEngine::~AssistantEngine() = default;

EncodableMap AssistantEngine::snapshot() const {
    return EncodableMap{{QStringLiteral("mode"), QStringLiteral("assistant")},
                        {QStringLiteral("state"), state()},
                        {QStringLiteral("presetLabel"), QStringLiteral("Tamvo")},
                        {QStringLiteral("selectionCount"), _selectionCount},
                        {QStringLiteral("replyCount"), _replyCount}};
}

}  // namespace tamvo
