#include "widgets/note_editor/block_row.h"

#include "editor/block_direction.h"
#include "editor/block_markdown.h"
#include "editor/block_row_model.h"
#include "widgets/note_editor/block_styles.h"
#include "widgets/note_editor/grid_editors.h"
#include "widgets/note_editor/rich_block_field.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QTimer>

#include "theme/canvas.h"
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace tamvo::note_editor {

using editor::BlockType;

namespace {

// The dark box of a code block and the tinted box of a callout: corner radius and the room between
// the box's edge and what it holds.
constexpr qreal kCodeRadius = 10;
constexpr QMargins kCodePadding{14, 8, 14, 10};
constexpr qreal kCalloutRadius = 10;
constexpr QMargins kCalloutPadding{12, 10, 14, 10};
constexpr qreal kCalloutIconSize = 16;

QColor boxColour(QRgb rgb, qreal alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(float(alpha));
    return c;
}

int marginOf(BlockType t) { return t == BlockType::h1 ? 6 : t == BlockType::h2 ? 4 : 2; }

// The point size the attributed formats take for a block's text.
qreal pointSizeOf(BlockType t) { return textStyleForBlock(t).font().pointSizeF(); }

const char* const blockIndexMime = "application/x-tamvo-block-index";

}  // namespace

QMimeData* clipboardMimeData(const editor::ClipboardContent& content) {
    auto* data = new QMimeData;
    data->setText(content.plain);
    data->setData(QStringLiteral("text/markdown"), content.markdown.toUtf8());
    data->setData(QString::fromLatin1(editor::internalClipboardMime), content.internal.toUtf8());
    return data;
}

namespace {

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
    _layout->setContentsMargins(0, 2, 0, 2);
    _layout->setSpacing(4);
    // The handle's buttons, the marker and the to-do box are made when first needed: a long note opens
    // with one field per row and little else.
    _handleArea = new QWidget(this);
    _handleArea->setFixedSize(48, 28);
    _layout->addWidget(_handleArea, 0, Qt::AlignTop);
    // The content column: a code block's header above its line of marker and field. A code block or
    // callout draws its box around this column.
    _body = new QVBoxLayout;
    _body->setSpacing(4);
    _line = new QHBoxLayout;
    _line->setSpacing(8);
    _body->addLayout(_line, 1);
    _layout->addLayout(_body, 1);
    setAcceptDrops(true);
}

void BlockRow::ensureHandle() {
    if (_handle) return;
    auto* row = new QHBoxLayout(_handleArea);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _add = new QToolButton(_handleArea);
    _add->setText(QStringLiteral("+"));
    _add->setAccessibleName(QStringLiteral("Add below"));
    _add->setAutoRaise(true);
    _add->setFocusPolicy(Qt::NoFocus);
    connect(_add, &QToolButton::clicked, this, [this] { _editor.addBelow(_index); });
    row->addWidget(_add);
    _handle = new QToolButton(_handleArea);
    _handle->setText(QStringLiteral("⋮⋮"));
    _handle->setToolTip(QStringLiteral("Block actions"));
    _handle->setAccessibleName(QStringLiteral("Block actions"));
    _handle->setPopupMode(QToolButton::InstantPopup);
    _handle->setAutoRaise(true);
    _handle->setFocusPolicy(Qt::NoFocus);
    _handle->installEventFilter(this);
    auto* menu = new QMenu(_handle);
    connect(menu, &QMenu::aboutToShow, this, [this] { fillMenu(); });
    _handle->setMenu(menu);
    row->addWidget(_handle);
}

void BlockRow::insertBeforeContent(QWidget* widget) {
    int at = -1;
    for (QWidget* content : std::initializer_list<QWidget*>{_field, _table, _columns, _divider})
        if (content && (at = _line->indexOf(content)) >= 0) break;
    if (at < 0) {
        _line->addWidget(widget, 0, Qt::AlignTop);
    } else {
        _line->insertWidget(at, widget, 0, Qt::AlignTop);
    }
    widget->show();
}

void BlockRow::setHandleShown(bool shown) {
    if (shown) ensureHandle();
    if (!_handle) return;
    _add->setVisible(shown);
    _handle->setVisible(shown);
}

void BlockRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHandleShown(true);
}

void BlockRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHandleShown(false);
}

// The grip can be dragged onto another row while the editor has no menu or toolbar up.
bool BlockRow::eventFilter(QObject* watched, QEvent* event) {
    if (!_handle || watched != _handle) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        _pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseMove && _editor.dragEnabled()) {
        const auto* move = static_cast<QMouseEvent*>(event);
        if ((move->buttons() & Qt::LeftButton) &&
            (move->position().toPoint() - _pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            auto* mime = new QMimeData;
            mime->setData(QString::fromLatin1(blockIndexMime), QByteArray::number(_index));
            auto* drag = new QDrag(this);
            drag->setMimeData(mime);
            drag->setPixmap(grab());
            drag->setHotSpot(_handle->mapTo(this, _pressAt));
            _dragging = true;
            drag->exec(Qt::MoveAction);
            _dragging = false;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::optional<int> BlockRow::draggedIndex(const QMimeData* mime) const {
    if (!mime || !mime->hasFormat(QString::fromLatin1(blockIndexMime))) return std::nullopt;
    bool ok = false;
    const int index = mime->data(QString::fromLatin1(blockIndexMime)).toInt(&ok);
    if (!ok || !editor::acceptsDrop(_editor.dragEnabled(), index, _index)) return std::nullopt;
    return index;
}

void BlockRow::dragEnterEvent(QDragEnterEvent* event) {
    if (!draggedIndex(event->mimeData())) return;
    event->acceptProposedAction();
    _dropMarked = true;
    update();
}

void BlockRow::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    _dropMarked = false;
    update();
}

void BlockRow::dropEvent(QDropEvent* event) {
    _dropMarked = false;
    update();
    const std::optional<int> from = draggedIndex(event->mimeData());
    if (!from) return;
    event->acceptProposedAction();
    const int to = _index;
    // The rows are rebuilt by the move: it runs once the drop has finished.
    QTimer::singleShot(0, parentWidget(), [editor = &_editor, from = *from, to] { editor->reorder(from, to); });
}

QRectF BlockRow::boxRect() const {
    if (_shownType != BlockType::code && _shownType != BlockType::callout) return {};
    return QRectF(_body->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
}

void BlockRow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    if (const QRectF box = boxRect(); !box.isEmpty()) {
        p.setRenderHint(QPainter::Antialiasing);
        if (_shownType == BlockType::code) {
            p.setPen(Qt::NoPen);
            p.setBrush(boxColour(Canvas::ink, 0.92));
            p.drawRoundedRect(box, kCodeRadius, kCodeRadius);
        } else {
            p.setPen(QPen(QColor::fromRgba(Canvas::hairline), 1));
            p.setBrush(boxColour(Canvas::line, 0.70));
            p.drawRoundedRect(box, kCalloutRadius, kCalloutRadius);
        }
    }
    if (_dropMarked) p.fillRect(QRect(0, 0, width(), 2), QColor::fromRgba(Canvas::accent));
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
        _line->addWidget(line, 1);
        line->show();
        return;
    }
    case BlockType::table: {
        _table = new TableBlockEditor(editor::normalizeTableRows(block), this);
        _table->onChanged = [this](const editor::TableRows& rows) { _editor.setTableRows(_blockId, rows); };
        _line->addWidget(_table, 1);
        _table->show();
        return;
    }
    case BlockType::columns: {
        _columns = new ColumnsBlockEditor(block.columnMarkdowns, this);
        _columns->onChanged = [this](const QStringList& lanes) { _editor.setColumnMarkdowns(_blockId, lanes); };
        _columns->onOpenNote = [this](const QString& id) {
            if (_editor.onOpenNote) _editor.onOpenNote(id);
        };
        _line->addWidget(_columns, 1);
        _columns->show();
        return;
    }
    default: break;
    }
    _field = new RichBlockField(_editor.field(_blockId), pointSizeOf(block.type), this);
    _field->setAccessibleName(QStringLiteral("Block text"));
    // The field lays its text out once it knows its width: the marker follows.
    connect(_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &BlockRow::alignMarker);
    _field->keyHandler = [this](QKeyEvent* e) {
        const bool handled = _editor.handleKey(_blockId, keyPressOf(e));
        if (handled && onKeyHandled) onKeyHandled();
        return handled;
    };
    _field->onFocusChanged = [this](bool focused) { _editor.setFieldFocused(_blockId, focused); };
    _field->onCaretMoved = [this](const QRect& caret) {
        if (onCaretMoved && _field) onCaretMoved(caret.translated(_field->mapTo(this, QPoint(0, 0))));
    };
    _field->copyHandler = [this]() -> QMimeData* {
        const std::optional<editor::ClipboardContent> content = _editor.copySelection(_blockId);
        return content ? clipboardMimeData(*content) : nullptr;
    };
    _field->pasteHandler = [this](const QMimeData* data) {
        if (const QByteArray own = data->data(QString::fromLatin1(editor::internalClipboardMime)); !own.isEmpty()) {
            _editor.pasteInternal(_blockId, QString::fromUtf8(own));
            return true;
        }
        if (!data->hasText()) return false;
        _editor.pasteText(_blockId, data->text());
        return true;
    };
    _line->addWidget(_field, 1);
    _field->show();
}

// The block actions menu is filled each time it opens, for the row's place at that moment.
void BlockRow::fillMenu() {
    QMenu* menu = _handle->menu();
    menu->clear();
    const int last = int(_editor.blocks().blocks().size()) - 1;
    for (const editor::BlockMenuEntry& entry : editor::blockActionsMenu(_index > 0, _index < last)) {
        if (entry.value.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(entry.label, this, [this, value = entry.value] {
            const editor::ChosenBlockAction chosen = editor::blockActionFor(value);
            switch (chosen.action) {
            case editor::BlockAction::remove: _editor.deleteBlock(_blockId); break;
            case editor::BlockAction::duplicate: _editor.duplicate(_index); break;
            case editor::BlockAction::moveUp: _editor.move(_index, -1); break;
            case editor::BlockAction::moveDown: _editor.move(_index, 1); break;
            case editor::BlockAction::convert: _editor.turnInto(_blockId, chosen.type); break;
            case editor::BlockAction::none: break;
            }
        });
    }
}

void BlockRow::showLanguage(const editor::EditorBlock& block) {
    if (block.type == BlockType::code) {
        if (!_language) {
            _language = new QToolButton(this);
            _language->setPopupMode(QToolButton::InstantPopup);
            _language->setToolTip(QStringLiteral("Language"));
            _language->setAccessibleName(QStringLiteral("Language"));
            _language->setFocusPolicy(Qt::NoFocus);
            _language->setAutoRaise(true);
            _language->setCursor(Qt::PointingHandCursor);
            // The label in white at 45 % over the dark box, small, with its downward caret.
            _language->setStyleSheet(QStringLiteral("QToolButton { color: rgba(255, 255, 255, 115); border: none; "
                                                    "background: transparent; padding: 0px; font-size: 11px; }"
                                                    "QToolButton::menu-indicator { image: none; width: 0px; }"));
            auto* languages = new QMenu(_language);
            for (const auto& [value, label] : editor::codeLanguages())
                languages->addAction(label, this, [this, value = value] { _editor.setCodeLang(_blockId, value); });
            _language->setMenu(languages);
            _body->insertWidget(0, _language, 0, Qt::AlignLeading | Qt::AlignTop);
            _language->show();
        }
        _language->setText(editor::codeLanguageShown(block) + QStringLiteral(" ⌄"));
    } else if (_language) {
        _language->hide();
        _language->deleteLater();
        _language = nullptr;
    }
}

void BlockRow::refresh(int index, Qt::LayoutDirection direction, int ordinal) {
    _index = index;
    const editor::EditorBlock& block = _editor.blocks().blocks()[std::size_t(index)];
    // The field stays across changes between text types, so it keeps the focus and the caret.
    const bool textual = block.type != BlockType::divider && block.type != BlockType::table && block.type != BlockType::columns;
    const bool shown = textual ? _field != nullptr
                               : (block.type == BlockType::divider && _divider) || (block.type == BlockType::table && _table) ||
                                     (block.type == BlockType::columns && _columns);
    if (!shown) {
        buildContent(block);
        _shownKey.clear();
    }
    _shownType = block.type;
    if (_table) _table->setRows(editor::normalizeTableRows(block));
    if (_columns) _columns->setLanes(block.columnMarkdowns);
    if (_field) _field->syncFromController();
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(index)
                            .arg(int(block.type))
                            .arg(block.checked)
                            .arg(ordinal)
                            .arg(int(direction))
                            .arg(block.calloutIcon.value_or(QString()), block.codeLang.value_or(QString()));
    if (key == _shownKey) return;
    _shownKey = key;
    showLanguage(block);
    setLayoutDirection(direction);
    if (block.type == BlockType::todo && !_check) {
        _check = new QCheckBox(this);
        _check->setAccessibleName(QStringLiteral("Done"));
        connect(_check, &QCheckBox::clicked, this, [this] { _editor.toggleTodo(_blockId); });
        insertBeforeContent(_check);
    }
    if (_check) {
        _check->setVisible(block.type == BlockType::todo);
        _check->setChecked(block.checked);
    }
    QString marker;
    switch (block.type) {
    case BlockType::bullet: marker = QStringLiteral("•"); break;
    case BlockType::numbered: marker = QString::number(ordinal) + u'.'; break;
    case BlockType::quote: marker = QStringLiteral("▍"); break;
    case BlockType::callout: marker = block.calloutIcon.value_or(QString::fromUtf8(editor::defaultCalloutIcon)); break;
    default: break;
    }
    if (!marker.isEmpty() && !_marker) {
        _marker = new QLabel(this);
        _marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        insertBeforeContent(_marker);
    }
    if (_marker) {
        _marker->setText(marker);
        _marker->setVisible(!marker.isEmpty());
        // A callout's icon sits at its own size in the box; the list markers keep a narrow column.
        QFont mf = font();
        if (block.type == BlockType::callout) {
            mf.setPointSizeF(kCalloutIconSize * 72.0 / 96.0);
            _marker->setMinimumWidth(0);
            _marker->setMaximumWidth(QWIDGETSIZE_MAX);
            _marker->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            _marker->setContentsMargins(0, 0, 0, 0);
        } else {
            // A list marker is set in the face of its line.
            mf = textStyleForBlock(block.type, block.checked).font();
            _marker->setFixedWidth(24);
            _marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        }
        _marker->setFont(mf);
    }
    // A code block and a callout hold their content inside a box drawn around the content column.
    _body->setContentsMargins(block.type == BlockType::code      ? kCodePadding
                              : block.type == BlockType::callout ? kCalloutPadding
                                                                 : QMargins());
    _layout->setContentsMargins(0, marginOf(block.type), 0, marginOf(block.type));
    update();
    if (_field) {
        _field->setTextStyle(textStyleForBlock(block.type, block.checked));
        _field->setTabInserts(block.type == BlockType::code);
        _field->setHint(editor::blockHint(block.type, index));
    }
    // A list marker sits on the baseline of its line, however far down the field sets that line.
    alignMarker();
}

void BlockRow::alignMarker() {
    // A list marker sits on the baseline of its line, however far down the field sets that line.
    if (!_marker || !_field || _marker->isHidden()) return;
    const int top = std::max(0, firstLineBaseline(*_field) - QFontMetrics(_marker->font()).ascent());
    if (_marker->contentsMargins().top() != top) _marker->setContentsMargins(0, top, 0, 0);
}

}  // namespace tamvo::note_editor
