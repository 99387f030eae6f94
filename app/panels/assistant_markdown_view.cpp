#include "panels/assistant_markdown_view.h"

#include "panels/panel_kit.h"

#include <QAbstractTextDocumentLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>

#include <cmath>

namespace tamvo {

namespace {

constexpr qreal kReplyFontSize = 13.5;

// The value of "reply", else of "confirmation", when the text is a JSON object; nullopt when it is
// not one or a key holds something other than text (then the text is searched by hand).
std::optional<QString> decodedReply(const QString& trimmed) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) return std::nullopt;
    if (!document.isObject()) return QString();
    const QJsonObject object = document.object();
    for (const QString& key : {QStringLiteral("reply"), QStringLiteral("confirmation")}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull()) continue;
        if (!value.isString()) return std::nullopt;
        return value.toString();
    }
    return QString();
}

// Broken JSON: the first "reply" or "confirmation" string value, read up to its closing quote (a
// quote written as backslash-quote is part of the value), then unescaped.
std::optional<QString> searchedReply(const QString& trimmed) {
    static const QRegularExpression pattern(QStringLiteral(R"re("(?:reply|confirmation)"\s*:\s*"((?:[^"\\]|\\.)*)")re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch()) return std::nullopt;
    QString value = match.captured(1);
    value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return value.trimmed();
}

}  // namespace

QString sanitizeReply(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')) || !trimmed.endsWith(QLatin1Char('}'))) return trimmed;
    if (const std::optional<QString> decoded = decodedReply(trimmed)) {
        const QString reply = decoded->trimmed();
        return reply.isEmpty() ? trimmed : reply;
    }
    return searchedReply(trimmed).value_or(trimmed);
}

bool AssistantMarkdownView::isArabicText(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F) || (u >= 0x08A0 && u <= 0x08FF) ||
            (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF))
            return true;
    }
    return false;
}

AssistantMarkdownView::AssistantMarkdownView(QString markdown, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _document.setDocumentMargin(0);
    _document.setDefaultFont(panelFont(kReplyFontSize));
    _document.setDefaultStyleSheet(QString());
    setMarkdown(markdown);
}

void AssistantMarkdownView::setMarkdown(const QString& markdown) {
    if (markdown == _markdown && !_shown.isNull()) return;
    _markdown = markdown;
    _shown = sanitizeReply(markdown);
    if (_shown.isNull()) _shown = QLatin1String("");
    _document.setMarkdown(_shown, QTextDocument::MarkdownDialectGitHub);
    // Each paragraph follows its own script; looser line spacing reads better in a small card.
    QTextCursor cursor(&_document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setLineHeight(125, QTextBlockFormat::ProportionalHeight);
    block.setLayoutDirection(Qt::LayoutDirectionAuto);
    cursor.mergeBlockFormat(block);
    QTextCharFormat chars;
    chars.setForeground(panelpalette::ink);
    cursor.mergeCharFormat(chars);
    updateGeometry();
    update();
}

int AssistantMarkdownView::heightForWidth(int width) const {
    if (_shown.isEmpty()) return 0;
    _document.setTextWidth(std::max(1, width));
    return static_cast<int>(std::ceil(_document.size().height()));
}

QSize AssistantMarkdownView::sizeHint() const {
    const int width = std::max(120, this->width());
    return {width, heightForWidth(width)};
}

QSize AssistantMarkdownView::minimumSizeHint() const { return {0, 0}; }

void AssistantMarkdownView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _document.setTextWidth(width());
}

void AssistantMarkdownView::paintEvent(QPaintEvent*) {
    if (_shown.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    _document.setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, panelpalette::ink);
    _document.documentLayout()->draw(&painter, context);
}

}  // namespace tamvo
