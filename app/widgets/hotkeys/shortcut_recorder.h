#pragma once

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace tamvo {

class PillLabel;
class QuietButton;

// The empty chord {keyCode 0, carbonModifiers 0, tapCount 1, display "None"}, a new map each call.
uiengine::EncodableMap emptyHotkeyChord();

// Asks the hotkey plug-in to record one chord from the keyboard. Nothing when the user pressed
// Esc, the plug-in's time limit passed or the recording was cancelled. Channel failures reach the
// caller.
QCoro::Task<std::optional<uiengine::EncodableMap>> recordHotkeyChord();

// The row of one shortcut slot: its label and optional description, the chord it holds, and
// "Record" ("Listening…" while it records), "Cancel" while it records, and "Reset". The row keeps
// no state of its own: the pane decides which slot records and what the buttons do.
class ShortcutRecorderRow : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        QString label;
        QString description;
        QString chordLabel;
        bool listening = false;
        std::function<void()> onRecord;  // left out while recording may not start
        std::function<void()> onReset;
        std::function<void()> onClear;  // used when there is no onReset
    };

    explicit ShortcutRecorderRow(Fields fields, QWidget* parent = nullptr);

    const Fields& fields() const { return _fields; }
    QuietButton* recordButton() const { return _record; }
    QuietButton* cancelButton() const { return _cancel; }
    QuietButton* resetButton() const { return _reset; }
    QString chordText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fields _fields;
    PillLabel* _chord;
    QuietButton* _record;
    QuietButton* _cancel;
    QuietButton* _reset;
};

}  // namespace tamvo
