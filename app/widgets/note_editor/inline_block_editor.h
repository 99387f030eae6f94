#pragma once

#include "editor/block_editor_controller.h"
#include "widgets/note_editor/overlay_estimates.h"

#include <QHash>
#include <QWidget>

#include <functional>

#include <map>
#include <memory>
#include <vector>

class QPushButton;
class QPlainTextEdit;
class QScrollArea;

namespace tamvo::note_editor {

class BlockRow;
class MenuOverlay;
class SelectionToolbar;

// The editing surface of a note body: one row per block over a BlockEditorController, the "/" menu,
// the "@" picker, the selection toolbar and the source view. All editing logic is the controller's.
// The blocks scroll inside the editor, and a row exists only for the blocks in or near the visible
// part (and for the block holding the focus, the open menu or the toolbar): scrolling makes the
// rows coming into view and lets go of those far away, so a long note opens as fast as a short one.
class InlineBlockEditor : public QWidget {
    Q_OBJECT
public:
    // When the body is read and its rows made: at once, or over the next turns of the event loop so
    // that a long note never holds the window for the whole of its opening. Until then the editor
    // shows no blocks, takes no edits and emits nothing.
    enum class Opening { now, inSteps };

    InlineBlockEditor(const QString& markdown, const QString& title, QWidget* parent = nullptr,
                      Opening opening = Opening::now);
    ~InlineBlockEditor() override;

    editor::BlockEditorController& controller() { return *_editor; }
    // A body from the owner; the echo of the last emitted body changes nothing.
    void setMarkdown(const QString& markdown);
    // A body from the owner that came from elsewhere: no undo step (BlockEditorController::followMarkdown).
    void followMarkdown(const QString& markdown);
    // Another note's body: the editor starts over on it, with a history of its own.
    void load(const QString& markdown);
    void setPages(std::vector<editor::MentionPage> pages);
    // The block's row when it exists (the block is in or near the visible part), else null.
    BlockRow* row(const QString& blockId) const;
    // Makes the block's row when it has none and scrolls it into view; null for an unknown block
    // or before the body is open.
    BlockRow* showBlock(const QString& blockId);
    // The body is read and its blocks shown.
    bool isOpen() const { return !_opening; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void changed(const QString& markdown);
    void openNote(const QString& noteId);
    // The body of an editor opened in steps is read and its first rows made.
    void opened();

private:
    std::unique_ptr<editor::BlockEditorController> _editor;
    QScrollArea* _scroll;
    QWidget* _blocks;
    QPlainTextEdit* _source;
    QPushButton* _switch;
    MenuOverlay* _menu;
    SelectionToolbar* _toolbar;
    std::map<QString, BlockRow*> _rowsById;
    QStringList _order;
    // Per block in order: its ordinal in a numbered list, and the top of its row in the block area.
    std::vector<int> _ordinals;
    std::vector<int> _tops;
    // Row heights as last measured, by block id; blocks never shown count an estimate by type.
    QHash<QString, int> _heights;
    QHash<QString, int> _indexOf;
    // A first guess for a row never measured, by block type: the last row of that type measured.
    QHash<int, int> _typeHeights;
    Qt::LayoutDirection _documentDirection = Qt::LeftToRight;
    // The body still to be read by an editor opened in steps.
    std::optional<QString> _opening;
    bool _focusPending = false;
    bool _focusing = false;
    bool _laying = false;

    void rebuild();
    // A body from the owner, taken by `take` once the editor is open.
    void takeBody(const QString& markdown, const std::function<void()>& take);
    // Shows a new body in the source view too, when it is open.
    void showSourceText();
    void readBody();
    void showBody();
    int heightOf(int index) const;
    void computeTops();
    BlockRow* makeRow(int index);
    bool measure(int index, BlockRow* row);
    bool pinned(const QString& blockId, BlockRow* row) const;
    void layoutRows();
    void dropRow(std::map<QString, BlockRow*>::iterator it);
    void placeOverlays();
    std::optional<FieldMeasure> measureField(BlockRow* row) const;
    void applyFocus();
    void moveFocus();
    void scheduleFocus();
};

}  // namespace tamvo::note_editor
