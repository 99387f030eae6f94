#pragma once

#include "editor/block_editor_controller.h"

#include <QFrame>

#include <functional>
#include <set>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tamvo::note_editor {

// The floating list of the "/" menu or the "@" picker: draws the editor's entries and highlight;
// a click chooses. Keys stay with the editor.
class MenuOverlay : public QFrame {
    Q_OBJECT
public:
    explicit MenuOverlay(QWidget* parent = nullptr);
    // Rebuilds the rows from the editor's open menu.
    void show(const editor::BlockEditorController& editor);
    std::function<void(int index)> onChoose;

private:
    // The heading of the picker and the "nothing found" line stay; the entries scroll under them.
    QVBoxLayout* _top;
    QScrollArea* _scroll;
    QWidget* _list;
    QVBoxLayout* _rows;
};

// The bar over a selection: four marks, a link row and the mention button.
class SelectionToolbar : public QFrame {
    Q_OBJECT
public:
    explicit SelectionToolbar(QWidget* parent = nullptr);
    void update(const std::set<editor::InlineAttrKind>& active, bool openInLinkMode, const std::optional<QString>& linkUrl);

    std::function<void(editor::SelectionFormat, const QString& linkUrl)> onFormat;
    std::function<void()> onMention;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _formatRow;
    QWidget* _linkRow;
    QLineEdit* _url;
    bool _wasLinkMode = false;
    // The address field takes the keyboard as soon as the bar is on screen, so that keys typed right
    // after the link key reach it and not the block under the bar.
    bool _focusUrlOnShow = false;
    std::map<editor::InlineAttrKind, class QToolButton*> _buttons;

    void setLinkMode(bool on);
    void applyLink();
};

}  // namespace tamvo::note_editor
