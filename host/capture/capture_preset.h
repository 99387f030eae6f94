#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tamvo {

// A dictation preset as the native host keeps it. Equal when all five fields are; an absent slot
// never equals a present one, slot 0 included.
struct CapturePreset {
    QString id;
    QString name;
    QString shortLabel;
    QString intent;
    std::optional<int64_t> slot;

    bool operator==(const CapturePreset&) const = default;

    // The five presets every installation has, in slot order.
    static const std::vector<CapturePreset>& builtIns();

    // Picker order, stable: presets with a slot first, by slot; then the rest by name, compared
    // case-insensitively in the user's locale.
    static std::vector<CapturePreset> ordered(std::vector<CapturePreset> presets);
    // The first preset whose id is exactly `id`.
    static std::optional<CapturePreset> find(const std::vector<CapturePreset>& presets, const QString& id);
};

}  // namespace tamvo
