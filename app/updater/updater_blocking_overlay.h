#pragma once

#include <QPointer>
#include <QWidget>

namespace tamvo {

class UpdaterControllerHolder;

// Wraps the routed page. A mandatory update would stack its blocking surface over the page; with
// none the page shows unchanged. The update notice is only ever for a signed-in user.
class UpdaterBlockingOverlay : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `child`; a missing child becomes an empty box.
    UpdaterBlockingOverlay(QWidget* child, bool signedIn, const UpdaterControllerHolder* holder,
                           QWidget* parent = nullptr);

    QWidget* content() const { return _content; }
    bool signedIn() const { return _signedIn; }
    void setSignedIn(bool signedIn);
    // Whether the blocking surface covers the page.
    bool blocking() const;
    bool noticeShown() const;

private:
    QPointer<QWidget> _content;
    QPointer<const UpdaterControllerHolder> _holder;
    bool _signedIn = false;
};

}  // namespace tamvo
