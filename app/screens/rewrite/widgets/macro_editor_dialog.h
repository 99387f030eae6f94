#pragma once

#include "screens/rewrite/widgets/macro_editor_state.h"

#include <QDialog>
#include <QPointer>

class QVBoxLayout;

namespace tamvo {

// The modal editor of one rewrite macro: its name, its instruction and its shortcut.
class MacroEditorDialog : public QDialog {
    Q_OBJECT
public:
    MacroEditorDialog(RewriteMacro macro, MacroEditorActions actions, QWidget* parent = nullptr);

    MacroEditorState* state() const { return _state; }
    const std::optional<MacroEditorResult>& result() const { return _result; }

protected:
    void reject() override;

private:
    void rebuild();

    MacroEditorState* _state;
    std::optional<MacroEditorResult> _result;
    QVBoxLayout* _column;
    QPointer<QWidget> _content;
};

// Opens the editor as a modal dialog and completes with the result it closed with, or none.
QCoro::Task<std::optional<MacroEditorResult>> showMacroEditorDialog(QWidget* context, RewriteMacro macro,
                                                                   MacroEditorActions actions);

}  // namespace tamvo
