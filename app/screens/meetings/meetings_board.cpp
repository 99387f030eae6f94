#include "screens/meetings/meetings_board.h"

#include "platform/labels.h"
#include "platform/workspace_signals.h"
#include "screens/boards/board_failure.h"
#include "screens/meetings/meeting_texts.h"
#include "screens/meetings/meeting_views.h"
#include "theme/canvas.h"
#include "widgets/desk/app_panel.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/desk_page_frame.h"
#include "widgets/desk/empty_hint.h"
#include "widgets/desk/fade_slide_in.h"
#include "widgets/desk/focus_keeper.h"
#include "widgets/desk/key_chip.h"
#include "widgets/desk/loading_block.h"
#include "widgets/desk/roving_focus.h"
#include "widgets/desk/sliding_pill_tabs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamvo {

namespace meetings_board {

constexpr int kMaxContentWidth = 900;

QLabel* label(const QString& value, const QString& name, const TextStyle& style) {
    auto* l = new QLabel(value);
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(name);
    style.applyTo(*l);
    return l;
}

QPushButton* link(const QString& value, const QString& name, QColor colour = QColor::fromRgba(Canvas::accent)) {
    auto* b = new QPushButton(value);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    Canvas::sansFont({.color = colour, .fontSize = 13, .fontWeight = 600}).applyTo(*b);
    return b;
}

using deskboard::retire;

QWidget* spinner(const QString& name) {
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* l = new QVBoxLayout(box);
    l->addStretch(1);
    l->addWidget(new LoadingBlock, 0, Qt::AlignCenter);
    l->addStretch(1);
    return box;
}

}  // namespace meetings_board
using namespace meetings_board;

MeetingsBoard::MeetingsBoard(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openMeeting,
                             std::function<void(QString)> openNote, QWidget* parent)
    : QWidget(parent), _state(new MeetingsBoardState(std::move(client), std::move(openNote), this)),
      _openMeeting(std::move(openMeeting)) {
    setObjectName(QStringLiteral("meetingsBoard"));
    // The cards are one Tab stop; Tab goes on to the current card's actions.
    _cardsFocus = new RovingFocus(this);
    build();
    connect(_state, &MeetingsBoardState::changed, this, &MeetingsBoard::refresh);
    const QPointer<MeetingsBoardState> state(_state);
    // A failed load tries again when the session's sync goes through again.
    reloadOnSyncRecovery(this, [state] {
        if (state && state->error() && !state->loading()) state->load();
    });
    // A recording that has just been saved joins the open board.
    connect(&WorkspaceSignals::instance(), &WorkspaceSignals::meetingSaved, this, [state] {
        if (state && !state->loading()) state->load();
    });
    // The board loads as soon as it exists; its first frame is the progress ring.
    _state->load();
}

MeetingsBoard::~MeetingsBoard() { _state->dispose(); }

void MeetingsBoard::build() {
    QVBoxLayout* outer = deskboard::paperColumn(this);
    _spinner = spinner(QStringLiteral("meetingsLoading"));
    outer->addWidget(_spinner);

    auto* pill = new QWidget;
    _countPill = pill;
    pill->setObjectName(QStringLiteral("meetingsCountPill"));
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(10, 4, 10, 4);
    pill->setStyleSheet(QStringLiteral("background:#f0ece4;border-radius:12px"));
    _count = label(QString(), QStringLiteral("meetingsCount"), Canvas::sansFont({.fontSize = 12, .fontWeight = 600}));
    pillRow->addWidget(_count);

    auto* bodyBox = new QWidget;
    auto* column = new QVBoxLayout(bodyBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* searchBox = new QWidget;
    searchBox->setFixedHeight(36);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 0, 6, 0);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("meetingsSearch"));
    _search->setAccessibleName(QStringLiteral("Search meetings"));
    // Said after the name instead of the hint, which repeats it.
    _search->setAccessibleDescription(QStringLiteral("Shows only the meetings whose title, summary or type hold these words"));
    _search->setPlaceholderText(QStringLiteral("Search meetings…"));
    _search->setFrame(false);
    // The magnifier is drawn as a button of the field: it is named like any control.
    _search->addAction(QIcon::fromTheme(QStringLiteral("system-search-symbolic")), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    connect(_search, &QLineEdit::textChanged, _state, &MeetingsBoardState::setQuery);
    searchRow->addWidget(_search, 1);
    _clear = new QToolButton;
    _clear->setObjectName(QStringLiteral("meetingsClearQuery"));
    _clear->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear-symbolic")));
    _clear->setText(QStringLiteral("×"));
    _clear->setFixedSize(20, 20);
    _clear->setAutoRaise(true);
    connect(_clear, &QToolButton::clicked, this, [this] { _search->clear(); });
    searchRow->addWidget(_clear);
    column->addWidget(searchBox);
    _listHost = new QVBoxLayout;
    column->addLayout(_listHost);
    column->addStretch(1);
    auto* panel = new AppPanel(AppPanel::titleLabel(QStringLiteral("Meetings")), pill, bodyBox);
    panel->setObjectName(QStringLiteral("meetingsPanel"));
    _page = new DeskPageFrame(panel, kMaxContentWidth);
    outer->addWidget(_page);
    refresh();
}

void MeetingsBoard::refresh() {
    // The list is built anew: the keyboard stays on its card or control.
    FocusKeeper keep(this);
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    _page->setVisible(!loading);
    _count->setText(meetingtext::count(qsizetype(_state->meetings().size())));
    // No count of a list that could not be loaded.
    _countPill->setVisible(!(_state->error() && _state->meetings().empty()));
    _clear->setVisible(!_state->query().isEmpty());

    QVBoxLayout* column = deskboard::renewList(_list, QStringLiteral("meetingsList"), 12);
    const QPointer<MeetingsBoardState> state(_state);
    if (const auto& error = _state->error())
        column->addWidget(new BoardFailurePane(*error, QStringLiteral("meetings"), [state] {
            if (state) state->load();
        }));
    const std::vector<MeetingItem> shown = _state->filtered();
    if (_state->meetings().empty()) {
        if (!_state->error()) {
            auto* hint = new EmptyHint(QStringLiteral("No meetings yet. Record a meeting and the session will appear here."));
            hint->setObjectName(QStringLiteral("meetingsEmpty"));
            column->addWidget(hint);
        }
    } else if (!shown.empty()) {
        QList<QWidget*> cards;
        for (const MeetingItem& meeting : shown) {
            MeetingCard::Actions actions;
            const QString id = meeting.id;
            actions.open = [open = _openMeeting, id] {
                if (open) open(id);
            };
            actions.exportNote = [state, meeting] {
                if (state) state->exportToNote(meeting);
            };
            actions.remove = [state, id] {
                if (state) state->deleteMeeting(id);
            };
            auto* card = new MeetingCard(meeting, std::move(actions));
            cards.append(card);
            column->addWidget(new FadeSlideIn(card, 8));
        }
        _cardsFocus->setItems(cards);
    } else {
        column->addWidget(label(QStringLiteral("No meetings match \"%1\"").arg(_state->query()), QStringLiteral("meetingsNoMatch"),
                                Canvas::sansFont({.fontSize = 13.5})));
        QPushButton* clear = link(QStringLiteral("Clear search"), QStringLiteral("meetingsClearSearch"));
        connect(clear, &QPushButton::clicked, this, [this] { _search->clear(); });
        column->addWidget(clear, 0, Qt::AlignLeft);
    }
    if (shown.empty()) _cardsFocus->setItems({});
    _listHost->addWidget(_list);
    _list->show();
    keep.restore(_search);
}

// The detail view.

MeetingDetailView::MeetingDetailView(QString meetingId, std::shared_ptr<const TamvoClient> client,
                                     MeetingDetailState::Actions actions, QWidget* parent)
    : QWidget(parent), _state(new MeetingDetailState(std::move(meetingId), std::move(client), std::move(actions), this)) {
    setObjectName(QStringLiteral("meetingDetailView"));
    // Its keys (1, 2, Esc) come up from whichever of its controls has the keyboard; the desk puts
    // the keyboard on the first of them when the page opens. The view itself is no stop.
    setFocusPolicy(Qt::NoFocus);
    _outer = deskboard::paperColumn(this);
    connect(_state, &MeetingDetailState::changed, this, &MeetingDetailView::refresh);
    _state->load();
}

MeetingDetailView::~MeetingDetailView() {
    _state->dispose();
    if (_tabContent && !_tabContent->parent()) delete _tabContent;
}

void MeetingDetailView::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    if (_state->onKey(key, event->isAutoRepeat())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MeetingDetailView::refresh() {
    // The page is built anew: the keyboard stays on its control (a tab, the delete button).
    FocusKeeper keep(this);
    if (_titleField) _titleText = _titleField->text();
    // The tab's content outlives the page around it.
    if (_tabContent) {
        _tabContent->hide();
        _tabContent->setParent(nullptr);
    }
    retire(_shown);
    _titleField = nullptr;
    if ((_state->loading() || !_state->meeting()) && _tabContent) {
        _tabContent->deleteLater();
        _tabContent = nullptr;
    }
    if (_state->loading()) {
        _shown = spinner(QStringLiteral("meetingLoading"));
    } else if (!_state->meeting()) {
        _shown = new QWidget;
        _shown->setObjectName(QStringLiteral("meetingMissing"));
        auto* column = new QVBoxLayout(_shown);
        column->addStretch(1);
        QLabel* message = label(_state->error().value_or(QStringLiteral("Meeting not found.")), QStringLiteral("meetingMissingText"),
                                Canvas::sansFont({.fontSize = 14}));
        message->setAlignment(Qt::AlignCenter);
        column->addWidget(message);
        QPushButton* back = link(QStringLiteral("Go back"), QStringLiteral("meetingGoBack"));
        connect(back, &QPushButton::clicked, this, [this] { _state->onKey(Qt::Key_Escape, false); });
        column->addWidget(back, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else {
        QWidget* top = header();
        auto* titleRow = new QWidget;
        auto* crumbs = new QHBoxLayout(titleRow);
        crumbs->setContentsMargins(0, 0, 0, 0);
        QPushButton* back = link(QStringLiteral("← Meetings"), QStringLiteral("meetingBack"), QColor::fromRgba(Canvas::ink));
        connect(back, &QPushButton::clicked, this, [this] { _state->onKey(Qt::Key_Escape, false); });
        crumbs->addWidget(back);
        crumbs->addWidget(label(QStringLiteral("/"), QStringLiteral("meetingCrumbSep"),
                                Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 14})));
        const QString title = _state->meeting()->title;
        QLabel* crumb = label(title.isEmpty() ? QStringLiteral("Meeting Notes") : title, QStringLiteral("meetingCrumbTitle"),
                              Canvas::sansFont({.fontSize = 14, .fontWeight = 600}));
        crumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        crumbs->addWidget(crumb, 1);
        auto* content = new AppPanel(titleRow, top, body());
        content->setObjectName(QStringLiteral("meetingPanel"));
        _shown = new DeskPageFrame(content, kMaxContentWidth);
    }
    _outer->addWidget(_shown);
    _shown->show();
    if (_titleField && _state->editingTitle() && !_wasEditing) {
        // A new edit: after this frame the field takes the focus with its whole text selected.
        const QPointer<QLineEdit> field(_titleField);
        QMetaObject::invokeMethod(
            this,
            [field] {
                if (!field) return;
                field->setFocus(Qt::OtherFocusReason);
                field->selectAll();
            },
            Qt::QueuedConnection);
    } else if (!_state->editingTitle() && _wasEditing) {
        // The edit is over: the keyboard goes back to the button that started it.
        if (auto* edit = _shown->findChild<QWidget*>(QStringLiteral("meetingTitleEdit"))) edit->setFocus(Qt::OtherFocusReason);
    } else {
        keep.restore(FocusKeeper::firstControl(_shown));
    }
    _wasEditing = _state->editingTitle();
}

QWidget* MeetingDetailView::header() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const MeetingItem& meeting = *_state->meeting();
    const std::optional<QString> note = meetingtext::noteId(meeting);
    QPushButton* noteButton = nullptr;
    if (note && !note->isEmpty()) {
        noteButton = link(QStringLiteral("Open in Notes"), QStringLiteral("meetingOpenNote"));
        const QPointer<MeetingDetailState> state(_state);
        connect(noteButton, &QPushButton::clicked, this, [state] {
            if (state) state->openNote();
        });
    } else {
        noteButton = link(_state->exporting() ? QStringLiteral("Saving…") : QStringLiteral("Save as Note"), QStringLiteral("meetingSaveNote"));
        const QPointer<MeetingDetailState> state(_state);
        connect(noteButton, &QPushButton::clicked, this, [state] {
            if (state) state->exportToNote();
        });
    }
    row->addWidget(noteButton);
    const QPointer<MeetingDetailState> state(_state);
    if (_state->confirmingDelete()) {
        row->addWidget(label(QStringLiteral("Delete?"), QStringLiteral("meetingDeleteAsk"),
                             Canvas::sansFont({.color = QColor::fromRgba(Canvas::danger), .fontSize = 13, .fontWeight = 600})));
        QPushButton* confirm = link(QStringLiteral("Confirm"), QStringLiteral("meetingDeleteConfirm"), QColor::fromRgba(Canvas::danger));
        connect(confirm, &QPushButton::clicked, this, [state] {
            if (state) state->deleteMeeting();
        });
        row->addWidget(confirm);
        QPushButton* cancel = link(QStringLiteral("Cancel"), QStringLiteral("meetingDeleteCancel"), QColor::fromRgba(Canvas::muted));
        connect(cancel, &QPushButton::clicked, this, [state] {
            if (state) state->setConfirmingDelete(false);
        });
        row->addWidget(cancel);
    } else {
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("meetingDelete"));
        remove->setAccessibleName(QStringLiteral("Delete meeting"));
        remove->setIcon(QIcon::fromTheme(QStringLiteral("user-trash-symbolic")));
        remove->setText(QStringLiteral("Delete"));
        remove->setMinimumSize(32, 32);
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [state] {
            if (state) state->setConfirmingDelete(true);
        });
        row->addWidget(remove);
    }
    return box;
}

QWidget* MeetingDetailView::body() {
    const MeetingItem& meeting = *_state->meeting();
    const QPointer<MeetingDetailState> state(_state);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (const auto& error = _state->error()) {
        auto* banner = new DeskMessage(QStringLiteral("⚠ ") + *error, true);
        banner->setObjectName(QStringLiteral("meetingError"));
        column->addWidget(banner);
    }
    auto* titleRow = new QHBoxLayout;
    if (_state->editingTitle()) {
        _titleField = new QLineEdit(_wasEditing ? _titleText : meeting.title);
        _titleField->setObjectName(QStringLiteral("meetingTitleField"));
        _titleField->setAccessibleName(QStringLiteral("Meeting title"));
        Canvas::displayFont(22).applyTo(*_titleField);
        _titleField->setEnabled(!_state->savingTitle());
        QLineEdit* field = _titleField;
        connect(field, &QLineEdit::returnPressed, this, [state, field] {
            if (state) state->saveTitle(field->text());
        });
        titleRow->addWidget(field, 1);
        QPushButton* save = link(QStringLiteral("Save"), QStringLiteral("meetingTitleSave"));
        connect(save, &QPushButton::clicked, this, [state, field] {
            if (state && !state->savingTitle()) state->saveTitle(field->text());
        });
        titleRow->addWidget(save);
        QPushButton* cancel = link(QStringLiteral("Cancel"), QStringLiteral("meetingTitleCancel"), QColor::fromRgba(Canvas::muted));
        connect(cancel, &QPushButton::clicked, this, [state] {
            if (state) state->cancelEditing();
        });
        titleRow->addWidget(cancel);
    } else {
        QLabel* title = label(meeting.title.isEmpty() ? QStringLiteral("Meeting Notes") : meeting.title, QStringLiteral("meetingTitle"),
                              Canvas::displayFont(24));
        title->setWordWrap(true);
        titleRow->addWidget(title, 1);
        auto* edit = new QToolButton;
        edit->setObjectName(QStringLiteral("meetingTitleEdit"));
        edit->setAccessibleName(QStringLiteral("Edit title"));
        edit->setIcon(QIcon::fromTheme(QStringLiteral("document-edit-symbolic")));
        edit->setText(QStringLiteral("Edit"));
        edit->setAutoRaise(true);
        connect(edit, &QToolButton::clicked, this, [state] {
            if (state) state->startEditing();
        });
        titleRow->addWidget(edit);
    }
    column->addLayout(titleRow);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    const auto pill = [&](const QString& value, const QString& name, bool highlighted) {
        QLabel* l = label(value, name,
                          Canvas::sansFont({.color = QColor::fromRgba(highlighted ? Canvas::ink : Canvas::muted), .fontSize = 12,
                                            .fontWeight = 500}));
        l->setStyleSheet(QStringLiteral("QLabel{background:#f0ece4;border-radius:10px;padding:3px 10px}"));
        pills->addWidget(l);
    };
    pill(meetingtext::detailType(meeting.meetingType), QStringLiteral("pillType"), true);
    if (!meeting.createdAt.isEmpty()) pill(formatWhen(meeting.createdAt), QStringLiteral("pillWhen"), false);
    if (meeting.durationSeconds > 0) pill(formatMeetingDuration(meeting.durationSeconds), QStringLiteral("pillDuration"), false);
    if (const auto language = meetingtext::language(meeting.summaryLanguage)) pill(*language, QStringLiteral("pillLanguage"), false);
    pills->addStretch(1);
    column->addLayout(pills);

    auto* tabRow = new QHBoxLayout;
    auto* tabs = new SlidingPillTabs({QStringLiteral("Summary"), QStringLiteral("Transcript")}, _state->tab());
    tabs->setObjectName(QStringLiteral("meetingTabs"));
    tabs->setFixedWidth(220);
    connect(tabs, &SlidingPillTabs::changed, this, [state](int index) {
        if (state) QMetaObject::invokeMethod(state, [state, index] { if (state) state->setTab(index); }, Qt::QueuedConnection);
    });
    tabRow->addWidget(tabs);
    tabRow->addStretch(1);
    tabRow->addWidget(label(QStringLiteral("Shortcuts:"), QStringLiteral("meetingShortcuts"),
                            Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 11})));
    tabRow->addWidget(new KeyChip(QStringLiteral("1"), QString()));
    tabRow->addWidget(new KeyChip(QStringLiteral("2"), QString()));
    tabRow->addWidget(new KeyChip(QStringLiteral("Esc"), QString()));
    column->addLayout(tabRow);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:#eeeae2"));
    column->addWidget(divider);
    // A tab's content is made anew each time its tab is chosen (the transcript starts in its
    // default mode) and when the meeting changes; other changes keep it as it is.
    if (!_tabContent || _tabContentTab != _state->tab() || _tabContentRevision != _state->meetingRevision()) {
        if (_tabContent) _tabContent->deleteLater();
        if (_state->tab() == 0)
            _tabContent = new MeetingSummaryTab(meeting, [state](QString id) {
                if (state) state->openNoteId(std::move(id));
            });
        else
            _tabContent = new MeetingTranscriptTab(meeting);
        _tabContentTab = _state->tab();
        _tabContentRevision = _state->meetingRevision();
    }
    column->addWidget(_tabContent);
    _tabContent->show();
    column->addStretch(1);
    return box;
}

}  // namespace tamvo
