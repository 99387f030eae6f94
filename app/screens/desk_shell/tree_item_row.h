#pragma once

#include "platform/note_tree.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QToolButton;

namespace tamvo {

class ElidedLabel;

// What every row of the sidebar's note tree shares.
struct TreeRowContext {
    std::optional<QString> selectedNoteId;
    QSet<QString> collapsedIds;
    std::function<void(const QString& id)> toggle;       // collapse or expand
    std::function<void(const QString& id)> open;
    std::function<void(const QString& id)> createChild;  // a new note under this one
};

// One note of the sidebar tree ("noteRow:<id>") with, below it, its children unless collapsed.
class TreeItemRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIndentPerLevel = 12;
    static constexpr int kChildRuleInset = 10;

    TreeItemRow(const NoteTreeNode& node, int depth, const TreeRowContext& context, QWidget* parent = nullptr);

    const QString& noteId() const { return _id; }
    int depth() const { return _depth; }
    bool selected() const { return _selected; }
    bool hovered() const { return _hovered; }
    // The clickable row itself, without the children.
    QWidget* row() const { return _row; }
    ElidedLabel* titleLabel() const { return _title; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _setHovered(bool hovered);
    // The row's keys; true when it acted on the key.
    bool _key(QKeyEvent* event);

    QString _id;
    int _depth;
    bool _selected;
    bool _hovered = false;
    QWidget* _row = nullptr;
    ElidedLabel* _title = nullptr;
    QToolButton* _addChild = nullptr;
    std::function<void(const QString&)> _open;
    std::function<void()> _toggle;
    std::function<void()> _createChild;
    bool _collapsed = false;
    bool _keyboardFocus = false;
};

}  // namespace tamvo
