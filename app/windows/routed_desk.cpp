#include "windows/routed_desk.h"

#include "native/session_controller.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "screens/assistant/assistant_activity_page.h"
#include "screens/automations/automations_board.h"
#include "screens/boards/desk_command_palette.h"
#include "screens/boards/reminders_board.h"
#include "screens/boards/tasks_board.h"
#include "screens/desk_pages/desk_page_context.h"
#include "screens/desk_pages/desk_pages.h"
#include "screens/desk_pages/unavailable_page.h"
#include "screens/desk_shell/desk_shell.h"
#include "screens/graph/graph_canvas.h"
#include "screens/history/history_page.h"
#include "screens/home/home_screen.h"
#include "screens/meetings/meetings_board.h"
#include "screens/notes/note_editor_view.h"
#include "screens/notes/notes_board.h"
#include "screens/settings/settings_screens.h"
#include "screens/sign_in/sign_in_gate.h"
#include "screens/sign_in/sign_in_host.h"

#include <QVBoxLayout>

namespace tamvo {

namespace {

QString signedInUser(const SessionController& session) {
    return session.auth() && session.auth()->signedIn ? session.auth()->userId : QString();
}

}  // namespace

void registerDeskScreens() {
    DeskPages::registerBuilder(RouteKind::Home, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new HomeScreen(context.client(), context.goAction(), context.displayName(), context.openNoteAction(),
                              context.parent());
    });
    DeskPages::registerBuilder(RouteKind::Tasks, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new TasksBoard(context.client(), context.openNoteAction(), QTimeZone::systemTimeZone(), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::Reminders, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new RemindersBoard(context.client(), QTimeZone::systemTimeZone(), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::History, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        SessionController* session = context.session();
        if (!session) return new UnavailablePage(DeskPages::screenName(RouteKind::History), context.parent());
        return new HistoryPage(*session, context.parent());
    });
    DeskPages::registerBuilder(RouteKind::AssistantActivity, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new AssistantActivityPage(context.client(), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::Meetings, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new MeetingsBoard(context.client(), context.openMeetingAction(), context.openNoteAction(), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::MeetingDetail, [](const AppRoute& route, DeskPageContext& context) -> QWidget* {
        const auto* detail = dynamic_cast<const MeetingDetailRoute*>(&route);
        const auto toBoard = context.replaceAction([] { return std::make_shared<MeetingsRoute>(); });
        MeetingDetailState::Actions actions;
        actions.openNote = context.openNoteAction();
        actions.back = toBoard;
        actions.deleted = [toBoard](QString) { toBoard(); };
        return new MeetingDetailView(detail ? detail->meetingId() : QString(), context.client(), std::move(actions),
                                     context.parent());
    });
    DeskPages::registerBuilder(RouteKind::Graph, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new GraphCanvas(context.client(), context.openNoteAction(), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::Automations, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new AutomationsBoard(context.client(), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::Notes, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new NotesBoard(context.client(), context.openNoteAction(),
                              context.replaceAction([] { return std::make_shared<GraphRoute>(); }), context.parent());
    });
    NoteEditorView::registerWithDesk();
    DeskShell::setPaletteFactory(&buildDeskCommandPalette);
    DeskPages::registerBuilder(RouteKind::SignIn, [](const AppRoute& route, DeskPageContext& context) -> QWidget* {
        const auto* signIn = dynamic_cast<const SignInRoute*>(&route);
        return new SignInHost(context.coordinator(), signIn ? signIn->redirect() : std::nullopt, context.parent());
    });
    registerSettingsScreens();
}

RoutedDesk::RoutedDesk(AppCoordinator& coordinator, DeskController& desk, SessionController& session, QWidget* parent)
    : QWidget(parent), _coordinator(coordinator), _desk(&desk), _session(session) {
    setObjectName(QStringLiteral("routedDesk"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    connect(&_coordinator, &AppCoordinator::changed, this, &RoutedDesk::refresh);
    // A change of user makes the desk layout afresh.
    connect(&_session, &SessionController::changed, this, &RoutedDesk::refresh);
}

RoutedDesk::~RoutedDesk() = default;

void RoutedDesk::start() {
    _started = true;
    refresh();
}

void RoutedDesk::refresh() {
    // Before the root is mounted the guard is not in place yet: asking the router for "/" then
    // would send a signed-in user to the sign-in page, and that page's way back home would meet
    // the same guard and stay there.
    if (!_started) return;
    const AppRoutePtr route = _coordinator.currentRoute();
    if (!route) {
        if (_starting) return;
        _starting = true;
        // The router's first URI; the guard of the home route sends a signed-out user to sign-in.
        [](QPointer<RoutedDesk> self, AppCoordinator& coordinator) -> QCoro::Task<void> {
            co_await coordinator.recoverRouteFromUri(QUrl(AppCoordinator::kHome));
            if (self) self->_starting = false;
        }(this, _coordinator);
        return;
    }
    const bool inDesk = route->stack() != RouteStack::Root;
    const bool sameRoute = _shown && *_shown == *route && _page;
    const bool sameUser = _gateUser && *_gateUser == signedInUser(_session);
    if (sameRoute && (!inDesk || (_gate && sameUser))) return;

    _shown = route;
    QWidget* page = _build(*route);
    if (inDesk)
        _showInDesk(page);
    else
        _showAlone(page);
}

QWidget* RoutedDesk::_build(const AppRoute& route) {
    DeskPageContext context(_coordinator, _desk, this);
    return buildRoutePage(route, context);
}

void RoutedDesk::_showAlone(QWidget* page) {
    _clear();
    _alone = page;
    _page = page;
    _layout->addWidget(page);
    page->show();
}

void RoutedDesk::_showInDesk(QWidget* page) {
    const QString user = signedInUser(_session);
    _page = page;
    if (_gate && _shell && _gateUser == user) {
        _shell->setPage(page);
        return;
    }
    _clear();
    _gateUser = user;
    _shell = new DeskShell(_coordinator, page, this);
    QPointer<SessionController> session(&_session);
    _gate = new OnboardingGate(
        _session.client(), _shell,
        [session]() -> QCoro::Task<void> {
            if (session) co_await session->signOut();
        },
        this);
    // "Could not load your setup" goes away by itself once the session's sync gets through again.
    connect(&_session, &SessionController::syncSucceeded, _gate,
            [gate = QPointer<OnboardingGate>(_gate)] {
                if (gate) gate->state().reloadAfterFailure();
            });
    _layout->addWidget(_gate);
    _gate->show();
}

void RoutedDesk::_clear() {
    if (_alone) {
        _layout->removeWidget(_alone);
        _alone->deleteLater();
    }
    if (_gate) {
        _layout->removeWidget(_gate);
        _gate->deleteLater();
    }
    _alone = nullptr;
    _gate = nullptr;
    _shell = nullptr;
    _gateUser.reset();
}

}  // namespace tamvo
