#pragma once

#include "screens/sign_in/updater_soft_banner_state.h"
#include "updater/updater_controller_holder.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace tamvo {

class DeskCard;
class PrimaryButton;

// The update card of the sign-in screen, where the desk's own update overlay does not offer it.
// Shows nothing without an update holder above it or while no optional update is available.
class UpdaterSoftBanner : public QWidget {
    Q_OBJECT
public:
    // The dynamic property through which the desk's root hands the holder to the screens below it.
    static constexpr const char* kHolderProperty = "updaterControllerHolder";

    explicit UpdaterSoftBanner(QWidget* parent = nullptr);

    // The holder of the nearest ancestor that carries kHolderProperty, or null.
    static const UpdaterControllerHolder* holderAbove(const QWidget* widget);

    const UpdaterControllerHolder* holder() const { return _holder; }
    // Follows `holder` from now on instead of looking one up.
    void setHolder(const UpdaterControllerHolder* holder);
    // Looks the holder up above the banner again (once placed: the banner itself may be hidden and
    // see no show of its own). Does nothing after setHolder.
    void lookUpHolder();
    bool cardShown() const;
    // Redraws for one holder reading; refresh() passes the followed holder's.
    void showFor(bool hasHolder, const QString& phase, const std::optional<QString>& version);

private:
    void _follow(const UpdaterControllerHolder* holder);
    void _refresh();
    void _later();

    UpdaterSoftBannerState _state;
    QPointer<const UpdaterControllerHolder> _holder;
    bool _holderGiven = false;
    std::optional<QString> _shownVersion;
    QMetaObject::Connection _holderChanges;
    QPointer<DeskCard> _card;
    QPointer<QLabel> _title;
    QPointer<QLabel> _body;
    QPointer<PrimaryButton> _download;
    QPointer<PrimaryButton> _laterButton;
};

}  // namespace tamvo
