#include "setup_fixture.h"

#include "os/fake/fake_compositing.h"
#include "theme/canvas.h"

#include "api/tamvo_client.h"
#include "fake_http_server.h"
#include "screens/onboarding/onboarding_screen.h"
#include "screens/setup/onboarding_gate.h"
#include "screens/setup/permission_items.h"
#include "screens/setup/permission_row.h"
#include "screens/setup/permissions_screen.h"
#include "screens/setup/permissions_state.h"
#include "screens/setup/setup_loading_view.h"
#include "widgets/desk/desktop_setup_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo::test {
namespace test_setup_widgets {

using uiengine::EncodableMap;
using uiengine::EncodableValue;
using Step = OnboardingGate::Step;

const QString kPermissions = QStringLiteral("permissions");
constexpr Millis kTokenDelay{500};

template <typename T = QWidget>
T* child(const QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

bool shown(const QWidget* root, const QString& name) {
    const QWidget* widget = child(root, name);
    return widget && widget->isVisible();
}

QString text(const QWidget* root, const QString& name) {
    const auto* label = child<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

QAbstractButton* buttonWithText(const QWidget* root, const QString& text) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisible()) return button;
    return nullptr;
}

EncodableMap allFive(bool granted) {
    EncodableMap map;
    for (const PermissionItem& item : permissionItems()) map.set(item.key, granted);
    return map;
}

// A mouse drag of `distance` pixels that starts in the middle of `widget`.
void dragFrom(QWidget* widget, int distance) {
    const QPointF start = QRectF(widget->rect()).center();
    const QPointF end = start + QPointF(distance, 0);
    QMouseEvent press(QEvent::MouseButtonPress, start, widget->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent move(QEvent::MouseMove, end, widget->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, end, widget->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class PermissionsScreenTest : public SetupTest {
public:
    PermissionsScreenTest() : screen([this] { ++granted; }) {
        screen.resize(800, 900);
        screen.show();
        waitUntil([this] { return pending(kPermissions) == 1; }, "the first read");
    }

    QStringList rowsTopToBottom() const {
        std::vector<const PermissionRow*> rows;
        for (const PermissionRow* row : screen.findChildren<PermissionRow*>())
            if (row->isVisible()) rows.push_back(row);
        std::sort(rows.begin(), rows.end(), [](const PermissionRow* a, const PermissionRow* b) { return a->y() < b->y(); });
        QStringList names;
        for (const PermissionRow* row : rows) names.append(row->objectName());
        return names;
    }

    int granted = 0;
    PermissionsScreen screen;
};

TEST_F(PermissionsScreenTest, ShowsItsTextsAndAProgressBarUntilTheFirstAnswer) {
    EXPECT_EQ(text(&screen, QStringLiteral("permissions-eyebrow")), QStringLiteral("FIRST, A FEW PERMISSIONS"));
    EXPECT_EQ(text(&screen, QStringLiteral("permissions-heading")), QStringLiteral("Give Tamvo a place\nin your day."));
    EXPECT_EQ(text(&screen, QStringLiteral("permissions-intro")),
              QStringLiteral("Allow each permission to continue. We will check for changes here and take you straight "
                             "to your profile."));
    EXPECT_EQ(text(&screen, QStringLiteral("permissions-note")), PermissionsState::kNote);
    EXPECT_TRUE(shown(&screen, QStringLiteral("permissions-progress")));
    EXPECT_LE(child(&screen, QStringLiteral("permissions-column"))->maximumWidth(), 600);

    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("accessibility"), true}, {QStringLiteral("microphone"), false}}));
    QApplication::processEvents();
    EXPECT_FALSE(shown(&screen, QStringLiteral("permissions-progress")));
    EXPECT_EQ(rowsTopToBottom(), (QStringList{QStringLiteral("permission-microphone"), QStringLiteral("permission-accessibility")}));
    EXPECT_TRUE(shown(&screen, QStringLiteral("permission-microphone-allow")));
    EXPECT_FALSE(child(&screen, QStringLiteral("permission-microphone-granted")));
    EXPECT_TRUE(shown(&screen, QStringLiteral("permission-accessibility-granted")));
    EXPECT_FALSE(child(&screen, QStringLiteral("permission-accessibility-allow")));
    EXPECT_EQ(text(&screen, QStringLiteral("permission-microphone-title")), QStringLiteral("Microphone"));
    EXPECT_EQ(text(&screen, QStringLiteral("permission-microphone-explanation")),
              QStringLiteral("Speak to Tamvo and dictate your answers."));
}

TEST_F(PermissionsScreenTest, AllowAsksTheNativeHostAndRestsWhileItRuns) {
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), false}, {QStringLiteral("input"), false}}));
    auto* allow = child<QAbstractButton>(&screen, QStringLiteral("permission-input-allow"));
    ASSERT_TRUE(allow);
    QTest::mouseClick(allow, Qt::LeftButton);
    settle();
    EXPECT_EQ(lastArguments(QStringLiteral("requestPermission")),
              EncodableValue(EncodableMap{{QStringLiteral("permission"), QStringLiteral("input")}}));
    EXPECT_FALSE(child<QAbstractButton>(&screen, QStringLiteral("permission-microphone-allow"))->isEnabled());

    reply(QStringLiteral("requestPermission"));
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), false}, {QStringLiteral("input"), true}}));
    QApplication::processEvents();
    EXPECT_TRUE(child<QAbstractButton>(&screen, QStringLiteral("permission-microphone-allow"))->isEnabled());
    EXPECT_TRUE(shown(&screen, QStringLiteral("permission-input-granted")));
}

TEST_F(PermissionsScreenTest, TheDragTileStartsTheNativeDrag) {
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), false}}, false, false, true));
    EXPECT_FALSE(shown(&screen, QStringLiteral("permission-app-drag")));
    advance(PermissionsState::kRefreshInterval);
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("input"), false}}, false, false, true));
    ASSERT_TRUE(shown(&screen, QStringLiteral("permission-app-drag")));
    EXPECT_EQ(text(&screen, QStringLiteral("permission-app-drag-title")), QStringLiteral("Tamvo missing from the list?"));
    auto* handle = child(&screen, QStringLiteral("permission-app-drag-handle"));
    EXPECT_EQ(handle->accessibleName(), QStringLiteral("Drag Tamvo into the app list of the desktop settings"));

    dragFrom(handle, 1);  // a click is no drag
    settle();
    EXPECT_EQ(calls(QStringLiteral("dragPermissionApp")), 0);
    dragFrom(handle, QApplication::startDragDistance() + 10);
    waitUntil([this] { return pending(QStringLiteral("dragPermissionApp")) == 1; }, "the drag");
    fail(QStringLiteral("dragPermissionApp"), QStringLiteral("drag"));
    EXPECT_EQ(text(&screen, QStringLiteral("permissions-error")),
              QStringLiteral("Could not start dragging. Hold the icon and try again."));
}

TEST_F(PermissionsScreenTest, ReopenAndTryAgainFollowTheState) {
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("screen"), false}}, false, /*canRestart=*/false));
    EXPECT_FALSE(shown(&screen, QStringLiteral("permissions-reopen")));
    EXPECT_FALSE(shown(&screen, QStringLiteral("permissions-error")));
    advance(PermissionsState::kRefreshInterval);
    fail(kPermissions, QStringLiteral("boom"));
    EXPECT_EQ(text(&screen, QStringLiteral("permissions-error")), QStringLiteral("Could not check access. Try again."));
    auto* tryAgain = child<QAbstractButton>(&screen, QStringLiteral("permissions-try-again"));
    ASSERT_TRUE(tryAgain && tryAgain->isVisible());
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("screen"), false}}, false, /*canRestart=*/true));
    EXPECT_FALSE(shown(&screen, QStringLiteral("permissions-error")));
    auto* reopen = child<QAbstractButton>(&screen, QStringLiteral("permissions-reopen"));
    ASSERT_TRUE(reopen && reopen->isVisible());
    EXPECT_EQ(reopen->text(), QStringLiteral("Done with permissions? Reopen and verify"));
    QTest::mouseClick(reopen, Qt::LeftButton);
    waitUntil([this] { return pending(QStringLiteral("restartAfterPermissions")) == 1; }, "the reopen");
    EXPECT_EQ(text(&screen, QStringLiteral("permissions-note")), QStringLiteral("Reopening Tamvo to refresh its access on this computer…"));
    EXPECT_FALSE(shown(&screen, QStringLiteral("permissions-reopen")));
}

// Where no request can grant a permission (Linux), the screen says what the session lacks and
// what to do, and offers no "Allow" that could only fail.
TEST_F(PermissionsScreenTest, TellsWhatTheSessionLacksInsteadOfOfferingRequests) {
    const QString busSwitch = QStringLiteral("gsettings set org.gnome.desktop.interface toolkit-accessibility true");
    const auto session = [&](bool x11, bool bus, const QString& reason) {
        return EncodableMap{{QStringLiteral("x11"), x11},
                            {QStringLiteral("accessibilityBus"), bus},
                            {QStringLiteral("accessibilityBusSwitch"), busSwitch},
                            {QStringLiteral("unavailableReason"), reason}};
    };
    const QString wayland = QStringLiteral("Capture needs an X11 session; this is a Wayland session.");
    const QString noDisplay = QStringLiteral("Capture needs an X11 display, and none is available.");
    const QString x11Help = QStringLiteral("Log in to an X11 (Xorg) session; Tamvo checks again by itself.");
    struct Case {
        const char* name;
        EncodableMap permissions;
        std::optional<EncodableMap> help;
        std::optional<EncodableMap> session;
        QStringList sessionLines;
        QStringList helped;
        QStringList allowed;
        QString note;
    };
    const Case cases[] = {
        {"wayland", EncodableMap{{QStringLiteral("accessibility"), false}, {QStringLiteral("input"), false}},
         EncodableMap{{QStringLiteral("accessibility"), x11Help}, {QStringLiteral("input"), x11Help}},
         session(false, true, wayland), QStringList{PermissionsState::kX11Missing, wayland, PermissionsState::kBusOn},
         QStringList{"accessibility", "input"}, QStringList{}, PermissionsState::kSetupNote},
        {"no display", EncodableMap{{QStringLiteral("microphone"), true}, {QStringLiteral("input"), false}},
         EncodableMap{{QStringLiteral("input"), x11Help}}, session(false, false, noDisplay),
         QStringList{PermissionsState::kX11Missing, noDisplay, PermissionsState::busOffText(busSwitch)},
         QStringList{"input"}, QStringList{}, PermissionsState::kSetupNote},
        // Beside a granted accessibility the bus runs: the line never says "off" beside a ✓.
        {"accessibility bus idle", EncodableMap{{QStringLiteral("accessibility"), true}, {QStringLiteral("screen"), false}},
         EncodableMap{{QStringLiteral("screen"), QStringLiteral("Start the sound server <b>now</b> & then")}},
         session(true, false, QString()), QStringList{PermissionsState::kX11Found, PermissionsState::busIdleText(busSwitch)},
         QStringList{"screen"}, QStringList{}, PermissionsState::kSetupNote},
        {"accessibility bus off", EncodableMap{{QStringLiteral("accessibility"), false}, {QStringLiteral("screen"), true}},
         EncodableMap{{QStringLiteral("accessibility"), QStringLiteral("Install the accessibility bus")}},
         session(true, false, QString()), QStringList{PermissionsState::kX11Found, PermissionsState::busOffText(busSwitch)},
         QStringList{"accessibility"}, QStringList{}, PermissionsState::kSetupNote},
        // A host whose permissions all have prompts sends neither: rows keep "Allow".
        {"prompts", EncodableMap{{QStringLiteral("microphone"), false}}, std::nullopt, std::nullopt, QStringList{},
         QStringList{}, QStringList{"microphone"}, PermissionsState::kNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodableMap answer = snapshot(c.permissions);
        if (c.help) answer.set(QStringLiteral("help"), *c.help);
        if (c.session) answer.set(QStringLiteral("session"), *c.session);
        reply(kPermissions, answer);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(shown(&screen, QStringLiteral("permissions-session")), !c.sessionLines.isEmpty());
        if (!c.sessionLines.isEmpty()) {
            EXPECT_EQ(text(&screen, QStringLiteral("permissions-session")), c.sessionLines.join(QLatin1Char('\n')));
        }
        for (const QString& key : c.helped) {
            const QString name = QStringLiteral("permission-") + key;
            EXPECT_FALSE(child(&screen, name + QStringLiteral("-allow"))) << key.toStdString();
            auto* help = child<QLabel>(&screen, name + QStringLiteral("-help"));
            ASSERT_TRUE(help && help->isVisible()) << key.toStdString();
            EXPECT_EQ(help->text(), c.help->getString(key));
            EXPECT_EQ(help->textFormat(), Qt::PlainText) << "markup in the text is shown as written";
        }
        for (const QString& key : c.allowed) {
            EXPECT_TRUE(shown(&screen, QStringLiteral("permission-") + key + QStringLiteral("-allow"))) << key.toStdString();
            EXPECT_FALSE(child(&screen, QStringLiteral("permission-") + key + QStringLiteral("-help")));
        }
        EXPECT_EQ(text(&screen, QStringLiteral("permissions-note")), c.note);
        // Only a session where capture cannot work at all lets the user go on without it.
        EXPECT_EQ(shown(&screen, QStringLiteral("permissions-continue")),
                  c.session && !c.session->getString(QStringLiteral("unavailableReason")).isEmpty());
        EXPECT_EQ(granted, 0);
        advance(PermissionsState::kRefreshInterval);
    }
}

// A missing microphone says what is checked; where the desktop has sound settings the row opens
// them (through the same request as "Allow"), and without any it offers no link.
TEST_F(PermissionsScreenTest, AMissingMicrophoneLinksToTheSoundSettingsOnlyWhereThereAreSome) {
    const QString help = QStringLiteral("Tamvo looks for an input device.");
    for (const bool settings : {true, false}) {
        SCOPED_TRACE(settings ? "sound settings" : "none");
        EncodableMap answer = snapshot(EncodableMap{{QStringLiteral("microphone"), false}});
        answer.set(QStringLiteral("help"), EncodableMap{{QStringLiteral("microphone"), help}});
        if (settings) answer.set(QStringLiteral("settings"), EncodableMap{{QStringLiteral("microphone"), true}});
        reply(kPermissions, answer);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(text(&screen, QStringLiteral("permission-microphone-help")), help);
        EXPECT_FALSE(child(&screen, QStringLiteral("permission-microphone-allow")));
        auto* open = child<QAbstractButton>(&screen, QStringLiteral("permission-microphone-settings"));
        ASSERT_EQ(open != nullptr, settings);
        if (open) {
            QTest::mouseClick(open, Qt::LeftButton);
            settle();
            EXPECT_EQ(lastArguments(QStringLiteral("requestPermission")),
                      EncodableValue(EncodableMap{{QStringLiteral("permission"), QStringLiteral("microphone")}}));
            reply(QStringLiteral("requestPermission"));
        }
        advance(PermissionsState::kRefreshInterval);
    }
}

TEST_F(PermissionsScreenTest, AllGrantedReportsOnce) {
    reply(kPermissions, snapshot(allFive(true)));
    EXPECT_EQ(granted, 1);
    advance(PermissionsState::kRefreshInterval * 3);
    EXPECT_EQ(calls(kPermissions), 1);
}

// The gate against a backend stand-in; the token takes `kTokenDelay` on the virtual clock, so a
// load stays in flight until the test moves the clock.
class GateTest : public SetupTest {
public:
    GateTest() {
        client = std::make_shared<TamvoClient>(server.origin() + QStringLiteral("/api/v1"), []() -> QCoro::Task<std::optional<QString>> {
            co_await clock().sleepFor(kTokenDelay);
            co_return QStringLiteral("tok");
        });
        OnboardingGate::setConversationFactory(
            [this](std::shared_ptr<const TamvoClient>, nlohmann::ordered_json initial, std::function<void(nlohmann::ordered_json)> onComplete,
                   QWidget* parent) {
                ++conversations;
                conversationInitial = initial;
                finishConversation = std::move(onComplete);
                auto* stand = new QLabel(QStringLiteral("conversation"), parent);
                stand->setObjectName(QStringLiteral("conversation-stand-in"));
                return stand;
            });
        desk = new QLabel(QStringLiteral("desk"));
        desk->setObjectName(QStringLiteral("desk-page"));
    }
    ~GateTest() override {
        gate.reset();
        OnboardingGate::setConversationFactory({});
    }

    void answerOnboarding(const QByteArray& body, int status = 200) {
        server.clearRoutes();
        server.route("GET", "/api/v1/me/onboarding", {ScriptedResponse::json(body, status, status == 200 ? "OK" : "Error")});
    }

    void open() {
        gate = std::make_unique<OnboardingGate>(client, desk, [this]() -> QCoro::Task<void> {
            ++signOuts;
            co_await clock().sleepFor(Millis(100));
        });
        gate->resize(900, 700);
        gate->show();
        waitUntil([this] { return pending(kPermissions) == 1; }, "the permissions step's first read");
    }

    // Lets the load's request go out and waits for its answer to be shown.
    void loadAnswered() {
        advance(kTokenDelay);
        waitUntil([this] { return gate->state().onboarding() || gate->state().error(); }, "the onboarding answer");
    }

    int onboardingRequests() const { return server.requestsTo("GET", "/api/v1/me/onboarding").size(); }
    Step step() const { return *gate->shownStep(); }

    FakeHttpServer server;
    std::shared_ptr<TamvoClient> client;
    QLabel* desk;
    std::unique_ptr<OnboardingGate> gate;
    int signOuts = 0;
    int conversations = 0;
    nlohmann::ordered_json conversationInitial;
    std::function<void(nlohmann::ordered_json)> finishConversation;
};

TEST_F(GateTest, AllGrantedWhileLoadingShowsTheLoadingViewUnderTheSetupBar) {
    answerOnboarding(R"({"status":"completed"})");
    open();
    EXPECT_EQ(step(), Step::Permissions);
    EXPECT_TRUE(qobject_cast<PermissionsScreen*>(gate->stepWidget()));
    EXPECT_TRUE(gate->setupBar()->isVisible());
    EXPECT_FALSE(desk->isVisible());

    reply(kPermissions, snapshot(allFive(true)));
    EXPECT_EQ(step(), Step::Loading);
    EXPECT_EQ(text(gate.get(), QStringLiteral("setup-loading-text")), QStringLiteral("Getting your space ready…"));
    EXPECT_TRUE(shown(gate.get(), QStringLiteral("setup-loading-progress")));
    EXPECT_FALSE(shown(gate.get(), QStringLiteral("setup-try-again")));
    EXPECT_TRUE(gate->setupBar()->isVisible());

    loadAnswered();
    EXPECT_EQ(step(), Step::Desk);
    EXPECT_TRUE(desk->isVisible());
    EXPECT_EQ(gate->stepWidget(), desk);
    EXPECT_FALSE(gate->setupBar()->isVisible());
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me/onboarding").front().header("Authorization"), QByteArray("Bearer tok"));
}

// A page that opens never has the keyboard on Sign out: a Space typed for something else would
// sign the user out.
TEST_F(GateTest, TheKeyboardStartsInTheStepNeverOnSignOut) {
    answerOnboarding(R"({"status":"completed"})");
    open();
    gate->activateWindow();
    QWidget* signOut = gate->setupBar()->findChild<QWidget*>(QStringLiteral("signOutButton"));
    ASSERT_NE(signOut, nullptr);
    ASSERT_TRUE(signOut->isVisible());
    QWidget* focused = gate->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_NE(focused, signOut);
    EXPECT_TRUE(gate->stepWidget() == focused || gate->stepWidget()->isAncestorOf(focused))
        << focused->metaObject()->className() << " " << focused->objectName().toStdString();
}

TEST_F(GateTest, PendingWaitsForThePermissionsAndThenTalksWithoutANewRequest) {
    answerOnboarding(R"({"status":"pending","step":2,"version":7})");
    open();
    loadAnswered();
    EXPECT_EQ(step(), Step::Permissions);
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), false}}));
    EXPECT_EQ(step(), Step::Permissions);

    advance(PermissionsState::kRefreshInterval);
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), true}}));
    EXPECT_EQ(step(), Step::Conversation);
    EXPECT_TRUE(shown(gate.get(), QStringLiteral("conversation-stand-in")));
    EXPECT_TRUE(gate->setupBar()->isVisible());
    EXPECT_EQ(conversationInitial.value("version", 0), 7);
    EXPECT_EQ(onboardingRequests(), 1);

    // The permissions step is gone: its timer reads no more.
    advance(PermissionsState::kRefreshInterval * 3);
    EXPECT_EQ(calls(kPermissions), 2);

    finishConversation(nlohmann::ordered_json{{"status", "completed"}});
    EXPECT_EQ(step(), Step::Desk);
    EXPECT_TRUE(desk->isVisible());
    EXPECT_EQ(conversations, 1);
}

TEST_F(GateTest, AServerErrorOffersTryAgainWhichShowsTheLoadingTextWhileItRuns) {
    answerOnboarding(R"({"message":"boom"})", 500);
    open();
    reply(kPermissions, snapshot(allFive(true)));
    loadAnswered();
    EXPECT_EQ(text(gate.get(), QStringLiteral("setup-loading-text")),
              QStringLiteral("Could not load your setup (HTTP 500). Please try again."));
    EXPECT_FALSE(shown(gate.get(), QStringLiteral("setup-loading-progress")));
    auto* tryAgain = child<QAbstractButton>(gate.get(), QStringLiteral("setup-try-again"));
    ASSERT_TRUE(tryAgain && tryAgain->isVisible());
    EXPECT_EQ(tryAgain->text(), QStringLiteral("Try again"));

    answerOnboarding(R"({"status":"skipped"})");
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    EXPECT_EQ(text(gate.get(), QStringLiteral("setup-loading-text")), QStringLiteral("Getting your space ready…"));
    EXPECT_TRUE(shown(gate.get(), QStringLiteral("setup-loading-progress")));
    EXPECT_FALSE(shown(gate.get(), QStringLiteral("setup-try-again")));
    loadAnswered();
    EXPECT_EQ(step(), Step::Desk);
}

TEST_F(GateTest, ANetworkFailureHasItsOwnText) {
    client = std::make_shared<TamvoClient>(QStringLiteral("http://127.0.0.1:1/api/v1"),
                                           []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
    open();
    reply(kPermissions, snapshot(allFive(true)));
    loadAnswered();
    EXPECT_EQ(text(gate.get(), QStringLiteral("setup-loading-text")), QStringLiteral("Could not load your setup. Please try again."));
    EXPECT_TRUE(shown(gate.get(), QStringLiteral("setup-try-again")));
}

// Sign out asks first: Cancel (where the keyboard starts) keeps the user signed in; two quick
// presses of the question's Sign out sign out once.
TEST_F(GateTest, SignOutAsksFirstAndTwoQuickConfirmsSignOutOnce) {
    answerOnboarding(R"({"status":"pending"})");
    open();
    QAbstractButton* signOut = buttonWithText(gate->setupBar(), QStringLiteral("Sign out"));
    ASSERT_TRUE(signOut);
    // The question on screen; one answered goes a moment later.
    const auto question = [this]() -> QDialog* {
        for (QDialog* dialog : gate->findChildren<QDialog*>(QStringLiteral("signOutQuestion")))
            if (dialog->isVisible()) return dialog;
        return nullptr;
    };
    QTest::mouseClick(signOut, Qt::LeftButton);
    waitUntil([&] { return question(); }, "the question");
    EXPECT_EQ(signOuts, 0) << "nothing before the answer";
    QWidget* cancel = question()->findChild<QWidget*>(QStringLiteral("signOutCancel"));
    waitUntil([&] { return cancel->hasFocus(); }, "the keyboard on Cancel");
    QTest::keyClick(cancel, Qt::Key_Space);
    waitUntil([&] { return !question(); }, "the question's end");
    EXPECT_EQ(signOuts, 0) << "Cancel keeps the user signed in";

    // Confirmed twice while the first sign-out still runs.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(signOut, Qt::LeftButton);
        waitUntil([&] { return question(); }, "the question again");
        question()->findChild<QAbstractButton*>(QStringLiteral("signOutConfirm"))->click();
        waitUntil([&] { return !question() && signOuts >= 1; }, "the sign-out");
    }
    EXPECT_EQ(signOuts, 1);
    advance(Millis(100));
    EXPECT_FALSE(gate->state().signingOut());
}

TEST_F(GateTest, AResumeWithTheMicrophoneRevokedReturnsToThePermissionsStep) {
    answerOnboarding(R"({"status":"completed"})");
    open();
    reply(kPermissions, snapshot(allFive(true)));
    loadAnswered();
    ASSERT_EQ(step(), Step::Desk);

    resume();
    EncodableMap revoked = allFive(true);
    revoked.set(QStringLiteral("microphone"), false);
    reply(kPermissions, snapshot(revoked));
    EXPECT_EQ(step(), Step::Permissions);
    EXPECT_TRUE(gate->setupBar()->isVisible());
    EXPECT_FALSE(desk->isVisible());

    // The new permissions step reads at once and finds the microphone back.
    reply(kPermissions, snapshot(allFive(true)));
    EXPECT_EQ(step(), Step::Desk);
    EXPECT_TRUE(desk->isVisible());
    EXPECT_EQ(gate->stepWidget(), desk);
    EXPECT_EQ(onboardingRequests(), 1);
}

// Under Wayland (or with no display) the permissions can never all be granted: the user goes on
// to the desk without capture, and a resume does not bring the step back while that holds.
TEST_F(GateTest, WhereCaptureCannotWorkTheUserGoesOnWithoutIt) {
    answerOnboarding(R"({"status":"completed"})");
    open();
    EncodableMap wayland = snapshot(EncodableMap{{QStringLiteral("microphone"), true}, {QStringLiteral("input"), false}});
    wayland.set(QStringLiteral("session"),
                EncodableMap{{QStringLiteral("x11"), false},
                             {QStringLiteral("unavailableReason"),
                              QStringLiteral("Capture needs an X11 session; this is a Wayland session.")}});
    reply(kPermissions, wayland);
    QApplication::processEvents();
    auto* goOn = child<QAbstractButton>(gate.get(), QStringLiteral("permissions-continue"));
    ASSERT_TRUE(goOn && goOn->isVisible());
    EXPECT_EQ(goOn->text(), QStringLiteral("Continue without capture"));
    QTest::mouseClick(goOn, Qt::LeftButton);
    loadAnswered();
    ASSERT_EQ(step(), Step::Desk);

    resume();
    reply(kPermissions, wayland);
    EXPECT_EQ(step(), Step::Desk) << "a resume in the same session keeps the desk";
}

TEST_F(GateTest, AResumeOnThePermissionsStepLeavesTheReadingToThatStep) {
    open();
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("input"), false}}));
    resume();
    settle();
    // One read, the screen's own: the gate asks nothing.
    EXPECT_EQ(pending(kPermissions), 1);
    EXPECT_EQ(calls(kPermissions), 2);
}

TEST_F(GateTest, ThePendingConversationIsTheAppsOnboardingScreen) {
    OnboardingGate::setConversationFactory({});
    answerOnboarding(R"({"status":"pending","step":1,"version":1,"milestone":1,"assistantMessage":"Hi"})");
    open();
    reply(kPermissions, snapshot(allFive(true)));
    loadAnswered();
    EXPECT_EQ(step(), Step::Conversation);
    EXPECT_TRUE(qobject_cast<OnboardingScreen*>(gate->stepWidget()));
    EXPECT_TRUE(gate->setupBar()->isVisible());
    EXPECT_EQ(static_cast<DesktopSetupBar*>(gate->setupBar())->label(), QStringLiteral("Setup"));
}

TEST_F(GateTest, ADoubleClickOnTheSetupBarZoomsTheWindow) {
    open();
    auto* bar = static_cast<DesktopSetupBar*>(gate->setupBar());
    emit bar->zoomRequested();
    EXPECT_TRUE(gate->windowState() & Qt::WindowMaximized);
    emit bar->zoomRequested();
    EXPECT_FALSE(gate->windowState() & Qt::WindowMaximized);
}

// Without a compositing manager, what the steps leave unpainted would show black through the
// see-through window: the gate lays paper under every step (the permissions step here).
TEST_F(GateTest, StepsStandOnPaperOnlyWhereNoCompositorBlendsTheWindow) {
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "composited" : "no compositor");
        os::FakeCompositing compositing(composited);
        if (!composited) desk = new QLabel(QStringLiteral("desk"));  // the first gate took the first
        open();
        // The see-through window hands its clear colours down, as the desk's does; shown again
        // with them, as the gate is whenever it comes back.
        QPalette clear = gate->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        clear.setColor(QPalette::Window, Qt::transparent);
        gate->setPalette(clear);
        gate->hide();
        gate->show();
        QImage image(gate->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        gate->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Beside the permissions column, below the setup bar.
        const QColor beside = image.pixelColor(5, gate->height() / 2);
        EXPECT_EQ(beside.alpha(), composited ? 0 : 255);
        if (!composited) {
            EXPECT_EQ(beside.rgb(), QColor::fromRgba(Canvas::paper).rgb());
        }
        reply(kPermissions, snapshot(allFive(false)));
        gate.reset();
    }
}

TEST_F(GateTest, TheGateOwnsTheDesk) {
    open();
    QPointer<QWidget> page(desk);
    gate.reset();
    EXPECT_TRUE(page.isNull());
}

}  // namespace
}  // namespace tamvo::test

namespace tamvo {

TEST(SetupLoadingViewText, ALongFailureIsShownWhole) {
    SetupLoadingView view;
    view.resize(520, 420);
    const QString message = QStringLiteral(
        "Could not load your setup. The backend did not answer within 30 s, and the last answer it gave could not be read. "
        "Please try again.");
    view.present(message, false, true);
    view.show();
    QCoreApplication::processEvents();
    auto* text = view.findChild<QLabel*>(QStringLiteral("setup-loading-text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), message);
    // Every line of the wrapped text fits in the label's box.
    ASSERT_TRUE(text->hasHeightForWidth());
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_GE(text->height(), 3 * text->fontMetrics().lineSpacing());
    EXPECT_GT(text->width(), 300);
}

}  // namespace tamvo
