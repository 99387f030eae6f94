#include "screens/boards/priority_badge_spec.h"

namespace tamvo {

PriorityBadgeSpec PriorityBadgeSpec::forPriority(int64_t priority) {
    switch (priority) {
    case 1: return {QStringLiteral("Urgent"), Tone::danger, Glyph::urgent};
    case 2: return {QStringLiteral("High"), Tone::accent, Glyph::common};
    case 3: return {QStringLiteral("Medium"), Tone::muted, Glyph::common};
    case 5: return {QStringLiteral("Small"), Tone::muted, Glyph::common};
    default: return {QStringLiteral("None"), Tone::muted, Glyph::common};
    }
}

}  // namespace tamvo
