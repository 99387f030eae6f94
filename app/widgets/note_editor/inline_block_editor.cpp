#include "widgets/note_editor/inline_block_editor.h"

#include "editor/block_direction.h"
#include "editor/block_markdown.h"
#include "editor/overlay_placement.h"
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/editor_overlays.h"
#include "widgets/note_editor/rich_block_field.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tamvo::note_editor {

InlineBlockEditor::InlineBlockEditor(const QString& markdown, const QString& title, QWidget* parent)
    : QWidget(parent), _editor(std::make_unique<editor::BlockEditorController>(markdown, title)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _switch = new QPushButton(QStringLiteral("Source Markdown"), this);
    _switch->setFlat(true);
    outer->addWidget(_switch, 0, Qt::AlignRight);
    _blocks = new QWidget(this);
    _rows = new QVBoxLayout(_blocks);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    _rows->addStretch();
    outer->addWidget(_blocks, 1);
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
        if (_editor->sourceMode() && _source->toPlainText() != _editor->sourceText())
            _editor->setSourceText(_source->toPlainText());
    });
    rebuild();
}

InlineBlockEditor::~InlineBlockEditor() {
    _editor->onRebuild = nullptr;
    _editor->onChanged = nullptr;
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

void InlineBlockEditor::rebuild() {
    const bool source = _editor->sourceMode();
    _switch->setText(source ? QStringLiteral("Rich Editor") : QStringLiteral("Source Markdown"));
    _blocks->setVisible(!source);
    _source->setVisible(source);
    const std::vector<editor::EditorBlock>& blocks = _editor->blocks().blocks();
    // Typing in one block: only its row changes (its neighbours' directions follow at the next rebuild).
    if (const std::optional<QString> only = _editor->changedOnly(); only && !source) {
        if (BlockRow* r = row(*only)) {
            const int index = int(_order.indexOf(*only));
            const editor::BlockType type = blocks[std::size_t(index)].type;
            r->refresh(index, editor::resolveBlockTextDirection(blocks, index, _documentDirection),
                       type == editor::BlockType::numbered ? editor::numberedListOrdinal(blocks, index) : 1);
            placeOverlays();
            return;
        }
    }
    QStringList order;
    order.reserve(qsizetype(blocks.size()));
    for (const editor::EditorBlock& b : blocks) order.append(b.id);
    const bool reordered = order != _order;
    const Qt::LayoutDirection document = editor::documentTextDirection(blocks);
    _documentDirection = document;
    std::map<QString, BlockRow*> next;
    int ordinal = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const QString& id = blocks[i].id;
        BlockRow* r = row(id);
        const bool made = !r;
        if (made) r = new BlockRow(*_editor, id, _blocks);
        next[id] = r;
        if (reordered) _rows->insertWidget(int(i), r);
        // The number a numbered item shows: bullets and to-dos between items are passed over.
        const editor::BlockType type = blocks[i].type;
        if (type == editor::BlockType::numbered) ++ordinal;
        else if (type != editor::BlockType::bullet && type != editor::BlockType::todo) ordinal = 0;
        r->refresh(int(i), editor::resolveBlockTextDirection(blocks, int(i), document),
                   type == editor::BlockType::numbered ? ordinal : 1);
        if (made) r->show();
    }
    _order = std::move(order);
    for (auto& [id, r] : _rowsById)
        if (!next.count(id)) {
            r->detach();
            r->hide();
            r->deleteLater();
        }
    _rowsById = std::move(next);
    _blocks->setLayoutDirection(document);
    placeOverlays();
    if (!_focusPending) {
        _focusPending = true;
        QTimer::singleShot(0, this, [this] { applyFocus(); });
    }
}

void InlineBlockEditor::applyFocus() {
    _focusPending = false;
    const std::optional<editor::FocusRequest> request = _editor->takeFocusRequest();
    if (!request) return;
    BlockRow* r = row(request->blockId);
    if (!r || !r->field()) return;
    r->field()->setFocus();
    r->field()->syncFromController();
}

void InlineBlockEditor::placeOverlays() {
    const bool source = _editor->sourceMode();
    if (!source && _editor->menu()) {
        if (BlockRow* r = row(_editor->menu()->blockId); r && r->field()) {
            RichBlockField* field = r->field();
            QPointF at = r->mapTo(this, QPoint(0, 0)) + editor::menuFallbackOffset;
            if (field->width() > 0) {
                const QRect caret = field->cursorRect();
                editor::CaretMeasure m;
                m.caret = field->viewport()->mapTo(field, caret.topLeft());
                m.lineHeight = field->fontMetrics().lineSpacing();
                m.fieldWidth = field->width();
                m.rightToLeft = field->layoutDirection() == Qt::RightToLeft;
                m.lineTopInWindow = field->viewport()->mapTo(window(), caret.topLeft()).y();
                m.windowHeight = window()->height();
                at = field->mapTo(this, QPoint(0, 0)) + editor::menuOffset(_editor->menu()->kind, m);
            }
            _menu->move(at.toPoint());
            _menu->show(*_editor);
        }
    } else {
        _menu->hide();
    }
    if (!source && _editor->toolbarBlockId()) {
        BlockRow* r = row(*_editor->toolbarBlockId());
        RichBlockField* field = r ? r->field() : nullptr;
        const std::optional<editor::TextSelection> range = _editor->toolbarSelection();
        if (field && field->width() > 0 && width() > 0 && range && !range->isCollapsed()) {
            _toolbar->update(_editor->activeMarksForToolbar(), _editor->linkEditing(), _editor->linkUrl());
            QTextCursor c(field->document());
            c.setPosition(std::min(range->start(), int(field->document()->characterCount()) - 1));
            const QRect first = field->cursorRect(c);
            c.setPosition(std::min(range->end(), int(field->document()->characterCount()) - 1));
            const QRect last = field->cursorRect(c);
            // The middle of the selected boxes: of the one line, or of the field's width over several.
            const qreal middle = first.top() == last.top() ? (first.left() + last.right()) / 2.0 : field->width() / 2.0;
            const QPoint anchor = field->viewport()->mapTo(this, QPoint(int(middle), first.top()));
            const QPointF at = editor::selectionToolbarPosition(anchor, width(), field->fontMetrics().lineSpacing());
            _toolbar->move(at.toPoint());
            _toolbar->show();
            _toolbar->raise();
        } else {
            _toolbar->hide();
        }
    } else {
        _toolbar->hide();
    }
}

void InlineBlockEditor::setMarkdown(const QString& markdown) { _editor->setMarkdown(markdown); }

void InlineBlockEditor::setPages(std::vector<editor::MentionPage> pages) { _editor->setPages(std::move(pages)); }

}  // namespace tamvo::note_editor
