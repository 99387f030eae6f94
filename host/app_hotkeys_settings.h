#pragma once

#include "key_chord.h"
#include "voice_gesture_modifier.h"

#include "engine/encodable_value.h"
#include "os/user_defaults.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace tamvo {

// The user's shortcuts and voice gestures, kept in user defaults under "tamvo.hotkey.". Creating
// the store loads, migrates and repairs what is stored and writes every key back at once. Main
// thread only.
class AppHotkeysSettings {
public:
    using ChordMap = std::map<QString, keltrig::KeyChord>;

    // When the settings are written: at once, or when the owner calls storeSettled() (the app
    // writes them after the desk's first frame; until then nothing needs them on disk, and a start
    // that ends before settles the same way again).
    enum class FirstWrite { now, byOwner };
    explicit AppHotkeysSettings(os::UserDefaults& defaults, FirstWrite firstWrite = FirstWrite::now);
    // Writes the settings as the constructor settled them, with the once-per-installation marks.
    void storeSettled();

    const keltrig::KeyChord& rewrite() const { return _rewrite; }
    const keltrig::KeyChord& voiceStart() const { return _voiceStart; }
    const keltrig::KeyChord& agentStart() const { return _agentStart; }
    const ChordMap& presetChords() const { return _presetChords; }
    const ChordMap& macroChords() const { return _macroChords; }
    VoiceGestureModifier dictateGesture() const { return _dictateGesture; }
    VoiceGestureModifier assistantGesture() const { return _assistantGesture; }
    bool dictateDoubleTapEnabled() const { return _dictateDoubleTapEnabled; }
    bool assistantDoubleTapEnabled() const { return _assistantDoubleTapEnabled; }
    bool dictateEnabled() const { return _dictateEnabled; }
    bool rewriteEnabled() const { return _rewriteEnabled; }

    // Called at the end of every apply(from:).
    std::function<void()> onChange;

    // Takes the settings map of the UI layer; values of a wrong type are ignored. Never fails.
    void apply(const uiengine::EncodableMap& from);
    // The eleven-entry map the UI layer reads back.
    uiengine::EncodableMap snapshot() const;

    // The gesture a chord stands for when it is a double-tap of Command, Option or Control alone.
    static std::optional<VoiceGestureModifier> gestureModifier(const keltrig::KeyChord& chord);

private:
    std::optional<keltrig::KeyChord> load(const QString& key) const;
    ChordMap loadMap(const QString& key) const;
    // Stores the settings, and `values` with them, in one write.
    void persist(std::map<QString, os::StoredValue> values = {});
    void deconflictGestures();
    static VoiceGestureModifier firstFreeGesture(VoiceGestureModifier excluding);

    os::UserDefaults& _defaults;
    keltrig::KeyChord _rewrite;
    keltrig::KeyChord _voiceStart;
    keltrig::KeyChord _agentStart;
    ChordMap _presetChords;
    ChordMap _macroChords;
    VoiceGestureModifier _dictateGesture = VoiceGestureModifier::option;
    VoiceGestureModifier _assistantGesture = VoiceGestureModifier::command;
    bool _dictateDoubleTapEnabled = true;
    bool _assistantDoubleTapEnabled = true;
    bool _dictateEnabled = true;
    bool _rewriteEnabled = true;
};

}  // namespace tamvo
