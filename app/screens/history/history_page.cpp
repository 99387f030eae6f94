#include "screens/history/history_page.h"

#include "screens/boards/board_failure.h"

#include "native/session_controller.h"
#include "screens/history/history_card.h"
#include "theme/canvas.h"
#include "widgets/desk/focus_keeper.h"
#include "widgets/desk/roving_focus.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/desk_page_frame.h"
#include "widgets/desk/desk_zone.h"
#include "widgets/desk/empty_hint.h"
#include "widgets/desk/loading_block.h"
#include "widgets/desk/pane_header.h"
#include "widgets/desk/quiet_button.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tamvo {

namespace {

constexpr int kMaxContentWidth = 860;

const QString kTitle = QStringLiteral("History");

}  // namespace

HistoryPage::HistoryPage(SessionController& session, QWidget* parent)
    : HistoryPage(session.client(),
                  [s = QPointer<SessionController>(&session)] { return s ? s->presets() : std::vector<VoicePreset>{}; },
                  HistoryPageState::systemOutside(), parent) {
    connect(&session, &SessionController::changed, this, &HistoryPage::refresh);
}

HistoryPage::HistoryPage(std::shared_ptr<const TamvoClient> client, std::function<std::vector<VoicePreset>()> presets,
                         HistoryPageState::Outside outside, QWidget* parent)
    : QWidget(parent), _state(new HistoryPageState(std::move(client), std::move(presets), std::move(outside), this)) {
    setObjectName(QStringLiteral("historyPage"));
    // The takes are one Tab stop; Tab goes on to the current card's buttons.
    _cardsFocus = new RovingFocus(this);
    build();
    connect(_state, &HistoryPageState::changed, this, &HistoryPage::refresh);
    const QPointer<HistoryPageState> state(_state);
    reloadOnSyncRecovery(this, [state] {
        if (state && state->error() && !state->loading()) state->load();
    });
    refresh();
}

HistoryPage::~HistoryPage() { _state->dispose(); }

void HistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_started) return;
    _started = true;
    _state->load();
}

void HistoryPage::build() {
    QVBoxLayout* outer = deskboard::paperColumn(this);

    _spinner = new QWidget;
    _spinner->setObjectName(QStringLiteral("historyLoading"));
    auto* loading = new QVBoxLayout(_spinner);
    loading->setContentsMargins(8, 8, 16, 24);
    loading->addWidget(new PaneHeader(kTitle, QStringLiteral("Recent Dictate Sessions."),
                                      QIcon::fromTheme(QStringLiteral("document-open-recent-symbolic"))));
    loading->addWidget(new LoadingBlock, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    outer->addWidget(_spinner);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new PaneHeader(kTitle,
                                  QStringLiteral("Last Dictate takes. Copy, paste again, or run the speech through another preset."),
                                  QIcon::fromTheme(QStringLiteral("document-open-recent-symbolic")));
    header->setObjectName(QStringLiteral("historyHeader"));
    column->addWidget(header);
    _listHost = new QVBoxLayout;
    _listHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_listHost);
    column->addStretch(1);
    _page = new DeskPageFrame(content, kMaxContentWidth);
    outer->addWidget(_page);
}

void HistoryPage::refresh() {
    // The cards are built anew: the keyboard stays on its control.
    FocusKeeper keep(this);
    QList<QWidget*> cards;
    const bool firstLoad = _state->loading() && _state->sessions().empty();
    _spinner->setVisible(firstLoad);
    _page->setVisible(!firstLoad);

    QVBoxLayout* column = deskboard::renewList(_list, QStringLiteral("historyList"), 12);
    const QPointer<HistoryPageState> state(_state);
    if (const auto& error = _state->error())
        column->addWidget(new BoardFailurePane(*error, QStringLiteral("history"), [state] {
            if (state) state->load();
        }));
    if (const auto& info = _state->info()) {
        auto* box = new DeskMessage(*info, false);
        box->setObjectName(QStringLiteral("historyInfo"));
        column->addWidget(box);
    }
    auto* refreshButton = new QuietButton(QStringLiteral("Refresh"));
    refreshButton->setObjectName(QStringLiteral("historyRefresh"));
    connect(refreshButton, &QuietButton::clicked, this, [state] {
        if (state) state->load();
    });
    column->addWidget(refreshButton, 0, Qt::AlignLeft);
    if (_state->sessions().empty() && _state->error()) {
        // The failure stands where the takes would be; no empty state beside it.
    } else if (_state->sessions().empty()) {
        auto* hint = new EmptyHint(QStringLiteral("No Dictate Sessions yet. Speak once and it will land here."));
        hint->setObjectName(QStringLiteral("historyEmpty"));
        auto* zone = new DeskZone(hint);
        zone->setObjectName(QStringLiteral("historyEmptyZone"));
        column->addWidget(zone);
    } else {
        const std::vector<VoicePreset> presets = _state->presets();
        for (const DictateSession& take : _state->sessions()) {
            HistoryCard::Actions actions;
            const QString id = take.id;
            actions.togglePicker = [state, id] {
                if (state) state->togglePicker(id);
            };
            actions.copy = [state, take] {
                if (state) state->copy(take);
            };
            actions.paste = [state, take] {
                if (state) state->pasteAgain(take);
            };
            actions.runPreset = [state, take](VoicePreset preset) {
                if (state) state->runAgain(take, std::move(preset));
            };
            auto* card = new HistoryCard(take, presets, _state->busyId() == take.id, _state->openId() == take.id,
                                         std::move(actions));
            card->setProperty("focusKey", QStringLiteral("take:") + take.id);
            card->setProperty("rovingKey", QStringLiteral("take:") + take.id);
            column->addWidget(card);
            cards.append(card);
        }
    }
    _cardsFocus->setItems(cards);
    _listHost->addWidget(_list);
    _list->show();
    keep.restore(cards.isEmpty() ? nullptr : RovingFocus::entryOf(cards.first()));
}

}  // namespace tamvo
