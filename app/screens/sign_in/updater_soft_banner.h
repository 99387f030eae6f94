#pragma once

#include "screens/sign_in/updater_soft_banner_state.h"
#include "updater/update_surfaces.h"
#include "updater/updater_controller_holder.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace tamvo {

class DeskCard;
class PrimaryButton;

// The update card of the sign-in screen, where the desk's own update overlay does not offer it.
// Shows nothing without an update holder above it or while no optional update is available. Its
// buttons drive the update controller through the banner's own action runner.
class UpdaterSoftBanner : public QWidget {
    Q_OBJECT
public:
    // The dynamic property through which the desk's root hands the holder to the screens below it.
    static constexpr const char* kHolderProperty = "updaterControllerHolder";

    explicit UpdaterSoftBanner(QWidget* parent = nullptr);

    // The holder of the nearest ancestor that carries kHolderProperty, or null.
    static UpdaterControllerHolder* holderAbove(const QWidget* widget);

    UpdaterControllerHolder* holder() const { return _holder; }
    // Follows `holder` from now on instead of looking one up.
    void setHolder(UpdaterControllerHolder* holder);
    // Looks the holder up above the banner again (once placed: the banner itself may be hidden and
    // see no show of its own). Does nothing after setHolder.
    void lookUpHolder();
    bool cardShown() const;
    // Redraws for one holder reading; the holder's changes redraw with its own.
    void showFor(bool hasHolder, const QString& phase, const std::optional<QString>& version);
    UpdateActionRunner& runner() { return *_runner; }
    // The buttons in their order.
    QList<PrimaryButton*> buttons() const { return _buttons; }

private:
    void _follow(UpdaterControllerHolder* holder);
    void _refresh();
    void _act(UpdateAction action);

    UpdaterSoftBannerState _state;
    UpdateActionRunner* _runner = nullptr;
    QPointer<UpdaterControllerHolder> _holder;
    bool _holderGiven = false;
    QString _shownPhase;
    std::optional<QString> _shownVersion;
    QMetaObject::Connection _holderChanges;
    QPointer<DeskCard> _card;
    QPointer<QLabel> _title;
    QPointer<QLabel> _body;
    QPointer<QLabel> _message;
    QHBoxLayout* _buttonRow = nullptr;
    QList<PrimaryButton*> _buttons;
};

}  // namespace tamvo
