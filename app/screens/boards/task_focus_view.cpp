#include "screens/boards/task_focus_view.h"

#include "widgets/desk/text_direction_rule.h"
#include "platform/labels.h"
#include "platform/text_direction.h"
#include "screens/boards/board_kit.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamvo {

namespace {

// Leaving focus mode deletes this view: never inside one of its own clicks.
void later(QObject* context, std::function<void()> run) {
    QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
}

void setDirection(QLabel* label, const QString& text) { applyTextDirection(*label, text); }

}  // namespace

TaskFocusView::TaskFocusView(std::vector<WorkspaceTask> tasks, TaskFocusState::Complete onComplete,
                             std::function<void()> onExit, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("taskFocusView"));
    auto exitLater = [this, onExit] {
        later(this, onExit);
    };
    _state = new TaskFocusState(std::move(tasks), std::move(onComplete), exitLater, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    _empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(_empty);
    QLabel* check = boardkit::label(QStringLiteral("✔"), QStringLiteral("focusDoneGlyph"),
                                    Canvas::sansFont({.color = QColor::fromRgba(Canvas::accent), .fontSize = 48}));
    check->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(check);
    QLabel* heading = boardkit::label(QStringLiteral("All tasks completed!"), QStringLiteral("focusAllDone"),
                                      Canvas::displayFont(24));
    heading->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(heading);
    auto* back = new PrimaryButton(QStringLiteral("Back to tasks"));
    back->setObjectName(QStringLiteral("focusBack"));
    back->setProperty("initialFocus", true);
    connect(back, &PrimaryButton::clicked, this, [exitLater] { exitLater(); });
    emptyColumn->addWidget(back, 0, Qt::AlignCenter);
    outer->addWidget(_empty);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setSpacing(14);
    auto* top = new QHBoxLayout;
    _counter = boardkit::label(QString(), QStringLiteral("focusCounter"),
                               Canvas::sansFont({.color = QColor::fromRgba(Canvas::accent), .fontSize = 11, .fontWeight = 700}));
    top->addWidget(_counter);
    top->addStretch(1);
    _timer = boardkit::label(QString(), QStringLiteral("focusTimer"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    _timer->setFont(mono);
    top->addWidget(_timer);
    top->addWidget(boardkit::iconButton("window-close-symbolic", QStringLiteral("×"), QStringLiteral("Exit focus"),
                                        QStringLiteral("focusExit"), exitLater));
    column->addLayout(top);
    _title = boardkit::label(QString(), QStringLiteral("focusTitle"));
    QFont serif(QStringLiteral("Georgia"));
    serif.setPixelSize(26);
    serif.setWeight(QFont::ExtraBold);
    _title->setFont(serif);
    _title->setWordWrap(true);
    column->addWidget(_title);
    _body = boardkit::label(QString(), QStringLiteral("focusBody"), boardkit::muted(14));
    _body->setWordWrap(true);
    column->addWidget(_body);
    _tags = new QHBoxLayout;
    _tags->setSpacing(6);
    column->addLayout(_tags);
    auto* actions = new QHBoxLayout;
    auto* complete = new PrimaryButton(QStringLiteral("Complete & Next"));
    complete->setObjectName(QStringLiteral("focusComplete"));
    // Where the keyboard goes as focus mode begins.
    complete->setProperty("initialFocus", true);
    connect(complete, &PrimaryButton::clicked, this, [this] { _state->completeCurrent(); });
    auto* skip = new QuietButton(QStringLiteral("Skip for now"));
    skip->setObjectName(QStringLiteral("focusSkip"));
    connect(skip, &QuietButton::clicked, _state, &TaskFocusState::skip);
    actions->addWidget(complete);
    actions->addWidget(skip);
    actions->addStretch(1);
    column->addLayout(actions);
    _complete = complete;
    _error = boardkit::label(QString(), QStringLiteral("focusError"),
                             Canvas::sansFont({.color = QColor::fromRgba(Canvas::danger), .fontSize = 13}));
    _error->setWordWrap(true);
    column->addWidget(_error);
    _card = new AppCard(inner, QMargins(24, 20, 24, 20));
    _card->setObjectName(QStringLiteral("focusCard"));
    _card->setMaximumWidth(620);
    // Centred by stretches rather than by an alignment: laid out in its full width, the card is as
    // tall as its wrapped title needs (an aligned item would get the height of its one-line hint).
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(_card, 100);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);

    connect(_state, &TaskFocusState::changed, this, &TaskFocusView::refresh);
    refresh();
}

TaskFocusView::~TaskFocusView() = default;

void TaskFocusView::refresh() {
    const std::optional<WorkspaceTask> task = _state->current();
    _empty->setVisible(!task);
    _card->setVisible(bool(task));
    if (!task) return;
    _error->setVisible(bool(_state->error()));
    _error->setText(_state->error().value_or(QString()));
    // Disabled while a completion runs, the button gives the keyboard away: it gets it back after.
    if (_state->completing() && _complete->hasFocus()) _completeHadKeyboard = true;
    _complete->setEnabled(!_state->completing());
    if (!_state->completing() && _completeHadKeyboard) {
        _completeHadKeyboard = false;
        if (QWidget* focus = QApplication::focusWidget(); !focus || isAncestorOf(focus)) _complete->setFocus(Qt::OtherFocusReason);
    }
    _counter->setText(_state->counterText());
    _timer->setText(QStringLiteral("⏱ ") + _state->timerText());
    _title->setText(task->title);
    setDirection(_title, task->title);
    _body->setText(task->body);
    _body->setVisible(!task->body.isEmpty());
    setDirection(_body, task->body);
    boardkit::clear(_tags);
    if (task->dueAt)
        _tags->addWidget(boardkit::tag(QStringLiteral("Due ") + formatDayKey(task->dueAt), QColor::fromRgba(Canvas::accent),
                                       QStringLiteral("focusDue")));
    for (const QString& t : task->tags())
        _tags->addWidget(boardkit::label(u'#' + t, QStringLiteral("focusTag"), boardkit::muted(12, 500)));
    _tags->addStretch(1);
}

}  // namespace tamvo
