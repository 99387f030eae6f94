#include "screens/rewrite/widgets/macro_editor_state.h"

#include "native/capture_channel.h"
#include "platform/uncaught_errors.h"

#include <QPointer>

namespace tamvo {

namespace {

// The error's text without its first "Exception: ".
QString macroErrorText(std::exception_ptr error) {
    QString text = UncaughtErrors::describe(error);
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0) text.remove(at, 11);
    return text;
}

}  // namespace

MacroEditorState::MacroEditorState(RewriteMacro macro, MacroEditorActions actions, QObject* parent)
    : QObject(parent), _macro(std::move(macro)), _actions(std::move(actions)) {
    name = _macro.name;
    instruction = _macro.instruction;
}

MacroEditorState::~MacroEditorState() {
    if (_recording) CaptureChannel::cancelHotkeyCapture();
}

QString MacroEditorState::title() const { return stored() ? QStringLiteral("Edit macro") : QStringLiteral("New macro"); }

QString MacroEditorState::shortcutLabel() const {
    if (!stored()) return QStringLiteral("Save first");
    if (_shortcutOverride) return *_shortcutOverride;
    return _actions.shortcutLabel ? _actions.shortcutLabel(_macro.id) : QStringLiteral("None");
}

void MacroEditorState::_close(std::optional<MacroEditorResult> result) {
    if (_closed) return;
    _closed = true;
    emit finished(std::move(result));
}

void MacroEditorState::cancel() {
    if (_saving) return;
    if (_recording) CaptureChannel::cancelHotkeyCapture();
    _close(std::nullopt);
}

QCoro::Task<void> MacroEditorState::save() {
    if (_saving || _closed) co_return;
    const QString trimmedName = name.trimmed();
    const QString trimmedInstruction = instruction.trimmed();
    if (trimmedName.isEmpty() || trimmedInstruction.isEmpty()) {
        _error = QStringLiteral("Name and instruction are required");
        emit changed();
        co_return;
    }
    _saving = true;
    _error.reset();
    emit changed();
    RewriteMacro edited{_macro.id, trimmedName, trimmedInstruction};
    const QPointer<MacroEditorState> self(this);
    try {
        QCoro::Task<RewriteMacro> saving = _actions.save(std::move(edited));
        RewriteMacro stored = co_await std::move(saving);
        if (!self || _closed) co_return;
        _close(MacroEditorResult{MacroEditorAction::saved, std::move(stored)});
    } catch (...) {
        if (!self || _closed) co_return;
        _saving = false;
        _error = macroErrorText(std::current_exception());
        emit changed();
    }
}

QCoro::Task<void> MacroEditorState::remove() {
    if (!canDelete() || _saving || _closed) co_return;
    _saving = true;
    _error.reset();
    emit changed();
    const QPointer<MacroEditorState> self(this);
    try {
        QCoro::Task<bool> removing = _actions.remove(_macro);
        const bool removed = co_await std::move(removing);
        if (!self || _closed) co_return;
        if (removed) {
            _close(MacroEditorResult{MacroEditorAction::deleted, std::nullopt});
            co_return;
        }
        _saving = false;
        emit changed();
    } catch (...) {
        if (!self || _closed) co_return;
        _saving = false;
        _error = macroErrorText(std::current_exception());
        emit changed();
    }
}

QCoro::Task<void> MacroEditorState::recordShortcut() {
    if (!stored() || _recording || _saving || _closed || !_actions.recordShortcut) co_return;
    _recording = true;
    _error.reset();
    emit changed();
    const QPointer<MacroEditorState> self(this);
    const QString id = _macro.id;
    try {
        QCoro::Task<void> recording = _actions.recordShortcut(id);
        co_await std::move(recording);
        if (!self || _closed) co_return;
        _recording = false;
        _shortcutOverride = _actions.shortcutLabel ? _actions.shortcutLabel(id) : QStringLiteral("None");
        emit changed();
    } catch (...) {
        if (!self || _closed) co_return;
        _recording = false;
        _error = macroErrorText(std::current_exception());
        emit changed();
    }
}

QCoro::Task<void> MacroEditorState::clearShortcut() {
    if (!stored() || _recording || _saving || _closed || !_actions.clearShortcut) co_return;
    const QPointer<MacroEditorState> self(this);
    const QString id = _macro.id;
    QCoro::Task<void> clearing = _actions.clearShortcut(id);
    co_await std::move(clearing);
    if (!self || _closed) co_return;
    _shortcutOverride = QStringLiteral("None");
    emit changed();
}

}  // namespace tamvo
