#pragma once

#include "widgets/item_editor_state.h"

#include <QCoro/QCoroTask>
#include <QString>

class QHBoxLayout;
class QWidget;

namespace tamvo {

// Runs one of an item editor's operations to its end; a failure that escapes it goes to the
// uncaught-error handler.
void runItemEditorStep(QCoro::Task<void> step);

// The editor's title and its close button (the same as Cancel). `titleName` names the title label.
QHBoxLayout* itemEditorTitleRow(QObject* context, ItemEditorState* state, const QString& title,
                                const QString& titleName = QString());

// `form` in a frameless scroll area that resizes it.
QWidget* itemEditorScroll(QWidget* form);

struct ItemEditorShortcutTexts {
    QString label;
    QString description;          // once the item is stored
    QString unsavedDescription;  // before it is
};

// The item's shortcut row: record and clear once the item is stored, never while saving.
QWidget* itemEditorShortcutRow(ItemEditorState* state, ItemEditorShortcutTexts texts);

// Save, Cancel and, when the item may go, Delete; all held while saving. With `namePrefix` the
// Save and Delete buttons are named "<prefix>Save" and "<prefix>Delete".
QHBoxLayout* itemEditorButtons(QObject* context, ItemEditorState* state, const QString& saveLabel,
                               const QString& namePrefix = QString());

}  // namespace tamvo
