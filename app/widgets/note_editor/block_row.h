#pragma once

#include "editor/block_editor_controller.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;
class QMenu;
class QMimeData;

namespace tamvo::note_editor {

class RichBlockField;
class TableBlockEditor;

// The clipboard forms of a copy from the editor: plain text, markdown and the editor's own.
QMimeData* clipboardMimeData(const editor::ClipboardContent& content);
class ColumnsBlockEditor;

// One block of the editor: a handle with the block menu, the block's marker, and its field (or its
// table or columns editor). It draws; the editor controller acts.
class BlockRow : public QWidget {
    Q_OBJECT
public:
    BlockRow(editor::BlockEditorController& editor, const QString& blockId, QWidget* parent = nullptr);

    const QString& blockId() const { return _blockId; }
    RichBlockField* field() const { return _field; }
    // A drag started from the row's handle is under way.
    bool dragging() const { return _dragging; }
    // Shows the block as it now stands: marker, style, ordinal, direction, content. Only what changed
    // since the last call is touched, so a keystroke elsewhere costs a row next to nothing.
    void refresh(int index, Qt::LayoutDirection direction, int ordinal);
    // The block is gone: its field lets go of the block's text controller.
    void detach();

    // Called after the editor controller acted on a key typed in the row's field; the key may have
    // asked for the focus to move to another block.
    std::function<void()> onKeyHandled;
    // The caret of the row's field moved; the rectangle is in the row's coordinates.
    std::function<void(const QRect& caret)> onCaretMoved;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    editor::BlockEditorController& _editor;
    QString _blockId;
    editor::BlockType _shownType = editor::BlockType::paragraph;
    QHBoxLayout* _layout;
    QVBoxLayout* _body;
    QHBoxLayout* _line;
    QWidget* _handleArea;
    QToolButton* _add = nullptr;
    QToolButton* _handle = nullptr;
    QToolButton* _language = nullptr;
    int _index = 0;
    bool _dropMarked = false;
    bool _dragging = false;
    QPoint _pressAt;
    QString _shownKey;
    QLabel* _marker = nullptr;
    QCheckBox* _check = nullptr;
    RichBlockField* _field = nullptr;
    TableBlockEditor* _table = nullptr;
    ColumnsBlockEditor* _columns = nullptr;
    QWidget* _divider = nullptr;

    void buildContent(const editor::EditorBlock& block);
    // The box a code block or callout draws around its content; empty for other blocks.
    QRectF boxRect() const;
    void fillMenu();
    void showLanguage(const editor::EditorBlock& block);
    void setHandleShown(bool shown);
    void ensureHandle();
    void insertBeforeContent(QWidget* widget);
    void alignMarker();
    std::optional<int> draggedIndex(const QMimeData* mime) const;
};

}  // namespace tamvo::note_editor
