#pragma once

#include "updater/update_card_widget.h"
#include "updater/update_surfaces.h"
#include "updater/updater_config.h"
#include "updater/updater_controller_holder.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tamvo {

class DeskMessage;
class DetailsSection;

// The Updates pane: the update engine's state in words, the channel and package, and every update
// action by hand. Follows the holder above it (or the one given) and rebuilds on its changes; the
// status line lives inside its card.
class UpdatesPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kNotWired = QStringLiteral("Updater is not wired into this window yet.");
    static inline const QString kDisabled = QStringLiteral("In-app updates are disabled in this build.");
    static inline const QString kNotStarted = QStringLiteral("Updater did not start (see desktop.log).");

    // `config` none: the installation's settings, read when shown.
    explicit UpdatesPage(QWidget* parent = nullptr, std::optional<UpdaterConfig> config = std::nullopt);

    void setHolder(UpdaterControllerHolder* holder);
    UpdaterControllerHolder* holder() const { return _holder; }
    // The notice shown without a controller (empty while the controller's card shows).
    QString notice() const;
    UpdateCardWidget* card() const { return _card; }
    UpdateActionRunner& runner() { return *_runner; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _rebuild();
    void _act(UpdateAction action);
    static QCoro::Task<void> _check(QPointer<UpdatesPage> page, QPointer<update::MirevoController> controller);
    static QCoro::Task<void> _copyReport(QPointer<UpdatesPage> page, QPointer<update::MirevoController> controller);

    std::optional<UpdaterConfig> _config;
    QPointer<UpdaterControllerHolder> _holder;
    bool _holderGiven = false;
    QMetaObject::Connection _holderChanges;
    UpdateActionRunner* _runner = nullptr;
    QPointer<QWidget> _noticeBox;
    QPointer<QLabel> _noticeTitle;
    QPointer<DeskMessage> _failure;
    QPointer<DetailsSection> _noticeLines;
    QPointer<UpdateCardWidget> _card;
};

}  // namespace tamvo
