#include "screens/sign_in/updater_soft_banner.h"

#include "theme/canvas.h"
#include "updater/updater_controller_holder.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/primary_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

UpdaterSoftBanner::UpdaterSoftBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("updaterSoftBanner"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 16, 0, 0);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _title = new QLabel(UpdaterSoftBannerState::kTitle, content);
    _title->setObjectName(QStringLiteral("updaterSoftBannerTitle"));
    Canvas::sansFont({.fontSize = 15, .fontWeight = 600}).applyTo(*_title);
    column->addWidget(_title);
    _body = new QLabel(content);
    _body->setObjectName(QStringLiteral("updaterSoftBannerBody"));
    _body->setWordWrap(true);
    Canvas::sansFont({.color = QColor(Canvas::muted), .fontSize = 13}).applyTo(*_body);
    column->addWidget(_body);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // No update controller is attached in this build, so there is nothing to download: the
    // button shows without an action.
    _download = new PrimaryButton(UpdaterSoftBannerState::kDownload, content);
    _download->setObjectName(QStringLiteral("updaterSoftBannerDownload"));
    _download->setEnabled(false);
    buttons->addWidget(_download);
    _laterButton = new PrimaryButton(UpdaterSoftBannerState::kLater, true, QIcon(), content);
    _laterButton->setObjectName(QStringLiteral("updaterSoftBannerLater"));
    connect(_laterButton, &PrimaryButton::clicked, this, &UpdaterSoftBanner::_later);
    buttons->addWidget(_laterButton);
    buttons->addStretch();
    column->addLayout(buttons);

    _card = new DeskCard(content, QMargins(18, 16, 18, 16), false, this);
    _card->setObjectName(QStringLiteral("updaterSoftBannerCard"));
    outer->addWidget(_card);
    _refresh();
}

const UpdaterControllerHolder* UpdaterSoftBanner::holderAbove(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kHolderProperty);
        if (value.isValid()) return qobject_cast<const UpdaterControllerHolder*>(value.value<QObject*>());
    }
    return nullptr;
}

void UpdaterSoftBanner::setHolder(const UpdaterControllerHolder* holder) {
    _holderGiven = true;
    _follow(holder);
}

bool UpdaterSoftBanner::cardShown() const { return !isHidden(); }

void UpdaterSoftBanner::lookUpHolder() {
    if (!_holderGiven) _follow(holderAbove(this));
}

void UpdaterSoftBanner::_follow(const UpdaterControllerHolder* holder) {
    if (holder == _holder.data() && static_cast<bool>(_holderChanges) == static_cast<bool>(holder)) return;
    disconnect(_holderChanges);
    _holderChanges = {};
    _holder = holder;
    if (holder) _holderChanges = connect(holder, &UpdaterControllerHolder::changed, this, &UpdaterSoftBanner::_refresh);
    _refresh();
}

void UpdaterSoftBanner::_refresh() {
    // The holder publishes no version yet; the card then reads "a new version".
    if (_holder) {
        showFor(true, _holder->phase(), std::nullopt);
    } else {
        showFor(false, QString(), std::nullopt);
    }
}

void UpdaterSoftBanner::showFor(bool hasHolder, const QString& phase, const std::optional<QString>& version) {
    _shownVersion = version;
    const bool shows = _state.shows(hasHolder, phase, version);
    _body->setText(UpdaterSoftBannerState::body(version));
    setVisible(shows);
}

void UpdaterSoftBanner::_later() {
    _state.dismiss(_shownVersion);
    setVisible(false);
}

}  // namespace tamvo
