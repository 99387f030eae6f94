#pragma once

#include "api/models/account_models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tamvo {

// Presets in list order: by slot, presets with a slot first; the others by lower-cased name.
std::vector<VoicePreset> sortedPresets(std::vector<VoicePreset> presets);
// The sorted list after a row was dragged from `oldIndex` and dropped at `newIndex` (an insertion
// point counted before the row is taken out).
std::vector<VoicePreset> movedPresets(std::vector<VoicePreset> sorted, int oldIndex, int newIndex);

enum class PresetEditorAction { saved, deleted };

struct PresetEditorResult {
    PresetEditorAction action;
    std::optional<VoicePreset> preset;  // the stored preset after a save
};

// What the preset editor is given by the pane that opens it; the editor talks to nothing else.
struct PresetEditorActions {
    std::function<QCoro::Task<VoicePreset>(VoicePreset)> save;
    std::function<QCoro::Task<bool>(VoicePreset)> remove;  // optional: without it there is no Delete
    std::function<QString(QString id)> shortcutLabel;
    std::function<QCoro::Task<void>(QString id)> recordShortcut;
    std::function<QCoro::Task<void>(QString id)> clearShortcut;
};

// The editor's logic: the working copy, the four text fields' texts, the saving and recording
// flags, the shortcut label shown after a record or clear, and the error line. `finished` carries
// the result the dialog closes with.
class PresetEditorState : public QObject {
    Q_OBJECT
public:
    struct CleanupLevel {
        QString key;
        QString label;
        QString description;
    };
    static const std::vector<CleanupLevel>& cleanupLevels();

    PresetEditorState(VoicePreset preset, PresetEditorActions actions, QObject* parent = nullptr);
    ~PresetEditorState() override;

    const VoicePreset& working() const { return _working; }
    const QString& title() const { return _title; }
    bool stored() const { return !_working.id.isEmpty(); }
    bool canDelete() const { return _actions.remove && !_working.isBuiltIn && stored(); }
    bool saving() const { return _saving; }
    bool recording() const { return _recording; }
    const std::optional<QString>& error() const { return _error; }
    QString shortcutLabel() const;
    QString cleanupDescription() const;

    QString name;
    QString shortLabel;
    QString style;
    QString language;

    // Choices change the working copy at once.
    void setIntent(const QString& intent);
    void setCleanupLevel(const QString& level);
    void setTranslate(bool on);

    QCoro::Task<void> save();
    QCoro::Task<void> remove();
    QCoro::Task<void> recordShortcut();
    QCoro::Task<void> clearShortcut();
    // Close or Cancel: stops a running capture; no result.
    void cancel();

signals:
    void changed();
    void finished(std::optional<tamvo::PresetEditorResult> result);

private:
    void _close(std::optional<PresetEditorResult> result);
    static QString errorText(std::exception_ptr error);

    VoicePreset _working;
    PresetEditorActions _actions;
    QString _title;
    bool _saving = false;
    bool _recording = false;
    bool _closed = false;
    std::optional<QString> _shortcutOverride;
    std::optional<QString> _error;
};

}  // namespace tamvo
