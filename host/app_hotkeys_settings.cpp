#include "app_hotkeys_settings.h"

#include "os/user_defaults.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tamvo {

namespace {

using keltrig::KeyChord;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

const QString kRewrite = QStringLiteral("tamvo.hotkey.rewrite");
const QString kVoiceStart = QStringLiteral("tamvo.hotkey.voiceStart");
const QString kAgentStart = QStringLiteral("tamvo.hotkey.agentStart");
const QString kPresets = QStringLiteral("tamvo.hotkey.presets");
const QString kMacros = QStringLiteral("tamvo.hotkey.macros");
const QString kDictateGesture = QStringLiteral("tamvo.hotkey.dictateGesture");
const QString kAssistantGesture = QStringLiteral("tamvo.hotkey.assistantGesture");
const QString kDictateDoubleTap = QStringLiteral("tamvo.hotkey.dictateDoubleTap");
const QString kAssistantDoubleTap = QStringLiteral("tamvo.hotkey.assistantDoubleTap");
const QString kDictateEnabled = QStringLiteral("tamvo.hotkey.dictateEnabled");
const QString kRewriteEnabled = QStringLiteral("tamvo.hotkey.rewriteEnabled");
const QString kReplacedDoubleTap = QStringLiteral("tamvo.hotkey.replacedDoubleTap.v1");
const QString kReplacedAssistantDoubleTap = QStringLiteral("tamvo.hotkey.replacedAssistantDoubleTap.v1");

constexpr uint32_t kCommand = 256;
constexpr uint32_t kOption = 2048;
constexpr uint32_t kControl = 4096;
constexpr uint32_t kKeyI = 34;

KeyChord shiftCommandI() { return KeyChord(kKeyI, 768, 1); }

// How the defaults system reads any stored object as a boolean: numbers by value, texts by their
// first meaningful character ("YES", "true", "1"), everything else false.
bool storedBoolReading(const std::optional<os::StoredValue>& value) {
    if (!value) return false;
    if (const bool* b = value->asBool()) return *b;
    if (const qint64* i = value->asInt()) return *i != 0;
    if (const double* d = value->asDouble()) return *d != 0.0 && !std::isnan(*d);
    if (const QString* s = value->asString()) {
        QStringView text = QStringView(*s).trimmed();
        if (text.isEmpty()) return false;
        const QChar first = text.front();
        if (first == u'Y' || first == u'y' || first == u'T' || first == u't') return true;
        if (first == u'+' || first == u'-') text = text.mid(1);
        while (!text.isEmpty() && text.front() == u'0') text = text.mid(1);
        return !text.isEmpty() && text.front() >= u'1' && text.front() <= u'9';
    }
    return false;
}

// Switches: true when nothing at all is stored under the key.
bool loadSwitch(const os::UserDefaults& defaults, const QString& key) {
    const auto stored = defaults.value(key);
    return stored ? storedBoolReading(stored) : true;
}

std::optional<QString> storedString(const os::UserDefaults& defaults, const QString& key) {
    return defaults.stringValue(key);
}

// A number or a boolean; any other kind counts as not given.
std::optional<bool> boolValue(const EncodableValue* value) {
    if (!value) return std::nullopt;
    if (value->isBool()) return value->toBool();
    if (value->isInt()) return value->toInt() != 0;
    if (value->isDouble()) return value->toDouble() != 0.0;
    return std::nullopt;
}

// The chord maps of a "presets" or "macros" value: only entries whose value is a string-keyed
// map; nothing when the value is absent or not a string-keyed map.
std::optional<std::vector<std::pair<QString, EncodableValue>>> presetMap(const EncodableValue* value) {
    if (!value || !value->isMap()) return std::nullopt;
    const EncodableMap& map = value->toMap();
    if (!map.hasOnlyStringKeys()) return std::nullopt;
    std::vector<std::pair<QString, EncodableValue>> entries;
    for (const auto& [key, entry] : map) {
        if (entry.isMap() && entry.toMap().hasOnlyStringKeys()) entries.emplace_back(key.toString(), entry);
    }
    return entries;
}

std::optional<QByteArray> encode(const nlohmann::ordered_json& json) {
    try {
        const std::string text = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
        return QByteArray::fromStdString(text);
    } catch (const nlohmann::ordered_json::exception&) {
        return std::nullopt;
    }
}

std::optional<nlohmann::ordered_json> decode(const std::optional<QByteArray>& data) {
    if (!data) return std::nullopt;
    try {
        return nlohmann::ordered_json::parse(data->toStdString());
    } catch (const nlohmann::ordered_json::exception&) {
        return std::nullopt;
    }
}

EncodableMap chordMapToChannel(const AppHotkeysSettings::ChordMap& chords) {
    EncodableMap map;
    for (const auto& [id, chord] : chords) map.set(id, chord.toMap());
    return map;
}

}  // namespace

AppHotkeysSettings::AppHotkeysSettings(os::UserDefaults& defaults, FirstWrite firstWrite) : _defaults(defaults) {
    _rewrite = load(kRewrite).value_or(shiftCommandI());
    // Control-Option-Command-I was the default of earlier versions; it moves to today's default.
    if (_rewrite == KeyChord(kKeyI, 6400, 1)) _rewrite = shiftCommandI();

    _voiceStart = load(kVoiceStart).value_or(KeyChord::empty());
    _agentStart = load(kAgentStart).value_or(KeyChord::empty());
    _presetChords = loadMap(kPresets);
    _macroChords = loadMap(kMacros);

    _dictateGesture = voiceGestureModifier(storedString(_defaults, kDictateGesture));
    _assistantGesture =
        voiceGestureModifier(storedString(_defaults, kAssistantGesture).value_or(QStringLiteral("command")));

    _dictateDoubleTapEnabled = loadSwitch(_defaults, kDictateDoubleTap);
    _assistantDoubleTapEnabled = loadSwitch(_defaults, kAssistantDoubleTap);
    _dictateEnabled = loadSwitch(_defaults, kDictateEnabled);
    _rewriteEnabled = loadSwitch(_defaults, kRewriteEnabled);

    // Once per installation: a start chord set before double-taps could be switched off
    // separately replaces its engine's double-tap.
    if (!storedBoolReading(_defaults.value(kReplacedDoubleTap)) && !_voiceStart.isEmpty())
        _dictateDoubleTapEnabled = false;
    if (!storedBoolReading(_defaults.value(kReplacedAssistantDoubleTap)) && !_agentStart.isEmpty())
        _assistantDoubleTapEnabled = false;

    deconflictGestures();
    if (firstWrite == FirstWrite::now) storeSettled();
}

void AppHotkeysSettings::storeSettled() {
    // The marks with the settings, in the same write.
    persist({{kReplacedDoubleTap, true}, {kReplacedAssistantDoubleTap, true}});
}

std::optional<KeyChord> AppHotkeysSettings::load(const QString& key) const {
    const auto json = decode(_defaults.bytesValue(key));
    if (!json) return std::nullopt;
    try {
        return KeyChord::fromJson(*json);
    } catch (const nlohmann::ordered_json::exception&) {
        return std::nullopt;
    }
}

AppHotkeysSettings::ChordMap AppHotkeysSettings::loadMap(const QString& key) const {
    const auto json = decode(_defaults.bytesValue(key));
    if (!json || !json->is_object()) return {};
    ChordMap chords;
    try {
        for (const auto& [id, chord] : json->items()) chords[QString::fromStdString(id)] = KeyChord::fromJson(chord);
    } catch (const nlohmann::ordered_json::exception&) {
        // One unreadable member makes the whole map unreadable, as it was written as one value.
        return {};
    }
    return chords;
}

void AppHotkeysSettings::persist(std::map<QString, os::StoredValue> values) {
    // One write for all of them: the store rewrites its whole file on every write.
    const auto storeJson = [&values](const QString& key, const nlohmann::ordered_json& json) {
        if (const auto data = encode(json)) values.insert_or_assign(key, *data);
    };
    const auto mapJson = [](const ChordMap& chords) {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        for (const auto& [id, chord] : chords) json[id.toStdString()] = chord.toJson();
        return json;
    };
    storeJson(kRewrite, _rewrite.toJson());
    storeJson(kVoiceStart, _voiceStart.toJson());
    storeJson(kAgentStart, _agentStart.toJson());
    storeJson(kPresets, mapJson(_presetChords));
    storeJson(kMacros, mapJson(_macroChords));
    values.insert_or_assign(kDictateGesture, voiceGestureName(_dictateGesture));
    values.insert_or_assign(kAssistantGesture, voiceGestureName(_assistantGesture));
    values.insert_or_assign(kDictateDoubleTap, _dictateDoubleTapEnabled);
    values.insert_or_assign(kAssistantDoubleTap, _assistantDoubleTapEnabled);
    values.insert_or_assign(kDictateEnabled, _dictateEnabled);
    values.insert_or_assign(kRewriteEnabled, _rewriteEnabled);
    _defaults.setValues(values);
}

void AppHotkeysSettings::apply(const EncodableMap& from) {
    const auto applyChord = [&from](const char* key, KeyChord& field) {
        const EncodableValue* value = from.find(QString::fromLatin1(key));
        if (!value || !value->isMap() || !value->toMap().hasOnlyStringKeys()) return;
        if (const auto chord = KeyChord::fromMap(*value)) field = *chord;
    };
    applyChord("rewrite", _rewrite);
    applyChord("voiceStart", _voiceStart);
    applyChord("agentStart", _agentStart);

    const auto applyChordMap = [&from](const char* key, ChordMap& field) {
        const auto entries = presetMap(from.find(QString::fromLatin1(key)));
        if (!entries) return;
        ChordMap chords;
        for (const auto& [id, value] : *entries) {
            const auto chord = KeyChord::fromMap(value);
            if (chord && !chord->isEmpty()) chords[id] = *chord;
        }
        field = std::move(chords);
    };
    applyChordMap("presets", _presetChords);
    applyChordMap("macros", _macroChords);

    const auto applyGesture = [&from](const char* key, VoiceGestureModifier& field) {
        const EncodableValue* value = from.find(QString::fromLatin1(key));
        if (value && value->isString() && !value->toString().isEmpty()) field = voiceGestureModifier(value->toString());
    };
    applyGesture("dictateGesture", _dictateGesture);
    applyGesture("assistantGesture", _assistantGesture);

    const auto applySwitch = [&from](const char* key, bool& field) {
        if (const auto flag = boolValue(from.find(QString::fromLatin1(key)))) field = *flag;
    };
    applySwitch("dictateDoubleTapEnabled", _dictateDoubleTapEnabled);
    applySwitch("assistantDoubleTapEnabled", _assistantDoubleTapEnabled);
    applySwitch("dictateEnabled", _dictateEnabled);
    applySwitch("rewriteEnabled", _rewriteEnabled);

    // A start chord replaces its engine's plain double-tap, whatever the map said.
    if (!_voiceStart.isEmpty()) _dictateDoubleTapEnabled = false;
    if (!_agentStart.isEmpty()) _assistantDoubleTapEnabled = false;

    // A start chord that is itself a modifier double-tap takes that modifier from the other engine.
    if (const auto taken = gestureModifier(_agentStart);
        taken && _dictateDoubleTapEnabled && _dictateGesture == *taken)
        _dictateGesture = firstFreeGesture(*taken);
    if (const auto taken = gestureModifier(_voiceStart);
        taken && _assistantDoubleTapEnabled && _assistantGesture == *taken)
        _assistantGesture = firstFreeGesture(*taken);

    deconflictGestures();
    persist();
    if (onChange) onChange();
}

EncodableMap AppHotkeysSettings::snapshot() const {
    return EncodableMap{
        {QStringLiteral("rewrite"), _rewrite.toMap()},
        {QStringLiteral("voiceStart"), _voiceStart.toMap()},
        {QStringLiteral("agentStart"), _agentStart.toMap()},
        {QStringLiteral("presets"), chordMapToChannel(_presetChords)},
        {QStringLiteral("macros"), chordMapToChannel(_macroChords)},
        {QStringLiteral("dictateGesture"), voiceGestureName(_dictateGesture)},
        {QStringLiteral("assistantGesture"), voiceGestureName(_assistantGesture)},
        {QStringLiteral("dictateDoubleTapEnabled"), _dictateDoubleTapEnabled},
        {QStringLiteral("assistantDoubleTapEnabled"), _assistantDoubleTapEnabled},
        {QStringLiteral("dictateEnabled"), _dictateEnabled},
        {QStringLiteral("rewriteEnabled"), _rewriteEnabled},
    };
}

std::optional<VoiceGestureModifier> AppHotkeysSettings::gestureModifier(const KeyChord& chord) {
    if (!chord.isModifierOnly() || chord.tapCount < 2) return std::nullopt;
    switch (chord.carbonModifiers) {
    case kCommand: return VoiceGestureModifier::command;
    case kOption: return VoiceGestureModifier::option;
    case kControl: return VoiceGestureModifier::control;
    default: return std::nullopt;
    }
}

void AppHotkeysSettings::deconflictGestures() {
    // Both engines cannot watch one modifier; dictation keeps it.
    if (_dictateDoubleTapEnabled && _assistantDoubleTapEnabled && _dictateGesture == _assistantGesture)
        _assistantGesture = firstFreeGesture(_dictateGesture);
}

VoiceGestureModifier AppHotkeysSettings::firstFreeGesture(VoiceGestureModifier excluding) {
    return excluding == VoiceGestureModifier::option ? VoiceGestureModifier::control : VoiceGestureModifier::option;
}

}  // namespace tamvo
