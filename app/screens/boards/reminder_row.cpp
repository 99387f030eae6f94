#include "screens/boards/reminder_row.h"

#include "platform/labels.h"
#include "widgets/desk/text_direction_rule.h"
#include "platform/text_direction.h"
#include "screens/boards/board_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamvo {

ReminderRow::ReminderRow(WorkspaceReminder reminder, ReminderRowState::Actions actions, QTimeZone zone, QWidget* parent)
    : QWidget(parent), _state(new ReminderRowState(std::move(reminder), std::move(actions), std::move(zone), this)) {
    setObjectName(QStringLiteral("reminderRow"));
    setAttribute(Qt::WA_Hover);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    outer->setSpacing(12);

    _status = new QToolButton;
    _status->setObjectName(QStringLiteral("reminderStatus"));
    _status->setAutoRaise(true);
    _status->setCursor(Qt::PointingHandCursor);
    connect(_status, &QToolButton::clicked, this, [this] { _state->toggle(); });
    outer->addWidget(_status, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    _message = boardkit::label(QString(), QStringLiteral("reminderMessage"), Canvas::sansFont({.fontSize = 14, .fontWeight = 600}));
    _message->setWordWrap(true);
    texts->addWidget(_message);
    // The time line follows the message: under a right-to-left message it starts at the right.
    _whenRow = new QWidget;
    auto* whenLine = new QHBoxLayout(_whenRow);
    whenLine->setContentsMargins(0, 0, 0, 0);
    whenLine->setSpacing(6);
    _when = boardkit::label(QString(), QStringLiteral("reminderWhen"), boardkit::muted(12));
    whenLine->addWidget(_when);
    _overdueBadge = boardkit::tag(QStringLiteral("OVERDUE"), boardkit::colour(Canvas::danger), QStringLiteral("reminderOverdue"));
    whenLine->addWidget(_overdueBadge);
    whenLine->addStretch(1);
    texts->addWidget(_whenRow);
    outer->addLayout(texts, 1);

    _snooze = boardkit::iconButton("alarm-symbolic", QStringLiteral("⏰"), QStringLiteral("Snooze"),
                                   QStringLiteral("reminderSnooze"), nullptr);
    auto* menu = new QMenu(_snooze);
    menu->setObjectName(QStringLiteral("reminderSnoozeMenu"));
    for (const auto& choice : ReminderRowState::kSnoozeChoices) {
        QAction* action = menu->addAction(QString::fromLatin1(choice.label));
        const QString value = QString::fromLatin1(choice.value);
        connect(action, &QAction::triggered, this, [this, value] { _state->snoozePreset(value); });
    }
    _snooze->setMenu(menu);
    _snooze->setPopupMode(QToolButton::InstantPopup);
    _delete = boardkit::iconButton("user-trash-symbolic", QStringLiteral("🗑"), QStringLiteral("Delete"),
                                   QStringLiteral("reminderDelete"), [this] { _state->askDelete(); });
    _confirm = new QWidget;
    auto* confirmRow = new QHBoxLayout(_confirm);
    confirmRow->setContentsMargins(0, 0, 0, 0);
    auto* confirmDelete = new QToolButton;
    confirmDelete->setObjectName(QStringLiteral("reminderConfirmDelete"));
    confirmDelete->setText(QStringLiteral("Delete"));
    confirmDelete->setCursor(Qt::PointingHandCursor);
    confirmDelete->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border-radius: 10px; "
                                                "padding: 2px 10px; font-weight: 600; }")
                                     .arg(boardkit::colour(Canvas::danger).name()));
    connect(confirmDelete, &QToolButton::clicked, this, [this] { _state->confirmDelete(); });
    confirmRow->addWidget(confirmDelete);
    confirmRow->addWidget(boardkit::iconButton("window-close-symbolic", QStringLiteral("×"), QStringLiteral("Cancel"),
                                               QStringLiteral("reminderCancelDelete"), [this] { _state->cancelDelete(); }));
    auto* actionsRow = new QHBoxLayout;
    actionsRow->addWidget(_snooze);
    actionsRow->addWidget(_delete);
    actionsRow->addWidget(_confirm);
    outer->addLayout(actionsRow);

    _confirmDelete = confirmDelete;
    connect(_state, &ReminderRowState::changed, this, &ReminderRow::refresh);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        _state->setKeyboard(now && isAncestorOf(now));
    });
    setProperty("focusKey", QStringLiteral("reminder:") + _state->reminder().id);
    setProperty("rovingKey", QStringLiteral("reminder:") + _state->reminder().id);
    refresh();
}

ReminderRow::~ReminderRow() = default;

void ReminderRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    _state->setHovered(true);
}

void ReminderRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _state->setHovered(false);
}

void ReminderRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_state->overdue() ? boardkit::colour(Canvas::danger, 0.35) : boardkit::colour(Canvas::hairline), 1));
    p.setBrush(boardkit::colour(Canvas::card, _state->hovered() ? 1.0 : 0.8));
    p.drawRoundedRect(box, 14, 14);
}

void ReminderRow::refresh() {
    const WorkspaceReminder& r = _state->reminder();
    const bool done = _state->done();
    const bool overdue = _state->overdue();
    _status->setText(done ? QStringLiteral("✔") : overdue ? QStringLiteral("⚠") : QStringLiteral("🔔"));
    _status->setAccessibleName(done ? QStringLiteral("Done") : overdue ? QStringLiteral("Overdue") : QStringLiteral("Pending"));
    Canvas::sansFont({.color = boardkit::colour(overdue && !done ? Canvas::danger : Canvas::accent), .fontSize = 16})
        .applyTo(*_status);
    _message->setText(oneLineDisplay(r.message));
    applyTextDirection(*_message, r.message);
    _whenRow->setLayoutDirection(_message->layoutDirection());
    QFont font = _message->font();
    font.setStrikeOut(done);
    _message->setFont(font);
    QPalette pal = _message->palette();
    pal.setColor(QPalette::WindowText, boardkit::colour(done ? Canvas::muted : Canvas::ink));
    _message->setPalette(pal);
    _when->setText(QStringLiteral("🕒 ") + _state->whenText());
    (overdue ? Canvas::sansFont({.color = boardkit::colour(Canvas::danger), .fontSize = 12, .fontWeight = 600})
             : boardkit::muted(12))
        .applyTo(*_when);
    _overdueBadge->setVisible(overdue);
    // Every button of the row names its reminder.
    for (QWidget* control : std::initializer_list<QWidget*>{_status, _snooze, _delete, _confirmDelete})
        control->setAccessibleDescription(r.message);
    setProperty("rovingText", r.message);
    _snooze->setVisible(_state->showsActions());
    _delete->setVisible(_state->showsActions());
    _confirm->setVisible(_state->confirmingDelete());
    update();
}

}  // namespace tamvo
