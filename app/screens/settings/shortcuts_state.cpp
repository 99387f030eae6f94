#include "screens/settings/shortcuts_state.h"

#include "native/capture_channel.h"
#include "native/hotkey_bindings.h"
#include "native/session_controller.h"
#include "widgets/hotkeys/hotkey_bindings_model.h"
#include "widgets/hotkeys/shortcut_recorder.h"

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

QString gestureOr(const EncodableMap& document, const QString& key, const QString& fallback) {
    const EncodableValue* value = document.find(key);
    return value && value->isString() ? value->toString() : fallback;
}

bool notFalse(const EncodableMap& document, const QString& key) {
    const EncodableValue* value = document.find(key);
    return !(value && value->isBool() && !value->toBool());
}

}  // namespace

ShortcutsState::ShortcutsState(SessionController* session, SettingsStatusSetter status, QObject* parent)
    : QObject(parent),
      _session(session),
      _status(std::move(status)),
      _load(new SettingsPaneLoad(session, [this] { return _readHotkeys(); }, this)) {
    connect(_load, &SettingsPaneLoad::changed, this, [this] {
        if (!_disposed) emit changed();
    });
    if (_session)
        connect(_session, &SessionController::changed, this, [this] {
            if (!_disposed) emit changed();
        });
}

ShortcutsState::~ShortcutsState() { dispose(); }

bool ShortcutsState::dictateEnabled() const { return notFalse(_document, QStringLiteral("dictateEnabled")); }
bool ShortcutsState::rewriteEnabled() const { return notFalse(_document, QStringLiteral("rewriteEnabled")); }
QString ShortcutsState::dictateGesture() const {
    return gestureOr(_document, QStringLiteral("dictateGesture"), QStringLiteral("option"));
}
QString ShortcutsState::assistantGesture() const {
    return gestureOr(_document, QStringLiteral("assistantGesture"), QStringLiteral("command"));
}
EncodableMap ShortcutsState::presetChords() const { return chordMapOf(_document.find(QStringLiteral("presets"))); }
EncodableMap ShortcutsState::macroChords() const { return chordMapOf(_document.find(QStringLiteral("macros"))); }

void ShortcutsState::_report(const QString& text) const {
    if (_status) _status(text);
}

QCoro::Task<void> ShortcutsState::load() { return _load->load(); }

QCoro::Task<void> ShortcutsState::_readHotkeys() {
    const QPointer<ShortcutsState> self(this);
    EncodableMap snapshot = co_await CaptureChannel::hotkeysSnapshot();
    if (!self || _disposed) co_return;
    _document = std::move(snapshot);
    _hotkeysRead = true;
    emit changed();
}

QCoro::Task<void> ShortcutsState::_push(EncodableMap document) {
    refuseUnreadHotkeys(_hotkeysRead);
    const QPointer<ShortcutsState> self(this);
    EncodableMap sent = document;
    co_await CaptureChannel::applyHotkeys(std::move(sent));
    if (!self || _disposed) co_return;
    _document = std::move(document);
    emit changed();
}

QCoro::Task<void> ShortcutsState::_applyGestures(EncodableMap document) {
    std::optional<QString> dictate = gestureOr(document, QStringLiteral("dictateGesture"), QStringLiteral("option"));
    std::optional<QString> assistant = gestureOr(document, QStringLiteral("assistantGesture"), QStringLiteral("command"));
    co_await CaptureChannel::applyGestures(std::move(assistant), std::move(dictate));
}

QCoro::Task<void> ShortcutsState::setFlag(QString key, bool value, QString message) {
    const QPointer<ShortcutsState> self(this);
    EncodableMap next = _document;
    next.set(key, value);
    co_await _push(std::move(next));
    if (!self) co_return;
    _report(message);
}

QCoro::Task<void> ShortcutsState::setStartGesture(QString gesture, QString start) {
    const QPointer<ShortcutsState> self(this);
    EncodableMap next = applyExclusiveGesture(_document, gesture, start);
    EncodableMap pushed = next;
    co_await _push(std::move(pushed));
    if (!self) co_return;
    co_await _applyGestures(next);
    if (!self) co_return;
    _report(QStringLiteral("Saved ") + gestureDoubleTapLabel(gesture));
}

QCoro::Task<void> ShortcutsState::recordSlot(QString slot, std::optional<QString> presetId, std::optional<QString> macroId) {
    const QPointer<ShortcutsState> self(this);
    _recordingSlot = presetId ? QStringLiteral("preset:") + *presetId
                     : macroId ? QStringLiteral("macro:") + *macroId
                               : slot;
    emit changed();
    _report(QStringLiteral("Press the shortcut… Double-tap a key for ×2, hold two keys for a combo, or Esc to cancel."));

    std::optional<EncodableMap> chord;
    try {
        chord = co_await recordHotkeyChord();
    } catch (...) {
        // The recording itself failed: the slot stops recording, and the failure goes on.
        if (self && !_disposed) {
            _recordingSlot.reset();
            emit changed();
        }
        throw;
    }
    if (!self || _disposed) co_return;
    _recordingSlot.reset();
    emit changed();
    if (!chord) {
        _report(QStringLiteral("No shortcut captured. Try a key, a modifier chord, or a double-tap."));
        co_return;
    }
    // Nothing is saved, and no other action loses its shortcut.
    const QString owner = presetId ? QStringLiteral("presets") : macroId ? QStringLiteral("macros") : slot;
    if (const auto refusal = chordRefusal(_document, *chord, owner, presetId ? presetId : macroId, sessionChordNames(_session))) {
        _report(*refusal);
        co_return;
    }

    EncodableMap next;
    const auto storeEntry = [&chord](EncodableMap document, const QString& key, const QString& id) {
        EncodableMap entries = chordMapOf(document.find(key));
        entries.set(id, *chord);
        document.set(key, std::move(entries));
        return document;
    };
    if (presetId) {
        next = storeEntry(takeExclusiveChord(_document, *chord, QStringLiteral("presets"), presetId),
                          QStringLiteral("presets"), *presetId);
    } else if (macroId) {
        next = storeEntry(takeExclusiveChord(_document, *chord, QStringLiteral("macros"), macroId),
                          QStringLiteral("macros"), *macroId);
    } else if (slot == kVoiceStartSlot || slot == kAgentStartSlot) {
        next = applyCustomStartShortcut(_document, *chord, slot);
    } else {
        next = takeExclusiveChord(_document, *chord, slot);
        next.set(slot, *chord);
    }
    co_await _push(std::move(next));
    if (!self) co_return;
    const EncodableValue recorded(*chord);
    const QString label = hotkeyChordLabel(&recorded);
    if (!presetId && !macroId && (slot == kVoiceStartSlot || slot == kAgentStartSlot))
        _report(QStringLiteral("Saved ") + label + QStringLiteral(". Default double-tap is off."));
    else
        _report(QStringLiteral("Saved ") + label);
}

QCoro::Task<void> ShortcutsState::resetSlot(QString slot, std::optional<QString> presetId, std::optional<QString> macroId) {
    const QPointer<ShortcutsState> self(this);
    if (presetId || macroId) {
        const QString key = presetId ? QStringLiteral("presets") : QStringLiteral("macros");
        EncodableMap entries = presetId ? presetChords() : macroChords();
        entries.remove(presetId ? *presetId : *macroId);
        EncodableMap next = _document;
        next.set(key, std::move(entries));
        co_await _push(std::move(next));
        if (!self) co_return;
        _report(QStringLiteral("Reset"));
        co_return;
    }
    if (slot == kVoiceStartSlot || slot == kAgentStartSlot || slot == QLatin1String("rewrite")) {
        EncodableMap next = resetStartShortcut(_document, slot);
        EncodableMap pushed = next;
        co_await _push(std::move(pushed));
        if (!self) co_return;
        if (slot != QLatin1String("rewrite")) {
            co_await _applyGestures(next);
            if (!self) co_return;
        }
        _report(QStringLiteral("Reset to ") + startShortcutLabel(next, slot));
        co_return;
    }
    EncodableMap next = _document;
    next.set(slot, emptyHotkeyChord());
    co_await _push(std::move(next));
    if (!self) co_return;
    _report(QStringLiteral("Reset"));
}

void ShortcutsState::dispose() {
    if (_disposed) return;
    _disposed = true;
    _load->dispose();
    if (_session) disconnect(_session, nullptr, this, nullptr);
    if (_recordingSlot) CaptureChannel::cancelHotkeyCapture();
}

}  // namespace tamvo
