#pragma once

#include "editor/block_editor_controller.h"

#include <QWidget>

#include <map>
#include <memory>

class QVBoxLayout;
class QPushButton;
class QPlainTextEdit;

namespace tamvo::note_editor {

class BlockRow;
class MenuOverlay;
class SelectionToolbar;

// The editing surface of a note body: one row per block over a BlockEditorController, the "/" menu,
// the "@" picker, the selection toolbar and the source view. All editing logic is the controller's.
class InlineBlockEditor : public QWidget {
    Q_OBJECT
public:
    InlineBlockEditor(const QString& markdown, const QString& title, QWidget* parent = nullptr);
    ~InlineBlockEditor() override;

    editor::BlockEditorController& controller() { return *_editor; }
    // A body from the owner; the echo of the last emitted body changes nothing.
    void setMarkdown(const QString& markdown);
    void setPages(std::vector<editor::MentionPage> pages);
    BlockRow* row(const QString& blockId) const;

signals:
    void changed(const QString& markdown);
    void openNote(const QString& noteId);

private:
    std::unique_ptr<editor::BlockEditorController> _editor;
    QWidget* _blocks;
    QVBoxLayout* _rows;
    QPlainTextEdit* _source;
    QPushButton* _switch;
    MenuOverlay* _menu;
    SelectionToolbar* _toolbar;
    std::map<QString, BlockRow*> _rowsById;
    QStringList _order;
    Qt::LayoutDirection _documentDirection = Qt::LeftToRight;
    bool _focusPending = false;

    void rebuild();
    void placeOverlays();
    void applyFocus();
};

}  // namespace tamvo::note_editor
