#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tamvo {

// A dictation preset as the native host keeps it.
struct CapturePreset {
    QString id;
    QString name;
    QString shortLabel;
    QString intent;
    std::optional<int64_t> slot;

    bool operator==(const CapturePreset&) const = default;

    // The five presets every installation has, in slot order.
    static const std::vector<CapturePreset>& builtIns();
};

}  // namespace tamvo
