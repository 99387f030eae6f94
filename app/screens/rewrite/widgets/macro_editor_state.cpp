#include "screens/rewrite/widgets/macro_editor_state.h"

#include <QPointer>

namespace tamvo {

MacroEditorState::MacroEditorState(RewriteMacro macro, MacroEditorActions actions, QObject* parent)
    : ItemEditorState({actions.shortcutLabel, actions.recordShortcut, actions.clearShortcut}, parent),
      _macro(std::move(macro)),
      _actions(std::move(actions)) {
    name = _macro.name;
    instruction = _macro.instruction;
}

QString MacroEditorState::title() const { return stored() ? QStringLiteral("Edit macro") : QStringLiteral("New macro"); }

void MacroEditorState::announceFinished(std::optional<ItemEditorAction> action) {
    std::optional<MacroEditorResult> result;
    if (action) result = MacroEditorResult{*action, *action == ItemEditorAction::saved ? _saved : std::nullopt};
    emit finished(std::move(result));
}

QCoro::Task<bool> MacroEditorState::_store(RewriteMacro edited) {
    const QPointer<MacroEditorState> self(this);
    QCoro::Task<RewriteMacro> saving = _actions.save(std::move(edited));
    RewriteMacro stored = co_await std::move(saving);
    if (self) _saved = std::move(stored);
    co_return true;
}

QCoro::Task<void> MacroEditorState::save() {
    if (!idle()) co_return;
    const QString trimmedName = name.trimmed();
    const QString trimmedInstruction = instruction.trimmed();
    if (trimmedName.isEmpty() || trimmedInstruction.isEmpty()) {
        showError(QStringLiteral("Name and instruction are required"));
        co_return;
    }
    RewriteMacro edited{_macro.id, trimmedName, trimmedInstruction};
    std::function<QCoro::Task<bool>()> step = [this, edited = std::move(edited)] { return _store(edited); };
    QCoro::Task<void> running = runSaving(ItemEditorAction::saved, std::move(step));
    co_await std::move(running);
}

QCoro::Task<void> MacroEditorState::remove() {
    if (!canDelete() || !idle()) co_return;
    std::function<QCoro::Task<bool>()> step = [this] { return _actions.remove(_macro); };
    QCoro::Task<void> running = runSaving(ItemEditorAction::deleted, std::move(step));
    co_await std::move(running);
}

}  // namespace tamvo
