#include "hotkey_binding.h"

namespace tamvo {

uiengine::EncodableMap HotkeyBinding::toNative() const {
    uiengine::EncodableMap map{{QStringLiteral("id"), id}};
    map.reserve(chord.size() + 1);
    const uiengine::EncodableValue display(QStringLiteral("display"));
    for (const auto& [key, value] : chord) {
        if (key == display) continue;
        map.set(key, value);
    }
    return map;
}

}  // namespace tamvo
