#include "platform/text_direction.h"

#include <QRegularExpression>

namespace tamvo {

namespace {

// Hebrew, Arabic and their neighbours, with their presentation forms; judged per UTF-16 unit.
bool isRtlUnit(char16_t u) {
    return (u >= 0x0591 && u <= 0x07FF) || (u >= 0x08A0 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) ||
           (u >= 0xFE70 && u <= 0xFEFC);
}

// Latin, Greek and Cyrillic; every other unit (digits, CJK, emoji halves) is neutral.
bool isLtrUnit(char16_t u) {
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= 0x00C0 && u <= 0x024F) ||
           (u >= 0x0370 && u <= 0x03FF) || (u >= 0x0400 && u <= 0x04FF);
}

QRegularExpression pattern(const char* source) {
    // Unicode-aware \s, as the markdown the backend stores may use non-breaking and wide spaces.
    return QRegularExpression(QString::fromUtf8(source), QRegularExpression::UseUnicodePropertiesOption);
}

}  // namespace

QString stripMarkdownAndTags(const QString& text) {
    if (text.isEmpty()) return QString();
    static const QRegularExpression mention = pattern(R"(\[@[^\]]*\]\([^)]+\))");
    static const QRegularExpression image = pattern(R"(!\[[^\]]*\]\([^)]*\))");
    static const QRegularExpression link = pattern(R"(\[([^\]]*)\]\([^)]*\))");
    static const QRegularExpression fence = pattern(R"(```[\s\S]*?```)");
    static const QRegularExpression code = pattern(R"(`([^`]+)`)");
    static const QRegularExpression tag = pattern(R"(<[^>]+>)");
    // Only at the very start of the text; ASCII digits only for list numbers.
    static const QRegularExpression marker =
        pattern(R"(\A(\s*#{1,6}\s+|\s*[-*+]\s+|\s*[0-9]+\.\s+|\s*>\s*|\s*\[[ xX]?\]\s*))");
    QString t = text;
    t.remove(mention);
    t.remove(image);
    t.replace(link, QStringLiteral("\\1"));
    t.remove(fence);
    t.remove(code);
    t.remove(tag);
    t.remove(marker);
    return t.trimmed();
}

ScriptLean scriptRatioLean(const QString& text) {
    int rtl = 0;
    int ltr = 0;
    for (const QChar c : text) {
        if (isRtlUnit(c.unicode())) ++rtl;
        else if (isLtrUnit(c.unicode())) ++ltr;
    }
    if (rtl > ltr) return ScriptLean::rtl;
    if (ltr > rtl) return ScriptLean::ltr;
    return ScriptLean::neutral;
}

ScriptLean firstStrongScript(const QString& text) {
    for (const QChar c : text) {
        if (isRtlUnit(c.unicode())) return ScriptLean::rtl;
        if (isLtrUnit(c.unicode())) return ScriptLean::ltr;
    }
    return ScriptLean::neutral;
}

Qt::LayoutDirection resolveTextDirection(const QString& text, std::optional<Qt::LayoutDirection> documentDefault) {
    const QString t = stripMarkdownAndTags(text);
    if (t.isEmpty()) return documentDefault.value_or(Qt::LeftToRight);
    const ScriptLean strong = firstStrongScript(t);
    const ScriptLean lean = scriptRatioLean(t);
    int rtl = 0;
    int ltr = 0;
    if (documentDefault) (*documentDefault == Qt::RightToLeft ? rtl : ltr) += 2;
    if (lean == ScriptLean::rtl) rtl += 2;
    else if (lean == ScriptLean::ltr) ltr += 2;
    if (strong == ScriptLean::rtl) rtl += 1;
    else if (strong == ScriptLean::ltr) ltr += 1;
    if (rtl != ltr) return rtl > ltr ? Qt::RightToLeft : Qt::LeftToRight;
    if (documentDefault) return *documentDefault;
    return strong == ScriptLean::rtl ? Qt::RightToLeft : Qt::LeftToRight;
}

Qt::LayoutDirection detectDocumentTextDirection(const QString& text) {
    const QString t = stripMarkdownAndTags(text);
    if (t.isEmpty()) return Qt::LeftToRight;
    switch (scriptRatioLean(t)) {
    case ScriptLean::rtl: return Qt::RightToLeft;
    case ScriptLean::ltr: return Qt::LeftToRight;
    case ScriptLean::neutral: break;
    }
    return firstStrongScript(t) == ScriptLean::rtl ? Qt::RightToLeft : Qt::LeftToRight;
}

bool isRtlText(const QString& text) {
    return resolveTextDirection(text) == Qt::RightToLeft;
}

}  // namespace tamvo
