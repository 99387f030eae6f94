#include "screens/boards/task_date_strip.h"

#include "screens/boards/board_kit.h"
#include "theme/canvas.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/quiet_button.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamvo {

namespace {

// The overdue pill: danger text on a light danger tint, or filled with danger when chosen.
class OverduePill : public PillButton {
public:
    explicit OverduePill(QWidget* parent = nullptr) : PillButton(QString(), parent) {
        setIcon(QIcon::fromTheme(QStringLiteral("dialog-warning-symbolic")));
        setCheckable(true);
    }
    void setChosen(bool chosen) {
        _chosen = chosen;
        setChecked(chosen);
        update();
    }
    bool chosen() const { return _chosen; }
    Look look() const override {
        Look l;
        l.fill = _chosen ? boardkit::colour(Canvas::danger) : boardkit::colour(Canvas::danger, 0.1);
        l.text = _chosen ? QColor(Qt::white) : boardkit::colour(Canvas::danger);
        l.font = Canvas::sansFont({.fontSize = 13, .fontWeight = 600}).font;
        return l;
    }

protected:
    void nextCheckState() override {}
    int pillMinimumHeight() const override { return 32; }
    int horizontalPadding() const override { return 14; }

private:
    bool _chosen = false;
};

}  // namespace

DayCard::DayCard(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(72);
    setCheckable(true);
}

QString DayCard::weekdayLine() const {
    return _info.isToday ? QStringLiteral("TODAY") : _info.weekdayLabel.toUpper();
}

void DayCard::setDay(const DayInfo& info, bool selected) {
    _info = info;
    _selected = selected;
    setChecked(selected);
    setAccessibleName(weekdayLine() + u' ' + QString::number(info.dayOfMonth));
    setAccessibleDescription(info.taskCount == 1   ? QStringLiteral("1 task")
                             : info.taskCount > 1 ? QStringLiteral("%1 tasks").arg(info.taskCount)
                                                  : QString());
    update();
}

QSize DayCard::sizeHint() const {
    return {72, 72};
}

void DayCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = boardkit::colour(Canvas::line, 0.6);
    QColor border = boardkit::colour(Canvas::hairline);
    QColor text = boardkit::colour(Canvas::ink);
    QColor weekday = boardkit::colour(Canvas::muted);
    if (_selected) {
        fill = boardkit::colour(Canvas::accent);
        border = fill;
        text = weekday = boardkit::colour(Canvas::card);
    } else if (_info.isToday) {
        fill = boardkit::colour(Canvas::accent, 0.1);
        border = boardkit::colour(Canvas::accent, 0.4);
        weekday = boardkit::colour(Canvas::accent);
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 12, 12);

    QFont small = Canvas::sansFont({.fontSize = 10, .fontWeight = 700}).font;
    p.setFont(small);
    p.setPen(weekday);
    p.drawText(QRectF(0, 8, width(), 16), Qt::AlignHCenter | Qt::AlignVCenter, weekdayLine());
    p.setFont(Canvas::sansFont({.fontSize = 20, .fontWeight = 700}).font);
    p.setPen(text);
    p.drawText(QRectF(0, 24, width(), 28), Qt::AlignHCenter | Qt::AlignVCenter, QString::number(_info.dayOfMonth));
    if (_info.taskCount > 0) {
        QColor dot = _info.hasOpen ? boardkit::colour(Canvas::accent) : boardkit::colour(Canvas::muted, 0.35);
        if (_selected) dot = boardkit::colour(Canvas::card, _info.hasOpen ? 1.0 : 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QPointF(width() / 2.0, height() - 11.0), 3, 3);
    }
}

TaskDateStrip::TaskDateStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("taskDateStrip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    const struct {
        DateScope scope;
        const char* label;
        const char* name;
    } pills[] = {{DateScope::day, "Today", "stripToday"},
                 {DateScope::all, "All tasks", "stripAll"},
                 {DateScope::upcoming, "Upcoming", "stripUpcoming"},
                 {DateScope::nodate, "No date", "stripNoDate"}};
    for (std::size_t i = 0; i < 4; ++i) {
        auto* pill = new DeskChoice(QString::fromLatin1(pills[i].label), false);
        pill->setObjectName(QString::fromLatin1(pills[i].name));
        const DateScope scope = pills[i].scope;
        connect(pill, &DeskChoice::clicked, this, [this, scope] {
            withModel([&](const TaskDateStripModel& m) { m.tapScopePill(scope); });
        });
        _pills[i] = pill;
        top->addWidget(pill);
    }
    auto* overdue = new OverduePill;
    overdue->setObjectName(QStringLiteral("stripOverdue"));
    connect(overdue, &PillButton::clicked, this, [this] {
        withModel([&](const TaskDateStripModel& m) { m.tapOverdue(); });
    });
    _overdue = overdue;
    top->addWidget(overdue);
    top->addStretch(1);
    _header = boardkit::label(QString(), QStringLiteral("stripHeader"), Canvas::sansFont({.fontSize = 14, .fontWeight = 600}));
    top->addWidget(_header);
    top->addWidget(boardkit::iconButton("go-previous-symbolic", QStringLiteral("‹"), QStringLiteral("Previous week"),
                                        QStringLiteral("stripPreviousWeek"), [this] {
                                            withModel([&](const TaskDateStripModel& m) { m.tapPreviousWeek(); });
                                        }));
    auto* todayChip = new QuietButton(QStringLiteral("Today"), QIcon::fromTheme(QStringLiteral("x-office-calendar-symbolic")));
    todayChip->setObjectName(QStringLiteral("stripTodayChip"));
    // It reads like the scope pill beside it: what each does tells them apart.
    todayChip->setAccessibleDescription(QStringLiteral("Shows this week"));
    _pills[0]->setAccessibleDescription(QStringLiteral("Tasks of the chosen day"));
    connect(todayChip, &QuietButton::clicked, this, [this] {
        withModel([&](const TaskDateStripModel& m) { m.tapTodayChip(); });
    });
    top->addWidget(todayChip);
    top->addWidget(boardkit::iconButton("go-next-symbolic", QStringLiteral("›"), QStringLiteral("Next week"),
                                        QStringLiteral("stripNextWeek"), [this] {
                                            withModel([&](const TaskDateStripModel& m) { m.tapNextWeek(); });
                                        }));
    column->addLayout(top);

    auto* days = new QHBoxLayout;
    days->setSpacing(8);
    for (std::size_t i = 0; i < 7; ++i) {
        auto* card = new DayCard;
        card->setObjectName(QStringLiteral("stripDay%1").arg(i));
        connect(card, &DayCard::clicked, this, [this, card] {
            const DayInfo info = card->info();
            withModel([&](const TaskDateStripModel& m) { m.tapDay(info); });
        });
        _cards[i] = card;
        days->addWidget(card, 1);
    }
    column->addLayout(days);
    // The scopes and the days are two choices, each one Tab stop.
    auto* scopes = new ChoiceGroup(this);
    for (DeskChoice* pill : _pills) scopes->add(pill);
    scopes->add(overdue);
    auto* dayChoice = new ChoiceGroup(this);
    for (DayCard* card : _cards) dayChoice->add(card);
}

TaskDateStrip::~TaskDateStrip() = default;

void TaskDateStrip::withModel(const std::function<void(const TaskDateStripModel&)>& run) const {
    const std::shared_ptr<const TaskDateStripModel> keep = _model;
    if (keep) run(*keep);
}

void TaskDateStrip::setModel(TaskDateStripModel model) {
    _model = std::make_shared<const TaskDateStripModel>(std::move(model));
    const DateScope scopes[] = {DateScope::day, DateScope::all, DateScope::upcoming, DateScope::nodate};
    for (std::size_t i = 0; i < 4; ++i) _pills[i]->setSelected(_model->isPillSelected(scopes[i]));
    auto* overdue = static_cast<OverduePill*>(_overdue);
    overdue->setVisible(_model->showsOverdue());
    overdue->setLabel(_model->overdueLabel());
    overdue->setChosen(_model->inputs().scope == DateScope::overdue);
    _header->setText(_model->headerLabel());
    for (std::size_t i = 0; i < 7; ++i) _cards[i]->setDay(_model->days()[i], _model->isDaySelected(_model->days()[i]));
}

}  // namespace tamvo
