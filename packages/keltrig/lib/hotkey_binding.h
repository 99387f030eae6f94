#pragma once

#include "engine/encodable_value.h"

#include <cstdint>

namespace tamvo {

// One numbered chord that the hotkey plug-in registers; the chord is its map form, possibly
// with the "display" label the native side made.
struct HotkeyBinding {
    int64_t id = 0;
    uiengine::EncodableMap chord;

    // "id" first, then every chord entry but "display", which the plug-in does not read.
    uiengine::EncodableMap toNative() const;

    bool operator==(const HotkeyBinding&) const = default;
};

}  // namespace tamvo
