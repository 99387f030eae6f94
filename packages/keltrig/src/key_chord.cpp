#include "key_chord.h"

#include "os/event_tap.h"
#include "os/hot_key_registry.h"
#include "os/key_names.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <array>
#include <functional>

namespace keltrig {

namespace CM = tamvo::os::CarbonModifiers;
namespace EF = tamvo::os::EventFlags;

namespace {

constexpr uint32_t firstModifierKey = 54;
constexpr uint32_t lastModifierKey = 63;

uint8_t normalisedTapCount(uint8_t tapCount) { return tapCount < 2 ? 1 : tapCount; }

std::optional<uint32_t> numberAt(const uiengine::EncodableMap& map, const char* key) {
    const uiengine::EncodableValue* value = map.find(QString::fromLatin1(key));
    if (!value) return std::nullopt;
    if (value->isInt()) return static_cast<uint32_t>(value->toInt());
    if (value->isDouble()) return static_cast<uint32_t>(static_cast<int64_t>(value->toDouble()));
    return std::nullopt;
}

}  // namespace

KeyChord::KeyChord(uint32_t keyCode, uint32_t carbonModifiers, uint8_t tapCount, std::optional<uint32_t> keyCode2)
    : keyCode(keyCode), carbonModifiers(carbonModifiers), tapCount(normalisedTapCount(tapCount)) {
    if (keyCode2 && *keyCode2 != 0) {
        this->keyCode2 = std::max(keyCode, *keyCode2);
        this->keyCode = std::min(keyCode, *keyCode2);
    }
}

KeyChord KeyChord::empty() { return KeyChord(0, 0, 1); }

uint32_t KeyChord::carbonModifiersOf(uint64_t eventFlags) {
    uint32_t mods = 0;
    if (eventFlags & EF::control) mods |= CM::control;
    if (eventFlags & EF::option) mods |= CM::option;
    if (eventFlags & EF::shift) mods |= CM::shift;
    if (eventFlags & EF::command) mods |= CM::command;
    return mods;
}

std::optional<KeyChord> KeyChord::from(const tamvo::os::InputEvent& keyDown, uint8_t tapCount) {
    if (isModifierKeyCode(keyDown.keyCode)) return std::nullopt;
    return KeyChord(keyDown.keyCode, carbonModifiersOf(keyDown.flags), tapCount);
}

std::optional<KeyChord> KeyChord::fromFlagsChange(const tamvo::os::InputEvent& event) {
    const uint32_t mods = carbonModifiersOf(event.flags);
    const uint32_t code = event.keyCode;
    if (mods == CM::control && (code == 59 || code == 62)) return KeyChord(59, CM::control);
    if (mods == 0 && code == 63 && (event.flags & EF::secondaryFn)) return KeyChord(63, 0);
    if (mods == CM::command && (code == 54 || code == 55)) return KeyChord(55, CM::command);
    if (mods == CM::shift && (code == 56 || code == 60)) return KeyChord(56, CM::shift);
    if (mods == CM::option && (code == 58 || code == 61)) return KeyChord(58, CM::option);
    return std::nullopt;
}

std::optional<KeyChord> KeyChord::fromMap(const uiengine::EncodableValue& value) {
    if (!value.isMap()) return std::nullopt;
    const uiengine::EncodableMap& map = value.toMap();
    if (map.isEmpty()) return std::nullopt;
    const auto keyCode = numberAt(map, "keyCode");
    const auto mods = numberAt(map, "carbonModifiers");
    if (!keyCode || !mods) return std::nullopt;
    const auto tapCount = numberAt(map, "tapCount");
    const auto keyCode2 = numberAt(map, "keyCode2");
    return KeyChord(*keyCode, *mods, tapCount ? static_cast<uint8_t>(*tapCount & 0xFF) : 1, keyCode2);
}

KeyChord KeyChord::fromJson(const nlohmann::json& json) {
    const auto readU32 = [&json](const char* key) -> uint32_t {
        const nlohmann::json& value = json.at(key);
        if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT32_MAX)
            throw nlohmann::json::type_error::create(302, std::string(key) + " is not an unsigned 32-bit integer",
                                                     &value);
        return value.get<uint32_t>();
    };
    KeyChord chord;
    chord.keyCode = readU32("keyCode");
    chord.carbonModifiers = readU32("carbonModifiers");
    chord.tapCount = json.contains("tapCount") ? normalisedTapCount(json.at("tapCount").get<uint8_t>()) : 1;
    // Stored order is kept: decoding does not sort the two keys.
    if (json.contains("keyCode2")) {
        const uint32_t second = json.at("keyCode2").get<uint32_t>();
        if (second != 0) chord.keyCode2 = second;
    }
    return chord;
}

bool KeyChord::isModifierKeyCode(uint32_t keyCode) { return keyCode >= firstModifierKey && keyCode <= lastModifierKey; }

QString KeyChord::keyName(uint32_t keyCode) { return tamvo::os::keyName(keyCode); }

bool KeyChord::isEmpty() const { return keyCode == 0 && carbonModifiers == 0 && !keyCode2; }

bool KeyChord::isModifierOnly() const { return !keyCode2 && isModifierKeyCode(keyCode); }

bool KeyChord::isDoubleTap() const { return tapCount >= 2 && !isEmpty(); }

bool KeyChord::isCombo() const { return tapCount <= 1 && keyCode2 && *keyCode2 != 0; }

bool KeyChord::isCarbonRegisterable() const {
    return !isEmpty() && tapCount <= 1 && (!keyCode2 || *keyCode2 == 0) && !isModifierKeyCode(keyCode);
}

QString KeyChord::display() const { return tamvo::os::chordText(keyCode, carbonModifiers, tapCount, keyCode2); }

QString KeyChord::accessibilityLabel() const {
    if (isEmpty()) return QStringLiteral("No shortcut");
    QStringList parts = tamvo::os::modifierNames(carbonModifiers);
    for (const std::optional<uint32_t> code : {std::optional<uint32_t>(keyCode), keyCode2}) {
        if (!code || (code != keyCode && *code == 0)) continue;
        QString name = keyName(*code);
        // A lone modifier key says which it is, once.
        if (name.isEmpty()) name = tamvo::os::modifierKeyName(*code);
        if (!name.isEmpty() && !parts.contains(name)) parts << name;
    }
    QString text = parts.join(QStringLiteral(" + "));
    if (tapCount >= 2) text += QStringLiteral(" double-tap");
    return text;
}

uiengine::EncodableMap KeyChord::toMap() const {
    uiengine::EncodableMap map;
    map.set(QStringLiteral("keyCode"), static_cast<int64_t>(keyCode));
    map.set(QStringLiteral("carbonModifiers"), static_cast<int64_t>(carbonModifiers));
    map.set(QStringLiteral("tapCount"), static_cast<int64_t>(tapCount));
    if (keyCode2) map.set(QStringLiteral("keyCode2"), static_cast<int64_t>(*keyCode2));
    map.set(QStringLiteral("display"), display());
    return map;
}

nlohmann::json KeyChord::toJson() const {
    nlohmann::json json = nlohmann::json::object();
    json["keyCode"] = keyCode;
    json["carbonModifiers"] = carbonModifiers;
    json["tapCount"] = tapCount;
    if (keyCode2) json["keyCode2"] = *keyCode2;
    return json;
}

std::size_t KeyChordHash::operator()(const KeyChord& chord) const noexcept {
    std::size_t seed = std::hash<uint32_t>{}(chord.keyCode);
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<uint32_t>{}(chord.carbonModifiers));
    mix(std::hash<uint8_t>{}(chord.tapCount));
    mix(chord.keyCode2 ? std::hash<uint32_t>{}(*chord.keyCode2) + 1 : 0);
    return seed;
}

}  // namespace keltrig
