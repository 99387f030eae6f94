#include "routes/app_route.h"

#include "native/auth_channel.h"
#include "platform/debug_log.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "routes/route_uri.h"

#include <QPointer>

#include <stdexcept>

namespace tamvo {

namespace {

const QString kAuthArea = QStringLiteral("auth");
const QString kCallbackEvent = QStringLiteral("callback");

void logCallback(const QString& message) { DebugLog::line(kAuthArea, kCallbackEvent, message); }

// A redirect target as a URI; text that is not one is an error.
QUrl targetUrl(const QString& target) {
    const QUrl url(target, QUrl::TolerantMode);
    if (!url.isValid()) throw std::invalid_argument(url.errorString().toStdString());
    return url;
}

}  // namespace

AppRoute::~AppRoute() = default;

RouteStack AppRoute::stack() const { return RouteStack::Root; }

bool AppRoute::operator==(const AppRoute& other) const { return kind() == other.kind(); }

bool AppRoute::redirects() const { return false; }

QCoro::Task<AppRoutePtr> AppRoute::redirectWith(AppCoordinator&) const { co_return self(); }

QCoro::Task<bool> AppRoute::popGuardWith(AppCoordinator&) const { co_return true; }

AppRoutePtr AppRoute::self() const { return shared_from_this(); }

RouteStack ProtectedRoute::stack() const { return RouteStack::Desk; }

bool ProtectedRoute::redirects() const { return true; }

QCoro::Task<AppRoutePtr> ProtectedRoute::redirectWith(AppCoordinator&) const { co_return redirect(); }

AppRoutePtr ProtectedRoute::redirect() const {
    if (AuthGate::signedIn()) return self();
    return std::make_shared<SignInRoute>(QUrl(toUri()));
}

QString FixedDeskRoute::toUri() const { return _path; }

HomeRoute::HomeRoute() : FixedDeskRoute(QStringLiteral("/")) {}
TasksRoute::TasksRoute() : FixedDeskRoute(QStringLiteral("/tasks")) {}
AutomationsRoute::AutomationsRoute() : FixedDeskRoute(QStringLiteral("/automations")) {}
AssistantActivityRoute::AssistantActivityRoute() : FixedDeskRoute(QStringLiteral("/assistant-activity")) {}
RemindersRoute::RemindersRoute() : FixedDeskRoute(QStringLiteral("/reminders")) {}
MeetingsRoute::MeetingsRoute() : FixedDeskRoute(QStringLiteral("/meetings")) {}
NotesRoute::NotesRoute() : FixedDeskRoute(QStringLiteral("/notes")) {}
GraphRoute::GraphRoute() : FixedDeskRoute(QStringLiteral("/graph")) {}
HistoryRoute::HistoryRoute() : FixedDeskRoute(QStringLiteral("/history")) {}

QString MeetingDetailRoute::toUri() const { return RouteUri::pathOf({QStringLiteral("meetings"), _meetingId}); }

bool MeetingDetailRoute::operator==(const AppRoute& other) const {
    const auto* meeting = dynamic_cast<const MeetingDetailRoute*>(&other);
    return meeting && meeting->_meetingId == _meetingId;
}

QString DeskNoteRoute::toUri() const { return RouteUri::pathOf({QStringLiteral("notes"), _noteId}); }

bool DeskNoteRoute::operator==(const AppRoute& other) const {
    const auto* note = dynamic_cast<const DeskNoteRoute*>(&other);
    return note && note->_noteId == _noteId;
}

QCoro::Task<bool> DeskNoteRoute::popGuardWith(AppCoordinator& coordinator) const {
    // Without a navigator (no context, or no question installed on it) or outside the desk there
    // is nobody to ask, and the guard never blocks because of that. A failing check reaches the
    // router as a failed pop.
    QWidget* context = coordinator.navigatorContext();
    if (!context || !coordinator.leaveDialog()) co_return true;
    DeskController* desk = DeskScope::maybeOf(context);
    if (!desk || !desk->noteHasPending(_noteId)) co_return true;
    const AppCoordinator::LeaveDialog ask = coordinator.leaveDialog();
    const std::optional<bool> answer = co_await ask();
    co_return answer.value_or(false);
}

const std::vector<SettingsPaneTarget>& allSettingsPanes() {
    static const std::vector<SettingsPaneTarget> panes{
        SettingsPaneTarget::you,      SettingsPaneTarget::memory,   SettingsPaneTarget::dictionary,
        SettingsPaneTarget::dictate,  SettingsPaneTarget::rewrite,  SettingsPaneTarget::meetings,
        SettingsPaneTarget::shortcuts, SettingsPaneTarget::updates,
    };
    return panes;
}

QString settingsPaneName(SettingsPaneTarget pane) {
    switch (pane) {
    case SettingsPaneTarget::you: return QStringLiteral("you");
    case SettingsPaneTarget::memory: return QStringLiteral("memory");
    case SettingsPaneTarget::dictionary: return QStringLiteral("dictionary");
    case SettingsPaneTarget::dictate: return QStringLiteral("dictate");
    case SettingsPaneTarget::rewrite: return QStringLiteral("rewrite");
    case SettingsPaneTarget::meetings: return QStringLiteral("meetings");
    case SettingsPaneTarget::shortcuts: return QStringLiteral("shortcuts");
    case SettingsPaneTarget::updates: return QStringLiteral("updates");
    }
    return QStringLiteral("you");
}

std::optional<SettingsPaneTarget> settingsPaneFromSegment(const QString& segment) {
    for (SettingsPaneTarget pane : allSettingsPanes())
        if (settingsPaneName(pane) == segment) return pane;
    return std::nullopt;
}

AppRoutePtr settingsRouteFor(SettingsPaneTarget pane) {
    switch (pane) {
    case SettingsPaneTarget::you: return std::make_shared<SettingsYouRoute>();
    case SettingsPaneTarget::memory: return std::make_shared<SettingsMemoryRoute>();
    case SettingsPaneTarget::dictionary: return std::make_shared<SettingsDictionaryRoute>();
    case SettingsPaneTarget::dictate: return std::make_shared<SettingsDictateRoute>();
    case SettingsPaneTarget::rewrite: return std::make_shared<SettingsRewriteRoute>();
    case SettingsPaneTarget::meetings: return std::make_shared<SettingsMeetingsRoute>();
    case SettingsPaneTarget::shortcuts: return std::make_shared<SettingsShortcutsRoute>();
    case SettingsPaneTarget::updates: return std::make_shared<SettingsUpdatesRoute>();
    }
    return std::make_shared<SettingsYouRoute>();
}

RouteKind SettingsPaneRoute::kind() const {
    switch (_pane) {
    case SettingsPaneTarget::you: return RouteKind::SettingsYou;
    case SettingsPaneTarget::memory: return RouteKind::SettingsMemory;
    case SettingsPaneTarget::dictionary: return RouteKind::SettingsDictionary;
    case SettingsPaneTarget::dictate: return RouteKind::SettingsDictate;
    case SettingsPaneTarget::rewrite: return RouteKind::SettingsRewrite;
    case SettingsPaneTarget::meetings: return RouteKind::SettingsMeetings;
    case SettingsPaneTarget::shortcuts: return RouteKind::SettingsShortcuts;
    case SettingsPaneTarget::updates: return RouteKind::SettingsUpdates;
    }
    return RouteKind::SettingsYou;
}

QString SettingsPaneRoute::toUri() const { return QStringLiteral("/settings/") + settingsPaneName(_pane); }

RouteStack SettingsPaneRoute::stack() const { return RouteStack::Settings; }

QString SignInRoute::toUri() const {
    if (!_redirect) return kPath;
    const QString path = _redirect->path();
    if (path.isEmpty() || path == QStringLiteral("/")) return kPath;
    return kPath + QLatin1Char('?') + kRedirectKey + QLatin1Char('=') +
           RouteUri::encodeQueryValue(_redirect->toString(QUrl::FullyEncoded));
}

bool SignInRoute::operator==(const AppRoute& other) const {
    const auto* signIn = dynamic_cast<const SignInRoute*>(&other);
    if (!signIn) return false;
    const auto text = [](const std::optional<QUrl>& url) {
        return url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt;
    };
    return text(signIn->_redirect) == text(_redirect);
}

bool AuthCallbackRoute::operator==(const AppRoute& other) const {
    const auto* callback = dynamic_cast<const AuthCallbackRoute*>(&other);
    return callback && callback->_uri.toString(QUrl::FullyEncoded) == _uri.toString(QUrl::FullyEncoded);
}

QString AuthCallbackRoute::target() const {
    if (auto redirect = RouteUri::queryValue(_uri, QStringLiteral("redirect"))) return *redirect;
    return RouteUri::queryValue(_uri, QStringLiteral("return_to")).value_or(QString());
}

QCoro::Task<AppRoutePtr> AuthCallbackRoute::redirectWith(AppCoordinator&) const {
    // Errors of the channel itself are not caught: they reach the router as a failed navigation.
    const QUrl uri = _uri;
    const QString target = this->target();
    std::optional<QString> token = co_await AuthChannel::sessionToken();
    if (!token || token->isEmpty()) {
        AuthChannel::captureIncomingToken(uri);
        token = co_await AuthChannel::sessionToken();
    }
    if (!token || token->isEmpty()) {
        logCallback(QStringLiteral("redirect → sign-in"));
        co_return std::make_shared<SignInRoute>();
    }
    if (!target.isEmpty() && target != QStringLiteral("/") && target != SignInRoute::kPath &&
        !target.startsWith(kPath)) {
        try {
            AppRoutePtr route = AppCoordinator::parseRouteFromUri(targetUrl(target));
            if (route->kind() != RouteKind::AuthCallback && route->kind() != RouteKind::SignIn) {
                logCallback(QStringLiteral("redirect → ") + target);
                co_return route;
            }
        } catch (const std::exception& error) {
            logCallback(QStringLiteral("failed to parse redirect target ") + target + QStringLiteral(": ") +
                        QString::fromUtf8(error.what()));
        }
    }
    logCallback(QStringLiteral("redirect → home"));
    co_return std::make_shared<HomeRoute>();
}

QString NotFoundRoute::toUri() const { return _uri.toString(QUrl::FullyEncoded); }

bool NotFoundRoute::operator==(const AppRoute& other) const {
    const auto* notFound = dynamic_cast<const NotFoundRoute*>(&other);
    return notFound && notFound->toUri() == toUri();
}

}  // namespace tamvo
