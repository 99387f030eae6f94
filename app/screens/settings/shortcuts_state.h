#pragma once

#include "engine/encodable_value.h"
#include "native/session_controller.h"
#include "screens/settings/settings_kit.h"
#include "screens/settings/settings_load.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace tamvo {

// What the Shortcuts pane knows and does: its copy of the native hotkey document, the slot being
// recorded, and the edits it pushes whole to the native side. Each change replaces the copy only
// after its push succeeded; failures of the channel calls are not caught here.
class ShortcutsState : public QObject {
    Q_OBJECT
public:
    ShortcutsState(SessionController* session, SettingsStatusSetter status, QObject* parent = nullptr);
    ~ShortcutsState() override;

    const uiengine::EncodableMap& document() const { return _document; }
    const std::optional<QString>& recordingSlot() const { return _recordingSlot; }

    bool dictateEnabled() const;
    bool rewriteEnabled() const;
    QString dictateGesture() const;
    QString assistantGesture() const;
    uiengine::EncodableMap presetChords() const;
    uiengine::EncodableMap macroChords() const;
    SessionController* session() const { return _session; }

    // Reads the hotkey document, then syncs the session for the preset and macro rows. Never fails:
    // until both came the pane shows the failure or waits in place of its cards (`loadStatus`).
    QCoro::Task<void> load();
    const SettingsLoad& loadStatus() const { return _load->status(); }
    QCoro::Task<void> setFlag(QString key, bool value, QString message);
    // `start` is "dictate" or "assistant".
    QCoro::Task<void> setStartGesture(QString gesture, QString start);
    QCoro::Task<void> recordSlot(QString slot, std::optional<QString> presetId = std::nullopt,
                                 std::optional<QString> macroId = std::nullopt);
    QCoro::Task<void> resetSlot(QString slot, std::optional<QString> presetId = std::nullopt,
                                std::optional<QString> macroId = std::nullopt);

    // The pane left the screen: stops listening, cancels a running recording and drops late answers.
    void dispose();
    bool disposed() const { return _disposed; }

signals:
    void changed();

private:
    QCoro::Task<void> _readHotkeys();
    QCoro::Task<void> _push(uiengine::EncodableMap document);
    QCoro::Task<void> _applyGestures(uiengine::EncodableMap document);
    void _report(const QString& text) const;

    QPointer<SessionController> _session;
    SettingsStatusSetter _status;
    uiengine::EncodableMap _document;
    SettingsPaneLoad* _load;
    std::optional<QString> _recordingSlot;
    // The document was read: the pane may replace it.
    bool _hotkeysRead = false;
    bool _disposed = false;
};

}  // namespace tamvo
