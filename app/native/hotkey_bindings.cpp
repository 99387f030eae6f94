#include "native/hotkey_bindings.h"

#include "os/key_names.h"

#include <cmath>
#include <cstdint>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

// Numbers may arrive as integers or reals; both are read truncated.
int64_t numberOf(const EncodableMap& map, const QString& key, int64_t fallback) {
    const EncodableValue* value = map.find(key);
    if (!value) return fallback;
    if (value->isInt()) return value->toInt();
    if (value->isDouble() && std::isfinite(value->toDouble())) return static_cast<int64_t>(std::trunc(value->toDouble()));
    return fallback;
}

bool switchedOn(const EncodableMap& snapshot, const QString& key) {
    const EncodableValue* value = snapshot.find(key);
    return !(value && value->isBool() && !value->toBool());
}

// A key of the presets or macros map as text, whatever it was sent as.
QString keyText(const EncodableValue& key) {
    if (key.isString()) return key.toString();
    if (key.isInt()) return QString::number(key.toInt());
    return key.debugString();
}

std::vector<std::pair<QString, EncodableValue>> chordEntries(const EncodableMap& snapshot, const QString& key) {
    std::vector<std::pair<QString, EncodableValue>> entries;
    const EncodableValue* value = snapshot.find(key);
    if (!value || !value->isMap()) return entries;
    for (const auto& [id, chord] : value->toMap()) entries.emplace_back(keyText(id), chord);
    return entries;
}

}  // namespace

QString hotkeyChordLabel(const EncodableValue* value) {
    if (!value || !value->isMap()) return QStringLiteral("None");
    const EncodableMap& chord = value->toMap();
    // The codes are named here rather than trusting the stored "display", which an older
    // version wrote with another desktop's key symbols.
    const auto code = [&chord](const char* key) {
        const int64_t number = numberOf(chord, QString::fromLatin1(key), 0);
        return number < 0 || number > UINT32_MAX ? 0u : static_cast<uint32_t>(number);
    };
    const uint32_t keyCode = code("keyCode");
    const uint32_t modifiers = code("carbonModifiers");
    const uint32_t keyCode2 = code("keyCode2");
    if (keyCode != 0 || modifiers != 0 || keyCode2 != 0) {
        const int64_t taps = numberOf(chord, QStringLiteral("tapCount"), 1);
        return os::chordText(keyCode, modifiers, taps >= 2 ? 2 : 1,
                             keyCode2 != 0 ? std::optional<uint32_t>(keyCode2) : std::nullopt);
    }
    const QString display = chord.getString(QStringLiteral("display"));
    if (!display.isEmpty() && display != QLatin1String("None")) return display;
    return QStringLiteral("None");
}

bool isHotkeyChordSet(const EncodableValue* value) { return hotkeyChordLabel(value) != QLatin1String("None"); }

std::optional<QString> gestureOfModifierDoubleTap(const EncodableValue* value) {
    if (!value || !value->isMap()) return std::nullopt;
    const EncodableMap& chord = value->toMap();
    if (numberOf(chord, QStringLiteral("tapCount"), 1) < 2) return std::nullopt;
    if (numberOf(chord, QStringLiteral("keyCode2"), 0) != 0) return std::nullopt;
    if (numberOf(chord, QStringLiteral("keyCode"), 0) == 63) return std::nullopt;  // fn
    switch (numberOf(chord, QStringLiteral("carbonModifiers"), 0)) {
    case 256:
        return QStringLiteral("command");
    case 2048:
        return QStringLiteral("option");
    case 4096:
        return QStringLiteral("control");
    default:
        return std::nullopt;
    }
}

HotkeyBindings bindingsFromMap(const EncodableMap& snapshot) {
    HotkeyBindings result;
    auto bind = [&result](int64_t id, const EncodableValue* entry, const QString& action) {
        if (!entry || !entry->isMap() || !isHotkeyChordSet(entry)) return;
        if ((id == 2 || id == 3) && gestureOfModifierDoubleTap(entry)) return;
        result.bindings.append(HotkeyBinding{id, entry->toMap()});
        result.actions[id] = action;
    };

    if (switchedOn(snapshot, QStringLiteral("rewriteEnabled"))) {
        bind(1, snapshot.find(QStringLiteral("rewrite")), QStringLiteral("refine"));
        int64_t id = 2000;
        for (const auto& [macroId, chord] : chordEntries(snapshot, QStringLiteral("macros")))
            bind(id++, &chord, QStringLiteral("macro:") + macroId);
    }
    if (switchedOn(snapshot, QStringLiteral("dictateEnabled"))) {
        bind(2, snapshot.find(QStringLiteral("voiceStart")), QStringLiteral("dictate"));
        int64_t id = 1000;
        for (const auto& [presetId, chord] : chordEntries(snapshot, QStringLiteral("presets")))
            bind(id++, &chord, QStringLiteral("preset:") + presetId);
    }
    bind(3, snapshot.find(QStringLiteral("agentStart")), QStringLiteral("assistant"));
    return result;
}

EncodableMap pruneStaleChords(const EncodableMap& snapshot, const QSet<QString>& aliveMacroIds) {
    const auto entries = chordEntries(snapshot, QStringLiteral("macros"));
    bool stale = false;
    for (const auto& entry : entries) stale = stale || !aliveMacroIds.contains(entry.first);
    if (!stale) return snapshot;

    EncodableMap macros;
    for (const auto& [id, chord] : entries) {
        if (aliveMacroIds.contains(id)) macros.set(id, chord);
    }
    EncodableMap pruned = snapshot;
    pruned.set(QStringLiteral("macros"), std::move(macros));
    return pruned;
}

}  // namespace tamvo
