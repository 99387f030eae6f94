#pragma once

#include "native/session_controller.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tamvo {

// Decides when the sign-in page moves on and where to: once the session it listens to is signed
// in and no longer loading, it schedules exactly one navigation after the next frame, and that
// navigation goes to the redirect target or home. The page hands it the desk's session and tells
// it when it goes away.
class SignInHostState : public QObject {
    Q_OBJECT
public:
    // Runs a callback once after the next frame has been drawn.
    using PostFrame = std::function<void(std::function<void()>)>;

    // What the state needs of the router.
    struct Navigator {
        // The path of the current URI, without its query.
        std::function<QString()> currentPath;
        // Replaces the current route by the home route.
        std::function<void()> goHome;
        // Parses the URI, resolves the parsed route's guard and makes the result current.
        std::function<void(const QUrl&)> recover;
    };

    // The default post-frame hook: a zero-delay single shot on the event loop.
    static PostFrame nextLoopTurn();
    // Where a signed-in user goes: the redirect when it names a page of its own, none for home.
    static std::optional<QUrl> destination(const std::optional<QUrl>& redirect);

    SignInHostState(std::optional<QUrl> redirect, Navigator navigator, PostFrame postFrame = nextLoopTurn(),
                    QObject* parent = nullptr);
    ~SignInHostState() override;

    // The desk found above the page and its session. The same desk again changes nothing; another
    // one replaces the old listener and is checked at once. A null desk only drops the listener.
    void attach(const QObject* desk, SessionController* session);
    // The page went away: stops listening, and a navigation still scheduled does nothing.
    void remove();

    const std::optional<QUrl>& redirect() const { return _redirect; }
    const QObject* desk() const { return _desk; }
    SessionController* session() const { return _session; }
    bool redirecting() const { return _redirecting; }
    bool removed() const { return _removed; }

private:
    void _onSession();
    void _navigate();
    void _stopListening();

    const std::optional<QUrl> _redirect;
    const Navigator _navigator;
    const PostFrame _postFrame;
    QPointer<const QObject> _desk;
    QPointer<SessionController> _session;
    QMetaObject::Connection _listening;
    bool _redirecting = false;
    bool _removed = false;
};

}  // namespace tamvo
