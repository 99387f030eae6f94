#include "widgets/item_editor_state.h"

#include "native/capture_channel.h"
#include "platform/uncaught_errors.h"

#include <QPointer>

namespace tamvo {

ItemEditorState::ItemEditorState(ItemEditorShortcuts shortcuts, QObject* parent)
    : QObject(parent), _shortcuts(std::move(shortcuts)) {}

ItemEditorState::~ItemEditorState() {
    if (_recording) CaptureChannel::cancelHotkeyCapture();
}

QString ItemEditorState::shortcutLabel() const {
    if (!stored()) return QStringLiteral("Save first");
    if (_shortcutOverride) return *_shortcutOverride;
    return _shortcuts.label ? _shortcuts.label(itemId()) : QStringLiteral("None");
}

// The error's text without its first "Exception: ".
QString ItemEditorState::_errorText(std::exception_ptr error) {
    QString text = UncaughtErrors::describe(error);
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0) text.remove(at, 11);
    return text;
}

void ItemEditorState::showError(QString text) {
    _error = std::move(text);
    emit changed();
}

void ItemEditorState::_close(std::optional<ItemEditorAction> action) {
    if (_closed) return;
    _closed = true;
    announceFinished(action);
}

void ItemEditorState::cancel() {
    if (_saving) return;
    if (_recording) CaptureChannel::cancelHotkeyCapture();
    _close(std::nullopt);
}

QCoro::Task<void> ItemEditorState::runSaving(ItemEditorAction action, std::function<QCoro::Task<bool>()> step) {
    if (!idle()) co_return;
    _saving = true;
    _error.reset();
    emit changed();
    const QPointer<ItemEditorState> self(this);
    try {
        QCoro::Task<bool> running = step();
        const bool done = co_await std::move(running);
        if (!self || _closed) co_return;
        if (done) {
            _close(action);
            co_return;
        }
        _saving = false;
        emit changed();
    } catch (...) {
        if (!self || _closed) co_return;
        _saving = false;
        _error = _errorText(std::current_exception());
        emit changed();
    }
}

QCoro::Task<void> ItemEditorState::recordShortcut() {
    if (!stored() || _recording || _saving || _closed || !_shortcuts.record) co_return;
    _recording = true;
    _error.reset();
    emit changed();
    const QPointer<ItemEditorState> self(this);
    const QString id = itemId();
    try {
        QCoro::Task<void> recording = _shortcuts.record(id);
        co_await std::move(recording);
        if (!self || _closed) co_return;
        _recording = false;
        _shortcutOverride = _shortcuts.label ? _shortcuts.label(id) : QStringLiteral("None");
        emit changed();
    } catch (...) {
        if (!self || _closed) co_return;
        _recording = false;
        _error = _errorText(std::current_exception());
        emit changed();
    }
}

QCoro::Task<void> ItemEditorState::clearShortcut() {
    if (!stored() || _recording || _saving || _closed || !_shortcuts.clear) co_return;
    const QPointer<ItemEditorState> self(this);
    const QString id = itemId();
    QCoro::Task<void> clearing = _shortcuts.clear(id);
    co_await std::move(clearing);
    if (!self || _closed) co_return;
    _shortcutOverride = QStringLiteral("None");
    emit changed();
}

}  // namespace tamvo
