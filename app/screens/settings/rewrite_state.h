#pragma once

#include "native/session_controller.h"
#include "screens/rewrite/widgets/macro_editor_state.h"
#include "screens/settings/settings_kit.h"
#include "screens/settings/settings_load.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tamvo {

// What the Rewrite pane knows and does: the on/off switch, the Improve chord and the macro chords
// in the hotkey document, and the macros on the backend through the macro editor.
class RewriteState : public QObject {
    Q_OBJECT
public:
    using EditorOpener =
        std::function<QCoro::Task<std::optional<MacroEditorResult>>(RewriteMacro, MacroEditorActions)>;
    using Confirm = std::function<QCoro::Task<bool>(QString name)>;

    struct Mode {
        QString key;
        QString label;
        QString description;
    };
    static const std::vector<Mode>& builtInModes();

    RewriteState(SessionController* session, SettingsStatusSetter status, EditorOpener openEditor, Confirm confirm,
                 QObject* parent = nullptr);
    ~RewriteState() override;

    SessionController* session() const { return _session; }
    const uiengine::EncodableMap& snapshot() const { return _snapshot; }
    const std::optional<QString>& recordingSlot() const { return _recordingSlot; }
    // The hotkey document and the session's configuration, read when the pane opens. Until both
    // came, the pane shows the failure or waits in place of its controls.
    const SettingsLoad& loadStatus() const { return _load->status(); }
    // Busy also while the pane has not loaded: nothing it did not read is saved.
    bool busy() const { return _hotkeysLoading || !loadStatus().showsData(); }
    bool modesExpanded() const { return _modesExpanded; }
    void toggleModes();
    bool rewriteEnabled() const;
    uiengine::EncodableMap macroChords() const;
    QString macroShortcutLabel(const QString& id) const;
    QString improveLabel() const;
    QString startDescription() const;

    // Reads the hotkey document, then syncs the session. Never fails: see `loadStatus`.
    QCoro::Task<void> load();
    // Reads the hotkey document again; a failure is reported in the status line.
    QCoro::Task<void> loadHotkeys();
    QCoro::Task<void> setRewriteEnabled(bool on);
    QCoro::Task<void> recordImprove();
    QCoro::Task<void> resetImprove();
    QCoro::Task<void> recordMacroShortcut(QString id);
    QCoro::Task<void> resetMacroShortcut(QString id);
    QCoro::Task<void> openEditor(RewriteMacro macro);
    QCoro::Task<RewriteMacro> persistMacro(RewriteMacro macro);

    void dispose();

signals:
    void changed();

private:
    // Throws when the document cannot be read.
    QCoro::Task<void> _readHotkeys();
    QCoro::Task<void> _push(uiengine::EncodableMap document);
    // The recording prompt, the capture and what no chord means; none when the caller stops.
    QCoro::Task<std::optional<uiengine::EncodableMap>> _record(QString slot);
    void _report(const QString& text) const;

    QPointer<SessionController> _session;
    SettingsStatusSetter _status;
    EditorOpener _openEditor;
    Confirm _confirm;
    uiengine::EncodableMap _snapshot;
    SettingsPaneLoad* _load;
    std::optional<QString> _recordingSlot;
    bool _hotkeysLoading = true;
    bool _modesExpanded = false;
    // The document was read: the pane may replace it.
    bool _hotkeysRead = false;
    bool _disposed = false;
};

}  // namespace tamvo
