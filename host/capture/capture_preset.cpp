#include "capture_preset.h"

#include <QCollator>

#include <algorithm>

namespace tamvo {

const std::vector<CapturePreset>& CapturePreset::builtIns() {
    static const std::vector<CapturePreset> presets{
        {QStringLiteral("local-raw"), QStringLiteral("Raw"), QStringLiteral("RAW"), QStringLiteral("paste"), 1},
        {QStringLiteral("local-clean"), QStringLiteral("Clean paste"), QStringLiteral("CLEAN"), QStringLiteral("paste"), 2},
        {QStringLiteral("local-en"), QStringLiteral("To English"), QStringLiteral("→EN"), QStringLiteral("paste"), 3},
        {QStringLiteral("local-write"), QStringLiteral("Compose"), QStringLiteral("WRITE"), QStringLiteral("compose"), 4},
        {QStringLiteral("local-term"), QStringLiteral("Terminal"), QStringLiteral("TERM"), QStringLiteral("paste"), 5},
    };
    return presets;
}

std::vector<CapturePreset> CapturePreset::ordered(std::vector<CapturePreset> presets) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(presets.begin(), presets.end(), [&collator](const CapturePreset& a, const CapturePreset& b) {
        if (a.slot && b.slot) return *a.slot < *b.slot;
        if (a.slot.has_value() != b.slot.has_value()) return a.slot.has_value();
        return collator.compare(a.name, b.name) < 0;
    });
    return presets;
}

std::optional<CapturePreset> CapturePreset::find(const std::vector<CapturePreset>& presets, const QString& id) {
    const auto found = std::find_if(presets.begin(), presets.end(), [&id](const CapturePreset& p) { return p.id == id; });
    if (found == presets.end()) return std::nullopt;
    return *found;
}

}  // namespace tamvo
