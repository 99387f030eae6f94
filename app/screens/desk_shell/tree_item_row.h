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

// The clickable row of one note ("noteRowSurface:<id>"): to a screen reader a tree item named by
// the note's title, expandable when the note has children, expanded or collapsed, selected when
// it is the open note; its actions open the note and expand or collapse it.
class TreeRowSurface : public QWidget {
    Q_OBJECT
public:
    struct Facts {
        QString title;
        int depth = 0;
        bool hasChildren = false;
        bool collapsed = false;
        bool selected = false;
    };

    TreeRowSurface(Facts facts, QWidget* parent);
    const Facts& facts() const { return _facts; }

    std::function<void()> open;
    std::function<void()> toggle;

private:
    Facts _facts;
};

// The sidebar's note tree: one Tab stop (see RovingFocus), a tree named "Note tree" to a screen reader.
class NotesTree : public QWidget {
    Q_OBJECT
public:
    explicit NotesTree(QWidget* parent = nullptr);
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
    TreeRowSurface* row() const { return _row; }
    // The rows of this note and of its shown children, top to bottom.
    void collectRows(QList<QWidget*>& rows) const;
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
    TreeRowSurface* _row = nullptr;
    QList<TreeItemRow*> _children;
    ElidedLabel* _title = nullptr;
    QToolButton* _addChild = nullptr;
    std::function<void(const QString&)> _open;
    std::function<void()> _toggle;
    std::function<void()> _createChild;
    bool _collapsed = false;
    bool _keyboardFocus = false;
};

}  // namespace tamvo
