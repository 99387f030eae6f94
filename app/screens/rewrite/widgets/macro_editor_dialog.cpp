#include "screens/rewrite/widgets/macro_editor_dialog.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/item_editor_parts.h"

#include <QCoroSignal>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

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
    const QPointer<MacroEditorState> state = _state;

    column->addLayout(itemEditorTitleRow(this, _state, _state->title()));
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
    fields->addWidget(itemEditorShortcutRow(
        _state,
        {.label = QStringLiteral("Macro shortcut"),
         .description = QStringLiteral("Runs this macro on the current selection. Any key, modifier chord, or double-tap."),
         .unsavedDescription = QStringLiteral("Save this macro first, then record a shortcut.")}));
    column->addWidget(itemEditorScroll(form), 1);
    column->addLayout(itemEditorButtons(this, _state, QStringLiteral("Save macro")));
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
