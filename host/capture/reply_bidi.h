#pragma once

#include <QString>

namespace tamvo {

struct ReplyBidi {
    // The reply text as the panel shows it: without emoji pictographs, their joiners and
    // presentation selectors; double spaces left behind become single ones (one pass), and the
    // ends are trimmed. Digits, "#" and "*" stay.
    static QString strippingEmoji(const QString& text);
};

}  // namespace tamvo
