#include "assistant_fixture.h"

namespace tamvo::test {
namespace test_assistant_session {

using uiengine::EncodableMap;

const QString kIdle = QStringLiteral("idle");
const QString kRecording = QStringLiteral("recording");
const QString kLoading = QStringLiteral("loading");
const QString kError = QStringLiteral("error");
const QString kFinish = QStringLiteral("finishAssistantAudio");

class AssistantSessionTest : public AssistantFixture {
public:
    // A take of `ms` of voice, ended, with its transcript call held.
    void takeWithHeldTranscript(int ms = 400) {
        product->holding.insert(kFinish);
        startTake();
        feed(ms);
        tapOnce();
        ASSERT_TRUE(waitUntilState(kLoading));
        ASSERT_TRUE(waitUntil([&] { return product->heldCount(kFinish) == 1; }));
    }
};

TEST_F(AssistantSessionTest, EscapeEndsATakeAndTheSession) {
    workspace.addApplication(os::RunningApplication{44, QStringLiteral("org.example.mail"), QStringLiteral("Mail")});
    const int tapsBefore = events.tapCount();
    startTake();
    // The end of a free-talk take is watched on a listening tap, in the gesture detector's order of
    // events, so a late report of the gesture that started the take cannot end it.
    EXPECT_TRUE(engine->freeTalkStopInstalled());
    EXPECT_EQ(events.tapCount(), tapsBefore + 1);
    feed(300);
    pressEscape();
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(engine->ownsTake());
    EXPECT_FALSE(hosts.visible);
    EXPECT_FALSE(engine->escapeInstalled());
    EXPECT_FALSE(engine->freeTalkStopInstalled());
    EXPECT_EQ(events.tapCount(), tapsBefore);
    EXPECT_EQ(product->count(QStringLiteral("closeAssistant")), 1);
    EXPECT_EQ(states(), (QStringList{kRecording, kIdle}));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("tamvo.assistant.last_input_mode")), QStringLiteral("voice"));
    drainFor(30);
    EXPECT_EQ(product->count(kFinish), 0);
}

TEST_F(AssistantSessionTest, EscapeIsThePanelsWhileItsKeyboardTapRuns) {
    startTake();
    panelKeyTap = true;
    pressEscape();
    EXPECT_EQ(engine->state(), kRecording);
    panelKeyTap = false;
    pressEscape();
    EXPECT_EQ(engine->state(), kIdle);
}

TEST_F(AssistantSessionTest, TheFirstEscapeWhileTheTranscriptIsOnItsWaySoftDismisses) {
    takeWithHeldTranscript();
    ASSERT_TRUE(engine->networkBusy());
    pressEscape();
    EXPECT_EQ(engine->state(), kLoading);
    EXPECT_TRUE(engine->softDismissCommit());
    EXPECT_EQ(notes.last(), capture::AssistantEngine::finishingNote);
    pressEscape();
    EXPECT_EQ(engine->state(), kIdle);
}

// A transcript (or its failure) that answers after the session was closed changes nothing.
TEST_F(AssistantSessionTest, ALateTranscriptOfAClosedSessionIsDropped) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        run(800);
        takeWithHeldTranscript();
        engine->hardCancel();
        const int noteCount = static_cast<int>(notes.size());
        const size_t reportCount = reports.size();
        if (failing) product->release(kFinish, {}, QStringLiteral("Server unavailable"));
        else product->release(kFinish, EncodableMap{{QStringLiteral("text"), QStringLiteral("late words")}});
        settle();
        run(50);
        EXPECT_EQ(engine->state(), kIdle);
        EXPECT_FALSE(engine->hasUncommittedSpeech());
        EXPECT_FALSE(engine->networkBusy());
        EXPECT_EQ(notes.size(), noteCount);
        EXPECT_EQ(reports.size(), reportCount);
    }
}

TEST_F(AssistantSessionTest, ATranscriptArrivingDuringTheNextTakeWaitsForThatTurn) {
    takeWithHeldTranscript();
    run(800);
    doubleTap();  // speaks again while the first turn loads
    ASSERT_EQ(engine->state(), kRecording);
    product->release(kFinish, EncodableMap{{QStringLiteral("text"), QStringLiteral("first words")}});
    settle();
    EXPECT_EQ(engine->state(), kRecording);
    EXPECT_TRUE(engine->hasUncommittedSpeech());
}

TEST_F(AssistantSessionTest, AnInterruptionFailsOnlyATakeOfThisEngineThatRecords) {
    const os::AudioFormat format{sampleRate, 1, os::SampleFormat::float32};

    // Another engine's take is cut while the assistant waits for its transcript.
    takeWithHeldTranscript();
    recorder->start(true);
    notes.clear();
    microphone->changeConfiguration(format);
    run(20);
    EXPECT_EQ(engine->state(), kLoading);
    EXPECT_TRUE(notes.isEmpty());
    engine->hardCancel();
    EXPECT_THROW(recorder->stop(), VoiceRecorderError) << "the cut take had no audio";

    // The assistant's own take is cut.
    run(800);
    startTake();
    feed(200);
    microphone->changeConfiguration(format);
    run(20);
    EXPECT_EQ(engine->state(), kError);
    EXPECT_EQ(notes.last(), capture::AssistantEngine::interruptedMessage);
    EXPECT_EQ(hosts.model->phase, VoiceBubblePhase::error(capture::AssistantEngine::interruptedMessage));
    run(1600);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_FALSE(hosts.visible);
}

TEST_F(AssistantSessionTest, NoSessionStartsWhileDictationRecords) {
    makeDictation();
    doubleTap(os::EventFlags::option);
    ASSERT_EQ(dictation->state(), QStringLiteral("listening"));
    feed(200);

    run(800);
    doubleTap();
    engine->startFromMenu();
    run(20);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_EQ(product->count(QStringLiteral("openAssistant")), 0);
    EXPECT_FALSE(engine->ownsTake());
    EXPECT_TRUE(reports.empty());

    // Closing the assistant leaves dictation's take running, with all of its audio.
    engine->hardCancel();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(dictation->state(), QStringLiteral("listening"));
    feed(200);
    const QByteArray wav = recorder->stop();
    EXPECT_EQ(wav.size(), 44 + 400 * 32);
}

TEST_F(AssistantSessionTest, NothingStartsWhenCaptureIsNotReady) {
    captureAllowed = false;
    doubleTap();
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_GE(deskShown, 1);
    EXPECT_TRUE(notes.isEmpty());

    captureAllowed = true;
    formRecording = true;
    engine->startFromMenu();
    run(20);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_EQ(product->count(QStringLiteral("openAssistant")), 0);
}

TEST_F(AssistantSessionTest, AHoldTakeEndsWithTheRelease) {
    events.setModifiers(os::EventFlags::command);
    run(80);
    events.setModifiers(0);
    run(150);
    events.setModifiers(os::EventFlags::command);
    run(400);
    ASSERT_EQ(engine->state(), kRecording);
    EXPECT_EQ(engine->drive(), capture::AssistantEngine::Drive::hold);
    EXPECT_FALSE(engine->freeTalkStopInstalled());
    EXPECT_TRUE(notes.isEmpty()) << "the speak note is for free talk";
    feed(300);
    events.setModifiers(0);
    run(40);  // the detector delivers the release on its next poll
    ASSERT_TRUE(waitUntilState(kLoading));
    ASSERT_TRUE(waitUntil([&] { return product->count(kFinish) == 1; }));
}

// A take in which nothing was heard says so as soon as its empty transcript comes, instead of a
// wait that ends in silence.
TEST_F(AssistantSessionTest, ASilentTakeSaysAtOnceThatNothingWasCaught) {
    product->answers[kFinish] = EncodableMap{{QStringLiteral("text"), QStringLiteral("  \n")}};
    startTake();
    feed(300);
    tapOnce();
    ASSERT_TRUE(waitUntil([&] { return product->count(kFinish) == 1 && !engine->networkBusy(); }));
    ASSERT_TRUE(waitUntilState(kError));
    EXPECT_FALSE(engine->hasUncommittedSpeech()) << "an empty transcript is no turn";
    EXPECT_EQ(engine->lastErrorMessage(), capture::AssistantEngine::didNotCatchMessage);
    EXPECT_EQ(notes.last(), capture::AssistantEngine::didNotCatchMessage);
    EXPECT_FALSE(engine->keptRequest()) << "nothing heard is nothing to keep";
    EXPECT_EQ(product->count(QStringLiteral("commitAssistant")), 0);
    ASSERT_TRUE(runUntilState(kIdle, 1700));
    EXPECT_EQ(product->count(QStringLiteral("closeAssistant")), 1);
}

// A request on its way is never given up for taking long.
TEST_F(AssistantSessionTest, TheIdleTimeNeverGivesUpARequestOnItsWay) {
    product->holding.insert(kFinish);
    startTake();
    feed(300);
    tapOnce();
    ASSERT_TRUE(waitUntilState(kLoading));
    ASSERT_TRUE(waitUntil([&] { return product->heldCount(kFinish) == 1; }));
    run(26000);
    EXPECT_EQ(engine->state(), kLoading);
    ASSERT_TRUE(engine->keptRequest());
    EXPECT_TRUE(engine->keptRequest()->spoken());
    product->release(kFinish, EncodableMap{{QStringLiteral("text"), QStringLiteral("hello")}});
    answerAssistantCalls();
    ASSERT_TRUE(runUntilState(QStringLiteral("showingReply"), 1000));
    EXPECT_FALSE(engine->keptRequest()) << "delivered, it is no longer kept";
}

TEST_F(AssistantSessionTest, RecoverLeavesALiveTakeAndFailsADeadOne) {
    startTake();
    engine->recover();
    EXPECT_EQ(engine->state(), kRecording);
    EXPECT_TRUE(engine->detector().isRunning());

    feed(300);
    EXPECT_EQ(recorder->stop().size(), 44 + 300 * 32);
    engine->recover();
    EXPECT_EQ(engine->state(), kError);
    EXPECT_EQ(notes.last(), capture::AssistantEngine::stoppedMessage);
}

TEST_F(AssistantSessionTest, TheStartChordOrTheGestureNamesTheSendKey) {
    // Without a start chord and with double taps off, nothing is watched.
    engine->doubleTapEnabled = false;
    engine->armDetector();
    EXPECT_FALSE(engine->detector().isRunning());
    engine->doubleTapEnabled = true;
    engine->gesture = VoiceGestureModifier::control;
    engine->armDetector();
    EXPECT_EQ(engine->detector().primaryModifier(), VoiceGestureModifier::control);
    doubleTap(os::EventFlags::control);
    ASSERT_EQ(engine->state(), kRecording);
    EXPECT_EQ(notes.last(), QStringLiteral("Tamvo · speak · Ctrl to send · Tab to type"));
    EXPECT_TRUE(engine->shouldInterceptKeys());
}

TEST_F(AssistantSessionTest, GenerationsOnlyGrow) {
    const quint64 start = engine->loadGeneration();
    startTake();
    EXPECT_EQ(engine->loadGeneration(), start) << "starting a take leaves the generation";
    feed(300);
    tapOnce();
    ASSERT_TRUE(waitUntilState(kLoading));
    EXPECT_EQ(engine->loadGeneration(), start + 1);
    engine->hardCancel();
    EXPECT_EQ(engine->loadGeneration(), start + 2);
    engine->fail(QStringLiteral("x"));
    EXPECT_EQ(engine->loadGeneration(), start + 3);
}

}  // namespace test_assistant_session
}  // namespace tamvo::test
