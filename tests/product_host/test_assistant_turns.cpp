// The assistant turns of the product channel, with the native side on a real engine messenger and
// a scripted live-socket server; every wait runs on the virtual clock.

#include "api/assistant_live_socket.h"
#include "app_assistant/live_socket_server.h"
#include "app_rest/rest_test_util.h"
#include "audio/speech_polish.h"
#include "native/product_host.h"
#include "platform/workspace_signals.h"
#include "product_host_fixture.h"
#include "product_wire.h"
#include "support/outcome.h"
#include "support/test_env.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <QWebSocket>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_assistant_turns {

using test::ProductAnswer;
using test::ScriptedResponse;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace wire = productwire;

const QByteArray kReady = R"({"type":"ready","sessionId":"live-1"})";

QList<SessionSelectionPart> selection() { return {{0, QStringLiteral("Dear team"), 120}}; }

// The wire form of selection(), as the socket sends it on.
Json selectionJson() { return Json::parse(R"([{"elapsedMs":120,"index":0,"text":"Dear team"}])"); }

// The same JSON whatever the order of the keys: the selection's parts keep the order the UI gave.
nlohmann::json unordered(const Json& value) { return nlohmann::json(value); }

class AssistantTurns : public test::ProductHostTest {
protected:
    AssistantTurns() {
        auth.answerMethod(QStringLiteral("sessionToken"), QStringLiteral("tok-live"));
        server.route("PATCH", api("/me"), QList<ScriptedResponse>{ScriptedResponse::json(R"({"id":"u1"})")});
        // The socket's address comes from the bound client (the HTTP fake); the connection goes to
        // the scripted live server instead.
        ProductHost::setAssistantConnector([this](const QUrl& url, const HeaderList& headers) {
            connectUrls.append(url.toString());
            connectHeaders.append(headers);
            return AssistantLiveSocket::_defaultConnect(QUrl(assistantLiveUrl(live.apiBase())), headers);
        });
    }

    // A request left running while the test drives the server and the clock.
    std::shared_ptr<test::Outcome<EncodableValue>> send(const QString& method, const EncodableValue& arguments = {}) {
        return test::launch(uiengine::MethodChannel(native(), ProductHost::kChannel).invokeMethod(method, arguments));
    }
    static ProductAnswer answerOf(const std::shared_ptr<test::Outcome<EncodableValue>>& outcome) {
        waitFor([&] { return outcome->done; }, "the product answer");
        ProductAnswer answer;
        try {
            test::rethrow(*outcome);
            EXPECT_TRUE(outcome->value->isMap());
            answer.map = outcome->value->toMap();
        } catch (const uiengine::PlatformException& error) {
            answer.code = error.code;
            answer.message = error.message.value_or(QString());
        }
        return answer;
    }
    void awaitReceived(qsizetype count) {
        waitFor([&] { return live.received().size() >= count; }, "the live server's messages");
    }
    QList<QByteArray> binaryMessages() const {
        QList<QByteArray> chunks;
        for (const test::ReceivedMessage& message : live.received()) {
            if (message.binary) chunks.append(message.bytes);
        }
        return chunks;
    }
    // Answers every utterance with a transcript frame of `text`.
    void transcribeAs(const QString& text) {
        replyTo({{"utterance", {{{"type", "transcript"}, {"text", text.toStdString()}}}}});
    }
    // Answers each frame type the server receives with the scripted frames, in order.
    void replyTo(std::map<std::string, std::vector<Json>> replies) {
        live.onFrame = [this, replies = std::move(replies)](const Json& frame) {
            const auto found = replies.find(frame.value("type", ""));
            if (found == replies.end()) return;
            for (const Json& reply : found->second) live.sendJson(reply);
        };
    }
    QString openSession() {
        const ProductAnswer answer = ask(QStringLiteral("openAssistant"));
        EXPECT_FALSE(answer.failed()) << answer.message.toStdString();
        return answer.failed() ? QString() : answer.map->find(QStringLiteral("sessionId"))->toString();
    }

    test::LiveSocketServer live;
    test::FakeMethodEnd auth{native(), QStringLiteral("com.tamvo.desktop/auth")};
    test::FakeMethodEnd progress{native(), ProductHost::kAssistantProgressChannel};
    QStringList connectUrls;
    QList<HeaderList> connectHeaders;
};

// A success answer equal to `expected`, keys in order: the frame's own order, "type" first.
void expectAnswer(const ProductAnswer& answer, const EncodableMap& expected) {
    ASSERT_FALSE(answer.failed()) << answer.code.toStdString() << ": " << answer.message.toStdString();
    EXPECT_TRUE(*answer.map == expected) << "got  " << EncodableValue(*answer.map).debugString().toStdString()
                                         << "\nwant " << EncodableValue(expected).debugString().toStdString();
}

void expectFailure(const ProductAnswer& answer, const QString& code, const QString& message) {
    ASSERT_TRUE(answer.failed()) << "expected " << code.toStdString() << ": " << message.toStdString();
    EXPECT_EQ(answer.code, code);
    EXPECT_EQ(answer.message, message);
}

TEST_F(AssistantTurns, OpenAnswersTheSessionAndASecondOpenReusesItWithoutTraffic) {
    EXPECT_EQ(openSession(), QStringLiteral("live-1"));

    ASSERT_EQ(connectUrls.size(), 1);
    EXPECT_EQ(connectUrls[0], QStringLiteral("ws://127.0.0.1:%1/api/v1/assistant/live").arg(server.port()))
        << "the address comes from the bound client's API base";
    ASSERT_EQ(live.connections(), 1);
    EXPECT_EQ(live.requests()[0].rawHeader("Authorization"), "Bearer tok-live") << "the token comes from the native side";
    EXPECT_EQ(auth.methods(), QStringList{QStringLiteral("sessionToken")});
    const std::shared_ptr<AssistantLiveSocket> first = ProductHost::liveSocket();
    ASSERT_TRUE(first && first->isOpen());

    EXPECT_EQ(openSession(), QStringLiteral("live-1"));
    EXPECT_EQ(live.connections(), 1);
    EXPECT_TRUE(live.received().isEmpty());
    EXPECT_EQ(auth.calls().size(), 1u) << "an open session asks for no token";
    EXPECT_EQ(ProductHost::liveSocket(), first);
    EXPECT_EQ(uiLog(QStringLiteral(" product openAssistant session=live-1")).size(), 2);
    EXPECT_EQ(uiLog(QStringLiteral(" product assistant_ws type=ready")).size(), 1);
}

TEST_F(AssistantTurns, ATypedTurnThenACommitAnswerTheTranscriptAndTheDoneFrameUnchanged) {
    const QByteArray done = R"({"type":"done","runId":"run-9","pasteText":"See you at 5","confirmation":"Reminder set ✓",
        "dismiss":false,"ui":{"items":[{"kind":"reminder","id":"r1","title":"Call Ana","due":1.5}]},
        "undo":{"runId":"run-9","turnIndex":2,"actionCount":1},"speechAudioBase64":"UklGRg==","speechMime":"audio/mpeg"})";
    replyTo({{"utterance", {Json::parse(R"({"type":"transcript","text":"remind me — tomorrow","turn":3})")}},
             {"commit", {Json::parse(done)}}});

    ProductAnswer answer = ask(QStringLiteral("runAssistantText"),
                               wire::runAssistantTextArguments(QStringLiteral("  remind me — tomorrow \n"), QStringLiteral("Mail"),
                                                               QStringLiteral("Europe/Berlin"), selection()));
    expectAnswer(answer, EncodableMap{{"type", "transcript"}, {"text", "remind me — tomorrow"}, {"turn", int64_t(3)}});
    const QList<Json> utterances = live.framesOfType(QStringLiteral("utterance"));
    ASSERT_EQ(utterances.size(), 1);
    EXPECT_EQ(utterances[0].begin().key(), "type");
    EXPECT_EQ(unordered(utterances[0]), unordered(Json({{"type", "utterance"},
                                   {"speechBytes", 0},
                                   {"speechMime", "audio/wav"},
                                   {"speechFilename", "speech.wav"},
                                   {"text", "remind me — tomorrow"},
                                   {"appLabel", "Mail"},
                                   {"timezone", "Europe/Berlin"},
                                   {"selectedParts", selectionJson()}})));
    EXPECT_TRUE(binaryMessages().isEmpty()) << "a typed turn carries no audio";
    EXPECT_EQ(uiLog(QStringLiteral(" product runAssistantText transcriptChars=20")).size(), 1);
    waitFor([&] { return !uiLog(QStringLiteral(" product syncTimezone profile=Europe/Berlin")).isEmpty(); },
            "the time zone report");
    EXPECT_EQ(server.requestsTo("PATCH", api("/me"))[0].body, R"({"timezone":"Europe/Berlin"})");

    // The desk hears that the workspace changed, so that what lists it follows.
    QSignalSpy changed(&WorkspaceSignals::instance(), &WorkspaceSignals::workspaceChanged);
    answer = ask(QStringLiteral("commitAssistant"));
    EXPECT_EQ(changed.count(), 1);
    expectAnswer(answer, EncodableMap{
        {"type", "done"},
        {"runId", "run-9"},
        {"pasteText", "See you at 5"},
        {"confirmation", "Reminder set ✓"},
        {"dismiss", false},
        {"ui", EncodableMap{{"items", EncodableList{EncodableMap{
                                          {"kind", "reminder"}, {"id", "r1"}, {"title", "Call Ana"}, {"due", 1.5}}}}}},
        {"undo", EncodableMap{{"runId", "run-9"}, {"turnIndex", int64_t(2)}, {"actionCount", int64_t(1)}}},
        {"speechAudioBase64", "UklGRg=="},
        {"speechMime", "audio/mpeg"}});
    ASSERT_FALSE(answer.failed());
    const wire::CommitAssistantReply reply = wire::CommitAssistantReply::fromAnswer(*answer.map);
    EXPECT_EQ(reply.confirmation, QStringLiteral("Reminder set ✓"));
    ASSERT_TRUE(reply.undo.has_value());
    EXPECT_EQ(reply.undo->actionCount, 1);
    const QList<Json> commits = live.framesOfType(QStringLiteral("commit"));
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits[0]["speechEnabled"], true);
    EXPECT_TRUE(QString::fromStdString(commits[0].value("requestId", ""))
                    .contains(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))));
    EXPECT_EQ(uiLog(QStringLiteral(" product commitAssistant ok confirmationChars=14")).size(), 1);
    EXPECT_EQ(live.connections(), 1) << "the turn and its commit share one session";
}

TEST_F(AssistantTurns, TheTurnDoesNotWaitForTheTimeZoneReport) {
    // A backend that takes the report and never answers it.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ProductHost::bind(std::make_shared<TamvoClient>(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(silent.serverPort()),
                                                    test::fixedToken(QStringLiteral("tok-1"))));
    transcribeAs(QStringLiteral("hello"));

    const ProductAnswer answer = ask(QStringLiteral("runAssistantText"),
                                     wire::runAssistantTextArguments(QStringLiteral("hello"), {}, QStringLiteral("Asia/Tokyo"), {}));
    expectAnswer(answer, EncodableMap{{"type", "transcript"}, {"text", "hello"}});
    waitFor([&] { return silent.hasPendingConnections(); }, "the time zone report");
    EXPECT_EQ(ProductHost::lastTimezone(), QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(live.framesOfType(QStringLiteral("utterance"))[0]["timezone"], "Asia/Tokyo");
    EXPECT_TRUE(uiLog(QStringLiteral(" product syncTimezone profile=Asia/Tokyo")).isEmpty()) << "the report is still on its way";
}

TEST_F(AssistantTurns, AnEmptyTypedTurnIsSentWithoutText) {
    transcribeAs(QString());
    const ProductAnswer answer = ask(QStringLiteral("runAssistantText"), EncodableMap{{"text", "   "}});
    ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
    const QList<Json> utterances = live.framesOfType(QStringLiteral("utterance"));
    ASSERT_EQ(utterances.size(), 1);
    EXPECT_FALSE(utterances[0].contains("text"));
    EXPECT_FALSE(utterances[0].contains("timezone"));
    EXPECT_FALSE(utterances[0].contains("selectedParts"));
    EXPECT_EQ(uiLog(QStringLiteral(" product runAssistantText transcriptChars=0")).size(), 1);
    EXPECT_TRUE(server.requests.isEmpty()) << "no zone, no report";
}

TEST_F(AssistantTurns, CommitSpeechIsOnUnlessItIsExactlyFalse) {
    replyTo({{"commit", {{{"type", "done"}, {"runId", "r"}}}}});
    openSession();
    struct Case {
        const char* name;
        EncodableValue arguments;
        bool speechEnabled;
    };
    const std::vector<Case> cases{
        {"no arguments", EncodableValue(), true},
        {"empty map", EncodableMap{}, true},
        {"true", wire::commitAssistantArguments(true), true},
        {"false", wire::commitAssistantArguments(false), false},
        {"null", EncodableMap{{"speechEnabled", EncodableValue()}}, true},
        {"text false", EncodableMap{{"speechEnabled", "false"}}, true},
        {"zero", EncodableMap{{"speechEnabled", int64_t(0)}}, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const ProductAnswer answer = ask(QStringLiteral("commitAssistant"), cases[i].arguments);
        ASSERT_FALSE(answer.failed()) << cases[i].name << ": " << answer.message.toStdString();
        const QList<Json> commits = live.framesOfType(QStringLiteral("commit"));
        ASSERT_EQ(commits.size(), static_cast<qsizetype>(i + 1)) << cases[i].name;
        EXPECT_EQ(commits.last()["speechEnabled"], cases[i].speechEnabled) << cases[i].name;
    }
    EXPECT_EQ(uiLog(QStringLiteral(" product commitAssistant ok confirmationChars=0")).size(),
              static_cast<qsizetype>(cases.size()));
}

// A kept request's commit carries its key, so that a commit sent again acts once; a commit the
// server says is still being made is one to send again, not a refusal.
TEST_F(AssistantTurns, AKeyedCommitCarriesItsKeyAndAStillBeingMadeAnswerIsNoRefusal) {
    replyTo({{"commit", {{{"type", "error"}, {"status", 409}, {"message", "still being made"}}}}});
    openSession();
    const ProductAnswer waiting = ask(QStringLiteral("commitAssistant"), wire::commitAssistantArguments(false, QStringLiteral("k-1")));
    EXPECT_EQ(waiting.code, QStringLiteral("unreachable"));
    EXPECT_EQ(waiting.message, QStringLiteral("still being made"));
    ASSERT_EQ(live.framesOfType(QStringLiteral("commit")).size(), 1);
    EXPECT_EQ(live.framesOfType(QStringLiteral("commit")).last()["idempotencyKey"], "k-1");
    // Without a key the same answer is the server's refusal of this commit.
    const ProductAnswer refused = ask(QStringLiteral("commitAssistant"), wire::commitAssistantArguments(false));
    EXPECT_EQ(refused.code, QStringLiteral("commitAssistant"));
    EXPECT_FALSE(live.framesOfType(QStringLiteral("commit")).last().contains("idempotencyKey"));
}

TEST_F(AssistantTurns, AStreamedTakeSendsItsChunksInOrderAndAnswersTheFinalTranscript) {
    replyTo({{"take.start", {{{"type", "take.ready"}}}},
             {"take.end", {{{"type", "transcript.final"}, {"text", "book a table for two"}}}}});
    ProductAnswer answer = ask(QStringLiteral("startAssistantAudio"));
    ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
    expectAnswer(answer, EncodableMap{{"live", true}});

    const QByteArray first(640, '\x01');
    const QByteArray second(320, '\x02');
    for (const EncodableMap& arguments : {wire::appendAssistantAudioArguments(first), wire::appendAssistantAudioArguments({}),
                                          EncodableMap{}, wire::appendAssistantAudioArguments(second)}) {
        answer = ask(QStringLiteral("appendAssistantAudio"), arguments);
        ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
        expectAnswer(answer, EncodableMap{{"ok", true}});
    }
    waitFor([&] { return binaryMessages().size() >= 2; }, "the audio chunks");

    answer = ask(QStringLiteral("finishAssistantAudio"),
                 wire::finishAssistantAudioArguments(test::speechWav(), QStringLiteral("Notes"), QStringLiteral("Asia/Tokyo"),
                                                     selection()));
    expectAnswer(answer, EncodableMap{{"type", "transcript"}, {"text", "book a table for two"}, {"sessionId", "live-1"}});
    EXPECT_EQ(binaryMessages(), (QList<QByteArray>{first, second})) << "empty chunks are not sent; no WAV goes up";
    const QList<Json> ends = live.framesOfType(QStringLiteral("take.end"));
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0], Json({{"type", "take.end"}, {"appendTranscript", true}, {"timezone", "Asia/Tokyo"}}));
    EXPECT_TRUE(live.framesOfType(QStringLiteral("utterance")).isEmpty());
    EXPECT_TRUE(uiLog(QStringLiteral(" product polish ")).isEmpty()) << "a live transcript needs no polish";
}

TEST_F(AssistantTurns, AfterTakeFallbackTheWholePolishedTakeGoesUpUnlessItIsSilent) {
    struct Case {
        const char* name;
        QByteArray wav;
        bool tooQuiet;
    };
    for (const Case& c : {Case{"speech", test::speechWav(), false}, Case{"silence", test::silentWav(), true}}) {
        SCOPED_TRACE(c.name);
        replyTo({{"take.start", {{{"type", "take.ready"}}}},
                 {"take.end", {{{"type", "take.fallback"}, {"message", "Live transcription is busy"}}}},
                 {"utterance", {{{"type", "transcript"}, {"text", "uploaded whole"}, {"turn", 1}}}}});
        const qsizetype before = live.received().size();
        ASSERT_FALSE(ask(QStringLiteral("startAssistantAudio")).failed());
        const ProductAnswer answer =
            ask(QStringLiteral("finishAssistantAudio"), wire::finishAssistantAudioArguments(c.wav, QStringLiteral("Notes"), {}, {}));
        const QList<test::ReceivedMessage> sent = live.received().mid(before);
        const auto utterance = std::find_if(sent.begin(), sent.end(),
                                            [](const test::ReceivedMessage& m) { return m.type() == QLatin1String("utterance"); });
        if (c.tooQuiet) {
            expectFailure(answer, QStringLiteral("too-quiet"), QStringLiteral("Too quiet — speak closer or a bit louder."));
            EXPECT_EQ(utterance, sent.end()) << "a silent take is never sent";
            continue;
        }
        expectAnswer(answer, EncodableMap{{"type", "transcript"}, {"text", "uploaded whole"}, {"turn", int64_t(1)}});
        if (answer.failed()) continue;
        const std::optional<QByteArray> polished = SpeechPolish::apply(c.wav, true);
        ASSERT_TRUE(polished && *polished != c.wav);
        ASSERT_NE(utterance, sent.end());
        EXPECT_EQ(utterance->json["speechBytes"], polished->size());
        EXPECT_EQ(utterance->json["appLabel"], "Notes");
        ASSERT_NE(utterance + 1, sent.end());
        EXPECT_TRUE((utterance + 1)->binary);
        EXPECT_EQ((utterance + 1)->bytes, *polished) << "the polished take follows its frame";
    }
    EXPECT_EQ(live.connections(), 1);
}

TEST_F(AssistantTurns, AFinalTranscriptLaterThanTwelveSecondsLosesToTheWholeUpload) {
    replyTo({{"take.start", {{{"type", "take.ready"}}}},
             {"utterance", {{{"type", "transcript"}, {"text", "from the file"}}}}});
    ASSERT_FALSE(ask(QStringLiteral("startAssistantAudio")).failed());
    const auto finish = send(QStringLiteral("finishAssistantAudio"), wire::finishAssistantAudioArguments(test::speechWav(), {}, {}, {}));
    waitFor([&] { return !live.framesOfType(QStringLiteral("take.end")).isEmpty(); }, "take.end");

    virtualClock.advance(11900ms);
    test::settle();
    EXPECT_FALSE(finish->done) << "still within the 12 seconds";
    EXPECT_TRUE(live.framesOfType(QStringLiteral("utterance")).isEmpty());

    virtualClock.advance(1100ms);
    const ProductAnswer answer = answerOf(finish);
    live.sendJson({{"type", "transcript.final"}, {"text", "too late"}});
    expectAnswer(answer, EncodableMap{{"type", "transcript"}, {"text", "from the file"}});
    EXPECT_EQ(live.framesOfType(QStringLiteral("utterance")).size(), 1);
    EXPECT_EQ(uiLog(QStringLiteral(" product polish ")).size(), 1);
}

TEST_F(AssistantTurns, ATakeTheServerWillNotTranscribeIsNotLiveAndGoesUpWhole) {
    replyTo({{"take.start", {{{"type", "take.fallback"}}}}, {"utterance", {{{"type", "transcript"}, {"text", "whole"}}}}});
    ProductAnswer answer = ask(QStringLiteral("startAssistantAudio"));
    ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
    expectAnswer(answer, EncodableMap{{"live", false}});
    answer = ask(QStringLiteral("appendAssistantAudio"), wire::appendAssistantAudioArguments(QByteArray(64, 'a')));
    expectAnswer(answer, EncodableMap{{"ok", true}});

    answer = ask(QStringLiteral("finishAssistantAudio"), wire::finishAssistantAudioArguments(test::speechWav(), {}, {}, {}));
    expectAnswer(answer, EncodableMap{{"type", "transcript"}, {"text", "whole"}});
    EXPECT_TRUE(live.framesOfType(QStringLiteral("take.end")).isEmpty());
    const QList<QByteArray> binary = binaryMessages();
    ASSERT_EQ(binary.size(), 1) << "no chunk of a take that is not live; only the whole WAV";
    EXPECT_EQ(binary[0], *SpeechPolish::apply(test::speechWav(), true));
}

TEST_F(AssistantTurns, ChunksWithoutAnOpenSessionAnswerNotOkAndOpenNothing) {
    ProductAnswer answer = ask(QStringLiteral("appendAssistantAudio"), wire::appendAssistantAudioArguments(QByteArray(64, 'a')));
    ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
    expectAnswer(answer, EncodableMap{{"ok", false}});
    answer = ask(QStringLiteral("cancelAssistantAudio"));
    expectAnswer(answer, EncodableMap{{"ok", true}});
    answer = ask(QStringLiteral("closeAssistant"));
    ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
    expectAnswer(answer, EncodableMap{{"ok", true}});

    test::settle();
    EXPECT_TRUE(connectUrls.isEmpty());
    EXPECT_EQ(live.connections(), 0);
    EXPECT_TRUE(auth.calls().empty());
    EXPECT_EQ(ProductHost::liveSocket(), nullptr);
    EXPECT_EQ(uiLog(QStringLiteral(" product closeAssistant ok")).size(), 1);

    answer = ask(QStringLiteral("appendAssistantAudio"), EncodableMap{{"pcm", "text"}});
    expectFailure(answer, QStringLiteral("appendAssistantAudio"), QStringLiteral("\"pcm\" is not bytes"));
}

TEST_F(AssistantTurns, AStartWhileTheOpenIsStillConnectingWaitsForItAndBothShareTheSession) {
    // The native side sends the take's start right after the session's open, without waiting.
    live.greeting.clear();
    replyTo({{"take.start", {{{"type", "take.ready"}}}}});
    const auto open = send(QStringLiteral("openAssistant"), wire::emptyArguments());
    waitFor([&] { return live.connections() == 1; }, "the first connection");
    const std::shared_ptr<AssistantLiveSocket> connecting = ProductHost::liveSocket();
    ASSERT_TRUE(connecting);
    EXPECT_FALSE(connecting->isOpen()) << "no session yet";

    const auto start = send(QStringLiteral("startAssistantAudio"), wire::emptyArguments());
    test::settle();
    EXPECT_FALSE(start->done) << "the start waits for the open";
    live.sendText(kReady);
    expectAnswer(answerOf(open), EncodableMap{{"sessionId", "live-1"}});
    expectAnswer(answerOf(start), EncodableMap{{"live", true}});

    EXPECT_EQ(live.connections(), 1);
    EXPECT_EQ(live.openConnections(), 1);
    EXPECT_EQ(auth.calls().size(), 1u);
    EXPECT_EQ(ProductHost::liveSocket(), connecting);
    EXPECT_TRUE(connecting->isOpen());
    EXPECT_TRUE(connecting->isTakeActive());
    EXPECT_EQ(live.framesOfType(QStringLiteral("take.start")).size(), 1);
}

TEST_F(AssistantTurns, RequestsWaitingForAnOpenThatFailsGetItsFailureAndTheNextStartsAfresh) {
    // The first open is still waiting for the token when the second request comes.
    auth.answer([this](const uiengine::MethodCall&, uiengine::MethodResult result) { auth.held().push_back(result); });
    const auto open = send(QStringLiteral("openAssistant"));
    waitFor([&] { return auth.held().size() == 1; }, "the token request");
    const auto second = send(QStringLiteral("openAssistant"));
    test::settle();
    EXPECT_EQ(auth.held().size(), 1u) << "the second request asks for no token of its own";

    auth.held()[0].success(EncodableValue());
    expectFailure(answerOf(open), QStringLiteral("openAssistant"), QStringLiteral("Not signed in"));
    expectFailure(answerOf(second), QStringLiteral("openAssistant"), QStringLiteral("Not signed in"));
    EXPECT_EQ(live.connections(), 0);

    auth.answerMethod(QStringLiteral("sessionToken"), QStringLiteral("tok-live"));
    EXPECT_EQ(openSession(), QStringLiteral("live-1"));
    EXPECT_EQ(live.connections(), 1);
}

TEST_F(AssistantTurns, CloseWhileTheOpenIsUnderWayFailsTheRequestsWaitingForIt) {
    live.greeting.clear();
    const auto open = send(QStringLiteral("openAssistant"));
    waitFor([&] { return live.connections() == 1; }, "the connection");
    const auto start = send(QStringLiteral("startAssistantAudio"), wire::emptyArguments());
    test::settle();

    const ProductAnswer closed = ask(QStringLiteral("closeAssistant"), wire::emptyArguments());
    expectAnswer(closed, EncodableMap{{"ok", true}});
    expectFailure(answerOf(open), QStringLiteral("unreachable"), QStringLiteral("Cannot reach the server."));
    expectFailure(answerOf(start), QStringLiteral("unreachable"), QStringLiteral("Cannot reach the server."));
    EXPECT_EQ(ProductHost::liveSocket(), nullptr);
    waitFor([&] { return live.openConnections() == 0; }, "the connection to close");
}

TEST_F(AssistantTurns, CloseDropsTheSessionAndFailsTheWaitingCommit) {
    openSession();
    const auto commit = send(QStringLiteral("commitAssistant"), wire::commitAssistantArguments(true));
    waitFor([&] { return !live.framesOfType(QStringLiteral("commit")).isEmpty(); }, "the commit");

    const ProductAnswer closed = ask(QStringLiteral("closeAssistant"), wire::emptyArguments());
    ASSERT_FALSE(closed.failed()) << closed.message.toStdString();
    expectAnswer(closed, EncodableMap{{"ok", true}});
    expectFailure(answerOf(commit), QStringLiteral("unreachable"), QStringLiteral("Cannot reach the server."));
    EXPECT_EQ(ProductHost::liveSocket(), nullptr);
    waitFor([&] { return live.openConnections() == 0; }, "the connection to close");

    const ProductAnswer chunk = ask(QStringLiteral("appendAssistantAudio"), wire::appendAssistantAudioArguments("pcm"));
    expectAnswer(chunk, EncodableMap{{"ok", false}});
    EXPECT_EQ(openSession(), QStringLiteral("live-1"));
    EXPECT_EQ(live.connections(), 2) << "the next open starts a new session";
}

TEST_F(AssistantTurns, ASessionTheServerEndedIsReplacedByTheNextTurn) {
    transcribeAs(QStringLiteral("again"));
    openSession();
    const std::shared_ptr<AssistantLiveSocket> first = ProductHost::liveSocket();
    live.closeConnection();
    waitFor([&] { return !first->isOpen(); }, "the socket to notice the close");

    const ProductAnswer chunk = ask(QStringLiteral("appendAssistantAudio"), wire::appendAssistantAudioArguments("pcm"));
    expectAnswer(chunk, EncodableMap{{"ok", false}});
    const ProductAnswer answer = ask(QStringLiteral("runAssistantText"), EncodableMap{{"text", "again"}});
    ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
    EXPECT_EQ(live.connections(), 2);
    EXPECT_NE(ProductHost::liveSocket(), first);
}

TEST_F(AssistantTurns, ARecordedTurnSendsThePolishedTakeAfterItsFrame) {
    transcribeAs(QStringLiteral("Schedule a call"));
    const QByteArray wav = test::speechWav();
    const EncodableMap arguments{
        {"wav", wav},
        {"appLabel", "Slack"},
        {"selectedParts", EncodableList{EncodableMap{{"index", int64_t(0)}, {"text", "Dear team"}, {"elapsedMs", int64_t(120)}}}}};
    const ProductAnswer answer = ask(QStringLiteral("runAssistantUtterance"), arguments);
    expectAnswer(answer, EncodableMap{{"type", "transcript"}, {"text", "Schedule a call"}});

    const std::optional<QByteArray> polished = SpeechPolish::apply(wav, true);
    ASSERT_TRUE(polished);
    const QList<test::ReceivedMessage>& sent = live.received();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(unordered(sent[0].json), unordered(Json({{"type", "utterance"},
                                  {"speechBytes", polished->size()},
                                  {"speechMime", "audio/wav"},
                                  {"speechFilename", "speech.wav"},
                                  {"appLabel", "Slack"},
                                  {"selectedParts", selectionJson()}})));
    EXPECT_TRUE(sent[1].binary);
    EXPECT_EQ(sent[1].bytes, *polished);
    EXPECT_EQ(uiLog(QStringLiteral(" product runAssistantUtterance transcriptChars=15")).size(), 1);
}

TEST_F(AssistantTurns, BadTakesFailBeforeAnySocketOpens) {
    struct Case {
        const char* name;
        EncodableMap arguments;
        QString code;
        QString message;
    };
    const std::vector<Case> cases{
        {"silent", EncodableMap{{"wav", test::silentWav()}}, QStringLiteral("too-quiet"),
         QStringLiteral("Too quiet — speak closer or a bit louder.")},
        {"missing", EncodableMap{}, QStringLiteral("runAssistantUtterance"), QStringLiteral("\"wav\" is missing")},
        {"parts not maps", EncodableMap{{"wav", test::speechWav()}, {"selectedParts", EncodableList{EncodableValue("x")}}},
         QStringLiteral("runAssistantUtterance"), QStringLiteral("\"selectedParts\" is not a list of maps")},
    };
    for (const Case& c : cases) {
        expectFailure(ask(QStringLiteral("runAssistantUtterance"), c.arguments), c.code, c.message);
    }
    EXPECT_EQ(live.connections(), 0);
    EXPECT_TRUE(auth.calls().empty());
}

TEST_F(AssistantTurns, WithoutAClientEveryTurnIsNotReady) {
    ProductHost::bind(nullptr);
    for (const QString& method : {QStringLiteral("openAssistant"), QStringLiteral("runAssistantText"),
                                 QStringLiteral("startAssistantAudio"), QStringLiteral("finishAssistantAudio"),
                                 QStringLiteral("commitAssistant")}) {
        SCOPED_TRACE(method.toStdString());
        expectFailure(ask(method, EncodableMap{{"wav", test::speechWav()}}), QStringLiteral("no-client"),
                      QStringLiteral("Tamvo is not ready yet."));
    }
    EXPECT_EQ(live.connections(), 0);
    EXPECT_TRUE(connectUrls.isEmpty());
}

TEST_F(AssistantTurns, OpenFailuresReachTheNativeSideAndTheNextRequestStartsAfresh) {
    auth.answerMethod(QStringLiteral("sessionToken"), EncodableValue());
    expectFailure(ask(QStringLiteral("openAssistant")), QStringLiteral("openAssistant"), QStringLiteral("Not signed in"));
    EXPECT_EQ(live.connections(), 0);

    auth.answerMethod(QStringLiteral("sessionToken"), QStringLiteral("tok-live"));
    live.greeting = R"({"type":"ready"})";
    expectFailure(ask(QStringLiteral("startAssistantAudio")), QStringLiteral("startAssistantAudio"),
                  QStringLiteral("Assistant socket did not send a session"));

    live.greeting.clear();
    const auto open = send(QStringLiteral("openAssistant"));
    waitFor([&] { return live.connections() == 2; }, "the second connection");
    virtualClock.advance(8000ms);
    // A socket that never opened is a server out of reach: said in words, with the code on which
    // the native side sends the request again later; the cause goes to the log.
    expectFailure(answerOf(open), QStringLiteral("unreachable"), QStringLiteral("The server did not answer in time."));
    EXPECT_EQ(uiLog(QStringLiteral(" E product openAssistant The assistant socket did not open within 8 seconds")).size(), 1);

    live.greeting = kReady;
    EXPECT_EQ(openSession(), QStringLiteral("live-1"));
    EXPECT_EQ(live.connections(), 3);
    EXPECT_EQ(uiLog(QStringLiteral(" E product openAssistant openAssistant: Not signed in")).size(), 1);
}

TEST_F(AssistantTurns, TheSocketsOwnRulesRejectOverlappingTurns) {
    live.onFrame = [&](const Json& frame) {
        const std::string type = frame.value("type", "");
        if (type == "take.start") live.sendJson({{"type", "take.ready"}});
        if (type == "utterance" && frame.value("text", "") == "fail") live.sendJson({{"type", "error"}, {"message", "Quota reached"}});
    };
    openSession();
    const auto first = send(QStringLiteral("runAssistantText"), EncodableMap{{"text", "one"}});
    waitFor([&] { return live.framesOfType(QStringLiteral("utterance")).size() == 1; }, "the first turn");
    expectFailure(ask(QStringLiteral("runAssistantText"), EncodableMap{{"text", "two"}}), QStringLiteral("runAssistantText"),
                  QStringLiteral("Assistant turn already in flight"));
    live.sendJson({{"type", "transcript"}, {"text", "one"}});
    ASSERT_FALSE(answerOf(first).failed());

    expectFailure(ask(QStringLiteral("runAssistantText"), EncodableMap{{"text", "fail"}}), QStringLiteral("runAssistantText"),
                  QStringLiteral("Quota reached"));

    ASSERT_FALSE(ask(QStringLiteral("startAssistantAudio")).failed());
    expectFailure(ask(QStringLiteral("startAssistantAudio")), QStringLiteral("startAssistantAudio"),
                  QStringLiteral("Assistant audio take already active"));
    ASSERT_FALSE(ask(QStringLiteral("cancelAssistantAudio")).failed());
    waitFor([&] { return !live.framesOfType(QStringLiteral("take.cancel")).isEmpty(); }, "take.cancel");
    EXPECT_FALSE(ProductHost::liveSocket()->isTakeActive());
    EXPECT_EQ(live.connections(), 1);
}

TEST_F(AssistantTurns, AssistantAndRunFramesReachTheNativeSideWithAllTheirKeys) {
    const QByteArray step = R"({"type":"assistant","text":"Looking at your calendar…","step":2,"meta":{"tools":["calendar"],"score":0.5}})";
    const QByteArray run = R"({"type":"run","runId":"run-7"})";
    replyTo({{"utterance",
              {Json::parse(step), Json::parse(R"({"text":"no type"})"), Json::parse(run),
               Json{{"type", "transcript"}, {"text", "what's next"}}}}});
    ASSERT_FALSE(ask(QStringLiteral("runAssistantText"), EncodableMap{{"text", "what's next"}}).failed());
    waitFor([&] { return progress.calls().size() >= 2; }, "the progress events");
    test::settle();

    ASSERT_EQ(progress.calls().size(), 2u) << "only assistant and run frames are relayed";
    EXPECT_EQ(progress.methods(), (QStringList{QStringLiteral("event"), QStringLiteral("event")}));
    const EncodableValue stepEvent(EncodableMap{{"type", "assistant"},
                                                {"text", "Looking at your calendar…"},
                                                {"step", int64_t(2)},
                                                {"meta", EncodableMap{{"tools", EncodableList{"calendar"}}, {"score", 0.5}}}});
    const EncodableValue runEvent(EncodableMap{{"type", "run"}, {"runId", "run-7"}});
    EXPECT_TRUE(progress.calls()[0].arguments == stepEvent) << progress.calls()[0].arguments.debugString().toStdString();
    EXPECT_TRUE(progress.calls()[1].arguments == runEvent) << progress.calls()[1].arguments.debugString().toStdString();
    for (const char* type : {"ready", "assistant", "run", "transcript"})
        EXPECT_EQ(uiLog(QStringLiteral(" product assistant_ws type=%1").arg(QLatin1String(type))).size(), 1) << type;
    EXPECT_EQ(uiLog(QStringLiteral(" product assistant_ws ")).size(), 4) << "a frame without a type is not logged";
}

TEST_F(AssistantTurns, AFailedRelayIsLoggedAndTheTurnGoesOn) {
    struct Case {
        const char* name;
        std::function<void(test::FakeMethodEnd&)> nativeSide;
        QString logged;
    };
    const std::vector<Case> cases{
        {"error answer",
         [](test::FakeMethodEnd& end) {
             end.answer([](const uiengine::MethodCall&, uiengine::MethodResult result) {
                 result.error(QStringLiteral("busy"), QStringLiteral("engine busy"));
             });
         },
         QStringLiteral(" E product assistant_progress busy: engine busy")},
        {"no receiver", [](test::FakeMethodEnd& end) { end.remove(); },
         QStringLiteral(" E product assistant_progress No implementation found for method event on channel "
                        "com.tamvo.desktop/assistant_progress")},
    };
    replyTo({{"utterance", {Json{{"type", "assistant"}, {"text", "working"}}, Json{{"type", "transcript"}, {"text", "ok"}}}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.nativeSide(progress);
        const ProductAnswer answer = ask(QStringLiteral("runAssistantText"), EncodableMap{{"text", "go"}});
        expectAnswer(answer, EncodableMap{{"type", "transcript"}, {"text", "ok"}});
        waitFor([&] { return !uiLog(c.logged).isEmpty(); }, "the logged failure");
        EXPECT_EQ(uiLog(c.logged).size(), 1);
    }
    EXPECT_EQ(uiLog(QStringLiteral(" E product runAssistantText")).size(), 0);
}

}  // namespace
}  // namespace tamvo
