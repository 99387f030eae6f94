#pragma once

#include "platform/note_tree.h"
#include "screens/notes/notes_board_state.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QVBoxLayout;

namespace tamvo {

class TamvoClient;

// One row of the notes tree: caret, icon, title, date, kind and the hover actions.
class NoteTreeRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(QString)> open;
        std::function<void(QString)> createChild;
        std::function<void(QString)> remove;
        std::function<void(QString)> toggle;
    };
    NoteTreeRow(const NoteTreeNode& node, int depth, bool expanded, Actions actions, QWidget* parent = nullptr);

    bool hovered() const { return _hovered; }
    bool confirmingDelete() const { return _confirming; }
    void setHovered(bool on);
    void setConfirmingDelete(bool on);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _rebuildActions();

    QString _id;
    Actions _actions;
    QWidget* _actionBox = nullptr;
    bool _hovered = false;
    bool _confirming = false;
};

// The notes board: the user's notes as a tree with search, create, delete and the graph button.
class NotesBoard : public QWidget {
    Q_OBJECT
public:
    NotesBoard(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openNote,
               std::function<void()> openGraph, QWidget* parent = nullptr);
    ~NotesBoard() override;

    NotesBoardState& state() { return *_state; }

private:
    void _refresh();
    void _addRows(const std::vector<NoteTreeNode>& nodes, int depth, QVBoxLayout* into);

    std::unique_ptr<NotesBoardState> _state;
    std::function<void()> _openGraph;
    QSet<QString> _collapsed;  // rows keep their expanded state by note
    QWidget* _content = nullptr;
    QLineEdit* _search = nullptr;
};

}  // namespace tamvo
