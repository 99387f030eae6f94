#include "panels/assistant_markdown_view.h"

#include "editor/block_markdown.h"
#include "panels/panel_kit.h"
#include "widgets/note_editor/note_markdown_view.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tamvo {

namespace {

// The reply's body text against the note body text the read-only view is made for.
constexpr qreal kReplyFontSize = 13.5;
constexpr qreal kNoteBodySize = 15;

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
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The panel's selection: a faint bronze under ink. The blocks' text fields take it from here.
    QPalette colours = palette();
    colours.setColor(QPalette::Highlight, withOpacity(panelpalette::bronze, 0.28));
    colours.setColor(QPalette::HighlightedText, panelpalette::ink);
    setPalette(colours);
    setMarkdown(markdown);
}

void AssistantMarkdownView::setMarkdown(const QString& markdown) {
    if (markdown == _markdown && !_shown.isNull()) return;
    _markdown = markdown;
    _shown = sanitizeReply(markdown);
    if (_shown.isNull()) _shown = QLatin1String("");
    // The read-only view is built from its text: another text is another view.
    if (_view) {
        layout()->removeWidget(_view);
        _view->hide();
        _view->deleteLater();
        _view = nullptr;
    }
    if (!_shown.isEmpty()) {
        _view = new note_editor::NoteMarkdownView(_shown, std::nullopt, this);
        _view->setObjectName(QStringLiteral("replyMarkdown"));
        _view->setTextScale(kReplyFontSize / kNoteBodySize);
        // The panel slides and grows into sight, which the view does not follow: a reply is short.
        _view->setMakesEveryRow(true);
        layout()->addWidget(_view);
    }
    updateGeometry();
}

QString AssistantMarkdownView::plainText() const {
    QStringList lines;
    for (const editor::EditorBlock& block : editor::parseMarkdownToBlocks(_shown)) lines << block.inline_.plain;
    return lines.join(u'\n');
}

}  // namespace tamvo
