#include "screens/dictate/widgets/preset_editor_dialog.h"

#include "theme/canvas.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/desk_switch.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/item_editor_parts.h"

#include <QCheckBox>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(Canvas::sansFont({.fontSize = 12, .fontWeight = 600}).font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    return label;
}

}  // namespace

PresetEditorDialog::PresetEditorDialog(VoicePreset preset, PresetEditorActions actions, QWidget* parent)
    : QDialog(parent), _state(new PresetEditorState(std::move(preset), std::move(actions), this)) {
    setObjectName(QStringLiteral("presetEditor"));
    setModal(true);
    setMaximumSize(520, 720);
    resize(520, 680);
    _column = new QVBoxLayout(this);
    connect(_state, &PresetEditorState::changed, this, &PresetEditorDialog::rebuild);
    connect(_state, &PresetEditorState::finished, this, [this](std::optional<PresetEditorResult> result) {
        _result = std::move(result);
        done(_result ? QDialog::Accepted : QDialog::Rejected);
    });
    rebuild();
}

void PresetEditorDialog::reject() {
    // Esc and the window's close: the same as Cancel, never while saving.
    if (_state->saving()) return;
    _state->cancel();
}

void PresetEditorDialog::rebuild() {
    if (_content) {
        _content->hide();
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    _content = new QWidget(this);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    const VoicePreset& working = _state->working();
    const QPointer<PresetEditorState> state = _state;

    column->addLayout(itemEditorTitleRow(this, _state, _state->title(), QStringLiteral("presetEditorTitle")));
    if (working.slot) column->addWidget(caption(QStringLiteral("List order ") + QString::number(*working.slot) +
                                                QStringLiteral(" (drag the list to change)")));

    auto* form = new QWidget;
    auto* fields = new QVBoxLayout(form);
    if (_state->error()) fields->addWidget(new DeskMessage(*_state->error(), true));
    auto* names = new QHBoxLayout;
    auto* name = new DeskField(QString(), QStringLiteral("Name"));
    name->setObjectName(QStringLiteral("presetName"));
    name->setText(_state->name);
    connect(name, &DeskField::textChanged, this, [state](const QString& t) { if (state) state->name = t; });
    auto* shortLabel = new DeskField(QStringLiteral("CLEAN"), QStringLiteral("Short label"));
    shortLabel->setText(_state->shortLabel);
    shortLabel->setMaximumWidth(140);
    connect(shortLabel, &DeskField::textChanged, this, [state](const QString& t) { if (state) state->shortLabel = t; });
    names->addWidget(name, 1);
    names->addWidget(shortLabel);
    fields->addLayout(names);

    fields->addWidget(caption(QStringLiteral("After I speak")));
    auto* intents = new QHBoxLayout;
    auto* intentChoice = new ChoiceGroup(form);
    const bool compose = working.intent == QLatin1String("compose");
    for (const auto& [label, intent, selected] :
         {std::tuple{QStringLiteral("Paste what I said"), QStringLiteral("paste"), !compose},
          std::tuple{QStringLiteral("Write from my request"), QStringLiteral("compose"), compose}}) {
        auto* pill = new DeskChoice(label, selected);
        intentChoice->add(pill);
        connect(pill, &DeskChoice::clicked, this, [state, intent = intent] { if (state) state->setIntent(intent); },
                Qt::QueuedConnection);
        intents->addWidget(pill);
    }
    intents->addStretch(1);
    fields->addLayout(intents);

    fields->addWidget(caption(QStringLiteral("Cleanup")));
    auto* levels = new QHBoxLayout;
    auto* levelChoice = new ChoiceGroup(form);
    for (const PresetEditorState::CleanupLevel& level : PresetEditorState::cleanupLevels()) {
        auto* pill = new DeskChoice(level.label, working.cleanupLevel == level.key);
        levelChoice->add(pill);
        connect(pill, &DeskChoice::clicked, this, [state, key = level.key] { if (state) state->setCleanupLevel(key); },
                Qt::QueuedConnection);
        levels->addWidget(pill);
    }
    levels->addStretch(1);
    fields->addLayout(levels);
    fields->addWidget(caption(_state->cleanupDescription()));

    // "Translate" with a switch, as the desk's other on/off settings.
    auto* translateRow = new QHBoxLayout;
    auto* translateLabel = new QLabel(QStringLiteral("Translate"));
    translateLabel->setObjectName(QStringLiteral("presetTranslateLabel"));
    translateRow->addWidget(translateLabel);
    translateRow->addStretch(1);
    auto* translate = new DeskSwitch(working.outputMode == QLatin1String("translate"));
    translate->setObjectName(QStringLiteral("presetTranslate"));
    translate->setAccessibleName(QStringLiteral("Translate"));
    translateLabel->setBuddy(translate);
    connect(translate, &DeskSwitch::toggled, this, [state](bool on) { if (state) state->setTranslate(on); },
            Qt::QueuedConnection);
    translateRow->addWidget(translate);
    fields->addLayout(translateRow);
    if (working.outputMode == QLatin1String("translate")) {
        auto* language = new DeskField(QStringLiteral("English, العربية, …"), QStringLiteral("Into this language"));
        language->setText(_state->language);
        connect(language, &DeskField::textChanged, this, [state](const QString& t) { if (state) state->language = t; });
        fields->addWidget(language);
    }
    auto* style = new DeskField(QStringLiteral("Leave empty to follow cleanup only. Add notes if this preset should sound a "
                                               "certain way - \"don't change meaning\", \"keep it terse\", …"),
                                QStringLiteral("Extra instructions"), 4);
    style->setText(_state->style);
    connect(style, &DeskField::textChanged, this, [state](const QString& t) { if (state) state->style = t; });
    fields->addWidget(style);

    fields->addWidget(itemEditorShortcutRow(
        _state,
        {.label = QStringLiteral("Preset shortcut"),
         .description = QStringLiteral(
             "Starts Dictate with this preset for one take. Any key, modifier chord, or double-tap. Esc cancels."),
         .unsavedDescription = QStringLiteral("Save this preset first, then record a shortcut.")}));
    column->addWidget(itemEditorScroll(form), 1);
    column->addLayout(itemEditorButtons(this, _state, QStringLiteral("Save preset"), QStringLiteral("preset")));
    _column->addWidget(_content);
}

QCoro::Task<std::optional<PresetEditorResult>> showPresetEditorDialog(QWidget* context, VoicePreset preset,
                                                                     PresetEditorActions actions) {
    QPointer<PresetEditorDialog> dialog = new PresetEditorDialog(std::move(preset), std::move(actions), context);
    PresetEditorDialog* shown = dialog;
    shown->open();
    co_await qCoro(shown, &QDialog::finished);
    if (!dialog) co_return std::nullopt;
    std::optional<PresetEditorResult> result = dialog->result();
    dialog->deleteLater();
    co_return result;
}

}  // namespace tamvo
