#pragma once

#include "native/auth_channel.h"

#include <QString>

#include <optional>

namespace tamvo {

// What stands before the status label of the sign-in card.
enum class SignInIndicator {
    StaticIcon,      // muted, nothing moves
    AccentSpinner,   // the browser is being opened
    PulsingDot,      // waiting for the user in the browser
    SuccessSpinner,  // the code is being exchanged
};

// The words and the indicator of the sign-in card for one auth state: the first matching row of
// the card's status table wins, and the button label follows its own short list.
struct SignInCardView {
    static inline const QString kTitle = QStringLiteral("Tamvo");
    static inline const QString kLocalStatusOpening = QStringLiteral("Connecting to local test account…");
    static inline const QString kLocalStatus = QStringLiteral("Local test account");
    static inline const QString kLocalExplanation = QStringLiteral(
        "Use the disposable Desktop Dev account for local testing. You can sign out from Setup or Settings.");
    static inline const QString kOpeningStatus = QStringLiteral("Opening Browser…");
    static inline const QString kOpeningExplanation =
        QStringLiteral("Launching your default browser to authorize this computer.");
    static inline const QString kWaitingStatus = QStringLiteral("Waiting for Authorization…");
    static inline const QString kWaitingExplanation = QStringLiteral(
        "Click \"Approve\" in your browser. This window will update automatically.");
    static inline const QString kExchangingStatus = QStringLiteral("Finishing Setup…");
    static inline const QString kExchangingExplanation =
        QStringLiteral("Securing session credentials and syncing your workspace.");
    static inline const QString kIdleStatus = QStringLiteral("Sign in to Tamvo");
    static inline const QString kIdleExplanation =
        QStringLiteral("Connect your account to access your notes, tasks, and personal assistant.");
    static inline const QString kLocalButton = QStringLiteral("Use local test account");
    static inline const QString kAgainButton = QStringLiteral("Open browser again");
    static inline const QString kSignInButton = QStringLiteral("Sign in with Browser");

    SignInIndicator indicator = SignInIndicator::StaticIcon;
    QString statusLabel;
    QString explanation;
    QString buttonLabel;

    // No snapshot reads as phase "idle" without the local test account.
    static SignInCardView of(const std::optional<AuthSnapshot>& auth);

    bool operator==(const SignInCardView&) const = default;
};

}  // namespace tamvo
