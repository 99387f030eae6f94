#include "screens/settings/memory_page.h"

#include "native/session_controller.h"
#include "screens/boards/board_failure.h"
#include "screens/settings/memory_state.h"
#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QLabel* textLabel(const QString& text, qreal size, int weight, bool muted, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Canvas::sansFont({.fontSize = size, .fontWeight = weight}).font);
    if (muted) label->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    return label;
}

QVBoxLayout* cardColumn(QWidget* body) {
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    return column;
}

// Replaces the old list (which may be running one of its own queued clicks) with a new one.
QWidget* freshList(QPointer<QWidget>& list, QVBoxLayout* column) {
    if (list) {
        list->hide();
        list->setParent(nullptr);
        list->deleteLater();
    }
    list = new QWidget;
    column->addWidget(list);
    return list;
}

}  // namespace

MemoryPage::MemoryPage(SessionController* session, SettingsStatusSetter status, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("memoryPage"));
    _state = new MemoryState(session ? session->client() : nullptr, std::move(status), {}, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(12);
    _counts = textLabel(QString(), 12, 600, true, nullptr);
    _counts->setObjectName(QStringLiteral("memoryCounts"));
    _counts->setWordWrap(false);
    column->addWidget(new SettingsPageHeader(
        QStringLiteral("Memory"),
        QStringLiteral("What Tamvo keeps about you across bubbles: preferences, constraints, routines, and a short profile. "
                       "Workspace items stay in Tasks and Pages."),
        _counts, this));
    // Until the pane has what the backend stores, a stand-in holds the place of all below.
    _body = std::make_unique<SettingsPaneBody>(column, QStringLiteral("memory"), settingsRetry(_state));
    auto* outer = column;
    column = _body->column();

    auto* profileBody = new QWidget;
    auto* profile = cardColumn(profileBody);
    profile->addWidget(textLabel(QStringLiteral("Profile"), 15, 700, false, profileBody));
    _profile = new DeskField(QStringLiteral("A few sentences Tamvo should know about you."), QStringLiteral("About you"), 4,
                             profileBody);
    _conditions = new DeskField(QStringLiteral("One per line. Hours, family, location that change slowly."),
                                QStringLiteral("Standing conditions"), 3, profileBody);
    _save = new PrimaryButton(QStringLiteral("Save profile"), profileBody);
    _save->setObjectName(QStringLiteral("memorySaveProfile"));
    profile->addWidget(_profile);
    profile->addWidget(_conditions);
    profile->addWidget(_save, 0, Qt::AlignLeft);
    column->addWidget(new AppCard(profileBody, this));

    auto* factsBody = new QWidget;
    _factsColumn = cardColumn(factsBody);
    _factsColumn->addWidget(textLabel(QStringLiteral("Things Tamvo remembers"), 15, 700, false, factsBody));
    _factsColumn->addWidget(textLabel(QStringLiteral("Forget does not delete Tasks or Pages."), 12, 400, true, factsBody));
    column->addWidget(new AppCard(factsBody, this));

    auto* scenariosBody = new QWidget;
    _scenariosColumn = cardColumn(scenariosBody);
    _scenariosColumn->addWidget(textLabel(QStringLiteral("Scenarios"), 15, 700, false, scenariosBody));
    column->addWidget(new AppCard(scenariosBody, this));

    auto* actionsBody = new QWidget;
    auto* actions = new QHBoxLayout(actionsBody);
    actions->setContentsMargins(16, 12, 16, 12);
    _export = new QuietButton(QStringLiteral("Export JSON"), actionsBody);
    _export->setObjectName(QStringLiteral("memoryExport"));
    _wipe = new QuietButton(QStringLiteral("Clear memory"), actionsBody);
    _wipe->setObjectName(QStringLiteral("memoryWipe"));
    actions->addWidget(_export);
    actions->addStretch(1);
    actions->addWidget(_wipe);
    column->addWidget(new AppCard(actionsBody, this));
    outer->addStretch(1);

    connect(_profile, &DeskField::textChanged, this, [this](const QString& text) { _state->setProfileText(text); });
    connect(_conditions, &DeskField::textChanged, this, [this](const QString& text) { _state->setConditionsText(text); });
    connect(_save, &PrimaryButton::clicked, this, [this] { startSettingsAction(_state->saveProfile()); });
    connect(_export, &QuietButton::clicked, this, [this] { startSettingsAction(_state->exportMemory()); });
    connect(_wipe, &QuietButton::clicked, this, [this] { startSettingsAction(_state->wipe()); });
    connect(_state, &MemoryState::changed, this, &MemoryPage::refresh);
    reloadOnSyncRecovery(this, [state = QPointer<MemoryState>(_state)] {
        if (state) state->reloadAfterFailure();
    });
    refresh();
    startSettingsAction(_state->load());
}

MemoryPage::~MemoryPage() { _state->dispose(); }

void MemoryPage::refresh() {
    const bool busy = _state->busy();
    const SettingsLoad& load = _state->loadStatus();
    _body->update(load);
    _counts->setVisible(load.showsData());
    _counts->setText(_state->countsText());
    if (_profile->text() != _state->profileText()) _profile->setText(_state->profileText());
    if (_conditions->text() != _state->conditionsText()) _conditions->setText(_state->conditionsText());
    _save->setText(busy ? QStringLiteral("Saving…") : QStringLiteral("Save profile"));
    _save->setEnabled(!busy && load.showsData());
    _export->setEnabled(!busy);
    _wipe->setText(_state->wipeArmed() ? QStringLiteral("Confirm clear memory") : QStringLiteral("Clear memory"));
    _wipe->setEnabled(!busy && load.showsData());
    factsList();
    scenariosList();
}

QWidget* MemoryPage::factsList() {
    QWidget* list = freshList(_facts, _factsColumn);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    const bool busy = _state->busy();
    if (_state->facts().empty())
        rows->addWidget(textLabel(QStringLiteral("Nothing stored yet. Speak with Tamvo, or write a profile above."), 13, 400,
                                  true, list));
    for (const MemoryAtom& atom : _state->facts()) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("memoryFact"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout;
        texts->addWidget(textLabel(atom.valueText, 13.5, 500, false, row));
        texts->addWidget(textLabel(MemoryState::memoryTopic(atom) + QStringLiteral(" · ") + MemoryState::originLabel(atom.origin),
                                   11.5, 400, true, row));
        line->addLayout(texts, 1);
        auto* keep = new QuietButton(QStringLiteral("Keep spelling"), row);
        keep->setEnabled(!busy && !MemoryState::spellingFromMemory(atom.valueText).isEmpty());
        auto* forget = new QuietButton(QStringLiteral("Forget"), row);
        forget->setEnabled(!busy);
        connect(keep, &QuietButton::clicked, this, [this, atom] { startSettingsAction(_state->keepSpelling(atom)); },
                Qt::QueuedConnection);
        connect(forget, &QuietButton::clicked, this, [this, id = atom.id] { startSettingsAction(_state->forgetAtom(id)); },
                Qt::QueuedConnection);
        line->addWidget(keep);
        line->addWidget(forget);
        rows->addWidget(row);
    }
    return list;
}

QWidget* MemoryPage::scenariosList() {
    QWidget* list = freshList(_scenarios, _scenariosColumn);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    if (_state->scenarios().empty())
        rows->addWidget(textLabel(QStringLiteral("No working-context blocks yet."), 13, 400, true, list));
    for (const MemoryScenario& scenario : _state->scenarios()) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("memoryScenario"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout;
        texts->addWidget(textLabel(scenario.title, 13.5, 600, false, row));
        texts->addWidget(textLabel(scenario.body, 12, 400, true, row));
        line->addLayout(texts, 1);
        auto* forget = new QuietButton(QStringLiteral("Forget"), row);
        forget->setEnabled(!_state->busy());
        connect(forget, &QuietButton::clicked, this,
                [this, id = scenario.id] { startSettingsAction(_state->forgetScenario(id)); }, Qt::QueuedConnection);
        line->addWidget(forget);
        rows->addWidget(row);
    }
    return list;
}

}  // namespace tamvo
