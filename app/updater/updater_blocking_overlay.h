#pragma once

#include "updater/update_card_widget.h"
#include "updater/update_surfaces.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace tamvo {

class UpdaterControllerHolder;

// Wraps the routed desk content. A required update covers it with a dimmed layer and a card the
// user cannot get past; an optional update (or a failed optional one) shows a card along the
// bottom that "Later" puts off, for a signed-in user only.
class UpdaterBlockingOverlay : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `child`; a missing child becomes an empty box.
    UpdaterBlockingOverlay(QWidget* child, bool signedIn, UpdaterControllerHolder* holder, QWidget* parent = nullptr);

    QWidget* content() const { return _content; }
    bool signedIn() const { return _signedIn; }
    void setSignedIn(bool signedIn);
    OverlayKind kind() const { return _kind; }
    // Whether the blocking surface covers the page.
    bool blocking() const { return _kind == OverlayKind::hard; }
    bool noticeShown() const { return _kind == OverlayKind::soft; }
    // The blocking surface and the bottom card, made when an update first shows them (null before).
    UpdateCardWidget* hardCard() const { return _hardCard; }
    UpdateCardWidget* softCard() const { return _softCard; }
    QWidget* hardLayer() const { return _hardLayer; }
    UpdateActionRunner& runner() { return *_runner; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rebuild();
    void _makeHardSurface();
    void _makeSoftCard();
    void _place();
    void _act(UpdateAction action);

    QPointer<QWidget> _content;
    QPointer<UpdaterControllerHolder> _holder;
    bool _signedIn = false;
    OverlayKind _kind = OverlayKind::none;
    std::optional<std::optional<QString>> _dismissedVersion;
    UpdateActionRunner* _runner = nullptr;
    QPointer<QWidget> _hardLayer;
    QPointer<UpdateCardWidget> _hardCard;
    QPointer<UpdateCardWidget> _softCard;
};

}  // namespace tamvo
