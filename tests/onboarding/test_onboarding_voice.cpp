#include "onboarding_fixture.h"

#include "fake_http_server.h"

namespace tamvo::test {
namespace test_onboarding_voice {

using json = nlohmann::ordered_json;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

class OnboardingVoiceTest : public OnboardingTest {
protected:
    // Native answers: "stopFormRecording" gives `take`; "startFormRecording" fails when asked to.
    void scriptNative(std::optional<QByteArray> take, bool startFails = false, bool stopFails = false) {
        capture.answer([take, startFails, stopFails](const MethodCall& call, MethodResult result) {
            if (call.method == QStringLiteral("startFormRecording") && startFails) return result.error(QStringLiteral("mic"), QStringLiteral("denied"));
            if (call.method == QStringLiteral("stopFormRecording")) {
                if (stopFails) return result.error(QStringLiteral("io"), QStringLiteral("lost"));
                return result.success(take ? EncodableValue(*take) : EncodableValue());
            }
            result.success();
        });
    }

    // Starts a take and waits until it runs.
    void startTake(OnboardingState& state) {
        finish(state.speak(), "start");
        ASSERT_TRUE(state.recording());
    }

    void seconds(int n) { virtualClock.advance(std::chrono::seconds(n)); }

    // A take of `length` seconds that the backend refused, so that it is kept for another try.
    std::unique_ptr<OnboardingState> refusedTake(int length, int status = 500) {
        scriptNative(wav());
        answerSpeech(R"({"message":"down"})", status);
        auto state = make(json::object());
        startTake(*state);
        seconds(length);
        finish(state->speak(), "send");
        EXPECT_TRUE(state->recordedAudio().has_value());
        return state;
    }
};

TEST_F(OnboardingVoiceTest, ATakeStartsTheNativeRecordingAndCountsSeconds) {
    scriptNative(wav());
    const auto state = make(json::object());
    QSignalSpy scrolls(state.get(), &OnboardingState::scrollRequested);
    startTake(*state);
    EXPECT_EQ(nativeCalls(), QStringList{QStringLiteral("startFormRecording")});
    EXPECT_FALSE(state->submitting());
    EXPECT_TRUE(state->busy());
    EXPECT_EQ(state->recordSeconds(), 0);
    EXPECT_EQ(scrolls.size(), 1);
    seconds(75);
    EXPECT_EQ(state->recordSeconds(), 75);
    EXPECT_FALSE(state->canContinue());
}

TEST_F(OnboardingVoiceTest, StoppingSendsTheWavWithTheReplyAndShowsAVoiceAnswer) {
    struct Case {
        const char* name;
        QStringList taps;
        QString typed;
        QByteArray text;
    };
    const std::vector<Case> cases{
        {"nothing else given", {}, {}, "Continue"},
        {"with an option and text", {QStringLiteral("Plan my week")}, QStringLiteral(" soon "), "Plan my week\nsoon"},
    };
    for (const Case& c : cases) {
        server.requests.clear();
        completed.clear();
        scriptNative(wav());
        answerSpeech(R"({"status":"pending","step":3,"milestone":2})");
        const auto state = make(json{{"milestone", 4}, {"step", 2}, {"version", 5}});
        for (const QString& tap : c.taps) state->toggleSuggestion(tap);
        state->setReplyText(c.typed);
        startTake(*state);
        seconds(12);
        finish(state->speak(), c.name);

        ASSERT_EQ(speeches().size(), 1) << c.name;
        EXPECT_TRUE(replies().isEmpty());
        const QList<FormPart> parts = parseMultipart(speeches()[0].header("Content-Type"), speeches()[0].body);
        ASSERT_EQ(parts.size(), 4) << c.name;
        EXPECT_EQ(parts[0].body, "5");
        EXPECT_EQ(parts[1].body, "2");
        EXPECT_EQ(parts[2].name(), "text");
        EXPECT_EQ(parts[2].body, c.text) << c.name;
        EXPECT_EQ(parts[3].fileName(), "speech.wav");
        EXPECT_EQ(parts[3].body, wav());
        ASSERT_EQ(state->history().size(), 1u);
        EXPECT_EQ(state->history()[0].answer, QStringLiteral("Voice message \u00b7 12s")) << c.name;
        EXPECT_FALSE(state->recordedAudio().has_value());
        EXPECT_FALSE(state->recording());
        EXPECT_FALSE(state->submitting());
        EXPECT_EQ(completed.size(), 1u);
    }
}

TEST_F(OnboardingVoiceTest, ATakeLeftRunningStopsAndIsSentAt180Seconds) {
    scriptNative(wav());
    answerSpeech(R"({"status":"pending","step":3})");
    const auto state = make(json::object());
    startTake(*state);
    seconds(179);
    EXPECT_TRUE(state->recording());
    EXPECT_FALSE(nativeCalls().contains(QStringLiteral("stopFormRecording")));
    seconds(1);
    waitFor([&] { return speeches().size() == 1 && !state->busy(); }, "auto send");
    EXPECT_EQ(nativeCalls(), (QStringList{QStringLiteral("startFormRecording"), QStringLiteral("stopFormRecording")}));
    EXPECT_EQ(state->history().back().answer, QStringLiteral("Voice message \u00b7 180s"));
    seconds(10);
    EXPECT_EQ(state->recordSeconds(), 180);
}

TEST_F(OnboardingVoiceTest, CancelDropsTheTakeWithoutSendingOrABanner) {
    scriptNative(wav());
    const auto state = make(json::object());
    startTake(*state);
    seconds(4);
    finish(state->cancelRecording(), "cancel");
    EXPECT_EQ(nativeCalls(), (QStringList{QStringLiteral("startFormRecording"), QStringLiteral("cancelFormRecording")}));
    EXPECT_FALSE(state->recording());
    EXPECT_FALSE(state->submitting());
    EXPECT_FALSE(state->recordedAudio().has_value());
    EXPECT_EQ(state->recordSeconds(), 4);
    seconds(200);
    EXPECT_EQ(state->recordSeconds(), 4);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(OnboardingVoiceTest, ACancelThatFailsStillEndsTheTakeQuietly) {
    const auto state = make(json::object());
    scriptNative(wav());
    startTake(*state);
    capture.answer([](const MethodCall&, MethodResult result) { result.error(QStringLiteral("x"), QStringLiteral("y")); });
    finish(state->cancelRecording(), "cancel");
    EXPECT_FALSE(state->recording());
    EXPECT_FALSE(state->error().has_value());
}

TEST_F(OnboardingVoiceTest, TakesThatFailShowTheirTextAndSendNothing) {
    struct Case {
        const char* name;
        std::optional<QByteArray> take;
        bool startFails;
        bool stopFails;
        QString error;
    };
    const QString heard = QStringLiteral("I couldn\u2019t hear that. Please try speaking again.");
    const std::vector<Case> cases{
        {"start refused", wav(), true, false, QStringLiteral("Microphone unavailable. Check access or send a text reply.")},
        {"empty take", QByteArray(), false, false, heard},
        {"no take", std::nullopt, false, false, heard},
        {"stop failed", wav(), false, true, heard},
    };
    for (const Case& c : cases) {
        server.requests.clear();
        scriptNative(c.take, c.startFails, c.stopFails);
        const auto state = make(json::object());
        finish(state->speak(), c.name);
        if (state->recording()) finish(state->speak(), c.name);
        EXPECT_EQ(state->error(), std::optional<QString>(c.error)) << c.name;
        EXPECT_FALSE(state->recording()) << c.name;
        EXPECT_FALSE(state->submitting()) << c.name;
        EXPECT_FALSE(state->recordedAudio().has_value()) << c.name;
        EXPECT_TRUE(server.requests.isEmpty()) << c.name;
        // The user can still type.
        state->setReplyText(QStringLiteral("Ada"));
        EXPECT_TRUE(state->canContinue()) << c.name;
    }
}

TEST_F(OnboardingVoiceTest, ARefusedTakeStaysForTryAgainUntilRecordAgainDropsIt) {
    const auto state = refusedTake(3, 503);
    ASSERT_TRUE(state->recordedAudio().has_value());
    EXPECT_EQ(state->error(), std::optional<QString>(QStringLiteral("That didn\u2019t go through. Your reply is still here. Try again.")));
    EXPECT_TRUE(state->canContinue());

    answerSpeech(R"({"status":"pending","step":1})");
    finish(state->submit(), "try again");
    EXPECT_EQ(speeches().size(), 2);
    const QList<FormPart> first = parseMultipart(speeches()[0].header("Content-Type"), speeches()[0].body);
    const QList<FormPart> again = parseMultipart(speeches()[1].header("Content-Type"), speeches()[1].body);
    ASSERT_EQ(again.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(again[i].body, first[i].body) << i;
    EXPECT_FALSE(state->recordedAudio().has_value());
    EXPECT_EQ(state->history().back().answer, QStringLiteral("Voice message \u00b7 3s"));
}

TEST_F(OnboardingVoiceTest, AKeptTakeKeepsItsOwnLengthWhenALaterTakeIsCancelled) {
    const auto state = refusedTake(12);
    ASSERT_TRUE(state->recordedAudio().has_value());
    startTake(*state);
    seconds(4);
    finish(state->cancelRecording(), "cancel");
    EXPECT_EQ(state->recordSeconds(), 4);
    EXPECT_EQ(state->recordedSeconds(), 12);

    answerSpeech(R"({"status":"pending","step":1})");
    finish(state->submit(), "try again");
    EXPECT_EQ(state->history().back().answer, QStringLiteral("Voice message \u00b7 12s"));
}

TEST_F(OnboardingVoiceTest, RecordAgainClearsTheTakeAndTheError) {
    const auto state = refusedTake(0);
    ASSERT_TRUE(state->recordedAudio().has_value());
    state->recordAgain();
    EXPECT_FALSE(state->recordedAudio().has_value());
    EXPECT_FALSE(state->error().has_value());
    EXPECT_FALSE(state->canContinue());
}

TEST_F(OnboardingVoiceTest, RemovingTheScreenDuringATakeCancelsItAndStopsTheTicker) {
    scriptNative(wav());
    auto state = make(json::object());
    startTake(*state);
    seconds(2);
    state->dispose();
    waitFor([&] { return nativeCalls().contains(QStringLiteral("cancelFormRecording")); }, "cancel on removal");
    seconds(300);
    EXPECT_EQ(state->recordSeconds(), 2);
    EXPECT_FALSE(nativeCalls().contains(QStringLiteral("stopFormRecording")));
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(OnboardingVoiceTest, RemovingTheScreenWhileATakeStartsCancelsItOnceStarted) {
    std::vector<MethodResult> held;
    capture.answer([&](const MethodCall& call, MethodResult result) {
        if (call.method == QStringLiteral("startFormRecording")) held.push_back(result);
        else result.success();
    });
    auto state = make(json::object());
    const auto outcome = launch(state->speak());
    waitFor([&] { return !held.empty(); }, "start asked");
    state.reset();
    held[0].success();
    waitFor([&] { return outcome->done; }, "start answered");
    waitFor([&] { return nativeCalls().contains(QStringLiteral("cancelFormRecording")); }, "cancel after start");
}

}  // namespace
}  // namespace tamvo::test
