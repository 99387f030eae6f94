#include "setup_fixture.h"

#include "api/tamvo_client_exception.h"
#include "screens/setup/onboarding_gate_state.h"
#include "support/outcome.h"

#include <gtest/gtest.h>

#include <variant>

namespace tamvo::test {
namespace test_onboarding_gate_state {

using uiengine::EncodableMap;
using Step = OnboardingGateState::Step;

const QString kPermissions = QStringLiteral("permissions");
constexpr Millis kLoadTime{300};
constexpr Millis kSignOutTime{200};

nlohmann::ordered_json record(std::optional<std::string> status) {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    if (status) map["status"] = *status;
    map["step"] = 1;
    return map;
}

// Backend answers that take `kLoadTime` on the virtual clock, one scripted outcome per load.
class GateStateTest : public SetupTest {
protected:
    using Outcome = std::variant<nlohmann::ordered_json, std::exception_ptr>;

    GateStateTest()
        : state(
              [this]() -> QCoro::Task<nlohmann::ordered_json> {
                  ++loads;
                  const Outcome outcome = outcomes.empty() ? Outcome(record("pending")) : outcomes.front();
                  if (!outcomes.empty()) outcomes.pop_front();
                  co_await clock().sleepFor(kLoadTime);
                  if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
                  co_return std::get<nlohmann::ordered_json>(outcome);
              },
              [this]() -> QCoro::Task<void> {
                  ++signOuts;
                  const bool fails = signOutFails;
                  co_await clock().sleepFor(kSignOutTime);
                  if (fails) throw std::runtime_error("auth channel gone");
              }) {}

    void loaded() { advance(kLoadTime); }

    template <typename E>
    static Outcome failure(E error) {
        return std::make_exception_ptr(std::move(error));
    }

    std::deque<Outcome> outcomes;
    int loads = 0;
    int signOuts = 0;
    bool signOutFails = false;
    OnboardingGateState state;
};

TEST_F(GateStateTest, PermissionsComeFirstAndTheLoadRunsAlongside) {
    state.start();
    EXPECT_EQ(state.step(), Step::Permissions);
    EXPECT_EQ(loads, 1);
    loaded();
    EXPECT_EQ(state.step(), Step::Permissions);
}

TEST_F(GateStateTest, GrantedWhileLoadingShowsTheLoadingView) {
    state.start();
    state.permissionsGranted();
    EXPECT_EQ(state.step(), Step::Loading);
    EXPECT_EQ(state.loadingText(), QStringLiteral("Getting your space ready…"));
    EXPECT_TRUE(state.showsProgress());
    EXPECT_FALSE(state.offersTryAgain());
}

TEST_F(GateStateTest, PendingWaitsForThePermissionsThenTalksWithoutANewLoad) {
    state.start();
    loaded();
    ASSERT_TRUE(state.onboarding().has_value());
    EXPECT_EQ(state.step(), Step::Permissions);
    state.permissionsGranted();
    EXPECT_EQ(state.step(), Step::Conversation);
    EXPECT_EQ(loads, 1);
}

TEST_F(GateStateTest, AnyOtherStatusOpensTheDesk) {
    struct Case {
        const char* name;
        nlohmann::ordered_json record;
        Step step;
    };
    nlohmann::ordered_json numeric = record(std::nullopt);
    numeric["status"] = 1;
    const Case cases[] = {{"pending", record("pending"), Step::Conversation},
                          {"completed", record("completed"), Step::Desk},
                          {"skipped", record("skipped"), Step::Desk},
                          {"no status", record(std::nullopt), Step::Desk},
                          {"Pending", record("Pending"), Step::Desk},
                          {"not text", numeric, Step::Desk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingGateState gate([&c]() -> QCoro::Task<nlohmann::ordered_json> { co_return c.record; },
                                 []() -> QCoro::Task<void> { co_return; });
        gate.start();
        gate.permissionsGranted();
        settle();
        EXPECT_EQ(gate.step(), c.step);
    }
}

TEST_F(GateStateTest, LoadFailuresShowTheirTextsAndTryAgain) {
    struct Case {
        const char* name;
        Outcome outcome;
        QString text;
    };
    const Case cases[] = {
        {"500", failure(TamvoClientException(500, QStringLiteral("Internal"))),
         QStringLiteral("Could not load your setup (HTTP 500). Please try again.")},
        {"503", failure(TamvoClientException(503, std::nullopt)),
         QStringLiteral("Could not load your setup (HTTP 503). Please try again.")},
        {"404", failure(TamvoClientException(404, QStringLiteral("Not Found"))),
         QStringLiteral("Setup is unavailable at this API address (HTTP 404). Check the API address and try again.")},
        {"401", failure(TamvoClientException(401, QStringLiteral("Unauthorized"))),
         QStringLiteral("Your session has expired. Sign in again.")},
        {"network", failure(ApiTransportError(1, QStringLiteral("Connection refused"))),
         QStringLiteral("Could not load your setup. Please try again.")},
        {"not json", failure(ApiDecodingError(QStringLiteral("not JSON"))),
         QStringLiteral("Could not load your setup. Please try again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outcomes = {c.outcome};
        OnboardingGateState gate(
            [this]() -> QCoro::Task<nlohmann::ordered_json> {
                const Outcome outcome = outcomes.front();
                co_await clock().sleepFor(kLoadTime);
                std::rethrow_exception(std::get<std::exception_ptr>(outcome));
            },
            [this]() -> QCoro::Task<void> {
                ++signOuts;
                co_return;
            });
        gate.start();
        gate.permissionsGranted();
        loaded();
        EXPECT_EQ(gate.step(), Step::Loading);
        EXPECT_EQ(gate.loadingText(), c.text);
        EXPECT_FALSE(gate.showsProgress());
        EXPECT_TRUE(gate.offersTryAgain());
    }
    // Not even a 401 signs the user out on its own.
    EXPECT_EQ(signOuts, 0);
}

TEST_F(GateStateTest, TryAgainShowsTheLoadingViewWhileTheRequestRuns) {
    outcomes = {failure(TamvoClientException(500, std::nullopt)), record("completed")};
    state.start();
    state.permissionsGranted();
    loaded();
    ASSERT_TRUE(state.offersTryAgain());

    state.load();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(state.loadingText(), QStringLiteral("Getting your space ready…"));
    EXPECT_TRUE(state.showsProgress());
    EXPECT_FALSE(state.offersTryAgain());
    loaded();
    EXPECT_EQ(state.step(), Step::Desk);
}

TEST_F(GateStateTest, ALoadThatFailedIsTriedAgainWhenTheSessionReachesTheBackend) {
    outcomes = {failure(TamvoClientException(503, std::nullopt)), record("completed")};
    state.reloadAfterFailure();  // not shown yet: nothing to reload
    EXPECT_EQ(loads, 0);
    state.start();
    state.permissionsGranted();
    state.reloadAfterFailure();  // the first load is still on its way
    EXPECT_EQ(loads, 1);
    loaded();
    ASSERT_TRUE(state.offersTryAgain());

    state.reloadAfterFailure();
    state.reloadAfterFailure();  // one reload at a time
    EXPECT_EQ(loads, 2);
    loaded();
    EXPECT_EQ(state.step(), Step::Desk);
    state.reloadAfterFailure();  // the record is in: nothing more to load
    EXPECT_EQ(loads, 2);
}

// A server that takes the request and never answers: the user hears within seconds that it
// cannot be reached, the load gives up at its own time-out, and the gate goes on trying.
TEST_F(GateStateTest, AServerThatDoesNotAnswerIsNamedWithinSecondsAndTriedAgain) {
    const Millis timeout{30000};
    int stalled = 0;
    bool reachable = false;
    OnboardingGateState gate(
        [&]() -> QCoro::Task<nlohmann::ordered_json> {
            ++stalled;
            if (reachable) {
                co_await clock().sleepFor(kLoadTime);
                co_return record("completed");
            }
            co_await clock().sleepFor(timeout);
            throw ApiTimeoutError(timeout, false);
        },
        []() -> QCoro::Task<void> { co_return; });
    gate.start();
    gate.permissionsGranted();
    advance(OnboardingGateState::kSlowLoad - Millis(1));
    EXPECT_EQ(gate.loadingText(), QStringLiteral("Getting your space ready…"));
    advance(Millis(1));
    EXPECT_EQ(gate.loadingText(), QStringLiteral("Cannot reach the server. Still trying…"));
    EXPECT_TRUE(gate.showsProgress());
    EXPECT_EQ(stalled, 1);

    advance(timeout - OnboardingGateState::kSlowLoad);
    EXPECT_EQ(gate.loadingText(), QStringLiteral("Could not load your setup. Please try again."));
    EXPECT_TRUE(gate.offersTryAgain());
    EXPECT_EQ(stalled, 1);
    // Tried again by itself, saying at once that the server is still out of reach.
    advance(OnboardingGateState::kRetryAfter);
    EXPECT_EQ(stalled, 2);
    EXPECT_EQ(gate.loadingText(), QStringLiteral("Cannot reach the server. Still trying…"));
    EXPECT_TRUE(gate.showsProgress());

    reachable = true;
    advance(timeout + OnboardingGateState::kRetryAfter);
    EXPECT_EQ(stalled, 3);
    advance(kLoadTime);
    EXPECT_EQ(gate.step(), Step::Desk);
    EXPECT_FALSE(gate.unreachable());
}

TEST_F(GateStateTest, AnAnswerThatIsAnErrorIsNotTriedAgainByItself) {
    outcomes = {failure(TamvoClientException(500, std::nullopt))};
    state.start();
    state.permissionsGranted();
    loaded();
    ASSERT_TRUE(state.offersTryAgain());
    advance(OnboardingGateState::kRetryAfter * 3);
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(state.unreachable());
}

TEST_F(GateStateTest, TheConversationsRecordDecidesTheNextStep) {
    state.start();
    state.permissionsGranted();
    loaded();
    ASSERT_EQ(state.step(), Step::Conversation);
    state.onboardingUpdated(record("pending"));
    EXPECT_EQ(state.step(), Step::Conversation);
    state.onboardingUpdated(record("completed"));
    EXPECT_EQ(state.step(), Step::Desk);
}

TEST_F(GateStateTest, TwoQuickSignOutsSignOutOnce) {
    state.start();
    state.signOut();
    state.signOut();
    EXPECT_TRUE(state.signingOut());
    EXPECT_EQ(signOuts, 1);
    advance(kSignOutTime);
    EXPECT_FALSE(state.signingOut());
    EXPECT_FALSE(state.error().has_value());
    state.signOut();
    EXPECT_EQ(signOuts, 2);
}

TEST_F(GateStateTest, AFailedSignOutLeavesItsTextForTheLoadingView) {
    signOutFails = true;
    outcomes = {failure(TamvoClientException(500, std::nullopt))};
    state.start();
    state.signOut();
    advance(kSignOutTime);
    EXPECT_FALSE(state.signingOut());
    EXPECT_EQ(state.error(), QStringLiteral("Could not finish signing out. Please try again."));
    EXPECT_EQ(state.step(), Step::Permissions);
}

TEST_F(GateStateTest, AResumeWithARevokedPermissionReturnsToThePermissionsStep) {
    outcomes = {record("completed")};
    state.start();
    state.permissionsGranted();
    loaded();
    ASSERT_EQ(state.step(), Step::Desk);

    resume();
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), false}, {QStringLiteral("input"), true}}));
    EXPECT_EQ(state.step(), Step::Permissions);
    state.permissionsGranted();
    EXPECT_EQ(state.step(), Step::Desk);
    EXPECT_EQ(loads, 1);
}

TEST_F(GateStateTest, ARecheckKeepsTheStepWhenEverythingIsGranted) {
    struct Case {
        const char* name;
        EncodableMap permissions;
        Step step;
    };
    const Case cases[] = {
        {"all granted", EncodableMap{{QStringLiteral("microphone"), true}, {QStringLiteral("camera"), true}}, Step::Desk},
        {"empty", EncodableMap{}, Step::Desk},
        {"unlisted missing", EncodableMap{{QStringLiteral("microphone"), true}, {QStringLiteral("camera"), false}},
         Step::Permissions},
        {"not a boolean", EncodableMap{{QStringLiteral("microphone"), 1}}, Step::Permissions},
    };
    outcomes = {record("skipped")};
    state.start();
    state.permissionsGranted();
    loaded();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resume();
        reply(kPermissions, snapshot(c.permissions));
        EXPECT_EQ(state.step(), c.step);
        state.permissionsGranted();
    }
}

TEST_F(GateStateTest, AFailedRecheckCountsAsARevokedPermission) {
    struct Case {
        const char* name;
        std::function<void(GateStateTest&)> answer;
    };
    const Case cases[] = {
        {"native error", [](GateStateTest& t) { t.fail(kPermissions, QStringLiteral("boom")); }},
        {"no map", [](GateStateTest& t) { t.reply(kPermissions, EncodableMap{{QStringLiteral("restart"), true}}); }},
        {"nothing", [](GateStateTest& t) { t.reply(kPermissions); }},
        {"not a map", [](GateStateTest& t) { t.reply(kPermissions, QStringLiteral("granted")); }},
    };
    state.start();
    state.permissionsGranted();
    loaded();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(state.step(), Step::Conversation);
        resume();
        c.answer(*this);
        EXPECT_EQ(state.step(), Step::Permissions);
        state.permissionsGranted();
    }
}

TEST_F(GateStateTest, AResumeOnThePermissionsStepAsksNothing) {
    state.start();
    resume();
    resume();
    EXPECT_EQ(calls(kPermissions), 0);
}

TEST_F(GateStateTest, ARemovedGateDropsLateAnswersAndStopsWatching) {
    state.start();
    state.permissionsGranted();
    state.stop();
    loaded();
    EXPECT_FALSE(state.onboarding().has_value());
    resume();
    EXPECT_EQ(calls(kPermissions), 0);
}

}  // namespace
}  // namespace tamvo::test
