#include "assistant_fixture.h"

namespace tamvo::test {
namespace test_assistant_take {

using uiengine::EncodableMap;

const QString kAppend = QStringLiteral("appendAssistantAudio");
const QString kStart = QStringLiteral("startAssistantAudio");
const QString kCancel = QStringLiteral("cancelAssistantAudio");
const QString kFinish = QStringLiteral("finishAssistantAudio");

class AssistantTakeTest : public AssistantFixture {
public:
    // A take whose live decision comes after `waitMs` of it, then 300 ms more, ended and handed
    // over; true once its WAV went.
    bool takeLiveAfter(int waitMs) {
        product->holding.insert(QStringLiteral("startAssistantAudio"));
        startTake();
        feed(waitMs);
        drainFor(30);
        product->release(QStringLiteral("startAssistantAudio"), EncodableMap{{QStringLiteral("live"), true}});
        feed(300);
        drainFor(30);
        tapOnce();
        return waitUntilState(QStringLiteral("loading")) &&
               waitUntil([&] { return product->count(QStringLiteral("finishAssistantAudio")) == 1; });
    }
};

QByteArray joined(const std::vector<QByteArray>& parts) {
    QByteArray all;
    for (const QByteArray& part : parts) all += part;
    return all;
}

TEST_F(AssistantTakeTest, AGestureTakeStreamsEveryByteInOrderBeforeTheWavIsSent) {
    startTake();
    EXPECT_TRUE(engine->ownsTake());
    EXPECT_EQ(product->count(QStringLiteral("openAssistant")), 1);
    EXPECT_EQ(notes, QStringList{QStringLiteral("Tamvo · speak · Super to send · Tab to type")});
    EXPECT_EQ(states(), QStringList{QStringLiteral("recording")});
    ASSERT_TRUE(hosts.visible);
    EXPECT_TRUE(hosts.model->isRecordingTake);
    EXPECT_EQ(hosts.model->phase, VoiceBubblePhase::listening());

    // 1.05 s of voice: ten full chunks streamed while the user speaks, then a short tail.
    feed(1050);
    ASSERT_TRUE(waitUntil([&] { return chunks().size() >= 10; }));
    tapOnce();  // one press and release of the gesture key ends a free-talk take
    ASSERT_TRUE(waitUntilState(QStringLiteral("loading")));
    ASSERT_TRUE(waitUntil([&] { return product->count(kFinish) == 1; }));

    const std::vector<QByteArray> sent = chunks();
    ASSERT_EQ(sent.size(), 11u);
    for (size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_EQ(sent[i].size(), 3200) << i;
    EXPECT_EQ(sent.back().size(), 1050 * 32 - 10 * 3200);
    const EncodableMap finish = lastArguments(kFinish);
    const QByteArray wav = finish.getBytes(QStringLiteral("wav"));
    EXPECT_EQ(wav.size(), 44 + 1050 * 32);
    EXPECT_EQ(joined(sent), wav.mid(44)) << "the stream carries the take's samples in order";
    EXPECT_EQ(finish.getString(QStringLiteral("appLabel")), QStringLiteral("Editor"));
    EXPECT_FALSE(finish.getString(QStringLiteral("timezone")).isEmpty());

    const std::vector<int> appends = positionsOf(kAppend);
    // The session's connection is asked for before the take asks to stream on it.
    EXPECT_LT(positionsOf(QStringLiteral("openAssistant")).front(), positionsOf(kStart).front());
    EXPECT_LT(positionsOf(kStart).front(), appends.front());
    EXPECT_LT(appends.back(), positionsOf(kFinish).front());
    EXPECT_EQ(product->count(kCancel), 0);
    EXPECT_FALSE(engine->ownsTake());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(states(), (QStringList{QStringLiteral("recording"), QStringLiteral("loading")}));
    EXPECT_EQ(hosts.model->phase, VoiceBubblePhase::loading());
    EXPECT_TRUE(engine->hasUncommittedSpeech()) << "the transcript waits for its commit";
}

TEST_F(AssistantTakeTest, OnlyOneChunkIsInFlightAtATime) {
    product->holding.insert(kAppend);
    startTake();
    feed(500);
    ASSERT_TRUE(waitUntil([&] { return product->heldCount(kAppend) == 1; }));
    drainFor(60);
    EXPECT_EQ(product->count(kAppend), 1) << "the next chunk waits for the answer to the first";

    for (int answered = 1; answered < 5; ++answered) {
        product->release(kAppend);
        ASSERT_TRUE(waitUntil([&] { return product->heldCount(kAppend) == 1; })) << answered;
        EXPECT_EQ(product->count(kAppend), answered + 1);
    }
    // A failing answer loses its chunk only: the next one goes out.
    product->release(kAppend, {}, QStringLiteral("dropped"));
    drainFor(30);
    EXPECT_EQ(product->count(kAppend), 5) << "500 ms is five chunks";
    feed(100);
    ASSERT_TRUE(waitUntil([&] { return product->count(kAppend) == 6; }));
}

TEST_F(AssistantTakeTest, NotLiveStreamsNothingAndStillSendsTheWav) {
    product->answers[kStart] = EncodableMap{{QStringLiteral("live"), false}};
    startTake();
    feed(600);
    drainFor(30);
    tapOnce();
    ASSERT_TRUE(waitUntilState(QStringLiteral("loading")));
    ASSERT_TRUE(waitUntil([&] { return product->count(kFinish) == 1; }));
    EXPECT_EQ(product->count(kAppend), 0);
    EXPECT_EQ(product->count(kCancel), 0);
    EXPECT_EQ(lastArguments(kFinish).getBytes(QStringLiteral("wav")).size(), 44 + 600 * 32);
}

TEST_F(AssistantTakeTest, ALiveAnswerAfterTheTakeEndedCancelsTheLiveTakeAndTheWavGoesOn) {
    product->holding.insert(kStart);
    startTake();
    feed(600);
    tapOnce();
    drainFor(30);
    EXPECT_EQ(engine->state(), QStringLiteral("recording")) << "the end of the take waits for the live decision";
    EXPECT_EQ(product->count(kFinish), 0);

    product->release(kStart, EncodableMap{{QStringLiteral("live"), true}});
    ASSERT_TRUE(waitUntilState(QStringLiteral("loading")));
    ASSERT_TRUE(waitUntil([&] { return product->count(kFinish) == 1 && product->count(kCancel) == 1; }));
    EXPECT_EQ(product->count(kAppend), 0);
    EXPECT_EQ(lastArguments(kFinish).getBytes(QStringLiteral("wav")).size(), 44 + 600 * 32);
}

TEST_F(AssistantTakeTest, AnotherStopWhileTheTakeIsEndingLeavesTheTakeToThatEnd) {
    product->holding.insert(kStart);
    startTake();
    feed(600);
    tapOnce();
    drainFor(30);
    // A busy machine delivers the keys of a double tap together: its stop comes while the first
    // one still waits for the stream.
    doubleTap();
    drainFor(30);
    EXPECT_EQ(engine->state(), QStringLiteral("recording"));

    product->release(kStart, EncodableMap{{QStringLiteral("live"), true}});
    ASSERT_TRUE(waitUntilState(QStringLiteral("loading")));
    ASSERT_TRUE(waitUntil([&] { return product->count(kFinish) == 1; }));
    drainFor(30);
    EXPECT_EQ(product->count(kFinish), 1);
    EXPECT_EQ(lastArguments(kFinish).getBytes(QStringLiteral("wav")).size(), 44 + 600 * 32);
    EXPECT_FALSE(notes.contains(QStringLiteral("Not currently recording."))) << notes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(engine->state(), QStringLiteral("loading"));
}

// A take that goes live late (a busy machine) still streams from its start: what waited for the
// live decision goes first, then the rest as it comes.
TEST_F(AssistantTakeTest, ATakeThatGoesLiveLateStillStreamsAllOfIt) {
    LogTail log;
    ASSERT_TRUE(takeLiveAfter(10000));
    EXPECT_EQ(product->count(kCancel), 0);
    const QByteArray wav = lastArguments(kFinish).getBytes(QStringLiteral("wav"));
    EXPECT_EQ(wav.size(), 44 + 10300 * 32);
    EXPECT_EQ(joined(chunks()), wav.mid(44)) << "every byte streamed, in order";
    EXPECT_TRUE(log.matching(QStringLiteral("assistant stream-stopped")).isEmpty());
}

// A take that never goes live within a minute stops keeping its stream, and goes up whole.
TEST_F(AssistantTakeTest, ATakeThatWaitsAMinuteForTheLiveDecisionGoesUpWhole) {
    LogTail log;
    ASSERT_TRUE(takeLiveAfter(60100));
    EXPECT_EQ(product->count(kAppend), 0);
    // The UI layer's take went live on nothing: cancelled before the WAV goes, it takes the WAV
    // whole instead of ending on an empty stream.
    ASSERT_EQ(product->count(kCancel), 1);
    EXPECT_LT(positionsOf(kCancel).front(), positionsOf(kFinish).front());
    EXPECT_EQ(lastArguments(kFinish).getBytes(QStringLiteral("wav")).size(), 44 + 60400 * 32);
    EXPECT_TRUE(waitUntil([&] {
        return log.matching(QStringLiteral("assistant stream-stopped")).value(0).contains(QStringLiteral("reason=backlog"));
    })) << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Once live, a UI layer that stops taking chunks stops the stream after eight seconds more.
TEST_F(AssistantTakeTest, AStreamTheUiLayerDoesNotTakeStopsAfterEightSeconds) {
    LogTail log;
    startTake();
    feed(200);
    ASSERT_TRUE(waitUntil([&] { return product->count(kAppend) >= 1; }));
    product->holding.insert(kAppend);
    feed(9000);
    drainFor(30);
    EXPECT_TRUE(waitUntil([&] {
        return log.matching(QStringLiteral("assistant stream-stopped")).value(0).contains(QStringLiteral("reason=backlog"));
    })) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AssistantTakeTest, ALateNotLiveAnswerLeavesTheNextTakesStreamAlone) {
    product->holding.insert(kStart);
    startTake();
    pressEscape();
    pressEscape();
    ASSERT_EQ(engine->state(), QStringLiteral("idle"));

    product->holding.clear();
    run(800);
    startTake();
    settle();
    // The first take's answer comes last, and says "not live".
    product->release(kStart, EncodableMap{{QStringLiteral("live"), false}});
    feed(400);
    ASSERT_TRUE(waitUntil([&] { return product->count(kAppend) == 4; })) << "the second take still streams";
}

// A take's WAV is 44 bytes of header and 32 bytes a millisecond; below 1645 bytes it is too short.
struct ShortCase {
    int frames;
    bool sent;
};

TEST_F(AssistantTakeTest, ATakeBelowTheLimitIsTooShort) {
    for (const ShortCase c : {ShortCase{800, false}, ShortCase{801, true}, ShortCase{160, false}}) {
        SCOPED_TRACE(c.frames);
        run(800);
        notes.clear();
        product->clear();
        startTake();
        for (int left = c.frames; left > 0; left -= framesPerBuffer) feedFrames(std::min(left, framesPerBuffer));
        settle();
        tapOnce();
        if (c.sent) {
            ASSERT_TRUE(waitUntilState(QStringLiteral("loading")));
            ASSERT_TRUE(waitUntil([&] { return product->count(kFinish) == 1; }));
            EXPECT_EQ(lastArguments(kFinish).getBytes(QStringLiteral("wav")).size(), 44 + 2 * c.frames);
            engine->hardCancel();
        } else {
            ASSERT_TRUE(runUntilState(QStringLiteral("error")));
            EXPECT_EQ(engine->lastErrorMessage(), capture::AssistantEngine::tooShortMessage);
            EXPECT_EQ(notes.last(), capture::AssistantEngine::tooShortMessage);
            EXPECT_EQ(product->count(kFinish), 0);
            // Without replies the error closes the session after 1.6 s.
            run(1400);
            EXPECT_EQ(engine->state(), QStringLiteral("error"));
            ASSERT_TRUE(runUntilState(QStringLiteral("idle"), 200));
            EXPECT_FALSE(hosts.visible);
            EXPECT_EQ(product->count(QStringLiteral("closeAssistant")), 1);
        }
        EXPECT_FALSE(recorder->isRecording());
    }
}

TEST_F(AssistantTakeTest, ATranscriptThatFailsShowsTheError) {
    product->errors[kFinish] = QStringLiteral("Transcription failed");
    startTake();
    feed(400);
    tapOnce();
    ASSERT_TRUE(waitUntil([&] { return engine->state() == QStringLiteral("error"); }));
    EXPECT_EQ(hosts.model->phase.kind(), VoiceBubblePhase::Case::error);
    EXPECT_FALSE(engine->networkBusy());
    EXPECT_FALSE(engine->hasUncommittedSpeech());
    EXPECT_EQ(notes.size(), 2);
}

TEST_F(AssistantTakeTest, ARecorderThatCannotStartLeavesTheSessionIdle) {
    const os::AudioInputError busy{os::AudioInputError::Code::startFailed, QStringLiteral("device busy")};
    microphone->failStarts(100, busy);
    doubleTap();
    EXPECT_EQ(engine->state(), QStringLiteral("idle"));
    EXPECT_EQ(notes, QStringList{VoiceRecorderError(VoiceRecorderError::Code::engineStartFailed, busy.description()).description()})
        << "the second failure is noted";
    // The session was opened before the take and is closed again, so the UI layer drops its connection.
    settle();
    ASSERT_EQ(positionsOf(QStringLiteral("openAssistant")).size(), 1u);
    ASSERT_EQ(positionsOf(QStringLiteral("closeAssistant")).size(), 1u);
    EXPECT_LT(positionsOf(QStringLiteral("openAssistant")).front(), positionsOf(QStringLiteral("closeAssistant")).front());
    EXPECT_TRUE(recorder->onPCMChunk == nullptr);

    // One failure is retried after a recovery.
    notes.clear();
    microphone->failStarts(0);
    microphone->failStarts(1, busy);
    run(800);
    startTake();
    EXPECT_TRUE(recorder->isRecording());
}

}  // namespace test_assistant_take
}  // namespace tamvo::test
