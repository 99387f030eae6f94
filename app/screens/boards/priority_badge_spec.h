#pragma once

#include <QString>

#include <cstdint>

namespace tamvo {

// How a task's priority is tagged on its row.
struct PriorityBadgeSpec {
    enum class Tone { danger, accent, muted };
    enum class Glyph { urgent, common };

    QString label;  // "Urgent", "High", "Medium", "Small" or "None"
    Tone tone = Tone::muted;
    Glyph glyph = Glyph::common;

    // The label as the badge shows it, in upper case.
    QString text() const { return label.toUpper(); }

    // 1 urgent, 2 high, 3 medium, 5 small; anything else (4, the composer's "None", included) none.
    static PriorityBadgeSpec forPriority(int64_t priority);
};

}  // namespace tamvo
