#include "editor/text_direction_vote.h"

#include <QRegularExpression>

namespace tamvo::editor::textvote {

namespace {

bool isRtl(char16_t u) {
    return (u >= 0x0591 && u <= 0x07FF) || (u >= 0x08A0 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) ||
           (u >= 0xFE70 && u <= 0xFEFC);
}

bool isLtr(char16_t u) {
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= 0x00C0 && u <= 0x024F) ||
           (u >= 0x0370 && u <= 0x03FF) || (u >= 0x0400 && u <= 0x04FF);
}

}  // namespace

QString stripMarkdownAndTags(const QString& text) {
    if (text.isEmpty()) return QString();
    static const QRegularExpression mention(QStringLiteral(R"(\[@[^\]]*\]\([^)]+\))"));
    static const QRegularExpression image(QStringLiteral(R"(!\[[^\]]*\]\([^)]*\))"));
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]]*)\]\([^)]*\))"));
    static const QRegularExpression fence(QStringLiteral(R"(```[\s\S]*?```)"));
    static const QRegularExpression code(QStringLiteral(R"(`([^`]+)`)"));
    static const QRegularExpression tag(QStringLiteral(R"(<[^>]+>)"));
    static const QRegularExpression marker(QStringLiteral(R"(^(\s*#{1,6}\s+|\s*[-*+]\s+|\s*\d+\.\s+|\s*>\s*|\s*\[[ xX]?\]\s*))"));
    QString t = text;
    t.replace(mention, QString());
    t.replace(image, QString());
    t.replace(link, QStringLiteral("\\1"));
    t.replace(fence, QString());
    t.replace(code, QString());
    t.replace(tag, QString());
    t.replace(marker, QString());
    return t.trimmed();
}

ScriptLean scriptRatioLean(const QString& text) {
    int r = 0;
    int l = 0;
    for (const QChar c : text) {
        if (isRtl(c.unicode())) ++r;
        else if (isLtr(c.unicode())) ++l;
    }
    if (r > l) return ScriptLean::rtl;
    if (l > r) return ScriptLean::ltr;
    return ScriptLean::neutral;
}

ScriptLean firstStrongScript(const QString& text) {
    for (const QChar c : text) {
        if (isRtl(c.unicode())) return ScriptLean::rtl;
        if (isLtr(c.unicode())) return ScriptLean::ltr;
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
    if (lean == ScriptLean::ltr) ltr += 2;
    if (strong == ScriptLean::rtl) rtl += 1;
    if (strong == ScriptLean::ltr) ltr += 1;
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

}  // namespace tamvo::editor::textvote
