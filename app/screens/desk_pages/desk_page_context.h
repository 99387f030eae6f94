#pragma once

#include "routes/app_route.h"
#include "routes/desk_controller.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace tamvo {

class AppCoordinator;
class SessionController;
class TamvoClient;

// What a route's page is built with: the router, the desk controller of the scope above the
// router (none outside the desk) and the widget the page goes into. The actions hand screens the
// controller's navigation as callbacks, so screens never hold the controller themselves.
class DeskPageContext {
public:
    using PostFrame = std::function<void(std::function<void()>)>;

    explicit DeskPageContext(AppCoordinator& coordinator, DeskController* desk = nullptr, QWidget* parent = nullptr);

    AppCoordinator& coordinator() const { return _coordinator; }
    DeskController* desk() const { return _desk; }
    QWidget* parent() const { return _parent; }
    // "After the next frame": defaults to the next turn of the event loop.
    const PostFrame& postFrame() const { return _postFrame; }
    void setPostFrame(PostFrame postFrame);

    // The desk's session and its client; none without a desk.
    SessionController* session() const;
    std::shared_ptr<const TamvoClient> client() const;
    // The first present of the user record's and the auth snapshot's display name, else "".
    QString displayName() const;

    // The controller's go, openNote and openMeeting; they do nothing once the controller is gone.
    std::function<void(QString)> goAction() const;
    std::function<void(QString)> openNoteAction() const;
    std::function<void(QString)> openMeetingAction() const;
    // Replaces the whole navigation with a new route of `make`, not awaited.
    std::function<void()> replaceAction(std::function<AppRoutePtr()> make) const;

private:
    AppCoordinator& _coordinator;
    QPointer<DeskController> _desk;
    QWidget* _parent;
    PostFrame _postFrame;
};

}  // namespace tamvo
