#include "screens/boards/reminder_navigator.h"

#include "screens/boards/board_kit.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/quiet_button.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>

namespace tamvo {

namespace {

struct Pill {
    TemporalScope scope;
    const char* label;
    const char* name;
};
constexpr Pill kPills[] = {{TemporalScope::yesterday, "Yesterday", "navYesterday"},
                           {TemporalScope::today, "Today", "navToday"},
                           {TemporalScope::tomorrow, "Tomorrow", "navTomorrow"},
                           {TemporalScope::upcoming, "Upcoming", "navUpcoming"},
                           {TemporalScope::all, "All", "navAll"}};

}  // namespace

ReminderNavigator::ReminderNavigator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reminderNavigator"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (std::size_t i = 0; i < 5; ++i) {
        auto* pill = new DeskChoice(QString::fromLatin1(kPills[i].label), false);
        pill->setObjectName(QString::fromLatin1(kPills[i].name));
        if (kPills[i].scope == TemporalScope::upcoming) pill->setIcon(QIcon::fromTheme(QStringLiteral("x-office-calendar-symbolic")));
        const TemporalScope scope = kPills[i].scope;
        connect(pill, &DeskChoice::clicked, this, [this, scope] {
            withModel([&](const ReminderNavigatorModel& m) { m.tapPill(scope); });
        });
        _pills[i] = pill;
        row->addWidget(pill);
    }
    auto* scopes = new ChoiceGroup(this);
    for (DeskChoice* pill : _pills) scopes->add(pill);
    row->addStretch(1);
    row->addWidget(boardkit::iconButton("go-previous-symbolic", QStringLiteral("‹"), QStringLiteral("Previous day"),
                                        QStringLiteral("navPreviousDay"), [this] {
                                            withModel([](const ReminderNavigatorModel& m) { m.tapPreviousDay(); });
                                        }));
    _dayChip = new QuietButton(QString(), QIcon::fromTheme(QStringLiteral("x-office-calendar-symbolic")));
    _dayChip->setObjectName(QStringLiteral("navDayChip"));
    // It reads as the day it shows, which may be the name of a scope pill beside it.
    _dayChip->setAccessibleDescription(QStringLiteral("The day shown; goes back to today"));
    for (DeskChoice* pill : _pills) pill->setAccessibleDescription(QStringLiteral("Reminders to show"));
    connect(_dayChip, &QuietButton::clicked, this, [this] {
        withModel([](const ReminderNavigatorModel& m) { m.tapDayChip(); });
    });
    row->addWidget(_dayChip);
    row->addWidget(boardkit::iconButton("go-next-symbolic", QStringLiteral("›"), QStringLiteral("Next day"),
                                        QStringLiteral("navNextDay"), [this] {
                                            withModel([](const ReminderNavigatorModel& m) { m.tapNextDay(); });
                                        }));
}

ReminderNavigator::~ReminderNavigator() = default;

void ReminderNavigator::withModel(const std::function<void(const ReminderNavigatorModel&)>& run) const {
    const std::shared_ptr<const ReminderNavigatorModel> keep = _model;
    if (keep) run(*keep);
}

void ReminderNavigator::setModel(ReminderNavigatorModel model) {
    _model = std::make_shared<const ReminderNavigatorModel>(std::move(model));
    for (std::size_t i = 0; i < 5; ++i) {
        const int count = _model->count(kPills[i].scope);
        QString label = QString::fromLatin1(kPills[i].label);
        // The count badge follows the text when there is something to count.
        if (count > 0) label += QStringLiteral("  %1").arg(count);
        _pills[i]->setLabel(label);
        _pills[i]->setSelected(_model->isPillSelected(kPills[i].scope));
    }
    _dayChip->setLabel(_model->dayChipLabel());
}

}  // namespace tamvo
