#include "routes/app_coordinator.h"
#include "routes/app_route.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "screens/sign_in/sign_in_gate.h"
#include "screens/sign_in/sign_in_host.h"
#include "screens/sign_in/sign_in_status_indicator.h"
#include "screens/sign_in/updater_soft_banner.h"
#include "sign_in_fixture.h"
#include "support/test_env.h"
#include "theme/canvas.h"
#include "updater/updater_bootstrap.h"
#include "updater/updater_controller_holder.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/desktop_setup_bar.h"
#include "widgets/desk/loading_block.h"
#include "widgets/desk/primary_button.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>

namespace tamvo {
namespace test_sign_in_widgets {

using namespace std::chrono_literals;

class SignInWidgetTest : public test::SignInSessionTest {
protected:
    SignInWidgetTest() {
        _previousGate = AuthGate::isSignedIn;
        AuthGate::isSignedIn = [this] { return session && session->signedIn(); };
    }
    ~SignInWidgetTest() override { AuthGate::isSignedIn = _previousGate; }

    SignInHostState::PostFrame postFrame() { return frames.hook(); }
    void drawFrame() { frames.draw(); }
    static void dropDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    template <typename W>
    static W* child(const QWidget& parent, const char* name) {
        W* found = parent.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString text(const QWidget& parent, const char* name) {
        const QLabel* label = child<QLabel>(parent, name);
        return label ? label->text() : QString();
    }

    AppCoordinator coordinator;
    UpdaterBootstrap bootstrap{[](Millis, std::function<void()>) { return std::unique_ptr<Timer>(); }};
    DeskController desk{coordinator, *session, bootstrap};
    test::ManualFrames frames;

private:
    std::function<bool()> _previousGate;
};

TEST_F(SignInWidgetTest, TheHostShowsTheBarThenLoadingThenTheCardAndReturnsToTheNote) {
    const QUrl redirect(QStringLiteral("/notes/n1"));
    test::run(coordinator.replace(std::make_shared<SignInRoute>(redirect)));
    ASSERT_EQ(coordinator.currentPath(), SignInRoute::kPath);

    auto* host = new SignInHost(coordinator, redirect, postFrame());
    DeskScope scope(&desk, host);
    EXPECT_EQ(host->state().session(), session.get());

    const auto* bar = host->findChild<DesktopSetupBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->label(), QStringLiteral("Sign in"));
    EXPECT_FALSE(bar->offersSignOut());

    ASSERT_TRUE(session->loading());
    EXPECT_NE(host->findChild<LoadingBlock*>(), nullptr);
    EXPECT_EQ(host->gate(), nullptr);

    startSession(authMap(false));
    dropDeleted();
    ASSERT_NE(host->gate(), nullptr);
    EXPECT_EQ(host->findChild<LoadingBlock*>(), nullptr);
    EXPECT_EQ(host->gate()->redirect(), std::optional<QUrl>(redirect));
    EXPECT_EQ(frames.pending(), 0u);

    pushAuth(authMap(true));
    ASSERT_EQ(frames.pending(), 1u);
    EXPECT_EQ(coordinator.currentPath(), SignInRoute::kPath) << "nothing moves before the frame";
    drawFrame();
    test::SignInSessionTest::waitFor([&] { return coordinator.currentUri() == QStringLiteral("/notes/n1"); },
                                     "the note's route");
}

TEST_F(SignInWidgetTest, TheHostGoesHomeWithoutRedirectAndStaysWhereTheUserWent) {
    startSession(authMap(false));
    test::run(coordinator.replace(std::make_shared<SignInRoute>()));
    {
        auto* host = new SignInHost(coordinator, std::nullopt, postFrame());
        DeskScope scope(&desk, host);
        pushAuth(authMap(true));
        drawFrame();
        test::SignInSessionTest::waitFor([&] { return coordinator.currentUri() == QStringLiteral("/"); }, "home");
    }

    pushAuth(authMap(false));
    test::run(coordinator.replace(std::make_shared<SignInRoute>(QUrl(QStringLiteral("/notes/n1")))));
    auto* host = new SignInHost(coordinator, QUrl(QStringLiteral("/notes/n1")), postFrame());
    DeskScope scope(&desk, host);
    pushAuth(authMap(true));
    ASSERT_EQ(frames.pending(), 1u);
    test::run(coordinator.replace(std::make_shared<TasksRoute>()));
    drawFrame();
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/tasks"));
    pushAuth(authMap(false));
    pushAuth(authMap(true));
    EXPECT_EQ(frames.pending(), 0u);
}

TEST_F(SignInWidgetTest, TheCardFollowsTheSessionsPhase) {
    // Built before the session has any snapshot: the idle row.
    SignInGate gate(*session, std::nullopt);
    EXPECT_EQ(text(gate, "signInTitle"), QStringLiteral("Tamvo"));
    EXPECT_EQ(text(gate, "signInStatusLabel"), QStringLiteral("Sign in to Tamvo"));
    EXPECT_EQ(child<PrimaryButton>(gate, "signInButton")->label(), QStringLiteral("Sign in with Browser"));

    startSession(authMap(false));
    struct Case {
        const char* phase;
        bool local;
        QString status;
        SignInIndicator indicator;
        QString button;
    };
    const Case cases[] = {
        {"opening", false, QStringLiteral("Opening Browser…"), SignInIndicator::AccentSpinner, QStringLiteral("Open browser again")},
        {"waiting", false, QStringLiteral("Waiting for Authorization…"), SignInIndicator::PulsingDot, QStringLiteral("Open browser again")},
        {"exchanging", false, QStringLiteral("Finishing Setup…"), SignInIndicator::SuccessSpinner, QStringLiteral("Open browser again")},
        {"handoff", false, QStringLiteral("Sign in to Tamvo"), SignInIndicator::StaticIcon, QStringLiteral("Sign in with Browser")},
        {"waiting", true, QStringLiteral("Local test account"), SignInIndicator::StaticIcon, QStringLiteral("Use local test account")},
        {"opening", true, QStringLiteral("Connecting to local test account…"), SignInIndicator::StaticIcon, QStringLiteral("Use local test account")},
        {"idle", false, QStringLiteral("Sign in to Tamvo"), SignInIndicator::StaticIcon, QStringLiteral("Sign in with Browser")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phase) + (c.local ? " local" : ""));
        pushAuth(authMap(false, QString::fromLatin1(c.phase), c.local));
        EXPECT_EQ(text(gate, "signInStatusLabel"), c.status);
        EXPECT_EQ(text(gate, "signInExplanation"), gate.view().explanation);
        const auto* indicator = child<SignInStatusIndicator>(gate, "signInIndicator");
        EXPECT_EQ(indicator->kind(), c.indicator);
        EXPECT_EQ(indicator->colour(), c.indicator == SignInIndicator::StaticIcon       ? QColor(Canvas::muted)
                                       : c.indicator == SignInIndicator::SuccessSpinner ? QColor(Canvas::success)
                                                                                        : QColor(Canvas::accent));
        const auto* button = child<PrimaryButton>(gate, "signInButton");
        EXPECT_EQ(button->label(), c.button);
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST_F(SignInWidgetTest, TheDotPulsesOnTheClockFromTheFirstShowing) {
    startSession(authMap(false, QStringLiteral("waiting")));
    SignInGate gate(*session, std::nullopt);
    const auto* indicator = child<SignInStatusIndicator>(gate, "signInIndicator");
    EXPECT_FALSE(gate.pulse().running());
    gate.show();
    ASSERT_TRUE(gate.pulse().running());
    virtualClock.advance(900ms);
    EXPECT_NEAR(indicator->dotOpacity(), 0.7, 1e-9);
    EXPECT_NEAR(indicator->dotGlow(), 0.15, 1e-9);
    virtualClock.advance(900ms);
    EXPECT_NEAR(indicator->dotOpacity(), 1.0, 1e-9);
    EXPECT_NEAR(indicator->dotGlow(), 0.3, 1e-9);

    // Still running in a phase that shows no dot.
    pushAuth(authMap(false, QStringLiteral("idle")));
    virtualClock.advance(1800ms);
    EXPECT_TRUE(gate.pulse().running());
    EXPECT_NEAR(gate.pulse().value(), 0, 1e-9);
}

TEST_F(SignInWidgetTest, ThePulseTicksOnlyWhileTheShownIndicatorMoves) {
    startSession(authMap(false, QStringLiteral("idle")));
    SignInGate gate(*session, std::nullopt);
    gate.show();
    EXPECT_TRUE(gate.pulse().running());
    EXPECT_FALSE(gate.pulse().ticking()) << "a still icon needs no frames";
    EXPECT_EQ(virtualClock.pendingCount(), 0u);
    pushAuth(authMap(false, QStringLiteral("waiting")));
    EXPECT_TRUE(gate.pulse().ticking());
    gate.hide();
    EXPECT_FALSE(gate.pulse().ticking());
    gate.show();
    EXPECT_TRUE(gate.pulse().ticking());
    virtualClock.advance(900ms);
    EXPECT_NEAR(gate.pulse().value(), 0.5, 1e-9) << "the cycle kept its time";
}

TEST_F(SignInWidgetTest, ASignInFailureShowsUntilTheNextPress) {
    startSession(authMap(false));
    SignInGate gate(*session, std::nullopt);
    auto* error = child<DeskMessage>(gate, "signInError");
    auto* button = child<PrimaryButton>(gate, "signInButton");
    EXPECT_TRUE(error->isHidden());

    presentSignInError = QStringLiteral("No browser could be opened.");
    button->click();
    test::SignInSessionTest::waitFor([&] { return !error->isHidden(); }, "the error message");
    ASSERT_TRUE(session->error().has_value());
    EXPECT_EQ(error->text(), *session->error());
    EXPECT_TRUE(error->text().contains(QStringLiteral("No browser could be opened."))) << error->text().toStdString();
    EXPECT_TRUE(error->error());
    EXPECT_EQ(auth.methods().count(QStringLiteral("presentSignIn")), 1);

    presentSignInError.clear();
    button->click();
    EXPECT_TRUE(error->isHidden()) << "the press clears the old error at once";
    test::SignInSessionTest::waitFor([&] { return auth.methods().count(QStringLiteral("presentSignIn")) == 2; },
                                     "the second sign-in request");
    settle();
    EXPECT_TRUE(error->isHidden());

    // An error the native side reports in its snapshot shows the same way.
    pushAuth(authMap(false, QStringLiteral("idle"), false, QStringLiteral("The sign-in link expired.")));
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), QStringLiteral("The sign-in link expired."));
}

TEST_F(SignInWidgetTest, TheUpdateBannerShowsOnlyAnAvailableUpdateUntilPutOff) {
    startSession(authMap(false));
    QWidget root;
    UpdaterControllerHolder holder;
    auto* gate = new SignInGate(*session, std::nullopt, &root);
    auto* banner = child<UpdaterSoftBanner>(*gate, "updaterSoftBanner");
    root.show();
    EXPECT_EQ(banner->holder(), nullptr);
    EXPECT_FALSE(banner->cardShown()) << "no holder above: nothing";

    root.setProperty(UpdaterSoftBanner::kHolderProperty, QVariant::fromValue(static_cast<QObject*>(&holder)));
    EXPECT_EQ(UpdaterSoftBanner::holderAbove(banner), &holder);
    gate->hide();
    gate->show();
    EXPECT_EQ(banner->holder(), &holder);
    EXPECT_FALSE(banner->cardShown()) << "phase idle: nothing";

    banner->showFor(true, QStringLiteral("available"), QStringLiteral("2.0.0"));
    ASSERT_TRUE(banner->cardShown());
    EXPECT_EQ(text(*banner, "updaterSoftBannerTitle"), QStringLiteral("Update available"));
    EXPECT_EQ(text(*banner, "updaterSoftBannerBody"), QStringLiteral("Tamvo Assistant 2.0.0 is ready. You can update now or later."));
    EXPECT_FALSE(child<PrimaryButton>(*banner, "updaterSoftBannerDownload")->isEnabled()) << "no controller to download with";
    auto* later = child<PrimaryButton>(*banner, "updaterSoftBannerLater");
    EXPECT_TRUE(later->muted());
    later->click();
    EXPECT_FALSE(banner->cardShown());
    banner->showFor(true, QStringLiteral("available"), QStringLiteral("2.0.0"));
    EXPECT_FALSE(banner->cardShown());
    banner->showFor(true, QStringLiteral("available"), QStringLiteral("2.1.0"));
    EXPECT_TRUE(banner->cardShown());
    banner->showFor(true, QStringLiteral("mandatory"), QStringLiteral("2.1.0"));
    EXPECT_FALSE(banner->cardShown());
}

}  // namespace
}  // namespace tamvo
