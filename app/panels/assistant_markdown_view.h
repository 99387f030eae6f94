#pragma once

#include "widgets/note_editor/note_markdown_view.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tamvo {

// A reply as the assistant wrote it: unwraps a reply that arrived as a JSON object ({"reply": ...}
// or {"confirmation": ...}, also when the JSON is broken) and trims it.
QString sanitizeReply(const QString& text);

// Read-only markdown of an assistant reply: the sanitised reply drawn by the note editor's read-only
// view, at the panel's text size and in its colours; each block takes its direction from its own
// text. An empty reply shows nothing.
class AssistantMarkdownView : public QWidget {
    Q_OBJECT
public:
    explicit AssistantMarkdownView(QString markdown = {}, QWidget* parent = nullptr);

    // True when any UTF-16 unit of `text` is in an Arabic block (U+0600-06FF, U+0750-077F,
    // U+08A0-08FF, U+FB50-FDFF, U+FE70-FEFF).
    static bool isArabicText(const QString& text);

    QString markdown() const { return _markdown; }
    void setMarkdown(const QString& markdown);
    // The text shown, after sanitising.
    QString shownText() const { return _shown; }
    // The text of the blocks shown, one block a line, for tests.
    QString plainText() const;
    // The view drawing the reply; null while the reply is empty.
    note_editor::NoteMarkdownView* noteView() const { return _view; }

private:
    QString _markdown;
    QString _shown;
    QPointer<note_editor::NoteMarkdownView> _view;
};

}  // namespace tamvo
