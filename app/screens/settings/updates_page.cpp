#include "screens/settings/updates_page.h"

#include "controller/mirevo_controller.h"
#include "screens/settings/settings_kit.h"
#include "theme/canvas.h"
#include "updater/desk_save_coordinator.h"
#include "updater/update_card_widget.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/details_section.h"

#include <QVBoxLayout>

namespace tamvo {

UpdatesPage::UpdatesPage(QWidget* parent, std::optional<UpdaterConfig> config) : QWidget(parent), _config(std::move(config)) {
    setObjectName(QStringLiteral("updatesPage"));
    // A failure shows in words here; what exactly failed goes to the log.
    _runner = new UpdateActionRunner(QStringLiteral("updatesPane"), true, false, this);
    connect(_runner, &UpdateActionRunner::changed, this, &UpdatesPage::_rebuild);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SettingsPageHeader(QStringLiteral("Updates"),
                                             QStringLiteral("Check for a new version and install it on this computer."), nullptr, this));
    auto* noticeContent = new QWidget();
    auto* noticeColumn = new QVBoxLayout(noticeContent);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    _noticeTitle = new QLabel(noticeContent);
    _noticeTitle->setObjectName(QStringLiteral("updatesNotice"));
    _noticeTitle->setWordWrap(true);
    Canvas::sansFont({.fontSize = 14, .fontWeight = 600}).applyTo(*_noticeTitle);
    // An updater that should run and does not is a failure, said as every failure is.
    _failure = new DeskMessage(kNotStarted, true, noticeContent);
    _failure->setObjectName(QStringLiteral("updatesError"));
    // The settings behind the notice are for whoever looks into it, not for every user.
    _noticeLines = new DetailsSection(QStringLiteral("updatesConfiguration"), noticeContent);
    noticeColumn->addWidget(_failure);
    noticeColumn->addWidget(_noticeTitle);
    noticeColumn->addWidget(_noticeLines);
    _noticeBox = new DeskCard(noticeContent, QMargins(18, 16, 18, 16), false, this);
    column->addWidget(_noticeBox);
    _card = new UpdateCardWidget(this);
    column->addWidget(_card);
    column->addStretch();
    connect(_card, &UpdateCardWidget::actionRequested, this, &UpdatesPage::_act);
    _holder = UpdaterControllerHolder::maybeOf(parent);
    if (_holder) _holderChanges = connect(_holder, &UpdaterControllerHolder::changed, this, &UpdatesPage::_rebuild);
    _rebuild();
}

void UpdatesPage::setHolder(UpdaterControllerHolder* holder) {
    _holderGiven = true;
    disconnect(_holderChanges);
    _holder = holder;
    _holderChanges = holder ? connect(holder, &UpdaterControllerHolder::changed, this, &UpdatesPage::_rebuild)
                            : QMetaObject::Connection();
    _rebuild();
}

void UpdatesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_holderGiven && !_holder) {
        _holder = UpdaterControllerHolder::maybeOf(this);
        if (_holder) _holderChanges = connect(_holder, &UpdaterControllerHolder::changed, this, &UpdatesPage::_rebuild);
    }
    _rebuild();
}

QString UpdatesPage::notice() const {
    if (_noticeBox->isHidden()) return QString();
    return _failure->isHidden() ? _noticeTitle->text() : _failure->text();
}

void UpdatesPage::_rebuild() {
    update::MirevoController* controller = _holder ? _holder->controller() : nullptr;
    if (_holder && !_config) _config = UpdaterConfig::current();
    _noticeBox->setVisible(!controller);
    _card->setVisible(controller != nullptr);
    _failure->hide();
    _noticeTitle->show();
    if (!_holder) {
        _noticeTitle->setText(kNotWired);
        _noticeLines->hide();
        return;
    }
    if (!controller) {
        // Trusted keys but no updater: it failed to start, which is a failure, not a setting.
        const bool failed = _config->keysNonEmpty();
        _failure->setVisible(failed);
        _noticeTitle->setVisible(!failed);
        _noticeTitle->setText(kDisabled);
        // Without a trusted key the updater cannot run, so it is not enabled whatever the switch says.
        const bool enabled = _config->enabled && _config->keysNonEmpty();
        const std::optional<QString> refused = _config->refusalNotice();
        _noticeLines->setText(QStringLiteral("Channel: ") + _config->channel + QStringLiteral("\nPackage: ") +
                              _config->expectedPackageId + QStringLiteral("\nEnabled: ") +
                              (enabled ? QStringLiteral("true") : QStringLiteral("false")) +
                              QStringLiteral("\nBase URL: ") + _config->baseUrl +
                              (refused ? QStringLiteral("\n") + *refused : QString()));
        _noticeLines->show();
        return;
    }
    UpdateView view = UpdateView::of(*_holder);
    view.settingNotice = _config->refusalNotice();
    _card->show(updatesPaneModel(view, _runner->busy(), _runner->message()));
}

QCoro::Task<void> UpdatesPage::_check(QPointer<UpdatesPage> page, QPointer<update::MirevoController> controller) {
    if (!controller) co_return;
    // A check from this pane never downloads by itself.
    const update::ManualUpdateCheckResult result = co_await controller->checkForUpdates();
    if (page) page->_runner->setMessage(checkResultLine(result));
}

QCoro::Task<void> UpdatesPage::_copyReport(QPointer<UpdatesPage> page, QPointer<update::MirevoController> controller) {
    if (!controller) co_return;
    updateactions::copyReport(*controller);
    if (page) page->_runner->setMessage(updatetext::kReportCopied);
}

void UpdatesPage::_act(UpdateAction action) {
    QPointer<UpdatesPage> page(this);
    QPointer<update::MirevoController> controller = _holder ? _holder->controller() : nullptr;
    if (action == UpdateAction::check) {
        _runner->runAction([page, controller]() -> QCoro::Task<void> { return _check(page, controller); });
        return;
    }
    if (action == UpdateAction::copyReport) {
        _runner->runAction([page, controller]() -> QCoro::Task<void> { return _copyReport(page, controller); });
        return;
    }
    QPointer<DeskSaveCoordinator> saves = DeskSaveCoordinator::maybeOf(this);
    _runner->runAction([action, controller, saves]() -> QCoro::Task<void> { return updateactions::run(action, controller, saves); });
}

}  // namespace tamvo
