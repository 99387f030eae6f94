#include "reply_bidi.h"

#include <unicode/uchar.h>

namespace tamvo {

namespace {

bool isStrippedEmoji(char32_t scalar) {
    const auto c = static_cast<UChar32>(scalar);
    if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER) || u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER_BASE) ||
        u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION))
        return true;
    if (scalar == 0x200D || scalar == 0xFE0F) return true;
    if (scalar >= 0x1F300 && scalar <= 0x1FAFF) return true;
    return scalar >= 0x2600 && scalar <= 0x27BF && u_hasBinaryProperty(c, UCHAR_EMOJI);
}

}  // namespace

QString ReplyBidi::strippingEmoji(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t scalar = QChar::surrogateToUcs4(unit, text.at(i + 1));
            if (!isStrippedEmoji(scalar)) kept.append(unit).append(text.at(i + 1));
            ++i;
            continue;
        }
        // A lone surrogate is no scalar and no emoji: it stays as it came.
        if (unit.isSurrogate() || !isStrippedEmoji(unit.unicode())) kept.append(unit);
    }
    // Qt replaces non-overlapping pairs left to right, so three spaces become two.
    kept.replace(QStringLiteral("  "), QStringLiteral(" "));
    return kept.trimmed();
}

}  // namespace tamvo
