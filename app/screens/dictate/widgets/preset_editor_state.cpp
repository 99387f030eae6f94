#include "screens/dictate/widgets/preset_editor_state.h"

#include <QPointer>

#include <algorithm>

namespace tamvo {

std::vector<VoicePreset> sortedPresets(std::vector<VoicePreset> presets) {
    std::stable_sort(presets.begin(), presets.end(), [](const VoicePreset& a, const VoicePreset& b) {
        if (a.slot && b.slot) return *a.slot < *b.slot;
        if (a.slot || b.slot) return a.slot.has_value();
        return a.name.toLower() < b.name.toLower();
    });
    return presets;
}

std::vector<VoicePreset> movedPresets(std::vector<VoicePreset> sorted, int oldIndex, int newIndex) {
    const int size = static_cast<int>(sorted.size());
    if (oldIndex < 0 || oldIndex >= size) return sorted;
    if (newIndex > oldIndex) --newIndex;
    newIndex = std::clamp(newIndex, 0, size - 1);
    VoicePreset moved = sorted[oldIndex];
    sorted.erase(sorted.begin() + oldIndex);
    sorted.insert(sorted.begin() + newIndex, std::move(moved));
    return sorted;
}

const std::vector<PresetEditorState::CleanupLevel>& PresetEditorState::cleanupLevels() {
    static const std::vector<CleanupLevel> levels{
        {QStringLiteral("none"), QStringLiteral("None"), QStringLiteral("Keep the words as spoken. No rewrite.")},
        {QStringLiteral("light"), QStringLiteral("Low"), QStringLiteral("Light tidy - punctuation and obvious slips.")},
        {QStringLiteral("medium"), QStringLiteral("Medium"), QStringLiteral("Clean for everyday writing.")},
        {QStringLiteral("high"), QStringLiteral("High"), QStringLiteral("Strong rewrite into polished prose.")},
    };
    return levels;
}

PresetEditorState::PresetEditorState(VoicePreset preset, PresetEditorActions actions, QObject* parent)
    : ItemEditorState({actions.shortcutLabel, actions.recordShortcut, actions.clearShortcut}, parent),
      _working(std::move(preset)),
      _actions(std::move(actions)) {
    _title = _working.id.isEmpty() ? QStringLiteral("New preset") : _working.name;
    name = _working.name;
    shortLabel = _working.shortLabel;
    style = _working.styleInstruction;
    language = _working.customOutputLanguage.isEmpty() ? _working.outputLanguage : _working.customOutputLanguage;
}

QString PresetEditorState::cleanupDescription() const {
    for (const CleanupLevel& level : cleanupLevels())
        if (level.key == _working.cleanupLevel) return level.description;
    return cleanupLevels()[2].description;
}

void PresetEditorState::setIntent(const QString& intent) {
    _working = _working.copyWith({.intent = intent});
    emit changed();
}

void PresetEditorState::setCleanupLevel(const QString& level) {
    _working = _working.copyWith({.cleanupLevel = level});
    emit changed();
}

void PresetEditorState::setTranslate(bool on) {
    _working = _working.copyWith({.outputMode = on ? QStringLiteral("translate") : QStringLiteral("transcribe")});
    emit changed();
}

void PresetEditorState::announceFinished(std::optional<ItemEditorAction> action) {
    std::optional<PresetEditorResult> result;
    if (action) result = PresetEditorResult{*action, *action == ItemEditorAction::saved ? _saved : std::nullopt};
    emit finished(std::move(result));
}

QCoro::Task<bool> PresetEditorState::_store(VoicePreset edited) {
    const QPointer<PresetEditorState> self(this);
    QCoro::Task<VoicePreset> saving = _actions.save(std::move(edited));
    VoicePreset stored = co_await std::move(saving);
    if (self) _saved = std::move(stored);
    co_return true;
}

QCoro::Task<void> PresetEditorState::save() {
    if (!idle()) co_return;
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) {
        showError(QStringLiteral("Give this preset a name"));
        co_return;
    }
    QString label = shortLabel.trimmed();
    if (label.isEmpty()) label = trimmedName.left(6).toUpper();
    const QString lang = language.trimmed();
    VoicePreset toStore = _working.copyWith({.name = trimmedName,
                                             .shortLabel = label,
                                             .outputLanguage = lang,
                                             .customOutputLanguage = lang,
                                             .styleInstruction = style});
    std::function<QCoro::Task<bool>()> step = [this, toStore = std::move(toStore)] { return _store(toStore); };
    QCoro::Task<void> running = runSaving(ItemEditorAction::saved, std::move(step));
    co_await std::move(running);
}

QCoro::Task<void> PresetEditorState::remove() {
    if (!canDelete() || !idle()) co_return;
    std::function<QCoro::Task<bool>()> step = [this] { return _actions.remove(_working); };
    QCoro::Task<void> running = runSaving(ItemEditorAction::deleted, std::move(step));
    co_await std::move(running);
}

}  // namespace tamvo
