#include "screens/assistant/assistant_activity_page.h"

#include "screens/boards/board_failure.h"

#include "screens/assistant/session_row.h"
#include "theme/canvas.h"
#include "widgets/desk/focus_keeper.h"
#include "widgets/desk/roving_focus.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/desk_page_frame.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tamvo {

namespace {

constexpr int kMaxContentWidth = 860;

QLabel* pageLabel(const QString& text, const QString& name, const TextStyle& style) {
    QLabel* label = deskboard::plainLabel(text, name, style);
    label->setWordWrap(true);
    return label;
}

QWidget* emptyActivity() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("activityEmpty"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("starred-symbolic")).pixmap(28, 28));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* title = pageLabel(QStringLiteral("No assistant changes yet"), QStringLiteral("activityEmptyTitle"),
                               Canvas::sansFont({.fontSize = 15, .fontWeight = 600}));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* hint = pageLabel(QStringLiteral("Changes Tamvo makes will appear here."), QStringLiteral("activityEmptyHint"),
                              Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 13}));
    hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint);
    return box;
}

}  // namespace

AssistantActivityPage::AssistantActivityPage(std::shared_ptr<const TamvoClient> client, QWidget* parent)
    : QWidget(parent), _state(new AssistantActivityState(std::move(client), this)) {
    setObjectName(QStringLiteral("assistantActivityPage"));
    // The sessions are one Tab stop; Tab goes on to the current row's buttons.
    _rowsFocus = new RovingFocus(this);
    build();
    connect(_state, &AssistantActivityState::changed, this, &AssistantActivityPage::refresh);
    const QPointer<AssistantActivityState> state(_state);
    reloadOnSyncRecovery(this, [state] {
        if (state) state->reloadAfterFailure();
    });
    refresh();
}

AssistantActivityPage::~AssistantActivityPage() { _state->dispose(); }

void AssistantActivityPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_started) return;
    _started = true;
    _state->load();
}

void AssistantActivityPage::build() {
    QVBoxLayout* outer = deskboard::paperColumn(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(pageLabel(QStringLiteral("Tamvo activity"), QStringLiteral("activityTitle"), Canvas::displayFont(24)));
    column->addWidget(pageLabel(QStringLiteral("Review changes Tamvo made and undo them while they are still unchanged."),
                                 QStringLiteral("activitySubtitle"),
                                 Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 13})));
    _listHost = new QVBoxLayout;
    column->addLayout(_listHost);
    column->addStretch(1);
    auto* card = new AppCard(content, QMargins(24, 20, 24, 24));
    card->setObjectName(QStringLiteral("activityCard"));
    _page = new DeskPageFrame(card, kMaxContentWidth);
    outer->addWidget(_page);
}

void AssistantActivityPage::refresh() {
    // The rows are built anew: the keyboard stays on its control.
    FocusKeeper keep(this);
    QList<QWidget*> rows;
    QVBoxLayout* column = deskboard::renewList(_list, QStringLiteral("activityList"), 10);
    const QPointer<AssistantActivityState> state(_state);
    if (const auto& error = _state->error())
        column->addWidget(new BoardFailurePane(*error, QStringLiteral("activity"), [state] {
            if (state) state->load();
        }));
    if (_state->loading()) {
        column->addWidget(new ActivityLoadingRows(false));
    } else {
        const std::vector<AssistantSessionSummary> listed = _state->listed();
        // A failure stands where the list would be; no empty state beside it.
        if (listed.empty() && !_state->error()) column->addWidget(emptyActivity());
        for (const AssistantSessionSummary& session : listed) {
            SessionRow::Inputs in;
            in.summary = session;
            in.expanded = _state->openId() == session.id;
            in.busyId = _state->undoKey();
            in.actions = _state->actions(session.id);
            in.onToggle = [state, session] {
                if (state) state->toggle(session);
            };
            if (session.undoableCount >= 1) {
                in.onUndoSession = [state, id = session.id] {
                    if (state) state->undoSession(id);
                };
            }
            in.onUndoAction = [state, id = session.id](AssistantAction action) {
                if (state) state->undoAction(id, action.id);
            };
            auto* row = new SessionRow(std::move(in));
            row->setProperty("focusKey", QStringLiteral("session:") + session.id);
            row->setProperty("rovingKey", QStringLiteral("session:") + session.id);
            column->addWidget(row);
            rows.append(row);
        }
    }
    _rowsFocus->setItems(rows);
    _listHost->addWidget(_list);
    _list->show();
    keep.restore(rows.isEmpty() ? nullptr : RovingFocus::entryOf(rows.first()));
}

}  // namespace tamvo
