#include "screens/dictate/widgets/preset_editor_dialog.h"

#include "platform/uncaught_errors.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <QCheckBox>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(Canvas::sansFont({.fontSize = 12, .fontWeight = 600}).font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    return label;
}

// Runs one of the editor's operations to its end; a failure that escapes it goes to the
// uncaught-error handler.
QCoro::Task<void> reportingEditorFailures(QCoro::Task<void> action) {
    try {
        co_await std::move(action);
    } catch (...) {
        UncaughtErrors::report(std::current_exception());
    }
}

void runEditorAction(QCoro::Task<void> action) { reportingEditorFailures(std::move(action)); }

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
    const bool saving = _state->saving();
    const QPointer<PresetEditorState> state = _state;

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(_state->title());
    title->setObjectName(QStringLiteral("presetEditorTitle"));
    title->setFont(Canvas::sansFont({.fontSize = 17, .fontWeight = 700}).font);
    titleRow->addWidget(title, 1);
    auto* close = new QuietButton(QStringLiteral("×"), QIcon(), true);
    close->setToolTip(QStringLiteral("Close"));
    close->setEnabled(!saving);
    connect(close, &QuietButton::clicked, this, [state] { if (state) state->cancel(); }, Qt::QueuedConnection);
    titleRow->addWidget(close);
    column->addLayout(titleRow);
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
    const bool compose = working.intent == QLatin1String("compose");
    for (const auto& [label, intent, selected] :
         {std::tuple{QStringLiteral("Paste what I said"), QStringLiteral("paste"), !compose},
          std::tuple{QStringLiteral("Write from my request"), QStringLiteral("compose"), compose}}) {
        auto* pill = new DeskChoice(label, selected);
        connect(pill, &DeskChoice::clicked, this, [state, intent = intent] { if (state) state->setIntent(intent); },
                Qt::QueuedConnection);
        intents->addWidget(pill);
    }
    intents->addStretch(1);
    fields->addLayout(intents);

    fields->addWidget(caption(QStringLiteral("Cleanup")));
    auto* levels = new QHBoxLayout;
    for (const PresetEditorState::CleanupLevel& level : PresetEditorState::cleanupLevels()) {
        auto* pill = new DeskChoice(level.label, working.cleanupLevel == level.key);
        connect(pill, &DeskChoice::clicked, this, [state, key = level.key] { if (state) state->setCleanupLevel(key); },
                Qt::QueuedConnection);
        levels->addWidget(pill);
    }
    levels->addStretch(1);
    fields->addLayout(levels);
    fields->addWidget(caption(_state->cleanupDescription()));

    auto* translate = new QCheckBox(QStringLiteral("Translate"));
    translate->setChecked(working.outputMode == QLatin1String("translate"));
    connect(translate, &QCheckBox::toggled, this, [state](bool on) { if (state) state->setTranslate(on); },
            Qt::QueuedConnection);
    fields->addWidget(translate);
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

    ShortcutRecorderRow::Fields shortcut{.label = QStringLiteral("Preset shortcut"),
                                         .chordLabel = _state->shortcutLabel(),
                                         .listening = _state->recording()};
    if (_state->stored()) {
        shortcut.description = QStringLiteral(
            "Starts Dictate with this preset for one take. Any key, modifier chord, or double-tap. Esc cancels.");
        if (!saving) shortcut.onRecord = [state] { if (state) runEditorAction(state->recordShortcut()); };
        if (!saving && !_state->recording())
            shortcut.onClear = [state] { if (state) runEditorAction(state->clearShortcut()); };
    } else {
        shortcut.description = QStringLiteral("Save this preset first, then record a shortcut.");
    }
    fields->addWidget(new ShortcutRecorderRow(std::move(shortcut)));
    auto* scroll = new QScrollArea;
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    auto* save = new PrimaryButton(saving ? QStringLiteral("Saving…") : QStringLiteral("Save preset"));
    save->setObjectName(QStringLiteral("presetSave"));
    save->setEnabled(!saving);
    connect(save, &PrimaryButton::clicked, this, [state] { if (state) runEditorAction(state->save()); }, Qt::QueuedConnection);
    auto* cancel = new QuietButton(QStringLiteral("Cancel"));
    cancel->setEnabled(!saving);
    connect(cancel, &QuietButton::clicked, this, [state] { if (state) state->cancel(); }, Qt::QueuedConnection);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    if (_state->canDelete()) {
        auto* remove = new QuietButton(QStringLiteral("Delete"), QIcon(), true);
        remove->setObjectName(QStringLiteral("presetDelete"));
        remove->setEnabled(!saving);
        connect(remove, &QuietButton::clicked, this, [state] { if (state) runEditorAction(state->remove()); },
                Qt::QueuedConnection);
        buttons->addWidget(remove);
    }
    column->addLayout(buttons);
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
