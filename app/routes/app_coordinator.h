#pragma once

#include "routes/app_route.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tamvo {

// The desk's router: the root stack and the named "desk" and "settings" stacks. The settings
// stack lives inside the desk stack, so all entries form one history in which each entry belongs
// to the stack of its route; the active stack is the one of the newest entry.
class AppCoordinator : public QObject {
    Q_OBJECT
public:
    static inline const QString kHome = QStringLiteral("/");
    // The "Leave this note?" question: true leave, false stay, none dismissed.
    using LeaveDialog = std::function<QCoro::Task<std::optional<bool>>()>;

    explicit AppCoordinator(QObject* parent = nullptr);
    ~AppCoordinator() override;

    // Any URI to a route; never fails (no match gives NotFoundRoute).
    static AppRoutePtr parseRouteFromUri(const QUrl& uri);
    // Runs the redirects of `route` until one answers itself; null when a redirect cancels.
    QCoro::Task<AppRoutePtr> resolve(AppRoutePtr route);

    // The URI of the top route of the active stack, "/" when none.
    QString currentUri() const;
    // The path of the current URI, without its query.
    QString currentPath() const;
    // Null when no route is shown yet.
    AppRoutePtr currentRoute() const;
    RouteStack activeStack() const;
    // The routes of one stack, oldest first.
    std::vector<AppRoutePtr> stackOf(RouteStack stack) const;
    // Every entry, oldest first.
    const std::vector<AppRoutePtr>& history() const { return _entries; }

    // Redirect first; then clears every stack and shows the route alone.
    QCoro::Task<void> replace(AppRoutePtr route);
    // Redirect first; then on top of its stack.
    QCoro::Task<void> push(AppRoutePtr route);
    // Redirect first; then in place of the active stack's top (pushed when nothing is shown).
    QCoro::Task<void> pushReplacement(AppRoutePtr route);
    // Pops the top route after its pop guard agrees; false when refused or nothing lies beneath.
    QCoro::Task<bool> pop();
    // Parses the URI, resolves its guard and replaces the navigation with the result.
    QCoro::Task<void> recoverRouteFromUri(const QUrl& uri);

    // The widget the routed pages live under (the navigator's context); none while unmounted.
    void setNavigatorContext(QWidget* context);
    QWidget* navigatorContext() const;
    // The window installs the leave question; without one there is no navigator to ask on.
    void setLeaveDialog(LeaveDialog dialog);
    const LeaveDialog& leaveDialog() const { return _leaveDialog; }

signals:
    // After every navigation change.
    void changed();

private:
    enum class Change { Replace, Push, PushReplacement };
    QCoro::Task<void> _navigate(AppRoutePtr route, Change change);

    std::vector<AppRoutePtr> _entries;
    QPointer<QWidget> _context;
    LeaveDialog _leaveDialog;
};

// The route guard's test: protected routes open only when it says signed in. Set by the root;
// false while unset.
class AuthGate {
public:
    AuthGate() = delete;
    static inline std::function<bool()> isSignedIn;
    // isSignedIn's answer, false while unset.
    static bool signedIn();
};

}  // namespace tamvo
