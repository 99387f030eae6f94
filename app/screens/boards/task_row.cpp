#include "screens/boards/task_row.h"

#include "platform/labels.h"
#include "widgets/desk/text_direction_rule.h"
#include "platform/text_direction.h"
#include "screens/boards/board_kit.h"
#include "screens/boards/priority_badge_spec.h"
#include "widgets/desk/pill_label.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <utility>

namespace tamvo {

namespace {

QColor toneColour(PriorityBadgeSpec::Tone tone) {
    switch (tone) {
    case PriorityBadgeSpec::Tone::danger: return boardkit::colour(Canvas::danger);
    case PriorityBadgeSpec::Tone::accent: return boardkit::colour(Canvas::accent);
    case PriorityBadgeSpec::Tone::muted: break;
    }
    return boardkit::colour(Canvas::muted);
}

}  // namespace

TaskCheck::TaskCheck(bool done, bool doing, QWidget* parent)
    : QAbstractButton(parent), _done(done), _doing(doing), _ctrl(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("taskCheck"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(28, 28);
    _ctrl->setDuration(280);
    _ctrl->setStartValue(0.0);
    _ctrl->setEndValue(1.0);
    _ctrl->setEasingCurve(QEasingCurve::OutBack);
    // A check made for a done task shows its mark at full size at once.
    _ctrl->setCurrentTime(done ? _ctrl->duration() : 0);
    connect(_ctrl, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setAccessibleName(done ? QStringLiteral("Done") : doing ? QStringLiteral("In progress") : QStringLiteral("To do"));
}

void TaskCheck::setState(bool done, bool doing) {
    const bool rising = done && !_done;
    _done = done;
    _doing = doing;
    if (rising) {
        _ctrl->stop();
        _ctrl->start();
    } else if (!done) {
        _ctrl->stop();
        _ctrl->setCurrentTime(0);
    }
    setAccessibleName(done ? QStringLiteral("Done") : doing ? QStringLiteral("In progress") : QStringLiteral("To do"));
    update();
}

qreal TaskCheck::markScale() const {
    return _done ? _ctrl->currentValue().toReal() : 0.0;
}

void TaskCheck::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const QPointF c = circle.center();
    if (_done) {
        p.setPen(QPen(boardkit::colour(Canvas::accent), 1));
        p.setBrush(boardkit::colour(Canvas::accent));
        p.drawEllipse(circle);
        const qreal s = markScale();
        p.setPen(QPen(boardkit::colour(Canvas::card), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.translate(c);
        p.scale(s, s);
        p.drawPolyline(QPolygonF({QPointF(-5, 0), QPointF(-1.5, 3.5), QPointF(5, -3.5)}));
    } else if (_doing) {
        p.setPen(QPen(boardkit::colour(Canvas::accent), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        p.setPen(Qt::NoPen);
        p.setBrush(boardkit::colour(Canvas::accent));
        p.drawPie(QRectF(c.x() - 6, c.y() - 6, 12, 12), 90 * 16, -180 * 16);
    } else {
        p.setPen(QPen(boardkit::colour(Canvas::ink, 0.25), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        p.setPen(Qt::NoPen);
        p.setBrush(boardkit::colour(Canvas::ink, 0.35));
        p.drawEllipse(c, 2, 2);
    }
}

TaskRow::TaskRow(WorkspaceTask task, TaskRowState::Actions actions, QTimeZone zone, QWidget* parent)
    : QWidget(parent), _state(new TaskRowState(std::move(task), std::move(actions), std::move(zone), this)) {
    setObjectName(QStringLiteral("taskRow"));
    setAttribute(Qt::WA_Hover);
    // Known across redraws (the keyboard stays on its row when the row moves to another column).
    setProperty("focusKey", QStringLiteral("task:") + _state->task().id);
    setProperty("rovingKey", QStringLiteral("task:") + _state->task().id);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    outer->setSpacing(12);

    const WorkspaceTask& t = _state->task();
    _check = new TaskCheck(_state->done(), _state->doing());
    connect(_check, &TaskCheck::clicked, this, [this] { _state->toggle(); });
    outer->addWidget(_check, 0, Qt::AlignTop);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(4);
    _view = new QWidget;
    auto* viewColumn = new QVBoxLayout(_view);
    viewColumn->setContentsMargins(0, 0, 0, 0);
    viewColumn->setSpacing(4);
    _title = boardkit::label(t.title, QStringLiteral("taskRowTitle"), Canvas::sansFont({.fontSize = 14, .fontWeight = 600}));
    _title->setWordWrap(true);
    viewColumn->addWidget(_title);
    _body = boardkit::label(QString(), QStringLiteral("taskRowBody"), boardkit::muted(12));
    _body->setWordWrap(true);
    viewColumn->addWidget(_body);
    _items = new QHBoxLayout;
    _items->setSpacing(6);
    viewColumn->addLayout(_items);
    middle->addWidget(_view);

    _editor = new QWidget;
    auto* editColumn = new QVBoxLayout(_editor);
    editColumn->setContentsMargins(0, 0, 0, 0);
    editColumn->setSpacing(6);
    _titleField = new QLineEdit;
    _titleField->setObjectName(QStringLiteral("taskRowTitleField"));
    _titleField->setAccessibleName(QStringLiteral("Task title"));
    connect(_titleField, &QLineEdit::textEdited, _state, &TaskRowState::setTitleText);
    _bodyField = new QLineEdit;
    _bodyField->setObjectName(QStringLiteral("taskRowBodyField"));
    _bodyField->setPlaceholderText(QStringLiteral("Notes…"));
    _bodyField->setAccessibleName(QStringLiteral("Task notes"));
    connect(_bodyField, &QLineEdit::textEdited, _state, &TaskRowState::setBodyText);
    editColumn->addWidget(_titleField);
    editColumn->addWidget(_bodyField);
    auto* editButtons = new QHBoxLayout;
    auto* save = new PrimaryButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("taskRowSave"));
    connect(save, &PrimaryButton::clicked, this, [this] { _state->saveEdit(); });
    connect(_titleField, &QLineEdit::returnPressed, this, [this] { _state->saveEdit(); });
    auto* cancel = new QuietButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("taskRowCancel"));
    connect(cancel, &QuietButton::clicked, _state, &TaskRowState::cancelEdit);
    editButtons->addWidget(save);
    editButtons->addWidget(cancel);
    editButtons->addStretch(1);
    editColumn->addLayout(editButtons);
    middle->addWidget(_editor);
    outer->addLayout(middle, 1);

    auto* glyphs = new QHBoxLayout;
    glyphs->setSpacing(2);
    _edit = boardkit::iconButton("document-edit-symbolic", QStringLiteral("✎"), QStringLiteral("Edit"),
                                 QStringLiteral("taskRowEdit"), [this] { _state->startEdit(); });
    _delete = boardkit::iconButton("user-trash-symbolic", QStringLiteral("🗑"), QStringLiteral("Delete"),
                                   QStringLiteral("taskRowDelete"), [this] { _state->askDelete(); });
    glyphs->addWidget(_edit);
    glyphs->addWidget(_delete);
    _confirm = new QWidget;
    _confirm->setObjectName(QStringLiteral("taskRowConfirm"));
    auto* confirmRow = new QHBoxLayout(_confirm);
    confirmRow->setContentsMargins(0, 0, 0, 0);
    confirmRow->setSpacing(4);
    auto* confirmDelete = new QToolButton;
    confirmDelete->setObjectName(QStringLiteral("taskRowConfirmDelete"));
    confirmDelete->setText(QStringLiteral("Delete"));
    confirmDelete->setCursor(Qt::PointingHandCursor);
    confirmDelete->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border-radius: 10px; "
                                                "padding: 2px 10px; font-weight: 600; }")
                                     .arg(boardkit::colour(Canvas::danger).name()));
    connect(confirmDelete, &QToolButton::clicked, this, [this] { _state->confirmDelete(); });
    confirmRow->addWidget(confirmDelete);
    _confirmDelete = confirmDelete;
    _cancelDelete = boardkit::iconButton("window-close-symbolic", QStringLiteral("×"), QStringLiteral("Cancel"),
                                         QStringLiteral("taskRowCancelDelete"), [this] { _state->cancelDelete(); });
    confirmRow->addWidget(_cancelDelete);
    glyphs->addWidget(_confirm);
    outer->addLayout(glyphs);
    outer->setAlignment(glyphs, Qt::AlignTop);

    connect(_state, &TaskRowState::changed, this, &TaskRow::refresh);
    // The row offers its actions while the keyboard is on one of its controls.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        _state->setKeyboard(now && isAncestorOf(now));
    });
    refresh();
}

TaskRow::~TaskRow() = default;

void TaskRow::keyPressEvent(QKeyEvent* event) {
    // The keys a control of the row left to it (a button leaves Enter and Delete, a field Esc).
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // On the question's two buttons Enter answers, as Space does.
    if (plain && enter && (_confirmDelete->hasFocus() || _cancelDelete->hasFocus())) {
        event->accept();
        if (!event->isAutoRepeat()) (_confirmDelete->hasFocus() ? _confirmDelete : _cancelDelete)->click();
        return;
    }
    if (plain && !event->isAutoRepeat() && _state->handleKey(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    _state->setHovered(true);
}

void TaskRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _state->setHovered(false);
}

void TaskRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hovered = _state->hovered();
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (hovered) box.translate(0, -1);
    const QColor border = _state->doing() ? boardkit::colour(Canvas::accent, 0.35) : boardkit::colour(Canvas::hairline);
    p.setPen(QPen(border, 1));
    p.setBrush(boardkit::colour(Canvas::card, hovered ? 1.0 : 0.8));
    p.drawRoundedRect(box, 12, 12);
}

void TaskRow::refresh() {
    const WorkspaceTask& t = _state->task();
    const bool editing = _state->editing();
    _check->setState(_state->done(), _state->doing());

    _title->setText(oneLineDisplay(t.title));
    applyTextDirection(*_title, t.title);
    QFont titleFont = _title->font();
    titleFont.setStrikeOut(_state->done());
    _title->setFont(titleFont);
    QPalette pal = _title->palette();
    pal.setColor(QPalette::WindowText, _state->done() ? boardkit::colour(Canvas::muted) : boardkit::colour(Canvas::ink));
    _title->setPalette(pal);
    // At most two lines of notes, cut with an ellipsis.
    const QFontMetrics metrics(_body->font());
    const QString body = t.body;
    _body->setVisible(!body.isEmpty());
    _body->setText(metrics.elidedText(body, Qt::ElideRight, qMax(200, _body->width()) * 2));
    _body->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
    fillItems();

    // Every button of the row names its task.
    for (QWidget* control : std::initializer_list<QWidget*>{_check, _edit, _delete, _confirmDelete, _cancelDelete})
        control->setAccessibleDescription(t.title);
    setProperty("rovingText", t.title);

    const bool keyboard = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
    const bool confirming = _state->confirmingDelete();
    // Hiding the control that has the keyboard moves it, which may redraw the row again from
    // inside this one: what changed is taken before anything is hidden.
    const bool wasEditing = std::exchange(_wasEditing, editing);
    const bool wasConfirming = std::exchange(_wasConfirming, confirming);
    _view->setVisible(!editing);
    _editor->setVisible(editing);
    _edit->setVisible(_state->showsActions());
    _delete->setVisible(_state->showsActions());
    _confirm->setVisible(confirming);
    if (editing && !wasEditing) {
        _titleField->setText(_state->titleText());
        _bodyField->setText(_state->bodyText());
        _titleField->setFocus();
    } else if (keyboard && confirming && !wasConfirming) {
        // The question is where the keyboard goes: Enter or Space deletes, Esc does not.
        _confirmDelete->setFocus(Qt::OtherFocusReason);
    } else if (keyboard && ((!editing && wasEditing) || (!confirming && wasConfirming))) {
        // The edit or the question is over: back to the row's first control.
        _check->setFocus(Qt::OtherFocusReason);
    }
    update();
}

void TaskRow::fillItems() {
    const WorkspaceTask& t = _state->task();
    // Made anew only when what they show changed: a row redrawn for the keyboard or the pointer
    // (which may happen while its window is being taken down) makes no widgets.
    QStringList shown{QString::number(t.priority), _state->showsDueChip() ? _state->dueLabel() : QString(),
                      _state->dueOverdue() ? QStringLiteral("overdue") : QString()};
    for (const TaskMention& mention : t.mentions) shown << mention.noteId + u'|' + mention.title;
    shown << t.tags();
    if (shown == _itemsShown) return;
    _itemsShown = shown;
    boardkit::clear(_items);
    if (_state->showsPriorityBadge()) {
        const PriorityBadgeSpec badge = PriorityBadgeSpec::forPriority(t.priority);
        _items->addWidget(boardkit::tag(badge.text(), toneColour(badge.tone), QStringLiteral("taskRowPriority")));
    }
    if (_state->showsDueChip()) {
        const QColor colour = _state->dueOverdue() ? boardkit::colour(Canvas::danger) : boardkit::colour(Canvas::muted);
        _items->addWidget(boardkit::tag(QStringLiteral("📅 ") + _state->dueLabel(), colour, QStringLiteral("taskRowDue")));
    }
    for (const TaskMention& mention : t.mentions) {
        auto* chip = new QToolButton;
        chip->setObjectName(QStringLiteral("taskRowMention"));
        chip->setText(QStringLiteral("📝 ") + mention.title);
        chip->setAutoRaise(true);
        chip->setCursor(Qt::PointingHandCursor);
        Canvas::sansFont({.color = boardkit::colour(Canvas::accent), .fontSize = 12, .fontWeight = 600}).applyTo(*chip);
        const QString noteId = mention.noteId;
        connect(chip, &QToolButton::clicked, this, [this, noteId] {
            // Opening a note replaces the page; do it after this click returns.
            QMetaObject::invokeMethod(this, [state = QPointer<TaskRowState>(_state), noteId] {
                if (state) state->openMention(noteId);
            }, Qt::QueuedConnection);
        });
        _items->addWidget(chip);
    }
    for (const QString& tagText : t.tags())
        _items->addWidget(boardkit::label(u'#' + tagText, QStringLiteral("taskRowTag"), boardkit::muted(12, 500)));
    _items->addStretch(1);
}

}  // namespace tamvo
