#pragma once

#include "api/models/account_models.h"
#include "widgets/item_editor_state.h"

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

using PresetEditorAction = ItemEditorAction;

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

// The editor's logic: the working copy and the four text fields' texts on top of the shared
// editor flow (saving and recording flags, shortcut label, error line). `finished` carries the
// result the dialog closes with.
class PresetEditorState : public ItemEditorState {
    Q_OBJECT
public:
    struct CleanupLevel {
        QString key;
        QString label;
        QString description;
    };
    static const std::vector<CleanupLevel>& cleanupLevels();

    PresetEditorState(VoicePreset preset, PresetEditorActions actions, QObject* parent = nullptr);

    const VoicePreset& working() const { return _working; }
    const QString& title() const { return _title; }
    bool canDelete() const override { return _actions.remove && !_working.isBuiltIn && stored(); }
    QString cleanupDescription() const;

    QString name;
    QString shortLabel;
    QString style;
    QString language;

    // Choices change the working copy at once.
    void setIntent(const QString& intent);
    void setCleanupLevel(const QString& level);
    void setTranslate(bool on);

    QCoro::Task<void> save() override;
    QCoro::Task<void> remove() override;

signals:
    void finished(std::optional<tamvo::PresetEditorResult> result);

protected:
    QString itemId() const override { return _working.id; }
    void announceFinished(std::optional<ItemEditorAction> action) override;

private:
    QCoro::Task<bool> _store(VoicePreset edited);

    VoicePreset _working;
    PresetEditorActions _actions;
    QString _title;
    std::optional<VoicePreset> _saved;
};

}  // namespace tamvo
