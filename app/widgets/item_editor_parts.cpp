#include "widgets/item_editor_parts.h"

#include "platform/uncaught_errors.h"
#include "theme/canvas.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

namespace tamvo {

namespace {

QCoro::Task<void> reportingEditorFailures(QCoro::Task<void> step) {
    try {
        co_await std::move(step);
    } catch (...) {
        UncaughtErrors::report(std::current_exception());
    }
}

}  // namespace

void runItemEditorStep(QCoro::Task<void> step) { reportingEditorFailures(std::move(step)); }

QHBoxLayout* itemEditorTitleRow(QObject* context, ItemEditorState* state, const QString& title, const QString& titleName) {
    const QPointer<ItemEditorState> editor = state;
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(title);
    if (!titleName.isEmpty()) label->setObjectName(titleName);
    label->setFont(Canvas::sansFont({.fontSize = 17, .fontWeight = 700}).font);
    row->addWidget(label, 1);
    auto* close = new QuietButton(QStringLiteral("×"), QIcon(), true);
    close->setToolTip(QStringLiteral("Close"));
    close->setEnabled(!state->saving());
    QObject::connect(close, &QuietButton::clicked, context, [editor] { if (editor) editor->cancel(); },
                     Qt::QueuedConnection);
    row->addWidget(close);
    return row;
}

QWidget* itemEditorScroll(QWidget* form) {
    auto* scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

QWidget* itemEditorShortcutRow(ItemEditorState* state, ItemEditorShortcutTexts texts) {
    const QPointer<ItemEditorState> editor = state;
    const bool saving = state->saving();
    ShortcutRecorderRow::Fields shortcut{.label = std::move(texts.label),
                                         .chordLabel = state->shortcutLabel(),
                                         .listening = state->recording()};
    if (state->stored()) {
        shortcut.description = std::move(texts.description);
        if (!saving) shortcut.onRecord = [editor] { if (editor) runItemEditorStep(editor->recordShortcut()); };
        if (!saving && !state->recording())
            shortcut.onClear = [editor] { if (editor) runItemEditorStep(editor->clearShortcut()); };
    } else {
        shortcut.description = std::move(texts.unsavedDescription);
    }
    return new ShortcutRecorderRow(std::move(shortcut));
}

QHBoxLayout* itemEditorButtons(QObject* context, ItemEditorState* state, const QString& saveLabel,
                               const QString& namePrefix) {
    const QPointer<ItemEditorState> editor = state;
    const bool saving = state->saving();
    auto* buttons = new QHBoxLayout;
    auto* save = new PrimaryButton(saving ? QStringLiteral("Saving…") : saveLabel);
    if (!namePrefix.isEmpty()) save->setObjectName(namePrefix + QStringLiteral("Save"));
    save->setEnabled(!saving);
    QObject::connect(save, &PrimaryButton::clicked, context, [editor] { if (editor) runItemEditorStep(editor->save()); },
                     Qt::QueuedConnection);
    auto* cancel = new QuietButton(QStringLiteral("Cancel"));
    cancel->setEnabled(!saving);
    QObject::connect(cancel, &QuietButton::clicked, context, [editor] { if (editor) editor->cancel(); },
                     Qt::QueuedConnection);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    if (state->canDelete()) {
        auto* remove = new QuietButton(QStringLiteral("Delete"), QIcon(), true);
        if (!namePrefix.isEmpty()) remove->setObjectName(namePrefix + QStringLiteral("Delete"));
        remove->setEnabled(!saving);
        QObject::connect(remove, &QuietButton::clicked, context,
                         [editor] { if (editor) runItemEditorStep(editor->remove()); }, Qt::QueuedConnection);
        buttons->addWidget(remove);
    }
    return buttons;
}

}  // namespace tamvo
