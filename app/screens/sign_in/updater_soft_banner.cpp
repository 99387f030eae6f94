#include "screens/sign_in/updater_soft_banner.h"

#include "controller/mirevo_controller.h"
#include "theme/canvas.h"
#include "updater/desk_save_coordinator.h"
#include "updater/updater_controller_holder.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/primary_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

namespace {

std::optional<UpdaterUiPhase> phaseNamed(const QString& name) {
    for (UpdaterUiPhase phase : {UpdaterUiPhase::idle, UpdaterUiPhase::available, UpdaterUiPhase::mandatory,
                                 UpdaterUiPhase::blockedSupport, UpdaterUiPhase::failed}) {
        if (updaterUiPhaseName(phase) == name) return phase;
    }
    return std::nullopt;
}

// The object name of a button: the banner's name and the button's part.
QString buttonName(UpdateAction action) {
    switch (action) {
    case UpdateAction::download: return QStringLiteral("updaterSoftBannerDownload");
    case UpdateAction::later: return QStringLiteral("updaterSoftBannerLater");
    case UpdateAction::restart: return QStringLiteral("updaterSoftBannerRestart");
    case UpdateAction::openFreshInstall: return QStringLiteral("updaterSoftBannerOpenDownload");
    default: return QStringLiteral("updaterSoftBannerButton");
    }
}

}  // namespace

UpdaterSoftBanner::UpdaterSoftBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("updaterSoftBanner"));
    _runner = new UpdateActionRunner(QStringLiteral("softBanner"), true, true, this);
    connect(_runner, &UpdateActionRunner::changed, this, &UpdaterSoftBanner::_refresh);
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
    _message = new QLabel(content);
    _message->setObjectName(QStringLiteral("updaterSoftBannerMessage"));
    _message->setWordWrap(true);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::danger), .fontSize = 13}).applyTo(*_message);
    _message->hide();
    column->addWidget(_message);

    _buttonRow = new QHBoxLayout();
    _buttonRow->setSpacing(8);
    column->addLayout(_buttonRow);

    _card = new DeskCard(content, QMargins(18, 16, 18, 16), false, this);
    _card->setObjectName(QStringLiteral("updaterSoftBannerCard"));
    outer->addWidget(_card);
    _refresh();
}

UpdaterControllerHolder* UpdaterSoftBanner::holderAbove(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kHolderProperty);
        if (value.isValid()) return qobject_cast<UpdaterControllerHolder*>(value.value<QObject*>());
    }
    return nullptr;
}

void UpdaterSoftBanner::setHolder(UpdaterControllerHolder* holder) {
    _holderGiven = true;
    _follow(holder);
}

bool UpdaterSoftBanner::cardShown() const { return !isHidden(); }

void UpdaterSoftBanner::lookUpHolder() {
    if (!_holderGiven) _follow(holderAbove(this));
}

void UpdaterSoftBanner::_follow(UpdaterControllerHolder* holder) {
    if (holder == _holder.data() && static_cast<bool>(_holderChanges) == static_cast<bool>(holder)) return;
    disconnect(_holderChanges);
    _holderChanges = {};
    _holder = holder;
    if (holder) _holderChanges = connect(holder, &UpdaterControllerHolder::changed, this, &UpdaterSoftBanner::_refresh);
    _refresh();
}

void UpdaterSoftBanner::_refresh() {
    if (_holder) {
        showFor(true, _holder->phase(), _holder->version());
    } else {
        showFor(false, QString(), std::nullopt);
    }
}

void UpdaterSoftBanner::showFor(bool hasHolder, const QString& phase, const std::optional<QString>& version) {
    _shownPhase = phase;
    _shownVersion = version;
    const bool shows = _state.shows(hasHolder, phase, version);
    UpdateView view = _holder ? UpdateView::of(*_holder) : UpdateView();
    view.phase = phaseNamed(phase).value_or(UpdaterUiPhase::idle);
    view.version = version;
    const UpdateCardModel model = softCardModel(view, _runner->busy(), _runner->message());
    _title->setText(model.title);
    _body->setText(model.body);
    _message->setText(model.message.value_or(QString()));
    _message->setVisible(model.message.has_value());
    for (PrimaryButton* button : std::as_const(_buttons)) {
        button->hide();
        button->deleteLater();
    }
    _buttons.clear();
    while (QLayoutItem* item = _buttonRow->takeAt(0)) delete item;
    for (const UpdateButton& entry : model.buttons) {
        auto* button = new PrimaryButton(entry.label, entry.secondary, QIcon(), _card);
        button->setObjectName(buttonName(entry.action));
        button->setEnabled(entry.enabled && entry.action != UpdateAction::none);
        const UpdateAction action = entry.action;
        connect(button, &PrimaryButton::clicked, this, [this, action] { _act(action); });
        _buttonRow->addWidget(button);
        _buttons << button;
    }
    _buttonRow->addStretch();
    setVisible(shows);
}

void UpdaterSoftBanner::_act(UpdateAction action) {
    QPointer<update::MirevoController> controller = _holder ? _holder->controller() : nullptr;
    if (action == UpdateAction::later) {
        if (controller && !std::holds_alternative<update::UpdateFreshInstallRequired>(controller->state()))
            _runner->runAction([controller]() -> QCoro::Task<void> {
                return updateactions::run(UpdateAction::later, controller, nullptr);
            });
        _state.dismiss(_shownVersion);
        showFor(_holder != nullptr, _shownPhase, _shownVersion);
        return;
    }
    QPointer<DeskSaveCoordinator> saves = DeskSaveCoordinator::maybeOf(this);
    _runner->runAction([action, controller, saves]() -> QCoro::Task<void> { return updateactions::run(action, controller, saves); });
}

}  // namespace tamvo
