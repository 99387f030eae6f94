#pragma once

#include "screens/desk_pages/desk_pages.h"
#include "screens/notes/note_editor_state.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace tamvo {
class Timer;
}

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tamvo {

class DeskController;
class DeskMessage;
class DeskSaveCoordinator;

class NoteIconPicker;
namespace note_editor {
class InlineBlockEditor;
}
using note_editor::InlineBlockEditor;

// The note screen: header with the parent path, save state and actions; the page with icon, title,
// chips, block editor and subnotes; and one side panel. All logic is NoteEditorState's.
class NoteEditorView : public QWidget {
    Q_OBJECT
public:
    NoteEditorView(const NoteEditorInputs& inputs, QWidget* parent = nullptr);
    ~NoteEditorView() override;

    NoteEditorState& state() { return *_state; }
    InlineBlockEditor* editor() const { return _editor; }
    QLineEdit* titleField() const { return _title; }
    // New inputs from the route body: another id starts over, the same id only refreshes the list.
    void setInputs(const NoteEditorInputs& inputs);

    // Registers the view's note editor in the desk's page registry.
    static void registerWithDesk();

private:
    void _attach();
    void _detach();
    void _refresh();
    void _showTitle(const QString& title);
    void _rebuildHeader();
    void _rebuildChips();
    void _rebuildSubnotes();
    void _rebuildPanel();
    // Counts the body's words again a moment after the last edit, not on every key.
    void _scheduleWordCount();
    void _countWords();
    void _countSlice();
    // Puts the keyboard in the body's first block, else (after that many more tries) the title.
    void _focusEditor(int triesLeft);
    static constexpr int kEditorFocusTries = 3;

    NoteEditorInputs _inputs;
    std::unique_ptr<NoteEditorState> _state;
    QPointer<DeskController> _desk;
    QPointer<DeskSaveCoordinator> _saves;
    QString _registeredId;
    int _shownContent = -1;
    QWidget* _header = nullptr;
    QHBoxLayout* _headerRow = nullptr;
    DeskMessage* _error = nullptr;
    DeskMessage* _notice = nullptr;
    QLabel* _titleLimit = nullptr;
    NoteIconPicker* _icon = nullptr;
    QLineEdit* _title = nullptr;
    QWidget* _chips = nullptr;
    InlineBlockEditor* _editor = nullptr;
    QWidget* _subnotes = nullptr;
    QWidget* _panel = nullptr;
    QLineEdit* _tagField = nullptr;
    // What each part was last built from: a part is built again only when this changes.
    QString _headerShown;
    QString _chipsShown;
    QString _subnotesShown;
    QString _panelShown;
    QString _wordsText;
    QString _countedBody;
    bool _counting = false;
    qsizetype _countAt = 0;
    int _countTotal = 0;
    std::unique_ptr<Timer> _wordCount;
};

}  // namespace tamvo
