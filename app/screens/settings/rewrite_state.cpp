#include "screens/settings/rewrite_state.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "native/capture_channel.h"
#include "native/hotkey_bindings.h"
#include "platform/uncaught_errors.h"
#include "widgets/hotkeys/hotkey_bindings_model.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <stdexcept>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

const std::vector<RewriteState::Mode>& RewriteState::builtInModes() {
    static const std::vector<Mode> modes{
        {QStringLiteral("refine"), QStringLiteral("Refine"), QStringLiteral("Polish the selection. Keep the meaning.")},
        {QStringLiteral("email"), QStringLiteral("Email"), QStringLiteral("Turn notes into a sendable email.")},
        {QStringLiteral("reply"), QStringLiteral("Reply"), QStringLiteral("Draft a reply from the selection.")},
        {QStringLiteral("formal"), QStringLiteral("Formal"), QStringLiteral("Raise the register. Keep the point.")},
        {QStringLiteral("casual"), QStringLiteral("Casual"), QStringLiteral("Loosen the register. Keep the point.")},
        {QStringLiteral("shorten"), QStringLiteral("Shorten"), QStringLiteral("Fewer words. Same meaning.")},
        {QStringLiteral("expand"), QStringLiteral("Expand"), QStringLiteral("More room. Same meaning.")},
        {QStringLiteral("bullets"), QStringLiteral("Bullets"), QStringLiteral("Turn the selection into a list.")},
        {QStringLiteral("summarize"), QStringLiteral("Summarize"), QStringLiteral("A short summary of the selection.")},
    };
    return modes;
}

RewriteState::RewriteState(SessionController* session, SettingsStatusSetter status, EditorOpener openEditor,
                           Confirm confirm, QObject* parent)
    : QObject(parent), _session(session), _status(std::move(status)), _openEditor(std::move(openEditor)),
      _confirm(std::move(confirm)),
      _load(new SettingsPaneLoad(session, [this] { return _readHotkeys(); }, this)) {
    connect(_load, &SettingsPaneLoad::changed, this, [this] {
        if (!_disposed) emit changed();
    });
    if (_session)
        connect(_session, &SessionController::changed, this, [this] {
            if (!_disposed) emit changed();
        });
}

RewriteState::~RewriteState() { dispose(); }

void RewriteState::dispose() {
    if (_disposed) return;
    _disposed = true;
    _load->dispose();
    if (_session) disconnect(_session, nullptr, this, nullptr);
    if (_recordingSlot) CaptureChannel::cancelHotkeyCapture();
}

void RewriteState::_report(const QString& text) const {
    if (_status) _status(text);
}

void RewriteState::toggleModes() {
    _modesExpanded = !_modesExpanded;
    emit changed();
}

bool RewriteState::rewriteEnabled() const {
    const EncodableValue* value = _snapshot.find(QStringLiteral("rewriteEnabled"));
    return !(value && value->isBool() && !value->toBool());
}

EncodableMap RewriteState::macroChords() const { return chordMapOf(_snapshot.find(QStringLiteral("macros"))); }

QString RewriteState::macroShortcutLabel(const QString& id) const {
    const EncodableMap chords = macroChords();
    return hotkeyChordLabel(chords.find(id));
}

QString RewriteState::improveLabel() const {
    const EncodableValue* chord = _snapshot.find(kRewriteSlot);
    return isHotkeyChordSet(chord) ? hotkeyChordLabel(chord) : defaultRewriteShortcutLabel();
}

QString RewriteState::startDescription() const {
    return rewriteEnabled()
               ? QStringLiteral("Rewrite selected text with the Improve panel. Macros can also have their own shortcuts.")
               : QStringLiteral("Rewrite is off. The Improve shortcut, macro shortcuts, and tray Improve are paused.");
}

QCoro::Task<void> RewriteState::load() { return _load->load(); }

QCoro::Task<void> RewriteState::_readHotkeys() {
    const QPointer<RewriteState> self(this);
    std::exception_ptr failure;
    try {
        EncodableMap snapshot = co_await CaptureChannel::hotkeysSnapshot();
        if (!self || _disposed) co_return;
        _snapshot = std::move(snapshot);
        _hotkeysRead = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    _hotkeysLoading = false;
    emit changed();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> RewriteState::loadHotkeys() {
    const QPointer<RewriteState> self(this);
    try {
        co_await _readHotkeys();
    } catch (...) {
        if (self && !_disposed) _report(UncaughtErrors::describe(std::current_exception()));
    }
}

QCoro::Task<void> RewriteState::_push(EncodableMap document) {
    refuseUnreadHotkeys(_hotkeysRead);
    const QPointer<RewriteState> self(this);
    EncodableMap sent = document;
    co_await CaptureChannel::applyHotkeys(std::move(sent));
    if (!self || _disposed) co_return;
    _snapshot = std::move(document);
    emit changed();
}

QCoro::Task<void> RewriteState::setRewriteEnabled(bool on) {
    const QPointer<RewriteState> self(this);
    EncodableMap next = _snapshot;
    next.set(QStringLiteral("rewriteEnabled"), on);
    co_await _push(std::move(next));
    if (!self || _disposed) co_return;
    _report(on ? QStringLiteral("Rewrite on") : QStringLiteral("Rewrite off"));
}

QCoro::Task<std::optional<EncodableMap>> RewriteState::_record(QString slot) {
    const QPointer<RewriteState> self(this);
    _recordingSlot = slot;
    emit changed();
    _report(QStringLiteral("Press the shortcut… Double-tap a key for ×2, hold two keys for a combo, or Esc to cancel."));
    std::optional<EncodableMap> chord;
    try {
        chord = co_await recordHotkeyChord();
    } catch (...) {
        if (self && !_disposed) {
            _recordingSlot.reset();
            emit changed();
        }
        throw;
    }
    if (!self || _disposed) co_return std::nullopt;
    _recordingSlot.reset();
    emit changed();
    if (!chord) {
        _report(QStringLiteral("No shortcut captured. Try a key, a modifier chord, or a double-tap."));
        co_return std::nullopt;
    }
    const bool macro = slot.startsWith(QStringLiteral("macro:"));
    const std::optional<QString> macroId = macro ? std::optional(slot.mid(6)) : std::nullopt;
    if (const auto refusal = chordRefusal(_snapshot, *chord, macro ? QStringLiteral("macros") : slot, macroId,
                                          sessionChordNames(_session))) {
        _report(*refusal);
        co_return std::nullopt;
    }
    co_return chord;
}

QCoro::Task<void> RewriteState::recordImprove() {
    const QPointer<RewriteState> self(this);
    QCoro::Task<std::optional<EncodableMap>> recording = _record(kRewriteSlot);
    const std::optional<EncodableMap> chord = co_await std::move(recording);
    if (!self || _disposed || !chord) co_return;
    EncodableMap next = takeExclusiveChord(_snapshot, *chord, kRewriteSlot);
    next.set(kRewriteSlot, *chord);
    co_await _push(std::move(next));
    if (!self || _disposed) co_return;
    const EncodableValue recorded(*chord);
    _report(QStringLiteral("Saved ") + hotkeyChordLabel(&recorded));
}

QCoro::Task<void> RewriteState::resetImprove() {
    const QPointer<RewriteState> self(this);
    EncodableMap next = resetStartShortcut(_snapshot, kRewriteSlot);
    co_await _push(std::move(next));
    if (!self || _disposed) co_return;
    _report(QStringLiteral("Reset to ") + defaultRewriteShortcutLabel());
}

QCoro::Task<void> RewriteState::recordMacroShortcut(QString id) {
    const QPointer<RewriteState> self(this);
    QCoro::Task<std::optional<EncodableMap>> recording = _record(QStringLiteral("macro:") + id);
    const std::optional<EncodableMap> chord = co_await std::move(recording);
    if (!self || _disposed || !chord) co_return;
    EncodableMap next = takeExclusiveChord(_snapshot, *chord, QStringLiteral("macros"), id);
    EncodableMap entries = chordMapOf(next.find(QStringLiteral("macros")));
    entries.set(id, *chord);
    next.set(QStringLiteral("macros"), std::move(entries));
    co_await _push(std::move(next));
    if (!self || _disposed) co_return;
    const EncodableValue recorded(*chord);
    _report(QStringLiteral("Saved ") + hotkeyChordLabel(&recorded));
}

QCoro::Task<void> RewriteState::resetMacroShortcut(QString id) {
    const QPointer<RewriteState> self(this);
    EncodableMap entries = macroChords();
    entries.remove(id);
    EncodableMap next = _snapshot;
    next.set(QStringLiteral("macros"), std::move(entries));
    co_await _push(std::move(next));
    if (!self || _disposed) co_return;
    _report(QStringLiteral("Reset"));
}

QCoro::Task<RewriteMacro> RewriteState::persistMacro(RewriteMacro macro) {
    const QPointer<SessionController> session = _session;
    if (!session) throw std::runtime_error("Not signed in");
    std::shared_ptr<const TamvoClient> client = session->client();
    const nlohmann::ordered_json body{{"name", macro.name.toStdString()}, {"instruction", macro.instruction.toStdString()}};
    try {
        if (!macro.id.isEmpty()) {
            const QString id = macro.id;
            RewriteMacro stored = co_await client->updateMacro(id, body);
            co_return stored;
        }
        RewriteMacro stored = co_await client->createMacro(body);
        co_return stored;
    } catch (const TamvoClientException& e) {
        throw std::runtime_error(settingsErrorMessage(e).toStdString());
    }
}

QCoro::Task<void> RewriteState::openEditor(RewriteMacro macro) {
    if (!_openEditor) co_return;
    const QPointer<RewriteState> self(this);
    MacroEditorActions actions;
    actions.save = [self](RewriteMacro edited) -> QCoro::Task<RewriteMacro> {
        return [](QPointer<RewriteState> self, RewriteMacro edited) -> QCoro::Task<RewriteMacro> {
            if (!self) throw std::runtime_error("The Rewrite settings were closed");
            const QPointer<SessionController> session = self->_session;
            RewriteMacro stored = co_await self->persistMacro(std::move(edited));
            if (session) co_await session->reloadCapture();
            co_return stored;
        }(self, std::move(edited));
    };
    if (!macro.id.isEmpty()) {
        actions.remove = [self](RewriteMacro target) -> QCoro::Task<bool> {
            return [](QPointer<RewriteState> self, RewriteMacro target) -> QCoro::Task<bool> {
                if (!self || !self->_confirm) co_return false;
                const QString name = target.name.isEmpty() ? QStringLiteral("this macro") : target.name;
                QCoro::Task<bool> asking = self->_confirm(name);
                const bool confirmed = co_await std::move(asking);
                if (!confirmed || !self) co_return false;
                const QPointer<SessionController> session = self->_session;
                if (!session) co_return false;
                std::shared_ptr<const TamvoClient> client = session->client();
                const QString id = target.id;
                try {
                    co_await client->deleteMacro(id);
                } catch (const TamvoClientException& e) {
                    throw std::runtime_error(settingsErrorMessage(e).toStdString());
                }
                // The deleted macro's chord leaves the hotkey document before the reload.
                if (self && self->macroChords().contains(id)) co_await self->resetMacroShortcut(id);
                if (session) co_await session->reloadCapture();
                co_return true;
            }(self, std::move(target));
        };
    }
    actions.shortcutLabel = [self](QString id) { return self ? self->macroShortcutLabel(id) : QStringLiteral("None"); };
    actions.recordShortcut = [self](QString id) -> QCoro::Task<void> {
        return [](QPointer<RewriteState> self, QString id) -> QCoro::Task<void> {
            if (self) co_await self->recordMacroShortcut(id);
        }(self, std::move(id));
    };
    actions.clearShortcut = [self](QString id) -> QCoro::Task<void> {
        return [](QPointer<RewriteState> self, QString id) -> QCoro::Task<void> {
            if (self) co_await self->resetMacroShortcut(id);
        }(self, std::move(id));
    };
    QCoro::Task<std::optional<MacroEditorResult>> editing = _openEditor(std::move(macro), std::move(actions));
    const std::optional<MacroEditorResult> result = co_await std::move(editing);
    if (!self || _disposed || !result) co_return;
    co_await loadHotkeys();
    if (!self || _disposed) co_return;
    _report(result->action == MacroEditorAction::deleted ? QStringLiteral("Macro deleted") : QStringLiteral("Saved"));
}

}  // namespace tamvo
