#include "widgets/note_editor/inline_block_editor.h"

#include "widgets/desk/focus_hold.h"

#include "editor/block_direction.h"
#include "editor/block_markdown.h"
#include "editor/overlay_placement.h"
#include "widgets/note_editor/overlay_estimates.h"
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/editor_overlays.h"
#include "widgets/note_editor/rich_block_field.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tamvo::note_editor {

namespace {
// Room under the last block that takes a click to write below it.
constexpr int kRoomBelow = 48;
// A block's direction is read from all of its text: one longer than this keeps its direction while
// it is typed in, and is read again at the next rebuild of every row.
constexpr qsizetype kDirectionOnEveryKey = 8192;
}  // namespace

InlineBlockEditor::InlineBlockEditor(const QString& markdown, const QString& title, QWidget* parent, Opening opening)
    : QWidget(parent),
      _editor(std::make_unique<editor::BlockEditorController>(opening == Opening::now ? markdown : QString(), title)) {
    if (opening == Opening::inSteps) _opening = markdown;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _switch = new QPushButton(QStringLiteral("Source Markdown"), this);
    _switch->setFlat(true);
    outer->addWidget(_switch, 0, Qt::AlignRight);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Its blocks are built anew as the note changes and it puts the caret back itself (see
    // moveFocus): the page leaves the keyboard in it to the editor.
    _scroll->setProperty(FocusHold::kOwnFocusProperty, true);
    // The blocks take the keyboard and scroll with the caret; the area is no Tab stop of its own.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(false);
    // The block area is as tall as all rows together; rows sit at their tops, made as they come near.
    _blocks = new QWidget;
    _blocks->installEventFilter(this);
    _scroll->setWidget(_blocks);
    _scroll->viewport()->installEventFilter(this);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        layoutRows();
        placeOverlays();
    });
    outer->addWidget(_scroll, 1);
    _source = new QPlainTextEdit(this);
    _source->setPlaceholderText(QStringLiteral("Type markdown…"));
    _source->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    _source->setAccessibleName(QStringLiteral("Source Markdown"));
    _source->setMinimumHeight(12 * _source->fontMetrics().lineSpacing());
    _source->hide();
    outer->addWidget(_source, 1);
    _menu = new MenuOverlay(this);
    _menu->hide();
    _toolbar = new SelectionToolbar(this);
    _toolbar->hide();

    _editor->onChanged = [this](const QString& md) { emit changed(md); };
    _editor->onOpenNote = [this](const QString& id) { emit openNote(id); };
    _editor->setClipboardText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    _editor->setClipboardContent = [](const editor::ClipboardContent& content) {
        QGuiApplication::clipboard()->setMimeData(clipboardMimeData(content));
    };
    _editor->clipboardInternal = []() -> std::optional<QString> {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        const QByteArray own = data ? data->data(QString::fromLatin1(editor::internalClipboardMime)) : QByteArray();
        return own.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(own));
    };
    _editor->clipboardText = []() -> std::optional<QString> {
        const QString text = QGuiApplication::clipboard()->text();
        return text.isEmpty() ? std::nullopt : std::optional(text);
    };
    _editor->onRebuild = [this] { rebuild(); };
    _menu->onChoose = [this](int index) {
        if (!_editor->menu()) return;
        if (_editor->menu()->kind == editor::MenuKind::slash) {
            const auto entries = _editor->slashEntries();
            if (index < int(entries.size())) _editor->selectSlash(entries[std::size_t(index)]);
        } else {
            const auto entries = _editor->mentionEntries();
            if (index < int(entries.size())) _editor->selectMention(entries[std::size_t(index)]);
        }
    };
    _toolbar->onFormat = [this](editor::SelectionFormat format, const QString& url) {
        _editor->applySelectionFormat(format, url);
    };
    _toolbar->onMention = [this] { _editor->mentionFromSelection(); };
    connect(_switch, &QPushButton::clicked, this, [this] {
        _editor->setSourceMode(!_editor->sourceMode());
        if (_editor->sourceMode()) _source->setPlainText(_editor->sourceText());
        rebuild();
    });
    connect(_source, &QPlainTextEdit::textChanged, this, [this] {
        // The raw text: the plain-text form turns no-break spaces into spaces.
        QString text = _source->document()->toRawText();
        text.replace(QChar(QChar::ParagraphSeparator), u'\n');
        if (_editor->sourceMode() && text != _editor->sourceText()) _editor->setSourceText(text);
    });
    rebuild();
    if (_opening) {
        // The body is read on the next turn of the loop and its rows made on the one after.
        _switch->setEnabled(false);
        QMetaObject::invokeMethod(this, &InlineBlockEditor::readBody, Qt::QueuedConnection);
    }
}

void InlineBlockEditor::readBody() {
    if (!_opening) return;
    _editor->load(*_opening);
    QMetaObject::invokeMethod(this, &InlineBlockEditor::showBody, Qt::QueuedConnection);
}

void InlineBlockEditor::showBody() {
    if (!_opening) return;
    _opening.reset();
    _switch->setEnabled(true);
    rebuild();
    emit opened();
}

InlineBlockEditor::~InlineBlockEditor() {
    _editor->onRebuild = nullptr;
    _editor->onChanged = nullptr;
    _scroll->viewport()->removeEventFilter(this);
    _blocks->removeEventFilter(this);
    _scroll->verticalScrollBar()->disconnect(this);
    // Rows hold fields over the controller's text controllers: they go before the controller.
    for (auto& [id, row] : _rowsById) {
        row->detach();
        delete row;
    }
    _rowsById.clear();
}

BlockRow* InlineBlockEditor::row(const QString& blockId) const {
    const auto it = _rowsById.find(blockId);
    return it == _rowsById.end() ? nullptr : it->second;
}

bool InlineBlockEditor::eventFilter(QObject* watched, QEvent* event) {
    // A click below the last block writes after it: a paragraph is added when the last block holds
    // no text of its own (a table, columns, a divider).
    if ((watched == _scroll->viewport() || watched == _blocks) && event->type() == QEvent::MouseButtonRelease &&
        !_editor->sourceMode()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = _blocks->mapFrom(static_cast<QWidget*>(watched), mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && !_tops.empty() && at.y() >= _tops.back()) {
            _editor->clickBelowLastBlock();
            moveFocus();
            return true;
        }
    }
    // A new viewport size, or a row asking for another height: the rows are placed again.
    if ((watched == _scroll->viewport() && event->type() == QEvent::Resize) ||
        (watched == _blocks && event->type() == QEvent::LayoutRequest)) {
        layoutRows();
        placeOverlays();
    }
    return QWidget::eventFilter(watched, event);
}

int InlineBlockEditor::heightOf(int index) const {
    const editor::EditorBlock& b = _editor->blocks().blocks()[std::size_t(index)];
    if (const auto it = _heights.constFind(b.id); it != _heights.constEnd()) return *it;
    if (const auto it = _typeHeights.constFind(int(b.type)); it != _typeHeights.constEnd()) return *it;
    switch (b.type) {
    case editor::BlockType::h1: return 52;
    case editor::BlockType::h2: return 44;
    case editor::BlockType::h3: return 38;
    case editor::BlockType::divider: return 24;
    case editor::BlockType::table: return 140;
    case editor::BlockType::columns: return 120;
    default: return 36;
    }
}

void InlineBlockEditor::computeTops() {
    const std::size_t n = _editor->blocks().blocks().size();
    _tops.resize(n + 1);
    int y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        _tops[i] = y;
        y += heightOf(int(i));
    }
    _tops[n] = y;
}

BlockRow* InlineBlockEditor::makeRow(int index) {
    const std::vector<editor::EditorBlock>& blocks = _editor->blocks().blocks();
    const editor::EditorBlock& b = blocks[std::size_t(index)];
    auto* r = new BlockRow(*_editor, b.id, _blocks);
    // Arrow Up and Down move the focus without changing any block: no rebuild follows them.
    r->onKeyHandled = [this] { moveFocus(); };
    // Typing and moving the caret keep it in sight: the view scrolls with it.
    r->onCaretMoved = [this, r](const QRect& caret) {
        const QRect at = caret.translated(r->pos());
        _scroll->ensureVisible(at.center().x(), at.center().y(), 0, at.height());
    };
    _rowsById[b.id] = r;
    r->refresh(index, editor::resolveBlockTextDirection(blocks, index, _documentDirection),
               b.type == editor::BlockType::numbered ? _ordinals[std::size_t(index)] : 1);
    r->setGeometry(0, _tops[std::size_t(index)], _scroll->viewport()->width(), heightOf(index));
    r->show();
    return r;
}

// Takes the row's height at the viewport's width; true when it differs from the one counted so far.
bool InlineBlockEditor::measure(int index, BlockRow* r) {
    const int width = _scroll->viewport()->width();
    if (r->width() != width) r->setGeometry(0, _tops[std::size_t(index)], width, std::max(r->height(), 1));
    const int h = std::max(r->sizeHint().height(), r->minimumSizeHint().height());
    const editor::EditorBlock& b = _editor->blocks().blocks()[std::size_t(index)];
    const bool differs = h != heightOf(index);
    _heights[b.id] = h;
    if (!_typeHeights.contains(int(b.type))) _typeHeights[int(b.type)] = h;
    return differs;
}

// Rows that stay whatever the scrolling: the one with the keyboard focus, the one being dragged, and
// those the open menu and the selection toolbar are placed by.
bool InlineBlockEditor::pinned(const QString& blockId, BlockRow* r) const {
    // A row whose handle is being dragged runs the drag: it stays until the drop.
    if (r->dragging()) return true;
    if (QWidget* focus = QApplication::focusWidget(); focus && r->isAncestorOf(focus)) return true;
    if (_editor->menu() && _editor->menu()->blockId == blockId) return true;
    if (_editor->toolbarBlockId() && *_editor->toolbarBlockId() == blockId) return true;
    return _editor->focusedBlockId() && *_editor->focusedBlockId() == blockId;
}

void InlineBlockEditor::dropRow(std::map<QString, BlockRow*>::iterator it) {
    BlockRow* r = it->second;
    _rowsById.erase(it);
    r->detach();
    r->hide();
    // The row may be handling the very event that moved the view: it goes after the event.
    r->deleteLater();
}

void InlineBlockEditor::layoutRows() {
    if (_laying || _editor->sourceMode() || _opening) return;
    _laying = true;
    const int n = int(_editor->blocks().blocks().size());
    QScrollBar* bar = _scroll->verticalScrollBar();
    const int width = _scroll->viewport()->width();
    const int view = std::max(_scroll->viewport()->height(), 1);
    computeTops();
    // Rows measured above the visible part keep what is shown in place: the first visible block
    // stays where it was on screen.
    const auto firstBelow = [this, n](int y) {
        return int(std::upper_bound(_tops.begin(), _tops.begin() + n, y) - _tops.begin()) - 1;
    };
    const int anchor = std::max(firstBelow(bar->value()), 0);
    const int anchorOffset = n > 0 ? bar->value() - _tops[std::size_t(anchor)] : 0;
    for (int pass = 0; pass < 4; ++pass) {
        const int value = bar->value();
        bool changed = false;
        for (int i = std::max(firstBelow(value - view / 2), 0); i < n && _tops[std::size_t(i)] < value + view + view / 2; ++i) {
            BlockRow* r = row(_editor->blocks().blocks()[std::size_t(i)].id);
            if (!r) r = makeRow(i);
            if (measure(i, r)) {
                changed = true;
                computeTops();
            }
        }
        _blocks->resize(width, _tops[std::size_t(n)] + kRoomBelow);
        if (!changed) break;
        if (n > 0) bar->setValue(_tops[std::size_t(anchor)] + anchorOffset);
    }
    // Rows far from the visible part go; those the focus or an overlay needs stay.
    const int value = bar->value();
    for (auto it = _rowsById.begin(); it != _rowsById.end();) {
        const int i = _indexOf.value(it->first, -1);
        const bool near = i >= 0 && _tops[std::size_t(i + 1)] > value - 2 * view && _tops[std::size_t(i)] < value + 3 * view;
        if (!near && !pinned(it->first, it->second)) {
            dropRow(it++);
            continue;
        }
        it->second->setGeometry(0, _tops[std::size_t(i)], width, heightOf(i));
        ++it;
    }
    _laying = false;
}

BlockRow* InlineBlockEditor::showBlock(const QString& blockId) {
    if (_opening) return nullptr;
    const int index = _indexOf.value(blockId, -1);
    if (index < 0) return nullptr;
    if (_editor->sourceMode()) return row(blockId);
    computeTops();
    BlockRow* r = row(blockId);
    if (!r) r = makeRow(index);
    measure(index, r);
    computeTops();
    const int n = int(_editor->blocks().blocks().size());
    _blocks->resize(_scroll->viewport()->width(), _tops[std::size_t(n)] + kRoomBelow);
    QScrollBar* bar = _scroll->verticalScrollBar();
    const int view = _scroll->viewport()->height();
    // Rows made around the block take their real heights, which may move it again: a few rounds.
    for (int round = 0; round < 4; ++round) {
        const int top = _tops[std::size_t(index)];
        const int bottom = _tops[std::size_t(index + 1)];
        int value = bar->value();
        if (top < value) value = top;
        else if (bottom > value + view) value = std::min(top, bottom - view);
        if (value == bar->value() && round > 0) break;
        if (value != bar->value()) bar->setValue(value);
        else layoutRows();
    }
    return row(blockId);
}

void InlineBlockEditor::rebuild() {
    const bool source = _editor->sourceMode();
    _switch->setText(source ? QStringLiteral("Rich Editor") : QStringLiteral("Source Markdown"));
    _scroll->setVisible(!source);
    _source->setVisible(source);
    const std::vector<editor::EditorBlock>& blocks = _editor->blocks().blocks();
    // Typing in one block: only its row changes (its neighbours' directions follow at the next rebuild).
    if (const std::optional<QString> only = _editor->changedOnly(); only && !source) {
        if (BlockRow* r = row(*only)) {
            const int index = _indexOf.value(*only, -1);
            if (index >= 0 && index < int(blocks.size()) && blocks[std::size_t(index)].id == *only) {
                const editor::BlockType type = blocks[std::size_t(index)].type;
                const Qt::LayoutDirection direction = blocks[std::size_t(index)].content().size() > kDirectionOnEveryKey
                                                          ? r->layoutDirection()
                                                          : editor::resolveBlockTextDirection(blocks, index, _documentDirection);
                r->refresh(index, direction, type == editor::BlockType::numbered ? editor::numberedListOrdinal(blocks, index) : 1);
                placeOverlays();
                return;
            }
        }
    }
    QStringList order;
    order.reserve(qsizetype(blocks.size()));
    _indexOf.clear();
    _indexOf.reserve(qsizetype(blocks.size()));
    // The number each numbered item shows.
    _ordinals = editor::numberedListOrdinals(blocks);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        order.append(blocks[i].id);
        _indexOf.insert(blocks[i].id, int(i));
    }
    const Qt::LayoutDirection document = editor::documentTextDirection(blocks);
    _documentDirection = document;
    // Rows of blocks that are gone let go of their text controllers; the others show their block anew.
    for (auto it = _rowsById.begin(); it != _rowsById.end();) {
        if (!_indexOf.contains(it->first)) {
            _heights.remove(it->first);
            dropRow(it++);
            continue;
        }
        const int i = _indexOf.value(it->first);
        it->second->refresh(i, editor::resolveBlockTextDirection(blocks, i, document),
                            blocks[std::size_t(i)].type == editor::BlockType::numbered ? _ordinals[std::size_t(i)] : 1);
        ++it;
    }
    if (_heights.size() > 2 * _indexOf.size() + 64)
        for (auto it = _heights.begin(); it != _heights.end();) it = _indexOf.contains(it.key()) ? std::next(it) : _heights.erase(it);
    _order = std::move(order);
    _blocks->setLayoutDirection(document);
    layoutRows();
    placeOverlays();
    moveFocus();
}

// Focus and caret land in the block asked for before the key that asked returns: the keys the window
// system queued behind it go to the focus as it is when each is handled, so a later move would send
// them to the old block. The rows of new blocks are made at once; the old field, which may be handling
// that very key, is only let go after it (its row or content goes by deleteLater).
void InlineBlockEditor::moveFocus() {
    // From inside the row layout or another focus move (a focus change that rebuilds): after it.
    if (_laying || _focusing) {
        scheduleFocus();
        return;
    }
    applyFocus();
}

void InlineBlockEditor::scheduleFocus() {
    if (_focusPending) return;
    _focusPending = true;
    QTimer::singleShot(0, this, [this] { applyFocus(); });
}

void InlineBlockEditor::applyFocus() {
    _focusPending = false;
    const std::optional<editor::FocusRequest> request = _editor->takeFocusRequest();
    if (!request) return;
    _focusing = true;
    // The target may be far from the visible part: its row is made and scrolled into view.
    if (BlockRow* r = showBlock(request->blockId); r && r->field()) {
        r->field()->setFocus();
        // Losing and taking the focus may have shown the block anew: its field as it is now.
        if (BlockRow* now = row(request->blockId); now && now->field()) now->field()->syncFromController();
    }
    _focusing = false;
}

void InlineBlockEditor::placeOverlays() {
    const bool source = _editor->sourceMode();
    // An overlay shows only while its block's row is at least partly in sight.
    const auto inSight = [this](const BlockRow* r) {
        return QRect(r->mapTo(_scroll->viewport(), QPoint(0, 0)), r->size()).intersects(_scroll->viewport()->rect());
    };
    if (!source && _editor->menu()) {
        if (BlockRow* r = row(_editor->menu()->blockId); r && r->field() && !inSight(r)) {
            _menu->hide();
        } else if (r && r->field()) {
            const QPointF offset =
                estimateCaretOffset(_editor->menu()->kind, measureField(r), window()->height());
            _menu->move((r->mapTo(this, QPoint(0, 0)) + offset).toPoint());
            _menu->show(*_editor);
        }
    } else {
        _menu->hide();
    }
    std::optional<QPointF> toolbarAt;
    if (!source && _editor->toolbarBlockId()) {
        BlockRow* r = row(*_editor->toolbarBlockId());
        if (r && inSight(r)) {
            std::optional<EditorMeasure> area;
            if (width() > 0 && height() > 0) area = EditorMeasure{QSizeF(size()), QPointF(mapTo(window(), QPoint(0, 0)))};
            toolbarAt = estimateSelectionToolbarPosition(measureField(r), _editor->toolbarSelection(), area);
        }
    }
    if (toolbarAt) {
        _toolbar->update(_editor->activeMarksForToolbar(), _editor->linkEditing(), _editor->linkUrl());
        _toolbar->move(toolbarAt->toPoint());
        _toolbar->show();
        _toolbar->raise();
    } else {
        _toolbar->hide();
    }
}

// What the overlay estimates read of a row's field; none while the field is missing or not laid out.
std::optional<FieldMeasure> InlineBlockEditor::measureField(BlockRow* r) const {
    RichBlockField* field = r ? r->field() : nullptr;
    if (!field || !field->controller() || field->width() <= 0 || !field->isVisible()) return std::nullopt;
    FieldMeasure m;
    const std::vector<editor::EditorBlock>& blocks = _editor->blocks().blocks();
    const auto it = std::find_if(blocks.begin(), blocks.end(), [r](const editor::EditorBlock& b) { return b.id == r->blockId(); });
    m.type = it != blocks.end() ? it->type : blocks.front().type;
    m.text = field->controller()->value().text;
    m.selection = field->controller()->value().selection;
    m.size = QSizeF(field->size());
    m.inRow = QPointF(field->mapTo(r, QPoint(0, 0)));
    m.inWindow = QPointF(field->mapTo(field->window(), QPoint(0, 0)));
    return m;
}

void InlineBlockEditor::setMarkdown(const QString& markdown) {
    takeBody(markdown, [&] { _editor->setMarkdown(markdown); });
}

void InlineBlockEditor::followMarkdown(const QString& markdown) {
    takeBody(markdown, [&] { _editor->followMarkdown(markdown); });
}

void InlineBlockEditor::load(const QString& markdown) {
    takeBody(markdown, [&] {
        _editor->load(markdown);
        rebuild();
    });
}

void InlineBlockEditor::takeBody(const QString& markdown, const std::function<void()>& take) {
    // Not read yet: the newer body is the one to read.
    if (_opening) {
        _opening = markdown;
        return;
    }
    take();
    showSourceText();
}

void InlineBlockEditor::showSourceText() {
    if (!_editor->sourceMode() || _source->toPlainText() == _editor->sourceText()) return;
    QTextCursor caret = _source->textCursor();
    const int at = caret.position();
    _source->setPlainText(_editor->sourceText());
    caret = _source->textCursor();
    caret.setPosition(std::min(at, int(_editor->sourceText().size())));
    _source->setTextCursor(caret);
}

void InlineBlockEditor::setPages(std::vector<editor::MentionPage> pages) { _editor->setPages(std::move(pages)); }

}  // namespace tamvo::note_editor
