// The live assistant socket against a scripted loopback web-socket server, on the virtual clock.

#include "api/assistant_live_socket.h"
#include "api/tamvo_client_exception.h"
#include "app_rest/rest_test_util.h"
#include "clock/virtual_clock.h"
#include "live_socket_server.h"
#include "support/outcome.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <ostream>

namespace tamvo {
namespace test_live_socket {

using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Real I/O gets a generous bound; the clock itself only moves when a test advances it.
constexpr int kIoBoundMs = 10000;

using test::Outcome;

bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kIoBoundMs); }

template <typename T>
T result(const std::shared_ptr<Outcome<T>>& outcome) {
    if (!waitUntil([&] { return outcome->done; })) throw std::runtime_error("the call did not end");
    if (outcome->error) std::rethrow_exception(outcome->error);
    return *outcome->value;
}

// A TamvoClientException with that status and message; no message means any non-empty text
// (a transport failure names what the network layer saw).
template <typename T>
void expectClientFailure(const std::shared_ptr<Outcome<T>>& outcome, int64_t status,
                         const std::optional<QString>& message = std::nullopt) {
    ASSERT_TRUE(waitUntil([&] { return outcome->done; })) << "the call did not end";
    ASSERT_TRUE(outcome->error) << "the call succeeded";
    try {
        std::rethrow_exception(outcome->error);
    } catch (const TamvoClientException& e) {
        EXPECT_EQ(e.statusCode(), status);
        if (message) {
            EXPECT_EQ(e.message(), *message);
        } else {
            EXPECT_TRUE(e.message() && !e.message()->isEmpty());
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << e.what();
    }
}

OrderedJson parts() {
    return OrderedJson::parse(R"([{"index":0,"text":"Dear team","elapsedMs":120}])");
}

class LiveSocketTest : public ::testing::Test {
protected:
    LiveSocketTest() {
        socket = std::make_unique<AssistantLiveSocket>(server.apiBase(), test::fixedToken(QStringLiteral("tok-1")),
                                                       [this](const Json& frame) { progress.push_back(frame); });
    }

    QString openSocket() { return result(test::launch(socket->open())); }
    // Opens with a token provider that answers after `delay` on the virtual clock.
    QString openSocketAfter(std::chrono::milliseconds delay) {
        const auto opening = test::launch(socket->open());
        clock_.advance(delay);
        return result(opening);
    }
    // Waits until the server has received `count` messages in all.
    void awaitReceived(qsizetype count) {
        ASSERT_TRUE(waitUntil([&] { return server.received().size() >= count; }))
            << "the server got " << server.received().size() << " of " << count << " messages";
    }
    // Opens the socket and starts a typed turn that the server has received but not answered.
    std::shared_ptr<Outcome<Json>> waitingTurn(const QString& text = QStringLiteral("hi")) {
        openSocket();
        auto turn = test::launch(socket->textUtterance(std::nullopt, {}, text, std::nullopt));
        awaitReceived(1);
        return turn;
    }
    std::vector<QString> progressTypes() const {
        std::vector<QString> types;
        for (const Json& frame : progress) types.push_back(QString::fromStdString(frame.value("type", "")));
        return types;
    }

    VirtualClock clock_;
    ScopedClock scoped_{clock_};
    test::LiveSocketServer server;
    std::vector<Json> progress;
    std::unique_ptr<AssistantLiveSocket> socket;
};

// --- address and frames ------------------------------------------------------------------------

TEST(AssistantLiveUrl, FollowsTheApiBase) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8787/api/v1", "ws://127.0.0.1:8787/api/v1/assistant/live"},
        {"https://api.tamvo.example/api/v1", "wss://api.tamvo.example/api/v1/assistant/live"},
        {"https://api.tamvo.example/api/v1/", "wss://api.tamvo.example/api/v1/assistant/live"},
        {"https://api.tamvo.example", "wss://api.tamvo.example/assistant/live"},
        {"http://h.example/base?region=eu&x=1#frag", "ws://h.example/base/assistant/live?region=eu&x=1#frag"},
        {"ftp://h.example/x", "ws://h.example/x/assistant/live"},
    };
    for (const auto& [base, expected] : cases) {
        EXPECT_EQ(assistantLiveUrl(QString::fromLatin1(base)), QString::fromLatin1(expected)) << base;
    }
}

TEST(AssistantUtteranceFrame, KeysInOrderAndOptionalOnesOnlyWhenPresent) {
    const OrderedJson full = assistantUtteranceFrame(QStringLiteral("Mail"), parts(), 44, QStringLiteral("Europe/Oslo"),
                                                     QStringLiteral("hello"));
    EXPECT_EQ(full.dump(),
              R"({"type":"utterance","speechBytes":44,"speechMime":"audio/wav","speechFilename":"speech.wav",)"
              R"("text":"hello","appLabel":"Mail","timezone":"Europe/Oslo",)"
              R"("selectedParts":[{"index":0,"text":"Dear team","elapsedMs":120}]})");
    const OrderedJson bare = assistantUtteranceFrame(QString(), OrderedJson::array(), 0, std::nullopt, QString());
    EXPECT_EQ(bare.dump(),
              R"({"type":"utterance","speechBytes":0,"speechMime":"audio/wav","speechFilename":"speech.wav"})");
    EXPECT_THROW(assistantUtteranceFrame(std::nullopt, OrderedJson::object(), 0, std::nullopt), ApiArgumentError);
}

// --- opening ------------------------------------------------------------------------------------

TEST_F(LiveSocketTest, OpenReturnsTheSessionAndASecondOpenReusesIt) {
    EXPECT_EQ(openSocket(), QStringLiteral("live-1"));
    EXPECT_TRUE(socket->isOpen());
    EXPECT_EQ(socket->sessionId(), QStringLiteral("live-1"));

    ASSERT_EQ(server.requests().size(), 1);
    const QNetworkRequest& opening = server.requests()[0];
    EXPECT_EQ(opening.url().path(), QStringLiteral("/api/v1/assistant/live"));
    EXPECT_EQ(opening.rawHeader("Authorization"), "Bearer tok-1");
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(QString::fromLatin1(opening.rawHeader("X-Request-ID"))).hasMatch());
    ASSERT_EQ(progressTypes(), std::vector<QString>{QStringLiteral("ready")});

    EXPECT_EQ(openSocket(), QStringLiteral("live-1"));
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(server.received().isEmpty());
}

TEST_F(LiveSocketTest, OpenWithoutATokenFailsBeforeConnecting) {
    AssistantLiveSocket signedOut(server.apiBase(), test::fixedToken(QString()), {});
    expectClientFailure(test::launch(signedOut.open()), 401, QStringLiteral("Not signed in"));
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(LiveSocketTest, AGreetingWithoutASessionFailsAndCloses) {
    server.greeting = R"({"type":"ready"})";
    expectClientFailure(test::launch(socket->open()), 502, QStringLiteral("Assistant socket did not send a session"));
    EXPECT_FALSE(socket->isOpen());
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    EXPECT_EQ(progressTypes(), std::vector<QString>{QStringLiteral("ready")});
}

TEST_F(LiveSocketTest, NoGreetingWithinEightSecondsIsAPlainTimeOut) {
    server.greeting.clear();
    const auto opening = test::launch(socket->open());
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 1; }));
    clock_.advance(7999ms);
    QTest::qWait(20);
    EXPECT_FALSE(opening->done);

    clock_.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return opening->done; }));
    ASSERT_TRUE(opening->error);
    EXPECT_THROW(std::rethrow_exception(opening->error), WaitTimeoutError);
    EXPECT_FALSE(socket->isOpen());
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
}

TEST_F(LiveSocketTest, ARefusedConnectionFailsWithTheTransportError) {
    AssistantLiveSocket nowhere(QStringLiteral("http://127.0.0.1:1/api/v1"), test::fixedToken(QStringLiteral("t")), {});
    expectClientFailure(test::launch(nowhere.open()), 503);
    EXPECT_FALSE(nowhere.isOpen());
}

// --- turns ------------------------------------------------------------------------------------

TEST_F(LiveSocketTest, TypedTurnThenCommitReturnsTheDoneFrameUnchanged) {
    const Json done = Json::parse(R"({"type":"done","runId":"run-5","pasteText":"Hi","confirmation":"Sent",
        "ui":{"items":[{"kind":"task","id":"t1"}]},"undo":{"runId":"run-5","turnIndex":0,"actionCount":2},
        "dismiss":false,"speechAudioBase64":"AAAA","speechMime":"audio/mpeg"})");
    server.onFrame = [&](const Json& frame) {
        if (frame["type"] == "utterance") {
            server.sendJson({{"type", "assistant"}, {"text", "Listening"}});
            server.sendJson({{"type", "transcript"}, {"text", "email the team"}, {"sessionId", "live-1"}});
        } else if (frame["type"] == "commit") {
            server.sendJson({{"type", "run"}, {"runId", "run-5"}});
            server.sendJson(done);
        }
    };

    const Json transcript = result(test::launch(socket->textUtterance(QStringLiteral("Mail"), parts(),
                                                               QStringLiteral("email the team"),
                                                               QStringLiteral("Europe/Oslo"))));
    EXPECT_EQ(transcript, Json::parse(R"({"type":"transcript","text":"email the team","sessionId":"live-1"})"));
    const Json reply = result(test::launch(socket->commit(false)));
    EXPECT_EQ(reply, done);

    ASSERT_EQ(server.received().size(), 2);
    EXPECT_EQ(server.received()[0].bytes,
              R"({"type":"utterance","speechBytes":0,"speechMime":"audio/wav","speechFilename":"speech.wav",)"
              R"("text":"email the team","appLabel":"Mail","timezone":"Europe/Oslo",)"
              R"("selectedParts":[{"index":0,"text":"Dear team","elapsedMs":120}]})");
    const Json& commit = server.received()[1].json;
    EXPECT_EQ(commit["type"], "commit");
    EXPECT_EQ(commit["speechEnabled"], false);
    EXPECT_EQ(commit["requestId"].get<std::string>().size(), 36u);
    EXPECT_EQ(commit.size(), 3u);
    EXPECT_EQ(progressTypes(), (std::vector<QString>{QStringLiteral("ready"), QStringLiteral("assistant"),
                                                     QStringLiteral("transcript"), QStringLiteral("run"),
                                                     QStringLiteral("done")}));
}

TEST_F(LiveSocketTest, RecordedUtteranceSendsItsFrameThenTheWholeWav) {
    const QByteArray wav = QByteArray("RIFF") + QByteArray(1000, '\x07');
    server.onFrame = [&](const Json& frame) {
        if (frame["type"] == "utterance") server.sendJson({{"type", "transcript"}, {"text", "hello"}});
    };
    const Json transcript = result(test::launch(socket->utterance(std::nullopt, {}, std::nullopt, wav)));
    EXPECT_EQ(transcript["text"], "hello");
    ASSERT_EQ(server.received().size(), 2);
    EXPECT_EQ(server.received()[0].json["speechBytes"], 1004);
    EXPECT_TRUE(server.received()[1].binary);
    EXPECT_EQ(server.received()[1].bytes, wav);
}

TEST_F(LiveSocketTest, ASecondTurnWhileOneIsInFlightIsRefused) {
    const auto first = waitingTurn(QStringLiteral("one"));
    expectClientFailure(test::launch(socket->textUtterance(std::nullopt, {}, QStringLiteral("two"), std::nullopt)), 409,
                        QStringLiteral("Assistant turn already in flight"));
    expectClientFailure(test::launch(socket->commit(true)), 409, QStringLiteral("Assistant turn already in flight"));
    EXPECT_FALSE(first->done);

    server.sendJson({{"type", "transcript"}, {"text", "one"}});
    EXPECT_EQ(result(first)["text"], "one");
    EXPECT_EQ(server.received().size(), 1);
}

TEST_F(LiveSocketTest, CommitWithoutASocketNeverOpensOne) {
    expectClientFailure(test::launch(socket->commit(true)), 503, QStringLiteral("Assistant socket is not open"));
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(LiveSocketTest, FramesMatchOnlyTheirOwnKindOfRequest) {
    openSocket();
    const auto commit = test::launch(socket->commit(true));
    awaitReceived(1);
    server.sendJson({{"type", "transcript"}, {"text", "late"}});
    server.sendJson({{"type", "done"}, {"n", 1}});
    EXPECT_EQ(result(commit), Json::parse(R"({"type":"done","n":1})"));

    const auto utterance = test::launch(socket->textUtterance(std::nullopt, {}, QStringLiteral("x"), std::nullopt));
    awaitReceived(2);
    server.sendJson({{"type", "done"}, {"n", 2}});
    server.sendJson({{"type", "transcript"}, {"text", "x"}});
    EXPECT_EQ(result(utterance)["text"], "x");
    EXPECT_EQ(progressTypes(), (std::vector<QString>{QStringLiteral("ready"), QStringLiteral("transcript"),
                                                     QStringLiteral("done"), QStringLiteral("done"),
                                                     QStringLiteral("transcript")}));
}

struct ErrorCase {
    const char* name;
    Json frame;
    QString message;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class LiveSocketErrorTest : public LiveSocketTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LiveSocketErrorTest, AnErrorFrameFailsTheWaitingRequest) {
    openSocket();
    const auto commit = test::launch(socket->commit(true));
    awaitReceived(1);
    server.sendJson(GetParam().frame);
    expectClientFailure(commit, 502, GetParam().message);
    // The socket stays usable for the next turn.
    EXPECT_TRUE(socket->isOpen());
    const auto next = test::launch(socket->commit(true));
    awaitReceived(2);
    server.sendJson({{"type", "done"}});
    EXPECT_EQ(result(next)["type"], "done");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveSocketErrorTest,
    ::testing::Values(ErrorCase{"with message", Json::parse(R"({"type":"error","message":"Calendar is down"})"),
                                QStringLiteral("Calendar is down")},
                      ErrorCase{"without message", Json::parse(R"({"type":"error"})"),
                                QStringLiteral("Assistant request failed")}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::to_string(info.index); });

TEST_F(LiveSocketTest, MessagesThatAreNotObjectsAreIgnoredAndBinaryJsonIsAFrame) {
    openSocket();
    const auto commit = test::launch(socket->commit(true));
    awaitReceived(1);
    server.sendJson({{"type", "error"}, {"message", "nobody waits"}});  // fails the commit
    expectClientFailure(commit, 502, QStringLiteral("nobody waits"));
    server.sendJson({{"type", "error"}, {"message", "nothing pending"}});  // relayed, nothing else
    server.sendText("[1,2]");
    server.sendText("   ");
    server.sendText("not json");
    server.sendBinary("\xff\xfe");
    server.sendBinary(R"({"type":"assistant","text":"from bytes"})");
    ASSERT_TRUE(waitUntil([&] { return progress.size() == 4; }));
    QTest::qWait(20);
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[2]["message"], "nothing pending");
    EXPECT_EQ(progress[3], Json::parse(R"({"type":"assistant","text":"from bytes"})"));
    EXPECT_TRUE(socket->isOpen());
}

// --- closing ------------------------------------------------------------------------------------

TEST_F(LiveSocketTest, AServerCloseFailsTheWaitingRequest) {
    const auto turn = waitingTurn();
    server.closeConnection();
    expectClientFailure(turn, 503, QStringLiteral("Assistant socket closed"));
    EXPECT_FALSE(socket->isOpen());
    EXPECT_FALSE(socket->sessionId().has_value());
    expectClientFailure(test::launch(socket->commit(true)), 503, QStringLiteral("Assistant socket is not open"));

    // The next turn opens a new connection.
    server.onFrame = [&](const Json& frame) {
        if (frame["type"] == "utterance") server.sendJson({{"type", "transcript"}, {"text", "again"}});
    };
    EXPECT_EQ(result(test::launch(socket->textUtterance(std::nullopt, {}, QStringLiteral("again"), std::nullopt)))["text"],
              "again");
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(LiveSocketTest, ALostConnectionFailsTheWaitingRequestWithA503) {
    const auto turn = waitingTurn();
    server.abortConnection();
    expectClientFailure(turn, 503);
    EXPECT_TRUE(waitUntil([&] { return !socket->isOpen(); }));
}

TEST_F(LiveSocketTest, DestroyingTheSocketReleasesEveryWait) {
    const auto turn = waitingTurn();
    socket.reset();
    expectClientFailure(turn, 503, QStringLiteral("Assistant socket closed"));
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
}

TEST_F(LiveSocketTest, ClosingFailsTheWaitingRequestAndEndsTheConnection) {
    openSocket();
    const auto commit = test::launch(socket->commit(true));
    awaitReceived(1);
    test::run(socket->close());
    expectClientFailure(commit, 503, QStringLiteral("Assistant socket closed"));
    EXPECT_FALSE(socket->isOpen());
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
}

TEST_F(LiveSocketTest, OpeningAgainWhileConnectingFailsTheFirstOpen) {
    server.greeting.clear();
    const auto first = test::launch(socket->open());
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 1; }));
    server.greeting = R"({"type":"ready","sessionId":"live-2"})";
    const auto second = test::launch(socket->open());
    expectClientFailure(first, 503, QStringLiteral("Assistant socket closed"));
    EXPECT_EQ(result(second), QStringLiteral("live-2"));
    EXPECT_TRUE(socket->isOpen());
}

TEST_F(LiveSocketTest, ClosingWhileTheTokenIsReadWithdrawsTheOpen) {
    // The token store answers only after a second; the socket is closed meanwhile.
    socket = std::make_unique<AssistantLiveSocket>(
        server.apiBase(),
        []() -> QCoro::Task<std::optional<QString>> {
            co_await tamvo::clock().sleepFor(1s);
            co_return QStringLiteral("tok-1");
        },
        [](const Json&) {});
    const auto opening = test::launch(socket->open());
    test::run(socket->close());
    clock_.advance(1s);
    expectClientFailure(opening, 503, QStringLiteral("Assistant socket closed"));
    EXPECT_FALSE(socket->isOpen());
    EXPECT_EQ(server.openConnections(), 0);

    // A later open is not affected by the earlier close.
    EXPECT_FALSE(openSocketAfter(1s).isEmpty());
}

// --- live audio takes ---------------------------------------------------------------------------

class LiveTakeTest : public LiveSocketTest {
protected:
    // Answers "take.start" with `startAnswer` and "utterance" with a transcript of its upload.
    void script(const char* startAnswer) {
        server.onFrame = [this, startAnswer](const Json& frame) {
            if (frame["type"] == "take.start" && startAnswer) server.sendJson({{"type", startAnswer}});
            if (frame["type"] == "utterance") server.sendJson({{"type", "transcript"}, {"text", "from the wav"}});
        };
    }
    WavProvider countingWav() {
        return [this] {
            ++wavReads;
            return wav;
        };
    }
    std::shared_ptr<Outcome<Json>> finish() {
        return test::launch(socket->finishAudioTake(QStringLiteral("Notes"), countingWav(), {}, QStringLiteral("Asia/Tokyo")));
    }

    const QByteArray wav = QByteArray("RIFF") + QByteArray(64, '\x02');
    int wavReads = 0;
};

TEST_F(LiveTakeTest, StreamedTakeSendsChunksAndReturnsTheLiveTranscript) {
    script("take.ready");
    EXPECT_TRUE(result(test::launch(socket->startAudioTake())));
    EXPECT_TRUE(socket->isTakeActive());
    socket->appendAudio("pcm-1");
    socket->appendAudio(QByteArray());
    socket->appendAudio("pcm-2");
    const auto finishing = finish();
    awaitReceived(4);
    ASSERT_EQ(server.received().size(), 4);
    EXPECT_EQ(server.received()[0].type(), QStringLiteral("take.start"));
    EXPECT_TRUE(server.received()[1].binary);
    EXPECT_EQ(server.received()[1].bytes, "pcm-1");
    EXPECT_EQ(server.received()[2].bytes, "pcm-2");
    EXPECT_EQ(server.received()[3].bytes, R"({"type":"take.end","appendTranscript":true,"timezone":"Asia/Tokyo"})");

    server.sendJson({{"type", "transcript.final"}, {"text", "call mum at six"}});
    EXPECT_EQ(result(finishing),
              Json::parse(R"({"type":"transcript","text":"call mum at six","sessionId":"live-1"})"));
    EXPECT_FALSE(socket->isTakeActive());
    EXPECT_EQ(wavReads, 0);
    socket->appendAudio("after");
    QTest::qWait(20);
    EXPECT_EQ(server.received().size(), 4);
}

TEST_F(LiveTakeTest, FallbackAtTheStartUploadsTheWholeWav) {
    script("take.fallback");
    EXPECT_FALSE(result(test::launch(socket->startAudioTake())));
    socket->appendAudio("pcm");
    EXPECT_EQ(result(finish())["text"], "from the wav");
    EXPECT_EQ(wavReads, 1);
    ASSERT_EQ(server.received().size(), 3);
    EXPECT_EQ(server.received()[1].type(), QStringLiteral("utterance"));
    EXPECT_EQ(server.received()[1].json["speechBytes"], wav.size());
    EXPECT_EQ(server.received()[2].bytes, wav);
}

TEST_F(LiveTakeTest, FallbackAfterTheTakeEndUploadsTheWholeWav) {
    script("take.ready");
    EXPECT_TRUE(result(test::launch(socket->startAudioTake())));
    const auto finishing = finish();
    awaitReceived(2);
    EXPECT_EQ(wavReads, 0);
    server.sendJson({{"type", "take.fallback"}, {"message", "Recognizer busy"}});
    EXPECT_EQ(result(finishing), Json::parse(R"({"type":"transcript","text":"from the wav"})"));
    EXPECT_EQ(wavReads, 1);
    EXPECT_EQ(server.framesOfType(QStringLiteral("utterance")).size(), 1);
}

TEST_F(LiveTakeTest, NoFinalTranscriptWithinTwelveSecondsFallsBack) {
    script("take.ready");
    EXPECT_TRUE(result(test::launch(socket->startAudioTake())));
    const auto finishing = finish();
    awaitReceived(2);
    clock_.advance(11999ms);
    QTest::qWait(20);
    EXPECT_FALSE(finishing->done);
    EXPECT_EQ(wavReads, 0);

    clock_.advance(1ms);
    EXPECT_EQ(result(finishing)["text"], "from the wav");
    EXPECT_EQ(wavReads, 1);
    // A final transcript that comes too late changes nothing.
    server.sendJson({{"type", "transcript.final"}, {"text", "late"}});
    ASSERT_TRUE(waitUntil([&] { return progressTypes().back() == QStringLiteral("transcript.final"); }));
    EXPECT_FALSE(socket->isTakeActive());
}

TEST_F(LiveTakeTest, AFailingFallbackPropagates) {
    script("take.fallback");
    EXPECT_FALSE(result(test::launch(socket->startAudioTake())));
    const auto finishing = test::launch(socket->finishAudioTake(std::nullopt, []() -> QByteArray {
        throw TamvoClientException(422, QStringLiteral("Too quiet"));
    }, {}, std::nullopt));
    expectClientFailure(finishing, 422, QStringLiteral("Too quiet"));
    EXPECT_EQ(server.framesOfType(QStringLiteral("utterance")).size(), 0);
}

TEST_F(LiveTakeTest, AnUnansweredStartTimesOutAndStaysRegistered) {
    script(nullptr);
    const auto starting = test::launch(socket->startAudioTake());
    awaitReceived(1);
    clock_.advance(5000ms);
    ASSERT_TRUE(waitUntil([&] { return starting->done; }));
    ASSERT_TRUE(starting->error);
    EXPECT_THROW(std::rethrow_exception(starting->error), WaitTimeoutError);

    expectClientFailure(test::launch(socket->startAudioTake()), 409, QStringLiteral("Assistant audio take already active"));

    // A late acknowledgement frees it; the next start goes through.
    server.sendJson({{"type", "take.ready"}});
    ASSERT_TRUE(waitUntil([&] { return progressTypes().back() == QStringLiteral("take.ready"); }));
    script("take.ready");
    EXPECT_TRUE(result(test::launch(socket->startAudioTake())));
}

TEST_F(LiveTakeTest, CancelEndsAStartingTakeAsNotLive) {
    script(nullptr);
    const auto starting = test::launch(socket->startAudioTake());
    awaitReceived(1);
    socket->cancelAudioTake();
    EXPECT_FALSE(result(starting));
    awaitReceived(2);
    EXPECT_EQ(server.received()[1].bytes, R"({"type":"take.cancel"})");
    socket->appendAudio("pcm");
    socket->cancelAudioTake();  // nothing to cancel: nothing sent
    QTest::qWait(20);
    EXPECT_EQ(server.received().size(), 2);

    script("take.ready");
    EXPECT_TRUE(result(test::launch(socket->startAudioTake())));
    socket->cancelAudioTake();
    EXPECT_FALSE(socket->isTakeActive());
    awaitReceived(4);
    EXPECT_EQ(server.received()[3].type(), QStringLiteral("take.cancel"));
}

TEST_F(LiveTakeTest, AppendBeforeAnyTakeSendsNothing) {
    openSocket();
    socket->appendAudio("pcm");
    QTest::qWait(20);
    EXPECT_TRUE(server.received().isEmpty());
}

TEST_F(LiveTakeTest, ATakeRunsBesideAWaitingTurn) {
    server.onFrame = [this](const Json& frame) {
        if (frame["type"] == "take.start") server.sendJson({{"type", "take.ready"}});
    };
    openSocket();
    const auto turn = test::launch(socket->textUtterance(std::nullopt, {}, QStringLiteral("typed"), std::nullopt));
    awaitReceived(1);
    EXPECT_TRUE(result(test::launch(socket->startAudioTake())));
    expectClientFailure(test::launch(socket->startAudioTake()), 409, QStringLiteral("Assistant audio take already active"));
    server.sendJson({{"type", "transcript"}, {"text", "typed"}});
    EXPECT_EQ(result(turn)["text"], "typed");
}

}  // namespace
}  // namespace tamvo
