#include "screens/settings/rewrite_page.h"

#include "screens/rewrite/widgets/macro_editor_dialog.h"
#include "screens/rewrite/widgets/macro_list.h"
#include "screens/settings/rewrite_state.h"
#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/desk_zone.h"
#include "widgets/desk/quiet_button.h"
#include "widgets/desk/tap_surface.h"
#include "widgets/hotkeys/hotkey_bindings_model.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QCoro::Task<std::optional<MacroEditorResult>> openMacroEditor(QPointer<QWidget> context, RewriteMacro macro,
                                                             MacroEditorActions actions) {
    if (!context) co_return std::nullopt;
    QWidget* parent = context;
    std::optional<MacroEditorResult> result = co_await showMacroEditorDialog(parent, std::move(macro), std::move(actions));
    co_return result;
}

QLabel* mutedText(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    return label;
}

}  // namespace

RewritePage::RewritePage(SessionController* session, SettingsStatusSetter status, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rewritePage"));
    const QPointer<QWidget> self(this);
    _state = new RewriteState(
        session, std::move(status),
        [self](RewriteMacro macro, MacroEditorActions actions) {
            return openMacroEditor(self, std::move(macro), std::move(actions));
        },
        [self](QString name) { return confirmDeleteSettingsItemOver(self, std::move(name)); }, this);
    _column = settingsScrollColumn(this);
    _standIn = std::make_unique<SettingsStandInSlot>(_column, QStringLiteral("rewrite"), settingsRetry(_state));
    _column->addStretch(1);
    connect(_state, &RewriteState::changed, this, &RewritePage::rebuild);
    rebuild();
    startSettingsAction(_state->load());
}

RewritePage::~RewritePage() { _state->dispose(); }

void RewritePage::rebuild() {
    QVBoxLayout* column = renewSettingsContent(_content);
    const QPointer<RewriteState> state = _state;
    const bool busy = _state->busy();

    auto* create = new QuietButton(QStringLiteral("New macro"));
    create->setObjectName(QStringLiteral("rewriteNewMacro"));
    create->setEnabled(!busy);
    connect(create, &QuietButton::clicked, this, [state] {
        if (state) startSettingsAction(state->openEditor(RewriteMacro{}));
    }, Qt::QueuedConnection);
    column->addWidget(new SettingsPageHeader(
        QStringLiteral("Rewrite"),
        QStringLiteral("Improve rewrites selected text on this computer. Enable Improve, set its shortcut, and manage macros."),
        create));
    _column->insertWidget(0, _content);
    // Without what the pane reads, its stand-in takes the place of every control below.
    if (!_standIn->update(_state->loadStatus())) return;

    auto* startBody = new QWidget;
    auto* start = new QVBoxLayout(startBody);
    start->setContentsMargins(16, 14, 16, 14);
    auto* heading = new QLabel(QStringLiteral("Start Improve"));
    heading->setFont(Canvas::sansFont({.fontSize = 15, .fontWeight = 700}).font);
    start->addWidget(heading);
    auto* description = mutedText(_state->startDescription());
    description->setObjectName(QStringLiteral("rewriteStartDescription"));
    start->addWidget(description);
    auto* enabledRow = new QHBoxLayout;
    auto* enabledLabel = new QLabel(QStringLiteral("Rewrite enabled"));
    enabledLabel->setFont(Canvas::sansFont({.fontSize = 13.5, .fontWeight = 600}).font);
    enabledRow->addWidget(enabledLabel, 1);
    auto* toggle = new SettingsSwitch(_state->rewriteEnabled());
    toggle->setAccessibleName(QStringLiteral("Rewrite enabled"));
    toggle->setEnabled(!busy);
    connect(toggle, &SettingsSwitch::toggled, this, [state](bool on) {
        if (state) startSettingsAction(state->setRewriteEnabled(on));
    }, Qt::QueuedConnection);
    enabledRow->addWidget(toggle);
    start->addLayout(enabledRow);
    if (_state->rewriteEnabled()) {
        ShortcutRecorderRow::Fields row{
            .label = QStringLiteral("Improve shortcut"),
            .description = QStringLiteral("Default ") + defaultRewriteShortcutLabel() +
                           QStringLiteral(". Record replaces it; Reset restores the default."),
            .chordLabel = _state->improveLabel(),
            .listening = _state->recordingSlot() == kRewriteSlot};
        if (!busy) {
            row.onRecord = [state] { if (state) startSettingsAction(state->recordImprove()); };
            row.onReset = [state] { if (state) startSettingsAction(state->resetImprove()); };
        }
        start->addWidget(new ShortcutRecorderRow(std::move(row)));
    }
    column->addWidget(new AppCard(startBody));

    // Built-in modes: display only; the header opens and closes the tiles.
    auto* modesBody = new QWidget;
    auto* modes = new QVBoxLayout(modesBody);
    modes->setContentsMargins(16, 14, 16, 14);
    auto* modesHeader = new QHBoxLayout;
    auto* modesTexts = new QVBoxLayout;
    auto* modesTitle = new QLabel(QStringLiteral("Built-in modes"));
    modesTitle->setFont(Canvas::sansFont({.fontSize = 15, .fontWeight = 700}).font);
    modesTexts->addWidget(modesTitle);
    modesTexts->addWidget(mutedText(QStringLiteral("These ship with Tamvo and appear on the Improve panel.")));
    modesHeader->addLayout(modesTexts, 1);
    modesHeader->addWidget(new QLabel(_state->modesExpanded() ? QStringLiteral("▴") : QStringLiteral("▾")));
    modes->addLayout(modesHeader);
    if (_state->modesExpanded()) {
        auto* tiles = new QGridLayout;
        int index = 0;
        for (const RewriteState::Mode& mode : RewriteState::builtInModes()) {
            auto* tile = new QWidget;
            tile->setObjectName(QStringLiteral("rewriteMode"));
            auto* texts = new QVBoxLayout(tile);
            auto* label = new QLabel(mode.label);
            label->setFont(Canvas::sansFont({.fontSize = 13, .fontWeight = 600}).font);
            texts->addWidget(label);
            texts->addWidget(mutedText(mode.description));
            tiles->addWidget(tile, index / 3, index % 3);
            ++index;
        }
        modes->addLayout(tiles);
    }
    auto* modesCard = new AppCard(modesBody);
    modesCard->setObjectName(QStringLiteral("rewriteModesCard"));
    modesCard->setTappable(true);
    // It opens and closes the tiles: a screen reader hears which, and by the header's words.
    modesCard->setExpanded(_state->modesExpanded());
    modesCard->setAccessibleName(QStringLiteral("Built-in modes"));
    modesCard->setAccessibleDescription(QStringLiteral("These ship with Tamvo and appear on the Improve panel."));
    connect(modesCard, &AppCard::tapped, this, [state] { if (state) state->toggleModes(); }, Qt::QueuedConnection);
    column->addWidget(modesCard);

    MacroList::Inputs list;
    list.macros = _state->session() ? _state->session()->macros() : std::vector<RewriteMacro>{};
    list.onOpen = [state](RewriteMacro macro) {
        if (state) startSettingsAction(state->openEditor(std::move(macro)));
    };
    list.onCreate = [state] {
        if (state) startSettingsAction(state->openEditor(RewriteMacro{}));
    };
    list.shortcutLabel = [state](const RewriteMacro& macro) {
        return state ? state->macroShortcutLabel(macro.id) : QStringLiteral("None");
    };
    list.busy = busy;
    list.hint = QStringLiteral("Open a row to edit the instruction and its shortcut. Shortcuts stay on this computer.");
    column->addWidget(new DeskZone(new MacroList(std::move(list))));
}

}  // namespace tamvo
