#include "screens/sign_in/sign_in_card_view.h"
#include "screens/sign_in/sign_in_pulse.h"
#include "screens/sign_in/updater_soft_banner_state.h"

#include "clock/virtual_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tamvo {
namespace test_sign_in_card_view {

using namespace std::chrono_literals;

using V = SignInCardView;

std::optional<AuthSnapshot> snapshot(const char* phase, bool local = false, bool signedIn = false) {
    AuthSnapshot auth;
    auth.handshakePhase = QString::fromUtf8(phase);
    auth.localDevAuth = local;
    auth.signedIn = signedIn;
    return auth;
}

TEST(SignInCardViewTest, StatusTableFirstMatchingRowWins) {
    struct Case {
        std::optional<AuthSnapshot> auth;
        SignInIndicator indicator;
        QString status;
        QString explanation;
        QString button;
    };
    const Case cases[] = {
        {snapshot("opening", true), SignInIndicator::StaticIcon, V::kLocalStatusOpening, V::kLocalExplanation, V::kLocalButton},
        {snapshot("waiting", true), SignInIndicator::StaticIcon, V::kLocalStatus, V::kLocalExplanation, V::kLocalButton},
        {snapshot("exchanging", true), SignInIndicator::StaticIcon, V::kLocalStatus, V::kLocalExplanation, V::kLocalButton},
        {snapshot("idle", true), SignInIndicator::StaticIcon, V::kLocalStatus, V::kLocalExplanation, V::kLocalButton},
        {snapshot("opening"), SignInIndicator::AccentSpinner, V::kOpeningStatus, V::kOpeningExplanation, V::kAgainButton},
        {snapshot("waiting"), SignInIndicator::PulsingDot, V::kWaitingStatus, V::kWaitingExplanation, V::kAgainButton},
        {snapshot("exchanging"), SignInIndicator::SuccessSpinner, V::kExchangingStatus, V::kExchangingExplanation, V::kAgainButton},
        {snapshot("idle"), SignInIndicator::StaticIcon, V::kIdleStatus, V::kIdleExplanation, V::kSignInButton},
        {snapshot("polling"), SignInIndicator::StaticIcon, V::kIdleStatus, V::kIdleExplanation, V::kSignInButton},
        {snapshot("Waiting"), SignInIndicator::StaticIcon, V::kIdleStatus, V::kIdleExplanation, V::kSignInButton},
        {snapshot(""), SignInIndicator::StaticIcon, V::kIdleStatus, V::kIdleExplanation, V::kSignInButton},
        {std::nullopt, SignInIndicator::StaticIcon, V::kIdleStatus, V::kIdleExplanation, V::kSignInButton},
        {snapshot("waiting", false, true), SignInIndicator::PulsingDot, V::kWaitingStatus, V::kWaitingExplanation, V::kAgainButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.auth ? c.auth->handshakePhase + (c.auth->localDevAuth ? " local" : "") : QStringLiteral("none")).toStdString());
        const SignInCardView view = SignInCardView::of(c.auth);
        EXPECT_EQ(view.indicator, c.indicator);
        EXPECT_EQ(view.statusLabel, c.status);
        EXPECT_EQ(view.explanation, c.explanation);
        EXPECT_EQ(view.buttonLabel, c.button);
    }
}

TEST(SignInCardViewTest, TheTextsReadExactly) {
    EXPECT_EQ(V::kWaitingExplanation.toStdString(),
              "Click \"Approve\" in your browser. This window will update automatically.");
    EXPECT_EQ(V::kLocalStatusOpening.toStdString(), "Connecting to local test account\u2026");
    EXPECT_EQ(V::kOpeningStatus.toStdString(), "Opening Browser\u2026");
    EXPECT_EQ(V::kWaitingStatus.toStdString(), "Waiting for Authorization\u2026");
    EXPECT_EQ(V::kExchangingStatus.toStdString(), "Finishing Setup\u2026");
}

TEST(SignInPulseTest, RisesAndFallsEighteenHundredMillisecondsEachWay) {
    struct Case {
        std::chrono::milliseconds at;
        qreal t;
    };
    for (const Case& c : {Case{0ms, 0}, Case{450ms, 0.25}, Case{900ms, 0.5}, Case{1800ms, 1}, Case{2700ms, 0.5},
                          Case{3600ms, 0}, Case{4500ms, 0.5}, Case{7200ms + 1800ms, 1}}) {
        SCOPED_TRACE(c.at.count());
        EXPECT_NEAR(SignInPulse::valueAt(c.at), c.t, 1e-9);
    }
}

TEST(SignInPulseTest, RunsOnTheClockFromItsStartAndDrivesTheDot) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    SignInPulse pulse;
    EXPECT_FALSE(pulse.running());
    EXPECT_EQ(pulse.value(), 0);
    clock.advance(5s);
    EXPECT_EQ(pulse.value(), 0) << "nothing moves before the start";

    int ticks = 0;
    QObject::connect(&pulse, &SignInPulse::ticked, [&] { ++ticks; });
    pulse.start();
    clock.advance(900ms);
    EXPECT_NEAR(pulse.value(), 0.5, 1e-9);
    EXPECT_NEAR(pulse.dotOpacity(), 0.7, 1e-9);
    EXPECT_NEAR(pulse.dotGlow(), 0.15, 1e-9);
    EXPECT_GE(ticks, 900 / SignInPulse::kTick.count() - 1);

    pulse.start();  // a second start keeps the running cycle
    clock.advance(900ms);
    EXPECT_NEAR(pulse.value(), 1, 1e-9);
    EXPECT_NEAR(pulse.dotOpacity(), 1, 1e-9);
    EXPECT_NEAR(pulse.dotGlow(), 0.3, 1e-9);
    clock.advance(1800ms);
    EXPECT_NEAR(pulse.dotOpacity(), 0.4, 1e-9);
    EXPECT_NEAR(pulse.dotGlow(), 0, 1e-9);
}

TEST(UpdaterSoftBannerStateTest, ShowsOnlyForAnAvailableUpdateNotPutOff) {
    UpdaterSoftBannerState state;
    const std::optional<QString> v2 = QStringLiteral("2.0.0");
    EXPECT_FALSE(state.shows(false, QStringLiteral("available"), v2)) << "no holder";
    for (const char* phase : {"idle", "mandatory", "blockedSupport", "failed", "Available"})
        EXPECT_FALSE(state.shows(true, QString::fromUtf8(phase), v2)) << phase;
    EXPECT_TRUE(state.shows(true, QStringLiteral("available"), v2));
    EXPECT_FALSE(state.shows(true, QStringLiteral("available"), std::nullopt)) << "none equals none";

    state.dismiss(v2);
    EXPECT_FALSE(state.shows(true, QStringLiteral("available"), v2));
    EXPECT_TRUE(state.shows(true, QStringLiteral("available"), QStringLiteral("2.1.0")));
    EXPECT_TRUE(state.shows(true, QStringLiteral("available"), std::nullopt));

    EXPECT_EQ(UpdaterSoftBannerState::body(v2), QStringLiteral("Tamvo Assistant 2.0.0 is ready. You can update now or later."));
    EXPECT_EQ(UpdaterSoftBannerState::body(std::nullopt),
              QStringLiteral("Tamvo Assistant a new version is ready. You can update now or later."));
}

}  // namespace
}  // namespace tamvo
