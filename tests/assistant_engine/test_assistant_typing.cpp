#include "assistant_fixture.h"

namespace tamvo::test {
namespace test_assistant_typing {

using uiengine::EncodableMap;
using Destination = os::FakeEventTap::Destination;

const QString kTyping = QStringLiteral("typing");
const QString kLoading = QStringLiteral("loading");
const QString kRecording = QStringLiteral("recording");
const QString kShowing = QStringLiteral("showingReply");
const QString kError = QStringLiteral("error");
const QString kSend = QStringLiteral("runAssistantText");
const QString kCommit = QStringLiteral("commitAssistant");
const QString kCancelAudio = QStringLiteral("cancelAssistantAudio");
const QString kModeKey = QStringLiteral("tamvo.assistant.last_input_mode");

class AssistantTypingTest : public AssistantFixture {
public:
    AssistantTypingTest() { answerAssistantCalls(); }

    bool key(quint16 keyCode, quint64 flags, const QString& characters, Destination destination) {
        os::InputEvent down;
        down.type = os::InputEventType::keyDown;
        down.keyCode = keyCode;
        down.flags = flags;
        down.characters = characters;
        const bool delivered = events.inject(down, destination);
        settle();
        return delivered;
    }
    QStringList sentTexts() const {
        QStringList texts;
        for (const uiengine::EncodableValue& arguments : product->argumentsOf(kSend))
            texts << arguments.toMap().getString(QStringLiteral("text"));
        return texts;
    }
};

TEST_F(AssistantTypingTest, ABlankTextChangesNothing) {
    openComposer();
    hosts.model->typedText = QStringLiteral("draft");
    const quint64 generation = engine->loadGeneration();
    const size_t reportCount = reports.size();
    for (const QString& blank : {QString(), QStringLiteral("  \n\t "), QStringLiteral("\u2028")}) sendTyped(blank);
    run(600);
    EXPECT_EQ(engine->state(), kTyping);
    EXPECT_EQ(engine->loadGeneration(), generation);
    EXPECT_EQ(reports.size(), reportCount);
    EXPECT_EQ(product->count(kSend), 0);
    EXPECT_EQ(hosts.model->typedText, QStringLiteral("draft"));
}

// The dock's type button pressed again in the composer keeps what is typed there, in the composer
// that shows it.
TEST_F(AssistantTypingTest, TheTypeButtonAgainKeepsWhatIsTyped) {
    openComposer();
    ASSERT_TRUE(hosts.model->takeTyped(QStringLiteral("half a tho"), hosts.model->draftRevision));
    const qint64 shown = hosts.model->draftRevision;
    openComposer();
    EXPECT_EQ(hosts.model->typedText, QStringLiteral("half a tho"));
    EXPECT_EQ(hosts.model->draftRevision, shown) << "the composer showing it would be replaced";
}

TEST_F(AssistantTypingTest, ATypedTurnLoadsSendsAndKeepsTheComposer) {
    defaults.set(kModeKey, "voice");
    openComposer();
    EXPECT_EQ(defaults.stringValue(kModeKey), kTyping);
    EXPECT_EQ(hosts.model->inputMode, AssistantInputMode::typing);
    EXPECT_EQ(hosts.model->phase, VoiceBubblePhase::listening());
    hosts.model->typedText = QStringLiteral("what's up");
    const quint64 generation = engine->loadGeneration();
    product->holding.insert(kSend);
    sendTyped(QStringLiteral("  what's up \n"));
    EXPECT_EQ(engine->state(), kLoading);
    EXPECT_EQ(engine->loadGeneration(), generation + 1);
    EXPECT_TRUE(hosts.model->typedText.isEmpty());
    EXPECT_EQ(hosts.model->phase, VoiceBubblePhase::loading());
    EXPECT_EQ(engine->inputMode(), AssistantInputMode::typing);
    EXPECT_EQ(reports.back().getString(QStringLiteral("state")), kLoading);
    ASSERT_EQ(product->count(kSend), 1);
    const EncodableMap arguments = lastArguments(kSend);
    EXPECT_EQ(arguments.getString(QStringLiteral("text")), QStringLiteral("what's up"));
    EXPECT_EQ(arguments.getString(QStringLiteral("appLabel")), QStringLiteral("Editor"));
    EXPECT_FALSE(arguments.getString(QStringLiteral("timezone")).isEmpty());
    EXPECT_TRUE(engine->networkBusy());

    engine->typeFromDock();  // the dock leaves a loading turn alone
    settle();
    EXPECT_EQ(engine->state(), kLoading);

    product->release(kSend, EncodableMap{});
    settle();
    EXPECT_FALSE(engine->networkBusy());
    EXPECT_TRUE(engine->hasUncommittedSpeech());
    ASSERT_TRUE(runUntilState(kShowing, 600));
    EXPECT_EQ(hosts.model->inputMode, AssistantInputMode::typing);
    EXPECT_EQ(defaults.stringValue(kModeKey), kTyping);
}

// Two turns close together: the second waits while the first holds the channel, the first's
// answer belongs to an older turn, and only the second is committed.
TEST_F(AssistantTypingTest, ASecondTurnWaitsForTheFirstAndIsTheOneCommitted) {
    product->answers[kCommit] = EncodableMap{{QStringLiteral("confirmation"), QStringLiteral("Second it is.")}};
    product->holding.insert(kSend);
    openComposer();
    sendTyped(QStringLiteral("first"));
    sendTyped(QStringLiteral("second"));
    run(200);
    EXPECT_EQ(sentTexts(), QStringList{QStringLiteral("first")});
    product->release(kSend, EncodableMap{});
    run(100);
    EXPECT_EQ(sentTexts(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_FALSE(engine->hasUncommittedSpeech()) << "the first turn's answer is an older generation's";
    run(600);
    EXPECT_EQ(product->count(kCommit), 0);
    product->holding.remove(kSend);
    product->release(kSend, EncodableMap{});
    ASSERT_TRUE(runUntilState(kShowing, 600));
    EXPECT_EQ(product->count(kCommit), 1);
    ASSERT_EQ(engine->replies().size(), 1u);
    EXPECT_EQ(engine->replies()[0].confirmation, QStringLiteral("Second it is."));
}

TEST_F(AssistantTypingTest, ATurnStillWaitingWhenANewerOneStartsNeverSends) {
    product->holding.insert(kSend);
    openComposer();
    sendTyped(QStringLiteral("first"));
    sendTyped(QStringLiteral("second"));
    run(100);
    sendTyped(QStringLiteral("third"));
    run(100);
    product->holding.remove(kSend);
    product->release(kSend, EncodableMap{});
    run(200);
    EXPECT_EQ(sentTexts(), (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
    ASSERT_TRUE(runUntilState(kShowing, 600));
    EXPECT_EQ(product->count(kCommit), 1);
}

TEST_F(AssistantTypingTest, AFailedSendKeepsItsTextUnlessANewerTurnStarted) {
    product->errors[kSend] = QStringLiteral("No connection");
    openComposer();
    sendTyped(QStringLiteral("hello"));
    EXPECT_EQ(engine->state(), QStringLiteral("typing"));
    EXPECT_EQ(hosts.model->typedText, QStringLiteral("hello"));
    EXPECT_TRUE(hosts.model->notice.startsWith(QStringLiteral("No connection"))) << hosts.model->notice.toStdString();
    EXPECT_EQ(notes.last(), QStringLiteral("No connection"));
    EXPECT_FALSE(engine->networkBusy());

    engine->hardCancel();
    product->errors.clear();
    notes.clear();
    product->holding.insert(kSend);
    openComposer();
    sendTyped(QStringLiteral("first"));
    sendTyped(QStringLiteral("second"));
    product->release(kSend, {}, QStringLiteral("No connection"));
    run(100);
    EXPECT_EQ(engine->state(), kLoading);
    EXPECT_FALSE(notes.contains(QStringLiteral("No connection")));
    EXPECT_EQ(sentTexts().last(), QStringLiteral("second"));
}

// The key rule shared with the panel's keyboard tap.
TEST_F(AssistantTypingTest, WhichKeysSwitchATakeToTyping) {
    constexpr quint64 command = os::EventFlags::command;
    struct Case {
        quint16 keyCode;
        quint64 flags;
        QString characters;
        bool intercepting;
        std::optional<QString> draft;  // none: not handled
    };
    const std::vector<Case> cases{
        {48, 0, QStringLiteral("\t"), true, QString()},
        {48, os::EventFlags::shift, QString(), true, QString()},
        {4, 0, QStringLiteral("h"), true, QStringLiteral("h")},
        {4, os::EventFlags::shift, QStringLiteral("H"), true, QStringLiteral("H")},
        {0, os::EventFlags::option, QStringLiteral("å"), true, QStringLiteral("å")},
        {0, 0, QStringLiteral("😀"), true, QStringLiteral("😀")},
        {49, 0, QStringLiteral(" "), true, QStringLiteral(" ")},
        {8, command, QStringLiteral("c"), true, std::nullopt},
        {0, os::EventFlags::control, QStringLiteral("a"), true, std::nullopt},
        {48, command, QStringLiteral("\t"), true, std::nullopt},
        {36, 0, QStringLiteral("\r"), true, std::nullopt},
        {51, 0, QStringLiteral("\x7f"), true, std::nullopt},
        {53, 0, QStringLiteral("\x1b"), true, std::nullopt},
        {122, 0, QString(), true, std::nullopt},
        {48, 0, QStringLiteral("\t"), false, std::nullopt},
        {4, 0, QStringLiteral("h"), false, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        os::InputEvent event;
        event.keyCode = c.keyCode;
        event.flags = c.flags;
        event.characters = c.characters;
        std::optional<QString> draft;
        const bool handled = capture::AssistantInputCoordinator::interceptKey(
            event, [&] { return c.intercepting; }, [&](const QString& text) { draft = text; });
        EXPECT_EQ(handled, c.draft.has_value()) << i;
        EXPECT_EQ(draft, c.draft) << i;
    }
}

// During a free-talk take Tab here opens the composer empty (the key is consumed), and a letter
// typed in another application opens it with that letter.
TEST_F(AssistantTypingTest, TypingDuringAFreeTalkTakeOpensTheComposer) {
    struct Case {
        quint16 keyCode;
        QString characters;
        Destination destination;
        QString draft;
    };
    for (const Case& c : {Case{48, QStringLiteral("\t"), Destination::thisApplication, QString()},
                          Case{4, QStringLiteral("h"), Destination::otherApplication, QStringLiteral("h")}}) {
        SCOPED_TRACE(c.keyCode);
        engine->hardCancel();
        run(800);
        startTake();
        feed(200);
        ASSERT_TRUE(engine->input().voiceKeyMonitorsInstalled());
        ASSERT_TRUE(engine->shouldInterceptKeys());
        const int cancels = product->count(kCancelAudio);
        const bool delivered = key(c.keyCode, 0, c.characters, c.destination);
        EXPECT_EQ(delivered, c.destination == Destination::otherApplication);
        EXPECT_EQ(engine->state(), kTyping);
        EXPECT_EQ(hosts.model->typedText, c.draft);
        EXPECT_EQ(hosts.model->inputMode, AssistantInputMode::typing);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_FALSE(engine->ownsTake());
        EXPECT_FALSE(engine->input().voiceKeyMonitorsInstalled());
        EXPECT_FALSE(engine->freeTalkStopInstalled());
        EXPECT_FALSE(engine->shouldInterceptKeys());
        EXPECT_EQ(defaults.stringValue(kModeKey), kTyping);
        settle();
        EXPECT_EQ(product->count(kCancelAudio), cancels + 1);
        drainFor(30);
        EXPECT_EQ(product->count(QStringLiteral("finishAssistantAudio")), 0);
        EXPECT_TRUE(key(5, 0, QStringLiteral("g"), c.destination)) << "the composer has its keys";
    }
}

TEST_F(AssistantTypingTest, ThePanelsKeyboardTapTakesTheKeysInstead) {
    for (const bool tap : {false, true}) {
        SCOPED_TRACE(tap);
        engine->hardCancel();
        run(800);
        panelKeyTap = tap;
        startTake();
        // The monitors stay, but act only while no tap has the keys: the tap comes with the take.
        EXPECT_TRUE(engine->input().voiceKeyMonitorsInstalled());
        EXPECT_EQ(key(4, 0, QStringLiteral("h"), Destination::thisApplication), tap);
        EXPECT_EQ(engine->state(), tap ? kRecording : kTyping);
    }
}

TEST_F(AssistantTypingTest, OnlyTheStoredTextTypingPrefersTheComposer) {
    struct Case {
        std::optional<os::StoredValue> stored;
        bool prefers;
    };
    const std::vector<Case> cases{{os::StoredValue("typing"), true},  {os::StoredValue("Typing"), false},
                                  {os::StoredValue("voice"), false},  {os::StoredValue(""), false},
                                  {os::StoredValue(true), false},     {std::nullopt, false}};
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].stored) defaults.set(kModeKey, *cases[i].stored);
        else defaults.remove(kModeKey);
        EXPECT_EQ(engine->input().preferTypingForFreeTalk(), cases[i].prefers) << i;
    }
}

TEST_F(AssistantTypingTest, AGestureSessionOpensInTheComposerWhenTypingWasLast) {
    defaults.set(kModeKey, "typing");
    doubleTap();
    EXPECT_EQ(engine->state(), kTyping);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(engine->ownsTake());
    EXPECT_EQ(product->count(QStringLiteral("openAssistant")), 1);
    EXPECT_EQ(product->count(QStringLiteral("startAssistantAudio")), 0);
    EXPECT_TRUE(hosts.visible);
    EXPECT_EQ(hosts.model->inputMode, AssistantInputMode::typing);
    EXPECT_TRUE(engine->escapeInstalled());
}

TEST_F(AssistantTypingTest, SwitchingToVoiceStartsAFreeTalkTake) {
    openComposer();
    hosts.model->typedText = QStringLiteral("half a thought");
    const auto toVoice = hosts.model->onSwitchToVoice;
    toVoice();
    ASSERT_TRUE(waitUntilState(kRecording));
    settle();
    EXPECT_TRUE(hosts.model->typedText.isEmpty());
    EXPECT_EQ(engine->inputMode(), AssistantInputMode::voice);
    EXPECT_EQ(defaults.stringValue(kModeKey), QStringLiteral("voice"));
    EXPECT_EQ(engine->drive(), capture::AssistantEngine::Drive::freeTalk);
    EXPECT_TRUE(engine->ownsTake());
    EXPECT_TRUE(engine->freeTalkStopInstalled());
    EXPECT_TRUE(engine->input().voiceKeyMonitorsInstalled());
    EXPECT_EQ(notes.last(), QStringLiteral("Tamvo · speak · Super to send · Tab to type"));
    EXPECT_EQ(reports.back().getString(QStringLiteral("state")), kRecording);
    engine->hardCancel();
}

// The assistant gesture in the composer sends the draft, or with no draft switches to voice.
TEST_F(AssistantTypingTest, TheGestureInTheComposerSendsTheDraftOrSwitchesToVoice) {
    product->holding.insert(kSend);
    openComposer();
    hosts.model->typedText = QStringLiteral("  remind me at five \n");
    doubleTap();
    EXPECT_EQ(engine->state(), kLoading);
    EXPECT_EQ(sentTexts(), QStringList{QStringLiteral("remind me at five")});

    engine->hardCancel();
    run(800);
    openComposer();
    doubleTap();
    ASSERT_TRUE(waitUntilState(kRecording));
    EXPECT_EQ(product->count(kSend), 1);
    engine->hardCancel();
}

TEST_F(AssistantTypingTest, OpeningTheComposerStopsTheSpokenReply) {
    ASSERT_TRUE(typedTurn(QStringLiteral("read it to me"),
                          EncodableMap{{QStringLiteral("confirmation"), QStringLiteral("Here it is.")},
                                       {QStringLiteral("speechAudioBase64"), QStringLiteral("AAAA")}}));
    ASSERT_TRUE(audio.isPlaying());
    const int stops = audio.stopCount();
    engine->typeFromDock();
    settle();
    EXPECT_EQ(engine->state(), kTyping);
    EXPECT_FALSE(audio.isPlaying());
    EXPECT_GT(audio.stopCount(), stops);
    EXPECT_TRUE(hosts.model->typedText.isEmpty());
    EXPECT_EQ(engine->replies().size(), 1u) << "the reply stays in the panel";
}

}  // namespace test_assistant_typing
}  // namespace tamvo::test
