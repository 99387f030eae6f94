#include "screens/settings/shortcuts_page.h"

#include "api/models/account_models.h"
#include "native/hotkey_bindings.h"
#include "native/session_controller.h"
#include "screens/settings/shortcuts_state.h"
#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/hotkeys/hotkey_bindings_model.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

using uiengine::EncodableMap;

namespace {


// A card with a bold title over its rows.
QWidget* sectionCard(const QString& title, const QList<QWidget*>& rows) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto* heading = new QLabel(title, body);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setFont(Canvas::sansFont({.fontSize = 15, .fontWeight = 700}).font);
    column->addWidget(heading);
    for (QWidget* row : rows) {
        row->setParent(body);
        column->addWidget(row);
    }
    auto* card = new AppCard(body);
    card->setObjectName(QStringLiteral("section_") + title);
    return card;
}

// The label taking the free width, a switch at the right; flipping it runs `onChanged` later.
QWidget* toggleRow(const QString& label, bool value, std::function<void(bool)> onChanged) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("toggle_") + label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label, row);
    text->setFont(Canvas::sansFont({.fontSize = 13.5, .fontWeight = 600}).font);
    layout->addWidget(text, 1);
    auto* toggle = new SettingsSwitch(value, row);
    toggle->setAccessibleName(label);
    QObject::connect(toggle, &SettingsSwitch::toggled, row, std::move(onChanged), Qt::QueuedConnection);
    layout->addWidget(toggle);
    return row;
}

QWidget* smallHeading(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("smallHeading"));
    label->setFont(Canvas::sansFont({.fontSize = 12, .fontWeight = 600}).font);
    return label;
}

}  // namespace

ShortcutsPage::ShortcutsPage(SessionController* session, SettingsStatusSetter status, QWidget* parent)
    : QWidget(parent), _state(new ShortcutsState(session, std::move(status), this)) {
    setObjectName(QStringLiteral("shortcutsPage"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(8, 8, 8, 8);
    _column->setSpacing(12);
    _column->addWidget(new SettingsPageHeader(
        QStringLiteral("Shortcuts"),
        QStringLiteral("One binding per action. Defaults are double-tap modifiers and cannot share the same key. Record "
                       "accepts plain keys, modifier chords, double-taps, and two-key combos. Reset restores the default."),
        nullptr, this));
    _standIn = std::make_unique<SettingsStandInSlot>(_column, QStringLiteral("shortcuts"), settingsRetry(_state));
    connect(_state, &ShortcutsState::changed, this, &ShortcutsPage::rebuild);
    rebuild();
    startSettingsAction(_state->load());
}

ShortcutsPage::~ShortcutsPage() { _state->dispose(); }

void ShortcutsPage::rebuild() {
    // A row's own queued action may be running: the old rows go later, out of the page now.
    QVBoxLayout* column = renewSettingsContent(_content, this);
    _column->addWidget(_content, 1);
    // Without the document and the session's lists, the stand-in takes the place of the cards.
    if (!_standIn->update(_state->loadStatus())) return;
    column->addWidget(dictateCard());
    column->addWidget(rewriteCard());
    column->addWidget(assistantCard());
    column->addStretch(1);
}

namespace {

// The Record action of a row, or none while any slot records.
std::function<void()> recordAction(ShortcutsState* state, QString slot, std::optional<QString> presetId,
                                   std::optional<QString> macroId) {
    if (state->recordingSlot()) return {};
    return [state = QPointer<ShortcutsState>(state), slot, presetId, macroId] {
        if (state) startSettingsAction(state->recordSlot(slot, presetId, macroId));
    };
}

std::function<void()> resetAction(ShortcutsState* state, QString slot, std::optional<QString> presetId,
                                  std::optional<QString> macroId) {
    return [state = QPointer<ShortcutsState>(state), slot, presetId, macroId] {
        if (state) startSettingsAction(state->resetSlot(slot, presetId, macroId));
    };
}

// The gestures `start` may begin with; `slot` names the shortcut they are for.
QWidget* gesturePills(ShortcutsState* state, const QStringList& gestures, const QString& selected, const QString& start,
                      const QString& slot) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("gesturePills_") + start);
    // The keyboard finds its choice again when the pane is drawn anew.
    row->setProperty("focusKey", QStringLiteral("gestures:") + start);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new ChoiceGroup(row);
    for (const QString& gesture : gestures) {
        const QString name = gestureDoubleTapLabel(gesture);
        auto* pill = new DeskChoice(name, gesture == selected, row);
        // Both starts offer the same gestures: a screen reader says which one this is for.
        pill->setAccessibleDescription(slot);
        group->add(pill);
        QObject::connect(pill, &DeskChoice::clicked, row,
                         [state = QPointer<ShortcutsState>(state), gesture, start] {
                             if (state) startSettingsAction(state->setStartGesture(gesture, start));
                         },
                         Qt::QueuedConnection);
        layout->addWidget(pill);
    }
    layout->addStretch(1);
    return row;
}

}  // namespace

QWidget* ShortcutsPage::dictateCard() {
    ShortcutsState* state = _state;
    const EncodableMap& document = state->document();
    QList<QWidget*> rows;
    rows.append(toggleRow(QStringLiteral("Dictate enabled"), state->dictateEnabled(),
                          [state = QPointer<ShortcutsState>(state)](bool on) {
                              if (state)
                                  startSettingsAction(state->setFlag(QStringLiteral("dictateEnabled"), on,
                                                                     on ? QStringLiteral("Dictate on") : QStringLiteral("Dictate off")));
                          }));
    if (state->dictateEnabled()) {
        rows.append(new ShortcutRecorderRow({.label = QStringLiteral("Start shortcut"),
                                             .description = QStringLiteral("Default %1. Record replaces it; Reset restores the default.")
                                                                 .arg(gestureDoubleTapLabel(QStringLiteral("option"))),
                                             .chordLabel = startShortcutLabel(document, kVoiceStartSlot),
                                             .listening = state->recordingSlot() == kVoiceStartSlot,
                                             .onRecord = recordAction(state, kVoiceStartSlot, std::nullopt, std::nullopt),
                                             .onReset = resetAction(state, kVoiceStartSlot, std::nullopt, std::nullopt)}));
        if (startUsesDefaultGesture(document, kVoiceStartSlot))
            rows.append(gesturePills(state, {QStringLiteral("option"), QStringLiteral("control"), QStringLiteral("command")},
                                     state->dictateGesture(), kDictateStart, QStringLiteral("Start shortcut")));
        const std::vector<VoicePreset> presets = state->session() ? state->session()->presets() : std::vector<VoicePreset>{};
        if (!presets.empty()) {
            rows.append(smallHeading(QStringLiteral("Preset shortcuts")));
            const EncodableMap chords = state->presetChords();
            for (const VoicePreset& preset : presets) {
                rows.append(new ShortcutRecorderRow(
                    {.label = preset.name.isEmpty() ? QStringLiteral("Preset") : preset.name,
                     .chordLabel = hotkeyChordLabel(chords.find(preset.id)),
                     .listening = state->recordingSlot() == QStringLiteral("preset:") + preset.id,
                     .onRecord = recordAction(state, QStringLiteral("presets"), preset.id, std::nullopt),
                     .onReset = resetAction(state, QStringLiteral("presets"), preset.id, std::nullopt)}));
            }
        }
    }
    return sectionCard(QStringLiteral("Dictate"), rows);
}

QWidget* ShortcutsPage::rewriteCard() {
    ShortcutsState* state = _state;
    const EncodableMap& document = state->document();
    QList<QWidget*> rows;
    rows.append(toggleRow(QStringLiteral("Rewrite enabled"), state->rewriteEnabled(),
                          [state = QPointer<ShortcutsState>(state)](bool on) {
                              if (state)
                                  startSettingsAction(state->setFlag(QStringLiteral("rewriteEnabled"), on,
                                                                     on ? QStringLiteral("Rewrite on") : QStringLiteral("Rewrite off")));
                          }));
    if (state->rewriteEnabled()) {
        const uiengine::EncodableValue* rewrite = document.find(kRewriteSlot);
        const QString label = isHotkeyChordSet(rewrite) ? hotkeyChordLabel(rewrite) : defaultRewriteShortcutLabel();
        rows.append(new ShortcutRecorderRow({.label = QStringLiteral("Improve selected text"),
                                             .description = QStringLiteral("Default %1. Reset restores that default.").arg(defaultRewriteShortcutLabel()),
                                             .chordLabel = label,
                                             .listening = state->recordingSlot() == kRewriteSlot,
                                             .onRecord = recordAction(state, kRewriteSlot, std::nullopt, std::nullopt),
                                             .onReset = resetAction(state, kRewriteSlot, std::nullopt, std::nullopt)}));
        const std::vector<RewriteMacro> macros = state->session() ? state->session()->macros() : std::vector<RewriteMacro>{};
        if (!macros.empty()) {
            rows.append(smallHeading(QStringLiteral("Macro shortcuts")));
            const EncodableMap chords = state->macroChords();
            for (const RewriteMacro& macro : macros) {
                rows.append(new ShortcutRecorderRow(
                    {.label = macro.name.isEmpty() ? QStringLiteral("Macro") : macro.name,
                     .chordLabel = hotkeyChordLabel(chords.find(macro.id)),
                     .listening = state->recordingSlot() == QStringLiteral("macro:") + macro.id,
                     .onRecord = recordAction(state, QStringLiteral("macros"), std::nullopt, macro.id),
                     .onReset = resetAction(state, QStringLiteral("macros"), std::nullopt, macro.id)}));
            }
        }
    }
    return sectionCard(QStringLiteral("Rewrite"), rows);
}

QWidget* ShortcutsPage::assistantCard() {
    ShortcutsState* state = _state;
    const EncodableMap& document = state->document();
    QList<QWidget*> rows;
    rows.append(new ShortcutRecorderRow(
        {.label = QStringLiteral("Start Tamvo Assistant"),
         .description = QStringLiteral("Default ") + gestureDoubleTapLabel(defaultAssistantGesture()) +
                        QStringLiteral(". Record replaces it; Reset restores the default. Cannot share Dictate’s gesture."),
         .chordLabel = startShortcutLabel(document, kAgentStartSlot),
         .listening = state->recordingSlot() == kAgentStartSlot,
         .onRecord = recordAction(state, kAgentStartSlot, std::nullopt, std::nullopt),
         .onReset = resetAction(state, kAgentStartSlot, std::nullopt, std::nullopt)}));
    if (startUsesDefaultGesture(document, kAgentStartSlot))
        rows.append(gesturePills(state, {QStringLiteral("command"), QStringLiteral("control"), QStringLiteral("option")},
                                 state->assistantGesture(), kAssistantStart, QStringLiteral("Start Tamvo Assistant")));
    return sectionCard(QStringLiteral("Tamvo Assistant"), rows);
}

}  // namespace tamvo
