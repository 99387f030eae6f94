#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

class AppCoordinator;

// The navigation stack a route lives in: the router's own root stack, the desk stack (framed by
// the desk shell) and the settings stack (the settings frame, itself a page of the desk shell).
enum class RouteStack { Root, Desk, Settings };

// Every kind of place the desk can show. The settings panes are kinds of their own.
enum class RouteKind {
    Home,
    Tasks,
    Automations,
    AssistantActivity,
    Reminders,
    Meetings,
    MeetingDetail,
    Notes,
    DeskNote,
    Graph,
    History,
    SettingsYou,
    SettingsMemory,
    SettingsDictionary,
    SettingsDictate,
    SettingsRewrite,
    SettingsMeetings,
    SettingsShortcuts,
    SettingsUpdates,
    SignIn,
    AuthCallback,
    NotFound,
};

class AppRoute;
using AppRoutePtr = std::shared_ptr<const AppRoute>;

// One place of the desk: an immutable value, the same route as another when kind and parameters
// are equal. Routes are held in AppRoutePtr (made with std::make_shared), so a redirect can answer
// the route itself. Every URI maps to an in-app route by its path alone: a scheme or host in an
// incoming URI or a redirect target never leads outside the app.
class AppRoute : public std::enable_shared_from_this<AppRoute> {
public:
    virtual ~AppRoute();

    virtual RouteKind kind() const = 0;
    // The canonical URI text the router shows and restores.
    virtual QString toUri() const = 0;
    // Root unless a desk or settings route.
    virtual RouteStack stack() const;
    virtual bool operator==(const AppRoute& other) const;
    bool operator!=(const AppRoute& other) const { return !(*this == other); }

    // Whether the router must run redirectWith before it shows this route.
    virtual bool redirects() const;
    // The route to show instead of this one: this route ends the resolution, null cancels the
    // navigation, anything else is resolved in turn. Open routes answer themselves.
    virtual QCoro::Task<AppRoutePtr> redirectWith(AppCoordinator& coordinator) const;
    // Asked before the router pops this route off its stack; anything but true keeps it.
    virtual QCoro::Task<bool> popGuardWith(AppCoordinator& coordinator) const;

protected:
    // This route as held by its owner.
    AppRoutePtr self() const;
};

// A route behind the sign-in guard.
class ProtectedRoute : public AppRoute {
public:
    RouteStack stack() const override;
    bool redirects() const override;
    QCoro::Task<AppRoutePtr> redirectWith(AppCoordinator& coordinator) const override;
    // Itself when AuthGate::isSignedIn() answers true, else a SignInRoute back to this route.
    AppRoutePtr redirect() const;
};

// A protected desk route without parameters; its URI is a fixed path.
class FixedDeskRoute : public ProtectedRoute {
public:
    QString toUri() const override;

protected:
    explicit FixedDeskRoute(QString path) : _path(std::move(path)) {}

private:
    QString _path;
};

class HomeRoute final : public FixedDeskRoute {
public:
    HomeRoute();
    RouteKind kind() const override { return RouteKind::Home; }
};

class TasksRoute final : public FixedDeskRoute {
public:
    TasksRoute();
    RouteKind kind() const override { return RouteKind::Tasks; }
};

class AutomationsRoute final : public FixedDeskRoute {
public:
    AutomationsRoute();
    RouteKind kind() const override { return RouteKind::Automations; }
};

class AssistantActivityRoute final : public FixedDeskRoute {
public:
    AssistantActivityRoute();
    RouteKind kind() const override { return RouteKind::AssistantActivity; }
};

class RemindersRoute final : public FixedDeskRoute {
public:
    RemindersRoute();
    RouteKind kind() const override { return RouteKind::Reminders; }
};

class MeetingsRoute final : public FixedDeskRoute {
public:
    MeetingsRoute();
    RouteKind kind() const override { return RouteKind::Meetings; }
};

class NotesRoute final : public FixedDeskRoute {
public:
    NotesRoute();
    RouteKind kind() const override { return RouteKind::Notes; }
};

class GraphRoute final : public FixedDeskRoute {
public:
    GraphRoute();
    RouteKind kind() const override { return RouteKind::Graph; }
};

class HistoryRoute final : public FixedDeskRoute {
public:
    HistoryRoute();
    RouteKind kind() const override { return RouteKind::History; }
};

class MeetingDetailRoute final : public ProtectedRoute {
public:
    explicit MeetingDetailRoute(QString meetingId) : _meetingId(std::move(meetingId)) {}
    RouteKind kind() const override { return RouteKind::MeetingDetail; }
    QString toUri() const override;
    bool operator==(const AppRoute& other) const override;
    const QString& meetingId() const { return _meetingId; }

private:
    QString _meetingId;
};

// One note. Back navigation away from it asks "Leave this note?" (the window's question, installed on
// the coordinator) when its editor has unsaved edits.
class DeskNoteRoute final : public ProtectedRoute {
public:
    explicit DeskNoteRoute(QString noteId) : _noteId(std::move(noteId)) {}
    RouteKind kind() const override { return RouteKind::DeskNote; }
    QString toUri() const override;
    bool operator==(const AppRoute& other) const override;
    QCoro::Task<bool> popGuardWith(AppCoordinator& coordinator) const override;
    const QString& noteId() const { return _noteId; }

private:
    QString _noteId;
};

// The settings panes as navigation targets, in their order.
enum class SettingsPaneTarget { you, memory, dictionary, dictate, rewrite, meetings, shortcuts, updates };

const std::vector<SettingsPaneTarget>& allSettingsPanes();
// "you", "memory", ...
QString settingsPaneName(SettingsPaneTarget pane);
// The pane named by a URI segment, or none.
std::optional<SettingsPaneTarget> settingsPaneFromSegment(const QString& segment);
// A new route of the pane, "/settings/<name>".
AppRoutePtr settingsRouteFor(SettingsPaneTarget pane);

// A settings pane: protected, in the settings stack.
class SettingsPaneRoute : public ProtectedRoute {
public:
    SettingsPaneTarget pane() const { return _pane; }
    RouteKind kind() const override;
    QString toUri() const override;
    RouteStack stack() const override;

protected:
    explicit SettingsPaneRoute(SettingsPaneTarget pane) : _pane(pane) {}

private:
    SettingsPaneTarget _pane;
};

class SettingsYouRoute final : public SettingsPaneRoute {
public:
    SettingsYouRoute() : SettingsPaneRoute(SettingsPaneTarget::you) {}
};
class SettingsMemoryRoute final : public SettingsPaneRoute {
public:
    SettingsMemoryRoute() : SettingsPaneRoute(SettingsPaneTarget::memory) {}
};
class SettingsDictionaryRoute final : public SettingsPaneRoute {
public:
    SettingsDictionaryRoute() : SettingsPaneRoute(SettingsPaneTarget::dictionary) {}
};
class SettingsDictateRoute final : public SettingsPaneRoute {
public:
    SettingsDictateRoute() : SettingsPaneRoute(SettingsPaneTarget::dictate) {}
};
class SettingsRewriteRoute final : public SettingsPaneRoute {
public:
    SettingsRewriteRoute() : SettingsPaneRoute(SettingsPaneTarget::rewrite) {}
};
class SettingsMeetingsRoute final : public SettingsPaneRoute {
public:
    SettingsMeetingsRoute() : SettingsPaneRoute(SettingsPaneTarget::meetings) {}
};
class SettingsShortcutsRoute final : public SettingsPaneRoute {
public:
    SettingsShortcutsRoute() : SettingsPaneRoute(SettingsPaneTarget::shortcuts) {}
};
class SettingsUpdatesRoute final : public SettingsPaneRoute {
public:
    SettingsUpdatesRoute() : SettingsPaneRoute(SettingsPaneTarget::updates) {}
};

// The sign-in page, with where to go once signed in.
class SignInRoute final : public AppRoute {
public:
    static inline const QString kPath = QStringLiteral("/sign-in");
    static inline const QString kRedirectKey = QStringLiteral("redirect");

    explicit SignInRoute(std::optional<QUrl> redirect = std::nullopt) : _redirect(std::move(redirect)) {}
    RouteKind kind() const override { return RouteKind::SignIn; }
    // "/sign-in", with the redirect URI in the query unless its path is "/" or empty.
    QString toUri() const override;
    bool operator==(const AppRoute& other) const override;
    const std::optional<QUrl>& redirect() const { return _redirect; }

private:
    std::optional<QUrl> _redirect;
};

// The browser's return after sign-in. Never shown: it waits for the session token and forwards to
// the page sign-in was started from.
class AuthCallbackRoute final : public AppRoute {
public:
    static inline const QString kPath = QStringLiteral("/auth/callback");

    explicit AuthCallbackRoute(QUrl uri) : _uri(std::move(uri)) {}
    RouteKind kind() const override { return RouteKind::AuthCallback; }
    QString toUri() const override { return kPath; }
    bool operator==(const AppRoute& other) const override;
    bool redirects() const override { return true; }
    QCoro::Task<AppRoutePtr> redirectWith(AppCoordinator& coordinator) const override;
    const QUrl& uri() const { return _uri; }

    // Where the held URI asks to go: "redirect", else "return_to"; empty when neither.
    QString target() const;

private:
    QUrl _uri;
};

// A URI that names no place of the desk. It lives in the root stack: its page is self-contained.
class NotFoundRoute final : public AppRoute {
public:
    explicit NotFoundRoute(QUrl uri) : _uri(std::move(uri)) {}
    RouteKind kind() const override { return RouteKind::NotFound; }
    QString toUri() const override;
    bool operator==(const AppRoute& other) const override;
    const QUrl& uri() const { return _uri; }

private:
    QUrl _uri;
};

}  // namespace tamvo
