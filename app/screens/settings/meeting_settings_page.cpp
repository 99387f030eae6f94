#include "screens/settings/meeting_settings_page.h"

#include "screens/settings/meeting_settings_state.h"
#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/primary_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

namespace {

// A card: bold title, muted line, then the content.
QVBoxLayout* meetingCard(QVBoxLayout* page, QWidget* owner, const QString& title, const QString& line) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 14, 16, 14);
    auto* heading = new QLabel(title, body);
    heading->setFont(Canvas::sansFont({.fontSize = 15, .fontWeight = 700}).font);
    auto* text = new QLabel(line, body);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    column->addWidget(heading);
    column->addWidget(text);
    page->addWidget(new AppCard(body, owner));
    return column;
}

}  // namespace

MeetingSettingsPage::MeetingSettingsPage(SessionController* session, SettingsStatusSetter status, QWidget* parent)
    : QWidget(parent), _state(new MeetingSettingsState(session, std::move(status), this)) {
    setObjectName(QStringLiteral("meetingSettingsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(12);
    column->addWidget(new SettingsPageHeader(
        QStringLiteral("Meetings"),
        QStringLiteral("Defaults for new Meeting captures. The bubble can still override type and summary language per meeting."),
        nullptr, this));
    // Until the pane has the account's defaults, a stand-in holds the place of its cards.
    _body = std::make_unique<SettingsPaneBody>(column, QStringLiteral("meetingSettings"), settingsRetry(_state));
    auto* outer = column;
    column = _body->column();

    const auto pills = [this](QVBoxLayout* card, const std::vector<std::pair<QString, QString>>& choices,
                              std::vector<std::pair<QString, DeskChoice*>>& into, bool type) {
        auto* row = new QHBoxLayout;
        auto* group = new ChoiceGroup(this);
        for (const auto& [value, label] : choices) {
            auto* pill = new DeskChoice(label, false);
            group->add(pill);
            connect(pill, &DeskChoice::clicked, this, [this, value = value, type] {
                startSettingsAction(type ? _state->chooseMeetingType(value) : _state->chooseSummaryLanguage(value));
            });
            row->addWidget(pill);
            into.emplace_back(value, pill);
        }
        row->addStretch(1);
        card->addLayout(row);
    };
    pills(meetingCard(column, this, QStringLiteral("Default meeting type"),
                      QStringLiteral("Seeds the Meeting bubble when a capture starts.")),
          MeetingSettingsState::meetingTypes(), _typePills, true);
    pills(meetingCard(column, this, QStringLiteral("Summary language"),
                      QStringLiteral("Translate the brief into this language even when the conversation mixed languages.")),
          MeetingSettingsState::summaryLanguages(), _languagePills, false);
    QVBoxLayout* instructions = meetingCard(
        column, this, QStringLiteral("Custom summary instructions"),
        QStringLiteral("Optional guidance for every brief. Example: “Focus on product decisions. Keep action items short.”"));
    _instructions = new DeskField(QStringLiteral("Leave empty for the default brief style."), QStringLiteral("Instructions"), 5);
    _save = new PrimaryButton(QStringLiteral("Save instructions"));
    _save->setObjectName(QStringLiteral("meetingSaveInstructions"));
    instructions->addWidget(_instructions);
    instructions->addWidget(_save, 0, Qt::AlignLeft);
    outer->addStretch(1);

    connect(_instructions, &DeskField::textChanged, this, [this](const QString& text) { _state->setInstructions(text); });
    connect(_save, &PrimaryButton::clicked, this, [this] { startSettingsAction(_state->saveInstructions()); });
    connect(_state, &MeetingSettingsState::changed, this, &MeetingSettingsPage::refresh);
    refresh();
    startSettingsAction(_state->load());
}

MeetingSettingsPage::~MeetingSettingsPage() { _state->dispose(); }

void MeetingSettingsPage::refresh() {
    _body->update(_state->loadStatus());
    const bool disabled = _state->disabled();
    for (const auto& [value, pill] : _typePills) {
        pill->setSelected(value == _state->meetingType());
        pill->setEnabled(!disabled);
    }
    for (const auto& [value, pill] : _languagePills) {
        pill->setSelected(value == _state->summaryLanguage());
        pill->setEnabled(!disabled);
    }
    // An equal text keeps the cursor and the selection.
    if (_instructions->text() != _state->instructions()) _instructions->setText(_state->instructions());
    _save->setText(disabled ? QStringLiteral("Saving…") : QStringLiteral("Save instructions"));
    _save->setEnabled(!disabled);
}

}  // namespace tamvo
