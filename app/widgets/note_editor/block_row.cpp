#include "widgets/note_editor/block_row.h"

#include "editor/block_direction.h"
#include "editor/block_markdown.h"
#include "widgets/note_editor/grid_editors.h"
#include "widgets/note_editor/rich_block_field.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace tamvo::note_editor {

using editor::BlockType;

namespace {

qreal fontSizeOf(BlockType t) {
    switch (t) {
    case BlockType::h1: return 28;
    case BlockType::h2: return 22;
    case BlockType::h3: return 17;
    default: return 15;
    }
}

QString hintOf(BlockType t) {
    switch (t) {
    case BlockType::h1: return QStringLiteral("Heading 1");
    case BlockType::h2: return QStringLiteral("Heading 2");
    case BlockType::h3: return QStringLiteral("Heading 3");
    case BlockType::todo: return QStringLiteral("To-do");
    case BlockType::quote: return QStringLiteral("Quote");
    case BlockType::code: return QStringLiteral("Code");
    case BlockType::bullet:
    case BlockType::numbered: return QStringLiteral("List");
    default: return QStringLiteral("Type '/' for commands");
    }
}

editor::KeyPress keyPressOf(const QKeyEvent* e) {
    editor::KeyPress k;
    k.key = e->key();
    k.mod = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    k.shift = e->modifiers() & Qt::ShiftModifier;
    k.alt = e->modifiers() & Qt::AltModifier;
    k.keypad = e->modifiers() & Qt::KeypadModifier;
    k.autoRepeat = e->isAutoRepeat();
    // With Shift a digit arrives as its shifted sign; the editor's Mod+Alt+digit reads the key itself.
    if (k.key == Qt::Key_Backtab) k.key = Qt::Key_Tab;
    return k;
}

}  // namespace

BlockRow::BlockRow(editor::BlockEditorController& editor, const QString& blockId, QWidget* parent)
    : QWidget(parent), _editor(editor), _blockId(blockId) {
    _layout = new QHBoxLayout(this);
    _layout->setContentsMargins(0, 4, 0, 4);
    _handle = new QToolButton(this);
    _handle->setText(QStringLiteral("⋮⋮"));
    _handle->setAccessibleName(QStringLiteral("Block menu"));
    _handle->setPopupMode(QToolButton::InstantPopup);
    _handle->setAutoRaise(true);
    _handle->setFocusPolicy(Qt::NoFocus);
    _handle->setFixedWidth(22);
    _layout->addWidget(_handle, 0, Qt::AlignTop);
    _marker = new QLabel(this);
    _marker->setFixedWidth(24);
    _marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
    _layout->addWidget(_marker, 0, Qt::AlignTop);
    _check = new QCheckBox(this);
    _check->setAccessibleName(QStringLiteral("Done"));
    connect(_check, &QCheckBox::clicked, this, [this] { _editor.toggleTodo(_blockId); });
    _layout->addWidget(_check, 0, Qt::AlignTop);
    QSizePolicy keep = _handle->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _handle->setSizePolicy(keep);
    _handle->setVisible(false);
}

void BlockRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    _handle->setVisible(true);
}

void BlockRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _handle->setVisible(false);
}

void BlockRow::detach() {
    if (_field) _field->detach();
}

void BlockRow::buildContent(const editor::EditorBlock& block) {
    // The old content may be handling the very key that changed the block: it goes after the event.
    for (QWidget* old : std::initializer_list<QWidget*>{_field, _table, _columns, _divider}) {
        if (!old) continue;
        old->hide();
        old->deleteLater();
    }
    if (_field) _field->detach();
    _field = nullptr;
    _table = nullptr;
    _columns = nullptr;
    _divider = nullptr;
    _shownType = block.type;
    switch (block.type) {
    case BlockType::divider: {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        _divider = line;
        _layout->addWidget(line, 1);
        return;
    }
    case BlockType::table: {
        _table = new TableBlockEditor(editor::normalizeTableRows(block), this);
        _table->onChanged = [this](const editor::TableRows& rows) { _editor.setTableRows(_blockId, rows); };
        _layout->addWidget(_table, 1);
        return;
    }
    case BlockType::columns: {
        _columns = new ColumnsBlockEditor(block.columnMarkdowns, this);
        _columns->onChanged = [this](const QStringList& lanes) { _editor.setColumnMarkdowns(_blockId, lanes); };
        _columns->onOpenNote = [this](const QString& id) {
            if (_editor.onOpenNote) _editor.onOpenNote(id);
        };
        _layout->addWidget(_columns, 1);
        return;
    }
    default: break;
    }
    _field = new RichBlockField(_editor.field(_blockId), fontSizeOf(block.type), this);
    _field->setAccessibleName(QStringLiteral("Block text"));
    _field->keyHandler = [this](QKeyEvent* e) { return _editor.handleKey(_blockId, keyPressOf(e)); };
    _field->onFocusChanged = [this](bool focused) { _editor.setFieldFocused(_blockId, focused); };
    _layout->addWidget(_field, 1);
}

void BlockRow::buildMenu(int index) {
    auto* menu = new QMenu(_handle);
    const int last = int(_editor.blocks().blocks().size()) - 1;
    menu->addAction(QStringLiteral("Add below"), this, [this, index] { _editor.addBelow(index); });
    QMenu* turn = menu->addMenu(QStringLiteral("Turn into"));
    for (const editor::SlashMenuItem& item : editor::slashMenuItems()) {
        const BlockType type = item.type;
        turn->addAction(item.title, this, [this, type] { _editor.turnInto(_blockId, type); });
    }
    if (_shownType == BlockType::code) {
        QMenu* lang = menu->addMenu(QStringLiteral("Language"));
        for (const QString& l : {QString(), QStringLiteral("js"), QStringLiteral("ts"), QStringLiteral("python"),
                                 QStringLiteral("cpp"), QStringLiteral("bash"), QStringLiteral("json")})
            lang->addAction(l.isEmpty() ? QStringLiteral("Plain") : l, this, [this, l] { _editor.setCodeLang(_blockId, l); });
    }
    menu->addAction(QStringLiteral("Duplicate"), this, [this, index] { _editor.duplicate(index); });
    if (index > 0) menu->addAction(QStringLiteral("Move up"), this, [this, index] { _editor.move(index, -1); });
    if (index < last) menu->addAction(QStringLiteral("Move down"), this, [this, index] { _editor.move(index, 1); });
    menu->addAction(QStringLiteral("Delete"), this, [this] { _editor.deleteBlock(_blockId); });
    delete _handle->menu();
    _handle->setMenu(menu);
}

void BlockRow::refresh(int index) {
    const std::vector<editor::EditorBlock>& blocks = _editor.blocks().blocks();
    const editor::EditorBlock& block = blocks[std::size_t(index)];
    // The field stays across changes between text types, so it keeps the focus and the caret.
    const bool textual = block.type != BlockType::divider && block.type != BlockType::table && block.type != BlockType::columns;
    const bool shown = textual ? _field != nullptr
                               : (block.type == BlockType::divider && _divider) || (block.type == BlockType::table && _table) ||
                                     (block.type == BlockType::columns && _columns);
    if (!shown) buildContent(block);
    _shownType = block.type;
    buildMenu(index);
    const Qt::LayoutDirection document = editor::documentTextDirection(blocks);
    setLayoutDirection(editor::resolveBlockTextDirection(blocks, index, document));
    _check->setVisible(block.type == BlockType::todo);
    _check->setChecked(block.checked);
    switch (block.type) {
    case BlockType::bullet: _marker->setText(QStringLiteral("•")); break;
    case BlockType::numbered: _marker->setText(QString::number(editor::numberedListOrdinal(blocks, index)) + u'.'); break;
    case BlockType::quote: _marker->setText(QStringLiteral("▍")); break;
    case BlockType::callout: _marker->setText(block.calloutIcon.value_or(QString::fromUtf8(editor::defaultCalloutIcon))); break;
    default: _marker->clear(); break;
    }
    _marker->setVisible(!_marker->text().isEmpty());
    if (_field) {
        QFont f = _field->font();
        f.setPointSizeF(fontSizeOf(block.type));
        f.setWeight(block.type == BlockType::h1 ? QFont::ExtraBold : block.type <= BlockType::h3 && block.type != BlockType::paragraph
                                                                          ? QFont::Bold
                                                                          : QFont::Normal);
        f.setItalic(block.type == BlockType::quote);
        f.setFamily(block.type == BlockType::code ? QStringLiteral("monospace") : QString());
        f.setStrikeOut(block.type == BlockType::todo && block.checked);
        _field->setFont(f);
        _field->setHint(hintOf(block.type));
        _field->syncFromController();
    }
    if (_table) _table->setRows(editor::normalizeTableRows(block));
    if (_columns) _columns->setLanes(block.columnMarkdowns);
}

}  // namespace tamvo::note_editor
