#include "screens/desk_pages/desk_page_context.h"

#include "native/session_controller.h"
#include "platform/unawaited.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"

namespace tamvo {

DeskPageContext::DeskPageContext(AppCoordinator& coordinator, DeskController* desk, QWidget* parent)
    : _coordinator(coordinator), _desk(desk), _parent(parent),
      _postFrame(onNextLoopTurn) {}

void DeskPageContext::setPostFrame(PostFrame postFrame) { _postFrame = std::move(postFrame); }

SessionController* DeskPageContext::session() const { return _desk ? &_desk->session() : nullptr; }

std::shared_ptr<const TamvoClient> DeskPageContext::client() const {
    const SessionController* session = this->session();
    return session ? session->client() : nullptr;
}

QString DeskPageContext::displayName() const {
    const SessionController* session = this->session();
    if (!session) return {};
    if (session->me() && !session->me()->displayName.isEmpty()) return session->me()->displayName;
    if (session->auth() && !session->auth()->displayName.isEmpty()) return session->auth()->displayName;
    return {};
}

std::function<void(QString)> DeskPageContext::goAction() const {
    return [desk = _desk](QString key) {
        if (desk) runUnawaited(desk->go(std::move(key)));
    };
}

std::function<void(QString)> DeskPageContext::openNoteAction() const {
    return [desk = _desk](QString id) {
        if (desk) runUnawaited(desk->openNote(std::move(id)));
    };
}

std::function<void(QString)> DeskPageContext::openMeetingAction() const {
    return [desk = _desk](QString id) {
        if (desk) runUnawaited(desk->openMeeting(std::move(id)));
    };
}

std::function<void()> DeskPageContext::replaceAction(std::function<AppRoutePtr()> make) const {
    return [coordinator = QPointer<AppCoordinator>(&_coordinator), make = std::move(make)] {
        if (coordinator) runUnawaited(coordinator->replace(make()));
    };
}

}  // namespace tamvo
