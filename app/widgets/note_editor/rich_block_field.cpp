#include "widgets/note_editor/rich_block_field.h"

#include "widgets/desk/roving_focus.h"
#include "widgets/note_editor/attributed_format.h"
#include "widgets/note_editor/grapheme_keys.h"

#include "theme/canvas.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tamvo::note_editor {

namespace {

// A text this long goes into the document in slices of about this size, each turn of the event
// loop putting in slices for this long at most.
constexpr int kSliceUnits = 4096;
constexpr qint64 kSliceBudgetMs = 12;

// The common beginning and end of two texts, as lengths; never half a surrogate pair.
std::pair<int, int> commonEnds(const QString& a, const QString& b) {
    const int shorter = int(std::min(a.size(), b.size()));
    int head = 0;
    while (head < shorter && a[head] == b[head]) ++head;
    if (head > 0 && head < shorter && a[head - 1].isHighSurrogate()) --head;
    int tail = 0;
    while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    if (tail > 0 && tail < shorter - head && a[a.size() - tail].isLowSurrogate()) --tail;
    return {head, tail};
}

// Where the marks drawn over `before` differ from those over `after`: the edited text and every mark
// that does not stay as it was once the edit moved it. Empty (from > to) when nothing changed.
std::pair<int, int> changedRange(const QString& before, const editor::AttributedText& marksBefore,
                                 const QString& after, const editor::AttributedText& marksAfter) {
    const auto [head, tail] = commonEnds(before, after);
    const int oldEnd = int(before.size()) - tail;
    const int newEnd = int(after.size()) - tail;
    int from = INT_MAX;
    int to = -1;
    if (before != after) {
        from = head;
        to = newEnd;
    }
    const auto moved = [&](int x) { return x <= head ? x : x >= oldEnd ? x + (newEnd - oldEnd) : newEnd; };
    std::vector<editor::InlineAttr> was;
    was.reserve(marksBefore.attrs.size());
    for (const editor::InlineAttr& a : marksBefore.attrs) was.push_back(a.copyWith(moved(a.start), moved(a.end)));
    const auto include = [&](const editor::InlineAttr& a) {
        from = std::min(from, a.start);
        to = std::max(to, a.end);
    };
    for (const editor::InlineAttr& a : marksAfter.attrs)
        if (std::find(was.begin(), was.end(), a) == was.end()) include(a);
    for (const editor::InlineAttr& a : was)
        if (std::find(marksAfter.attrs.begin(), marksAfter.attrs.end(), a) == marksAfter.attrs.end()) include(a);
    return {from, to};
}

}  // namespace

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
    connect(document(), &QTextDocument::contentsChange, this, &RichBlockField::followDocument);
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
        if (_lineHeight && !_filling && document()->blockCount() != _formattedBlocks) {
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

void RichBlockField::followDocument(int position, int removed, int added) {
    QTextDocument* doc = document();
    // The document's last paragraph end is not text, though a change may count it.
    const int length = doc->characterCount() - 1;
    const int before = int(_documentText.size());
    const int from = std::clamp(position, 0, before);
    const int cut = std::clamp(removed, 0, before - from);
    const int put = std::clamp(added, 0, std::max(length - from, 0));
    QString text;
    if (before - cut + put == length) {
        QTextCursor c(doc);
        c.setPosition(from);
        c.setPosition(from + put, QTextCursor::KeepAnchor);
        text = c.selectedText();
        text.replace(QChar(QChar::ParagraphSeparator), u'\n');
        _documentText.replace(from, cut, text);
        return;
    }
    // A change this cannot follow: the whole text is read again.
    text = doc->toRawText();
    text.replace(QChar(QChar::ParagraphSeparator), u'\n');
    _documentText = text;
}

void RichBlockField::detach() {
    _controller = nullptr;
}

void RichBlockField::pushToController() {
    // Until a text going in is all in, the document holds only a part of it.
    if (!_controller || _filling) return;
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
    // A text still going in is caught up with once it is in.
    if (_applying || !_controller) return;
    _applying = true;
    const editor::TextEditingValue& v = _controller->value();
    const bool textChanged = documentText() != v.text;
    if (textChanged && replaceDocumentText(v.text)) return;
    QTextCursor c = textCursor();
    const int n = int(v.text.size());
    const editor::TextSelection s = v.selection.isValid() ? v.selection : editor::TextSelection::caret(n);
    if (c.anchor() != s.base || c.position() != s.extent) {
        c.setPosition(std::clamp(s.base, 0, n));
        c.setPosition(std::clamp(s.extent, 0, n), QTextCursor::KeepAnchor);
        setTextCursor(c);
    }
    // Drawing the marks again is the costly part: only where the text or its marks changed.
    if (_shownText != v.text || !(_shownAttributed == _controller->attributed())) {
        const auto [from, to] = changedRange(_shownText, _shownAttributed, v.text, _controller->attributed());
        _shownText = v.text;
        _shownAttributed = _controller->attributed();
        if (from <= to) rehighlightRange(from, to);
    }
    _applying = false;
    if (textChanged && sizeHint().height() != height()) updateGeometry();
}

bool RichBlockField::replaceDocumentText(const QString& text) {
    const QString& shown = documentText();
    // Only the part that differs goes: typing elsewhere, an undo or a paste changes a part of a long text.
    const auto [head, tail] = commonEnds(shown, text);
    QTextCursor c(document());
    c.setPosition(head);
    c.setPosition(int(shown.size()) - tail, QTextCursor::KeepAnchor);
    const QString middle = text.mid(head, text.size() - tail - head);
    if (middle.size() <= kSliceUnits) {
        if (middle.isEmpty()) {
            c.removeSelectedText();
        } else {
            c.insertText(middle);
        }
        applyLineHeight();
        return false;
    }
    c.removeSelectedText();
    _filling = Filling{head, middle};
    fillSlice();
    return _filling.has_value();
}

void RichBlockField::fillSlice() {
    if (!_filling) return;
    QElapsedTimer spent;
    spent.start();
    QTextCursor c(document());
    do {
        Filling& f = *_filling;
        int end = std::min(f.done + kSliceUnits, int(f.text.size()));
        // A slice ends after a line, and never inside a surrogate pair.
        if (end < f.text.size()) {
            const qsizetype lineEnd = f.text.lastIndexOf(u'\n', end - 1);
            if (lineEnd >= f.done) end = int(lineEnd) + 1;
            else if (f.text[end - 1].isHighSurrogate()) --end;
        }
        c.setPosition(f.at + f.done);
        c.insertText(f.text.mid(f.done, end - f.done));
        f.done = end;
    } while (_filling->done < _filling->text.size() && spent.elapsed() < kSliceBudgetMs);
    if (sizeHint().height() != height()) updateGeometry();
    if (_filling->done < _filling->text.size()) {
        QMetaObject::invokeMethod(this, &RichBlockField::fillSlice, Qt::QueuedConnection);
        return;
    }
    finishFilling();
}

void RichBlockField::finishFilling() {
    const int from = _filling->at;
    _filling.reset();
    applyLineHeight();
    // What went in was drawn as it came; what follows it moved meanwhile and is drawn again.
    _shownText = documentText();
    _shownAttributed = _controller ? _controller->attributed() : editor::AttributedText();
    rehighlightRange(from, int(_shownText.size()));
    _applying = false;
    // A change made meanwhile, and the selection.
    syncFromController();
    // The keys pressed meanwhile, in order; those after one that fills the field again wait for it.
    std::vector<std::unique_ptr<QEvent>> held = std::move(_heldInput);
    _heldInput.clear();
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (_filling) {
            for (std::size_t k = i; k < held.size(); ++k) _heldInput.push_back(std::move(held[k]));
            return;
        }
        if (held[i]->type() == QEvent::InputMethod) {
            inputMethodEvent(static_cast<QInputMethodEvent*>(held[i].get()));
        } else {
            keyPressEvent(static_cast<QKeyEvent*>(held[i].get()));
        }
    }
}

void RichBlockField::rehighlightRange(int from, int to) {
    for (QTextBlock b = document()->findBlock(std::max(from, 0)); b.isValid(); b = b.next()) {
        _highlighter->rehighlightBlock(b);
        if (b.position() + b.length() > to) break;
    }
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
    QTextBlockFormat f;
    f.setLineHeight(*_lineHeight, QTextBlockFormat::FixedHeight);
    // Paragraphs that have it are left alone: a new format lays a paragraph out again.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat has = b.blockFormat();
        if (has.lineHeightType() == QTextBlockFormat::FixedHeight && has.lineHeight() == *_lineHeight) continue;
        QTextCursor(b).mergeBlockFormat(f);
    }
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
    if (_filling) {
        _heldInput.emplace_back(event->clone());
        event->accept();
        return;
    }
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
    if (deleteWholeCharacter(this, event)) {
        event->accept();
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

void RichBlockField::inputMethodEvent(QInputMethodEvent* event) {
    if (_filling) {
        _heldInput.emplace_back(event->clone());
        event->accept();
        return;
    }
    QTextEdit::inputMethodEvent(event);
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
