#pragma once

#include "native/session_controller.h"
#include "screens/dictate/widgets/preset_editor_state.h"
#include "screens/settings/settings_kit.h"
#include "screens/settings/settings_load.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tamvo {

// What the Dictate pane knows and does: how Dictate starts (the hotkey document's start slot and
// gesture, and each preset's chord), the spoken language and silence stripping in the user record,
// and the presets' order and recipes on the backend.
class DictateSettingsState : public QObject {
    Q_OBJECT
public:
    // Opens the preset editor with the given actions and completes with its result.
    using EditorOpener =
        std::function<QCoro::Task<std::optional<PresetEditorResult>>(VoicePreset, PresetEditorActions)>;
    // Asks before a preset is deleted.
    using Confirm = std::function<QCoro::Task<bool>(QString name)>;

    DictateSettingsState(SessionController* session, SettingsStatusSetter status, EditorOpener openEditor,
                         Confirm confirm, QObject* parent = nullptr);
    ~DictateSettingsState() override;

    static VoicePreset newPresetTemplate();

    SessionController* session() const { return _session; }
    const uiengine::EncodableMap& snapshot() const { return _snapshot; }
    const std::optional<QString>& recordingSlot() const { return _recordingSlot; }
    bool saving() const { return _saving; }
    bool reordering() const { return _reordering; }
    bool hotkeysLoading() const { return _hotkeysLoading; }
    // The hotkey document and the session's configuration, read when the pane opens. Until both
    // came, the pane shows the failure or waits in place of its controls.
    const SettingsLoad& loadStatus() const { return _load->status(); }
    // Busy also while the pane has not loaded: nothing it did not read is saved.
    bool busy() const;
    bool dictateEnabled() const;
    QString dictateGesture() const;
    uiengine::EncodableMap presetChords() const;
    QString presetShortcutLabel(const QString& presetId) const;
    // The line under "Start Dictate".
    QString startDescription() const;

    // Reads the hotkey document, then syncs the session. Never fails: see `loadStatus`.
    QCoro::Task<void> load();
    QCoro::Task<void> saveMe(nlohmann::ordered_json changes);
    QCoro::Task<void> setDictateEnabled(bool on);
    QCoro::Task<void> setGesture(QString gesture);
    QCoro::Task<void> recordSlot(QString slot, std::optional<QString> presetId = std::nullopt);
    QCoro::Task<void> resetSlot(QString slot, std::optional<QString> presetId = std::nullopt);
    QCoro::Task<void> reorderPresets(std::vector<VoicePreset> ordered);
    QCoro::Task<void> openEditor(VoicePreset preset);
    QCoro::Task<VoicePreset> persistPreset(VoicePreset preset);

    void dispose();

signals:
    void changed();

private:
    // Throws when the document cannot be read.
    QCoro::Task<void> _loadHotkeys();
    QCoro::Task<void> _push(uiengine::EncodableMap document);
    QCoro::Task<void> _applyGestures(uiengine::EncodableMap document);
    void _report(const QString& text) const;

    QPointer<SessionController> _session;
    SettingsStatusSetter _status;
    EditorOpener _openEditor;
    Confirm _confirm;
    uiengine::EncodableMap _snapshot;
    SettingsPaneLoad* _load;
    std::optional<QString> _recordingSlot;
    bool _saving = false;
    bool _reordering = false;
    bool _hotkeysLoading = true;
    // The document was read: the pane may replace it.
    bool _hotkeysRead = false;
    bool _disposed = false;
};

}  // namespace tamvo
