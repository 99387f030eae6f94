#include "assistant_fixture.h"

#include <QDir>
#include <QFile>

namespace tamvo::test {
namespace test_assistant_kept {

using uiengine::EncodableMap;
using Engine = capture::AssistantEngine;

const QString kTyping = QStringLiteral("typing");
const QString kLoading = QStringLiteral("loading");
const QString kRecording = QStringLiteral("recording");
const QString kShowing = QStringLiteral("showingReply");
const QString kError = QStringLiteral("error");
const QString kIdle = QStringLiteral("idle");
const QString kOpen = QStringLiteral("openAssistant");
const QString kSend = QStringLiteral("runAssistantText");
const QString kFinish = QStringLiteral("finishAssistantAudio");
const QString kCommit = QStringLiteral("commitAssistant");
const QString kAway = QStringLiteral("Cannot reach the server.");

// Requests that could not reach the backend: kept where the user sees them, sent again by Retry
// and by themselves once the backend answers, on disk meanwhile.
class AssistantKeptTest : public AssistantFixture {
public:
    AssistantKeptTest() { answerAssistantCalls(); }

    // The backend out of reach: every call fails as the UI layer reports it then.
    void backendDown() {
        product->errorCode = QStringLiteral("unreachable");
        for (const QString& method : {kOpen, kSend, kFinish, kCommit}) product->errors[method] = kAway;
    }
    void backendUp() { product->errors.clear(); }
    void retry() {
        ASSERT_TRUE(hosts.model && hosts.model->onRetry) << "Retry is offered";
        const CaptureBubbleContent::Action retryAction = hosts.model->onRetry;
        retryAction();
        settle();
    }
    // A spoken take of `ms` that ends with a tap.
    void spokenTake(int ms) {
        startTake();
        feed(ms);
        tapOnce();
    }
    std::vector<KeptItem> keptItems() const { return KeptWork(keptFolder.path()).items(KeptKind::request, keptOwner); }
    bool keptOnDisk() const { return keptItems().size() == 1; }
    // A new engine over the same store, as the next start of the app makes it.
    void restartEngine() {
        engine.reset();
        engine = std::make_unique<Engine>(Engine::Services{*recorder, events, permissions, workspace, defaults, selection,
                                                           hosts, hotkeys, &speech, [] { return false; },
                                                           [this] { return keptFolder.path(); }});
        engine->hooks = EngineHooks{[this](const QString& message) { notes << message; }, [] { return true; },
                                    [] { return true; }, [] { return false; }, [] {}, [] {}};
        engine->hooks.keptOwner = [this] { return keptOwner; };
    }
};

TEST_F(AssistantKeptTest, ATypedRequestTheBackendDidNotGetStaysInTheComposerAndGoesOnceItAnswers) {
    backendDown();
    openComposer();
    sendTyped(QStringLiteral("remind me to call Sam at 5pm"));
    ASSERT_TRUE(runUntilState(kTyping, 200));
    EXPECT_EQ(hosts.model->typedText, QStringLiteral("remind me to call Sam at 5pm"));
    EXPECT_EQ(hosts.model->notice, kAway + QStringLiteral(" Your request is kept and sent again once the server answers."));
    EXPECT_TRUE(hosts.model->onRetry);
    EXPECT_TRUE(engine->resending());
    EXPECT_TRUE(keptOnDisk());

    // Tried again every few seconds, quietly: still out of reach, still in the composer.
    run(static_cast<int>(Engine::resendInterval.count()) * 2 + 100);
    EXPECT_EQ(engine->state(), kTyping);
    EXPECT_EQ(product->count(kSend), 1) << "nothing goes until the backend answers";

    backendUp();
    product->answers[kCommit] = EncodableMap{{QStringLiteral("confirmation"), QStringLiteral("Reminder set.")}};
    ASSERT_TRUE(runUntilState(kShowing, static_cast<int>(Engine::resendInterval.count()) + 2000));
    EXPECT_EQ(product->count(kSend), 2);
    EXPECT_EQ(product->count(kCommit), 1);
    EXPECT_EQ(engine->replies().back().confirmation, QStringLiteral("Reminder set."));
    EXPECT_FALSE(engine->keptRequest());
    EXPECT_FALSE(keptOnDisk());
    EXPECT_FALSE(engine->resending());
    run(static_cast<int>(Engine::resendInterval.count()) * 2);
    EXPECT_EQ(product->count(kSend), 2) << "sent once";
}

// Esc right after a request came back into the composer: a draft the panel typed before it came
// back, arriving late, does not empty the composer, and the request stays kept, shown again when
// the composer opens next. Cleared by the user after it came back, it is given up.
TEST_F(AssistantKeptTest, ALateDraftDoesNotEmptyTheComposerARequestCameBackTo) {
    backendDown();
    openComposer();
    const qint64 typedOver = hosts.model->draftRevision;
    const QString text = QStringLiteral("add a task to return the library books");
    ASSERT_TRUE(hosts.model->takeTyped(text, typedOver));
    sendTyped(text);
    ASSERT_TRUE(runUntilState(kTyping, 200));
    ASSERT_EQ(hosts.model->typedText, text);

    EXPECT_FALSE(hosts.model->takeTyped(QString(), typedOver)) << "a draft from before the request came back was taken";
    pressEscape();
    EXPECT_EQ(engine->state(), kIdle);
    ASSERT_TRUE(engine->keptRequest()) << "Esc gave the request up";
    EXPECT_EQ(engine->keptRequest()->text, text);
    EXPECT_TRUE(keptOnDisk());
    openComposer();
    EXPECT_EQ(hosts.model->typedText, text);

    ASSERT_TRUE(hosts.model->takeTyped(QString(), hosts.model->draftRevision));
    pressEscape();
    EXPECT_FALSE(engine->keptRequest());
    EXPECT_FALSE(keptOnDisk());
}

// Retry and the resend at the same moment: the request goes once.
TEST_F(AssistantKeptTest, RetryAndTheResendTogetherSendTheRequestOnce) {
    backendDown();
    openComposer();
    sendTyped(QStringLiteral("add a task to water the plants"));
    ASSERT_TRUE(runUntilState(kTyping, 200));
    backendUp();
    retry();
    EXPECT_EQ(engine->state(), kLoading);
    ASSERT_TRUE(runUntilState(kShowing, static_cast<int>(Engine::resendInterval.count()) * 2));
    run(static_cast<int>(Engine::resendInterval.count()) * 2);
    EXPECT_EQ(product->count(kSend), 2);
    EXPECT_EQ(product->count(kCommit), 1);
}

// A refusal is not a backend out of reach: the text stays with the reason and Retry, nothing is
// sent again by itself.
TEST_F(AssistantKeptTest, ARefusedRequestWaitsForRetry) {
    product->errors[kSend] = QStringLiteral("The request is too long");
    openComposer();
    sendTyped(QStringLiteral("hello"));
    ASSERT_TRUE(runUntilState(kTyping, 200));
    EXPECT_EQ(hosts.model->notice, QStringLiteral("The request is too long Your request is kept: Retry sends it again."));
    EXPECT_FALSE(engine->resending());
    run(static_cast<int>(Engine::resendInterval.count()) * 3);
    EXPECT_EQ(product->count(kSend), 1);
}

TEST_F(AssistantKeptTest, ASpokenRequestTheBackendDidNotGetIsKeptAndSentAgainWhole) {
    backendDown();
    spokenTake(600);
    ASSERT_TRUE(waitUntil([&] { return product->count(kFinish) == 1; }));
    ASSERT_TRUE(runUntilState(kError, 200));
    const QByteArray wav = lastArguments(kFinish).getBytes(QStringLiteral("wav"));
    EXPECT_EQ(engine->lastErrorMessage(), kAway + QStringLiteral(" Your request is kept and sent again once the server answers."));
    EXPECT_TRUE(hosts.model->onRetry);
    EXPECT_TRUE(keptOnDisk());
    run(2000);
    EXPECT_EQ(engine->state(), kError) << "a kept request is not closed by itself";

    backendUp();
    product->answers[kCommit] = EncodableMap{{QStringLiteral("confirmation"), QStringLiteral("Done.")}};
    retry();
    ASSERT_TRUE(runUntilState(kShowing, 2000));
    const auto finishes = product->argumentsOf(kFinish);
    ASSERT_EQ(finishes.size(), 2u);
    EXPECT_EQ(finishes.back().toMap().getBytes(QStringLiteral("wav")), wav) << "the same take, whole";
    EXPECT_FALSE(engine->keptRequest());
    EXPECT_FALSE(keptOnDisk());
}

// Esc on a kept spoken request: a short one goes at once, a longer one only on the user's word.
TEST_F(AssistantKeptTest, GivingUpAKeptSpokenRequestAsksFirstWhenItIsLong) {
    std::vector<std::pair<int64_t, std::function<void(bool)>>> questions;
    engine->confirmDiscardRequest = [&questions](int64_t seconds, std::function<void(bool)> answer) {
        questions.emplace_back(seconds, std::move(answer));
    };
    backendDown();
    spokenTake(2000);
    ASSERT_TRUE(waitUntilState(kError));
    pressEscape();
    EXPECT_TRUE(questions.empty()) << "two seconds go without a question";
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_FALSE(engine->keptRequest());
    EXPECT_FALSE(keptOnDisk());

    run(800);
    spokenTake(7000);
    ASSERT_TRUE(waitUntilState(kError));
    pressEscape();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].first, 7);
    questions[0].second(false);
    EXPECT_EQ(engine->state(), kError);
    EXPECT_TRUE(engine->keptRequest());
    pressEscape();
    ASSERT_EQ(questions.size(), 2u);
    questions[1].second(true);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_FALSE(engine->keptRequest());
}

// Kept on disk: a request the app could not send before it ended is offered at the next start.
TEST_F(AssistantKeptTest, AKeptRequestOutlivesTheApp) {
    backendDown();
    openComposer();
    sendTyped(QStringLiteral("note that the gate code is 4411"));
    ASSERT_TRUE(runUntilState(kTyping, 200));
    ASSERT_TRUE(keptOnDisk());
    const QFile::Permissions open = QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther;
    EXPECT_EQ(QFile::permissions(keptFolder.path() + u'/' + keptItems().front().key + QStringLiteral("/item.json")) & open,
              QFile::Permissions{});

    restartEngine();
    engine->restoreKeptRequest();
    ASSERT_TRUE(engine->keptRequest());
    backendUp();
    openComposer();
    EXPECT_EQ(hosts.model->typedText, QStringLiteral("note that the gate code is 4411"));
    EXPECT_FALSE(hosts.model->notice.isEmpty());
    EXPECT_TRUE(hosts.model->onRetry);

    // Cleared and closed, it is given up.
    hosts.model->typedText.clear();
    pressEscape();
    EXPECT_FALSE(engine->keptRequest());
    EXPECT_FALSE(keptOnDisk());
}

// A request kept before the app ended goes by itself at the next start, once the backend answers,
// without the assistant being opened: its turn and its commit, with its key, once; only for the
// account it was made for.
TEST_F(AssistantKeptTest, ARequestKeptBeforeARestartGoesByItselfForItsOwnAccount) {
    backendDown();
    openComposer();
    sendTyped(QStringLiteral("add a task to renew the library card"));
    ASSERT_TRUE(runUntilState(kTyping, 200));
    const QString key = keptItems().front().key;
    engine->hardCancel();
    ASSERT_TRUE(engine->keptRequest()) << "closing the composer with the text in it keeps it";

    // The next start, with another account signed in: nothing of it goes.
    const KeptOwner ada = keptOwner;
    restartEngine();
    keptOwner = KeptOwner{ada.backend, QStringLiteral("user-bob"), QStringLiteral("sign-in-bob")};
    engine->restoreKeptRequest();
    EXPECT_FALSE(engine->keptRequest());
    backendUp();
    const int sends = product->count(kSend);
    run(static_cast<int>(Engine::resendInterval.count()) * 2 + 100);
    EXPECT_EQ(product->count(kSend), sends) << "sent for another account";

    // Ada signs in again.
    keptOwner = KeptOwner{ada.backend, ada.account, QStringLiteral("sign-in-ada-again")};
    engine->restoreKeptRequest();
    ASSERT_TRUE(engine->keptRequest());
    ASSERT_TRUE(waitUntil([&] {
        run(100);
        return product->count(kCommit) == 1;
    }));
    EXPECT_EQ(product->count(kSend), sends + 1);
    EXPECT_EQ(lastArguments(kSend).getString(QStringLiteral("text")), QStringLiteral("add a task to renew the library card"));
    EXPECT_EQ(lastArguments(kCommit).getString(QStringLiteral("idempotencyKey")), key);
    EXPECT_EQ(engine->state(), kIdle) << "nothing opened for it";
    ASSERT_TRUE(waitUntil([&] { return !engine->keptRequest(); }));
    EXPECT_FALSE(keptOnDisk());
    EXPECT_EQ(notes.back(), QStringLiteral("Your kept request was sent."));
    run(static_cast<int>(Engine::resendInterval.count()) * 2);
    EXPECT_EQ(product->count(kCommit), 1) << "sent once";
}

// A commit whose answer never came goes again with the same key, which the backend tells apart.
TEST_F(AssistantKeptTest, ACommitSentAgainCarriesTheSameKey) {
    openComposer();
    product->errorCode = QStringLiteral("unreachable");
    product->errors[kCommit] = QStringLiteral("The server did not answer in time.");
    sendTyped(QStringLiteral("add a task to water the plants"));
    ASSERT_TRUE(runUntilState(kTyping, 2000));
    ASSERT_EQ(product->count(kCommit), 1);
    const QString key = lastArguments(kCommit).getString(QStringLiteral("idempotencyKey"));
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(keptItems().front().key, key);
    backendUp();
    product->answers[kCommit] = EncodableMap{{QStringLiteral("confirmation"), QStringLiteral("Task added.")}};
    retry();
    ASSERT_TRUE(runUntilState(kShowing, 2000));
    ASSERT_EQ(product->count(kCommit), 2);
    EXPECT_EQ(lastArguments(kCommit).getString(QStringLiteral("idempotencyKey")), key);
    EXPECT_FALSE(keptOnDisk());
}

// A session whose live connection cannot open says so at once, and the take goes on.
TEST_F(AssistantKeptTest, ASessionThatCannotOpenSaysSoAtOnce) {
    product->errorCode = QStringLiteral("unreachable");
    product->errors[kOpen] = kAway;
    startTake();
    settle();
    EXPECT_EQ(engine->state(), kRecording);
    EXPECT_TRUE(hosts.model->notice.startsWith(kAway)) << hosts.model->notice.toStdString();
    engine->hardCancel();
    openComposer();
    settle();
    EXPECT_TRUE(hosts.model->notice.startsWith(kAway)) << hosts.model->notice.toStdString();
}

// Typed requests need no microphone: without one the composer opens and works, and a spoken start
// says why it opened the composer instead; the desk (sign-in, permissions) never comes up for it.
TEST_F(AssistantKeptTest, WithoutAMicrophoneRequestsAreTyped) {
    captureAllowed = false;
    engine->hooks.typingAllowed = [] { return true; };
    engine->hooks.microphoneAvailable = [] { return false; };
    engine->typeFromDock();
    settle();
    EXPECT_EQ(engine->state(), kTyping);
    EXPECT_EQ(deskShown, 0);
    product->answers[kCommit] = EncodableMap{{QStringLiteral("confirmation"), QStringLiteral("Task added.")}};
    sendTyped(QStringLiteral("add a task to buy milk"));
    ASSERT_TRUE(runUntilState(kShowing, 2000));
    engine->hardCancel();

    defaults.set(QStringLiteral("tamvo.assistant.last_input_mode"), QStringLiteral("voice"));
    doubleTap();
    EXPECT_EQ(engine->state(), kTyping);
    EXPECT_EQ(hosts.model->notice, Engine::noMicrophoneNotice);
    EXPECT_EQ(deskShown, 0);
    EXPECT_FALSE(recorder->isRecording());
    engine->hardCancel();

    // Signed out, the desk's sign-in is where to go.
    engine->hooks.typingAllowed = [] { return false; };
    engine->typeFromDock();
    settle();
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_EQ(deskShown, 1);
}

}  // namespace test_assistant_kept
}  // namespace tamvo::test
