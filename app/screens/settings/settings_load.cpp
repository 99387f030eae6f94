#include "screens/settings/settings_load.h"

#include "native/session_controller.h"
#include "screens/boards/board_failure.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/loading_block.h"

#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace tamvo {

void SettingsLoad::begin() {
    _running = true;
    _error.reset();
}

void SettingsLoad::succeed() {
    _running = false;
    _loaded = true;
    _error.reset();
}

void SettingsLoad::fail(const std::exception_ptr& failure) {
    _running = false;
    _error = boardFailureText(failure);
}

void refuseUnreadHotkeys(bool read) {
    if (!read) throw std::runtime_error("Nothing was saved: the shortcuts have not loaded yet.");
}

QCoro::Task<void> syncSessionConfiguration(QPointer<SessionController> session) {
    if (!session) co_return;
    const auto synced = std::make_shared<bool>(false);
    const QMetaObject::Connection heard =
        QObject::connect(session, &SessionController::syncSucceeded, session, [synced] { *synced = true; });
    co_await session->syncCapture();
    QObject::disconnect(heard);
    if (!session || *synced || !session->signedIn()) co_return;
    if (session->syncFailure()) std::rethrow_exception(session->syncFailure());
    // A sync that ended without news either way (the session changed under it): what the session
    // holds stands, unless it holds nothing.
    if (!session->me()) throw std::runtime_error("The account's settings have not arrived yet.");
}

SettingsPaneLoad::SettingsPaneLoad(SessionController* session, Step ownData, QObject* parent)
    : QObject(parent), _session(session), _ownData(std::move(ownData)) {
    if (_session)
        connect(_session, &SessionController::syncSucceeded, this, [this] {
            if (!_disposed && _status.error() && !_status.running()) load();
        });
}

QCoro::Task<void> SettingsPaneLoad::load() {
    if (_status.running()) co_return;
    const QPointer<SettingsPaneLoad> self(this);
    _status.begin();
    emit changed();
    std::exception_ptr failure;
    try {
        if (_ownData) {
            QCoro::Task<void> own = _ownData();
            co_await std::move(own);
        }
        if (!self || _disposed) co_return;
        co_await syncSessionConfiguration(_session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (failure) _status.fail(failure);
    else _status.succeed();
    emit changed();
}

QWidget* settingsLoadStandIn(const SettingsLoad& load, const QString& name, std::function<void()> retry) {
    if (load.showsData()) return nullptr;
    if (load.error()) return new BoardFailurePane(*load.error(), name, std::move(retry));
    auto* block = new LoadingBlock;
    block->setObjectName(name + QStringLiteral("Loading"));
    return block;
}

SettingsStandInSlot::SettingsStandInSlot(QVBoxLayout* column, QString name, std::function<void()> retry)
    : _column(new QVBoxLayout), _name(std::move(name)), _retry(std::move(retry)) {
    _column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_column);
}

bool SettingsStandInSlot::update(const SettingsLoad& load) {
    const std::optional<QString> wanted = load.showsData() ? std::nullopt : std::optional(load.error().value_or(QString()));
    if (wanted != _shown || (wanted && !_standIn)) {
        _shown = wanted;
        deskboard::retire(_standIn);
        _standIn = settingsLoadStandIn(load, _name, _retry);
        if (_standIn) _column->addWidget(_standIn);
    }
    return load.showsData();
}

SettingsPaneBody::SettingsPaneBody(QVBoxLayout* column, QString name, std::function<void()> retry)
    : _standIn(column, std::move(name), std::move(retry)), _body(new QWidget), _column(new QVBoxLayout(_body)) {
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    column->addWidget(_body);
}

void SettingsPaneBody::update(const SettingsLoad& load) { _body->setVisible(_standIn.update(load)); }

}  // namespace tamvo
