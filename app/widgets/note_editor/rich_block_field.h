#pragma once

#include "editor/attributed_editing_controller.h"
#include "widgets/note_editor/block_styles.h"

#include <QTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo::note_editor {

class AttributedHighlighter;

// How far below the top of `edit` the first line of its text has its baseline: a marker beside the
// field (a list bullet, a number) is set on the same baseline.
int firstLineBaseline(const QTextEdit& edit);

// A text field over an AttributedEditingController: hands each edit and selection to it, shows its
// marks, grows with its text. Keys go first to `keyHandler`, which may consume them.
class RichBlockField : public QTextEdit {
    Q_OBJECT
public:
    // Set on a field whose Ctrl+K over a selection makes a link, so that the desk's palette key
    // leaves it to the field.
    static constexpr const char* kLinkKeyProperty = "tamvoLinkKey";

    RichBlockField(editor::AttributedEditingController* controller, qreal baseSize, QWidget* parent = nullptr);

    editor::AttributedEditingController* controller() const { return _controller; }
    // Shows the controller's text and selection when they differ from the field's.
    void syncFromController();
    void setHint(const QString& hint);
    // Draws the text in a block's style: its font, colour and line height, over the row's background.
    void setTextStyle(const BlockTextStyle& style);
    // The height of one line of text: the style's line height once a style is set.
    qreal lineHeight() const;
    // Lets go of the controller before it is freed; the field is then only waiting to be deleted.
    void detach();

    std::function<bool(QKeyEvent*)> keyHandler;
    // The field's own copy, cut, drag and paste go through these, so the editor's form travels with them.
    std::function<QMimeData*()> copyHandler;
    std::function<bool(const QMimeData*)> pasteHandler;
    std::function<void(bool focused)> onFocusChanged;
    // The caret moved while the field has the focus; the rectangle is in the field's coordinates.
    std::function<void(const QRect& caret)> onCaretMoved;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void setMinLines(int lines);
    // In code Tab inserts a tab; in other text it moves the focus and never changes the text.
    void setTabInserts(bool inserts) { _tabInserts = inserts; }

    // A long text (a large paste, a block of thousands of lines) is put into the field over several
    // turns of the event loop, so that the window never waits for all of it; keys pressed meanwhile
    // are kept and handled, in order, once it is in.
    bool filling() const { return _filling.has_value(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    editor::AttributedEditingController* _controller;
    AttributedHighlighter* _highlighter;
    bool _applying = false;
    QString _shownText;
    editor::AttributedText _shownAttributed;
    int _minLines = 1;
    bool _tabInserts = false;
    std::optional<qreal> _lineHeight;
    int _formattedBlocks = 0;

    // The document's text as the controller holds it ('\n' between paragraphs), kept in step with
    // every change of the document instead of read out of it on every key.
    QString _documentText;
    // A text being put into the document in slices: `text` goes in at `at`, `done` units of it so far.
    struct Filling {
        int at;
        QString text;
        int done = 0;
    };
    std::optional<Filling> _filling;
    std::vector<std::unique_ptr<QEvent>> _heldInput;

    const QString& documentText() const { return _documentText; }
    void followDocument(int position, int removed, int added);
    void pushToController();
    // Replaces what differs between the document and `text`; true when the rest goes in slices.
    bool replaceDocumentText(const QString& text);
    void fillSlice();
    void finishFilling();
    // Draws the marks again over the paragraphs that hold [from, to), where the text or its marks changed.
    void rehighlightRange(int from, int to);
    // Gives the paragraphs that lack it the style's line height.
    void applyLineHeight();
};

}  // namespace tamvo::note_editor
