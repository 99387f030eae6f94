#include "screens/rewrite/widgets/macro_editor_dialog.h"

#include "platform/uncaught_errors.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QCoro::Task<void> reportingMacroFailures(QCoro::Task<void> action) {
    try {
        co_await std::move(action);
    } catch (...) {
        UncaughtErrors::report(std::current_exception());
    }
}

void runMacroAction(QCoro::Task<void> action) { reportingMacroFailures(std::move(action)); }

}  // namespace

MacroEditorDialog::MacroEditorDialog(RewriteMacro macro, MacroEditorActions actions, QWidget* parent)
    : QDialog(parent), _state(new MacroEditorState(std::move(macro), std::move(actions), this)) {
    setObjectName(QStringLiteral("macroEditor"));
    setModal(true);
    setMaximumSize(520, 640);
    resize(520, 600);
    _column = new QVBoxLayout(this);
    connect(_state, &MacroEditorState::changed, this, &MacroEditorDialog::rebuild);
    connect(_state, &MacroEditorState::finished, this, [this](std::optional<MacroEditorResult> result) {
        _result = std::move(result);
        done(_result ? QDialog::Accepted : QDialog::Rejected);
    });
    rebuild();
}

void MacroEditorDialog::reject() {
    if (_state->saving()) return;
    _state->cancel();
}

void MacroEditorDialog::rebuild() {
    if (_content) {
        _content->hide();
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    _content = new QWidget(this);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    const bool saving = _state->saving();
    const QPointer<MacroEditorState> state = _state;

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(_state->title());
    title->setFont(Canvas::sansFont({.fontSize = 17, .fontWeight = 700}).font);
    titleRow->addWidget(title, 1);
    auto* close = new QuietButton(QStringLiteral("×"), QIcon(), true);
    close->setToolTip(QStringLiteral("Close"));
    close->setEnabled(!saving);
    connect(close, &QuietButton::clicked, this, [state] { if (state) state->cancel(); }, Qt::QueuedConnection);
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    if (_state->error()) {
        auto* error = new QLabel(*_state->error());
        error->setObjectName(QStringLiteral("macroError"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::danger)));
        column->addWidget(error);
    }

    auto* form = new QWidget;
    auto* fields = new QVBoxLayout(form);
    auto* name = new DeskField(QStringLiteral("LinkedIn post"), QStringLiteral("Name"));
    name->setText(_state->name);
    connect(name, &DeskField::textChanged, this, [state](const QString& t) { if (state) state->name = t; });
    auto* instruction = new DeskField(QStringLiteral("What Improve should do with the selection."),
                                      QStringLiteral("Instruction"), 8);
    instruction->setText(_state->instruction);
    connect(instruction, &DeskField::textChanged, this, [state](const QString& t) { if (state) state->instruction = t; });
    fields->addWidget(name);
    fields->addWidget(instruction);
    ShortcutRecorderRow::Fields shortcut{.label = QStringLiteral("Macro shortcut"),
                                         .chordLabel = _state->shortcutLabel(),
                                         .listening = _state->recording()};
    if (_state->stored()) {
        shortcut.description = QStringLiteral("Runs this macro on the current selection. Any key, modifier chord, or double-tap.");
        if (!saving) shortcut.onRecord = [state] { if (state) runMacroAction(state->recordShortcut()); };
        if (!saving && !_state->recording()) shortcut.onClear = [state] { if (state) runMacroAction(state->clearShortcut()); };
    } else {
        shortcut.description = QStringLiteral("Save this macro first, then record a shortcut.");
    }
    fields->addWidget(new ShortcutRecorderRow(std::move(shortcut)));
    auto* scroll = new QScrollArea;
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    auto* save = new PrimaryButton(saving ? QStringLiteral("Saving…") : QStringLiteral("Save macro"));
    save->setEnabled(!saving);
    connect(save, &PrimaryButton::clicked, this, [state] { if (state) runMacroAction(state->save()); }, Qt::QueuedConnection);
    auto* cancel = new QuietButton(QStringLiteral("Cancel"));
    cancel->setEnabled(!saving);
    connect(cancel, &QuietButton::clicked, this, [state] { if (state) state->cancel(); }, Qt::QueuedConnection);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    if (_state->canDelete()) {
        auto* remove = new QuietButton(QStringLiteral("Delete"), QIcon(), true);
        remove->setEnabled(!saving);
        connect(remove, &QuietButton::clicked, this, [state] { if (state) runMacroAction(state->remove()); },
                Qt::QueuedConnection);
        buttons->addWidget(remove);
    }
    column->addLayout(buttons);
    _column->addWidget(_content);
}

QCoro::Task<std::optional<MacroEditorResult>> showMacroEditorDialog(QWidget* context, RewriteMacro macro,
                                                                   MacroEditorActions actions) {
    QPointer<MacroEditorDialog> dialog = new MacroEditorDialog(std::move(macro), std::move(actions), context);
    MacroEditorDialog* shown = dialog;
    shown->open();
    co_await qCoro(shown, &QDialog::finished);
    if (!dialog) co_return std::nullopt;
    std::optional<MacroEditorResult> result = dialog->result();
    dialog->deleteLater();
    co_return result;
}

}  // namespace tamvo
