#pragma once

#include "engine/encodable_value.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tamvo::os {
struct InputEvent;
}

namespace keltrig {

// One keyboard shortcut: a key (or two keys held together) with modifiers, pressed once or tapped
// twice. Key codes are the system's virtual key codes, modifiers its hot-key masks.
struct KeyChord {
    uint32_t keyCode = 0;
    uint32_t carbonModifiers = 0;
    uint8_t tapCount = 1;
    std::optional<uint32_t> keyCode2;

    KeyChord() = default;
    KeyChord(uint32_t keyCode, uint32_t carbonModifiers, uint8_t tapCount = 1,
             std::optional<uint32_t> keyCode2 = std::nullopt);

    static KeyChord empty();

    static std::optional<KeyChord> from(const tamvo::os::InputEvent& keyDown, uint8_t tapCount);
    static std::optional<KeyChord> fromFlagsChange(const tamvo::os::InputEvent& event);
    static std::optional<KeyChord> fromMap(const uiengine::EncodableValue& map);
    // Throws nlohmann::json::exception when "keyCode" or "carbonModifiers" is missing or not an
    // unsigned 32-bit integer.
    static KeyChord fromJson(const nlohmann::json& json);

    static bool isModifierKeyCode(uint32_t keyCode);
    static QString keyName(uint32_t keyCode);
    static uint32_t carbonModifiersOf(uint64_t eventFlags);

    bool isEmpty() const;
    bool isModifierOnly() const;
    bool isDoubleTap() const;
    bool isCombo() const;
    bool isCarbonRegisterable() const;

    QString display() const;
    QString accessibilityLabel() const;
    uiengine::EncodableMap toMap() const;
    nlohmann::json toJson() const;

    bool operator==(const KeyChord&) const = default;
};

struct KeyChordHash {
    std::size_t operator()(const KeyChord& chord) const noexcept;
};

}  // namespace keltrig
