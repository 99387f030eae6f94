#pragma once

#include "screens/dictate/widgets/preset_editor_state.h"

#include <QDialog>
#include <QPointer>

class QVBoxLayout;

namespace tamvo {

// The modal editor of one voice preset: name, short label, what happens after speaking, cleanup,
// translation, extra instructions and the preset's shortcut. Drawn from a PresetEditorState.
class PresetEditorDialog : public QDialog {
    Q_OBJECT
public:
    PresetEditorDialog(VoicePreset preset, PresetEditorActions actions, QWidget* parent = nullptr);

    PresetEditorState* state() const { return _state; }
    const std::optional<PresetEditorResult>& result() const { return _result; }

protected:
    void reject() override;

private:
    void rebuild();

    PresetEditorState* _state;
    std::optional<PresetEditorResult> _result;
    QVBoxLayout* _column;
    QPointer<QWidget> _content;
};

// Opens the editor as a modal dialog and completes with the result it closed with, or none.
QCoro::Task<std::optional<PresetEditorResult>> showPresetEditorDialog(QWidget* context, VoicePreset preset,
                                                                     PresetEditorActions actions);

}  // namespace tamvo
