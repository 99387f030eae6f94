#include "screens/settings/dictate_settings_state.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "native/capture_channel.h"
#include "native/hotkey_bindings.h"
#include "screens/settings/settings_saving.h"
#include "widgets/hotkeys/hotkey_bindings_model.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <stdexcept>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

DictateSettingsState::DictateSettingsState(SessionController* session, SettingsStatusSetter status, EditorOpener openEditor,
                                           Confirm confirm, QObject* parent)
    : QObject(parent), _session(session), _status(std::move(status)), _openEditor(std::move(openEditor)),
      _confirm(std::move(confirm)),
      _load(new SettingsPaneLoad(session, [this] { return _loadHotkeys(); }, this)) {
    connect(_load, &SettingsPaneLoad::changed, this, [this] {
        if (!_disposed) emit changed();
    });
    if (_session)
        connect(_session, &SessionController::changed, this, [this] {
            if (!_disposed) emit changed();
        });
}

DictateSettingsState::~DictateSettingsState() { dispose(); }

void DictateSettingsState::dispose() {
    if (_disposed) return;
    _disposed = true;
    _load->dispose();
    // A capture still running is not cancelled here; its answer is dropped.
    if (_session) disconnect(_session, nullptr, this, nullptr);
}

VoicePreset DictateSettingsState::newPresetTemplate() {
    VoicePreset preset;
    preset.intent = QStringLiteral("paste");
    preset.outputMode = QStringLiteral("transcribe");
    preset.outputLanguage = QString();
    preset.cleanupLevel = QStringLiteral("medium");
    preset.selectionContext = true;
    return preset;
}

void DictateSettingsState::_report(const QString& text) const {
    if (_status) _status(text);
}

bool DictateSettingsState::busy() const {
    return _saving || _reordering || _hotkeysLoading || !_session || !_session->me() || !loadStatus().showsData();
}

bool DictateSettingsState::dictateEnabled() const {
    const EncodableValue* value = _snapshot.find(QStringLiteral("dictateEnabled"));
    return !(value && value->isBool() && !value->toBool());
}

QString DictateSettingsState::dictateGesture() const {
    const EncodableValue* value = _snapshot.find(QStringLiteral("dictateGesture"));
    return value && value->isString() ? value->toString() : QStringLiteral("option");
}

EncodableMap DictateSettingsState::presetChords() const { return chordMapOf(_snapshot.find(QStringLiteral("presets"))); }

QString DictateSettingsState::presetShortcutLabel(const QString& presetId) const {
    const EncodableMap chords = presetChords();
    return hotkeyChordLabel(chords.find(presetId));
}

QString DictateSettingsState::startDescription() const {
    if (!dictateEnabled())
        return QStringLiteral("Dictate is off. Gestures, start shortcuts, preset shortcuts, and tray Dictate are paused.");
    if (startUsesDefaultGesture(_snapshot, kVoiceStartSlot))
        return QStringLiteral("Default is double-tap ") + gestureDoubleTapLabel(dictateGesture()) +
               QStringLiteral(". Hold the second tap to send on release. Esc cancels. Record replaces this default.");
    return QStringLiteral("Custom start shortcut is active. Reset restores ") + gestureDoubleTapLabel(QStringLiteral("option")) +
           QStringLiteral(".");
}

QCoro::Task<void> DictateSettingsState::load() { return _load->load(); }

QCoro::Task<void> DictateSettingsState::_loadHotkeys() {
    const QPointer<DictateSettingsState> self(this);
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

QCoro::Task<void> DictateSettingsState::_push(EncodableMap document) {
    refuseUnreadHotkeys(_hotkeysRead);
    const QPointer<DictateSettingsState> self(this);
    EncodableMap sent = document;
    co_await CaptureChannel::applyHotkeys(std::move(sent));
    if (!self || _disposed) co_return;
    _snapshot = std::move(document);
    emit changed();
}

QCoro::Task<void> DictateSettingsState::_applyGestures(EncodableMap document) {
    const EncodableValue* dictate = document.find(QStringLiteral("dictateGesture"));
    const EncodableValue* assistant = document.find(QStringLiteral("assistantGesture"));
    std::optional<QString> dictateName = dictate && dictate->isString() ? std::optional(dictate->toString()) : std::nullopt;
    std::optional<QString> assistantName =
        assistant && assistant->isString() ? std::optional(assistant->toString()) : std::nullopt;
    co_await CaptureChannel::applyGestures(std::move(assistantName), std::move(dictateName));
}

QCoro::Task<void> DictateSettingsState::saveMe(nlohmann::ordered_json changes) {
    if (busy()) co_return;
    const QPointer<DictateSettingsState> self(this);
    const QPointer<SessionController> session = _session;
    const SettingsStatusSetter status = _status;
    _saving = true;
    emit changed();
    QCoro::Task<AccountSaveLeftover> saving = saveAccountFields(session, status, std::move(changes));
    const AccountSaveLeftover leftover = co_await std::move(saving);
    const std::exception_ptr other = leftover.failure;
    if (self && !_disposed) {
        _saving = false;
        emit changed();
    }
    if (other) std::rethrow_exception(other);
}

QCoro::Task<void> DictateSettingsState::setDictateEnabled(bool on) {
    const QPointer<DictateSettingsState> self(this);
    EncodableMap next = _snapshot;
    next.set(QStringLiteral("dictateEnabled"), on);
    co_await _push(std::move(next));
    if (!self || _disposed) co_return;
    _report(on ? QStringLiteral("Dictate on") : QStringLiteral("Dictate off"));
}

QCoro::Task<void> DictateSettingsState::setGesture(QString gesture) {
    const QPointer<DictateSettingsState> self(this);
    EncodableMap next = applyExclusiveGesture(_snapshot, gesture, kDictateStart);
    EncodableMap pushed = next;
    co_await _push(std::move(pushed));
    if (!self || _disposed) co_return;
    co_await _applyGestures(next);
    if (!self || _disposed) co_return;
    _report(QStringLiteral("Saved ") + gestureDoubleTapLabel(gesture));
}

QCoro::Task<void> DictateSettingsState::recordSlot(QString slot, std::optional<QString> presetId) {
    const QPointer<DictateSettingsState> self(this);
    _recordingSlot = presetId ? QStringLiteral("preset:") + *presetId : slot;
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
    if (!self || _disposed) co_return;
    _recordingSlot.reset();
    emit changed();
    if (!chord) {
        _report(QStringLiteral("No shortcut captured. Try a key, a modifier chord, or a double-tap."));
        co_return;
    }
    if (const auto refusal = chordRefusal(_snapshot, *chord, presetId ? QStringLiteral("presets") : kVoiceStartSlot, presetId,
                                          sessionChordNames(_session))) {
        _report(*refusal);
        co_return;
    }
    EncodableMap next;
    if (presetId) {
        next = takeExclusiveChord(_snapshot, *chord, QStringLiteral("presets"), presetId);
        EncodableMap entries = chordMapOf(next.find(QStringLiteral("presets")));
        entries.set(*presetId, *chord);
        next.set(QStringLiteral("presets"), std::move(entries));
    } else {
        next = applyCustomStartShortcut(_snapshot, *chord, kVoiceStartSlot);
    }
    co_await _push(std::move(next));
    if (!self || _disposed) co_return;
    const EncodableValue recorded(*chord);
    _report(QStringLiteral("Saved ") + hotkeyChordLabel(&recorded) +
            (presetId ? QString() : QStringLiteral(". Default double-tap is off.")));
}

QCoro::Task<void> DictateSettingsState::resetSlot(QString slot, std::optional<QString> presetId) {
    const QPointer<DictateSettingsState> self(this);
    if (presetId) {
        EncodableMap entries = presetChords();
        entries.remove(*presetId);
        EncodableMap next = _snapshot;
        next.set(QStringLiteral("presets"), std::move(entries));
        co_await _push(std::move(next));
        if (!self || _disposed) co_return;
        _report(QStringLiteral("Reset"));
        co_return;
    }
    if (slot != kVoiceStartSlot) co_return;  // this pane's only top-level slot
    EncodableMap next = resetStartShortcut(_snapshot, kVoiceStartSlot);
    EncodableMap pushed = next;
    co_await _push(std::move(pushed));
    if (!self || _disposed) co_return;
    co_await _applyGestures(next);
    if (!self || _disposed) co_return;
    _report(QStringLiteral("Reset to ") + gestureDoubleTapLabel(QStringLiteral("option")));
}

QCoro::Task<void> DictateSettingsState::reorderPresets(std::vector<VoicePreset> ordered) {
    if (_reordering || _saving || !_session) co_return;
    QStringList ids;
    for (const VoicePreset& preset : ordered)
        if (!preset.id.isEmpty()) ids.append(preset.id);
    if (ids.size() != static_cast<qsizetype>(_session->presets().size())) co_return;
    const QPointer<DictateSettingsState> self(this);
    const QPointer<SessionController> session = _session;
    const SettingsStatusSetter status = _status;
    _reordering = true;
    emit changed();
    std::exception_ptr other;
    try {
        std::shared_ptr<const TamvoClient> client = session->client();
        co_await client->reorderPresets(ids);
        if (session) co_await session->reloadCapture();
        if (status) status(QStringLiteral("Preset order saved"));
    } catch (const TamvoClientException& e) {
        if (status) status(settingsErrorMessage(e));
    } catch (...) {
        other = std::current_exception();
    }
    if (self && !_disposed) {
        _reordering = false;
        emit changed();
    }
    if (other) std::rethrow_exception(other);
}

QCoro::Task<VoicePreset> DictateSettingsState::persistPreset(VoicePreset preset) {
    const QPointer<SessionController> session = _session;
    if (!session) throw std::runtime_error("Not signed in");
    std::shared_ptr<const TamvoClient> client = session->client();
    const nlohmann::ordered_json body = preset.toBody();
    try {
        if (!preset.id.isEmpty()) {
            const QString id = preset.id;
            VoicePreset stored = co_await client->updatePreset(id, body);
            co_return stored;
        }
        VoicePreset stored = co_await client->createPreset(body);
        co_return stored;
    } catch (const TamvoClientException& e) {
        // The editor shows the backend's bare message.
        throw std::runtime_error(settingsErrorMessage(e).toStdString());
    }
}

QCoro::Task<void> DictateSettingsState::openEditor(VoicePreset preset) {
    if (!_openEditor) co_return;
    const QPointer<DictateSettingsState> self(this);
    PresetEditorActions actions;
    actions.save = [self](VoicePreset edited) -> QCoro::Task<VoicePreset> {
        return [](QPointer<DictateSettingsState> self, VoicePreset edited) -> QCoro::Task<VoicePreset> {
            if (!self) throw std::runtime_error("The Dictate settings were closed");
            const QPointer<SessionController> session = self->_session;
            VoicePreset stored = co_await self->persistPreset(std::move(edited));
            if (session) co_await session->reloadCapture();
            co_return stored;
        }(self, std::move(edited));
    };
    if (!preset.isBuiltIn && !preset.id.isEmpty()) {
        actions.remove = [self](VoicePreset target) -> QCoro::Task<bool> {
            return [](QPointer<DictateSettingsState> self, VoicePreset target) -> QCoro::Task<bool> {
                if (!self || !self->_confirm) co_return false;
                const QString name = target.name.isEmpty() ? QStringLiteral("this preset") : target.name;
                QCoro::Task<bool> asking = self->_confirm(name);
                const bool confirmed = co_await std::move(asking);
                if (!confirmed || !self) co_return false;
                const QPointer<SessionController> session = self->_session;
                if (!session) co_return false;
                std::shared_ptr<const TamvoClient> client = session->client();
                try {
                    const QString id = target.id;
                    co_await client->deletePreset(id);
                } catch (const TamvoClientException& e) {
                    throw std::runtime_error(settingsErrorMessage(e).toStdString());
                }
                if (session) co_await session->reloadCapture();
                co_return true;
            }(self, std::move(target));
        };
    }
    actions.shortcutLabel = [self](QString id) { return self ? self->presetShortcutLabel(id) : QStringLiteral("None"); };
    actions.recordShortcut = [self](QString id) -> QCoro::Task<void> {
        return [](QPointer<DictateSettingsState> self, QString id) -> QCoro::Task<void> {
            if (!self) co_return;
            const QString slot = QStringLiteral("presets");
            const std::optional<QString> presetId = id;
            co_await self->recordSlot(slot, presetId);
        }(self, std::move(id));
    };
    actions.clearShortcut = [self](QString id) -> QCoro::Task<void> {
        return [](QPointer<DictateSettingsState> self, QString id) -> QCoro::Task<void> {
            if (!self) co_return;
            const QString slot = QStringLiteral("presets");
            const std::optional<QString> presetId = id;
            co_await self->resetSlot(slot, presetId);
        }(self, std::move(id));
    };
    QCoro::Task<std::optional<PresetEditorResult>> editing = _openEditor(std::move(preset), std::move(actions));
    const std::optional<PresetEditorResult> result = co_await std::move(editing);
    if (!self || _disposed || !result) co_return;
    _report(result->action == PresetEditorAction::deleted ? QStringLiteral("Preset deleted") : QStringLiteral("Saved"));
}

}  // namespace tamvo
