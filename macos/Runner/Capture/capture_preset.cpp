#include "capture_preset.h"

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

}  // namespace tamvo
