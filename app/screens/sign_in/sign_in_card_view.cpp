#include "screens/sign_in/sign_in_card_view.h"

namespace tamvo {

SignInCardView SignInCardView::of(const std::optional<AuthSnapshot>& auth) {
    const QString phase = auth ? auth->handshakePhase : QStringLiteral("idle");
    const bool local = auth && auth->localDevAuth;
    const bool waitingOnBrowser = auth && auth->isWaitingOnBrowser();

    SignInCardView view;
    if (local) {
        view.indicator = SignInIndicator::StaticIcon;
        view.statusLabel = phase == QLatin1String("opening") ? kLocalStatusOpening : kLocalStatus;
        view.explanation = kLocalExplanation;
    } else if (phase == QLatin1String("opening")) {
        view.indicator = SignInIndicator::AccentSpinner;
        view.statusLabel = kOpeningStatus;
        view.explanation = kOpeningExplanation;
    } else if (phase == QLatin1String("waiting")) {
        view.indicator = SignInIndicator::PulsingDot;
        view.statusLabel = kWaitingStatus;
        view.explanation = kWaitingExplanation;
    } else if (phase == QLatin1String("exchanging")) {
        view.indicator = SignInIndicator::SuccessSpinner;
        view.statusLabel = kExchangingStatus;
        view.explanation = kExchangingExplanation;
    } else {
        view.indicator = SignInIndicator::StaticIcon;
        view.statusLabel = kIdleStatus;
        view.explanation = kIdleExplanation;
    }
    view.buttonLabel = local ? kLocalButton : waitingOnBrowser ? kAgainButton : kSignInButton;
    return view;
}

}  // namespace tamvo
