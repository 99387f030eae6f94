#include "widgets/note_editor/rich_block_field.h"

#include "widgets/desk/roving_focus.h"
#include "widgets/note_editor/attributed_format.h"

#include "theme/canvas.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include <cmath>
#include <QTextBlock>
#include <QTextLayout>

namespace tamvo::note_editor {

RichBlockField::RichBlockField(editor::AttributedEditingController* controller, qreal baseSize, QWidget* parent)
    : QTextEdit(parent), _controller(controller) {
    setProperty(kLinkKeyProperty, true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    document()->setUndoRedoEnabled(false);
    _highlighter = new AttributedHighlighter(
        document(),
        [this]() -> const editor::AttributedText& {
            static const editor::AttributedText none;
            return _controller ? _controller->attributed() : none;
        },
        baseSize);
    syncFromController();
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        // Paragraphs made by the field itself (a pasted or typed line break) take the line height too.
        if (_lineHeight && document()->blockCount() != _formattedBlocks) {
            const bool applying = _applying;
            _applying = true;
            applyLineHeight();
            _applying = applying;
        }
        if (!_applying) pushToController();
        // Only a change of height asks the rows around for a new layout.
        if (sizeHint().height() != height()) updateGeometry();
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (!_applying) pushToController();
        if (onCaretMoved && hasFocus()) onCaretMoved(cursorRect());
    });
}

QString RichBlockField::documentText() const {
    QString t = document()->toRawText();
    t.replace(QChar(QChar::ParagraphSeparator), u'\n');
    return t;
}

void RichBlockField::detach() {
    _controller = nullptr;
}

void RichBlockField::pushToController() {
    if (!_controller) return;
    const QTextCursor c = textCursor();
    editor::TextEditingValue v;
    v.text = documentText();
    v.selection = {c.anchor(), c.position()};
    _applying = true;
    _controller->setValue(v);
    _applying = false;
    // The controller may have answered with other text (a typed prefix turned the block's type).
    syncFromController();
}

void RichBlockField::syncFromController() {
    if (_applying || !_controller) return;
    _applying = true;
    const editor::TextEditingValue& v = _controller->value();
    const bool textChanged = documentText() != v.text;
    if (textChanged) {
        setPlainText(v.text);
        applyLineHeight();
    }
    QTextCursor c = textCursor();
    const int n = int(v.text.size());
    const editor::TextSelection s = v.selection.isValid() ? v.selection : editor::TextSelection::caret(n);
    if (c.anchor() != s.base || c.position() != s.extent) {
        c.setPosition(std::clamp(s.base, 0, n));
        c.setPosition(std::clamp(s.extent, 0, n), QTextCursor::KeepAnchor);
        setTextCursor(c);
    }
    // Drawing the marks again is the costly part: only when they or the text changed.
    if (_shownText != v.text || !(_shownAttributed == _controller->attributed())) {
        _shownText = v.text;
        _shownAttributed = _controller->attributed();
        _highlighter->rehighlight();
    }
    _applying = false;
    if (textChanged && sizeHint().height() != height()) updateGeometry();
}

void RichBlockField::setTextStyle(const BlockTextStyle& style) {
    setFont(style.font());
    QPalette p = palette();
    const QColor ink = style.color.value_or(p.color(QPalette::Text));
    p.setColor(QPalette::Text, ink);
    // The placeholder of an empty field: muted at 35 %.
    QColor hint = QColor::fromRgba(Canvas::muted);
    hint.setAlphaF(0.35f);
    p.setColor(QPalette::PlaceholderText, hint);
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    const qreal height = style.lineHeight();
    if (_lineHeight == height) return;
    _lineHeight = height;
    const bool applying = _applying;
    _applying = true;
    applyLineHeight();
    _applying = applying;
    updateGeometry();
}

void RichBlockField::applyLineHeight() {
    _formattedBlocks = document()->blockCount();
    if (!_lineHeight) return;
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setLineHeight(*_lineHeight, QTextBlockFormat::FixedHeight);
    c.mergeBlockFormat(f);
}

int firstLineBaseline(const QTextEdit& edit) {
    QTextDocument* document = edit.document();
    const QTextBlock block = document->firstBlock();
    const QRectF box = document->documentLayout()->blockBoundingRect(block);
    qreal baseline = box.top() + QFontMetricsF(document->defaultFont()).ascent();
    if (const QTextLayout* text = block.layout(); text && text->lineCount() > 0) {
        const QTextLine line = text->lineAt(0);
        baseline = box.top() + line.y() + line.ascent();
    }
    return int(std::lround(baseline)) + edit.frameWidth();
}

qreal RichBlockField::lineHeight() const { return _lineHeight.value_or(fontMetrics().lineSpacing()); }

QSize RichBlockField::sizeHint() const {
    const int lineHeight = int(std::ceil(this->lineHeight()));
    const int height = std::max(int(document()->size().height()), _minLines * lineHeight + 4);
    return {QTextEdit::sizeHint().width(), height + 2};
}

// A new width wraps the text anew: the height follows.
void RichBlockField::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    if (sizeHint().height() != height()) updateGeometry();
}

void RichBlockField::keyPressEvent(QKeyEvent* event) {
    // The keys act on the selection the field shows, however it was made.
    if (_controller && !_applying) {
        const QTextCursor c = textCursor();
        if (_controller->selection() != editor::TextSelection{c.anchor(), c.position()}) pushToController();
    }
    if (keyHandler && keyHandler(event)) {
        event->accept();
        syncFromController();
        return;
    }
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && !_tabInserts && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // On in the window's reading order, as Tab goes everywhere else (the toolkit's chain runs
        // in the order widgets were made and came round the note alone); the scroll area's own
        // chain where the window has none. The text edit's would take Tab as a character.
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        if (!RovingFocus::tabFrom(this, !back)) QAbstractScrollArea::focusNextPrevChild(!back);
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

QMimeData* RichBlockField::createMimeDataFromSelection() const {
    if (_controller && !_applying) const_cast<RichBlockField*>(this)->pushToController();
    if (copyHandler)
        if (QMimeData* data = copyHandler()) return data;
    return QTextEdit::createMimeDataFromSelection();
}

bool RichBlockField::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText() || QTextEdit::canInsertFromMimeData(source);
}

void RichBlockField::insertFromMimeData(const QMimeData* source) {
    // The selection the paste replaces is the field's own at this moment.
    pushToController();
    if (pasteHandler && pasteHandler(source)) {
        syncFromController();
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

void RichBlockField::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    if (onFocusChanged) onFocusChanged(true);
}

void RichBlockField::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    if (onFocusChanged) onFocusChanged(false);
}

void RichBlockField::mouseReleaseEvent(QMouseEvent* event) {
    QTextEdit::mouseReleaseEvent(event);
    if (!_controller) return;
    // The character under the pointer, not the nearest caret place: a click just after a mention
    // puts the caret there and opens nothing.
    const QPoint at = event->position().toPoint();
    const QTextCursor hit = cursorForPosition(at);
    const int offset = hit.position();
    const bool leftOfCaret = layoutDirection() == Qt::RightToLeft ? at.x() > cursorRect(hit).x() : at.x() < cursorRect(hit).x();
    const int character = leftOfCaret ? offset - 1 : offset;
    if (textCursor().anchor() != textCursor().position() || !_controller->onMentionTap) return;
    for (const editor::InlineAttr& a : _controller->attributed().attrs) {
        if (a.kind != editor::InlineAttrKind::mention || character < a.start || character >= a.end) continue;
        _controller->onMentionTap(a.noteId.value_or(QString()));
        return;
    }
}

void RichBlockField::setHint(const QString& hint) { setPlaceholderText(hint); }

QSize RichBlockField::minimumSizeHint() const { return sizeHint(); }

void RichBlockField::setMinLines(int lines) {
    _minLines = lines;
    updateGeometry();
}

}  // namespace tamvo::note_editor
