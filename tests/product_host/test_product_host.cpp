#include "app_rest/rest_test_util.h"
#include "audio/speech_polish.h"
#include "native/product_host.h"
#include "os/linux/json_user_defaults.h"
#include "product_host_fixture.h"
#include "product_wire.h"
#include "support/test_env.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_product_host {

using test::FormPart;
using test::ProductAnswer;
using test::ScriptedResponse;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
namespace wire = productwire;

std::map<QByteArray, FormPart> partsByName(const test::RecordedRequest& request) {
    std::map<QByteArray, FormPart> parts;
    for (const FormPart& part : test::parseMultipart(request.header("Content-Type"), request.body)) parts[part.name()] = part;
    return parts;
}

class ProductHostRequests : public test::ProductHostTest {};

TEST_F(ProductHostRequests, DictationPostsThePolishedTakeAndAnswersTheReply) {
    server.route("POST", api("/dictate/sessions"),
                 QList<ScriptedResponse>{ScriptedResponse::json(R"({"id":"d1","text":"Hello there","meta":{"n":2,"x":1.5}})")});
    const QByteArray wav = test::speechWav();
    const QList<SessionSelectionPart> selection{{0, QStringLiteral("picked"), 120}};

    const ProductAnswer answer =
        ask(QStringLiteral("runDictate"), wire::runDictateArguments(wav, QStringLiteral("Mail"), QStringLiteral("p1"), selection));

    ASSERT_FALSE(answer.failed()) << answer.code.toStdString() << ": " << answer.message.toStdString();
    // The reply reaches the UI with the backend's key order.
    EXPECT_EQ(*answer.map, (EncodableMap{{"id", "d1"},
                                         {"text", "Hello there"},
                                         {"meta", EncodableMap{{"n", int64_t(2)}, {"x", 1.5}}}}));
    ASSERT_EQ(server.requests.size(), 1);
    const auto parts = partsByName(server.requests[0]);
    const std::optional<QByteArray> polished = SpeechPolish::apply(wav, true);
    ASSERT_TRUE(polished);
    ASSERT_NE(*polished, wav);
    ASSERT_TRUE(parts.contains("speech"));
    EXPECT_EQ(parts.at("speech").body, *polished) << "the polished take goes up, not the raw one";
    EXPECT_EQ(parts.at("appLabel").body, "Mail");
    EXPECT_EQ(parts.at("presetId").body, "p1");
    EXPECT_EQ(parts.at("selectedParts").body, R"([{"text":"picked","index":0,"elapsedMs":120}])");

    EXPECT_EQ(uiLog(QStringLiteral(" product runDictate start")).size(), 1);
    EXPECT_EQ(uiLog(QStringLiteral(" product runDictate ok text=11c")).size(), 1);
    EXPECT_EQ(uiLog(QStringLiteral(" product polish in=%1 out=%2 strip=true").arg(wav.size()).arg(polished->size())).size(), 1);
}

TEST_F(ProductHostRequests, PolishFollowsTheStripSilenceSetting) {
    server.route("POST", api("/dictate/sessions"), QList<ScriptedResponse>{ScriptedResponse::json(R"({"text":""})")});
    ProductHost::setStripSilence(false);
    const QByteArray wav = test::speechWav();
    ASSERT_FALSE(ask(QStringLiteral("runDictate"), EncodableMap{{"wav", wav}}).failed());
    EXPECT_EQ(partsByName(server.requests[0]).at("speech").body, *SpeechPolish::apply(wav, false));
    EXPECT_EQ(uiLog(QStringLiteral("strip=false")).size(), 1);
    EXPECT_EQ(uiLog(QStringLiteral(" product runDictate ok text=0c")).size(), 1);
}

TEST_F(ProductHostRequests, ASilentTakeIsTooQuietAndNeverSent) {
    const ProductAnswer answer = ask(QStringLiteral("runDictate"), EncodableMap{{"wav", test::silentWav()}});
    EXPECT_EQ(answer.code, QStringLiteral("too-quiet"));
    EXPECT_EQ(answer.message, QStringLiteral("Too quiet — speak closer or a bit louder."));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(uiLog(QStringLiteral(" E product runDictate ")).size(), 1);
}

TEST_F(ProductHostRequests, UnknownMethodsAreUnimplemented) {
    for (const QString& method : {QStringLiteral("runSomething"), QStringLiteral("RunDictate"), QStringLiteral("OpenAssistant"),
                                 QStringLiteral("commitassistant"), QStringLiteral("")}) {
        const ProductAnswer answer = ask(method, EncodableMap{{"text", "x"}});
        EXPECT_EQ(answer.code, QStringLiteral("unimplemented")) << method.toStdString();
        EXPECT_EQ(answer.message, method);
        EXPECT_EQ(uiLog(QStringLiteral(" product %1 start").arg(method)).size(), 1) << method.toStdString();
    }
    EXPECT_EQ(uiLog(QStringLiteral(" E product runSomething unimplemented: runSomething")).size(), 1);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(ProductHostRequests, FailuresMapToTheMethodNameUnlessTheyCarryACode) {
    server.route("POST", api("/rewrite"),
                 QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":{"message":"Quota reached"}})", 403, "Forbidden"),
                                         ScriptedResponse::json(R"({"error":{"message":"Slow down"}})", 429, "Too Many")});
    struct Case {
        const char* name;
        QString method;
        EncodableValue arguments;
        QString code;
        QString message;
    };
    const std::vector<Case> cases{
        {"backend refusal", QStringLiteral("runRewrite"), EncodableMap{{"text", "a"}}, QStringLiteral("runRewrite"),
         QStringLiteral("Quota reached")},
        // Busy: the same request may go later; the backend's words stay.
        {"backend busy", QStringLiteral("runRewrite"), EncodableMap{{"text", "a"}}, QStringLiteral("unreachable"),
         QStringLiteral("Slow down")},
        {"text of another type", QStringLiteral("runRewrite"), EncodableMap{{"text", 5}}, QStringLiteral("runRewrite"),
         QStringLiteral("\"text\" is not a string")},
        {"arguments that are not a map", QStringLiteral("runRewrite"), EncodableValue("text"), QStringLiteral("runRewrite"),
         QStringLiteral("the arguments of runRewrite is not a map")},
        {"missing take", QStringLiteral("runDictate"), EncodableMap{}, QStringLiteral("runDictate"),
         QStringLiteral("\"wav\" is missing")},
        {"take of another type", QStringLiteral("runDictate"), EncodableMap{{"wav", EncodableList{1, 2}}},
         QStringLiteral("runDictate"), QStringLiteral("\"wav\" is not bytes")},
        {"missing recording", QStringLiteral("runMeetingSession"), EncodableMap{}, QStringLiteral("runMeetingSession"),
         QStringLiteral("\"audioPath\" is missing")},
        {"unreadable recording", QStringLiteral("runMeetingSession"), EncodableMap{{"audioPath", "/nonexistent/a.m4a"}},
         QStringLiteral("runMeetingSession"), QString()},
        {"turn index of another type", QStringLiteral("undoAssistantTurn"), EncodableMap{{"turnIndex", "2"}},
         QStringLiteral("undoAssistantTurn"), QStringLiteral("\"turnIndex\" is not an integer")},
    };
    for (const Case& c : cases) {
        const ProductAnswer answer = ask(c.method, c.arguments);
        EXPECT_EQ(answer.code, c.code) << c.name;
        if (!c.message.isEmpty()) EXPECT_EQ(answer.message, c.message) << c.name;
        else EXPECT_FALSE(answer.message.isEmpty()) << c.name;
    }
    EXPECT_EQ(server.requests.size(), 2) << "only the well-formed rewrites reached the backend";
}

TEST_F(ProductHostRequests, WithoutAClientRequestsAreNotReady) {
    ProductHost::resetForTesting();
    ProductHost::bind(nullptr);
    const ProductAnswer answer = ask(QStringLiteral("runRewrite"), EncodableMap{{"text", "a"}});
    EXPECT_EQ(answer.code, QStringLiteral("no-client"));
    EXPECT_EQ(answer.message, QStringLiteral("Tamvo is not ready yet."));
}

TEST_F(ProductHostRequests, RewriteSendsItsDefaultsAndTheInstructionOnlyWhenGiven) {
    server.route("POST", api("/rewrite"), QList<ScriptedResponse>{ScriptedResponse::json(R"({"text":"Better","action":"refine"})")});
    ProductAnswer answer = ask(QStringLiteral("runRewrite"));
    ASSERT_FALSE(answer.failed());
    EXPECT_EQ(answer.map->getString(QStringLiteral("text")), QStringLiteral("Better"));
    answer = ask(QStringLiteral("runRewrite"),
                 wire::runRewriteArguments(QStringLiteral("hi"), QStringLiteral("custom"), QStringLiteral("Shorter")));
    ASSERT_FALSE(answer.failed());
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[0].body, R"({"text":"","action":"refine"})");
    EXPECT_EQ(server.requests[1].body, R"({"text":"hi","action":"custom","instruction":"Shorter"})");
    EXPECT_EQ(uiLog(QStringLiteral(" product runRewrite ok action=refine")).size(), 1);
    EXPECT_EQ(uiLog(QStringLiteral(" product runRewrite ok action=custom")).size(), 1);
}

TEST_F(ProductHostRequests, MeetingUploadAppliesItsDefaults) {
    server.route("POST", api("/meeting/sessions"),
                 QList<ScriptedResponse>{ScriptedResponse::json(R"({"id":"m7","status":"processing"})")});
    const QString mic = test::writeTempFile(QStringLiteral("mic.m4a"), "MIC");
    const QString system = test::writeTempFile(QStringLiteral("sys.m4a"), "SYS");

    ProductAnswer answer = ask(QStringLiteral("runMeetingSession"), EncodableMap{{"audioPath", mic}, {"durationSeconds", 61.9}});
    ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
    EXPECT_EQ(*answer.map, (EncodableMap{{"id", "m7"}, {"status", "processing"}}));
    auto parts = partsByName(server.requests[0]);
    EXPECT_EQ(parts.at("audio").body, "MIC");
    EXPECT_FALSE(parts.contains("system"));
    EXPECT_EQ(parts.at("meetingType").body, "general");
    EXPECT_EQ(parts.at("summaryLanguage").body, "same_as_meeting");
    EXPECT_EQ(parts.at("durationSeconds").body, "61");
    EXPECT_FALSE(parts.contains("summaryInstructions"));
    EXPECT_FALSE(parts.contains("spokenLanguageHint"));
    EXPECT_FALSE(parts.contains("bookmarks"));
    EXPECT_EQ(uiLog(QStringLiteral(" product runMeetingSession ok session=m7")).size(), 1);

    answer = ask(QStringLiteral("runMeetingSession"),
                 wire::runMeetingSessionArguments(mic, system, QStringLiteral("interview"), QStringLiteral("de"),
                                                  QStringLiteral("Bullets"), QStringLiteral("en"), 30, {1, 2.5}));
    ASSERT_FALSE(answer.failed());
    parts = partsByName(server.requests[1]);
    EXPECT_EQ(parts.at("system").body, "SYS");
    EXPECT_EQ(parts.at("meetingType").body, "interview");
    EXPECT_EQ(parts.at("summaryLanguage").body, "de");
    EXPECT_EQ(parts.at("summaryInstructions").body, "Bullets");
    EXPECT_EQ(parts.at("spokenLanguageHint").body, "en");
    EXPECT_EQ(parts.at("durationSeconds").body, "30");
    EXPECT_EQ(nlohmann::ordered_json::parse(parts.at("bookmarks").body.toStdString()), nlohmann::ordered_json::parse("[1.0, 2.5]"));

    // Truncation toward zero, also below zero; integers pass as they are.
    answer = ask(QStringLiteral("runMeetingSession"), EncodableMap{{"audioPath", mic}, {"durationSeconds", -1.5}});
    EXPECT_EQ(partsByName(server.requests[2]).at("durationSeconds").body, "-1");
}

TEST_F(ProductHostRequests, AFailedMeetingIsAnError) {
    server.route("POST", api("/meeting/sessions"), QList<ScriptedResponse>{ScriptedResponse::json(R"({"id":"m8","status":"failed"})")});
    const QString mic = test::writeTempFile(QStringLiteral("mic2.m4a"), "MIC");
    const ProductAnswer answer = ask(QStringLiteral("runMeetingSession"), EncodableMap{{"audioPath", mic}});
    EXPECT_EQ(answer.code, QStringLiteral("runMeetingSession"));
    EXPECT_EQ(answer.message, QStringLiteral("Meeting processing failed"));
}

// A request that reaches no backend is said in words, with the code on which the native side sends
// it again once the backend answers; the cause is in the log only.
TEST_F(ProductHostRequests, ARequestThatReachesNoBackendIsUnreachable) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ProductHost::bind(std::make_shared<TamvoClient>(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port),
                                                    test::fixedToken(QStringLiteral("tok-1"))));
    const QString mic = test::writeTempFile(QStringLiteral("mic3.m4a"), "MIC");
    const ProductAnswer answer = ask(QStringLiteral("runMeetingSession"), EncodableMap{{"audioPath", mic}});
    EXPECT_EQ(answer.code, QStringLiteral("unreachable"));
    EXPECT_EQ(answer.message, QStringLiteral("Cannot reach the server."));
    EXPECT_EQ(uiLog(QStringLiteral(" E product runMeetingSession ")).size(), 2) << uiLog(QStringLiteral(" E product ")).join(u'\n').toStdString();
}

// Creates the native side may send again carry their key as the Idempotency-Key header.
TEST_F(ProductHostRequests, KeptCreatesCarryTheirIdempotencyKey) {
    server.route("POST", api("/dictate/sessions"), QList<ScriptedResponse>{ScriptedResponse::json(R"({"text":"hi"})")});
    server.route("POST", api("/meeting/sessions"), QList<ScriptedResponse>{ScriptedResponse::json(R"({"id":"m1","status":"ready"})")});
    const QString mic = test::writeTempFile(QStringLiteral("mic4.m4a"), "MIC");
    EXPECT_FALSE(ask(QStringLiteral("runDictate"), wire::runDictateArguments(test::speechWav(), std::nullopt, std::nullopt, {},
                                                                               QStringLiteral("take-key")))
                     .failed());
    EXPECT_FALSE(ask(QStringLiteral("runMeetingSession"),
                     wire::runMeetingSessionArguments(mic, std::nullopt, QStringLiteral("general"), QStringLiteral("en"), {}, {}, 1,
                                                      {}, QStringLiteral("meeting-key")))
                     .failed());
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[0].header("Idempotency-Key"), "take-key");
    EXPECT_EQ(server.requests[1].header("Idempotency-Key"), "meeting-key");
    // A request without a key sends none.
    server.route("POST", api("/dictate/sessions"), QList<ScriptedResponse>{ScriptedResponse::json(R"({"text":"hi"})")});
    EXPECT_FALSE(ask(QStringLiteral("runDictate"), wire::runDictateArguments(test::speechWav(), std::nullopt, std::nullopt, {})).failed());
    EXPECT_FALSE(server.requests.last().hasHeader("Idempotency-Key"));
}

// "followMeeting" asked as the native side does, the clock moved on between the looks it takes.
class MeetingFollow : public ProductHostRequests {
protected:
    // Follows meeting "m 1" while the backend gives `answers`, one a look.
    ProductAnswer follow(const QList<ScriptedResponse>& answers) {
        server.requests.clear();
        server.clearRoutes();
        server.route("GET", api("/meeting/sessions/m%201"), answers);
        _answer.reset();
        // Built outside the coroutine: the compiler mishandles brace-built maps inside one.
        ask(native(), QStringLiteral("followMeeting"), EncodableMap{{"id", "m 1"}});
        // The clock moves on once the follow sleeps before its next look, not earlier.
        const std::size_t slept = virtualClock.sleepCount();
        for (std::size_t looks = 1; !_answer; ++looks) {
            waitFor([&] { return virtualClock.sleepCount() >= slept + looks || _answer; }, "the wait before the next look");
            if (!_answer) virtualClock.advance(ProductHost::kMeetingFollowInterval);
        }
        waitFor([&] { return _answer.has_value(); }, "the follow's answer");
        return *_answer;
    }

private:
    QCoro::Task<void> ask(uiengine::BinaryMessenger* messenger, QString method, EncodableMap arguments) {
        ProductAnswer got;
        try {
            const EncodableValue value =
                co_await uiengine::MethodChannel(messenger, ProductHost::kChannel).invokeMethod(method, EncodableValue(std::move(arguments)));
            got.map = value.toMap();
        } catch (const uiengine::PlatformException& error) {
            got.code = error.code;
            got.message = error.message.value_or(QString());
        }
        _answer = got;
    }

    std::optional<ProductAnswer> _answer;
};

ScriptedResponse meetingIs(const char* status) {
    return ScriptedResponse::json(QByteArray(R"({"id":"m 1","title":"Standup","status":")") + status + R"("})");
}

// A stored meeting is followed while the server says it works on it; a moment it does not answer
// is no end, a long silence is, and a failed summary is an error.
TEST_F(MeetingFollow, FollowingAMeetingWaitsForItsSummaryAndCountsOnlySilence) {
    struct Case {
        const char* name;
        QList<ScriptedResponse> answers;
        QString code;
    };
    const std::vector<Case> cases{
        {"ready after a while",
         {meetingIs("processing"), ScriptedResponse::json("{}", 503, "Unavailable"), meetingIs("processing"), meetingIs("ready")},
         {}},
        {"failed", {meetingIs("processing"), meetingIs("failed")}, QStringLiteral("followMeeting")},
        {"deleted meanwhile", {meetingIs("processing"), ScriptedResponse::json(R"({"error":"Meeting not found"})", 404, "Not Found")},
         QStringLiteral("followMeeting")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProductAnswer answer = follow(c.answers);
        EXPECT_EQ(answer.code, c.code) << answer.message.toStdString();
        if (c.code.isEmpty() && answer.map) EXPECT_EQ(answer.map->getString(QStringLiteral("status")), "ready");
        EXPECT_EQ(server.requests.size(), c.answers.size());
    }

    // The server gone for longer than the silence it may keep: the outcome is unknown.
    QList<ScriptedResponse> gone;
    for (int i = 0; i < 60; ++i) gone << ScriptedResponse::json("{}", 503, "Unavailable");
    EXPECT_EQ(follow(gone).code, QStringLiteral("unreachable"));
    const qsizetype silence = ProductHost::kMeetingFollowSilence / ProductHost::kMeetingFollowInterval;
    EXPECT_GE(server.requests.size(), silence) << "it gave up before the server was silent for long";
    EXPECT_LE(server.requests.size(), silence + 2);
}

TEST_F(ProductHostRequests, UndoAnswersTheBackendsCount) {
    server.route("POST", api("/assistant/sessions/run%201/turns/2/undo"),
                 QList<ScriptedResponse>{ScriptedResponse::json(R"({"undoneCount":3})")});
    server.route("POST", api("/assistant/sessions/r2/turns/0/undo"), QList<ScriptedResponse>{ScriptedResponse::json("{}")});
    ProductAnswer answer = ask(QStringLiteral("undoAssistantTurn"), wire::undoAssistantTurnArguments(QStringLiteral("run 1"), 2));
    ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
    EXPECT_EQ(*answer.map, (EncodableMap{{"undoneCount", int64_t(3)}}));
    answer = ask(QStringLiteral("undoAssistantTurn"), EncodableMap{{"runId", "r2"}});
    ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
    EXPECT_EQ(*answer.map, (EncodableMap{{"undoneCount", int64_t(0)}}));
}

TEST_F(ProductHostRequests, OpenUpdatesRunsTheHookWhenOneIsSet) {
    ProductAnswer answer = ask(QStringLiteral("openUpdates"));
    ASSERT_FALSE(answer.failed());
    EXPECT_EQ(*answer.map, (EncodableMap{{"ok", true}}));
    int opened = 0;
    ProductHost::setOpenUpdatesHook([&opened] { ++opened; });
    answer = ask(QStringLiteral("openUpdates"));
    EXPECT_EQ(*answer.map, (EncodableMap{{"ok", true}}));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(uiLog(QStringLiteral(" product openUpdates ok")).size(), 2);
}

TEST_F(ProductHostRequests, TheTimeZoneIsReportedOncePerNewZoneUnlessChosenByHand) {
    server.route("PATCH", api("/me"), QList<ScriptedResponse>{ScriptedResponse::json(R"({"id":"u1"})")});
    test::run(ProductHost::syncTimezone(std::nullopt));
    test::run(ProductHost::syncTimezone(QStringLiteral("   ")));
    EXPECT_FALSE(ProductHost::lastTimezone().has_value());

    test::run(ProductHost::syncTimezone(QStringLiteral(" Europe/Berlin ")));
    test::run(ProductHost::syncTimezone(QStringLiteral("Europe/Berlin")));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].body, R"({"timezone":"Europe/Berlin"})");
    EXPECT_EQ(ProductHost::lastTimezone(), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(uiLog(QStringLiteral(" product syncTimezone profile=Europe/Berlin")).size(), 1);

    {
        auto preferences = os::JsonUserDefaults::openPreferences();
        preferences->set(ProductHost::kTimezoneManualKey, true);
    }
    test::run(ProductHost::syncTimezone(QStringLiteral("Asia/Tokyo")));
    EXPECT_EQ(server.requests.size(), 1) << "a zone chosen by hand is not overwritten";
    EXPECT_EQ(ProductHost::lastTimezone(), QStringLiteral("Asia/Tokyo"));
    os::JsonUserDefaults::openPreferences()->remove(ProductHost::kTimezoneManualKey);

    server.clearRoutes();
    server.route("PATCH", api("/me"), QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":"down"})", 503, "Unavailable")});
    test::run(ProductHost::syncTimezone(QStringLiteral("America/Lima")));
    test::run(ProductHost::syncTimezone(QStringLiteral("America/Lima")));
    EXPECT_EQ(server.requests.size(), 2) << "a failed report is not repeated for the same zone";
    EXPECT_EQ(ProductHost::lastTimezone(), QStringLiteral("America/Lima"));
}

}  // namespace
}  // namespace tamvo
