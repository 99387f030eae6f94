#include "widgets/hotkeys/hotkey_bindings_model.h"

#include "native/hotkey_bindings.h"
#include "native/session_controller.h"
#include "os/key_names.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <QPointer>
#include <QSet>

#include <cmath>
#include <vector>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const QString kPresets = QStringLiteral("presets");
const QString kMacros = QStringLiteral("macros");
const QString kVoiceStart = QStringLiteral("voiceStart");
const QString kAgentStart = QStringLiteral("agentStart");
const QString kRewrite = QStringLiteral("rewrite");
const QString kDictateGesture = QStringLiteral("dictateGesture");
const QString kAssistantGesture = QStringLiteral("assistantGesture");
const QString kDictateDoubleTap = QStringLiteral("dictateDoubleTapEnabled");
const QString kAssistantDoubleTap = QStringLiteral("assistantDoubleTapEnabled");

// A number truncated to an integer; none when absent or not a number.
std::optional<int64_t> numberOf(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    if (!value) return std::nullopt;
    if (value->isInt()) return value->toInt();
    if (value->isDouble() && std::isfinite(value->toDouble())) return static_cast<int64_t>(std::trunc(value->toDouble()));
    return std::nullopt;
}

bool isFalse(const EncodableMap& document, const QString& key) {
    const EncodableValue* value = document.find(key);
    return value && value->isBool() && !value->toBool();
}

QString textOr(const EncodableMap& document, const QString& key, const QString& fallback) {
    const EncodableValue* value = document.find(key);
    return value && value->isString() ? value->toString() : fallback;
}

QString keyText(const EncodableValue& key) {
    if (key.isString()) return key.toString();
    if (key.isInt()) return QString::number(key.toInt());
    return key.debugString();
}

EncodableMap withoutChord(const EncodableMap& entries, const EncodableValue& chord, const std::optional<QString>& keep) {
    EncodableMap kept;
    for (const auto& [id, value] : entries) {
        const QString text = id.toString();
        if (keep && text == *keep) kept.set(text, value);
        else if (!chordsEqual(&value, &chord)) kept.set(text, value);
    }
    return kept;
}

// Keys that type nothing and are pressed alone only to act: the function keys F1 to F20.
bool isFunctionKey(int64_t keyCode) {
    static const QSet<int64_t> keys{122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                    103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
    return keys.contains(keyCode);
}

// The hot-key modifier masks of Super, Alt and Ctrl: what keeps a chord from being typing.
constexpr int64_t kActingModifiers = 256 | 2048 | 4096;

}  // namespace

bool isEmptyChord(const EncodableValue* value) { return !isHotkeyChordSet(value); }

std::function<QString(const QString& kind, const QString& id)> sessionChordNames(SessionController* session) {
    return [session = QPointer<SessionController>(session)](const QString& kind, const QString& id) -> QString {
        if (!session) return {};
        if (kind == kPresets) {
            for (const VoicePreset& preset : session->presets())
                if (preset.id == id) return preset.name;
        } else {
            for (const RewriteMacro& macro : session->macros())
                if (macro.id == id) return macro.name;
        }
        return {};
    };
}

std::optional<QString> chordRefusal(const EncodableMap& document, const EncodableMap& chord, const QString& slot,
                                    const std::optional<QString>& keepId,
                                    const std::function<QString(const QString& kind, const QString& id)>& nameOf) {
    const EncodableValue recorded(chord);
    const QString label = hotkeyChordLabel(&recorded);
    const int64_t modifiers = numberOf(chord, QStringLiteral("carbonModifiers")).value_or(0);
    const int64_t key = numberOf(chord, QStringLiteral("keyCode")).value_or(0);
    const int64_t key2 = numberOf(chord, QStringLiteral("keyCode2")).value_or(0);
    // A lone modifier's double tap, and the function keys, type nothing.
    const auto types = [](int64_t code) { return os::modifierKeyName(uint32_t(code)).isEmpty() && !isFunctionKey(code); };
    if ((modifiers & kActingModifiers) == 0 && (types(key) || (key2 != 0 && types(key2))))
        return label + QStringLiteral(" cannot be a shortcut on its own: it would act whenever it is typed anywhere. "
                                      "Hold Ctrl, Alt or Super with it, or use a function key.");

    const auto taken = [&label](const QString& owner) {
        return label + QStringLiteral(" is already the shortcut of ") + owner +
               QStringLiteral(". Reset it there first, or press another shortcut.");
    };
    static const std::vector<std::pair<QString, QString>> starts{
        {kVoiceStart, QStringLiteral("Dictate")},
        {kAgentStart, QStringLiteral("Tamvo Assistant")},
        {kRewrite, QStringLiteral("Improve selected text")},
    };
    for (const auto& [key, owner] : starts) {
        if (key == slot && !keepId) continue;
        if (chordsEqual(document.find(key), &recorded)) return taken(owner);
    }
    for (const QString& kind : {kPresets, kMacros}) {
        for (const auto& [id, value] : chordMapOf(document.find(kind))) {
            const QString text = id.toString();
            if (kind == slot && keepId && text == *keepId) continue;
            if (!chordsEqual(&value, &recorded)) continue;
            const QString name = nameOf ? nameOf(kind, text) : QString();
            const QString what = kind == kPresets ? QStringLiteral("the preset") : QStringLiteral("the macro");
            return taken(name.isEmpty() ? what : what + QStringLiteral(" \u201C") + name + QStringLiteral("\u201D"));
        }
    }
    return std::nullopt;
}

bool chordsEqual(const EncodableValue* a, const EncodableValue* b) {
    if (!a || !b || !a->isMap() || !b->isMap()) return false;
    const EncodableMap& left = a->toMap();
    const EncodableMap& right = b->toMap();
    const int64_t key1 = numberOf(left, QStringLiteral("keyCode")).value_or(0);
    const int64_t key2 = numberOf(right, QStringLiteral("keyCode")).value_or(0);
    const int64_t second1 = numberOf(left, QStringLiteral("keyCode2")).value_or(0);
    const int64_t second2 = numberOf(right, QStringLiteral("keyCode2")).value_or(0);
    if (key1 == 0 && key2 == 0) return true;
    if (key1 != key2 || second1 != second2) return false;
    return numberOf(left, QStringLiteral("carbonModifiers")) == numberOf(right, QStringLiteral("carbonModifiers")) &&
           numberOf(left, QStringLiteral("tapCount")) == numberOf(right, QStringLiteral("tapCount"));
}

EncodableMap defaultRewriteChord() {
    return EncodableMap{{QStringLiteral("keyCode"), 34},
                        {QStringLiteral("carbonModifiers"), 768},
                        {QStringLiteral("tapCount"), 1},
                        {QStringLiteral("display"), defaultRewriteShortcutLabel()}};
}

QString defaultRewriteShortcutLabel() { return os::chordText(34, 768); }

QString defaultAssistantGesture() { return QStringLiteral("command"); }

QString firstFreeGesture(const QString& gesture) {
    return gesture == QLatin1String("option") ? QStringLiteral("control") : QStringLiteral("option");
}

QString gestureDoubleTapLabel(const QString& gesture) {
    return os::doubleTapText(gestureKeyName(gesture));
}

QString gestureKeyName(const QString& gesture) {
    if (gesture == QLatin1String("option")) return QStringLiteral("Alt");
    if (gesture == QLatin1String("command")) return QStringLiteral("Super");
    return QStringLiteral("Ctrl");
}

EncodableMap chordMapOf(const EncodableValue* value) {
    EncodableMap map;
    if (!value || !value->isMap()) return map;
    for (const auto& [key, chord] : value->toMap()) map.set(keyText(key), chord);
    return map;
}

EncodableMap takeExclusiveChord(const EncodableMap& document, const EncodableMap& chord, const QString& slot,
                                const std::optional<QString>& keepId) {
    EncodableMap copy = document;
    const EncodableValue taken(chord);
    for (const QString& key : {kVoiceStart, kAgentStart, kRewrite}) {
        if (key == slot && !keepId) continue;
        if (chordsEqual(copy.find(key), &taken)) copy.set(key, emptyHotkeyChord());
    }
    for (const QString& key : {kPresets, kMacros}) {
        const std::optional<QString> keep = slot == key ? keepId : std::nullopt;
        const EncodableMap entries = chordMapOf(copy.find(key));
        copy.set(key, withoutChord(entries, taken, keep));
    }
    return copy;
}

EncodableMap applyExclusiveGesture(const EncodableMap& document, const QString& gesture, const QString& start) {
    const bool dictate = start == kDictateStart;
    EncodableMap copy = document;
    copy.set(dictate ? kDictateGesture : kAssistantGesture, gesture);
    copy.set(dictate ? kDictateDoubleTap : kAssistantDoubleTap, true);
    copy.set(dictate ? kVoiceStart : kAgentStart, emptyHotkeyChord());
    if (isFalse(copy, dictate ? kAssistantDoubleTap : kDictateDoubleTap)) return copy;
    const QString otherKey = dictate ? kAssistantGesture : kDictateGesture;
    const QString other = textOr(copy, otherKey, dictate ? QStringLiteral("command") : QStringLiteral("option"));
    if (other == gesture) copy.set(otherKey, firstFreeGesture(gesture));
    return copy;
}

EncodableMap applyCustomStartShortcut(const EncodableMap& document, const EncodableMap& chord, const QString& slot) {
    const EncodableValue value(chord);
    EncodableMap taken = takeExclusiveChord(document, chord, slot);
    if (const std::optional<QString> gesture = gestureOfModifierDoubleTap(&value))
        return applyExclusiveGesture(taken, *gesture, slot == kVoiceStart ? kDictateStart : kAssistantStart);
    taken.set(slot, chord);
    if (slot == kVoiceStart) taken.set(kDictateDoubleTap, false);
    else if (slot == kAgentStart) taken.set(kAssistantDoubleTap, false);
    return taken;
}

EncodableMap resetStartShortcut(const EncodableMap& document, const QString& slot) {
    EncodableMap copy = document;
    if (slot == kVoiceStart) {
        copy.set(kVoiceStart, emptyHotkeyChord());
        copy.set(kDictateDoubleTap, true);
        copy.set(kDictateGesture, QStringLiteral("option"));
        if (!isFalse(copy, kAssistantDoubleTap) && textOr(copy, kAssistantGesture, QStringLiteral("command")) == QLatin1String("option"))
            copy.set(kAssistantGesture, firstFreeGesture(QStringLiteral("option")));
    } else if (slot == kAgentStart) {
        copy.set(kAgentStart, emptyHotkeyChord());
        copy.set(kAssistantDoubleTap, true);
        copy.set(kAssistantGesture, QStringLiteral("command"));
        if (!isFalse(copy, kDictateDoubleTap) && textOr(copy, kDictateGesture, QStringLiteral("option")) == QLatin1String("command"))
            copy.set(kDictateGesture, QStringLiteral("option"));
    } else if (slot == kRewrite) {
        copy.set(kRewrite, defaultRewriteChord());
    } else {
        copy.set(slot, emptyHotkeyChord());
    }
    return copy;
}

QString startShortcutLabel(const EncodableMap& document, const QString& slot) {
    const EncodableValue* chord = document.find(slot);
    if (isHotkeyChordSet(chord)) return hotkeyChordLabel(chord);
    if (slot == kVoiceStart)
        return isFalse(document, kDictateDoubleTap) ? QStringLiteral("None")
                                                    : gestureDoubleTapLabel(textOr(document, kDictateGesture, QStringLiteral("option")));
    if (slot == kAgentStart)
        return isFalse(document, kAssistantDoubleTap)
                   ? QStringLiteral("None")
                   : gestureDoubleTapLabel(textOr(document, kAssistantGesture, QStringLiteral("command")));
    if (slot == kRewrite) return defaultRewriteShortcutLabel();
    return QStringLiteral("None");
}

bool startUsesDefaultGesture(const EncodableMap& document, const QString& slot) {
    if (isHotkeyChordSet(document.find(slot))) return false;
    if (slot == kVoiceStart) return !isFalse(document, kDictateDoubleTap);
    if (slot == kAgentStart) return !isFalse(document, kAssistantDoubleTap);
    return slot == kRewrite;
}

}  // namespace tamvo
