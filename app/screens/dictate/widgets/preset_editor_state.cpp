#include "screens/dictate/widgets/preset_editor_state.h"

#include "native/capture_channel.h"
#include "platform/uncaught_errors.h"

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
    : QObject(parent), _working(std::move(preset)), _actions(std::move(actions)) {
    _title = _working.id.isEmpty() ? QStringLiteral("New preset") : _working.name;
    name = _working.name;
    shortLabel = _working.shortLabel;
    style = _working.styleInstruction;
    language = _working.customOutputLanguage.isEmpty() ? _working.outputLanguage : _working.customOutputLanguage;
}

PresetEditorState::~PresetEditorState() {
    if (_recording) CaptureChannel::cancelHotkeyCapture();
}

QString PresetEditorState::shortcutLabel() const {
    if (!stored()) return QStringLiteral("Save first");
    if (_shortcutOverride) return *_shortcutOverride;
    return _actions.shortcutLabel ? _actions.shortcutLabel(_working.id) : QStringLiteral("None");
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

QString PresetEditorState::errorText(std::exception_ptr error) {
    QString text = UncaughtErrors::describe(error);
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0) text.remove(at, 11);
    return text;
}

void PresetEditorState::_close(std::optional<PresetEditorResult> result) {
    if (_closed) return;
    _closed = true;
    emit finished(std::move(result));
}

void PresetEditorState::cancel() {
    if (_saving) return;
    if (_recording) CaptureChannel::cancelHotkeyCapture();
    _close(std::nullopt);
}

QCoro::Task<void> PresetEditorState::save() {
    if (_saving || _closed) co_return;
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) {
        _error = QStringLiteral("Give this preset a name");
        emit changed();
        co_return;
    }
    QString label = shortLabel.trimmed();
    if (label.isEmpty()) label = trimmedName.left(6).toUpper();
    _saving = true;
    _error.reset();
    emit changed();
    const QString lang = language.trimmed();
    VoicePreset toStore = _working.copyWith({.name = trimmedName,
                                             .shortLabel = label,
                                             .outputLanguage = lang,
                                             .customOutputLanguage = lang,
                                             .styleInstruction = style});
    const QPointer<PresetEditorState> self(this);
    try {
        QCoro::Task<VoicePreset> saving = _actions.save(std::move(toStore));
        VoicePreset stored = co_await std::move(saving);
        if (!self || _closed) co_return;
        _close(PresetEditorResult{PresetEditorAction::saved, std::move(stored)});
    } catch (...) {
        if (!self || _closed) co_return;
        _saving = false;
        _error = errorText(std::current_exception());
        emit changed();
    }
}

QCoro::Task<void> PresetEditorState::remove() {
    if (!canDelete() || _saving || _closed) co_return;
    _saving = true;
    _error.reset();
    emit changed();
    const QPointer<PresetEditorState> self(this);
    try {
        QCoro::Task<bool> removing = _actions.remove(_working);
        const bool removed = co_await std::move(removing);
        if (!self || _closed) co_return;
        if (removed) {
            _close(PresetEditorResult{PresetEditorAction::deleted, std::nullopt});
            co_return;
        }
        _saving = false;
        emit changed();
    } catch (...) {
        if (!self || _closed) co_return;
        _saving = false;
        _error = errorText(std::current_exception());
        emit changed();
    }
}

QCoro::Task<void> PresetEditorState::recordShortcut() {
    if (!stored() || _recording || _saving || _closed || !_actions.recordShortcut) co_return;
    _recording = true;
    _error.reset();
    emit changed();
    const QPointer<PresetEditorState> self(this);
    const QString id = _working.id;
    try {
        QCoro::Task<void> recording = _actions.recordShortcut(id);
        co_await std::move(recording);
        if (!self || _closed) co_return;
        _recording = false;
        _shortcutOverride = _actions.shortcutLabel ? _actions.shortcutLabel(id) : QStringLiteral("None");
        emit changed();
    } catch (...) {
        if (!self || _closed) co_return;
        _recording = false;
        _error = errorText(std::current_exception());
        emit changed();
    }
}

QCoro::Task<void> PresetEditorState::clearShortcut() {
    if (!stored() || _recording || _saving || _closed || !_actions.clearShortcut) co_return;
    const QPointer<PresetEditorState> self(this);
    const QString id = _working.id;
    QCoro::Task<void> clearing = _actions.clearShortcut(id);
    co_await std::move(clearing);
    if (!self || _closed) co_return;
    _shortcutOverride = QStringLiteral("None");
    emit changed();
}

}  // namespace tamvo
