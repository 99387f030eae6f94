#include "routes/app_coordinator.h"

#include "routes/route_uri.h"

#include <QWidget>

#include <algorithm>

namespace tamvo {

namespace {

// The sign-in route of a "/sign-in" URI: its "redirect" value when that is a URI.
AppRoutePtr signInRouteOf(const QUrl& uri) {
    std::optional<QUrl> redirect;
    if (const std::optional<QString> value = RouteUri::queryValue(uri, SignInRoute::kRedirectKey)) {
        const QUrl parsed(*value, QUrl::TolerantMode);
        if (parsed.isValid()) redirect = parsed;
    }
    return std::make_shared<SignInRoute>(std::move(redirect));
}

AppRoutePtr oneSegmentRoute(const QString& segment) {
    if (segment == QStringLiteral("tasks")) return std::make_shared<TasksRoute>();
    if (segment == QStringLiteral("automations")) return std::make_shared<AutomationsRoute>();
    if (segment == QStringLiteral("assistant-activity")) return std::make_shared<AssistantActivityRoute>();
    if (segment == QStringLiteral("reminders")) return std::make_shared<RemindersRoute>();
    if (segment == QStringLiteral("meetings")) return std::make_shared<MeetingsRoute>();
    if (segment == QStringLiteral("notes") || segment == QStringLiteral("pages")) return std::make_shared<NotesRoute>();
    if (segment == QStringLiteral("graph")) return std::make_shared<GraphRoute>();
    if (segment == QStringLiteral("dictate")) return settingsRouteFor(SettingsPaneTarget::dictate);
    if (segment == QStringLiteral("history")) return std::make_shared<HistoryRoute>();
    if (segment == QStringLiteral("settings")) return settingsRouteFor(SettingsPaneTarget::you);
    return nullptr;
}

AppRoutePtr twoSegmentRoute(const QString& first, const QString& second) {
    if (first == QStringLiteral("meetings")) return std::make_shared<MeetingDetailRoute>(second);
    if (first == QStringLiteral("notes") || first == QStringLiteral("pages")) return std::make_shared<DeskNoteRoute>(second);
    if (first == QStringLiteral("settings")) {
        if (const std::optional<SettingsPaneTarget> pane = settingsPaneFromSegment(second)) return settingsRouteFor(*pane);
    }
    return nullptr;
}

}  // namespace

bool AuthGate::signedIn() { return isSignedIn && isSignedIn(); }

AppCoordinator::AppCoordinator(QObject* parent) : QObject(parent) {}

AppCoordinator::~AppCoordinator() = default;

AppRoutePtr AppCoordinator::parseRouteFromUri(const QUrl& uri) {
    const QStringList segments = RouteUri::pathSegments(uri);
    AppRoutePtr route;
    if (segments.isEmpty()) {
        route = std::make_shared<HomeRoute>();
    } else if (segments.size() == 1 && segments[0] == QStringLiteral("sign-in")) {
        route = signInRouteOf(uri);
    } else if (segments.size() == 2 && segments[0] == QStringLiteral("auth") && segments[1] == QStringLiteral("callback")) {
        route = std::make_shared<AuthCallbackRoute>(uri);
    } else if (segments.size() == 1) {
        route = oneSegmentRoute(segments[0]);
    } else if (segments.size() == 2) {
        route = twoSegmentRoute(segments[0], segments[1]);
    }
    return route ? route : std::make_shared<NotFoundRoute>(uri);
}

QCoro::Task<AppRoutePtr> AppCoordinator::resolve(AppRoutePtr route) {
    QPointer<AppCoordinator> self(this);
    while (route && route->redirects()) {
        AppRoutePtr next = co_await route->redirectWith(*this);
        if (!self) co_return AppRoutePtr();
        if (!next || *next == *route) co_return next;
        route = std::move(next);
    }
    co_return route;
}

QString AppCoordinator::currentUri() const { return _entries.empty() ? kHome : _entries.back()->toUri(); }

QString AppCoordinator::currentPath() const { return QUrl(currentUri()).path(); }

AppRoutePtr AppCoordinator::currentRoute() const { return _entries.empty() ? nullptr : _entries.back(); }

RouteStack AppCoordinator::activeStack() const { return _entries.empty() ? RouteStack::Root : _entries.back()->stack(); }

std::vector<AppRoutePtr> AppCoordinator::stackOf(RouteStack stack) const {
    std::vector<AppRoutePtr> routes;
    std::copy_if(_entries.begin(), _entries.end(), std::back_inserter(routes),
                 [stack](const AppRoutePtr& route) { return route->stack() == stack; });
    return routes;
}

QCoro::Task<void> AppCoordinator::replace(AppRoutePtr route) { return _navigate(std::move(route), Change::Replace); }

QCoro::Task<void> AppCoordinator::push(AppRoutePtr route) { return _navigate(std::move(route), Change::Push); }

QCoro::Task<void> AppCoordinator::pushReplacement(AppRoutePtr route) {
    return _navigate(std::move(route), Change::PushReplacement);
}

QCoro::Task<void> AppCoordinator::_navigate(AppRoutePtr route, Change change) {
    if (!route) co_return;
    QPointer<AppCoordinator> self(this);
    AppRoutePtr shown = co_await resolve(std::move(route));
    if (!self || !shown) co_return;
    switch (change) {
    case Change::Replace:
        _entries.clear();
        _entries.push_back(std::move(shown));
        break;
    case Change::Push:
        _entries.push_back(std::move(shown));
        break;
    case Change::PushReplacement:
        if (_entries.empty())
            _entries.push_back(std::move(shown));
        else
            _entries.back() = std::move(shown);
        break;
    }
    emit changed();
}

QCoro::Task<bool> AppCoordinator::pop() {
    if (_entries.size() < 2) co_return false;
    QPointer<AppCoordinator> self(this);
    const AppRoutePtr top = _entries.back();
    const bool leave = co_await top->popGuardWith(*this);
    if (!self || !leave) co_return false;
    // Another navigation may have moved on while the guard asked; pop only the route it was asked for.
    if (_entries.size() < 2 || _entries.back() != top) co_return false;
    _entries.pop_back();
    emit changed();
    co_return true;
}

QCoro::Task<void> AppCoordinator::recoverRouteFromUri(const QUrl& uri) { return replace(parseRouteFromUri(uri)); }

void AppCoordinator::setNavigatorContext(QWidget* context) { _context = context; }

QWidget* AppCoordinator::navigatorContext() const { return _context; }

void AppCoordinator::setLeaveDialog(LeaveDialog dialog) { _leaveDialog = std::move(dialog); }

}  // namespace tamvo
