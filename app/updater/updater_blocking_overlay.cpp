#include "updater/updater_blocking_overlay.h"

#include "updater/updater_controller_holder.h"

#include <QVBoxLayout>

namespace tamvo {

UpdaterBlockingOverlay::UpdaterBlockingOverlay(QWidget* child, bool signedIn, const UpdaterControllerHolder* holder,
                                               QWidget* parent)
    : QWidget(parent), _content(child ? child : new QWidget()), _holder(holder), _signedIn(signedIn) {
    setObjectName(QStringLiteral("updaterBlockingOverlay"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_content);
}

void UpdaterBlockingOverlay::setSignedIn(bool signedIn) { _signedIn = signedIn; }

bool UpdaterBlockingOverlay::blocking() const {
    return _holder && _holder->mandatory();
}

bool UpdaterBlockingOverlay::noticeShown() const {
    return _signedIn && _holder && _holder->phase() != QLatin1String("idle");
}

}  // namespace tamvo
