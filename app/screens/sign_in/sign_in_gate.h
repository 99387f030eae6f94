#pragma once

#include "native/session_controller.h"
#include "screens/sign_in/sign_in_card_view.h"
#include "screens/sign_in/sign_in_pulse.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;

namespace tamvo {

class DeskMessage;
class PrimaryButton;
class SignInStatusIndicator;
class UpdaterSoftBanner;

// The sign-in card: where the browser sign-in stands, the session's sign-in error and the one
// button that starts (or starts again) the sign-in. Redrawn on every session change; the update
// banner sits below it.
class SignInGate : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 440;

    // `redirect` is carried for the page, not used by the card.
    SignInGate(SessionController& session, std::optional<QUrl> redirect, QWidget* parent = nullptr);
    ~SignInGate() override;

    const std::optional<QUrl>& redirect() const { return _redirect; }
    const SignInCardView& view() const { return _view; }
    const SignInPulse& pulse() const { return _pulse; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _refresh();
    void _signIn();
    void _syncPulseTicks();

    QPointer<SessionController> _session;
    const std::optional<QUrl> _redirect;
    SignInPulse _pulse;
    SignInCardView _view;
    QPointer<SignInStatusIndicator> _indicator;
    QPointer<QLabel> _status;
    QPointer<QLabel> _explanation;
    QPointer<DeskMessage> _error;
    QPointer<PrimaryButton> _button;
    QPointer<UpdaterSoftBanner> _banner;
};

}  // namespace tamvo
