#include "screens/settings/dictate_settings_page.h"

#include "screens/dictate/widgets/preset_editor_dialog.h"
#include "screens/dictate/widgets/preset_reorder_list.h"
#include "screens/settings/dictate_settings_state.h"
#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/desk_zone.h"
#include "widgets/desk/quiet_button.h"
#include "widgets/hotkeys/hotkey_bindings_model.h"
#include "widgets/hotkeys/shortcut_recorder.h"
#include "widgets/spoken_language_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QCoro::Task<std::optional<PresetEditorResult>> openPresetEditor(QPointer<QWidget> context, VoicePreset preset,
                                                               PresetEditorActions actions) {
    if (!context) co_return std::nullopt;
    QWidget* parent = context;
    std::optional<PresetEditorResult> result = co_await showPresetEditorDialog(parent, std::move(preset), std::move(actions));
    co_return result;
}

}  // namespace

DictateSettingsPage::DictateSettingsPage(SessionController* session, SettingsStatusSetter status, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("dictateSettingsPage"));
    const QPointer<QWidget> self(this);
    _state = new DictateSettingsState(
        session, std::move(status),
        [self](VoicePreset preset, PresetEditorActions actions) {
            return openPresetEditor(self, std::move(preset), std::move(actions));
        },
        [self](QString name) { return confirmDeleteSettingsItemOver(self, std::move(name)); }, this);
    _column = settingsScrollColumn(this);
    _standIn = std::make_unique<SettingsStandInSlot>(_column, QStringLiteral("dictate"), settingsRetry(_state));
    _column->addStretch(1);
    connect(_state, &DictateSettingsState::changed, this, &DictateSettingsPage::rebuild);
    rebuild();
    startSettingsAction(_state->load());
}

DictateSettingsPage::~DictateSettingsPage() { _state->dispose(); }

void DictateSettingsPage::rebuild() {
    QVBoxLayout* column = renewSettingsContent(_content);
    const QPointer<DictateSettingsState> state = _state;
    const bool busy = _state->busy();
    const auto act = [state](auto make) {
        return [state, make] {
            if (state) startSettingsAction(make(state.data()));
        };
    };

    auto* create = new QuietButton(QStringLiteral("New preset"));
    create->setObjectName(QStringLiteral("dictateNewPreset"));
    create->setEnabled(!busy);
    connect(create, &QuietButton::clicked, this,
            act([](DictateSettingsState* s) { return s->openEditor(DictateSettingsState::newPresetTemplate()); }),
            Qt::QueuedConnection);
    column->addWidget(new SettingsPageHeader(
        QStringLiteral("Dictate"),
        QStringLiteral("How Dictate starts on this computer, spoken language, strip silence, and Voice Presets."), create));
    _column->insertWidget(0, _content);
    // Without what the pane reads, its stand-in takes the place of every control below.
    if (!_standIn->update(_state->loadStatus())) return;

    // Start Dictate.
    auto* startBody = new QWidget;
    auto* start = new QVBoxLayout(startBody);
    start->setContentsMargins(16, 14, 16, 14);
    auto* heading = new QLabel(QStringLiteral("Start Dictate"));
    heading->setFont(Canvas::sansFont({.fontSize = 15, .fontWeight = 700}).font);
    start->addWidget(heading);
    auto* description = new QLabel(_state->startDescription());
    description->setObjectName(QStringLiteral("dictateStartDescription"));
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    start->addWidget(description);
    auto* enabledRow = new QHBoxLayout;
    auto* enabledLabel = new QLabel(QStringLiteral("Dictate enabled"));
    enabledLabel->setFont(Canvas::sansFont({.fontSize = 13.5, .fontWeight = 600}).font);
    enabledRow->addWidget(enabledLabel, 1);
    auto* toggle = new SettingsSwitch(_state->dictateEnabled());
    toggle->setAccessibleName(QStringLiteral("Dictate enabled"));
    toggle->setEnabled(!busy);
    connect(toggle, &SettingsSwitch::toggled, this, [state](bool on) {
        if (state) startSettingsAction(state->setDictateEnabled(on));
    }, Qt::QueuedConnection);
    enabledRow->addWidget(toggle);
    start->addLayout(enabledRow);
    if (_state->dictateEnabled()) {
        ShortcutRecorderRow::Fields row{
            .label = QStringLiteral("Start shortcut"),
            .description = QStringLiteral("One binding only. Default is %1. Recording turns the default off; Reset restores it.")
                               .arg(gestureDoubleTapLabel(QStringLiteral("option"))),
            .chordLabel = startShortcutLabel(_state->snapshot(), kVoiceStartSlot),
            .listening = _state->recordingSlot() == kVoiceStartSlot};
        if (!busy) {
            row.onRecord = act([](DictateSettingsState* s) { return s->recordSlot(kVoiceStartSlot); });
            row.onReset = act([](DictateSettingsState* s) { return s->resetSlot(kVoiceStartSlot); });
        }
        start->addWidget(new ShortcutRecorderRow(std::move(row)));
        if (startUsesDefaultGesture(_state->snapshot(), kVoiceStartSlot)) {
            start->addWidget(new SettingsLabel(QStringLiteral("Default gesture")));
            auto* pills = new QHBoxLayout;
            auto* gestures = new ChoiceGroup(startBody);
            for (const QString& gesture : {QStringLiteral("option"), QStringLiteral("control"), QStringLiteral("command")}) {
                auto* pill = new DeskChoice(gestureDoubleTapLabel(gesture), _state->dictateGesture() == gesture);
                gestures->add(pill);
                pill->setEnabled(!busy);
                connect(pill, &DeskChoice::clicked, this, [state, gesture = gesture] {
                    if (state) startSettingsAction(state->setGesture(gesture));
                }, Qt::QueuedConnection);
                pills->addWidget(pill);
            }
            pills->addStretch(1);
            start->addLayout(pills);
        }
    }
    column->addWidget(new AppCard(startBody));

    // Spoken language and silence.
    const std::optional<Me>& me = _state->session() ? _state->session()->me() : std::nullopt;
    column->addWidget(new SpokenLanguagePicker(
        me ? me->spokenLanguageHint : QString(),
        [state](QString code) {
            if (!state) return;
            nlohmann::ordered_json changes{{"spokenLanguageHint", code.toStdString()}};
            startSettingsAction(state->saveMe(std::move(changes)));
        },
        !busy));
    auto* strip = new SettingsSwitch(!me || me->stripSilence);
    strip->setObjectName(QStringLiteral("stripSilence"));
    strip->setEnabled(!busy);
    connect(strip, &SettingsSwitch::toggled, this, [state](bool on) {
        if (!state) return;
        nlohmann::ordered_json changes{{"stripSilence", on}};
        startSettingsAction(state->saveMe(std::move(changes)));
    }, Qt::QueuedConnection);
    column->addWidget(new SettingsPrefRow(QStringLiteral("Strip silence"),
                                          QStringLiteral("Cut long quiet gaps before send. Quiet words are still boosted."), strip));

    // Presets.
    PresetReorderList::Inputs list;
    list.presets = _state->session() ? _state->session()->presets() : std::vector<VoicePreset>{};
    list.activeId = me ? me->activeVoicePresetId : std::nullopt;
    list.onReorder = [state](std::vector<VoicePreset> ordered) {
        if (state) startSettingsAction(state->reorderPresets(std::move(ordered)));
    };
    list.onOpen = [state](VoicePreset preset) {
        if (state) startSettingsAction(state->openEditor(std::move(preset)));
    };
    list.onUse = [state](QString id) {
        if (!state) return;
        nlohmann::ordered_json changes{{"activeVoicePresetId", id.toStdString()}};
        startSettingsAction(state->saveMe(std::move(changes)));
    };
    list.onCreate = [state] {
        if (state) startSettingsAction(state->openEditor(DictateSettingsState::newPresetTemplate()));
    };
    list.shortcutLabel = [state](const VoicePreset& preset) {
        return state ? state->presetShortcutLabel(preset.id) : QStringLiteral("None");
    };
    list.busy = busy;
    list.hint = QStringLiteral(
        "Drag to set order. Digit keys and arrows switch during free-talk Dictate. Open a row for the recipe and its preset shortcut.");
    column->addWidget(new DeskZone(new PresetReorderList(std::move(list))));
}

}  // namespace tamvo
